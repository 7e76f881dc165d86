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

// A bitmap of 32-bit pixels, rows from top to bottom, whose memory this
// program reads directly: GDI converts into it from whatever depth the
// desktop has (16-bit, 24-bit, palette), so the pixels arrive in one layout,
// blue, green, red, unused.
class DibSection {
 public:
  DibSection(HDC dc, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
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

// What the capture of one window draws with, kept from tick to tick: the
// window's device context, a memory context and a bitmap of the client's
// size selected into it. Made again only for another window or another size,
// so that a tick allocates nothing.
class CaptureSurface {
 public:
  // Ready for a `width` x `height` picture of `window`; false (and nothing
  // kept) when the system would not give the objects.
  bool prepare(HWND window, int width, int height) {
    if (window != window_ || !window_dc_) {
      release();
      window_dc_.emplace(window);
      if (!*window_dc_) return fail();
      memory_dc_.emplace(window_dc_->get());
      if (!*memory_dc_) return fail();
      window_ = window;
    }
    if (width != width_ || height != height_ || !selected_) {
      // Out of the context before it is deleted.
      selected_.reset();
      bitmap_.reset();
      bitmap_.emplace(window_dc_->get(), width, height);
      if (!*bitmap_) return fail();
      selected_.emplace(memory_dc_->get(), bitmap_->get());
      if (!*selected_) return fail();
      width_ = width;
      height_ = height;
    }
    return true;
  }

  // Gives everything back; the next prepare makes it all anew.
  void release() {
    selected_.reset();
    bitmap_.reset();
    memory_dc_.reset();
    window_dc_.reset();
    window_ = nullptr;
    width_ = height_ = 0;
  }

  HDC window_dc() const { return window_dc_->get(); }
  HDC memory_dc() const { return memory_dc_->get(); }
  // The picture: height rows of width pixels, 4 bytes each, packed.
  const void* bits() const { return bitmap_->bits(); }

 private:
  bool fail() {
    release();
    return false;
  }

  HWND window_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // Declared in the order they are made, so that they go in reverse: the
  // selection first, the window's context last.
  std::optional<WindowDc> window_dc_;
  std::optional<MemoryDc> memory_dc_;
  std::optional<DibSection> bitmap_;
  std::optional<Selection> selected_;
};

}  // namespace velodial::win32
