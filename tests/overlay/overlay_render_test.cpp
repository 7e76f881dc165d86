// What the overlay draws, checked pixel by pixel on Qt's offscreen platform
// with a small skin of solid-colour pictures.

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>
#include <optional>

#include "app/overlay/gauge.h"
#include "app/overlay/overlay.h"
#include "app/overlay/window_scaling.h"
#include "overlay_fixture.h"

namespace velodial {
namespace {

using test::FixtureLayout;
using L = FixtureLayout;

std::string describe(const QColor& c) {
  return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
         std::to_string(c.blue()) + ", a " + std::to_string(c.alpha()) + ")";
}

// The colour in the middle of a picture drawn at `at`, `size` pixels square.
QColor middle(const QImage& image, std::pair<int, int> at, int size) {
  return image.pixelColor(at.first + size / 2, at.second + size / 2);
}

void expect_colour(const QImage& image, std::pair<int, int> at, int size, const QColor& expected,
                   const std::string& what) {
  const QColor got = middle(image, at, size);
  EXPECT_EQ(got.rgba(), expected.rgba())
      << what << ": got " << describe(got) << ", expected " << describe(expected);
}

// The fixture's overlay with a clock the test sets.
struct Overlay {
  explicit Overlay(test::SkinFixture& skin) {
    skin.write();
    window.emplace(skin.dir(), [this] { return now; });
  }
  CockpitOverlay& operator*() { return *window; }
  CockpitOverlay* operator->() { return &*window; }

