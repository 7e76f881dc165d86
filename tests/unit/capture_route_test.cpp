/*
 * Drives one CaptureRoute with a scripted WindowPixelSource in place of a real window, and checks
 * which way of reading it settles on, how many calls that costs and what picture ends up in the
 * target image. The route carries its state from tick to tick: it begins undecided, and the
 * results of copy_client and render_client move it to copy or render. The tests therefore keep a
 * single route through a run of capture calls, and the call counters in the source show which ways
 * were tried.
 */
#include "platform/capture_route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velodial {
namespace {

using Method = CaptureRoute::Method;

// A picture, in the layout the Windows capture gives, that is black except
// for one pixel: the last, so that a test of blackness must reach it.
Image picture(int width = 8, int height = 5) {
  Image image(width, height, PixelFormat::bgrx);
  image.set_pixel(width - 1, height - 1, Rgb{0, 0, 1});
  return image;
}
Image black(int width = 8, int height = 5) { return Image(width, height, PixelFormat::bgrx); }

// A window's two ways of reading, scripted: each call gives the next result
// of its list, the last one again and again; nothing means the call fails.
struct ScriptedSource final : WindowPixelSource {
  // Both lists are indexed by the number of calls of their own kind, not by tick: the second entry
  // of renders is used at the second render, however many ticks lie between.
  std::vector<std::optional<Image>> copies;
  std::vector<std::optional<Image>> renders;
  bool shown = true;
  int copy_calls = 0;
  int render_calls = 0;

  // The counter goes up before the outcome is known, so failed calls are counted too.
  bool copy_client(WindowHandle, Image& into) override { return next(copies, copy_calls++, into); }
  bool render_client(WindowHandle, Image& into) override {
    return next(renders, render_calls++, into);
  }
  bool is_shown(WindowHandle) override { return shown; }

