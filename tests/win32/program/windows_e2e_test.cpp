// velodial.exe over the Windows demo game, both real processes on one
// desktop: waiting for the game and finding it, the overlay over its picture
// and steady there while the game keeps the foreground, the readings (the
// calibration picture against the demo's own frame), the shifter keys
// through SendInput, the position lock, and the end of the run with the game;
// and, with the optional sections of the settings, the telemetry received on
// Winsock sockets of the test's own and hotkeys of the driver's choosing, and
// the dashboard page's stream read from the host's side of Wine.
//
// Velodial runs from the folder named by VELODIAL_E2E_DIR (the unpacked
// release: velodial.exe, its DLLs and the default configuration) and the demo
// from VELODIAL_E2E_DEMO. Under Wine an X compositor must run, as Windows
// always composites since Windows 8.

#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/dashboard_reader.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "game_pictures.h"
#include "http_client.h"
#include "program_lines.h"
#include "screenshot_difference.h"
#include "telemetry_reading.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_options.h"
#include "udp_receiver.h"
#include "win32_program_test.h"

namespace velodial::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A port nothing listens on now, from the system's free ones.
std::uint16_t free_port() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  WSACleanup();
  return ntohs(address.sin_port);
}

// The demo's frozen dashboard as the dashboard's events carry it.
bool shows_the_frozen_state(const std::string& event, std::string& wrong) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"cockpit", "true"}, {"rev_light", "true"}, {"rpm", "9500"}, {"boost", "52"},
      {"temp", "181"},     {"fuel", "32.75"},     {"mph", "187"},  {"gear", "3"},
      {"f_rollbar", "2"},  {"r_rollbar", "5"},    {"brake", "4"},  {"boost_knob", "7"}};
  wrong.clear();
  for (const auto& [key, value] : values) {
    const std::string got = json_value(event, key).value_or("(none)");
    if (got != value) wrong += " " + key + "=" + got + " (not " + value + ")";
  }
  return wrong.empty();
}

class WindowsProgram : public WindowsProgramTest {
 protected:
  void SetUp() override {
    WindowsProgramTest::SetUp();
    if (HasFatalFailure()) return;
    demo_exe_ = env_path("VELODIAL_E2E_DEMO");
    ASSERT_TRUE(fs::exists(demo_exe_)) << "VELODIAL_E2E_DEMO must name velodial_demo.exe";
  }

  void TearDown() override {
    if (!original_settings_.empty()) {
      std::ofstream(dir_ / "velodial.ini", std::ios::binary | std::ios::trunc)
          << original_settings_;
    }
    if (HasFailure() && demo_) {
      std::cerr << "--- demo said:\n";
      for (const std::string& line : demo_->out_lines()) std::cerr << line << "\n";
      std::cerr << demo_->err_text();
    }
    // The children end by their handles, whatever happened in the test: the
    // game first, then Velodial.
    demo_.reset();
    WindowsProgramTest::TearDown();
  }

  ChildProcess& start_demo(const demo::DemoState& state) {
    std::vector<std::wstring> args;
    for (const std::string& arg :
         demo::frozen_demo_arguments(state, demo::kDefaultWindowWidth, demo::kDefaultWindowHeight))
      args.push_back(widen(arg));
    demo_ = std::make_unique<ChildProcess>(demo_exe_, args, work_, work_ / "demo");
    EXPECT_TRUE(demo_->wait_for_line(kDemoReadyLine, kStartTimeout)) << "the demo did not start";
    poll_until(
        [&] {
          demo_window_ = find_window_of(demo_->pid(), 0, widen(demo::kWindowTitle));
          return demo_window_ != nullptr && IsWindowVisible(demo_window_) &&
                 GetForegroundWindow() == demo_window_;
        },
        kEventTimeout);
    EXPECT_NE(demo_window_, nullptr) << "no demo window";
    EXPECT_EQ(GetForegroundWindow(), demo_window_) << "the demo is not in front";
    return *demo_;
  }

