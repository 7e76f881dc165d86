// The demo's picture read back by Velodial's own normalization and dashboard
// reader, through the bundled "dash_reader.ini" and the `Cockpit detection`
// section of the bundled "velodial.ini", at the window sizes drivers use.

#include "tools/demo/demo_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "demo_states.h"

namespace velodial::demo {
namespace {

const std::filesystem::path kConfigDir = VELODIAL_CONFIG_DIR;

const DashboardLayout& bundled_layout() {
  static const DashboardLayout layout =
      read_ini_to_numbers_and_rollbar(kConfigDir / "dash_reader.ini");
  return layout;
}

const CockpitPixels& bundled_reference_pixels() {
  static const CockpitPixels pixels = read_cockpit_pixels(kConfigDir / "velodial.ini");
  return pixels;
}

struct WindowSize {
  int width;
  int height;
  PixelRect picture;  // where the picture must land: bars fill the rest
};

// The emulator's default, its exact multiples, 4:3 shapes with bars above and
// below, a wide shape with bars at the sides, and sizes that scale unevenly.
const std::vector<WindowSize> kWindowSizes = {
    {640, 400, {0, 0, 640, 400}},    {1280, 800, {0, 0, 1280, 800}},
    {800, 600, {0, 50, 800, 500}},   {1920, 1200, {0, 0, 1920, 1200}},
    {1024, 768, {0, 64, 1024, 640}}, {1920, 1080, {96, 0, 1728, 1080}},
    {700, 400, {30, 0, 640, 400}},   {1000, 700, {0, 37, 1000, 625}},
    {643, 401, {1, 0, 641, 401}},    {1366, 768, {69, 0, 1228, 768}},
};

// The window's client area for a state, as a capture would copy it.
Image capture_of(const DemoState& state, int width, int height) {
  Image picture;
  render_picture(state, picture);
  Image window;
  compose_window(picture, width, height, window);
  return window;
}

std::string describe(const DemoState& s, const WindowSize& size) {
  return "state rpm " + std::to_string(s.rpm) + " boost " + std::to_string(s.boost) + " temp " +
         std::to_string(s.temp) + " fuel " + std::to_string(s.fuel_hundredths) + "/100 mph " +
         std::to_string(s.mph) + " gear " + std::to_string(s.gear) + " bars " +
         std::to_string(s.front_rollbar) + "," + std::to_string(s.rear_rollbar) + "," +
         std::to_string(s.brake) + " knob " + std::to_string(s.knob) + " in " +
         std::to_string(size.width) + "x" + std::to_string(size.height);
}

TEST(DemoFrame, ReaderReadsBackEveryStateAtEveryWindowSize) {
  for (const WindowSize& size : kWindowSizes) {
    for (const DemoState& state : dashboard_states()) {
      SCOPED_TRACE(describe(state, size));
      const Image capture = capture_of(state, size.width, size.height);
      const auto [frame, box] = crop_black_borders_with_coords(capture);
      EXPECT_EQ(box, (CropBox{size.picture.x, size.picture.y, size.picture.x + size.picture.width,
                              size.picture.y + size.picture.height}));
      EXPECT_TRUE(is_in_cockpit_view(frame, bundled_reference_pixels()));
      expect_reads_back(read_dashboard(frame, bundled_layout()), state);
    }
  }
}

TEST(DemoFrame, ChaseViewIsNotTheCockpitAndStillFillsThePicture) {
  for (const WindowSize& size : kWindowSizes) {
    for (double distance : {0.0, 3.0, 77.7}) {
      DemoState state;
      state.view = View::chase;
      state.distance = distance;
      SCOPED_TRACE(describe(state, size) + " distance " + std::to_string(distance));
      const Image capture = capture_of(state, size.width, size.height);
      const auto [frame, box] = crop_black_borders_with_coords(capture);
      // The picture's edges are not black here either, so the overlay would
      // still be placed over the whole picture.
      EXPECT_EQ(box, (CropBox{size.picture.x, size.picture.y, size.picture.x + size.picture.width,
                              size.picture.y + size.picture.height}));
      EXPECT_FALSE(is_in_cockpit_view(frame, bundled_reference_pixels()));
    }
  }
}

// Every size from the emulator's default up, in uneven steps and shapes: a
// sample point that sat near a segment's edge would fall off it at some
// scale. All segments on (8s, full bars) and all off (blank) both read back.
TEST(DemoFrame, SamplePointsHoldAtAnySizeFromTheDefaultUp) {
  const DemoState all_on = cockpit_state(8888, 88, 888, 8888, 888, 8, 7, 7, 7, 9);
  const DemoState all_off = cockpit_state(0, 0, 0, 0, 0, 0, -1, -1, -1, 1);
  for (int width = 640; width <= 2000; width += 53) {
    for (int height : {width * 5 / 8, width * 5 / 8 + 1, width * 3 / 4, width / 2}) {
      if (height < 400) continue;
      for (const DemoState& state : {all_on, all_off}) {
        const WindowSize size{width, height, picture_rect(width, height)};
        SCOPED_TRACE(describe(state, size));
        const Image capture = capture_of(state, width, height);
        const auto [frame, box] = crop_black_borders_with_coords(capture);
        EXPECT_EQ(box.width(), size.picture.width);
        EXPECT_EQ(box.height(), size.picture.height);
        expect_reads_back(read_dashboard(frame, bundled_layout()), state);
      }
    }
  }
}

TEST(DemoFrame, PictureIsCentredBetweenBlackBars) {
  DemoState state;
  Image picture;
  render_picture(state, picture);
  ASSERT_EQ(picture.width(), kPictureWidth);
  ASSERT_EQ(picture.height(), kPictureHeight);
  for (const WindowSize& size : kWindowSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_EQ(picture_rect(size.width, size.height), size.picture);
    Image window;
    compose_window(picture, size.width, size.height, window);
    ASSERT_EQ(window.width(), size.width);
    ASSERT_EQ(window.height(), size.height);
    const PixelRect r = size.picture;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        if (!inside) {
          ASSERT_EQ(window.pixel(x, y), (Rgb{0, 0, 0})) << "bar pixel " << x << "," << y;
        }
      }
    }
    // Corners of the picture come from the picture's corners: no smoothing,
    // nothing cut off.
    EXPECT_EQ(window.pixel(r.x, r.y), picture.pixel(0, 0));
    EXPECT_EQ(window.pixel(r.x + r.width - 1, r.y + r.height - 1),
              picture.pixel(kPictureWidth - 1, kPictureHeight - 1));
  }
}