  double now = 1000;
  std::optional<CockpitOverlay> window;
};

// Values with nothing lit: below the rev threshold, temperature and fuel fine.
void set_quiet(CockpitOverlay& o, int mph = 0, int gear = 1, int f_rollbar = 0, int r_rollbar = 0) {
  o.setGauges({1000, 30, 100, 20, mph, gear, f_rollbar, r_rollbar, 0, 1});
}

TEST(OverlayRender, SpeedDigitsLeaveLeadingZerosDark) {
  test::SkinFixture skin;
  Overlay overlay(skin);
  // -1 stands for "no glyph drawn" at that place.
  struct Case {
    int mph;
    std::array<int, 3> places;
  };
  const Case cases[] = {
      {0, {-1, -1, 0}},
      {7, {-1, -1, 7}},
      {45, {-1, 4, 5}},
      {105, {1, 0, 5}},
      {100, {1, 0, 0}},
      {230, {2, 3, 0}},
      {999, {9, 9, 9}},
      {10, {-1, 1, 0}},
      // Out of the game's range: a place whose digit is not 0-9 draws nothing.
      {1234, {-1, 3, 4}},
      {-5, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    set_quiet(*overlay, c.mph);
    const QImage& composed = overlay->compose();
    for (std::size_t place = 0; place < 3; ++place) {
      const int digit = c.places[place];
      expect_colour(composed, L::kSpeed[place], L::kGlyph,
                    digit < 0 ? test::kCockpitColour : test::glyph_colour(digit),
                    "mph " + std::to_string(c.mph) + ", place " + std::to_string(place));
    }
  }
}

TEST(OverlayRender, GearShowsItsGlyphAndShifterPicture) {
  test::SkinFixture skin;
  Overlay overlay(skin);
  struct Case {
    int gear;
    int glyph;    // -1: none
    int picture;  // gearN picture, 0: none
  };
  const Case cases[] = {
      {0, 0, 6},  // neutral reads 0 and selects the sixth picture
      {1, 1, 1},
      {3, 3, 3},
      {6, 6, 6},
      // A misread 7, 8 or 9 shows its digit but no lever in any gate.
      {7, 7, 0},
      {9, 9, 0},
      {-1, -1, 0},
      {10, -1, 0},
  };
  for (const Case& c : cases) {
    set_quiet(*overlay, 0, c.gear);
    const QImage& composed = overlay->compose();
    const std::string what = "gear " + std::to_string(c.gear);
    expect_colour(composed, L::kGear, L::kGlyph,
                  c.glyph < 0 ? test::kCockpitColour : test::glyph_colour(c.glyph),
                  what + " glyph");
    expect_colour(composed, L::kShifter, 20,
                  c.picture == 0 ? test::kCockpitColour : test::gear_colour(c.picture),
                  what + " shifter");
  }
}

TEST(OverlayRender, BarReadingsSelectBarPictures) {
  test::SkinFixture skin;
  Overlay overlay(skin);
  struct Case {
    int reading;
    int picture;  // rollbarN, 0: none
  };
  const Case cases[] = {
      {-1, 8},  // an empty bar graph reads -1 and selects the last picture
      {0, 1},  {3, 4}, {7, 8}, {8, 0}, {-2, 0},  // never read; nothing drawn
  };
  for (const Case& c : cases) {
    // The front and rear graphs each take their own reading.
    set_quiet(*overlay, 0, 1, c.reading, 0);
    const QImage& composed = overlay->compose();
    const std::string what = "reading " + std::to_string(c.reading);
    expect_colour(composed, L::kFrontBar, 10,
                  c.picture == 0 ? test::kCockpitColour : test::bar_colour(c.picture),
                  what + " front");
    expect_colour(composed, L::kRearBar, 10, test::bar_colour(1), what + " rear at 0");
  }
}

TEST(OverlayRender, RevLightShowsAboveTheThreshold) {
  test::SkinFixture skin;
  Overlay overlay(skin);
  for (const auto& [rpm, lit] :
       {std::pair{0, false}, {L::kHighRpm, false}, {L::kHighRpm + 1, true}, {20000, true}}) {
    overlay->setGauges({rpm, 30, 100, 20, 0, 1, 0, 0, 0, 1});
    expect_colour(overlay->compose(), L::kRev, 10, lit ? test::kRevColour : test::kCockpitColour,
                  "rpm " + std::to_string(rpm));
  }
}

// Repaints every 50 ms and returns, for each, whether the light at `at` was on.
std::vector<bool> blink_pattern(Overlay& overlay, std::pair<int, int> at, int repaints,
                                double start) {
  std::vector<bool> on;
  for (int k = 0; k < repaints; ++k) {
    overlay.now = start + k * 0.05;
    on.push_back(middle(overlay->compose(), at, 10) == test::kWarningColour);
  }
  return on;
}

// On at the first repaint (the toggle times start at 0), then every
// `period`th repaint the light flips.
std::vector<bool> expected_pattern(int repaints, int period) {
  std::vector<bool> on;
  for (int k = 0; k < repaints; ++k) on.push_back((k / period) % 2 == 0);
  return on;
}

TEST(OverlayRender, FuelLightBlinksSlowWhenLowAndFastWhenCritical) {
  struct Case {
    double fuel;
    int period;  // repaints per phase; 0: never lit
  };
  const Case cases[] = {
      {L::kLowFuel, 0},  // at low_fuel: not low yet
      {30, 0},
      {L::kLowFuel - 0.01, 11},     // 0.5 s phases: toggles on the 11th repaint, 0.55 s later
      {L::kCriticalFuel, 11},       // at critical_fuel: still the slow blink
      {L::kCriticalFuel - 0.5, 6},  // 0.25 s phases: the 6th repaint, 0.30 s later
      {0, 6},
  };
  for (const Case& c : cases) {
    test::SkinFixture skin;
    Overlay overlay(skin);
    overlay->setGauges({1000, 30, 100, c.fuel, 0, 1, 0, 0, 0, 1});
    const auto got = blink_pattern(overlay, L::kFuelLight, 50, 1000);
    const auto expected =
        c.period == 0 ? std::vector<bool>(50, false) : expected_pattern(50, c.period);
    EXPECT_EQ(got, expected) << "fuel " << c.fuel;
    EXPECT_EQ(middle(overlay->compose(), L::kTempLight, 10), test::kCockpitColour);
  }
}

TEST(OverlayRender, TemperatureLightBlinksAtAndAboveHighTemp) {
  for (const auto& [temp, blinks] :
       {std::pair{L::kHighTemp - 1, false}, {L::kHighTemp, true}, {L::kHighTemp + 40, true}}) {
    test::SkinFixture skin;
    Overlay overlay(skin);
    overlay->setGauges({1000, 30, temp, 20, 0, 1, 0, 0, 0, 1});
    const auto got = blink_pattern(overlay, L::kTempLight, 50, 1000);
    EXPECT_EQ(got, blinks ? expected_pattern(50, 11) : std::vector<bool>(50, false))
        << "temp " << temp;
  }
}

TEST(OverlayRender, ALightThatStopsBlinkingKeepsItsLastToggleTime) {
  test::SkinFixture skin;
  Overlay overlay(skin);
  const auto repaint = [&](int k, double fuel) {
    overlay.now = 1000 + k * 0.05;
    overlay->setGauges({1000, 30, 100, fuel, 0, 1, 0, 0, 0, 1});
    return middle(overlay->compose(), L::kFuelLight, 10) == test::kWarningColour;
  };
  EXPECT_TRUE(repaint(0, 1));    // first blink in the run: on at once
  EXPECT_FALSE(repaint(11, 4));  // slow blink now: off 0.55 s after the toggle
  EXPECT_FALSE(repaint(15, 9));  // fuel fine: off, the toggle at 11 is kept
  // Low again: the next toggle comes only more than 0.5 s after the one at
  // repaint 11, not at once.
  EXPECT_FALSE(repaint(17, 4));
  EXPECT_FALSE(repaint(21, 4));
  EXPECT_TRUE(repaint(22, 4));
}

TEST(OverlayRender, BlinkingAdvancesOnlyWhenRepainting) {
  test::SkinFixture skin;
  Overlay overlay(skin);
  overlay->setGauges({1000, 30, L::kHighTemp, 20, 0, 1, 0, 0, 0, 1});
  overlay.now = 1000;
  EXPECT_EQ(middle(overlay->compose(), L::kTempLight, 10), test::kWarningColour);
  // Much later, one repaint flips the light once, whatever time went by.
  overlay.now = 1010;
  EXPECT_EQ(middle(overlay->compose(), L::kTempLight, 10), test::kCockpitColour);
  overlay.now = 1010.3;
  EXPECT_EQ(middle(overlay->compose(), L::kTempLight, 10), test::kCockpitColour);
}

TEST(OverlayRender, PicturesReachingPastTheEdgesAreClippedAndCleanedUp) {
  // Pictures partly outside the cockpit picture: drawn clipped, and wiped
  // again when the next repaint no longer draws them.
  test::SkinFixture skin;
  skin.set("Shifter", "shifter", "-10,-10");
  skin.set("General", "rpmlight", "395,295");
  skin.set("Boost", "gauge_center", "0,299");
  skin.set_picture("needle.png", test::solid(6, 40, test::kNeedleColour));
  Overlay overlay(skin);
  // Boost 100 leaves the needle upright, half of it below the bottom edge.
  overlay->setGauges({L::kHighRpm + 1, 100, 100, 20, 0, 3, 0, 0, 0, 1});
  const QImage& first = overlay->compose();
  EXPECT_EQ(first.pixelColor(0, 0), test::gear_colour(3));
  EXPECT_EQ(first.pixelColor(9, 9), test::gear_colour(3));
  EXPECT_EQ(first.pixelColor(399, 299), test::kRevColour);
  EXPECT_EQ(first.pixelColor(0, 290), test::kNeedleColour);
  overlay->setGauges({0, 0, 100, 20, 0, 8, 0, 0, 0, 1});
  const QImage& second = overlay->compose();
  EXPECT_EQ(second.pixelColor(0, 0), test::kCockpitColour);
  EXPECT_EQ(second.pixelColor(9, 9), test::kCockpitColour);
  EXPECT_EQ(second.pixelColor(399, 299), test::kCockpitColour);
  EXPECT_EQ(second.pixelColor(0, 290), test::kCockpitColour);
}

// --- Scaling into the window ---

struct ScaleCase {
  int picture_w, picture_h;
  int window_w, window_h;
  int drawn_w, drawn_h;
};

void check_scaled(const QImage& window, const ScaleCase& c, const std::string& what) {
  const QColor colour = test::kCockpitColour;
  // Corners inside the drawn picture, and just outside it.
  EXPECT_EQ(window.pixelColor(0, 0), colour) << what;
  EXPECT_EQ(window.pixelColor(c.drawn_w - 1, c.drawn_h - 1), colour) << what;
  if (c.drawn_w < c.window_w) {
    EXPECT_EQ(window.pixelColor(c.drawn_w, 0).alpha(), 0) << what;
    EXPECT_EQ(window.pixelColor(c.window_w - 1, c.window_h - 1).alpha(), 0) << what;
  }
  if (c.drawn_h < c.window_h) {
    EXPECT_EQ(window.pixelColor(0, c.drawn_h).alpha(), 0) << what;
    EXPECT_EQ(window.pixelColor(c.window_w - 1, c.window_h - 1).alpha(), 0) << what;
  }
  // Every row and column of the drawn area is covered.
  int covered_w = 0;
  while (covered_w < c.window_w && window.pixelColor(covered_w, c.drawn_h / 2).alpha() != 0) {
    ++covered_w;
  }
  int covered_h = 0;
  while (covered_h < c.window_h && window.pixelColor(c.drawn_w / 2, covered_h).alpha() != 0) {
    ++covered_h;
  }
  EXPECT_EQ(covered_w, c.drawn_w) << what;
  EXPECT_EQ(covered_h, c.drawn_h) << what;
}

std::string describe(const ScaleCase& c) {
  return std::to_string(c.picture_w) + "x" + std::to_string(c.picture_h) + " in " +
         std::to_string(c.window_w) + "x" + std::to_string(c.window_h);
}

const ScaleCase kScaleCases[] = {
    {640, 480, 1000, 600, 800, 600},  // wider window: a transparent strip on the right
    {640, 480, 600, 1000, 600, 450},  // taller window: a transparent strip at the bottom
    {640, 400, 1280, 800, 1280, 800}, {640, 480, 640, 480, 640, 480},
    {1600, 1000, 640, 400, 640, 400},  // shrinking
};

TEST(OverlayRender, ComposedPictureIsScaledToFitTheWindowKeepingItsShape) {
  for (const ScaleCase& c : kScaleCases) {
    test::SkinFixture skin;
    skin.set_picture("cockpit.png", test::solid(c.picture_w, c.picture_h, test::kCockpitColour));
    Overlay overlay(skin);
    set_quiet(*overlay);
    QImage window(c.window_w, c.window_h, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    QPainter painter(&window);
    painter.setRenderHint(QPainter::Antialiasing);
    overlay->render(painter, window.size());
    painter.end();
    check_scaled(window, c, describe(c));
  }
}

TEST(OverlayRender, PaintEventDrawsTheScaledCockpitIntoTheWindow) {
  const ScaleCase c = kScaleCases[0];
  test::SkinFixture skin;
  skin.set_picture("cockpit.png", test::solid(c.picture_w, c.picture_h, test::kCockpitColour));
  Overlay overlay(skin);
  set_quiet(*overlay);
  overlay->setPositionAndSize(0, 0, c.window_w, c.window_h);
  // grab() runs the window's own paint handler into a picture.
  const QImage window = overlay->grab().toImage();
  ASSERT_EQ(window.size(), QSize(c.window_w, c.window_h));
  check_scaled(window, c, "paintEvent, " + describe(c));
}

TEST(OverlayRender, ScalingSamplesNearestNeighbourWithoutSmoothing) {
  // Two columns of different colours, doubled: a sharp edge, no blend.
  test::SkinFixture skin;
  QImage two(2, 1, QImage::Format_ARGB32);
  two.setPixelColor(0, 0, QColor(255, 0, 0));
  two.setPixelColor(1, 0, QColor(0, 0, 255));
  skin.set_picture("cockpit.png", two);
  Overlay overlay(skin);
  set_quiet(*overlay);
  QImage window(8, 4, QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  QPainter painter(&window);
  painter.setRenderHint(QPainter::Antialiasing);
  overlay->render(painter, window.size());
  painter.end();
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(window.pixelColor(x, 2), x < 4 ? QColor(255, 0, 0) : QColor(0, 0, 255)) << x;
  }
}

TEST(OverlayRender, EmptyCockpitPictureLeavesTheWindowTransparent) {
  test::SkinFixture skin;
  skin.set("General", "cockpit_path", "no-such-picture.png");
  Overlay overlay(skin);
  overlay->setGauges({20000, 30, 300, 0, 123, 3, 2, 2, 0, 1});
  EXPECT_TRUE(overlay->compose().isNull());
  QImage window(200, 100, QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  QPainter painter(&window);
  overlay->render(painter, window.size());
  painter.end();
  for (int y = 0; y < window.height(); y += 7) {
    for (int x = 0; x < window.width(); x += 7) ASSERT_EQ(window.pixelColor(x, y).alpha(), 0);
  }
}

// The window is shaped to what the cockpit can paint, so that the window
// system blends it over the game only there: the shape must hold every pixel
// that is not see-through, at every size and for every reading, and leave
// the see-through windscreen out.
TEST(OverlayShape, HoldsEveryPaintedPixelAndLeavesTheWindscreenOut) {
  test::SkinFixture skin;
  // A windscreen whose lower edge slopes from row 150 on the left to row 210
  // on the right, and below it the dashboard.
  QImage cockpit(L::kCockpitWidth, L::kCockpitHeight, QImage::Format_ARGB32);
  cockpit.fill(Qt::transparent);
  for (int x = 0; x < L::kCockpitWidth; ++x) {
    for (int y = 150 + x * 60 / L::kCockpitWidth; y < L::kCockpitHeight; ++y) {
      cockpit.setPixelColor(x, y, test::kCockpitColour);
    }
  }
  skin.set_picture("cockpit.png", cockpit);
  // A long needle whose gauge sits at the dashboard's edge: it sweeps over
  // the windscreen, where the digits, lights and bars are drawn too.
  skin.set_picture("long-needle.png", test::solid(5, 70, test::kNeedleColour));
  skin.set("Tachometer", "needle_image_path", "long-needle.png");
  skin.set("Tachometer", "pivot", "2,65");
  skin.set("Tachometer", "gauge_center", "200,175");
  Overlay overlay(skin);

  struct Reading {
    const char* name;
    ShownValues values;
  };
  const Reading readings[] = {
      {"needles at their lowest, nothing lit", {0, 0, 0, 200, 0, 1, 0, 0, 0, 0}},
      {"needles at their highest, every light on", {20000, 60, 300, 0, 999, 6, 7, 7, 200, 200}},
      {"needles half-way, neutral, empty bars", {5000, 30, 100, 100, 88, 0, -1, -1, 100, 100}},
  };
  const QSize sizes[] = {{400, 300},  {800, 600},  {333, 251},  {640, 400},
                         {1000, 700}, {1366, 768}, {1920, 1200}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    const QRegion shape = overlay->windowShape(size);
    for (const Reading& reading : readings) {
      SCOPED_TRACE(reading.name);
      overlay->setGauges(reading.values);
      QImage window(size, QImage::Format_ARGB32_Premultiplied);
      window.fill(Qt::transparent);
      {
        QPainter painter(&window);
        overlay->render(painter, size);
      }
      int outside = 0;
      for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
          if (qAlpha(window.pixel(x, y)) != 0 && !shape.contains(QPoint(x, y))) ++outside;
        }
      }
      EXPECT_EQ(outside, 0) << "painted pixels outside the window's shape";
    }
    // The windscreen away from every instrument, and the strip the cockpit
    // leaves free, are not blended at all.
    const QSize fitted = fitted_size(QSize(L::kCockpitWidth, L::kCockpitHeight), size);
    const auto window_point = [&](int x, int y) {
      return QPoint(x * fitted.width() / L::kCockpitWidth, y * fitted.height() / L::kCockpitHeight);
    };
    EXPECT_FALSE(shape.contains(window_point(330, 60)));
    EXPECT_FALSE(shape.contains(window_point(120, 140)));
    if (fitted.width() < size.width()) {
      EXPECT_FALSE(shape.contains(QPoint(size.width() - 1, 0)));
    }
    EXPECT_TRUE(shape.contains(window_point(330, 250)));
  }
}

TEST(OverlayShape, ACockpitThatPaintsNothingGivesNoShape) {
  test::SkinFixture skin;
  skin.set("General", "cockpit_path", "no-such-picture.png");
  Overlay overlay(skin);
  EXPECT_TRUE(overlay->windowShape(QSize(640, 400)).isEmpty());
}

// --- Needles ---

// A 21 x 101 needle: red in its top ten rows, blue below.
QImage marked_needle() {
  QImage needle = test::solid(21, 101, QColor(0, 0, 255));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 21; ++x) needle.setPixelColor(x, y, QColor(255, 0, 0));
  }
  return needle;
}

// A gauge whose value is its angle in degrees, centred at (400, 300).
Gauge angle_gauge(const std::string& picture) {
  return Gauge(picture, Point{10, 50}, Point{400, 300}, GaugeScale{0, 200, 100, 100, 0, 100, 200});
}

TEST(GaugeNeedle, TurnsCounterClockwiseAboutItsCentre) {
  test::ScratchDir dir{"overlay"};
  const std::string path = (dir.path() / "needle.png").string();
  ASSERT_TRUE(marked_needle().save(QString::fromStdString(path)));
  Gauge gauge = angle_gauge(path);

  // Angle 0 returns the picture unchanged.
  EXPECT_EQ(gauge.rotate_needle(0), gauge.needle_image);

  // 90 degrees counter-clockwise: 101 x 21, the tip (red) now on the left;
  // centred on (400, 300) it is drawn at (349, 289).
  const QImage pixels = gauge.rotate_needle(90);
  ASSERT_EQ(pixels.size(), QSize(101, 21));
  EXPECT_EQ(gauge.placement(pixels.size()), (Point{349, 289}));
  EXPECT_EQ(pixels.pixelColor(2, 10), QColor(255, 0, 0));
  EXPECT_EQ(pixels.pixelColor(98, 10), QColor(0, 0, 255));

  // -90 (clockwise): the tip on the right.
  const QImage clockwise = gauge.rotate_needle(-90);
  ASSERT_EQ(clockwise.size(), QSize(101, 21));
  EXPECT_EQ(clockwise.pixelColor(98, 10), QColor(255, 0, 0));
  EXPECT_EQ(clockwise.pixelColor(2, 10), QColor(0, 0, 255));

  // 180: upside down, same size.
  const QImage flipped = gauge.rotate_needle(180);
  ASSERT_EQ(flipped.size(), QSize(21, 101));
  EXPECT_EQ(flipped.pixelColor(10, 98), QColor(255, 0, 0));

  // 45: the bounding picture holds the whole needle, transparent around it:
  // (21 + 101) / sqrt(2) = 86.3, one more where the pivot's sub-pixel shift
  // moves the edges across a pixel boundary.
  const QImage diagonal = gauge.rotate_needle(45);
  for (int side : {diagonal.width(), diagonal.height()}) {
    EXPECT_GE(side, 87);
    EXPECT_LE(side, 88);
  }
  EXPECT_EQ(diagonal.pixelColor(0, diagonal.height() - 1).alpha(), 0);
  EXPECT_EQ(diagonal.pixelColor(diagonal.width() - 1, 0).alpha(), 0);
}

TEST(GaugeNeedle, TurnedNeedleIsDrawnCentredOnTheGaugeCentre) {
  test::SkinFixture skin;
  skin.set_picture("needle.png", marked_needle());
  // The tachometer turns 90 degrees at rpm 100 and sits at (200, 150).
  skin.set("Tachometer", "gauge_center", "200,150");
  skin.set("Tachometer", "pivot", "10,50");
  skin.set("Tachometer", "min_angle", "0");
  skin.set("Tachometer", "max_angle_section_one", "90");
  skin.set("Tachometer", "max_angle_section_two", "180");
  Overlay overlay(skin);
  overlay->setGauges({100, 30, 100, 20, 0, 1, 0, 0, 0, 1});
  const QImage& composed = overlay->compose();
  // Drawn 101 x 21 at (149, 139): red tip at the left end, blue to the right.
  EXPECT_EQ(composed.pixelColor(149, 149), QColor(255, 0, 0));
  EXPECT_EQ(composed.pixelColor(148, 149), test::kCockpitColour);
  EXPECT_EQ(composed.pixelColor(249, 149), QColor(0, 0, 255));
  EXPECT_EQ(composed.pixelColor(250, 149), test::kCockpitColour);
  EXPECT_EQ(composed.pixelColor(200, 139), QColor(0, 0, 255));
  EXPECT_EQ(composed.pixelColor(200, 138), test::kCockpitColour);
  EXPECT_EQ(composed.pixelColor(200, 160), test::kCockpitColour);
}

// The part of a kept buffer that a turned needle occupies.
QImage turned_part(const NeedleCache::Turned& turned) {
  return turned.pixels == nullptr ? QImage() : turned.pixels->copy(QRect(QPoint(), turned.size));
}

TEST(GaugeNeedle, CachedTurnIsTheSamePictureAsAFreshOne) {
  test::ScratchDir dir{"overlay"};
  const std::string path = (dir.path() / "needle.png").string();
  ASSERT_TRUE(marked_needle().save(QString::fromStdString(path)));
  const Gauge gauge = angle_gauge(path);
  NeedleCache cache;
  // More angles than are kept, and returns to ones kept and dropped; the
  // turned sizes grow and shrink, so a buffer is reused for a smaller turn.
  for (double value :
       {37.0, 37.0, 120.0, 37.0, 0.0, -15.5, 60.0, 75.0, 120.0, 37.0, 0.0, 90.0, -15.5, 37.0}) {
    const NeedleCache::Turned& turned = cache.turned(gauge, value);
    EXPECT_EQ(turned_part(turned), gauge.rotate_needle(value)) << value;
  }
  // The key tells the repaint whether the picture changed: the same for an
  // angle kept, another for every turn.
  const qint64 kept = cache.turned(gauge, 37).key;
  EXPECT_EQ(cache.turned(gauge, 37).key, kept);
  const qint64 other = cache.turned(gauge, 38).key;
  EXPECT_NE(other, kept);
  EXPECT_NE(cache.turned(gauge, 39).key, other);
}

// Turning into a kept buffer gives Qt's own turned picture, pixel for pixel,
// at every angle, for the default skin's needles and knobs.
TEST(GaugeNeedle, TurnedIntoABufferEqualsQtsTurnAtEveryAngle) {
  const std::filesystem::path needles = std::filesystem::path(VELODIAL_CONFIG_DIR) / "assets";
  for (const char* name :
       {"tachometer", "boost", "temperature", "fuel", "brake_bias_knob", "boost_knob"}) {
    SCOPED_TRACE(name);
    QImage picture((needles / "needles" / (std::string(name) + ".png")).string().c_str());
    ASSERT_FALSE(picture.isNull());
    const Gauge gauge(needles / "needles" / (std::string(name) + ".png"),
                      Point{picture.width() / 2, picture.height() / 2}, Point{400, 300},
                      GaugeScale{0, 360, 180, 180, 0, 180, 360});
    QImage buffer;
    for (int tenth = 0; tenth <= 3600; tenth += 7) {
      const double value = tenth / 10.0;
      const QImage expected = gauge.rotate_needle(value);
      const QSize size = gauge.rotate_needle_into(value, buffer);
      ASSERT_EQ(size, expected.size()) << value;
      ASSERT_EQ(buffer.copy(QRect(QPoint(), size)), expected) << value;
    }
  }
}

TEST(OverlayRender, DrawingOrderFollowsTheLayers) {
  // Everything at one spot: what ends on top is what was drawn last. Each case
  // takes the top layer away and uncovers the one below.
  test::SkinFixture skin;
  for (const char* key : {"rpmlight", "fuellight", "templight"})
    skin.set("General", key, "100,150");
  skin.set("LCD display", "lcd_speed3", "100,150");
  skin.set("LCD display", "lcd_gear", "100,150");
  skin.set("Rollbars", "front_rollbar", "100,150");
  skin.set("Shifter", "shifter", "100,150");
  skin.set("Tachometer", "gauge_center", "105,155");
  skin.set_picture("needle.png", test::solid(10, 10, test::kNeedleColour));
  Overlay overlay(skin);
  struct Case {
    int rpm;
    double fuel;
    int temp;
    int mph;
    int gear;
    int f_rollbar;
    QColor top;
    const char* what;
  };
  const int rev = L::kHighRpm + 1;
  const Case cases[] = {
      {rev, 0, L::kHighTemp, 5, 2, 0, test::kWarningColour, "warning lights over everything"},
      {rev, 20, 100, 5, 2, 0, test::gear_colour(2), "shifter over the bar graph"},
      {rev, 20, 100, 5, 7, 0, test::bar_colour(1), "bar graph over the digits"},
      {rev, 20, 100, 5, 7, 8, test::glyph_colour(7), "gear digit over the speed digit"},
      {rev, 20, 100, 5, -1, 8, test::glyph_colour(5), "speed digit over the rev light"},
      {rev, 20, 100, -5, -1, 8, test::kRevColour, "rev light over the needle"},
      {0, 20, 100, -5, -1, 8, test::kNeedleColour, "needle over the cockpit"},
  };
  for (const Case& c : cases) {
    overlay->setGauges({c.rpm, 30, c.temp, c.fuel, c.mph, c.gear, c.f_rollbar, 0, 0, 1});
    EXPECT_EQ(overlay->compose().pixelColor(105, 155), c.top) << c.what;
  }
}

}  // namespace
}  // namespace velodial