  // The side frame of a sizable window on this desktop, as the system
  // measures it: the test's Wine prefix makes it 8 pixels wide at 100 %, as
  // Windows 10/11 has it, and it grows with the display's scaling.
  static int side_frame() {
    static const int width = [] {
      const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      RECT outer{};
      RECT client{};
      GetWindowRect(probe, &outer);
      GetClientRect(probe, &client);
      DestroyWindow(probe);
      return ((outer.right - outer.left) - client.right) / 2;
    }();
    return width;
  }

  // Where the overlay belongs: over the game's picture, that is the box in
  // the client area where the system puts it; the box's size. The release's
  // x_adjustment makes up for the side frame that the position leaves out.
  RECT expected_overlay_rect(const CropBox& box) {
    RECT outer{};
    RECT client{};
    GetWindowRect(demo_window_, &outer);
    GetClientRect(demo_window_, &client);
    EXPECT_EQ((outer.right - outer.left) - client.right, 2 * side_frame())
        << "the demo window's side frames are not " << side_frame() << " pixels wide";
    if (GetDpiForSystem() == 96) {
      EXPECT_EQ(side_frame(), 8) << "the prefix's frames at 100 %";
    }
    POINT corner{0, 0};
    ClientToScreen(demo_window_, &corner);
    const int x = corner.x + box.left;
    const int y = corner.y + box.top;
    return RECT{x, y, x + (box.right - box.left), y + (box.bottom - box.top)};
  }

