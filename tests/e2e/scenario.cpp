/*
 * Prepares what an end-to-end test needs: a scratch settings file it can edit, the overlay picture
 * a given dashboard should produce, a pixel comparison with the screen, and the two running
 * programs. The expected overlay is computed by passing the demo's drawn picture through cropping,
 * reading, game state and drawing. The fixture methods share the two child handles, the demo's
 * window and the remembered overlay window, so start_demo has to come before moving or measuring
 * the game, and no overlay is found before start_velodial. Changes on the desktop are awaited by
 * polling up to a deadline: the start and move methods throw when it passes, while the wait
 * methods return a result to the test.
 */
#include "scenario.h"

#include <QPainter>
#include <algorithm>
#include <fstream>
#include <iostream>

#include "app/overlay/overlay.h"
#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/game_state.h"
#include "core/settings.h"
#include "game_pictures.h"

namespace velodial::e2e {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// ScratchConfig

ScratchConfig::ScratchConfig() { dir_.copy_from(VELODIAL_CONFIG_DIR); }

namespace {

// Text of nothing but blanks gives an empty string. The carriage return counts as a blank because
// getline leaves it on lines that end in CR LF, where it would keep a section header from ending
// in "]".
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

// Reads the whole file into memory, changes the matching lines and writes all of them back, so
// comments, order and other sections survive. A key that occurs twice in the section is replaced
// in both places.
void ScratchConfig::set(const std::string& section, const std::string& key,
                        const std::string& value) {
  const fs::path path = dir() / "velodial.ini";
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string current;
  bool done = false;
  for (auto& line : lines) {
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      current = t.substr(1, t.size() - 2);
      continue;
    }
    const auto eq = t.find('=');
    // The first "=" splits the line, so a value may hold more of them: "a = b=c" has the key "a".
    // A line such as "; a = 1" yields the key "; a" and is left alone.
    if (current == section && eq != std::string::npos && trim(t.substr(0, eq)) == key) {
      line = key + " = " + value;
      done = true;
    }
  }
  // Thrown before the file is opened for writing, since truncation would already have emptied it.
  // A misspelled key thus leaves the settings as they were.
  if (!done) throw std::runtime_error("velodial.ini has no " + key + " in [" + section + "]");
  std::ofstream out(path, std::ios::trunc);
  for (const auto& line : lines) out << line << '\n';
}

// The text is written as it stands, so it has to bring its own line ends. The temporary stream
// closes at the end of the statement, so the text is in the file when this returns.
void ScratchConfig::append(const std::string& text) {
  std::ofstream(dir() / "velodial.ini", std::ios::app) << text;
}

// Loads the file anew on each call, so changes made by set and append are seen.
std::string ScratchConfig::get(const std::string& section, const std::string& key) const {
  return SettingsFile::load(dir() / "velodial.ini", "velodial.ini").get(section, key);
}

// ---------------------------------------------------------------------------
// The demo's picture and the overlay it should produce

std::vector<std::string> FrozenDemo::args() const {
  return demo::frozen_demo_arguments(state, width, height);
}

Image demo_client_picture(const FrozenDemo& d) {
  return test::demo_client_picture(d.state, d.width, d.height);
}

CropBox demo_box(const FrozenDemo& d) { return find_crop_box(demo_client_picture(d)); }

QImage expected_overlay(const ScratchConfig& config, const FrozenDemo& d, QSize size) {
  const Image client = demo_client_picture(d);
  const auto [frame, box] = crop_black_borders_with_coords(client);
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(config.dir() / "dash_reader.ini");
  const DashboardReadings readings = read_dashboard(frame, layout);

  const SettingsFile settings = SettingsFile::load(config.dir() / "velodial.ini", "velodial.ini");
  // A new game state gets exactly one update, so the expected overlay stands for a first reading
  // with no earlier one to move on from. The two rates are set before that update.
  GameState gs;
  gs.boost_drop_rate_per_second =
      settings.get_number("Boost rise and fall speed", "boost_drop_rate_per_second");
  gs.boost_climb_rate_per_second =
      settings.get_number("Boost rise and fall speed", "boost_climb_rate_per_second");
  gs.update(readings);

  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels. Starting from full transparency also makes the alpha left
  // after drawing tell how much of the game shows through, which compare_overlay relies on.
  canvas.fill(Qt::transparent);
  {
    // "overlay.ini" and its pictures from the configuration, as Velodial
    // reads them.
    CockpitOverlay overlay(config.dir());
    overlay.setGauges(gs.shown());
    // The inner block ends the painter before the canvas is returned; a painter must not outlive
    // its work on the image.
    QPainter painter(&canvas);
    overlay.render(painter, size);
  }
  return canvas;
}

// Three coordinate systems meet here: `screen` and `rendered` start at the overlay's corner,
// `client_picture` at the client's, and the two rectangles share root coordinates. With the
// overlay at (110, 140) and the client at (100, 100), overlay pixel (5, 5) is compared against
// client pixel (15, 45).
Match compare_overlay(const Image& screen, const Rect& overlay, const QImage& rendered,
                      const Image& client_picture, const Rect& client, int tolerance,
                      QImage* differences) {
  if (differences != nullptr) {
    *differences = QImage(overlay.width, overlay.height, QImage::Format_RGB888);
    differences->fill(Qt::black);
  }
  // The conversion guarantees 32 bits a pixel, which the cast to QRgb below needs, and colours
  // already multiplied by alpha, which the blending needs.
  const QImage src = rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Match m;
  long matching = 0;
  long differs = 0;
  // Only the part common to the overlay's rectangle and the rendered picture is walked, so neither
  // is read past its edge.
  for (int oy = 0; oy < overlay.height && oy < src.height(); ++oy) {
    const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(oy));
    for (int ox = 0; ox < overlay.width && ox < src.width(); ++ox) {
      const int cx = overlay.x + ox - client.x;
      const int cy = overlay.y + oy - client.y;
      if (!client_picture.contains(cx, cy)) continue;  // over the frame: not the game's
      const Rgb bg = client_picture.pixel(cx, cy);
      const QRgb s = line[ox];
      const int a = qAlpha(s);
      // Premultiplied "over", as the compositor blends a translucent window.
      const auto over = [&](int src_channel, int dst_channel) {
        // The source is already multiplied by alpha and is added as it is. Adding 127 rounds to
        // the nearest value: with source 64, alpha 128 and background 200, (200 * 127 + 127) / 255
        // gives 100, and the result is 164.
        return src_channel + (dst_channel * (255 - a) + 127) / 255;
      };
      const int er = over(qRed(s), bg.r);
      const int eg = over(qGreen(s), bg.g);
      const int eb = over(qBlue(s), bg.b);
      const Rgb got = screen.pixel(ox, oy);
      const int diff = std::max({std::abs(got.r - er), std::abs(got.g - eg), std::abs(got.b - eb)});
      // Measured against the bare game picture as well, because a nearly transparent overlay would
      // match the expectation even if nothing were drawn on the screen.
      const int game_diff =
          std::max({std::abs(got.r - bg.r), std::abs(got.g - bg.g), std::abs(got.b - bg.b)});
      matching += diff <= tolerance ? 1 : 0;
      if (diff > tolerance && differences != nullptr)
        differences->setPixel(ox, oy, qRgb(255, 255, 255));
      differs += game_diff > 40 ? 1 : 0;
      ++m.compared;
    }
  }
  // Without a common pixel the shares stay 0, so windows that do not overlap count as no match,
  // and nothing is divided by zero.
  if (m.compared > 0) {
    m.mismatched = m.compared - matching;
    m.matching = static_cast<double>(matching) / static_cast<double>(m.compared);
    m.differs_from_game = static_cast<double>(differs) / static_cast<double>(m.compared);
  }
  return m;
}

