#pragma once

#include <windows.h>

// Owners of the GDI objects one capture uses. Each gives its object back
// exactly once, on every path out of the capture.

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

// A bitmap in the format of a device context.
class CompatibleBitmap {
 public:
  CompatibleBitmap(HDC compatible_with, int width, int height)
      : bitmap_(CreateCompatibleBitmap(compatible_with, width, height)) {}
  ~CompatibleBitmap() {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  CompatibleBitmap(const CompatibleBitmap&) = delete;
  CompatibleBitmap& operator=(const CompatibleBitmap&) = delete;

  explicit operator bool() const { return bitmap_ != nullptr; }
  HBITMAP get() const { return bitmap_; }

 private:
  HBITMAP bitmap_;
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

}  // namespace velodial::win32
