// The demo's dashboard in other layouts: every kept layout file, drawn
// through one session's pictures at several window sizes, is read exactly by
// Velodial's own reader through the reader layout and reference pixels the
// demo writes for it, parsed by the system's own loaders. The bundled layout
// draws exactly what it drew before layouts existed.

#include "tools/demo/demo_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/image_processing.h"
#include "core/settings.h"
#include "demo_states.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_session.h"

namespace velodial::demo {
namespace {

const std::filesystem::path kLayoutDir =
    std::filesystem::path(VELODIAL_SOURCE_DIR) / "tools" / "demo" / "layouts";

std::vector<std::filesystem::path> kept_layout_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kLayoutDir)) {
    if (entry.path().extension() == ".ini") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint64_t fnv1a(const Image& image) {
  std::uint64_t h = 1469598103934665603ULL;
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = image.row(y);
    for (int i = 0; i < image.row_bytes(); ++i) {
      h ^= row[i];
      h *= 1099511628211ULL;
    }
  }
  return h;
}

// Pictures of the bundled dashboard as they were drawn before the layouts:
// the picture and its 800 x 600 window, by a hash of their bytes.
TEST(DemoLayout, BundledLayoutDrawsByteForByteAsBefore) {
  struct Case {
    DemoState state;
    std::uint64_t picture;
    std::uint64_t window;
  };
  auto with = [](DemoState s, View view, double distance) {
    s.view = view;
    s.distance = distance;
    return s;
  };
  const std::vector<Case> cases = {
      {DemoState{}, 0x34b8d5ad9f646843ULL, 0x24df483d4bde60edULL},
      {cockpit_state(8888, 88, 888, 8888, 888, 8, 7, 7, 7, 9), 0xdca8e963d48c4123ULL,
       0x69bd25fa4883e9f5ULL},
      {with(cockpit_state(0, 0, 0, 0, 0, 0, -1, -1, -1, 1), View::cockpit, 12.5),
       0xe581afbccd865cfbULL, 0xda6b7b35baaa39f1ULL},
      {with(cockpit_state(1234, 56, 789, 1203, 405, 6, 0, 1, 2, 4), View::cockpit, 77.7),
       0xb93b53a639f0f59fULL, 0x57183eb096b2baedULL},
      {with(cockpit_state(9870, 65, 210, 9807, 230, 3, 5, 3, 1, 7), View::chase, 3.0),
       0x2ff6eecf430c1f7eULL, 0xe855f0127943f11fULL},
      {with(DemoState{}, View::chase, 123.4), 0x2a620f939d4059baULL, 0xdd90517923dbbf07ULL},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    for (const DemoLayout* layout :
         {&default_demo_layout(), static_cast<const DemoLayout*>(nullptr)}) {
      Image picture;
      if (layout) {
        render_picture(cases[i].state, *layout, picture);
      } else {
        render_picture(cases[i].state, picture);
      }
      Image window;
      compose_window(picture, 800, 600, window);
      EXPECT_EQ(fnv1a(picture), cases[i].picture);
      EXPECT_EQ(fnv1a(window), cases[i].window);
    }
  }
  // The bundled layout file is still exactly what the demo writes for it.
  EXPECT_EQ(dash_reader_ini_text(),
            file_text(std::filesystem::path(VELODIAL_CONFIG_DIR) / "dash_reader.ini"));
  EXPECT_EQ(dash_reader_ini_text(), dash_reader_ini_text(default_demo_layout()));
}

// The truth the demo writes for a layout, read back by the system's loaders
// as a driver's files would be.
struct Truth {
  DashboardLayout reader;
  CockpitPixels reference;
};

Truth truth_of(const DemoLayout& layout) {
  const SettingsFile dash = SettingsFile::parse(dash_reader_ini_text(layout), "dash_reader.ini");
  const SettingsFile detection =
      SettingsFile::parse("[Cockpit detection]\n" + cockpit_detection_text(layout), "velodial.ini",
                          SettingsFile::KeyCase::keep);
  return {read_ini_to_numbers_and_rollbar(dash), read_cockpit_pixels(detection)};
}