 private:
  static bool next(const std::vector<std::optional<Image>>& list, int call, Image& into) {
    if (list.empty()) return false;
    // The empty list has to be ruled out first, because size() - 1 would wrap round for it. A list
    // of three gives entries 0, 1, 2, 2, 2 for calls 0 to 4.
    const std::optional<Image>& result = list[std::min<std::size_t>(call, list.size() - 1)];
    if (!result) {
      // A failed call may leave anything behind.
      into = Image(3, 3, PixelFormat::bgrx);
      // The leftover is neither black nor the size of the test pictures, so a route that passed on
      // the image of a failed call would be noticed.
      std::fill(into.data(), into.data() + into.size_bytes(), std::uint8_t{0x5A});
      return false;
    }
    into = *result;
    return true;
  }
};

constexpr WindowHandle kGame{0x100};
// ScriptedSource ignores the handle, so a difference between the two windows can only come from
// the route.
constexpr WindowHandle kOtherGame{0x200};

TEST(IsEntirelyBlack, LooksAtTheColourOfEveryPixelButNotTheUnusedByte) {
  struct Case {
    const char* what;
    Image image;
    bool black;
  };
  Image unused_byte_set = black();
  // The unused byte is the fourth of each BGRX pixel, hence the start at 3 and the step of 4.
  for (int i = 3; i < static_cast<int>(unused_byte_set.size_bytes()); i += 4) {
    unused_byte_set.data()[i] = 0xFF;
  }
  Image rgb_last_pixel(7, 3);
  rgb_last_pixel.set_pixel(6, 2, Rgb{1, 0, 0});
  const Case cases[] = {
      {"black BGRX", black(), true},
      {"black RGB", Image(7, 3), true},
      {"BGRX with only the unused byte set", unused_byte_set, true},
      {"BGRX, last pixel blue 1", picture(), false},
      {"RGB, last pixel red 1", rgb_last_pixel, false},
      {"nothing", Image(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_entirely_black(c.image), c.black) << c.what;
}

// How one window is read over a run of ticks.
TEST(CaptureRoute, ChoosesTheWayThatShowsThePicture) {
  struct Case {
    const char* what;
    std::vector<std::optional<Image>> copies;
    std::vector<std::optional<Image>> renders;
    int ticks;
    Method method;  // after the last tick
    int copy_calls;
    int render_calls;
    bool last_shows_picture;
  };
  // The tick that decides for render makes both calls and delivers the render's picture, which
  // gives 1 copy and 5 renders in 5 ticks. In the late emulator case tick 0 copies and renders,
  // tick 1 only copies because of the wait after a black render, and tick 2 gets the picture by
  // copy: 4 copies and 1 render after 4 ticks.
  const std::vector<Case> cases = {
      {"a GDI window: copied from the start, never rendered",
       {picture()},
       {picture()},
       5,
       Method::copy,
       5,
       0,
       true},
      {"a GDI window that fades to black later: still only copied",
       {picture(), black(), black()},
       {picture()},
       5,
       Method::copy,
       5,
       0,
       false},
      {"an OpenGL window: black copy, render shows it, rendered from then on",
       {black()},
       {picture()},
       5,
       Method::render,
       1,
       5,
       true},
      {"an emulator that draws late: the copy shows it on the third tick",
       {black(), black(), picture()},
       {black()},
       4,
       Method::copy,
       4,
       1,
       true},
      {"a render that fails counts as a black one",
       {black(), picture()},
       {std::nullopt},
       3,
       Method::copy,
       3,
       1,
       true},
      {"a failed copy decides nothing and asks for no render",
       {std::nullopt, picture()},
       {picture()},
       2,
       Method::copy,
       2,
       0,
       true},
  };
  for (const Case& c : cases) {
    ScriptedSource source;
    source.copies = c.copies;
    source.renders = c.renders;
    CaptureRoute route;
    Image into;
    bool captured = false;
    // Only the last tick's result is kept, since the case with a failed copy may fail on its first
    // tick.
    for (int tick = 0; tick < c.ticks; ++tick) captured = route.capture(source, kGame, into);
    EXPECT_EQ(route.method(), c.method) << c.what;
    EXPECT_EQ(source.copy_calls, c.copy_calls) << c.what;
    EXPECT_EQ(source.render_calls, c.render_calls) << c.what;
    EXPECT_TRUE(captured) << c.what;
    EXPECT_EQ(!is_entirely_black(into), c.last_shows_picture) << c.what;
  }
}

TEST(CaptureRoute, BlackCopyWithAFailedRenderGivesTheBlackPictureAtTheCopysSize) {
  // The failed render leaves a grey 3 x 3 image in whatever it was given. The 8 x 5 black result
  // shows that the copy's picture outlives that attempt.
  ScriptedSource source;
  source.copies = {black(8, 5)};
  source.renders = {std::nullopt};
  CaptureRoute route;
  Image into;
  ASSERT_TRUE(route.capture(source, kGame, into));
  EXPECT_EQ(source.render_calls, 1);
  EXPECT_EQ(into.width(), 8);
  EXPECT_EQ(into.height(), 5);
  EXPECT_EQ(into.format(), PixelFormat::bgrx);
  EXPECT_TRUE(is_entirely_black(into));
}

TEST(CaptureRoute, AWindowThatStaysBlackIsRenderedLessAndLessOften) {
  ScriptedSource source;
  source.copies = {black()};
  source.renders = {black()};
  CaptureRoute route;
  Image into;
  std::vector<int> render_ticks;
  for (int tick = 0; tick < 200; ++tick) {
    // The source keeps only a total, so a change in the count during one capture marks this tick
    // as a render tick.
    const int before = source.render_calls;
    ASSERT_TRUE(route.capture(source, kGame, into));
    if (source.render_calls != before) render_ticks.push_back(tick);
  }
  // Waits of 1, 2, 4, ... black copies between renders, never more than
  // the longest wait.
  const std::vector<int> expected = {0, 2, 5, 10, 19, 36, 69, 102, 135, 168};
  // The gap between two entries is the wait plus the render's own tick: 5 to 10 is four black
  // copies and then a render. From 36 on the gap stays at 33, so the wait stops growing at 32.
  EXPECT_EQ(render_ticks, expected);
  EXPECT_EQ(route.method(), Method::undecided);
  EXPECT_EQ(source.copy_calls, 200);
}

TEST(CaptureRoute, AHiddenOrMinimizedWindowIsNotRenderedUntilItIsShown) {
  ScriptedSource source;
  source.copies = {black()};
  source.renders = {picture()};
  source.shown = false;
  CaptureRoute route;
  Image into;
  // Hidden ticks must not count as render attempts. If they did, attempts at ticks 0 and 2 would
  // leave a wait of two, and the render expected on the first shown tick would not come.
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(route.capture(source, kGame, into));
  EXPECT_EQ(source.render_calls, 0);
  EXPECT_EQ(route.method(), Method::undecided);
  source.shown = true;
  ASSERT_TRUE(route.capture(source, kGame, into));
  EXPECT_EQ(source.render_calls, 1);
  EXPECT_EQ(route.method(), Method::render);
  EXPECT_FALSE(is_entirely_black(into));
}

TEST(CaptureRoute, AnotherWindowIsDecidedAfresh) {
  ScriptedSource opengl;
  opengl.copies = {black()};
  opengl.renders = {picture()};
  CaptureRoute route;
  Image into;
  ASSERT_TRUE(route.capture(opengl, kGame, into));
  ASSERT_EQ(route.method(), Method::render);

  // The emulator restarted with plain output: a new window, copied.
  ScriptedSource surface;
  surface.copies = {picture()};
  surface.renders = {picture()};
  // The same route and target image go on with a new handle. Had the choice of render been carried
  // over, this tick would render and the counts below would be 0 copies and 1 render.
  ASSERT_TRUE(route.capture(surface, kOtherGame, into));
  EXPECT_EQ(route.method(), Method::copy);
  EXPECT_EQ(surface.copy_calls, 1);
  EXPECT_EQ(surface.render_calls, 0);
}

}  // namespace
}  // namespace velodial
