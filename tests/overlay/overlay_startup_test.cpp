// Creating the overlay window: its announcement, the settings it reads and
// rejects, the pictures it cuts, and the kind of window it is.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "app/overlay/overlay.h"
#include "app/overlay/picture_file.h"
#include "overlay_fixture.h"

namespace velodial {
namespace {

using test::FixtureLayout;
using L = FixtureLayout;

// Gives the overlay the same time, 1000, at each reading, so nothing tested here depends on how
// long a test takes to run.
double fixed_clock() { return 1000; }

TEST(OverlayStartup, AnnouncesTheSettingsFileAndLoadsTheSkin) {
  test::SkinFixture skin;
  skin.write();
  // The capture has to start before the constructor, because the announcement is printed during
  // construction and not by a later call.
  testing::internal::CaptureStdout();
  CockpitOverlay overlay(skin.dir(), fixed_clock);
  const std::string out = testing::internal::GetCapturedStdout();
  // Comparing the whole output also proves that nothing else was printed: a needle that failed to
  // load would add a line here.
  EXPECT_EQ(out, "Loading overlay config file at: " + (skin.dir() / "overlay.ini").string() + "\n");

  EXPECT_EQ(overlay.skin().image.size(), QSize(L::kCockpitWidth, L::kCockpitHeight));
  EXPECT_EQ(overlay.skin().rpm_threshold, L::kHighRpm);
  EXPECT_EQ(overlay.skin().high_temp, L::kHighTemp);
  EXPECT_EQ(overlay.skin().critical_fuel, L::kCriticalFuel);
  EXPECT_EQ(overlay.skin().low_fuel, L::kLowFuel);
  // The parentheses around Point{30, 10} keep the preprocessor from splitting the macro's argument
  // at the comma inside the braces.
  EXPECT_EQ(overlay.skin().lcd_speed2, (Point{30, 10}));
  EXPECT_EQ(overlay.skin().shifter, (Point{10, 100}));
  EXPECT_EQ(overlay.skin().tachometer_gauge.gauge_center, (Point{300, 280}));
  EXPECT_EQ(overlay.skin().boost_knob.gauge_center, (Point{375, 280}));
  // A picture that fails to load does not stop the constructor but leaves a null QImage, so each
  // one has to be checked to know that the skin is complete.
  for (const QImage& p : overlay.skin().rollbar_images) EXPECT_FALSE(p.isNull());
  for (const QImage& p : overlay.skin().gear_images) EXPECT_FALSE(p.isNull());
  EXPECT_FALSE(overlay.skin().rpmlight.isNull());
  EXPECT_FALSE(overlay.skin().fuellight.isNull());

  // The values shown before the first setGauges, and the blink state.
  EXPECT_EQ(overlay.shownValues().rpm, 0);
  EXPECT_EQ(overlay.shownValues().boost, 0);
  EXPECT_EQ(overlay.shownValues().mph, 0);
  // The boost knob starts at 1, unlike the values checked above, which start at 0.
  EXPECT_EQ(overlay.shownValues().boost_knob, 1);
  EXPECT_FALSE(overlay.fuel_blinker.lit);
  EXPECT_FALSE(overlay.temp_blinker.lit);
  EXPECT_EQ(overlay.fuel_blinker.period_s, 0.5);
  EXPECT_EQ(overlay.temp_blinker.period_s, 0.5);
  // The clock already reads 1000 here, so a last_toggle of 0 shows that construction does not
  // stamp the current time into the blinkers.
  EXPECT_EQ(overlay.fuel_blinker.last_toggle, 0);
  EXPECT_EQ(overlay.temp_blinker.last_toggle, 0);
}

TEST(OverlayStartup, MissingSettingsFileEndsTheStartUp) {
  // A bare scratch directory takes the place of the skin fixture, so there is no overlay.ini for
  // the constructor to find.
  test::ScratchDir dir{"overlay"};
  testing::internal::CaptureStdout();
  // Told already, so the start-up ends without printing it again.
  bool told = false;
  // Written out as try and catch because the test needs the exception object itself, to ask
  // whether the user has been told.
  try {
    CockpitOverlay overlay(dir.path(), fixed_clock);
    ADD_FAILURE() << "no error";
  } catch (const StartupError& e) {
    told = e.is_told();
  }
  EXPECT_TRUE(told);
  // The announcement comes first even though the file is absent, so the user can see which path
  // was tried. The exact comparison also rules out a second copy of the error text.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Loading overlay config file at: " + (dir.path() / "overlay.ini").string() +
                "\nConfiguration file not found!\n");
}

TEST(OverlayStartup, WindowIsFramelessOnTopTranslucentAndNeverTakesFocus) {
  test::SkinFixture skin;
  skin.write();
  CockpitOverlay overlay(skin.dir(), fixed_clock);
  const Qt::WindowFlags flags = overlay.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  // This flag and WA_TransparentForMouseEvents below would each let mouse events pass the overlay
  // by. Both must stay off for the window to receive them.
  EXPECT_FALSE(flags.testFlag(Qt::WindowTransparentForInput));
  // Qt::Tool is made of several bits and testFlag wants all of them set, so the bits it shares
  // with an ordinary window do not trip this check.
  EXPECT_FALSE(flags.testFlag(Qt::Tool));
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(overlay.isWindow());
  // Construction leaves the window hidden; it appears only when the caller shows it.
  EXPECT_FALSE(overlay.isVisible());

  // The arguments are x, y, width and height. The window has not been shown, so no window manager
  // can have moved or resized it before the geometry is compared.
  overlay.setPositionAndSize(103, 121, 640, 400);
  EXPECT_EQ(overlay.geometry(), QRect(103, 121, 640, 400));
}

TEST(OverlayStartup, SetGaugesStoresTheTenValues) {
  test::SkinFixture skin;
  skin.write();
  CockpitOverlay overlay(skin.dir(), fixed_clock);
  // The order is rpm, boost, temp, fuel, mph, gear, front bar, rear bar, brake, boost knob. All
  // ten numbers differ, so two swapped fields would be noticed; 31.5 and 12.34 would reveal
  // truncation, and -1 a lost sign.
  overlay.setGauges({8500, 31.5, 190, 12.34, 145, 4, 3, 5, -1, 7});
  EXPECT_EQ(overlay.shownValues().rpm, 8500);
  EXPECT_EQ(overlay.shownValues().boost, 31.5);
  EXPECT_EQ(overlay.shownValues().temp, 190);
  EXPECT_EQ(overlay.shownValues().fuel, 12.34);
  EXPECT_EQ(overlay.shownValues().mph, 145);
  EXPECT_EQ(overlay.shownValues().gear, 4);
  EXPECT_EQ(overlay.shownValues().f_rollbar, 3);
  EXPECT_EQ(overlay.shownValues().r_rollbar, 5);
  EXPECT_EQ(overlay.shownValues().brake, -1);
  EXPECT_EQ(overlay.shownValues().boost_knob, 7);
}

TEST(OverlayStartup, GlyphsAreCutFromTheStripIgnoringLeftOverColumns) {
  test::SkinFixture skin;
  // 305 pixels wide: ten glyphs of 30, five columns over.
  QImage strip(305, 20, QImage::Format_ARGB32);
  // The loop below paints columns 0 to 299 over this colour, which leaves it only in columns 300
  // to 304. The glyph width is 305 / 10 = 30 in whole pixels, so the last glyph covers columns 270
  // to 299.
  strip.fill(QColor(255, 0, 255));  // the left-over columns
  for (int d = 0; d < 10; ++d) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) strip.setPixelColor(d * 30 + x, y, test::glyph_colour(d));
    }
  }
  skin.set_picture("digits.png", strip);
  skin.write();
  CockpitOverlay overlay(skin.dir(), fixed_clock);
  for (int d = 0; d < 10; ++d) {
    const QImage glyph = overlay.skin().digit_images[static_cast<std::size_t>(d)];
    // The size is asserted first because the pixel reads below need a glyph that really has a
    // column 29 and a row 19.
    ASSERT_EQ(glyph.size(), QSize(30, 20)) << d;
    // The first and last pixels together catch a cut that is shifted either way: one column too
    // far left or right would bring in a column that belongs to the neighbour.
    EXPECT_EQ(glyph.pixelColor(0, 0), test::glyph_colour(d)) << d;
    EXPECT_EQ(glyph.pixelColor(29, 19), test::glyph_colour(d)) << d;
  }
}