std::vector<std::string> gl_drivers_mapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    // The path is the last field of a line; a mapping without a file yields an empty string or a
    // piece that fits no marker. A library is usually mapped in several segments, hence the check
    // for duplicates below.
    const std::string path = line.substr(line.find_last_of(' ') + 1);
    for (const char* marker :
         {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM", "libgallium", "glintegration"}) {
      if (path.find(marker) != std::string::npos &&
          std::find(found.begin(), found.end(), path) == found.end()) {
        found.push_back(path);
      }
    }
  }
  return found;
}

// ---------------------------------------------------------------------------
// E2eTest

void E2eTest::TearDown() {
  // The transcripts belong to the children, so they are printed before the handles are reset.
  if (HasFailure()) {
    if (velodial_) std::cerr << velodial_->transcript();
    if (demo_) std::cerr << demo_->transcript();
  }
  // The children go first, Velodial before the demo it watches; the scratch
  // directory and the display connection afterwards.
  velodial_.reset();
  demo_.reset();
}

ChildProcess& E2eTest::start_velodial(const Environment& env,
                                      const std::vector<std::string>& args) {
  // The dummy driver needs no sound device. A Qt platform chosen for the test process, such as
  // offscreen, must not pass to the child, whose windows have to reach the X server. The caller's
  // entries are applied afterwards and win.
  Environment all{{"SDL_AUDIODRIVER", "dummy"}, {"QT_QPA_PLATFORM", std::nullopt}};
  for (const auto& [name, value] : env) all[name] = value;
  velodial_ = std::make_unique<ChildProcess>("velodial", VELODIAL_BINARY, args, config_.dir(), all);
  const bool ready = velodial_->wait_for_line(kReadyLine, kStartTimeout).has_value();
  if (!ready) throw std::runtime_error("Velodial did not get ready\n" + velodial_->transcript());
  return *velodial_;
}

