#pragma once

#include <windows.h>

#include <optional>

// Owners of the GDI objects the capture uses. Each gives its object back
// exactly once, whichever way its owner ends.

namespace velodial::win32 {

// A device context borrowed from a window, or from the screen. Released,
// never deleted: it belongs to the window.
class WindowDc {
 public:
  // The context of the whole window, frame included.
  explicit WindowDc(HWND window) : window_(window), dc_(GetWindowDC(window)) {}
  // The context of the whole screen.
  static WindowDc screen() { return WindowDc(nullptr, GetDC(nullptr)); }
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  explicit operator bool() const { return dc_ != nullptr; }
  HDC get() const { return dc_; }

 private:
  WindowDc(HWND window, HDC dc) : window_(window), dc_(dc) {}

  HWND window_;
  HDC dc_;
};

// A memory device context compatible with another one.
class MemoryDc {
 public:
  explicit MemoryDc(HDC compatible_with) : dc_(CreateCompatibleDC(compatible_with)) {}
  ~MemoryDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;

  explicit operator bool() const { return dc_ != nullptr; }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The layout of a picture of `width` x `height` 32-bit pixels, rows from top
// to bottom: blue, green, red, unused. GDI converts into it from whatever
// depth the desktop has (16-bit, 24-bit, palette).
inline BITMAPINFO top_down_bgrx(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A bitmap in the layout of top_down_bgrx whose memory this program reads
// directly, so that the pixels arrive in one layout whatever the desktop's.
class DibSection {
 public:
  DibSection(HDC dc, int width, int height) {
    const BITMAPINFO info = top_down_bgrx(width, height);
    bitmap_ = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  }
  ~DibSection() {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  explicit operator bool() const { return bitmap_ != nullptr && bits_ != nullptr; }
  HBITMAP get() const { return bitmap_; }
  const void* bits() const { return bits_; }

 private:
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
};

// An object selected into a device context for as long as this lives; the
// context's previous object is selected back at the end, so that neither the
// context nor the object is deleted while they are joined.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selection() {
    if (*this) SelectObject(dc_, previous_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  explicit operator bool() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A memory context with a bitmap of one size selected into it, kept while
// the size stays.
class BitmapSurface {
 public:
  // Ready for a `width` x `height` picture compatible with `dc`; false (and
  // nothing kept) when the system would not give the objects.
  bool prepare(HDC dc, int width, int height) {
    if (!memory_dc_) {
      memory_dc_.emplace(dc);
      if (!*memory_dc_) return fail();
    }
    if (width != width_ || height != height_ || !selected_) {
      // Out of the context before it is deleted.
      selected_.reset();
      bitmap_.reset();
      bitmap_.emplace(dc, width, height);
      if (!*bitmap_) return fail();
      selected_.emplace(memory_dc_->get(), bitmap_->get());
      if (!*selected_) return fail();
      width_ = width;
      height_ = height;
    }
    return true;
  }

  void release() {
    selected_.reset();
    bitmap_.reset();
    memory_dc_.reset();
    width_ = height_ = 0;
  }

  HDC dc() const { return memory_dc_->get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // Height rows of width pixels, 4 bytes each, packed.
  const void* bits() const { return bitmap_->bits(); }

 private:
  bool fail() {
    release();
    return false;
  }

  int width_ = 0;
  int height_ = 0;
  // Declared in the order they are made, so that they go in reverse.
  std::optional<MemoryDc> memory_dc_;
  std::optional<DibSection> bitmap_;
  std::optional<Selection> selected_;
};

// What the capture of one window draws with, kept from tick to tick: the
// window's device context and a bitmap of the client's size. Windows draws a
// window that does not follow the display's scaling at its own size and
// stretches it on screen; its context then holds the smaller picture, and a
// second bitmap at the size the screen shows takes it stretched. Made again
// only for another window or another size, so that a tick allocates nothing.
class CaptureSurface {
 public:
  // Ready for a picture of `window` that the window draws at `own_width` x
  // `own_height` and that the screen shows at `width` x `height`; false (and
  // nothing kept) when the system would not give the objects.
  bool prepare(HWND window, int own_width, int own_height, int width, int height) {
    if (window != window_ || !window_dc_) {
      release();
      window_dc_.emplace(window);
      if (!*window_dc_) return fail();
      window_ = window;
    }
    if (!own_.prepare(window_dc_->get(), own_width, own_height)) return fail();
    stretched_ = own_width != width || own_height != height;
    if (!stretched_) {
      screen_.release();
    } else if (width != screen_.width() || height != screen_.height()) {
      if (!screen_.prepare(window_dc_->get(), width, height)) return fail();
      // The context keeps it from then on.
      SetStretchBltMode(screen_.dc(), COLORONCOLOR);
    }
    return true;
  }

  // Gives everything back; the next prepare makes it all anew.
  void release() {
    screen_.release();
    own_.release();
    window_dc_.reset();
    window_ = nullptr;
    stretched_ = false;
  }

  HDC window_dc() const { return window_dc_->get(); }
  // Where the window's picture is drawn, at the window's own size.
  HDC memory_dc() const { return own_.dc(); }
  int own_width() const { return own_.width(); }
  int own_height() const { return own_.height(); }
  // Whether the window's picture is stretched to the screen's size.
  bool stretched() const { return stretched_; }
  // The picture's size on screen.
  int width() const { return stretched_ ? screen_.width() : own_.width(); }
  int height() const { return stretched_ ? screen_.height() : own_.height(); }

  // Makes the picture the screen's size, when it is not: each pixel the
  // nearest of the window's own, as no blending would keep the game's
  // colours. False when GDI refused.
  bool finish() {
    if (!stretched_) return true;
    return StretchBlt(screen_.dc(), 0, 0, screen_.width(), screen_.height(), own_.dc(), 0, 0,
                      own_.width(), own_.height(), SRCCOPY) != FALSE;
  }

  // The picture, at the screen's size: height rows of width pixels, 4 bytes
  // each, packed.
  const void* bits() const { return stretched_ ? screen_.bits() : own_.bits(); }

 private:
  bool fail() {
    release();
    return false;
  }

  HWND window_ = nullptr;
  bool stretched_ = false;
  // Declared in the order they are made, so that they go in reverse: the
  // window's context last.
  std::optional<WindowDc> window_dc_;
  BitmapSurface own_;
  BitmapSurface screen_;
};

}  // namespace velodial::win32
