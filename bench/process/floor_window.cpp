// velodial_floor_window: the memory floor of the overlay, for the
// whole-process benchmark. It opens what Velodial cannot run without and
// nothing more: the toolkit prepared as Velodial prepares it, the sound
// mixer, and one frameless, always-on-top, translucent window of the given
// size, painted see-through. Its VmRSS beside Velodial's tells how much of
// Velodial's memory is its own work.
//
//   velodial_floor_window WIDTH HEIGHT
//
// Runs until it is ended by a signal.

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/gears/sound.h"
#include "app/toolkit/toolkit.h"

namespace {

class SeeThroughWindow : public QWidget {
 public:
  SeeThroughWindow()
      : QWidget(nullptr,
                Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velodial_floor_window WIDTH HEIGHT\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "velodial_floor_window: the size must be positive\n");
    return 2;
  }
  velodial::prepare_toolkit();
  QApplication application(argc, argv);
  try {
    velodial::Mixer mixer;
    SeeThroughWindow window;
    window.setGeometry(0, 0, width, height);
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velodial_floor_window: %s\n", e.what());
    return 1;
  }
}
