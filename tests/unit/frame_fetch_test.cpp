// The fetch of only what a tick reads, on the scripted desktop: the same
// box, verdict and readings as a whole capture on every tick, and a whole
// capture wherever the box may have moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/fetch_plan.h"
#include "core/image_processing.h"
#include "fetch_twin.h"
#include "scripted_platform.h"

namespace velodial {
namespace {

TEST(CropBoxHolds, OnlyWhenTheBoxWouldBeFoundAgain) {
  // A 20 x 10 picture, box (5, 2, 15, 8), its edges lit at one pixel each.
  Image capture(20, 10, PixelFormat::bgrx);
  std::memset(capture.data(), 0, capture.size_bytes());
  const CropBox box{5, 2, 15, 8};
  const auto lit = [](Image& image) {
    image.set_pixel(9, 2, {200, 0, 0});
    image.set_pixel(10, 7, {0, 200, 0});
    image.set_pixel(5, 4, {0, 0, 200});
    image.set_pixel(14, 5, {9, 9, 9});
  };
  lit(capture);
  ASSERT_EQ(find_crop_box(capture), box);
  struct Case {
    const char* what;
    Point at;
    Rgb colour;
    bool holds;
  };
  const Case cases[] = {
      {"as found", {9, 2}, {200, 0, 0}, true},
      {"inside: never read", {10, 5}, {255, 255, 255}, true},
      {"a lit pixel above", {0, 0}, {1, 1, 1}, false},
      {"a lit pixel below", {19, 9}, {0, 1, 0}, false},
      {"a lit pixel left of the box", {4, 5}, {2, 0, 0}, false},
      {"a lit pixel right of the box", {15, 5}, {2, 0, 0}, false},
      {"black but not zero outside", {0, 0}, {0, 0, 4}, true},
      {"the top edge dark", {9, 2}, {0, 0, 0}, false},
      {"the bottom edge dark", {10, 7}, {0, 0, 0}, false},
      {"the left edge dark", {5, 4}, {0, 0, 4}, false},
      {"the right edge dark", {14, 5}, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image changed = capture;
    changed.set_pixel(c.at.x, c.at.y, c.colour);
    EXPECT_EQ(crop_box_holds(changed, box), c.holds);
    EXPECT_EQ(crop_box_holds(changed, box), find_crop_box(changed) == box);
  }
  EXPECT_FALSE(crop_box_holds(capture, CropBox{5, 2, 21, 8})) << "leaves the capture";
  EXPECT_FALSE(crop_box_holds(Image(20, 10), CropBox{0, 0, 20, 10})) << "all black";
}

// A border's part looked at where the window system put it, in rows of
// their own: lit exactly when first_lit would find a pixel in it.
TEST(AnyLitBgrx, SeesWhatFirstLitSees) {
  constexpr int kWidth = 37;  // not a whole number of the scan's chunks
  constexpr int kHeight = 5;
  constexpr std::size_t kStride = (kWidth + 3) * 4;  // room after each row
  struct Case {
    const char* what;
    int x, y;  // -1: nothing set
    std::uint8_t bytes[4];
  };
  const Case cases[] = {
      {"all zero", -1, -1, {0, 0, 0, 0}},
      {"only the fourth byte", 20, 2, {0, 0, 0, 255}},
      {"black but not zero", 20, 2, {4, 0, 0, 0}},
      {"lit, first pixel", 0, 0, {0, 0, 90, 0}},
      {"lit, last pixel", kWidth - 1, kHeight - 1, {0, 90, 0, 0}},
      {"lit, middle", 18, 2, {90, 90, 90, 0}},
      {"lit, after the rows' end", kWidth + 1, 2, {90, 90, 90, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> rows(kStride * kHeight, 0);
    Image image(kWidth, kHeight, PixelFormat::bgrx);
    std::memset(image.data(), 0, image.size_bytes());
    if (c.x >= 0) {
      std::memcpy(
          &rows[kStride * static_cast<std::size_t>(c.y) + 4 * static_cast<std::size_t>(c.x)],
          c.bytes, 4);
      if (c.x < kWidth) image.set_pixel(c.x, c.y, {c.bytes[2], c.bytes[1], c.bytes[0]});
    }
    EXPECT_EQ(any_lit_bgrx(rows.data(), kWidth, kHeight, kStride),
              first_lit(image, PixelRect{0, 0, kWidth, kHeight}).has_value());
  }
  std::vector<std::uint8_t> lit(kStride * kHeight, 0);
  lit[kStride * 3 + 4 * 7 + 2] = 200;
  EXPECT_TRUE(any_lit_bgrx(lit.data(), kWidth, kHeight, kStride));
}

TEST(FetchPlan, CoversEverySampleAndTheBoxsSurroundingsInFewRectangles) {
  struct Case {
    int width, height;
    CropBox box;
    bool prove;
  };
  const Case cases[] = {{640, 480, {0, 40, 640, 440}, true},
                        {1920, 1200, {160, 0, 1760, 1200}, true},
                        {640, 480, {0, 40, 700, 500}, false},
                        {300, 200, {0, 0, 300, 200}, true}};
  std::vector<Point> points;
  frame_sample_points(test::twin_layout(), test::twin_reference_pixels(), points);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // A lit pixel on each edge line, as the fetch keeps them.
    const Point edges[] = {{c.box.left + 3, c.box.top},
                           {c.box.right - 2, c.box.bottom - 1},
                           {c.box.left, c.box.top + 5},
                           {c.box.right - 1, c.box.bottom - 4}};
    FetchPlan plan;
    plan.make(c.width, c.height, c.box, c.prove, points,
              c.prove ? std::span<const Point>(edges) : std::span<const Point>{});
    const auto in = [](std::span<const PixelRect> rects, int x, int y) {
      return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      });
    };
    const auto covered = [&](int x, int y) { return in(plan.rects(), x, y); };
    for (const Point& p : points) {
      const long long x = c.box.left + source_index(p.x, c.box.width(), kFrameWidth);
      const long long y = c.box.top + source_index(p.y, c.box.height(), kFrameHeight);
      if (x >= c.width || y >= c.height) continue;
      EXPECT_TRUE(covered(static_cast<int>(x), static_cast<int>(y))) << p.x << "," << p.y;
    }
    long long fetched = 0;
    for (const PixelRect& r : plan.rects()) {
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= c.width && r.bottom <= c.height);
      fetched += r.area();
    }
    if (c.prove) {
      // The border exactly: everything outside the box, nothing inside.
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const bool inside =
              x >= c.box.left && x < c.box.right && y >= c.box.top && y < c.box.bottom;
          ASSERT_EQ(in(plan.border(), x, y), !inside) << x << "," << y;
        }
      }
      for (const Point& p : edges) {
        if (p.x < c.width && p.y < c.height) {
          EXPECT_TRUE(covered(p.x, p.y)) << p.x << "," << p.y;
        }
      }
    } else {
      EXPECT_TRUE(plan.border().empty());
    }
    for (const PixelRect& r : plan.border()) fetched += r.area();
    EXPECT_LT(plan.rects().size(), points.size() / 2);
    EXPECT_LT(fetched, static_cast<long long>(c.width) * c.height / 4);
  }
}