ChildProcess& E2eTest::start_demo(const std::vector<std::string>& args, const Environment& env) {
  Environment all{{"QT_QPA_PLATFORM", std::nullopt}};
  for (const auto& [name, value] : env) all[name] = value;
  demo_ = std::make_unique<ChildProcess>("demo", VELODIAL_DEMO_BINARY, args, config_.dir(), all);
  if (!demo_->wait_for_line(kDemoReadyLine, kStartTimeout)) {
    throw std::runtime_error("the demo did not show its window\n" + demo_->transcript());
  }
  // The ready line alone does not prove that the window manager has taken on the window, so its
  // list of clients is polled too. Later steps need the window managed and active.
  std::optional<Window> window;
  poll_until([&] { return (window = desk_.client_titled(demo::kWindowTitle)).has_value(); },
             kEventTimeout);
  if (!window) throw std::runtime_error("the demo's window is not managed");
  demo_window_ = *window;
  if (desk_.active_window() != demo_window_) desk_.activate(demo_window_);
  if (!wait_active(demo_window_)) throw std::runtime_error("the demo's window did not get active");
  return *demo_;
}

std::optional<Window> E2eTest::find_overlay() {
  // The search runs only until a window is found. From then on the same one is returned, even if
  // the program opens another, which describe_windows would list.
  if (!overlay_ && velodial_) overlay_ = desk_.client_of_pid(velodial_->pid());
  return overlay_;
}

bool E2eTest::overlay_shown() {
  const std::optional<Window> w = find_overlay();
  return w && desk_.is_viewable(*w);
}

::testing::AssertionResult E2eTest::wait_overlay_shown(Clock::duration timeout) {
  if (poll_until([&] { return overlay_shown(); }, timeout)) return ::testing::AssertionSuccess();
  // Taken before the manager is woken, since that may change the very state to be reported. The
  // wait still fails if the overlay then appears; the message only tells the two cases apart.
  const std::string before = describe_windows();
  // Whether the manager had only left a request unread: any new event of
  // its own makes it read on.
  const bool manager_woke = desk_.manager_running() && desk_.wait_for_manager(seconds(5));
  const bool shown_after = manager_woke && poll_until([&] { return overlay_shown(); }, seconds(2));
  return ::testing::AssertionFailure()
         << "the overlay is not shown; " << before << "\nonce the window manager had taken on a "
         << "window of the test's own, the overlay was " << (shown_after ? "" : "still not ")
         << "shown";
}