TEST(OverlayStartup, MissingNeedlePictureIsReportedOnceAndDrawsNothing) {
  test::SkinFixture skin;
  skin.set("Boost", "needle_image_path", "needles/missing.png");
  skin.write();
  testing::internal::CaptureStdout();
  std::optional<CockpitOverlay> overlay;
  // Builds the overlay in place inside the optional, since a Qt widget can be neither copied nor
  // moved.
  overlay.emplace(skin.dir(), fixed_clock);
  const std::string startup = testing::internal::GetCapturedStdout();
  // The leading newline pins the message to the start of a line after the announcement. The path
  // is expected just as the settings file gives it, not joined to the skin directory.
  EXPECT_NE(startup.find("\nFailed to load needle image from needles/missing.png\n"),
            std::string::npos)
      << startup;
  EXPECT_TRUE(overlay->skin().boost_gauge.needle_image.isNull());

  // A second capture around the drawing proves that a needle which failed at start-up is not
  // reported again when the gauges are composed.
  testing::internal::CaptureStdout();
  overlay->setGauges({1000, 30, 100, 20, 0, 1, 0, 0, 0, 1});
  const QImage& composed = overlay->compose();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The boost gauge (second, at x 315) draws nothing; the others still do.
  EXPECT_EQ(composed.pixelColor(315, 280), test::kCockpitColour);
  // This point is the centre of the tachometer, only 15 pixels from the boost gauge's, so the
  // empty needle must not keep its neighbour from being drawn.
  EXPECT_EQ(composed.pixelColor(300, 280), test::kNeedleColour);
}

