// The Win32 window system against real windows of this process.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <GL/gl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "fetch_twin.h"
#include "platform/platform.h"
#include "platform/win32/win32_window_system.h"
#include "platform/window_capture.h"
#include "win32_test_window.h"

namespace velodial {
namespace {

using test::pump_until;
using test::test_pattern;
using test::TestWindow;
using test::WindowOptions;

class Win32WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_THROW(platform_ = open_platform()); }

  WindowSystem& windows() { return *platform_.windows; }

  // The first mismatch between a capture and the picture the window shows.
  static std::string first_difference(const Image& captured, const Image& expected) {
    if (captured.width() != expected.width() || captured.height() != expected.height()) {
      return "size " + std::to_string(captured.width()) + "x" + std::to_string(captured.height()) +
             ", expected " + std::to_string(expected.width()) + "x" +
             std::to_string(expected.height());
    }
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        const Rgb a = captured.pixel(x, y);
        const Rgb b = expected.pixel(x, y);
        if (!(a == b)) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) +
                 ", expected " + std::to_string(b.r) + "," + std::to_string(b.g) + "," +
                 std::to_string(b.b);
        }
      }
    }
    return {};
  }

  // Captures until the capture shows `expected`: the window's drawing may
  // reach its surface a moment after the paint call returns.
  // `captured` may hold an earlier capture of any size.
  ::testing::AssertionResult captures(WindowHandle window, const Image& expected,
                                      Image captured = {}) {
    bool ok = false;
    pump_until([&] {
      ok = capture_window(windows(), window, captured);
      return ok && captured == expected;
    });
    if (!ok) return ::testing::AssertionFailure() << "no capture";
    const std::string difference = first_difference(captured, expected);
    if (!difference.empty()) return ::testing::AssertionFailure() << difference;
    return ::testing::AssertionSuccess();
  }

  Platform platform_;
};