::testing::AssertionResult E2eTest::wait_overlay_hidden(Clock::duration timeout) {
  // An overlay that was never seen also counts as hidden, so wait for it to be shown first if its
  // disappearance is to be tested.
  if (poll_until([&] { return !overlay_shown(); }, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the overlay is not hidden; " << describe_windows();
}

std::string E2eTest::describe_windows() {
  std::string text;
  if (const std::optional<Window> overlay = find_overlay()) {
    text += "the overlay: " + desk_.describe(*overlay);
  } else {
    text += "no overlay window seen";
  }
  // Another window of Velodial's would mean the overlay was made anew.
  if (velodial_) {
    for (const Window w : desk_.clients()) {
      if (w != overlay_ && desk_.pid_of(w) == velodial_->pid()) {
        text += "\nanother window of Velodial's: " + desk_.describe(w);
      }
    }
  }
  if (demo_window_ != kNoWindow) text += "\nthe game: " + desk_.describe(demo_window_);
  return text;
}

bool E2eTest::wait_active(Window w, Clock::duration timeout) {
  return poll_until([&] { return desk_.active_window() == w; }, timeout);
}

// The frame's left border is taken off x and not added back, while for y the title height cancels
// out. With the client at (104, 130), a frame of 4 left and 30 on top, and a box corner at (10,
// 20), the result is (110, 150).
Rect E2eTest::expected_overlay_rect(const CropBox& box, int x_adjustment, int y_adjustment) {
  const std::optional<Rect> client = desk_.client_rect(demo_window_);
  if (!client) throw std::runtime_error("the demo's window is gone");
  const FrameExtents frame = desk_.frame_extents(demo_window_);
  const int outer_left = client->x - frame.left;
  const int outer_top = client->y - frame.top;
  const int title_height = frame.top;
  return {box.left + outer_left + x_adjustment, box.top + outer_top + title_height + y_adjustment,
          box.width(), box.height()};
}

void E2eTest::move_demo(int x, int y) {
  desk_.move_client(demo_window_, x, y);
  // The position must be met exactly, and it is that of the client area, not of the frame around
  // it.
  const bool moved = poll_until(
      [&] {
        const auto r = desk_.client_rect(demo_window_);
        return r && r->x == x && r->y == y;
      },
      kEventTimeout);
  if (!moved) throw std::runtime_error("the demo's window did not move");
}

std::optional<Rect> E2eTest::overlay_rect() {
  const std::optional<Window> w = find_overlay();
  if (!w) return std::nullopt;
  return desk_.client_rect(*w);
}

bool E2eTest::wait_overlay_at(const Rect& r, Clock::duration timeout) {
  // While no overlay has been found the rectangle is empty, which equals no `r`, so polling simply
  // goes on.
  return poll_until([&] { return overlay_rect() == r; }, timeout);
}

std::string readings_now(ChildProcess& velodial, XDesktop& desk) {
  // Counted before the keys are pressed, so that a readings line printed earlier is not taken for
  // the answer. If none comes in time, the returned string is empty.
  const std::size_t said = velodial.out_lines().size();
  desk.chord({"Control_L", "s"});
  std::string line;
  poll_until(
      [&] {
        const auto lines = velodial.out_lines();
        for (std::size_t i = said; i < lines.size(); ++i) {
          if (lines[i].rfind("Readings: ", 0) == 0) {
            line = lines[i];
            return true;
          }
        }
        return false;
      },
      kEventTimeout);
  return line;
}

FrozenDemo quiet_demo() { return FrozenDemo{.state = test::quiet_dashboard()}; }

}  // namespace velodial::e2e
