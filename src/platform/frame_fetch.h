#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/capture_exchange.h"
#include "core/dashboard_reader.h"
#include "core/fetch_plan.h"
#include "core/geometry.h"
#include "core/image.h"
#include "platform/window_system.h"

namespace velodial {

// What the frame cycle fetches of the game window on each tick. A tick whose
// picture box cannot have changed refreshes only the pixels it reads: the
// sample points of the layout and the reference pixels, and, unless the box
// is pinned, what shows the box to be still the box (its edge lines lit and
// everything outside it black, as crop_box_holds tells): a lit pixel of each
// edge line, kept from tick to tick while it stays lit, and of the border
// only what the window was drawn in since the last tick, where the window
// system can tell (X11; Win32 fetches the whole border). Everything else
// comes out as a whole capture would give it. A tick on which the window
// system tells that nothing was drawn in the window since the last tick read
// it fetches nothing: the last tick's capture is still the picture (X11).
// A whole capture is taken for
// another window or size, when the box may have moved (the proof fails: a
// dark scene, a border no longer black), when asked (an action or recording
// wanting the whole picture), when the backend cannot fetch parts, and at
// least every kWholeEvery seconds.
class FrameFetch {
 public:
  static constexpr double kWholeEvery = 1.0;

  FrameFetch();

  struct Fetched {
    CaptureExchange::Got got = CaptureExchange::Got::nothing;
    // The box the frame is cut from: the pinned box, or the picture's.
    CropBox box;
  };

  // The sample points of the layout and reference pixels in use; the next
  // tick plans with them.
  void set_samples(const DashboardLayout& layout, const CockpitPixels& cockpit_pixels);

  // Fills `into` (the exchange's spare buffer, holding an older capture)
  // with this tick's capture of `window`, in part or whole, at time `now`;
  // or says `same` and leaves it, when the latest capture is still the
  // picture.
  Fetched fetch(WindowSystem& windows, WindowHandle window, Image& into,
                const std::optional<CropBox>& pinned, double now, bool whole_wanted);

 private:
  bool parts_will_do(WindowHandle window, const Image& into, const std::optional<CropBox>& pinned,
                     double now) const;
  bool fetch_parts(WindowSystem& windows, WindowHandle window, Image& into);
  void plan(WindowHandle window, const Image& into, const CropBox& box, bool pinned);

  std::vector<Point> points_;
  FetchPlan plan_;
  // What the plan was made for; nothing planned while `planned_` is false.
  bool planned_ = false;
  WindowHandle window_;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::none;
  CropBox box_;
  bool pinned_ = false;
  std::optional<double> last_whole_;
  // A lit pixel of each of the box's edge lines (top, bottom, left, right).
  std::array<Point, 4> edges_{};
};

}  // namespace velodial
