#pragma once

// The frame cycle's fetch of only what a tick reads, set beside a whole
// capture of the same window on the same tick: the two must give the same
// box, the same cockpit verdict and the same readings. The pictures and the
// sequences of them are the same for every window system; each test applies
// a step to its own kind of window (scripted, X11, Win32) and runs the tick.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/capture_exchange.h"
#include "core/dashboard_reader.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "platform/frame_fetch.h"
#include "platform/window_capture.h"
#include "platform/window_system.h"

namespace velodial::test {

// 17 digits in two rows, three bars and a knob, spread over the frame's
// lower half; the reference pixels in its corners and middle.
inline DashboardLayout twin_layout() {
  static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g"};
  static const int dx[] = {8, 16, 16, 8, 0, 0, 8};
  static const int dy[] = {0, 8, 24, 32, 24, 8, 16};
  DashboardLayout layout;
  for (int i = 0; i < 17; ++i) {
    DigitProbe probe;
    const int x = 100 + 64 * (i % 9);
    const int y = i < 9 ? 620 : 760;
    for (int s = 0; s < 7; ++s) probe[letters[s]] = Point{x + dx[s], y + dy[s]};
    layout.digit_probes.push_back(probe);
  }
  layout.bars_x1 = 900;
  layout.bars_x2 = 1060;
  layout.f_rollbar_y = 700;
  layout.r_rollbar_y = 716;
  layout.brake_y = 732;
  for (int k = 0; k < 9; ++k) layout.boostxy[static_cast<std::size_t>(k)] = {1100 + 16 * k, 880};
  return layout;
}

inline CockpitPixels twin_reference_pixels() {
  return {{Point{20, 20}, {200, 30, 40}},
          {Point{1260, 20}, {30, 200, 40}},
          {Point{640, 480}, {40, 30, 200}},
          {Point{20, 940}, {90, 90, 90}},
          {Point{1260, 940}, {250, 250, 10}}};
}

// One picture of the game window.
struct TwinScene {
  int width = 640;
  int height = 480;
  CropBox picture{0, 40, 640, 440};  // the game's picture; black around it
  std::uint32_t seed = 1;            // its colours and its dashboard's state
  bool cockpit = true;               // the reference pixels show their colours
  // Made black inside the picture after drawing it: a dark scene.
  std::optional<CropBox> dark;
  // Set last: a stray pixel in a border, say.
  std::vector<std::pair<Point, Rgb>> pixels;
};

inline Image twin_picture(const TwinScene& scene) {
  Image image(scene.width, scene.height);
  std::mt19937 random(scene.seed);
  const CropBox& box = scene.picture;
  const auto set = [&](int x, int y, Rgb colour) {
    if (image.contains(x, y)) image.set_pixel(x, y, colour);
  };
  // Busy colours that change with the seed, never black.
  const int shift = static_cast<int>(random() % 251);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      set(x, y,
          {static_cast<std::uint8_t>(60 + (7 * x + 3 * y + shift) % 180),
           static_cast<std::uint8_t>(40 + (x + 5 * y + 2 * shift) % 200),
           static_cast<std::uint8_t>(50 + (x * y + shift) % 150)});
    }
  }
  // Each sample point lit (dark) or not at random, as a block around it that
  // covers the neighbouring capture pixels too.
  const NormalizedFrame frame(image, box);
  const auto capture_point = [&](Point p) {
    return Point{box.left + static_cast<int>(source_index(p.x, box.width(), kFrameWidth)),
                 box.top + static_cast<int>(source_index(p.y, box.height(), kFrameHeight))};
  };
  const auto block = [&](Point at, Rgb colour) {
    const Point c = capture_point(at);
    for (int y = c.y - 1; y <= c.y + 1; ++y) {
      for (int x = c.x - 1; x <= c.x + 1; ++x) {
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) set(x, y, colour);
      }
    }
  };
  const DashboardLayout layout = twin_layout();
  std::vector<Point> points;
  for (const DigitProbe& probe : layout.digit_probes) {
    for (const auto& [letter, p] : probe) points.push_back(p);
  }
  for (int s = 0; s < 9; ++s) {
    const int x = static_cast<int>(bar_sample_x(layout, s));
    for (const int y : {layout.f_rollbar_y, layout.r_rollbar_y, layout.brake_y}) {
      points.push_back({x, y});
    }
  }
  for (const Point& p : layout.boostxy) points.push_back(p);
  for (const Point& p : points) {
    block(p, random() % 2 == 0 ? Rgb{20, 20, 30} : Rgb{220, 210, 200});
  }
  for (const auto& [at, colour] : twin_reference_pixels()) {
    Rgb c{static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
          static_cast<std::uint8_t>(colour[2])};
    if (!scene.cockpit) c.g = static_cast<std::uint8_t>(c.g + 40);
    block(at, c);
  }
  if (scene.dark) {
    for (int y = scene.dark->top; y < scene.dark->bottom; ++y) {
      for (int x = scene.dark->left; x < scene.dark->right; ++x) set(x, y, Rgb{});
    }
  }
  for (const auto& [at, colour] : scene.pixels) set(at.x, at.y, colour);
  return image;
}