TEST_F(Win32WindowSystemTest, FindsTheWindowByBothWordsInAnyLetterCase) {
  struct Case {
    const wchar_t* title;
    bool found;
  };
  const Case cases[] = {
      {L"DOSBox 0.74, Cpu speed: max 100% cycles, Frameskip  0, Program:   INDYCAR", true},
      {L"indycar in dosbox", true},
      {L"DoSbOx-iNdYcAr", true},
      {L"DOSBox 0.74, Cpu speed: 3000 cycles, Program: CART", false},
      {L"IndyCar Racing II", false},
      {L"DOS Box INDY CAR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "title " << testing::PrintToString(std::wstring(c.title)));
    TestWindow window(c.title, 160, 100);
    const std::optional<WindowHandle> found = find_dosbox_window(windows());
    if (c.found) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->value, window.handle().value);
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

TEST_F(Win32WindowSystemTest, ListsHiddenWindowsWithTheirTitlesInUtf8) {
  TestWindow hidden(L"Caf\u00e9 \u00dcml\u00e4ut \u2013 DOSBox INDYCAR", 120, 80,
                    WindowOptions{.shown = false});
  bool listed = false;
  for (const TopLevelWindow& w : windows().top_level_windows()) {
    if (w.handle == hidden.handle()) {
      listed = true;
      EXPECT_EQ(w.title, "Caf\xC3\xA9 \xC3\x9Cml\xC3\xA4ut \xE2\x80\x93 DOSBox INDYCAR");
    }
  }
  EXPECT_TRUE(listed);
  // The title alone decides; whether the window shows is the caller's test.
  const std::optional<WindowHandle> found = find_dosbox_window(windows());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->value, hidden.handle().value);
  EXPECT_TRUE(windows().exists(hidden.handle()));
  EXPECT_FALSE(windows().is_visible(hidden.handle()));
}

TEST_F(Win32WindowSystemTest, OfTwoMatchingWindowsTheFirstInTheSystemsOrderIsUsed) {
  TestWindow older(L"DOSBox INDYCAR older", 160, 100);
  TestWindow newer(L"DOSBox INDYCAR newer", 160, 100, WindowOptions{.x = 300});
  // A window shown later lies above the earlier one, and EnumWindows reports
  // windows from the top down.
  const std::optional<WindowHandle> found = find_dosbox_window(windows());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->value, newer.handle().value);
  ASSERT_TRUE(
      SetWindowPos(older.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  const std::optional<WindowHandle> after_raise = find_dosbox_window(windows());
  ASSERT_TRUE(after_raise.has_value());
  EXPECT_EQ(after_raise->value, older.handle().value);
}

// Emulators whose title leaves their own name out are known by the file name
// of the program that shows the window; another program's window that only
// mentions the game is left alone.
TEST_F(Win32WindowSystemTest, FindsTheGameByTheProgramThatShowsItsWindow) {
  const std::string title = "INDYCAR.EXE - 3000 cycles/ms - to capture the mouse press Ctrl+F10";
  TestWindow editor(L"INDYCAR.TXT - Notepad", 200, 120);
  editor.show_picture(test_pattern(200, 120));
  EXPECT_EQ(windows().owner_of(editor.handle()).program, "velodial_win32_tests.exe");
  EXPECT_FALSE(find_dosbox_window(windows()).has_value());

  // This program, copied under DOSBox's name, holds a window of its own.
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring copy = std::wstring(temp) + L"velodial-test-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-dosbox.exe";
  ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
  std::wstring command =
      L"\"" + copy + L"\" --hold-window \"" + std::wstring(title.begin(), title.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION emulator{};
  const BOOL started = CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &emulator);
  const DWORD start_error = GetLastError();
  // Ended by its handle and its file removed, whatever happens below.
  struct EndsTheCopy {
    const PROCESS_INFORMATION& process;
    const std::wstring& file;
    ~EndsTheCopy() {
      if (process.hProcess != nullptr) {
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
      DeleteFileW(file.c_str());
    }
  } ends_the_copy{emulator, copy};
  ASSERT_TRUE(started) << "could not start the copy, error " << start_error;

  std::optional<WindowHandle> found;
  pump_until(
      [&] {
        found = find_dosbox_window(windows());
        return found.has_value();
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(found.has_value()) << "the copy's window was not taken";
  DWORD owner = 0;
  GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(found->value)),
                           &owner);
  EXPECT_EQ(owner, emulator.dwProcessId);
  const std::string program = windows().owner_of(*found).program;
  EXPECT_TRUE(program.ends_with("-dosbox.exe")) << program;
}

TEST_F(Win32WindowSystemTest, FrameGeometryPutsTheClientAreaWhereWindowsHasIt) {
  struct Case {
    const char* name;
    DWORD style;
    int width;
    int height;
  };
  const Case cases[] = {
      {"sizable frame", WS_OVERLAPPEDWINDOW, 640, 480},
      {"fixed frame", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 320, 200},
      {"no frame", WS_POPUP, 333, 211},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window(L"geometry", c.width, c.height, WindowOptions{.style = c.style});
    const std::optional<ScreenRect> outer = windows().window_rect(window.handle());
    const std::optional<ClientSize> client = windows().client_size(window.handle());
    ASSERT_TRUE(outer.has_value());
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(*client, (ClientSize{c.width, c.height}));

    RECT expected_outer;
    ASSERT_TRUE(GetWindowRect(window.hwnd(), &expected_outer));
    EXPECT_EQ(*outer, (ScreenRect{expected_outer.left, expected_outer.top, expected_outer.right,
                                  expected_outer.bottom}));

    // Where the system itself puts the client area's corner.
    POINT corner{0, 0};
    ASSERT_TRUE(ClientToScreen(window.hwnd(), &corner));
    const FrameGeometry frame = frame_geometry(*outer, *client);
    EXPECT_EQ(outer->left + frame.border, corner.x);
    EXPECT_EQ(outer->top + frame.title, corner.y);
    EXPECT_EQ(get_title_bar_height(windows(), window.handle()), frame.title);
    // Bottom frame as thick as the side frames: the assumption the title
    // height rests on.
    EXPECT_EQ(outer->bottom - (corner.y + c.height), frame.border);
    if (c.style == WS_POPUP) {
      EXPECT_EQ(frame.border, 0);
      EXPECT_EQ(frame.title, 0);
    } else {
      EXPECT_GT(frame.title, frame.border);
    }
  }
}

TEST_F(Win32WindowSystemTest, CaptureIsTheClientAreaPixelForPixel) {
  struct Case {
    const char* name;
    DWORD style;
    int width;
    int height;
  };
  const Case cases[] = {
      {"game size", WS_OVERLAPPEDWINDOW, 640, 400},
      {"odd size", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 317, 203},
      {"no frame", WS_POPUP, 256, 160},
      {"one pixel", WS_POPUP, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window(L"DOSBox INDYCAR capture", c.width, c.height,
                      WindowOptions{.style = c.style});
    const Image picture = test_pattern(c.width, c.height);
    window.show_picture(picture);
    EXPECT_TRUE(captures(window.handle(), picture));
  }
}

TEST_F(Win32WindowSystemTest, CaptureFollowsTheWindowsNewPictureAndSize) {
  TestWindow window(L"DOSBox INDYCAR repaint", 200, 120);
  window.fill(Rgb{10, 200, 30});
  Image green(200, 120);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) green.set_pixel(x, y, Rgb{10, 200, 30});
  }
  Image reused;
  ASSERT_TRUE(capture_window(windows(), window.handle(), reused));
  ASSERT_TRUE(captures(window.handle(), green, reused));

  // The same capture object, now for a larger window.
  ASSERT_TRUE(window.resize_client(300, 180));
  const std::optional<ClientSize> client = windows().client_size(window.handle());
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(*client, (ClientSize{300, 180}));
  const Image picture = test_pattern(300, 180);
  window.show_picture(picture);
  EXPECT_TRUE(captures(window.handle(), picture, reused));
}

// A window whose own surface stays black while it shows its picture to
// PrintWindow, as a window drawn by OpenGL or Direct3D can be: once the copy
// comes back black the capture asks PrintWindow, and keeps asking it. Wine
// answers PrintWindow by sending the window WM_PRINT, which such a window
// answers here with its picture; Windows answers PW_RENDERFULLCONTENT from
// the compositor instead, which holds this window's black surface.
TEST_F(Win32WindowSystemTest, AWindowThatCopiesBlackIsCapturedThroughPrintWindow) {
  if (!test::running_under_wine()) {
    GTEST_SKIP() << "Windows renders PrintWindow from the compositor, not through WM_PRINT";
  }
  TestWindow window(L"DOSBox INDYCAR printed", 320, 200,
                    WindowOptions{.draws_only_when_printed = true});
  const Image picture = test_pattern(320, 200);
  window.show_picture(picture);

  // What a bare copy of the window's context sees.
  {
    RECT outer{};
    GetWindowRect(window.hwnd(), &outer);
    POINT corner{0, 0};
    ClientToScreen(window.hwnd(), &corner);
    const HDC dc = GetWindowDC(window.hwnd());
    const COLORREF seen = GetPixel(dc, corner.x - outer.left + 10, corner.y - outer.top + 10);
    ReleaseDC(window.hwnd(), dc);
    ASSERT_EQ(seen, RGB(0, 0, 0)) << "the window's own surface is not black";
  }

  EXPECT_TRUE(captures(window.handle(), picture));
  // From then on through PrintWindow: a new picture shows, though the
  // window paints its surface black again.
  Image next(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) next.set_pixel(x, y, Rgb{200, 40, static_cast<std::uint8_t>(x)});
  }
  window.show_picture(next);
  EXPECT_TRUE(captures(window.handle(), next));
}

// A window drawn by OpenGL alone, as DOSBox's opengl outputs draw it. Wine
// copies such a window's picture into the surface GDI reads, so the plain
// copy shows it there; where the copy comes back black (Windows, with some
// drivers), the capture turns to PrintWindow. Either way the capture must
// show the picture.
TEST_F(Win32WindowSystemTest, AnOpenGlWindowIsCapturedWithItsPicture) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC;  // OpenGL keeps its pixel format in the window's own context
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelodialWin32TestOpenGlWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  RECT outer{0, 0, kWidth, kHeight};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const HWND hwnd = CreateWindowExW(0, L"VelodialWin32TestOpenGlWindow", L"DOSBox INDYCAR opengl",
                                    WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                                    outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  struct Gl {
    HWND hwnd;
    HDC dc;
    HGLRC context = nullptr;
    ~Gl() {
      wglMakeCurrent(nullptr, nullptr);
      if (context != nullptr) wglDeleteContext(context);
      ReleaseDC(hwnd, dc);
      DestroyWindow(hwnd);
    }
  } gl{hwnd, GetDC(hwnd)};
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof(format);
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  const int chosen = ChoosePixelFormat(gl.dc, &format);
  ASSERT_NE(chosen, 0);
  ASSERT_TRUE(SetPixelFormat(gl.dc, chosen, &format));
  gl.context = wglCreateContext(gl.dc);
  ASSERT_NE(gl.context, nullptr) << "no OpenGL";
  ASSERT_TRUE(wglMakeCurrent(gl.dc, gl.context));

  // One colour all over, shown with a buffer swap as a game shows a frame.
  const Rgb colour{204, 51, 102};
  Image expected(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) expected.set_pixel(x, y, colour);
  }
  bool drawn = false;
  Image captured;
  pump_until([&] {
    glClearColor(204.0f / 255.0f, 51.0f / 255.0f, 102.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SwapBuffers(gl.dc);
    drawn = capture_window(
                windows(),
                WindowHandle{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd))},
                captured) &&
            captured == expected;
    return drawn;
  });
  EXPECT_TRUE(drawn) << "the capture does not show the OpenGL picture: "
                     << (captured.empty() ? std::string("no capture")
                                          : first_difference(captured, expected));
}