  // Changes the release's "velodial.ini": `from` (a whole line, once) becomes
  // `to`, and `text` is added at the end. The file is put back as it was
  // when the test ends.
  void change_settings(const std::string& from, const std::string& to, const std::string& text) {
    if (original_settings_.empty()) {
      std::ifstream in(dir_ / "velodial.ini", std::ios::binary);
      original_settings_.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string changed = original_settings_;
    std::size_t at = changed.find("\n" + from);
    while (at != std::string::npos && at + 1 + from.size() < changed.size() &&
           changed[at + 1 + from.size()] != '\n' && changed[at + 1 + from.size()] != '\r') {
      at = changed.find("\n" + from, at + 1);
    }
    ASSERT_NE(at, std::string::npos) << "velodial.ini has no line \"" << from << "\"";
    changed.replace(at + 1, from.size(), to);
    std::ofstream(dir_ / "velodial.ini", std::ios::binary | std::ios::trunc) << changed << text;
  }

  fs::path demo_exe_;
  std::string original_settings_;
  std::unique_ptr<ChildProcess> demo_;
  HWND demo_window_ = nullptr;
};

TEST_F(WindowsProgram, FollowsTheGameReadsItShiftsItsGearsAndEndsWithIt) {
  // On a scaled display, as README.txt tells the driver: the frame's width.
  if (side_frame() != 8) {
    change_settings("x_adjustment = 8", "x_adjustment = " + std::to_string(side_frame()), "");
  }
  ChildProcess& velodial = start_velodial();
  ASSERT_FALSE(HasFailure());
  const demo::DemoState state = quiet_dashboard();
  ChildProcess& game = start_demo(state);
  ASSERT_FALSE(HasFailure());

  // Detection, once.
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));
  ASSERT_TRUE(wait_overlay_shown(demo_window_));

  // The overlay over the game's picture, at the picture's size.
  const CropBox box = find_crop_box(demo_client_picture(state));
  EXPECT_TRUE(wait_overlay_at(expected_overlay_rect(box)));

  // Steady: shown on every sample for two seconds, and the game keeps the
  // foreground (a cockpit test that read the overlay's own pixels would fail
  // on every other tick and hide it).
  {
    int hidden = 0;
    int not_in_front = 0;
    int changes = 0;
    bool was_shown = true;
    const auto end = std::chrono::steady_clock::now() + seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      const bool shown = overlay_shown();
      changes += shown != was_shown ? 1 : 0;
      was_shown = shown;
      hidden += shown ? 0 : 1;
      not_in_front += GetForegroundWindow() == demo_window_ ? 0 : 1;
      Sleep(2);
    }
    EXPECT_EQ(changes, 0) << "the overlay flickered";
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(not_in_front, 0) << "the game lost the foreground";
  }

  // The readings: Ctrl+S saves the frame Velodial read, which must be the
  // demo's own frame.
  const DashboardLayout layout = read_ini_to_numbers_and_rollbar(dir_ / "dash_reader.ini");
  std::size_t before = velodial.out_lines().size();
  chord(VK_CONTROL, 'S');
  ASSERT_TRUE(velodial.wait_for_line(kSavedLine, kEventTimeout, before));
  EXPECT_EQ(screenshot_difference(dir_ / "screenshot.png", demo_client_picture(state), layout), "");

  // Ctrl+L pins the overlay with the picture's box; again, and it is free.
  before = velodial.out_lines().size();
  chord(VK_CONTROL, 'L');
  EXPECT_TRUE(velodial.wait_for_line(lock_line(box), kEventTimeout, before));
  before = velodial.out_lines().size();
  chord(VK_CONTROL, 'L');
  EXPECT_TRUE(velodial.wait_for_line(kUnlockedLine, kEventTimeout, before));

  // The shifter: holding the fifth gear's key from first sends four
  // shift-ups to the game, which shows fifth; the readings follow.
  const WORD gear5 = 'U';  // shifter_gear5_key in the default velodial.ini
  send_key(gear5, true);
  const bool shifted = poll_until([&] { return game.count_out("gear 5") > 0; }, kEventTimeout);
  send_key(gear5, false);
  ASSERT_TRUE(shifted) << "the demo never reached fifth gear";
  EXPECT_EQ(shift_lines(game.out_lines()),
            (std::vector<std::string>{"shift up", "gear 2", "shift up", "gear 3", "shift up",
                                      "gear 4", "shift up", "gear 5"}));
  demo::DemoState fifth = state;
  fifth.gear = 5;
  // A tick or two may still show the old gear: take pictures until it shows.
  const Image fifth_picture = demo_client_picture(fifth);
  EXPECT_EQ(screenshot_shows(&fifth_picture), "") << "Velodial never read fifth gear";

  // Closing the game ends the run: "Script ending" and status 0.
  PostMessageW(demo_window_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  const std::optional<DWORD> status = velodial.wait_exit(kEventTimeout);
  ASSERT_TRUE(status.has_value()) << "velodial.exe did not end with the game";
  EXPECT_EQ(*status, 0u);
  EXPECT_EQ(velodial.count_out(kDetectedLine), 1u);
}

