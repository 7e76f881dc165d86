#pragma once

// Windows a test makes itself with plain Xlib on the desktop's connection,
// and keys it holds down through XTEST. This header brings in Xlib (and its
// macros): tests that also use Qt include x_desktop.h alone.

// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <string>
#include <utility>

#include "core/image.h"
#include "platform/window_system.h"
#include "x_desktop.h"

namespace velodial::test {

struct WindowOptions {
  std::string title;          // set as _NET_WM_NAME (UTF-8) and WM_NAME
  bool only_wm_name = false;  // set WM_NAME alone, as Latin-1 STRING
  int x = 100;
  int y = 80;
  int width = 320;
  int height = 200;
  bool override_redirect = false;
  bool translucent = false;  // a 32-bit visual with half alpha
  long events = ExposureMask | StructureNotifyMask;
};

class TestWindow {
 public:
  TestWindow(XDesktop& desktop, const WindowOptions& options);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  ::Window id() const { return id_; }
  WindowHandle handle() const { return WindowHandle{id_}; }

  void set_title(const std::string& title);

  // Maps the window and waits until it is mapped and, unless the manager
  // may put it under other windows, until it can be drawn on. Fails the
  // test (fatally) when it is not.
  void show(bool exposed = true);
  void hide();

  // Waits for an event of the given type on this window; drops others of it.
  bool wait_for(int type, XEvent* out = nullptr);

  void paint(const Image& picture);
  // Paints only the pixels in which `picture` differs from `shown`, the
  // picture the window shows now, row by row, as a game redraws what
  // changed; all of it when the sizes differ. Whether anything was painted.
  bool paint_changes(const Image& picture, const Image& shown);

  // The client area's corner in root coordinates.
  std::pair<int, int> root_origin() const;

  // The window's ancestor that is a child of the root: the manager's frame,
  // or the window itself.
  ::Window top_level() const;

  // The window as it shows on the screen right now (the test's own plain
  // XGetImage of the root window: whatever covers the window shows).
  Image on_screen() const;

 private:
  XDesktop& desktop_;
  ::Window id_ = None;
  Colormap colormap_ = None;
};

// A key held down on the X server through XTEST until destroyed.
class HeldKey {
 public:
  // `keysym_name` as XStringToKeysym takes it ("u", "Control_L").
  HeldKey(XDesktop& desktop, std::string keysym_name);
  ~HeldKey();
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

 private:
  XDesktop& desktop_;
  std::string keysym_name_;
};

}  // namespace velodial::test