TEST(FrameFetch, PartsGiveWhatAWholeCaptureGivesOnEveryTick) {
  test::ScriptedWindowSystem windows;
  windows.serve_parts(true);
  const std::vector<test::TwinStep> steps = test::twin_steps();
  const WindowHandle game = windows.add_window("DOSBox INDYCAR", {100, 50, 756, 575}, {640, 480},
                                               test::twin_picture(steps.front().scene));
  windows.set_foreground(game);
  test::FetchTwin twin(windows);
  int parts = 0;
  for (const test::TwinStep& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.close) {
      windows.close_window(game);
    } else {
      auto& window = windows.window(game);
      window.client = {step.scene.width, step.scene.height};
      // As the real window systems hand it over.
      Image picture = test::twin_picture(step.scene);
      window.picture = Image(picture.width(), picture.height(), PixelFormat::bgrx);
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          window.picture.set_pixel(x, y, picture.pixel(x, y));
        }
      }
    }
    EXPECT_EQ(twin.tick(game, step), "");
    if (twin.got() == CaptureExchange::Got::parts) ++parts;
  }
  EXPECT_GT(parts, static_cast<int>(steps.size()) / 2);
  EXPECT_GT(twin.in_view(), 10);
}

// The scripted desktop with a game window showing the twins' picture, and a
// fetch that reads the twins' samples.
struct ScriptedFetch {
  ScriptedFetch() { fetch.set_samples(test::twin_layout(), test::twin_reference_pixels()); }
  WindowHandle add_game() {
    return windows.add_window("DOSBox INDYCAR", {100, 50, 756, 575}, {640, 480},
                              test::twin_picture(scene));
  }