// One tick of a sequence: the window shows `scene` (or is closed), the
// position is pinned or not, `advance` seconds have passed since the last
// tick, and the fetch is expected to get `got` (or anything).
struct TwinStep {
  std::string what;
  TwinScene scene;
  std::optional<CropBox> pinned;
  bool close = false;
  double advance = 0.02;
  std::optional<CaptureExchange::Got> got;
};

// Ticks that let the exchange's buffers each hold a capture of the size.
inline void warm_up(std::vector<TwinStep>& steps, const TwinScene& scene, const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    TwinScene s = scene;
    s.seed = scene.seed + 1000 + static_cast<std::uint32_t>(i);
    steps.push_back({what + ", settling", s, {}, false, 0.02, {}});
  }
}

// The sequences: random states; borders appearing and going; a dark scene
// that shrinks the box; a pinned box; the periodic whole capture; a resize;
// the window closed.
inline std::vector<TwinStep> twin_steps() {
  using Got = CaptureExchange::Got;
  std::vector<TwinStep> steps;
  const TwinScene base;
  warm_up(steps, base, "letterboxed");

  std::mt19937 random(7);
  for (int i = 0; i < 24; ++i) {
    TwinScene s = base;
    s.seed = static_cast<std::uint32_t>(random());
    s.cockpit = random() % 4 != 0;
    steps.push_back({"random state " + std::to_string(i), s, {}, false, 0.02, Got::parts});
  }

  // Borders: a stray pixel in the bottom border (the box grows), one that
  // is black to the eye but not zero (blue 4), then gone again; the picture
  // growing over the whole window and shrinking back.
  TwinScene stray = base;
  stray.pixels = {{Point{300, 470}, Rgb{0, 0, 90}}};
  steps.push_back({"a stray pixel in the border", stray, {}, false, 0.02, Got::whole});
  steps.push_back({"the stray pixel stays", stray, {}, false, 0.02, {}});
  steps.push_back({"the stray pixel stays", stray, {}, false, 0.02, Got::parts});
  TwinScene near_black = base;
  near_black.pixels = {{Point{300, 470}, Rgb{0, 0, 4}}};
  steps.push_back({"the stray pixel black but not zero", near_black, {}, false, 0.02, Got::whole});
  steps.push_back({"the border black again", base, {}, false, 0.02, {}});
  steps.push_back({"the border black again", base, {}, false, 0.02, Got::parts});
  TwinScene full = base;
  full.picture = {0, 0, 640, 480};
  steps.push_back({"no border", full, {}, false, 0.02, Got::whole});
  for (int i = 0; i < 3; ++i) steps.push_back({"no border", full, {}, false, 0.02, {}});
  steps.push_back({"no border, steady", full, {}, false, 0.02, Got::parts});
  TwinScene pillar = base;
  pillar.picture = {40, 40, 600, 440};
  steps.push_back({"side borders appear", pillar, {}, false, 0.02, Got::whole});
  for (int i = 0; i < 2; ++i) steps.push_back({"side borders", pillar, {}, false, 0.02, {}});
  steps.push_back({"side borders, steady", pillar, {}, false, 0.02, Got::parts});
  // The lit pixels that show the box's edges go dark, others along the
  // same edge lines stay lit: still the same box.
  TwinScene corners = pillar;
  corners.pixels = {{Point{40, 40}, Rgb{}}, {Point{599, 439}, Rgb{}}};
  steps.push_back({"the box's corners go dark", corners, {}, false, 0.02, Got::parts});
  steps.push_back({"the box's corners dark", corners, {}, false, 0.02, Got::parts});
  steps.push_back({"the box's corners lit again", pillar, {}, false, 0.02, Got::parts});

  // A dark scene: the top of the picture goes black, the box shrinks; then
  // the whole picture, then back.
  TwinScene dusk = base;
  dusk.dark = CropBox{0, 40, 640, 140};
  steps.push_back({"the top of the picture goes dark", dusk, {}, false, 0.02, Got::whole});
  for (int i = 0; i < 3; ++i) steps.push_back({"dark top", dusk, {}, false, 0.02, {}});
  steps.push_back({"dark top, steady", dusk, {}, false, 0.02, Got::parts});
  TwinScene edge = dusk;
  edge.dark = CropBox{0, 40, 640, 141};  // one more row: the box's edge goes black
  steps.push_back({"the box's top edge goes dark", edge, {}, false, 0.02, Got::whole});
  TwinScene night = base;
  night.dark = CropBox{0, 0, 640, 480};
  steps.push_back({"all black", night, {}, false, 0.02, Got::whole});
  steps.push_back({"all black", night, {}, false, 0.02, Got::whole});
  steps.push_back({"light again", base, {}, false, 0.02, Got::whole});
  for (int i = 0; i < 3; ++i) steps.push_back({"light", base, {}, false, 0.02, {}});

  // Pinned: the box the driver locked, whatever the picture does; the
  // fetch proves nothing then.
  const CropBox locked{0, 40, 640, 440};
  steps.push_back({"pinned", base, locked, false, 0.02, Got::whole});
  for (int i = 0; i < 3; ++i) steps.push_back({"pinned", dusk, locked, false, 0.02, {}});
  steps.push_back({"pinned in a dark scene", dusk, locked, false, 0.02, Got::parts});
  steps.push_back(
      {"pinned beyond the window", base, CropBox{0, 40, 700, 500}, false, 0.02, Got::whole});
  steps.push_back({"unpinned", base, {}, false, 0.02, Got::whole});
  for (int i = 0; i < 3; ++i) steps.push_back({"unpinned", base, {}, false, 0.02, {}});

  // Once a second a whole capture, whatever happened.
  steps.push_back({"a second later", base, {}, false, 1.0, Got::whole});
  steps.push_back({"steady after it", base, {}, false, 0.02, Got::parts});

  // A resize: another size is captured whole.
  TwinScene wide = base;
  wide.width = 800;
  wide.height = 500;
  wide.picture = {80, 0, 720, 500};
  steps.push_back({"resized", wide, {}, false, 0.02, Got::whole});
  warm_up(steps, wide, "resized");
  steps.push_back({"resized, steady", wide, {}, false, 0.02, Got::parts});

  steps.push_back({"closed", wide, {}, true, 0.02, Got::nothing});
  return steps;
}

