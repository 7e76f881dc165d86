// The demo's pictures as the DOS stand-in game shows them in VGA mode 13h:
// through the 6-bit palette they must still read back through the bundled
// settings, and the files must hold what the DOS program loads.

#include "tools/dosgame/vga_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "demo_states.h"
#include "scratch_dir.h"

namespace velodial::dosgame {
namespace {

const std::filesystem::path kConfigDir = VELODIAL_CONFIG_DIR;

Image demo_picture(const demo::DemoState& state) {
  Image picture;
  demo::render_picture(state, picture);
  return picture;
}

TEST(VgaPicture, EveryLevelShowsWithinTwoOfItself) {
  EXPECT_EQ(screen_level(0), 0);
  EXPECT_EQ(screen_level(63), 255);
  for (int level = 0; level < 256; ++level) {
    SCOPED_TRACE(level);
    const int shown = screen_level(dac_level(static_cast<std::uint8_t>(level)));
    EXPECT_LE(std::abs(shown - level), 2);
  }
}

// The emulator's default window at normal2x: the picture doubled.
TEST(VgaPicture, DashboardsReadBackThroughThePalette) {
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(kConfigDir / "dash_reader.ini");
  const CockpitPixels reference = read_cockpit_pixels(kConfigDir / "velodial.ini");
  for (const demo::DemoState& state : demo::dashboard_states()) {
    SCOPED_TRACE("rpm " + std::to_string(state.rpm) + " gear " + std::to_string(state.gear));
    VgaPictures pictures;
    Image client;
    demo::compose_window(pictures.shown(pictures.add(demo_picture(state))), 640, 400, client);
    const NormalizedFrame frame = crop_black_borders_with_coords(client).first;
    EXPECT_TRUE(is_in_cockpit_view(frame, reference));
    demo::expect_reads_back(read_dashboard(frame, layout), state);
  }
  demo::DemoState chase;
  chase.view = demo::View::chase;
  VgaPictures pictures;
  EXPECT_FALSE(is_in_cockpit_view(
      crop_black_borders_with_coords(pictures.shown(pictures.add(demo_picture(chase)))).first,
      reference));
}

TEST(VgaPicture, FilesHoldTheSharedPaletteThenOneIndexPerPixel) {
  demo::DemoState cockpit;
  demo::DemoState chase;
  chase.view = demo::View::chase;
  VgaPictures pictures;
  const Image sources[] = {demo_picture(cockpit), demo_picture(chase)};
  const test::ScratchDir dir("vga");
  std::string first_palette;
  for (std::size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(pictures.add(sources[n]), n);
    const std::filesystem::path path = dir / ("P" + std::to_string(n) + ".PIC");
    pictures.write(n, path);
    const std::string bytes = test::file_bytes(path);
    ASSERT_EQ(bytes.size(), 768u + 320u * 200u);
    const Image shown = pictures.shown(n);
    long wrong = 0;
    for (int y = 0; y < kVgaHeight; ++y) {
      for (int x = 0; x < kVgaWidth; ++x) {
        const auto index = static_cast<unsigned char>(bytes[768 + 320 * y + x]);
        const auto level = [&](int channel) {
          return static_cast<unsigned char>(bytes[3 * index + channel]);
        };
        ASSERT_LT(std::max({level(0), level(1), level(2)}), 64) << "not a 6-bit level";
        const Rgb from_file{screen_level(level(0)), screen_level(level(1)), screen_level(level(2))};
        const Rgb want = shown.pixel(x, y);
        wrong += (from_file == want && want == through_dac(sources[n].pixel(x, y))) ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Pictures shown one after another keep one palette: the second may only
    // add entries after the first's.
    const std::string palette = bytes.substr(0, 768);
    if (n == 0) {
      first_palette = palette;
    } else {
      const std::size_t used = first_palette.find_last_not_of('\0') + 1;
      EXPECT_EQ(palette.substr(0, used), first_palette.substr(0, used));
    }
  }
}

TEST(VgaPicture, RefusesWhatMode13hCannotShow) {
  // Distinct colours after the DAC, as many as asked, the rest the first.
  const auto colours = [](int count) {
    Image picture(kVgaWidth, kVgaHeight);
    for (int i = 0; i < count; ++i) {
      picture.set_pixel(i % kVgaWidth, i / kVgaWidth,
                        {screen_level(i % 64), screen_level(i / 64), 0});
    }
    return picture;
  };
  VgaPictures full;
  EXPECT_NO_THROW(full.add(colours(256)));
  VgaPictures over;
  EXPECT_THROW(over.add(colours(257)), std::runtime_error);
  // Together over the limit too: 200 colours, then 57 more besides them.
  VgaPictures two;
  Image more = colours(257);
  for (int i = 0; i < 200; ++i) more.set_pixel(i % kVgaWidth, i / kVgaWidth, {0, 0, 0});
  two.add(colours(200));
  EXPECT_THROW(two.add(more), std::runtime_error);

  VgaPictures sized;
  EXPECT_THROW(sized.add(Image(640, 400)), std::runtime_error);
  EXPECT_THROW(sized.add(Image(320, 240)), std::runtime_error);
}

}  // namespace
}  // namespace velodial::dosgame
