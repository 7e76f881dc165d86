// The frame cycle repaints only the instruments that changed, and the window
// system keeps the rest of the window: the window must equal, pixel for
// pixel, a full repaint of the same state, over long sequences of states,
// blinking and resizes included.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <random>
#include <string>

#include "app/overlay/overlay.h"
#include "app/overlay/window_scaling.h"
#include "overlay_fixture.h"

namespace velodial {
namespace {

using L = test::FixtureLayout;

struct Overlay {
  explicit Overlay(test::SkinFixture& skin) {
    skin.write();
    window.emplace(skin.dir(), [this] { return now; });
  }
  CockpitOverlay* operator->() { return &*window; }

  double now = 1000;
  std::optional<CockpitOverlay> window;
};

struct State {
  int rpm = 1000;
  double boost = 30;
  int temp = 100;
  double fuel = 20;
  int mph = 0;
  int gear = 1;
  int f_rollbar = 0;
  int r_rollbar = 0;
  int brake = 0;
  int knob = 1;

  void apply(CockpitOverlay& o) const {
    o.setGauges({rpm, boost, temp, fuel, mph, gear, f_rollbar, r_rollbar, brake, knob});
  }
  std::string describe() const {
    return "rpm " + std::to_string(rpm) + " boost " + std::to_string(boost) + " temp " +
           std::to_string(temp) + " fuel " + std::to_string(fuel) + " mph " + std::to_string(mph) +
           " gear " + std::to_string(gear) + " bars " + std::to_string(f_rollbar) + "/" +
           std::to_string(r_rollbar) + " brake " + std::to_string(brake) + " knob " +
           std::to_string(knob);
  }
};

// A full repaint of what the overlay shows now: the whole cockpit composed
// and the whole of it scaled into a transparent window. Composing again at
// the same moment leaves the blink phases as they are.
QImage full_repaint(CockpitOverlay& o) {
  QImage window(o.size(), QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::transparent);
  const QImage& composed = o.compose();
  scale_area(composed, window, fitted_size(composed.size(), o.size()), window.rect());
  return window;
}

// One random change to the state, or none: a driver's dashboard changes a
// few instruments at a time.
void change(State& s, std::mt19937& random) {
  const auto in = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  switch (in(0, 11)) {
    case 0:
      s.rpm = in(0, 12000);
      break;
    case 1:
      s.boost = in(0, 60);
      break;
    case 2:
      s.temp = L::kHighTemp + in(-3, 3);
      break;
    case 3:
      s.fuel = in(0, 8) + 0.5;
      break;
    case 4:
      s.mph = in(0, 240);
      break;
    case 5:
      s.gear = in(0, 9);
      break;
    case 6:
      s.f_rollbar = in(-1, 7);
      break;
    case 7:
      s.r_rollbar = in(-1, 7);
      break;
    case 8:
      s.brake = in(-1, 7);
      break;
    case 9:
      s.knob = in(1, 9);
      break;
    default:
      break;  // nothing changed
  }
}

// The fixture's cockpit is solid; a real one leaves its windscreen and
// some of its sides see-through, and the overlay keeps only the rest. A
// gradient, so that a pixel taken from the wrong place shows.
QImage windscreen_cockpit() {
  QImage cockpit(L::kCockpitWidth, L::kCockpitHeight, QImage::Format_ARGB32);
  cockpit.fill(Qt::transparent);
  for (int y = 90; y < L::kCockpitHeight - 20; ++y) {
    for (int x = 15; x < L::kCockpitWidth - 30; ++x) {
      cockpit.setPixel(x, y, qRgba(x % 256, y % 256, 60, y % 3 == 0 ? 128 : 255));
    }
  }
  return cockpit;
}

void expect_partial_repaints_equal_full_ones(test::SkinFixture& skin) {
  Overlay overlay(skin);
  // Scales of 1.5, about 0.83 and exactly 1, with transparent strips.
  const QSize sizes[] = {{600, 450}, {333, 300}, {400, 300}, {700, 300}};
  std::mt19937 random(14);
  State state;
  overlay->setPositionAndSize(0, 0, sizes[0].width(), sizes[0].height());
  overlay->show();
  // What the window system keeps of the window: only the areas asked for
  // are painted again, as the paint handler does.
  QImage kept;
  const auto paint_asked = [&] {
    if (kept.size() != overlay->size()) {
      // A resized window starts with nothing kept; anything not painted
      // again shows as this colour.
      kept = QImage(overlay->size(), QImage::Format_ARGB32_Premultiplied);
      kept.fill(Qt::magenta);
    }
    QPainter painter(&kept);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& area : overlay->lastRepaintedAreas()) overlay->paintArea(painter, area);
  };
  for (int step = 0; step < 600; ++step) {
    if (step % 150 == 149) {
      const QSize size = sizes[(step / 150 + 1) % 4];
      overlay->setPositionAndSize(0, 0, size.width(), size.height());
    }
    overlay.now += step % 7 == 0 ? 0.3 : 0.05;
    for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) {
      change(state, random);
    }
    // setGauges asks for its own repaint; the frame cycle's comes after.
    state.apply(*overlay.window);
    paint_asked();
    overlay->repaintChanged();
    paint_asked();
    ASSERT_EQ(kept, full_repaint(*overlay.window)) << "step " << step << ": " << state.describe();
  }
}