// The release keeps its configuration beside velodial.exe: --init copies it
// from there into a folder of the driver's, the settings files and assets/
// but not the program, its DLLs or its README.
TEST_F(WindowsProgram, InitCopiesTheConfigurationFromBesideTheProgram) {
  const fs::path folder = work_ / "my cockpit";
  ChildProcess init(dir_ / "velodial.exe", {L"--init", folder.wstring()}, work_, work_ / "init");
  const std::optional<DWORD> status = init.wait_exit(kStartTimeout);
  ASSERT_TRUE(status.has_value()) << "velodial.exe --init did not end";
  EXPECT_EQ(*status, 0u) << init.err_text();
  EXPECT_EQ(init.err_text(), "");

  const std::vector<std::string> lines = init.out_lines();
  ASSERT_GE(lines.size(), 4u);
  const std::string from = "Copying the default configuration from ";
  const std::string into = " into " + folder.string();
  ASSERT_EQ(lines.front().rfind(from, 0), 0u) << lines.front();
  ASSERT_GE(lines.front().size(), from.size() + into.size()) << lines.front();
  EXPECT_EQ(lines.front().substr(lines.front().size() - into.size()), into);
  const fs::path source =
      lines.front().substr(from.size(), lines.front().size() - from.size() - into.size());
  EXPECT_TRUE(fs::equivalent(source, dir_)) << source;
  // Where to go next, quoted for the console, and the program by its full
  // path: the new folder has no velodial.exe of its own.
  EXPECT_EQ(lines[lines.size() - 2], "  cd \"" + folder.string() + "\"");
  std::string start = lines.back().substr(2);
  if (start.size() >= 2 && start.front() == '"' && start.back() == '"') {
    start = start.substr(1, start.size() - 2);
  }
  EXPECT_TRUE(fs::equivalent(start, dir_ / "velodial.exe")) << lines.back();

  for (const char* name : {"velodial.ini", "dash_reader.ini", "overlay.ini",
                           "assets/sounds/shfterr.wav", "assets/cockpit.png"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(fs::file_size(folder / name), fs::file_size(dir_ / name)) << name;
  }
  for (const char* name : {"velodial.exe", "README.txt", "SDL2.dll"}) {
    EXPECT_FALSE(fs::exists(folder / name)) << name;
  }
}

// Windows reads whether a program follows each display's scaling from its
// manifest, before the program runs; without it, on a scaled display Windows
// would stretch the overlay and scale every rectangle Velodial measures.
// The release's velodial.exe must carry it.
TEST_F(WindowsProgram, TheProgramDeclaresItFollowsEachDisplaysScaling) {
  const HMODULE exe = LoadLibraryExW((dir_ / "velodial.exe").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << "velodial.exe cannot be read";
  std::string manifest;
  if (const HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    if (const HGLOBAL loaded = LoadResource(exe, found)) {
      manifest.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(exe, found));
    }
  }
  FreeLibrary(exe);
  ASSERT_FALSE(manifest.empty()) << "velodial.exe has no manifest";
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
}

TEST_F(WindowsProgram, SendsTelemetryAndTakesHotkeysFromTheSettings) {
  UdpReceiver outgauge;
  UdpReceiver json;
  // The H-shifter off: with it on, Velodial would shift the game from third
  // to the first gear it aims for, and the gear would not stay the demo's.
  change_settings("hshifter = on", "hshifter = off",
                  "\r\n[Telemetry]\r\noutgauge = " + outgauge.address() +
                      "\r\njson = " + json.address() +
                      "\r\noutgauge_id = 5\r\n[Hotkeys]\r\nscreenshot_key = f9\r\n" +
                      "lock_key = ctrl+shift+k\r\ntoggle_overlay_key = f10\r\n");
  ChildProcess& velodial = start_velodial();
  ASSERT_FALSE(HasFailure());
  demo::DemoState state = quiet_dashboard();
  state.rpm = 9500;  // above the default skin's rev light
  state.gear = 3;
  state.view = demo::View::chase;
  ChildProcess& game = start_demo(state);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));

  // The chase view: JSON objects that say so, and no OutGauge.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(next_json(json, false, kEventTimeout).has_value());
  EXPECT_TRUE(outgauge.drain().empty()) << "OutGauge sent outside the cockpit view";

  // The cockpit view: OutGauge decoded against the demo's state.
  tap('V');
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout));
  // The boost is smoothed: the first packets may carry it on its way to the
  // dashboard's value (a frame caught mid-repaint, say); the steady state
  // is the one to compare.
  // Smoothing moves it by the climb or drop rate on every tick, so once
  // settled it stays within one tick's step of the dashboard's value.
  const float turbo = static_cast<float>(52 * 0.0338639);
  constexpr float kSettledBar = static_cast<float>(2 * 0.0338639);
  std::optional<OutGaugeFields> f;
  ASSERT_TRUE(poll_until(
      [&] {
        const auto packet = outgauge.receive(milliseconds(200));
        if (packet) f = read_outgauge(*packet);
        return f.has_value() && std::abs(f->turbo - turbo) < kSettledBar;
      },
      kEventTimeout))
      << "no OutGauge with the boost settled at the dashboard's value; last turbo "
      << (f ? f->turbo : -1.0f);
  EXPECT_EQ(f->car, "ICR2");
  EXPECT_EQ(f->flags, 8192);
  EXPECT_EQ(f->gear, 4);
  EXPECT_FLOAT_EQ(f->speed, static_cast<float>(187 * 0.44704));
  EXPECT_FLOAT_EQ(f->rpm, 9500.0f);
  EXPECT_FLOAT_EQ(f->eng_temp, static_cast<float>((181 - 32) * 5.0 / 9.0));
  EXPECT_FLOAT_EQ(f->fuel, static_cast<float>(32.75 / 40));
  EXPECT_EQ(f->dash_lights, 1u);
  EXPECT_EQ(f->show_lights, 1u);
  EXPECT_EQ(f->clutch, 0.0f);
  EXPECT_EQ(f->display1, "ICR2");
  EXPECT_EQ(f->display2, "3");
  EXPECT_EQ(f->id, 5);
  std::string last;
  const std::optional<std::string> reading = json_with_settled_boost(json, 52, kEventTimeout, last);
  ASSERT_TRUE(reading.has_value()) << "no JSON with the boost settled: " << last;
  const std::vector<std::pair<std::string, std::string>> values = {
      {"rpm", "9500"}, {"boost", "52"},    {"temp", "181"},    {"fuel", "32.75"},
      {"mph", "187"},  {"gear", "3"},      {"f_rollbar", "2"}, {"r_rollbar", "5"},
      {"brake", "4"},  {"boost_knob", "7"}};
  for (const auto& [key, value] : values) EXPECT_EQ(json_value(*reading, key), value) << key;

  // The hotkeys of the settings; the defaults do nothing now, and the
  // facility takes presses in order, so F9's lines come first.
  std::size_t before = velodial.out_lines().size();
  chord(VK_CONTROL, 'S');
  chord(VK_CONTROL, 'O');
  tap(VK_F9);
  const auto shot = velodial.wait_for_line(kSavedLine, kEventTimeout, before);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(*shot, before + 1) << "the default keys did something";
  EXPECT_TRUE(fs::exists(dir_ / "screenshot.png"));
  before = velodial.out_lines().size();
  send_key(VK_CONTROL, true);
  chord(VK_SHIFT, 'K');
  send_key(VK_CONTROL, false);
  const CropBox box = find_crop_box(demo_client_picture(state));
  EXPECT_TRUE(velodial.wait_for_line(lock_line(box), kEventTimeout, before));
  send_key(VK_CONTROL, true);
  chord(VK_SHIFT, 'K');
  send_key(VK_CONTROL, false);
  EXPECT_TRUE(velodial.wait_for_line(kUnlockedLine, kEventTimeout, before));

  // F10 hides the overlay through the chase view and back; again, it shows.
  ASSERT_TRUE(wait_overlay_shown(demo_window_));
  tap(VK_F10);
  ASSERT_TRUE(velodial.wait_for_line("Overlay hidden; f10 shows it again", kEventTimeout));
  EXPECT_TRUE(poll_until([&] { return !overlay_shown(); }, kEventTimeout));
  std::size_t said = game.out_lines().size();
  tap('V');
  ASSERT_TRUE(game.wait_for_line("view chase", kEventTimeout, said));
  ASSERT_TRUE(next_json(json, false, kEventTimeout).has_value());
  // Both datagrams of a cycle are sent before the cycle goes on.
  outgauge.drain();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(next_json(json, false, kEventTimeout).has_value());
  EXPECT_TRUE(outgauge.drain().empty()) << "OutGauge sent outside the cockpit view";
  said = game.out_lines().size();
  tap('V');
  ASSERT_TRUE(game.wait_for_line("view cockpit", kEventTimeout, said));
  for (int cycle = 0; cycle < 10; ++cycle) {
    ASSERT_TRUE(next_json(json, true, kEventTimeout).has_value());
    EXPECT_FALSE(overlay_shown()) << "shown on cycle " << cycle;
  }
  tap(VK_F10);
  ASSERT_TRUE(velodial.wait_for_line("Overlay shown again", kEventTimeout));
  EXPECT_TRUE(poll_until([&] { return overlay_shown(); }, kEventTimeout));
  for (const std::string& line : {std::string("telemetry"), std::string("failed")}) {
    EXPECT_EQ(velodial.err_text().find(line), std::string::npos) << velodial.err_text();
  }

  PostMessageW(demo_window_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kEventTimeout), std::optional<DWORD>(0));
}