TEST(OverlayStartup, OtherPicturesThatCannotBeLoadedAreEmptyAndNamedOnTheErrorStream) {
  test::SkinFixture skin;
  skin.set("Rollbars", "rollbar3", "missing.png");
  skin.set("Shifter", "gear2", "missing.png");
  skin.set("General", "rpmlight_path", "missing.png");
  skin.set("LCD display", "lcdnums_path", "not-a-picture.png");
  skin.write();
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // overlay tries to read it as a picture.
  std::ofstream(skin.dir() / "not-a-picture.png") << "a text file, not a picture\n";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CockpitOverlay overlay(skin.dir(), fixed_clock);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  // Only needle failures are announced on standard output; the four pictures broken here must
  // leave no trace there.
  EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
  const std::string missing = (skin.dir() / "missing.png").string();
  const std::string unreadable = (skin.dir() / "not-a-picture.png").string();
  for (const std::string& line :
       {"Failed to load image from " + missing + " (rollbar3 in [Rollbars] of overlay.ini): ",
        "Failed to load image from " + missing + " (gear2 in [Shifter] of overlay.ini): ",
        "Failed to load image from " + missing + " (rpmlight_path in [General] of overlay.ini): ",
        "Failed to load image from " + unreadable +
            " (lcdnums_path in [LCD display] of overlay.ini): "}) {
    // Each expected text stops at the colon before the reason, so the wording of the reason is
    // left open.
    EXPECT_NE(err.find(line), std::string::npos) << line << "\nnot in:\n" << err;
  }
  // Four line ends for four broken settings: the digit strip supplies ten glyphs but is one
  // picture, so it is reported once and not ten times.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  // The keys count from 1 and the arrays from 0, so rollbar3 is element 2 and gear2 is element 1.
  EXPECT_TRUE(overlay.skin().rollbar_images[2].isNull());
  EXPECT_TRUE(overlay.skin().gear_images[1].isNull());
  EXPECT_TRUE(overlay.skin().rpmlight.isNull());
  for (const QImage& glyph : overlay.skin().digit_images) EXPECT_TRUE(glyph.isNull());
  // Gear 2 asks for the picture that failed to load, so composing has to cope with a null image
  // and leave the bare cockpit at the shifter.
  overlay.setGauges({20000, 30, 100, 20, 123, 2, 2, 2, 0, 1});
  const QImage& composed = overlay.compose();
  EXPECT_EQ(composed.pixelColor(L::kRev.first + 5, L::kRev.second + 5), test::kCockpitColour);
  EXPECT_EQ(composed.pixelColor(L::kShifter.first + 5, L::kShifter.second + 5),
            test::kCockpitColour);
}