TEST(PartialRepaint, EqualsAFullRepaintOverSequencesOfStates) {
  {
    SCOPED_TRACE("solid cockpit");
    test::SkinFixture skin;
    expect_partial_repaints_equal_full_ones(skin);
  }
  {
    SCOPED_TRACE("cockpit with a see-through windscreen and sides");
    test::SkinFixture skin;
    skin.set_picture("cockpit.png", windscreen_cockpit());
    expect_partial_repaints_equal_full_ones(skin);
  }
}

double area(const std::vector<QRect>& rects) {
  double sum = 0;
  for (const QRect& r : rects) sum += static_cast<double>(r.width()) * r.height();
  return sum;
}

TEST(PartialRepaint, NothingChangedRepaintsNothingAndOneNeedleOnlyItsOwnArea) {
  test::SkinFixture skin;
  // A needle long enough to show its turn (the fixture's own stays a 2 x 2
  // square at every angle).
  QImage needle(2, 8, QImage::Format_ARGB32);
  needle.fill(test::kNeedleColour);
  skin.set_picture("needle.png", needle);
  Overlay overlay(skin);
  overlay->setPositionAndSize(0, 0, 800, 600);
  overlay->show();
  State state;
  state.apply(*overlay.window);
  overlay->repaintChanged();
  overlay.now += 0.05;
  overlay->repaintChanged();
  EXPECT_TRUE(overlay->lastRepaintedAreas().empty());
  state.apply(*overlay.window);
  EXPECT_TRUE(overlay->lastRepaintedAreas().empty());

  // A turn that moves no pixel repaints nothing: rpm 1000 and 1300 turn the
  // needle by three and by four full turns, which draw the same pixels.
  state.rpm = 1300;
  state.apply(*overlay.window);
  EXPECT_TRUE(overlay->lastRepaintedAreas().empty());

  // setGauges asks for the repaint itself.
  state.rpm = 1500;
  state.apply(*overlay.window);
  const double window_area = 800.0 * 600.0;
  EXPECT_FALSE(overlay->lastRepaintedAreas().empty());
  EXPECT_LT(area(overlay->lastRepaintedAreas()), 0.25 * window_area);

  // A hidden window paints nothing.
  overlay->hide();
  state.rpm += 500;
  state.apply(*overlay.window);
  overlay->repaintChanged();
  EXPECT_TRUE(overlay->lastRepaintedAreas().empty());
}

}  // namespace
}  // namespace velodial