std::string describe(const SessionStep& step) { return session_line("picture", step); }

TEST(DemoLayout, EveryKeptLayoutIsReadExactlyInEverySessionPicture) {
  const std::vector<std::filesystem::path> files = kept_layout_files();
  ASSERT_GE(files.size(), 5u) << "the layouts kept in " << kLayoutDir.string();
  struct Size {
    int width;
    int height;
  };
  // The emulator's default, a 4:3 window with bars, an uneven wide one and
  // the bare picture.
  const std::vector<Size> sizes = {{640, 400}, {800, 600}, {1366, 768}, {320, 200}};
  std::vector<DemoLayout> layouts = {default_demo_layout()};
  for (const auto& file : files) layouts.push_back(read_demo_layout(file));
  for (const DemoLayout& layout : layouts) {
    SCOPED_TRACE("layout " + (layout.name.empty() ? std::string("bundled") : layout.name));
    EXPECT_TRUE(layout_problems(layout).empty());
    const Truth truth = truth_of(layout);
    EXPECT_EQ(truth.reader.digit_probes, reader_layout(layout).digit_probes);
    for (const std::uint64_t seed : {1ULL, 29ULL}) {
      const std::vector<SessionStep> steps = session_steps(seed);
      for (const Size& size : sizes) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " window " + std::to_string(size.width) +
                     "x" + std::to_string(size.height));
        Image window;
        for (const SessionStep& step : steps) {
          SCOPED_TRACE(describe(step));
          session_picture(step.state, layout, size.width, size.height, window);
          const auto [frame, box] = crop_black_borders_with_coords(window);
          const bool cockpit = step.state.view == View::cockpit;
          ASSERT_EQ(is_in_cockpit_view(frame, truth.reference), cockpit);
          if (cockpit) expect_reads_back(read_dashboard(frame, truth.reader), step.state);
        }
      }
    }
  }
}

// A kept layout that drew the bundled dashboard in all but its name would
// test nothing new: each differs in its geometry and its colours.
TEST(DemoLayout, KeptLayoutsDifferFromTheBundledOneAndEachOther) {
  std::set<std::string> readers = {dash_reader_ini_text(default_demo_layout())};
  for (const auto& file : kept_layout_files()) {
    SCOPED_TRACE(file.string());
    DemoLayout layout = read_demo_layout(file);
    EXPECT_NE(layout.lit, default_demo_layout().lit);
    layout.name.clear();
    EXPECT_TRUE(readers.insert(dash_reader_ini_text(layout)).second);
  }
}

