// velodial_grab FILE.png: saves a picture of the whole X screen, as the
// compositor shows it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "app/toolkit/toolkit.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velodial_grab FILE.png\n");
    return 2;
  }
  // The screen in its own pixels, and no toolkit chatter in the demo's output.
  velodial::prepare_toolkit();
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    std::fprintf(stderr, "velodial_grab: no screen\n");
    return 1;
  }
  const QPixmap picture = screen->grabWindow(0);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "velodial_grab: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
