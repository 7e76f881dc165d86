#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace velodial {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// How a pixel is stored.
enum class PixelFormat : std::uint8_t {
  none = 0,
  // Red, green, blue: 3 bytes. Frames, pictures made by Velodial.
  rgb = 1,
  // Blue, green, red and a byte that means nothing: 4 bytes. What the X
  // server (24- and 32-bit visuals) and GDI (32-bit DIBs) hand over, kept as
  // it is so that a capture costs no pass over its pixels.
  bgrx = 2,
};

constexpr int bytes_per_pixel(PixelFormat format) { return format == PixelFormat::bgrx ? 4 : 3; }

// Memory that a backend lends an image for its pixels (for one, a segment
// shared with the X server, which writes a capture straight into it).
class PixelStore {
 public:
  virtual ~PixelStore() = default;
  virtual std::uint8_t* bytes() = 0;
  virtual std::size_t capacity() const = 0;
};

// A picture, 8 bits per channel, in one of the formats above, rows stored
// top to bottom `stride()` bytes apart. Captures are kept in the format the
// window system gave them; frames and pictures made here are RGB.
class Image {
 public:
  Image() = default;
  // A black picture of the given size.
  Image(int width, int height, PixelFormat format = PixelFormat::rgb) {
    resize(width, height, format);
    if (size_bytes() > 0) std::memset(bytes_, 0, size_bytes());
  }
  // A copy always owns its pixels, whoever lent the original's.
  Image(const Image& other) { *this = other; }
  Image& operator=(const Image& other) {
    if (this == &other) return *this;
    store_.reset();
    resize(other.width_, other.height_, other.format_);
    for (int y = 0; y < height_; ++y) {
      std::memcpy(row(y), other.row(y), static_cast<std::size_t>(row_bytes()));
    }
    return *this;
  }
  Image(Image&& other) noexcept { *this = std::move(other); }
  Image& operator=(Image&& other) noexcept {
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    format_ = other.format_;
    owned_ = std::move(other.owned_);
    store_ = std::move(other.store_);
    bytes_ = store_ ? store_->bytes() : owned_.data();
    other.width_ = other.height_ = other.stride_ = 0;
    other.bytes_ = nullptr;
    return *this;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  PixelFormat format() const { return format_; }
  int stride() const { return stride_; }
  // The bytes of one row that hold pixels.
  int row_bytes() const { return width_ * bytes_per_pixel(format_); }

  // Changes the size and format, keeping the memory where it is large
  // enough (a lent store is kept as long as it is); the contents are
  // unspecified afterwards. Rows are packed.
  void resize(int width, int height, PixelFormat format = PixelFormat::rgb) {
    width_ = width > 0 && height > 0 ? width : 0;
    height_ = width > 0 && height > 0 ? height : 0;
    format_ = format;
    stride_ = width_ * bytes_per_pixel(format);
    const std::size_t needed = size_bytes();
    if (store_ && store_->capacity() >= needed) {
      bytes_ = store_->bytes();
      return;
    }
    store_.reset();
    owned_.resize(needed);
    bytes_ = owned_.data();
  }
  // Puts the pixels in a backend's memory from now on, laid out with the
  // given stride; the contents are unspecified afterwards. The store must
  // hold stride * height bytes.
  void adopt(std::unique_ptr<PixelStore> store, int width, int height, PixelFormat format,
             int stride) {
    store_ = std::move(store);
    owned_ = {};
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = stride;
    bytes_ = store_->bytes();
  }
  // New size, format and stride in the backend's memory the pixels are in
  // already, which must hold stride * height bytes.
  void reshape(int width, int height, PixelFormat format, int stride) {
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = stride;
    bytes_ = store_ ? store_->bytes() : owned_.data();
  }
  // The backend's memory the pixels are in, if any.
  PixelStore* store() const { return store_.get(); }

  std::uint8_t* row(int y) { return bytes_ + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const { return bytes_ + static_cast<std::size_t>(y) * stride(); }
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::size_t size_bytes() const {
    return static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_);
  }

  Rgb pixel(int x, int y) const {
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytes_per_pixel(format_);
    if (format_ == PixelFormat::bgrx) return {p[2], p[1], p[0]};
    return {p[0], p[1], p[2]};
  }
  void set_pixel(int x, int y, Rgb c) {
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytes_per_pixel(format_);
    if (format_ == PixelFormat::bgrx) {
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      return;
    }
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Same size and the same colour at every pixel, whatever the formats (the
  // fourth byte of BGRX means nothing).
  friend bool operator==(const Image& a, const Image& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_) return false;
    for (int y = 0; y < a.height_; ++y) {
      if (a.format_ == b.format_ && a.format_ == PixelFormat::rgb) {
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.row_bytes())) != 0) {
          return false;
        }
        continue;
      }
      for (int x = 0; x < a.width_; ++x) {
        if (a.pixel(x, y) != b.pixel(x, y)) return false;
      }
    }
    return true;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  PixelFormat format_ = PixelFormat::rgb;
  std::vector<std::uint8_t> owned_;
  std::unique_ptr<PixelStore> store_;
  std::uint8_t* bytes_ = nullptr;
};

// The same picture in RGB (a copy when it is RGB already). Only the
// calibration screenshot needs a whole RGB picture of a capture.
inline void to_rgb(const Image& image, Image& out);
inline Image to_rgb(const Image& image) {
  if (image.format() == PixelFormat::rgb) return image;
  Image out;
  to_rgb(image, out);
  return out;
}

// The same into `out`, whose memory is reused where it is large enough.
inline void to_rgb(const Image& image, Image& out) {
  if (image.format() == PixelFormat::rgb) {
    out = image;
    return;
  }
  out.resize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* s = image.row(y);
    std::uint8_t* d = out.row(y);
    for (int x = 0; x < image.width(); ++x, s += 4, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
}

}  // namespace velodial