// A window that does not follow the display's scaling is drawn by Windows at
// its own, smaller size and stretched on screen; its context holds the small
// picture. Wine stretches nothing, so the window here says it is smaller than
// the screen shows it, as such a window does, and its context's top-left
// part stands for the small picture: the capture must be that part,
// stretched to the size the screen shows, each pixel the nearest one.
TEST_F(Win32WindowSystemTest, AWindowTheSystemStretchesIsCapturedAtTheScreensSize) {
  struct Case {
    const char* name;
    int width;  // on screen
    int height;
    int own_width;  // the window's own
    int own_height;
    bool printed;  // its picture only through PrintWindow
  };
  const Case cases[] = {
      {"200 %", 320, 200, 160, 100, false},
      {"200 %, through PrintWindow", 320, 200, 160, 100, true},
      {"150 %", 300, 201, 200, 134, false},
      {"not stretched", 200, 120, 200, 120, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.printed && !test::running_under_wine()) continue;
    TestWindow window(L"DOSBox INDYCAR scaled", c.width, c.height,
                      WindowOptions{.draws_only_when_printed = c.printed});
    const Image picture = test_pattern(c.width, c.height);
    window.show_picture(picture);

    // The frame as thick as on screen: only the client area is smaller.
    win32::Win32WindowSystem stretched([&](HWND hwnd) -> std::optional<win32::OwnGeometry> {
      RECT outer{};
      RECT client{};
      GetWindowRect(hwnd, &outer);
      GetClientRect(hwnd, &client);
      outer.right -= client.right - c.own_width;
      outer.bottom -= client.bottom - c.own_height;
      return win32::OwnGeometry{ScreenRect{outer.left, outer.top, outer.right, outer.bottom},
                                ClientSize{c.own_width, c.own_height}};
    });
    Image expected(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        expected.set_pixel(x, y,
                           picture.pixel(x * c.own_width / c.width, y * c.own_height / c.height));
      }
    }
    // GDI rounds a stretch by a fraction its own way: there, the size and
    // the corners, which come from the small picture's corners.
    const bool exact = c.width % c.own_width == 0 && c.height % c.own_height == 0;
    const auto shows = [&](const Image& captured) {
      if (exact) return captured == expected;
      return captured.width() == c.width && captured.height() == c.height &&
             captured.pixel(0, 0) == picture.pixel(0, 0) &&
             captured.pixel(c.width - 1, c.height - 1) ==
                 picture.pixel(c.own_width - 1, c.own_height - 1);
    };
    Image captured;
    bool ok = false;
    pump_until([&] {
      ok = capture_window(stretched, window.handle(), captured);
      return ok && shows(captured);
    });
    ASSERT_TRUE(ok) << "no capture";
    if (exact) {
      EXPECT_EQ(first_difference(captured, expected), "");
    } else {
      EXPECT_TRUE(shows(captured)) << "size " << captured.width() << "x" << captured.height();
    }
  }
}