inline const char* got_name(CaptureExchange::Got got) {
  switch (got) {
    case CaptureExchange::Got::nothing:
      return "nothing";
    case CaptureExchange::Got::parts:
      return "parts";
    case CaptureExchange::Got::whole:
      return "whole";
    case CaptureExchange::Got::same:
      return "same";
  }
  return "?";
}

// The fetch through an exchange as the frame cycle uses it, and a whole
// capture of its own on the same tick.
class FetchTwin {
 public:
  explicit FetchTwin(WindowSystem& windows) : windows_(windows) {
    fetch_.set_samples(layout_, reference_pixels_);
  }

  // One tick both ways; empty when they agree, else what differs. Where a
  // window system may tell of changes in its own time (an X server's
  // events), a tick expected to fetch parts may fetch the whole instead;
  // and where nothing was drawn since the last tick, fetch nothing.
  std::string tick(WindowHandle window, const TwinStep& step, bool parts_may_be_whole = false,
                   bool parts_may_be_same = false) {
    now_ += step.advance;
    FrameFetch::Fetched fetched;
    const Image* capture = exchange_.renew([&](Image& into) {
      fetched = fetch_.fetch(windows_, window, into, step.pinned, now_, false);
      return fetched.got;
    });
    got_ = fetched.got;
    const bool whole_got = capture_window(windows_, window, whole_);
    std::string wrong;
    const bool excused = step.got == CaptureExchange::Got::parts &&
                         ((parts_may_be_whole && got_ == CaptureExchange::Got::whole) ||
                          (parts_may_be_same && got_ == CaptureExchange::Got::same));
    if (step.got && *step.got != got_ && !excused) {
      wrong +=
          std::string("fetched ") + got_name(got_) + ", expected " + got_name(*step.got) + "; ";
    }
    if ((capture != nullptr) != whole_got) {
      return wrong + (whole_got ? "no fetch, but a whole capture" : "a fetch, but no capture");
    }
    if (capture == nullptr) return wrong;
    const CropBox box = step.pinned ? *step.pinned : find_crop_box(whole_);
    if (!(fetched.box == box)) wrong += "box " + text(fetched.box) + ", whole " + text(box) + "; ";
    const NormalizedFrame part_frame(*capture, fetched.box);
    const NormalizedFrame whole_frame(whole_, box);
    const bool part_view = is_in_cockpit_view(part_frame, reference_pixels_);
    const bool whole_view = is_in_cockpit_view(whole_frame, reference_pixels_);
    if (part_view != whole_view) wrong += "cockpit verdicts differ; ";
    if (!(read_dashboard(part_frame, layout_) == read_dashboard(whole_frame, layout_))) {
      wrong += "readings differ; ";
    }
    if (whole_view) ++in_view_;
    return wrong;
  }

  CaptureExchange::Got got() const { return got_; }
  // Ticks whose whole capture showed the cockpit view.
  int in_view() const { return in_view_; }

 private:
  static std::string text(const CropBox& b) {
    return "(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " +
           std::to_string(b.right) + ", " + std::to_string(b.bottom) + ")";
  }

  WindowSystem& windows_;
  DashboardLayout layout_ = twin_layout();
  CockpitPixels reference_pixels_ = twin_reference_pixels();
  CaptureExchange exchange_;
  FrameFetch fetch_;
  Image whole_;
  double now_ = 100;
  CaptureExchange::Got got_ = CaptureExchange::Got::nothing;
  int in_view_ = 0;
};

}  // namespace velodial::test
