#include "platform/window_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_platform.h"

namespace velodial {
namespace {

using test::ScriptedWindowSystem;

TEST(FrameGeometry, FollowsFromOuterAndClientRectangles) {
  struct Case {
    ScreenRect outer;
    ClientSize client;
    int border;
    int title;
  };
  const std::vector<Case> cases = {
      // A classic Windows frame: 8 on each side and at the bottom.
      {{0, 0, 656, 525}, {640, 480}, 8, 37},
      // Screen position does not matter, only the sizes.
      {{-300, 1200, 356, 1725}, {640, 480}, 8, 37},
      // No frame at all.
      {{10, 20, 650, 500}, {640, 480}, 0, 0},
      // An odd difference: the side frame is rounded down.
      {{0, 0, 657, 525}, {640, 480}, 8, 37},
      // openbox's real frame (sides 1, top 20, bottom 5): the formula assumes
      // a bottom as thin as the sides and comes out 4 too high.
      {{99, 79, 741, 584}, {640, 480}, 1, 24},
  };
  for (const Case& c : cases) {
    const FrameGeometry g = frame_geometry(c.outer, c.client);
    EXPECT_EQ(g.border, c.border) << c.outer.left << "," << c.outer.top;
    EXPECT_EQ(g.title, c.title) << c.outer.left << "," << c.outer.top;
  }
}

TEST(FindDosboxWindow, MatchesBothWordsInAnyLetterCase) {
  struct Case {
    std::string title;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"DOSBox INDYCAR", true},
      {"indycar in dosbox", true},
      {"DOSBox 0.74-3, Cpu speed: max 100% cycles, Frameskip 0, Program: INDYCAR", true},
      {"dOsBoXiNdYcAr", true},
      {"DOSBox 0.74, Program: CART", false},
      {"IndyCar Racing II", false},
      {"DOS Box INDYCAR", false},
      {"", false},
      // Non-ASCII text around the words changes nothing.
      {"Überholen — DOSBox • IndyCar ✓", true},
  };
  for (const Case& c : cases) {
    ScriptedWindowSystem windows;
    windows.add_window("Terminal");
    const WindowHandle w = windows.add_window(c.title);
    const auto found = find_dosbox_window(windows);
    if (c.matches) {
      ASSERT_TRUE(found.has_value()) << c.title;
      EXPECT_EQ(*found, w) << c.title;
    } else {
      EXPECT_FALSE(found.has_value()) << c.title;
    }
  }
}

// The titles the emulators drivers use show while the game runs, with the
// window class and program each really has, and windows that only mention
// the game.
TEST(FindDosboxWindow, TakesEveryEmulatorsTitleAndLeavesOtherProgramsAlone) {
  struct Case {
    const char* what;
    std::string title;
    WindowOwner owner;
    bool matches;
  };
  const WindowOwner none;
  const std::vector<Case> cases = {
      {"DOSBox 0.74-3",
       "DOSBox 0.74-3, Cpu speed:     3000 cycles, Frameskip  0, Program:  INDYCAR",
       {"dosbox dosbox", "dosbox"},
       true},
      // The title alone is enough: who shows it need not be known.
      {"DOSBox 0.74-3, nothing known of its owner",
       "DOSBox 0.74-3, Cpu speed:     3000 cycles, Frameskip  0, Program:  INDYCAR", none, true},
      {"DOSBox ECE", "DOSBox ECE r4482, CPU speed: max 100% cycles, Program:  INDYCAR", none, true},
      {"DOSBox-X",
       "DOSBox-X 2024.12.04: INDYCAR - 3000 cycles/ms",
       {"dosbox-x dosbox-x", "dosbox-x"},
       true},
      {"DOSBox Staging 0.81",
       " INDYCAR - 3000 cycles/ms - DOSBox Staging - to capture the mouse press Ctrl+F10",
       {"dosbox-staging dosbox-staging", "dosbox"},
       true},
      {"DOSBox Staging 0.82",
       "INDYCAR.EXE - 3000 cycles/ms - to capture the mouse press Ctrl+F10",
       {"dosbox-staging dosbox-staging", "dosbox"},
       true},
      {"DOSBox Staging 0.82, paused",
       "[PAUSED] INDYCAR.EXE - 3000 cycles/ms - to capture the mouse press Ctrl+F10",
       {"dosbox-staging dosbox-staging", "dosbox-staging"},
       true},
      {"DOSBox Staging 0.82, muted", "[MUTED] INDYCAR.EXE - 3000 cycles/ms", {"", "dosbox"}, true},
      {"DOSBox Staging 0.82, recording",
       "[REC] indycar.exe - 3000 cycles/ms",
       {"", "DOSBox"},
       true},
      // A Flatpak sandbox hides the process: the window class must do.
      {"DOSBox Staging 0.82 from Flatpak",
       "INDYCAR.EXE - 3000 cycles/ms",
       {"dosbox-staging io.github.dosbox-staging", ""},
       true},
      {"DOSBox Staging 0.82 from Flatpak, another process behind its id",
       "INDYCAR.EXE - 3000 cycles/ms",
       {"dosbox-staging io.github.dosbox-staging", "bash"},
       true},
      {"DOSBox-X on Windows", "INDYCAR - 3000 cycles/ms", {"", "DOSBox-X.exe"}, true},
      {"DOSBox on Windows", "INDYCAR.EXE - 3000 cycles/ms", {"", "dosbox.exe"}, true},
      // Nothing names the game: DOSBox-X with its basic title off.
      {"DOSBox-X, showbasic=false", "DOSBox-X", {"dosbox-x dosbox-x", "dosbox-x"}, false},
      {"DOSBox Staging, another program",
       "CART.EXE - 3000 cycles/ms",
       {"dosbox-staging dosbox-staging", "dosbox-staging"},
       false},
      // Other programs that only mention the game.
      {"an editor", "INDYCAR.TXT (~/games) - gedit", {"gedit org.gnome.gedit", "gedit"}, false},
      {"an editor on Windows", "INDYCAR.TXT - Notepad", {"", "notepad.exe"}, false},
      {"a terminal", "~/icr2/INDYCAR", {"xterm XTerm", "xterm"}, false},
      {"nothing known of its owner", "INDYCAR.EXE - 3000 cycles/ms", none, false},
  };
  for (const Case& c : cases) {
    ScriptedWindowSystem windows;
    windows.add_window("Terminal");
    const WindowHandle w = windows.add_window(c.title);
    windows.window(w).owner = c.owner;
    const auto found = find_dosbox_window(windows);
    EXPECT_EQ(found.has_value(), c.matches) << c.what;
    if (found) {
      EXPECT_EQ(*found, w) << c.what;
    }
  }
}

// The search runs on every tick until the game shows up: who shows a window
// is asked only of the windows whose title mentions the game.
TEST(FindDosboxWindow, AsksWhoShowsAWindowOnlyWhenItsTitleMentionsTheGame) {
  ScriptedWindowSystem windows;
  windows.add_window("Terminal");
  windows.add_window("DOSBox 0.74-3, Cpu speed: 3000 cycles, Frameskip  0, Program:  CART");
  EXPECT_FALSE(find_dosbox_window(windows).has_value());
  EXPECT_EQ(windows.owner_questions(), 0);
  const WindowHandle editor = windows.add_window("INDYCAR.TXT - gedit");
  windows.window(editor).owner = {"gedit gedit", "gedit"};
  EXPECT_FALSE(find_dosbox_window(windows).has_value());
  EXPECT_EQ(windows.owner_questions(), 1);
  const WindowHandle game = windows.add_window("DOSBox 0.74, Program: INDYCAR");
  EXPECT_EQ(find_dosbox_window(windows), game);
  EXPECT_EQ(windows.owner_questions(), 2);
}

TEST(FindDosboxWindow, FirstMatchInTheSystemsOrderWins) {
  ScriptedWindowSystem windows;
  EXPECT_FALSE(find_dosbox_window(windows).has_value());

  windows.add_window("editor");
  // Invisible windows count too: the title alone decides.
  const WindowHandle first = windows.add_window("DOSBox indycar");
  windows.window(first).visible = false;
  const WindowHandle second = windows.add_window("INDYCAR - DOSBOX");
  EXPECT_EQ(find_dosbox_window(windows), first);

  windows.close_window(first);
  EXPECT_EQ(find_dosbox_window(windows), second);
  windows.close_window(second);
  EXPECT_FALSE(find_dosbox_window(windows).has_value());
}

TEST(GetTitleBarHeight, UsesTheExactOffsetWhereTheBackendKnowsIt) {
  ScriptedWindowSystem windows;
  const WindowHandle derived = windows.add_window("a", {0, 0, 656, 525}, {640, 480});
  const WindowHandle exact = windows.add_window("b", {99, 79, 741, 584}, {640, 480});
  windows.window(exact).exact_title = 20;
  EXPECT_EQ(get_title_bar_height(windows, derived), 37);
  EXPECT_EQ(get_title_bar_height(windows, exact), 20);

  windows.close_window(derived);
  EXPECT_EQ(get_title_bar_height(windows, derived), 0);
}

Image test_picture(int width, int height) {
  Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
    }
  }
  return picture;
}

TEST(CaptureWindow, GivesTheClientPictureOrNothing) {
  ScriptedWindowSystem windows;
  const WindowHandle w =
      windows.add_window("DOSBox INDYCAR", {0, 0, 656, 525}, {640, 480}, test_picture(640, 480));
  Image capture(3, 3);
  ASSERT_TRUE(capture_window(windows, w, capture));
  EXPECT_EQ(capture, test_picture(640, 480));

  // Minimized or empty: nothing to capture.
  windows.window(w).visible = false;
  EXPECT_FALSE(capture_window(windows, w, capture));
  windows.window(w).visible = true;
  windows.window(w).picture = Image();
  EXPECT_FALSE(capture_window(windows, w, capture));

  windows.close_window(w);
  EXPECT_FALSE(capture_window(windows, w, capture));
  EXPECT_FALSE(capture_window(windows, WindowHandle{}, capture));
  EXPECT_EQ(windows.captures(), 1);
}

}  // namespace
}  // namespace velodial