  CaptureExchange::Got fetched(double now, bool whole_wanted, std::optional<CropBox> pinned = {},
                               std::optional<WindowHandle> window = {}) {
    return fetch.fetch(windows, window.value_or(game), into, pinned, now, whole_wanted).got;
  }

  test::ScriptedWindowSystem windows;
  const test::TwinScene scene;
  const WindowHandle game = add_game();
  FrameFetch fetch;
  Image into;
};

TEST(FrameFetch, AskedForAWholeCaptureOrWithoutPartsItCapturesWhole) {
  ScriptedFetch s;
  using Got = CaptureExchange::Got;
  EXPECT_EQ(s.fetched(0, false), Got::whole);
  // The backend has no parts to give.
  EXPECT_EQ(s.fetched(0.1, false), Got::whole);
  s.windows.serve_parts(true);
  EXPECT_EQ(s.fetched(0.2, false), Got::parts);
  EXPECT_EQ(s.fetched(0.3, true), Got::whole);
  // Another window of the same size.
  const WindowHandle other = s.add_game();
  EXPECT_EQ(s.fetched(0.4, false, {}, other), Got::whole);
  EXPECT_EQ(s.fetched(0.5, false, {}, other), Got::parts);
  // A new layout: planned anew, from a whole capture.
  s.fetch.set_samples(test::twin_layout(), {});
  EXPECT_EQ(s.fetched(0.6, false, {}, other), Got::whole);
  // The clock going back.
  EXPECT_EQ(s.fetched(0.1, false, {}, other), Got::whole);
}

// Where the window system tells that nothing was drawn since the last tick,
// a tick that would fetch parts fetches nothing; any tick that would capture
// whole still does.
TEST(FrameFetch, NothingDrawnFetchesNothingWherePartsWouldDo) {
  ScriptedFetch s;
  s.windows.serve_parts(true);
  s.windows.set_undrawn(true);
  using Got = CaptureExchange::Got;
  EXPECT_EQ(s.fetched(0, false), Got::whole);
  const int captures = s.windows.captures();
  const int part_captures = s.windows.part_captures();
  const FrameFetch::Fetched same = s.fetch.fetch(s.windows, s.game, s.into, {}, 0.1, false);
  EXPECT_EQ(same.got, Got::same);
  EXPECT_EQ(same.box, find_crop_box(test::twin_picture(s.scene)));
  EXPECT_EQ(s.fetched(0.2, false), Got::same);
  EXPECT_EQ(s.windows.captures(), captures);
  EXPECT_EQ(s.windows.part_captures(), part_captures);
  // Asked for the picture of now; pinned anew; a second after the last
  // whole capture; a new layout.
  EXPECT_EQ(s.fetched(0.3, true), Got::whole);
  EXPECT_EQ(s.fetched(0.4, false, CropBox{0, 40, 640, 440}), Got::whole);
  EXPECT_EQ(s.fetched(0.5, false, CropBox{0, 40, 640, 440}), Got::same);
  EXPECT_EQ(s.fetched(0.6, false), Got::whole);
  EXPECT_EQ(s.fetched(1.7, false), Got::whole);
  s.fetch.set_samples(test::twin_layout(), {});
  EXPECT_EQ(s.fetched(1.8, false), Got::whole);
  EXPECT_EQ(s.fetched(1.9, false), Got::same);
  // Drawn in: parts again.
  s.windows.set_undrawn(false);
  EXPECT_EQ(s.fetched(2.0, false), Got::parts);
}

}  // namespace
}  // namespace velodial