// A BMP file whose header claims `width` x `height`: the header of a real
// 2 x 2 picture with its size fields rewritten. Decoding it would ask for
// the whole claimed size; reading its size costs nothing.
QByteArray bmp_claiming(int width, int height) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  test::solid(2, 2, QColor(1, 2, 3)).save(&buffer, "BMP");
  const auto put = [&](int at, int value) {
    // Writes the value as four bytes, lowest first, as BMP stores it: 12000 is 0x2EE0 and becomes
    // E0 2E 00 00. The size fields start at 18 because a 14-byte file header and a 4-byte length
    // come before them.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(18, width);   // biWidth
  put(22, height);  // biHeight
  return bytes;
}

// An oversized picture ends the start-up with a SettingsError, whereas a missing one is only left
// empty. The cases cover each kind of picture, and 8193 x 10 and 10 x 8193 show that one side over
// the limit is enough.
TEST(OverlayStartup, PicturesAboveTheLimitAreRefusedFromTheirHeader) {
  const struct {
    const char* section;
    const char* key;
    int width;
    int height;
  } cases[] = {
      {"General", "cockpit_path", 12000, 12000}, {"Boost", "needle_image_path", 12000, 12000},
      {"Rollbars", "rollbar3", 8193, 10},        {"LCD display", "lcdnums_path", 10, 8193},
      {"Shifter", "gear6", 9000, 9000},          {"General", "fuellight_path", 8193, 8193},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.key);
    test::SkinFixture skin;
    skin.set(c.section, c.key, "huge.bmp");
    skin.write();
    {
      // The inner block closes the file, and so flushes it, before the overlay opens it.
      QFile file(QString::fromStdString((skin.dir() / "huge.bmp").string()));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bmp_claiming(c.width, c.height));
    }
    testing::internal::CaptureStdout();
    try {
      CockpitOverlay overlay(skin.dir(), fixed_clock);
      // The capture is ended on both paths, here and in the handler, because GoogleTest allows
      // only one at a time and the next case starts another.
      testing::internal::GetCapturedStdout();
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      testing::internal::GetCapturedStdout();
      const std::string message = e.what();
      const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
      for (const std::string& name :
           {std::string("overlay.ini"), "[" + std::string(c.section) + "]",
            "\"" + std::string(c.key) + "\"", std::string("huge.bmp"), size, std::string("8192")}) {
        EXPECT_NE(message.find(name), std::string::npos) << message << " does not name " << name;
      }
    }
  }
}

TEST(OverlayStartup, PicturesAtTheLimitAreLoaded) {
  test::SkinFixture skin;
  // One side is exactly at the limit, which must still be accepted; a height of 2 keeps the
  // picture small in memory.
  skin.set_picture("wide.png", test::solid(kMaxPictureSide, 2, test::bar_colour(0)));
  skin.set("Rollbars", "rollbar1", "wide.png");
  skin.write();
  testing::internal::CaptureStdout();
  CockpitOverlay overlay(skin.dir(), fixed_clock);
  testing::internal::GetCapturedStdout();
  // The full width survives, so a picture at the limit is neither refused nor scaled down.
  EXPECT_EQ(overlay.skin().rollbar_images[0].size(), QSize(kMaxPictureSide, 2));
}