// Where the system does not stretch the window, it measures itself as this
// program measures it.
TEST_F(Win32WindowSystemTest, AnUnstretchedWindowMeasuresItselfAsTheScreenDoes) {
  TestWindow window(L"DOSBox INDYCAR measured", 640, 400);
  const std::optional<win32::OwnGeometry> own = win32::own_geometry_of(window.hwnd());
  ASSERT_TRUE(own);
  EXPECT_EQ(std::optional<ScreenRect>(own->outer), windows().window_rect(window.handle()));
  EXPECT_EQ(std::optional<ClientSize>(own->client), windows().client_size(window.handle()));
}

TEST_F(Win32WindowSystemTest, CaptureShowsTheWindowNotATranslucentWindowAboveIt) {
  TestWindow game(L"DOSBox INDYCAR covered", 320, 200, WindowOptions{.x = 100, .y = 100});
  const Image picture = test_pattern(320, 200);
  game.show_picture(picture);
  ASSERT_TRUE(captures(game.handle(), picture));

  // Our overlay: frameless, always on top, translucent, over the whole game.
  TestWindow overlay(L"overlay", 500, 400,
                     WindowOptions{.x = 50,
                                   .y = 50,
                                   .style = WS_POPUP,
                                   .ex_style = WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
                                   .shown = false});
  ASSERT_TRUE(SetLayeredWindowAttributes(overlay.hwnd(), 0, 160, LWA_ALPHA));
  ShowWindow(overlay.hwnd(), SW_SHOWNOACTIVATE);
  overlay.fill(Rgb{255, 0, 255});
  EXPECT_TRUE(captures(game.handle(), picture));
}