// Wine's Winsock is the host's network stack: the test's own socket to
// 127.0.0.1 reaches the server as a client on the Linux side would, and so
// does curl, a Linux program that Wine starts by its path.
TEST_F(WindowsProgram, ServesTheDashboardStreamToTheHostsSide) {
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // The H-shifter off, so that the gear stays the demo's.
  change_settings("hshifter = on", "hshifter = off",
                  "\r\n[Dashboard]\r\nlisten = 127.0.0.1:" + std::to_string(port) + "\r\n");
  ChildProcess& velodial = start_velodial();
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(velodial.wait_for_line("Dashboard on this computer: " + url, milliseconds(0)))
      << velodial.transcript();
  demo::DemoState state = quiet_dashboard();
  state.rpm = 9500;  // above the default skin's rev light
  state.gear = 3;
  start_demo(state);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(velodial.wait_for_line(kDetectedLine, kEventTimeout));

  // The boost is smoothed on its way to the dashboard's value; once it has
  // settled, every value is the demo's.
  const auto settled = [](const std::string& event) {
    const std::string boost = json_value(event, "cur_boost").value_or("0");
    return json_value(event, "cockpit") == "true" && std::abs(std::stod(boost) - 52) < 2;
  };
  EventStream stream(port);
  ASSERT_EQ(stream.status(), 200);
  std::string last = "none";
  ASSERT_TRUE(poll_until(
      [&] {
        const std::optional<std::string> event = stream.next(milliseconds(1000));
        if (event) last = *event;
        return event && settled(*event);
      },
      kEventTimeout))
      << "no event with the boost settled: " << last;
  std::string wrong;
  EXPECT_TRUE(shows_the_frozen_state(last, wrong)) << wrong << "\n" << last;
  const HttpAnswer page = http_get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos) << page.body.substr(0, 200);

  // curl reads the stream for two seconds, then ends by itself. Wine gives
  // no handle to wait on for a Linux program: what it printed tells.
  const fs::path curl = env_path("VELODIAL_E2E_CURL");
  ASSERT_FALSE(curl.empty()) << "VELODIAL_E2E_CURL must name curl";
  const ChildProcess reader(curl, {L"-sN", L"--max-time", L"2", widen(url + "events")}, work_,
                            work_ / "curl");
  std::vector<std::string> events;
  poll_until(
      [&] {
        events.clear();
        for (const std::string& line : reader.out_lines()) {
          if (line.rfind("data: ", 0) == 0) events.push_back(line.substr(6));
        }
        return events.size() >= 10;
      },
      kEventTimeout);
  ASSERT_GE(events.size(), 10u) << reader.transcript();
  EXPECT_TRUE(shows_the_frozen_state(events.back(), wrong)) << wrong << "\n" << events.back();
  EXPECT_GT(std::stoll(json_value(events.back(), "seq").value_or("0")),
            std::stoll(json_value(events.front(), "seq").value_or("0")));

  PostMessageW(demo_window_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(velodial.wait_for_line(kEndingLine, kEventTimeout));
  EXPECT_EQ(velodial.wait_exit(kEventTimeout), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace velodial::test