TEST(DemoFrame, DefaultWindowDoublesEveryPixel) {
  DemoState state;
  Image picture;
  render_picture(state, picture);
  Image window;
  compose_window(picture, kDefaultWindowWidth, kDefaultWindowHeight, window);
  for (int y = 0; y < kDefaultWindowHeight; ++y) {
    for (int x = 0; x < kDefaultWindowWidth; ++x) {
      ASSERT_EQ(window.pixel(x, y), picture.pixel(x / 2, y / 2)) << x << "," << y;
    }
  }
}

// The bundled files were made from the demo's geometry; the system's own
// readers must find exactly that geometry in them.
TEST(DemoFrame, BundledDashReaderIniMatchesTheDemoGeometry) {
  const DashboardLayout& file = bundled_layout();
  const DashboardLayout demo = demo_layout();
  ASSERT_EQ(file.digit_probes.size(), 17u);
  EXPECT_EQ(file.digit_probes, demo.digit_probes);
  EXPECT_EQ(file.bars_x1, demo.bars_x1);
  EXPECT_EQ(file.bars_x2, demo.bars_x2);
  EXPECT_EQ(file.f_rollbar_y, demo.f_rollbar_y);
  EXPECT_EQ(file.r_rollbar_y, demo.r_rollbar_y);
  EXPECT_EQ(file.brake_y, demo.brake_y);
  EXPECT_EQ(file.boostxy, demo.boostxy);
}

TEST(DemoFrame, BundledCockpitDetectionMatchesTheBadge) {
  EXPECT_EQ(bundled_reference_pixels(), demo_cockpit_pixels());
  EXPECT_GE(bundled_reference_pixels().size(), 3u);
}

// The sample point of a picture pixel is its centre in the normalized frame,
// which stretches 320 x 200 by 4 across and 4.8 down. Each digit sample sits
// in the middle of a two-pixel segment; checked against the system's own
// scaling of the bare picture.
TEST(DemoFrame, EverySamplePointLiesInsideWhatItSamples) {
  const DemoState lit = cockpit_state(8888, 88, 888, 8888, 888, 8, 7, 7, 7, 1);
  Image picture;
  render_picture(lit, picture);
  const NormalizedFrame frame(picture, CropBox{0, 0, kPictureWidth, kPictureHeight});
  const DashboardLayout layout = demo_layout();
  for (std::size_t d = 0; d < layout.digit_probes.size(); ++d) {
    for (const auto& [letter, p] : layout.digit_probes[d]) {
      SCOPED_TRACE("digit " + std::to_string(d) + " segment " + letter);
      // A whole picture pixel of the segment on either side of the sample:
      // the sample and its neighbours one quarter of a picture pixel away in
      // the window's or the reader's rounding all fall on the segment.
      for (int dx : {-3, 0, 3}) {
        for (int dy : {-3, 0, 3}) {
          EXPECT_TRUE(is_pixel_lit(frame.pixel(p.x + dx, p.y + dy))) << dx << "," << dy;
        }
      }
    }
  }
  // The ninth bar sample, half a cell past the bar area, lies on unlit
  // background even with every cell on.
  for (int y : {layout.f_rollbar_y, layout.r_rollbar_y, layout.brake_y}) {
    EXPECT_FALSE(is_pixel_lit(frame.pixel(static_cast<int>(bar_sample_x(layout, 8)), y)));
    for (int s = 0; s < 8; ++s) {
      EXPECT_TRUE(is_pixel_lit(frame.pixel(static_cast<int>(bar_sample_x(layout, s)), y)));
    }
  }
}

}  // namespace
}  // namespace velodial::demo
