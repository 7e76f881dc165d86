// The bundled default skin: its overlay.ini loads, every picture it names is
// there and lies inside the cockpit picture, and the grinding sound is a
// proper short WAV.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <fstream>
#include <vector>

#include "app/overlay/cockpit_skin.h"
#include "app/overlay/overlay.h"
#include "overlay_fixture.h"

namespace velodial {
namespace {

const std::filesystem::path kConfigDir = VELODIAL_CONFIG_DIR;

void expect_inside(const CockpitPicture& cockpit, Point at, const QImage& picture,
                   const char* what) {
  ASSERT_FALSE(picture.isNull()) << what;
  EXPECT_TRUE(
      QRect(QPoint(0, 0), cockpit.size()).contains(QRect(QPoint(at.x, at.y), picture.size())))
      << what << " at " << at.x << ", " << at.y << " does not fit in the cockpit picture";
}

TEST(DefaultSkin, LoadsCompletelyAndFitsTheCockpitPicture) {
  testing::internal::CaptureStdout();
  CockpitOverlay overlay(kConfigDir, [] { return 1000.0; });
  const std::string out = testing::internal::GetCapturedStdout();
  // Only the announcement: no needle picture failed to load.
  EXPECT_EQ(out, "Loading overlay config file at: " + (kConfigDir / "overlay.ini").string() + "\n");
  const CockpitSkin& skin = overlay.skin();

  // The shape of the game's 320 x 200 picture, which the overlay covers.
  ASSERT_FALSE(skin.image.isNull());
  EXPECT_EQ(skin.image.width() * 10, skin.image.height() * 16);
  EXPECT_GE(skin.image.width(), 1280);
  EXPECT_TRUE(skin.image.hasAlphaChannel());

  for (const Gauge* g : {&skin.tachometer_gauge, &skin.boost_gauge, &skin.temp_gauge,
                         &skin.fuel_gauge, &skin.brakebias_knob, &skin.boost_knob}) {
    ASSERT_FALSE(g->needle_image.isNull());
    // Needles turn about the picture's centre.
    EXPECT_EQ(g->pivot, (Point{g->needle_image.width() / 2, g->needle_image.height() / 2}));
    const Point at =
        centred_top_left(g->gauge_center, g->needle_image.width(), g->needle_image.height());
    expect_inside(skin.image, at, g->needle_image, "needle");
  }
  for (std::size_t d = 0; d < 10; ++d) {
    for (Point at : {skin.lcd_speed1, skin.lcd_speed2, skin.lcd_speed3, skin.lcd_gear}) {
      expect_inside(skin.image, at, skin.digit_images[d], "digit");
    }
  }
  for (const QImage& bar : skin.rollbar_images) {
    expect_inside(skin.image, skin.front_rollbar, bar, "front bar");
    expect_inside(skin.image, skin.rear_rollbar, bar, "rear bar");
  }
  for (const QImage& gear : skin.gear_images) {
    expect_inside(skin.image, skin.shifter, gear, "shifter");
  }
  expect_inside(skin.image, skin.rpmlight_pos, skin.rpmlight, "rev light");
  expect_inside(skin.image, skin.fuellight_pos, skin.fuellight, "fuel light");
  expect_inside(skin.image, skin.templight_pos, skin.fuellight, "temperature light");

  // The speed digits sit side by side; the game's values stay within the
  // scales of the dials.
  EXPECT_EQ(skin.lcd_speed2.x - skin.lcd_speed1.x, skin.digit_images[0].width());
  EXPECT_EQ(skin.lcd_speed3.x - skin.lcd_speed2.x, skin.digit_images[0].width());
  // Four rpm digits read at most 9999: a dial far beyond would never be used.
  EXPECT_GE(skin.tachometer_gauge.scale.max_value, 9999);
  EXPECT_LE(skin.tachometer_gauge.scale.max_value, 10000);
  EXPECT_LT(skin.rpm_threshold, 9999);
  EXPECT_GE(skin.boost_gauge.scale.max_value, 60);
  EXPECT_GE(skin.temp_gauge.scale.max_value, 250);
  EXPECT_GE(skin.fuel_gauge.scale.max_value, 40);
  EXPECT_EQ(skin.brakebias_knob.scale.min_value, -1);
  EXPECT_EQ(skin.brakebias_knob.scale.max_value, 7);
  EXPECT_EQ(skin.boost_knob.scale.min_value, 1);
  EXPECT_EQ(skin.boost_knob.scale.max_value, 9);
}

TEST(DefaultSkin, TheSkyStaysVisibleAndThePanelCoversTheDashboard) {
  testing::internal::CaptureStdout();
  CockpitOverlay overlay(kConfigDir, [] { return 1000.0; });
  testing::internal::GetCapturedStdout();
  overlay.setGauges({8000, 30, 180, 20, 120, 3, 2, 2, 3, 5});
  const QImage& composed = overlay.compose();
  // The top of the game's picture (the track ahead) is not covered at all...
  for (int x = 0; x < composed.width(); x += 50) {
    EXPECT_EQ(composed.pixelColor(x, composed.height() / 4).alpha(), 0) << x;
  }
  // ...the bottom, where the game draws its own dashboard, is covered fully.
  for (int x = 0; x < composed.width(); x += 50) {
    EXPECT_EQ(composed.pixelColor(x, composed.height() - 30).alpha(), 255) << x;
  }
}

TEST(DefaultSkin, EachRepaintEqualsAFreshComposition) {
  // Nothing a repaint drew lingers into the next: after any sequence of
  // values the picture is the one a fresh window composes.
  testing::internal::CaptureStdout();
  double now = 1000;
  CockpitOverlay running(kConfigDir, [&] { return now; });
  testing::internal::GetCapturedStdout();
  for (int k = 0; k < 40; ++k) {
    now += 0.05;
    running.setGauges({2000 + 300 * k, 10.0 + k, 120 + 5 * k, 40.0 - k, 7 * k, k % 10, k % 9 - 1,
                       (k + 4) % 9 - 1, k % 9 - 1, 1 + k % 9});
    running.compose();
  }
  // Quiet values, so that the fresh window's first repaint lights nothing.
  running.setGauges({6500, 28.5, 170, 22.5, 88, 2, 1, 6, 4, 3});
  const QImage after_many = running.compose().copy();

  testing::internal::CaptureStdout();
  CockpitOverlay fresh(kConfigDir, [] { return 1000.0; });
  testing::internal::GetCapturedStdout();
  fresh.setGauges({6500, 28.5, 170, 22.5, 88, 2, 1, 6, 4, 3});
  EXPECT_TRUE(after_many == fresh.compose());
}

std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    static_cast<std::uint8_t>(b[at + 1]) << 8);
}

TEST(DefaultSkin, GrindingSoundIsAShortLoudMonoWav) {
  std::ifstream in(kConfigDir / "assets/sounds/shfterr.wav", std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.data(), 4), "RIFF");
  EXPECT_EQ(std::string(b.data() + 8, 4), "WAVE");
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 1);  // mono
  EXPECT_EQ(le32(b, 24), 44100u);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::string(b.data() + 36, 4), "data");
  const std::uint32_t bytes = le32(b, 40);
  ASSERT_EQ(b.size(), 44u + bytes);
  const double seconds = bytes / 2.0 / 44100.0;
  EXPECT_GT(seconds, 0.3);
  EXPECT_LT(seconds, 1.0);
  // Loud from the start: the first 50 ms already carry the grind.
  int peak_start = 0;
  for (std::size_t i = 0; i < 2205; ++i) {
    peak_start = std::max(
        peak_start, std::abs(static_cast<int>(static_cast<std::int16_t>(le16(b, 44 + 2 * i)))));
  }
  EXPECT_GT(peak_start, 16000);
}

}  // namespace
}  // namespace velodial
