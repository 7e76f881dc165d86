// The overlay on a real X server with a window manager and a compositor,
// over a window that stands in for the game: it must cover the window's
// picture exactly where it paints, let it show through everywhere else, and
// never take the focus from it.
//
// Usage: velodial_overlay_x_test <screenshot.png> [gtest options]
// The screenshot of the final screen is saved there, pass or fail.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <string>

#include "app/overlay/overlay.h"
#include "app/toolkit/toolkit.h"
#include "overlay_fixture.h"
#include "qt_tests.h"

namespace velodial {
namespace {

std::string screenshot_path = "overlay_screenshot.png";

// Runs the event loop until the condition holds or the deadline passes.
bool poll_until(const std::function<bool()>& condition, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (true) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (condition()) return true;
    if (timer.elapsed() > timeout_ms) return false;
    QThread::msleep(15);
  }
}

// A stand-in for the game's picture: sky, grass, a road, and a crude low-res
// dashboard at the bottom that the overlay is meant to hide.
class GameStandIn : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width(), h = height();
    QLinearGradient sky(0, 0, 0, h / 2.0);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(1, QColor(180, 205, 235));
    p.fillRect(0, 0, w, h / 2, sky);
    p.fillRect(0, h / 2, w, h - h / 2, QColor(60, 120, 50));
    QPolygon road;
    road << QPoint(w / 2 - 20, h / 2) << QPoint(w / 2 + 20, h / 2) << QPoint(w, h) << QPoint(0, h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 96));
    p.drawPolygon(road);
    p.fillRect(0, h * 6 / 10, w, h - h * 6 / 10, QColor(30, 30, 30));
    for (int k = 0; k < 5; ++k) {
      p.fillRect(w / 10 + k * w / 6, h * 7 / 10, w / 10, h / 8, QColor(160, 40, 40));
    }
  }
};

bool same_colour(QRgb a, QRgb b) {
  const auto near = [](int x, int y) { return std::abs(x - y) <= 2; };
  return near(qRed(a), qRed(b)) && near(qGreen(a), qGreen(b)) && near(qBlue(a), qBlue(b));
}

TEST(OverlayOnScreen, CoversTheGameWhereItPaintsShowsItElsewhereAndKeepsItsFocus) {
  const QSize size(960, 600);
  GameStandIn game;
  game.setWindowTitle("Game stand-in");
  game.resize(size);
  game.move(120, 90);
  game.show();
  game.activateWindow();
  ASSERT_TRUE(poll_until([&] {
    return game.windowHandle() != nullptr && game.windowHandle()->isExposed() &&
           QGuiApplication::focusWindow() == game.windowHandle();
  })) << "the stand-in window was not shown and focused";

  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  QPoint origin;
  QImage before;
  // The stand-in's own picture on the screen, once it is there.
  ASSERT_TRUE(poll_until([&] {
    origin = game.mapToGlobal(QPoint(0, 0));
    before = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect(origin, size);
    if (!QRect(QPoint(0, 0), before.size()).contains(rect)) return false;
    return same_colour(before.pixel(origin.x() + 5, origin.y() + 5), qRgb(70, 120, 200)) &&
           same_colour(before.pixel(origin.x() + 5, origin.y() + size.height() - 5),
                       qRgb(30, 30, 30));
  })) << "the stand-in's picture did not reach the screen";

  testing::internal::CaptureStdout();
  CockpitOverlay overlay(VELODIAL_CONFIG_DIR, [] { return 1000.0; });
  testing::internal::GetCapturedStdout();
  // Nothing blinks: every repaint draws the same picture.
  overlay.setGauges({8200, 30, 180, 25, 145, 4, 3, 5, 2, 5});
  overlay.setPositionAndSize(origin.x(), origin.y(), size.width(), size.height());
  overlay.show();

  // What the overlay should look like, drawn the way its paint handler draws.
  QImage expected(size, QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::transparent);
  {
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    overlay.render(painter, size);
  }

  QImage shot;
  int covered = 0, see_through = 0, wrong = 0;
  std::string first_wrong;
  const bool on_screen = poll_until([&] {
    shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    covered = see_through = wrong = 0;
    first_wrong.clear();
    for (int y = 2; y < size.height(); y += 7) {
      for (int x = 3; x < size.width(); x += 7) {
        const QRgb want = expected.pixel(x, y);
        const QRgb got = shot.pixel(origin.x() + x, origin.y() + y);
        QRgb should;
        if (qAlpha(want) == 255) {
          should = want;
          ++covered;
        } else if (qAlpha(want) == 0) {
          should = before.pixel(origin.x() + x, origin.y() + y);
          ++see_through;
        } else {
          continue;  // blended edges: neither one nor the other
        }
        if (!same_colour(got, should)) {
          if (wrong++ == 0) {
            first_wrong = "at " + std::to_string(x) + ", " + std::to_string(y) + ": got " +
                          QColor(got).name().toStdString() + ", expected " +
                          QColor(should).name().toStdString();
          }
        }
      }
    }
    return wrong == 0;
  });
  shot.save(QString::fromStdString(screenshot_path));
  EXPECT_TRUE(on_screen) << wrong << " sample points differ, first " << first_wrong
                         << "; screenshot in " << screenshot_path;
  // Both kinds of points were really checked: the panel and the open view.
  EXPECT_GT(covered, 3000);
  EXPECT_GT(see_through, 3000);
  EXPECT_EQ(overlay.geometry(), QRect(origin, size));

  // By now the window manager has mapped the overlay and made its choice of
  // focus: the game keeps it.
  QCoreApplication::processEvents();
  EXPECT_EQ(QGuiApplication::focusWindow(), game.windowHandle());
  EXPECT_FALSE(overlay.isActiveWindow());
  EXPECT_TRUE(game.isActiveWindow());

  // Hiding uncovers the game again.
  overlay.hide();
  EXPECT_TRUE(poll_until([&] {
    const QImage after = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint dash(origin.x() + size.width() / 2, origin.y() + size.height() - 10);
    return same_colour(after.pixel(dash), before.pixel(dash));
  })) << "the game did not show again after hiding the overlay";
}

}  // namespace
}  // namespace velodial

int main(int argc, char** argv) {
  // GoogleTest takes its own arguments out first; what is left names the
  // screenshot (a second initialization changes nothing).
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) velodial::screenshot_path = argv[1];
  // Qt as Velodial starts it. Left to its defaults on a real X server, it
  // would load a GL driver that Velodial never loads, and whose leaks show
  // under the leak checker from a library already unloaded.
  velodial::prepare_toolkit();
  return velodial::test::run_qt_tests(argc, argv);
}
