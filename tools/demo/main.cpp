// velodial_demo: a stand-in for the game running in its emulator window, so
// that Velodial can be tried, and tested end to end, without the real game.

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/toolkit/toolkit.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/image.h"
#include "core/settings.h"
#include "tools/demo/demo_driver.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_layout.h"
#include "tools/demo/demo_options.h"
#include "tools/demo/demo_session.h"

namespace velodial::demo {
namespace {

constexpr char kProgram[] = "velodial_demo";
// The emulator re-creates its window on a video-mode change (with an OpenGL
// output); the new window takes a moment to appear.
constexpr int kRecreateGapMs = 500;

// The emulator's window: an ordinary top-level window whose client area shows
// the picture, scaled without smoothing and centred between black bars.
class DemoWindow : public QWidget {
 public:
  // `recreate` is asked, with the state shown, to replace this window by a
  // new one (F2).
  DemoWindow(const DemoOptions& options, const DemoLayout& layout,
             std::function<void(const DemoState&)> recreate)
      : recreate_(std::move(recreate)),
        layout_(layout),
        state_(options.state),
        frozen_(options.frozen),
        changes_only_(options.changes_only),
        driver_(options.state),
        clock_(system_clock()),
        last_tick_s_(clock_()) {
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(options.width, options.height);
    render_picture(state_, layout_, picture_);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(options.frame_ms);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    compose_window(picture_, width(), height(), client_);
    const QImage image(client_.data(), client_.width(), client_.height(), client_.stride(),
                       QImage::Format_RGB888);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
    if (!shown_) {
      shown_ = true;
      say("demo window shown");
    }
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    if (event->key() == Qt::Key_F2 && !event->isAutoRepeat()) {
      // Not from inside this window's own event handler: it is destroyed.
      QTimer::singleShot(0, [recreate = recreate_, state = state_] { recreate(state); });
      return;
    }
    // A held key repeats in the window system; the game takes one shift per
    // press, and so does this stand-in.
    if (event->isAutoRepeat()) return;
    const char key = key_char(event->key());
    const std::vector<std::string> lines = handle_demo_key(key, state_);
    if (lines.empty()) {
      QWidget::keyPressEvent(event);
      return;
    }
    for (const std::string& line : lines) say(line);
    render_picture(state_, layout_, picture_);
    update();
  }

 private:
  static char key_char(int qt_key) {
    if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z)
      return static_cast<char>('a' + (qt_key - Qt::Key_A));
    if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)
      return static_cast<char>('0' + (qt_key - Qt::Key_0));
    return '\0';
  }

  void tick() {
    const double now = clock_();
    const double elapsed = now - last_tick_s_;
    last_tick_s_ = now;
    if (!frozen_) {
      // A stalled event loop (a dragged window, a suspended process) should
      // not throw the car down the road in one step.
      driver_.step(state_, std::min(elapsed, 0.2));
      render_picture(state_, layout_, picture_);
      if (changes_only_) update();
    }
    // The emulator redraws every frame whether anything moved or not; so does
    // this stand-in, which also keeps a capture that starts late (after the
    // window's contents were redirected) from seeing an empty window. One
    // that draws only what changed leaves a still picture alone.
    if (!changes_only_) update();
  }

  std::function<void(const DemoState&)> recreate_;
  const DemoLayout& layout_;
  DemoState state_;
  bool frozen_;
  bool changes_only_;
  DemoDriver driver_;
  Clock clock_;
  double last_tick_s_;
  QTimer timer_;
  Image picture_;
  Image client_;
  bool shown_ = false;
};

// Writes a file whole or not at all: a half-written file never replaces one
// that was there.
bool write_whole_file(const std::filesystem::path& path, const QByteArray& bytes) {
  QSaveFile file(QString::fromStdU16String(path.u16string()));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    say_error(std::string(kProgram) + ": cannot write " + path.string() + ": " +
              file.errorString().toStdString());
    return false;
  }
  return true;
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
  return write_whole_file(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

// One session's pictures at the window size asked for, with the truth of
// each and the layout files that read them, into `dir`.
int write_session(const DemoOptions& options, const DemoLayout& layout) {
  const std::filesystem::path dir = options.output;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    say_error(std::string(kProgram) + ": cannot make the folder " + dir.string() + ": " +
              ec.message());
    return 1;
  }
  const std::vector<SessionStep> steps = session_steps(options.seed);
  std::string index;
  Image window;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    session_picture(steps[i].state, layout, options.width, options.height, window);
    const QImage image(window.data(), window.width(), window.height(), window.stride(),
                       QImage::Format_RGB888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const std::string name = session_picture_name(i);
    if (!image.save(&buffer, "PNG") || !write_whole_file(dir / name, png)) return 1;
    index += session_line(name, steps[i]) + "\n";
  }
  const bool written = write_text(dir / "session.txt", index) &&
                       write_text(dir / "dash_reader.ini", dash_reader_ini_text(layout)) &&
                       write_text(dir / "cockpit_detection.ini",
                                  "[Cockpit detection]\n" + cockpit_detection_text(layout));
  if (!written) return 1;
  say(std::to_string(steps.size()) + " pictures written to " + dir.string());
  return 0;
}

int run(int argc, char** argv) {
  DemoOptions options;
  try {
    options = parse_demo_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const CommandLineError& e) {
    say_error(command_line_error_line(kProgram, e));
    return kCommandLineErrorStatus;
  }
  DemoLayout layout = default_demo_layout();
  if (!options.layout_file.empty()) {
    try {
      layout = read_demo_layout(options.layout_file);
    } catch (const SettingsError& e) {
      say_error(std::string(kProgram) + ": " + e.what());
      return 1;
    }
  }
  switch (options.action) {
    case DemoOptions::Action::help:
      say_lines(demo_usage());
      return 0;
    case DemoOptions::Action::version:
      say(version_line(kProgram));
      return 0;
    case DemoOptions::Action::print_layout:
    case DemoOptions::Action::print_reference_pixels: {
      std::string text = options.action == DemoOptions::Action::print_layout
                             ? dash_reader_ini_text(layout)
                             : cockpit_detection_text(layout);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      say(text);
      return 0;
    }
    case DemoOptions::Action::write_reader_layout:
      return write_text(options.output, dash_reader_ini_text(layout)) ? 0 : 1;
    case DemoOptions::Action::session_pictures:
      return write_session(options, layout);
    case DemoOptions::Action::run:
      break;
  }

  // One window pixel per device pixel, whatever the desktop's scale: the
  // picture must reach the screen exactly as composed.
  prepare_toolkit();
  QApplication app(argc, argv);
  std::unique_ptr<DemoWindow> window;
  std::function<void(const DemoState&)> recreate;
  const auto open = [&](const DemoState& state) {
    DemoOptions now = options;
    now.state = state;
    window = std::make_unique<DemoWindow>(now, layout, recreate);
    window->show();
    window->raise();
    window->activateWindow();
  };
  recreate = [&](const DemoState& state) {
    // Hidden first: a shown window that is deleted counts as closed, and the
    // last one closed would end the demo.
    window->hide();
    window.reset();
    say("window closed for re-creation");
    QTimer::singleShot(kRecreateGapMs, [&open, state] { open(state); });
  };
  open(options.state);
  return app.exec();
}

}  // namespace
}  // namespace velodial::demo

int main(int argc, char** argv) { return velodial::demo::run(argc, argv); }