TEST(DemoSession, ShowsEverythingACalibrationNeedsAndDiffersBySeed) {
  const std::vector<SessionStep> steps = session_steps(5);
  std::set<int> gears, front, rear, brake, knob;
  std::set<double> distances;
  int chase = 0;
  for (const SessionStep& step : steps) {
    const DemoState& s = step.state;
    distances.insert(s.distance);
    if (s.view == View::chase) {
      ++chase;
      continue;
    }
    gears.insert(s.gear);
    front.insert(s.front_rollbar);
    rear.insert(s.rear_rollbar);
    brake.insert(s.brake);
    knob.insert(s.knob);
    EXPECT_GE(s.rpm, 0);
    EXPECT_LE(s.rpm, 9999);
    EXPECT_LE(s.boost, 99);
    EXPECT_LE(s.mph, 999);
  }
  EXPECT_EQ(gears, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  const std::set<int> all_bars = {-1, 0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(front, all_bars);
  EXPECT_EQ(rear, all_bars);
  EXPECT_EQ(brake, all_bars);
  EXPECT_EQ(knob, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_GE(chase, 2);
  EXPECT_EQ(distances.size(), steps.size()) << "the track view moves on in every picture";
  for (std::size_t i = 1; i < steps.size(); ++i) {
    EXPECT_LE(steps[i].state.fuel_hundredths, steps[i - 1].state.fuel_hundredths);
  }

  // The same seed gives the same session; another seed another one, picture
  // by picture.
  const std::vector<SessionStep> again = session_steps(5);
  const std::vector<SessionStep> other = session_steps(6);
  ASSERT_EQ(again.size(), steps.size());
  ASSERT_EQ(other.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(session_line("p", again[i]), session_line("p", steps[i]));
    EXPECT_NE(session_line("p", other[i]), session_line("p", steps[i])) << i;
  }
}

TEST(DemoLayout, LayoutTextReadsBackAsTheSameLayout) {
  for (const auto& file : kept_layout_files()) {
    SCOPED_TRACE(file.string());
    const DemoLayout layout = read_demo_layout(file);
    DemoLayout again = parse_demo_layout(demo_layout_text(layout), file.filename().string());
    EXPECT_EQ(again, layout);
  }
  // An empty file is the bundled layout under the file's name.
  DemoLayout empty = parse_demo_layout("", "plain.ini");
  EXPECT_EQ(empty.name, "plain");
  empty.name.clear();
  EXPECT_EQ(empty, default_demo_layout());
}

TEST(DemoLayout, BadLayoutFilesAreRejectedWithTheirReason) {
  struct Case {
    std::string text;
    std::string reason;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"[Digit]\nWidth = 8\n", "section [Digit] is not one of"},
      {"[Digits]\nDepth = 3\n", "key \"depth\""},
      {"[Digits]\nHeight = tall\n", "\"tall\" is not an integer"},
      {"[Digits]\nUnlit_visible = maybe\n", "needs yes or no"},
      {"[Colours]\nLit = 10, 20\n", "needs a colour"},
      {"[Colours]\nLit = 10, 20, 300\n", "needs a colour"},
      // Light segments on a dark ground: the reader's fixed rule takes the
      // dark ground for lit segments.
      {"[Colours]\nLit = 240, 240, 240\nUnlit = 30, 30, 30\nLcd_background = 0, 0, 0\n",
       "Lit 240,240,240 must be dark"},
      {"[Colours]\nLcd_background = 40, 40, 40\n", "Lcd_background 40,40,40 must be light"},
      // Ghosts as dark as the segments would read as lit; invisible ones
      // take the background's colour and so do not matter.
      {"[Colours]\nUnlit = 100, 100, 100\n", "Unlit 100,100,100 must be light"},
      {"[Digits]\nThickness = 5\n", "segment thickness 5 must be from 2 to 4"},
      {"[Digits]\nHeight = 31\n", "digit height 31 must be from 10 to 30"},
      {"[Digits]\nThickness = 4\nWidth = 10\nHeight = 15\n", "digit height 15 must be from 16"},
      {"[Digits]\nPitch = 8\n", "digit pitch 8 must be from 9"},
      {"[Numbers]\nBoost = 20,140\n", "Rpm (8,134 42x24) and Boost (20,134 22x24) overlap"},
      {"[Numbers]\nGear = 310,168\n",
       "Gear (310,162 17x24, labels included) must lie on the panel"},
      {"[Bars]\nRear_y = 143\n", "bar rows 142 and 143 must be at least bar height + 1 apart"},
      {"[Knob]\nRadius = 8\nDot_size = 4\n", "touch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_demo_layout(c.text, "bad.ini");
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.ini"), std::string::npos) << e.what();
    }
  }
  // Ghosts that are not drawn may have any colour.
  EXPECT_NO_THROW(
      parse_demo_layout("[Digits]\nUnlit_visible = no\n[Colours]\nUnlit = 0, 0, 0\n", "plain.ini"));
}

}  // namespace
}  // namespace velodial::demo
