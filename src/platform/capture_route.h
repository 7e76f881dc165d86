#pragma once

#include "core/image.h"
#include "platform/window_system.h"

namespace velodial {

// Whether no pixel of `image` has any red, green or blue; an empty image is.
// Stops at the first pixel that is not black.
bool is_entirely_black(const Image& image);

// The two ways a backend can read a window's own pixels.
class WindowPixelSource {
 public:
  virtual ~WindowPixelSource() = default;
  // Copies what the window's device context holds: cheap, and right for a
  // window that draws with GDI or into a plain surface (Windows: BitBlt).
  virtual bool copy_client(WindowHandle window, Image& into) = 0;
  // Asks for the window's content as the compositor has it, whatever drew
  // it (Windows: PrintWindow with PW_RENDERFULLCONTENT): dearer, and the
  // window's own thread takes part.
  virtual bool render_client(WindowHandle window, Image& into) = 0;
  // Shown on the desktop: visible and not minimized.
  virtual bool is_shown(WindowHandle window) = 0;
};

// Chooses, for the window being captured, which of the two ways reads it.
// A window whose picture comes from OpenGL or Direct3D can leave its device
// context black, while the compositor holds the real picture. So a copy that
// is entirely black is followed by one render of the same window, and a
// render that shows a picture where the copy showed none decides: that
// window is rendered from then on. A copy that shows a picture decides the
// other way. Once decided, nothing is looked at any more: the black test
// runs only until then, so a window that is known to be fine costs no pass
// over its pixels.
//
// While both come back black (an emulator that has not drawn yet, or a
// window neither way can read), renders are tried again after 1, 2, 4, ...
// up to kLongestWait black copies, so that a window that stays black costs a
// render only now and then.
class CaptureRoute {
 public:
  enum class Method { undecided, copy, render };
  static constexpr int kLongestWait = 32;

  // Captures `window` into `into` by the way chosen for it; false when
  // there is nothing to capture. Another window starts undecided.
  bool capture(WindowPixelSource& source, WindowHandle window, Image& into);

  // The way chosen for the window captured last, and that window.
  Method method() const { return method_; }
  WindowHandle window() const { return window_; }

 private:
  bool try_render(WindowPixelSource& source, WindowHandle window, Image& into);

  WindowHandle window_;
  Method method_ = Method::undecided;
  int wait_ = 1;            // black copies between two renders
  int copies_to_wait_ = 0;  // black copies still to come before the next render
};

}  // namespace velodial