TEST_F(Win32WindowSystemTest, VisibleAndForeground) {
  TestWindow first(L"first", 160, 100);
  TestWindow second(L"second", 160, 100, WindowOptions{.x = 300});
  ASSERT_TRUE(first.take_focus());
  EXPECT_TRUE(windows().is_foreground(first.handle()));
  EXPECT_FALSE(windows().is_foreground(second.handle()));
  EXPECT_TRUE(windows().is_visible(first.handle()));
  ASSERT_TRUE(second.take_focus());
  EXPECT_FALSE(windows().is_foreground(first.handle()));
  EXPECT_TRUE(windows().is_foreground(second.handle()));

  ShowWindow(first.hwnd(), SW_HIDE);
  EXPECT_TRUE(pump_until([&] { return !windows().is_visible(first.handle()); }));
  EXPECT_TRUE(windows().exists(first.handle()));
  ShowWindow(first.hwnd(), SW_SHOW);
  EXPECT_TRUE(pump_until([&] { return windows().is_visible(first.handle()); }));
}

TEST_F(Win32WindowSystemTest, MinimizedWindowIsNotVisibleAndGivesNoCapture) {
  TestWindow window(L"DOSBox INDYCAR minimized", 200, 120);
  window.show_picture(test_pattern(200, 120));
  ASSERT_TRUE(captures(window.handle(), test_pattern(200, 120)));
  ShowWindow(window.hwnd(), SW_MINIMIZE);
  ASSERT_TRUE(pump_until([&] { return IsIconic(window.hwnd()) != FALSE; }));
  EXPECT_TRUE(windows().exists(window.handle()));
  EXPECT_FALSE(windows().is_visible(window.handle()));
  Image captured;
  EXPECT_FALSE(capture_window(windows(), window.handle(), captured));
}

// A tick that copies only what it reads, through BitBlt of its rectangles
// into the kept bitmap, gives what a whole capture gives.
TEST_F(Win32WindowSystemTest, FetchingPartsGivesWhatAWholeCaptureGivesOnEveryTick) {
  const std::vector<test::TwinStep> steps = test::twin_steps();
  auto window = std::make_unique<TestWindow>(L"DOSBox INDYCAR parts", 640, 480);
  const WindowHandle handle = window->handle();
  test::FetchTwin twin(windows());
  int parts = 0;
  for (const test::TwinStep& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.close) {
      window.reset();
    } else {
      const ClientSize size{step.scene.width, step.scene.height};
      if (windows().client_size(handle) != size) {
        ASSERT_TRUE(window->resize_client(size.width, size.height));
      }
      window->show_picture(test::twin_picture(step.scene));
    }
    EXPECT_EQ(twin.tick(handle, step), "");
    if (twin.got() == CaptureExchange::Got::parts) ++parts;
  }
  EXPECT_GT(parts, static_cast<int>(steps.size()) / 2);
  EXPECT_GT(twin.in_view(), 10);
}

TEST_F(Win32WindowSystemTest, ClosedOrUnknownWindowAnswersNo) {
  auto window = std::make_unique<TestWindow>(L"DOSBox INDYCAR closing", 200, 120);
  window->show_picture(test_pattern(200, 120));
  const WindowHandle gone = window->handle();
  ASSERT_TRUE(captures(gone, test_pattern(200, 120)));
  window.reset();

  for (const WindowHandle handle : {gone, WindowHandle{}, WindowHandle{0xDEAD0}}) {
    SCOPED_TRACE(testing::Message() << "handle " << handle.value);
    EXPECT_FALSE(windows().exists(handle));
    EXPECT_FALSE(windows().is_visible(handle));
    EXPECT_FALSE(windows().is_foreground(handle));
    EXPECT_FALSE(windows().window_rect(handle).has_value());
    EXPECT_FALSE(windows().client_size(handle).has_value());
    Image captured(4, 4);
    EXPECT_FALSE(capture_window(windows(), handle, captured));
  }
  EXPECT_FALSE(find_dosbox_window(windows()).has_value());
}

}  // namespace
}  // namespace velodial