// A broken overlay.ini ends the start-up with a SettingsError naming the place.
struct BrokenCase {
  const char* what;
  // Section, key and new value; an empty optional removes the key from the settings file.
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> edits;
  // Pieces of text that must each occur somewhere in the error message; the rest of its wording is
  // free.
  std::vector<std::string> message_names;
};

TEST(OverlayStartup, BrokenSettingsAreRejectedNamingSectionAndKey) {
  // An edit and the key reported can differ: moving section_two_start to 200 is reported under
  // max_value, the other end of that section. The read-order cases remove two keys and list the
  // one read later first, so the expected name is that of the second edit. Reordering the reads in
  // the overlay changes which key is reported and fails these cases.
  const BrokenCase cases[] = {
      {"a point of three integers",
       {{"LCD display", "lcd_gear", "80, 10, 3"}},
       {"LCD display", "lcd_gear"}},
      {"a point of one integer", {{"General", "fuellight", "40"}}, {"General", "fuellight"}},
      {"a gauge centre of three integers",
       {{"Fuel", "gauge_center", "1, 2, 3"}},
       {"Fuel", "gauge_center"}},
      {"section one of no length",
       {{"Tachometer", "section_one_end", "0"}},
       {"Tachometer", "section_one_end"}},
      {"section two of no length",
       {{"Boost knob", "section_two_start", "200"}},
       {"Boost knob", "max_value"}},
      {"a threshold that is not an integer", {{"General", "high_rpm", "9k"}}, {"high_rpm"}},
      {"an angle that is not a number",
       {{"Brake bias", "min_angle", "left"}},
       {"Brake bias", "min_angle"}},
      {"a missing key", {{"Rollbars", "rear_rollbar", std::nullopt}}, {"rear_rollbar"}},
      // Read order: the first key read is the one reported.
      {"cockpit picture before thresholds",
       {{"General", "high_rpm", std::nullopt}, {"General", "cockpit_path", std::nullopt}},
       {"cockpit_path"}},
      {"gauges before thresholds",
       {{"General", "high_rpm", std::nullopt}, {"Fuel", "pivot", std::nullopt}},
       {"Fuel", "pivot"}},
      {"gauges in their order",
       {{"Boost knob", "pivot", std::nullopt}, {"Temperature", "max_value", std::nullopt}},
       {"Temperature", "max_value"}},
      {"gauge keys in their order",
       {{"Tachometer", "max_angle_section_two", std::nullopt},
        {"Tachometer", "gauge_center", std::nullopt}},
       {"gauge_center"}},
      {"lights before the digit strip",
       {{"LCD display", "lcdnums_path", std::nullopt}, {"General", "rpmlight", std::nullopt}},
       {"rpmlight"}},
      {"bar pictures before the shifter",
       {{"Shifter", "shifter", std::nullopt}, {"Rollbars", "rollbar8", std::nullopt}},
       {"rollbar8"}},
      {"shifter pictures before the lights' pictures",
       {{"General", "fuellight_path", std::nullopt}, {"Shifter", "gear6", std::nullopt}},
       {"gear6"}},
  };
  for (const BrokenCase& c : cases) {
    test::SkinFixture skin;
    // All the edits of a case go in before the file is written, so the constructor meets every
    // fault at once and its read order decides which is reported.
    for (const auto& [section, key, value] : c.edits) skin.set(section, key, value);
    skin.write();
    testing::internal::CaptureStdout();
    try {
      CockpitOverlay overlay(skin.dir(), fixed_clock);
      testing::internal::GetCapturedStdout();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SettingsError& e) {
      testing::internal::GetCapturedStdout();
      const std::string message = e.what();
      for (const std::string& name : c.message_names) {
        EXPECT_NE(message.find(name), std::string::npos)
            << c.what << ": \"" << message << "\" does not name " << name;
      }
    }
  }
}

}  // namespace
}  // namespace velodial
