/*
 * Writes generated layout files, loads them into a DashboardLayout, and reads frames in which just
 * the sample points of that layout have been darkened. The layout text, the expected layouts and
 * the drawn frames share one set of coordinates, starting from digit_origin, knob_point and the
 * bar rows. DashboardLayoutFile supplies the loading, and DashboardReading builds on it by loading
 * the standard layout before each of its tests. Many cases edit the text by exact match, so moving
 * a coordinate means changing those literals as well.
 */
#include "core/dashboard_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace velodial {
namespace {

using ::testing::HasSubstr;

// The two colours lie well to either side of the default threshold of 128, so only the PixelLit
// test depends on its exact place.
constexpr Rgb kBackground{200, 200, 200};
constexpr Rgb kDark{20, 20, 20};  // a segment that is on

// Where the sample points of the test layout lie. Digit i has its origin at
// (100 + 60 i, 200); its segments are sampled around it like a seven-segment
// figure 20 wide and 40 high.
struct Segment {
  char letter;
  int dx, dy;
};
constexpr Segment kSegments[] = {{'a', 10, 0}, {'b', 20, 10}, {'c', 20, 30}, {'d', 10, 40},
                                 {'e', 0, 30}, {'f', 0, 10},  {'g', 10, 20}};
// Digit 3, for example, starts at (280, 200), so its segment a lies at (290, 200), the "a =
// 290,200" that the tests of bad points replace.
Point digit_origin(int i) { return {100 + 60 * i, 200}; }
Point knob_point(int position) { return {400 + 20 * (position - 1), 800}; }
// The rows lie below the digits, which end at y 240, and above the knob points at y 800, so no
// drawn part touches another. The same numbers stand as text in kRollbarSection and must change
// together with these.
constexpr int kFrontY = 700, kRearY = 720, kBrakeY = 740;

// The lit segments of each digit as the game draws it.
const char* const kDigitSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                        "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};

// Written with no space around the comma; the replacements in the tests search for exactly this
// form.
std::string point_text(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

std::string digit_section(int i) {
  std::string s = "[Digit " + std::to_string(i) + "]\n";
  for (const Segment& seg : kSegments) {
    const Point o = digit_origin(i);
    s += std::string(1, seg.letter) + " = " + point_text({o.x + seg.dx, o.y + seg.dy}) + "\n";
  }
  return s;
}

// Ends with a line break so that a test can cut the whole section out and leave the sections
// around it intact. The ends 100 and 180 give eight cells of 10 pixels.
const std::string kRollbarSection =
    "[Rollbar]\n"
    "Bars_min_x = 100\n"
    "Bars_max_x = 180\n"
    "Front_rollbar_y = 700\n"
    "Rear_rollbar_y = 720\n"
    "Brake_y = 740\n";

std::string knob_section() {
  std::string s = "[Boost knob]\n";
  for (int k = 1; k <= 9; ++k)
    s += "Boost_knob_" + std::to_string(k) + " = " + point_text(knob_point(k)) + "\n";
  return s;
}

// The layout text with the Rollbar and knob sections placed before the digit
// section of the given index (by default after the last digit section).
std::string layout_text(int digits = 17, int rollbar_before = 99, int knob_before = 99) {
  // The default of 99 is cut down to the digit count, which stands for the place after the last
  // digit section.
  rollbar_before = std::min(rollbar_before, digits);
  knob_before = std::min(knob_before, digits);
  std::string s = "# test dashboard\n";
  // Runs one step past the last digit so that sections placed at the end are still written. With
  // 17 digits, step 17 writes Rollbar and then the knob section but no digit; with 0 digits, the
  // only step writes just those two.
  for (int i = 0; i <= digits; ++i) {
    if (i == rollbar_before) s += kRollbarSection;
    if (i == knob_before) s += knob_section();
    if (i < digits) s += digit_section(i);
  }
  return s;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is replaced. A search text that no longer occurs fails the test here, so
  // a case cannot go on unnoticed with an unchanged layout.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

int line_of(const std::string& text, const std::string& what) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  // Counts the line breaks before the first match and adds one, so a match on the first line gives
  // 1.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

class DashboardLayoutFile : public ::testing::Test {
 protected:
  DashboardLayout load(const std::string& text) {
    const auto path = dir_ / "dash_reader.ini";
    // The stream is a temporary: it is destroyed at the end of this statement, which writes out
    // and closes the file before the next line reads it.
    std::ofstream(path) << text;
    return read_ini_to_numbers_and_rollbar(path);
  }
  // Returns the message of the SettingsError that the text must cause. A text that loads is
  // recorded as a failure and gives an empty string; an exception of another type passes through
  // and fails the test.
  std::string load_error(const std::string& text) {
    try {
      load(text);
    } catch (const SettingsError& e) {
      return e.what();
    }
    ADD_FAILURE() << "the layout loaded";
    return {};
  }

  // Has to be declared before dir_, because members are initialised in order of declaration and
  // dir_ takes its path from here.
  test::ScratchDir scratch_{"dash"};
  const std::filesystem::path dir_ = scratch_.path();
};

void expect_standard_layout(const DashboardLayout& layout, std::size_t digits = 17) {
  // Stops this function when the count is wrong, so the loop below does not index past the end. It
  // does not stop the calling test.
  ASSERT_EQ(layout.digit_probes.size(), digits);
  for (std::size_t i = 0; i < digits; ++i) {
    SCOPED_TRACE("digit " + std::to_string(i));
    const Point o = digit_origin(static_cast<int>(i));
    DigitProbe expected;
    for (const Segment& seg : kSegments)
      expected[std::string(1, seg.letter)] = {o.x + seg.dx, o.y + seg.dy};
    // Compares whole maps, so a surplus letter fails as surely as a missing or misplaced one.
    EXPECT_EQ(layout.digit_probes[i], expected);
  }
  EXPECT_EQ(layout.bars_x1, 100);
  EXPECT_EQ(layout.bars_x2, 180);
  EXPECT_EQ(layout.f_rollbar_y, kFrontY);
  EXPECT_EQ(layout.r_rollbar_y, kRearY);
  EXPECT_EQ(layout.brake_y, kBrakeY);
  // Knob positions are numbered from 1 in the file and stored from index 0.
  for (int k = 1; k <= 9; ++k)
    EXPECT_EQ(layout.boostxy[static_cast<std::size_t>(k - 1)], knob_point(k));
}

// --- Loading --------------------------------------------------------------

TEST_F(DashboardLayoutFile, RollbarAndKnobSectionsMayStandAnywhere) {
  struct Case {
    const char* name;
    int rollbar_before, knob_before;
  };
  // The two numbers are the digit sections that Rollbar and the knob section are put in front of.
  // With 6 and 11 they split the digits into three groups, and the indexes must still run on from
  // 0 to 16.
  const Case cases[] = {
      {"both after the digits", 99, 99},
      {"both before the digits", 0, 0},
      {"between the digits", 6, 11},
      {"knob first, rollbar last", 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_standard_layout(load(layout_text(17, c.rollbar_before, c.knob_before)));
  }
}

TEST_F(DashboardLayoutFile, KeepsDigitSectionsBeyondTheSeventeenth) {
  // The two extra digits still lie inside the frame: digit 18 starts at x 1180 and reaches 1200.
  expect_standard_layout(load(layout_text(19)), 19);
}

TEST_F(DashboardLayoutFile, SegmentLettersMayBeUpperCase) {
  const DashboardLayout layout =
      load(replaced(layout_text(), "[Digit 2]\na = 230,200", "[Digit 2]\nA = 230,200"));
  // The expected maps have lower-case keys, so equality shows that "A" was stored as "a".
  expect_standard_layout(layout);
}

TEST_F(DashboardLayoutFile, DefaultEntriesJoinEveryDigitSectionWithoutShiftingIndexes) {
  const std::string text = "[DEFAULT]\nh = 5,5\n" + layout_text();
  const DashboardLayout layout = load(text);
  ASSERT_EQ(layout.digit_probes.size(), 17u);
  for (std::size_t i = 0; i < 17; ++i) {
    SCOPED_TRACE("digit " + std::to_string(i));
    // Seven segments of its own and the shared h. The count of 17 above shows that [DEFAULT] does
    // not become a digit section itself.
    EXPECT_EQ(layout.digit_probes[i].size(), 8u);
    EXPECT_EQ(layout.digit_probes[i].at("h"), (Point{5, 5}));
    EXPECT_EQ(layout.digit_probes[i].at("a"),
              (Point{digit_origin(static_cast<int>(i)).x + 10, 200}));
  }
}

TEST_F(DashboardLayoutFile, AcceptsPointsOnTheFrameEdges) {
  // The frame is 1280 x 960, so 1279 and 959 are the last valid coordinates. This change falls in
  // digit 0 and the next in digit 1, whose g lies at 160 + 10.
  std::string text = replaced(layout_text(), "a = 110,200", "a = 0,0");
  text = replaced(text, "g = 170,220", "g = 1279,959");
  // Also shows that spaces around the comma are accepted.
  text = replaced(text, "Boost_knob_9 = 560,800", "Boost_knob_9 = 1279 , 959");
  // The ninth bar sample at 1275 is the frame's fifth column from the right.
  text =
      replaced(text, "Bars_min_x = 100\nBars_max_x = 180", "Bars_min_x = 1190\nBars_max_x = 1270");
  text = replaced(text, "Brake_y = 740", "Brake_y = 959");
  text = replaced(text, "Front_rollbar_y = 700", "Front_rollbar_y = 0");
  const DashboardLayout layout = load(text);
  EXPECT_EQ(layout.digit_probes[0].at("a"), (Point{0, 0}));
  EXPECT_EQ(layout.digit_probes[1].at("g"), (Point{1279, 959}));
  EXPECT_EQ(layout.boostxy[8], (Point{1279, 959}));
  EXPECT_EQ(bar_sample_x(layout, 8), 1275);
}

TEST_F(DashboardLayoutFile, MissingRollbarSectionGivesItsOwnMessage) {
  const std::string message = "Rollbar section is missing in the INI file.";
  // Compared whole, so this message must hold no file name or line number, unlike the others,
  // which are searched for pieces.
  EXPECT_EQ(load_error(replaced(layout_text(), kRollbarSection, "")), message);
  // Section names keep their case: [rollbar] is not [Rollbar] (and is not
  // reported as a digit section with strange points either).
  EXPECT_EQ(load_error(replaced(layout_text(), "[Rollbar]", "[rollbar]")), message);
  // Checked before anything else in the file.
  EXPECT_EQ(
      load_error(replaced(replaced(layout_text(3), kRollbarSection, ""), "a = 110,200", "a = 110")),
      message);
}

TEST_F(DashboardLayoutFile, RejectsBadPointsAndValuesNamingWhere) {
  struct Case {
    const char* name;
    std::string from, to;  // the change to the good layout
    std::string section, key, what;
  };
  // A bar is judged by its sample points, not by its ends, and the message names the end nearer to
  // the bad sample. From -10 to 70 the cells are 10 wide and the first sample falls at -5, which
  // is blamed on Bars_min_x. Bar values must be written as integers, so even "100.0" is refused;
  // "72O" ends in a letter.
  const Case cases[] = {
      {"one integer", "a = 290,200", "a = 290", "Digit 3", "a", "not a point"},
      {"three integers", "a = 290,200", "a = 290,200,5", "Digit 3", "a", "not a point"},
      {"a fraction", "a = 290,200", "a = 290.5,200", "Digit 3", "a", "not a point"},
      {"words", "c = 300,230", "c = left,top", "Digit 3", "c", "not a point"},
      {"right of the frame", "a = 290,200", "a = 1280,200", "Digit 3", "a", "outside"},
      {"left of the frame", "a = 290,200", "a = -1,200", "Digit 3", "a", "outside"},
      {"below the frame", "g = 290,220", "g = 290,960", "Digit 3", "g", "outside"},
      {"knob point below the frame", "Boost_knob_5 = 480,800", "Boost_knob_5 = 480,960",
       "Boost knob", "Boost_knob_5", "outside"},
      {"knob point of one integer", "Boost_knob_5 = 480,800", "Boost_knob_5 = 480", "Boost knob",
       "Boost_knob_5", "not a point"},
      {"knob point of three integers", "Boost_knob_1 = 400,800", "Boost_knob_1 = 400,800,1",
       "Boost knob", "Boost_knob_1", "not a point"},
      // Cells of 9.875: the ninth sample, half a cell right of Bars_max_x,
      // falls at 1283.
      {"ninth bar sample right of the frame", "Bars_min_x = 100\nBars_max_x = 180",
       "Bars_min_x = 1200\nBars_max_x = 1279", "Rollbar", "Bars_max_x", "outside"},
      {"first bar sample left of the frame", "Bars_min_x = 100\nBars_max_x = 180",
       "Bars_min_x = -10\nBars_max_x = 70", "Rollbar", "Bars_min_x", "outside"},
      {"bar row below the frame", "Front_rollbar_y = 700", "Front_rollbar_y = 960", "Rollbar",
       "Front_rollbar_y", "outside"},
      {"bar row above the frame", "Brake_y = 740", "Brake_y = -1", "Rollbar", "Brake_y", "outside"},
      {"bar row not an integer", "Rear_rollbar_y = 720", "Rear_rollbar_y = 72O", "Rollbar",
       "Rear_rollbar_y", "not an integer"},
      {"bar end not an integer", "Bars_min_x = 100", "Bars_min_x = 100.0", "Rollbar", "Bars_min_x",
       "not an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = replaced(layout_text(), c.from, c.to);
    const std::string message = load_error(text);
    // The line of the named key, which may be the second line of the change.
    const int line = line_of(text, c.to) + line_of(c.to, c.key + " =") - 1;
    // In the case of the ninth bar sample the key stands on the second line of the change, so the
    // line is that of the change plus 2 minus 1.
    const std::string where = "dash_reader.ini, line " + std::to_string(line) + ": key \"" + c.key +
                              "\" in section [" + c.section + "]";
    EXPECT_THAT(message, HasSubstr(where));
    EXPECT_THAT(message, HasSubstr(c.what));
  }
}

TEST_F(DashboardLayoutFile, RejectsMissingPartsNamingThem) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> parts;  // pieces the message must hold
  };
  // The DEFAULT entry reaches the digits by inheritance, so its error names Digit 0, the first
  // section that received it, together with the line on which it was written.
  const Case cases[] = {
      {"sixteen digit sections", layout_text(16), {"dash_reader.ini", "16 digit sections", "17"}},
      {"no digit sections", layout_text(0), {"dash_reader.ini", "0 digit sections"}},
      {"no knob section",
       replaced(layout_text(), knob_section(), ""),
       {"dash_reader.ini", "[Boost knob]"}},
      {"a knob point missing",
       replaced(layout_text(), "Boost_knob_7 = 520,800\n", ""),
       {"dash_reader.ini", "Boost_knob_7", "[Boost knob]"}},
      {"a bar row missing",
       replaced(layout_text(), "Brake_y = 740\n", ""),
       {"dash_reader.ini", "Brake_y", "[Rollbar]"}},
      // A DEFAULT entry joins every digit section, so it must be a point too;
      // the message points at the DEFAULT line.
      {"a DEFAULT entry that is no point",
       "[DEFAULT]\nnote = dash of the 1994 car\n" + layout_text(),
       {"dash_reader.ini, line 2: key \"note\" in section [Digit 0]", "not a point"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = load_error(c.text);
    for (const std::string& part : c.parts) EXPECT_THAT(message, HasSubstr(part));
  }
}

// --- Drawing frames -------------------------------------------------------

Image blank_frame() {
  // A new image is black, and black counts as lit, so the frame must be filled with the light
  // background before anything is drawn.
  Image frame(kFrameWidth, kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) frame.set_pixel(x, y, kBackground);
  return frame;
}

void light_segments(Image& frame, const DigitProbe& probe, const std::string& letters) {
  for (char letter : letters) {
    // at() throws for a letter that the probe lacks, so a misspelt segment stops the test instead
    // of being skipped.
    const Point p = probe.at(std::string(1, letter));
    frame.set_pixel(p.x, p.y, kDark);
  }
}

// Seventeen characters, one per digit; a blank leaves the digit with no
// segment on.
void draw_digits(Image& frame, const DashboardLayout& layout, const std::string& digits) {
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == ' ') continue;
    // The character is used as an index, so the text may hold only the digits 0 to 9 and blanks,
    // and no more characters than the layout has digits.
    light_segments(frame, layout.digit_probes[i], kDigitSegments[digits[i] - '0']);
  }
}

// A bar lit in its first `cells` cells of width (x2 - x1) / 8; 9 lights also
// the half cell beyond Bars_max_x where the ninth sample lies.
void draw_bar(Image& frame, const DashboardLayout& layout, int y, int cells) {
  const double cell = (layout.bars_x2 - layout.bars_x1) / 8.0;
  // The end is exclusive: three cells cover 100 to 129 and with them the samples at 105, 115 and
  // 125. Nine cells reach 189, past the last sample at 185, and zero cells draw nothing.
  const int end = layout.bars_x1 + static_cast<int>(cell * cells);
  for (int x = layout.bars_x1; x < end; ++x) frame.set_pixel(x, y, kDark);
}

void light_knob(Image& frame, const DashboardLayout& layout, int position) {
  const Point p = layout.boostxy[static_cast<std::size_t>(position - 1)];
  frame.set_pixel(p.x, p.y, kDark);
}

class DashboardReading : public DashboardLayoutFile {
 protected:
  void SetUp() override {
    DashboardLayoutFile::SetUp();
    // Each test gets its own fixture object, so a layout altered in one test does not reach
    // another.
    layout_ = load(layout_text());
  }
  DashboardReadings read(const Image& frame) {
    return read_dashboard(NormalizedFrame(frame), layout_);
  }
  DashboardLayout layout_;
};

TEST_F(DashboardReading, ComposesTheValuesFromTheDigits) {
  struct Case {
    std::string digits;  // rpm 4, boost 2, temp 3, fuel 4, mph 3, gear 1
    int rpm, boost, temp;
    double fuel;
    int mph, gear;
  };
  // The first text splits into 1234, 56, 789, 12.34, 567 and 8. In the one with blanks, fuel is
  // made of blank, blank, 5, blank, which gives 00.50, and the last four characters 1856 are 185
  // mph and gear 6.
  const Case cases[] = {
      {"12345678912345678", 1234, 56, 789, 12.34, 567, 8},
      {"98765432109876543", 9876, 54, 321, 9.87, 654, 3},
      {"00000000000000000", 0, 0, 0, 0.0, 0, 0},
      // Blank leading digits read 0.
      {" 850 9 95  5 1856", 850, 9, 95, 0.5, 185, 6},
      {"99999999999999999", 9999, 99, 999, 99.99, 999, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.digits + "\"");
    Image frame = blank_frame();
    draw_digits(frame, layout_, c.digits);
    const DashboardReadings r = read(frame);
    EXPECT_EQ(r.rpm, c.rpm);
    EXPECT_EQ(r.boost, c.boost);
    EXPECT_EQ(r.temp, c.temp);
    EXPECT_DOUBLE_EQ(r.fuel, c.fuel);
    EXPECT_EQ(r.mph, c.mph);
    EXPECT_EQ(r.gear, c.gear);
  }
}

TEST_F(DashboardReading, ReadsEveryDigitAtEveryPlace) {
  for (int shift = 0; shift < 10; ++shift) {
    std::string digits;
    // Place i shows (i + shift) mod 10, so over the ten shifts each of the 17 places shows each
    // digit once.
    for (int i = 0; i < 17; ++i) digits += static_cast<char>('0' + (i + shift) % 10);
    SCOPED_TRACE(digits);
    Image frame = blank_frame();
    draw_digits(frame, layout_, digits);
    const DashboardReadings r = read(frame);
    // std::stoi reads in base 10 by default, so the leading zero of "0123" gives 123 and not an
    // octal number.
    EXPECT_EQ(r.rpm, std::stoi(digits.substr(0, 4)));
    EXPECT_EQ(r.boost, std::stoi(digits.substr(4, 2)));
    EXPECT_EQ(r.temp, std::stoi(digits.substr(6, 3)));
    EXPECT_DOUBLE_EQ(r.fuel, std::stod(digits.substr(9, 2) + "." + digits.substr(11, 2)));
    EXPECT_EQ(r.mph, std::stoi(digits.substr(13, 3)));
    EXPECT_EQ(r.gear, digits[16] - '0');
  }
}

TEST_F(DashboardReading, FuelIsSummedLeftToRightInDouble) {
  Image frame = blank_frame();
  draw_digits(frame, layout_, "         1234    ");
  // 10 + 2 + 0.1 * 3 + 0.01 * 4, each step rounded in double.
  double expected = 10.0;
  expected += 2.0;
  expected += 0.1 * 3;
  expected += 0.01 * 4;
  EXPECT_EQ(read(frame).fuel, expected);
  EXPECT_DOUBLE_EQ(read(frame).fuel, 12.34);
}

TEST_F(DashboardReading, OnlyExactSegmentSetsAreDigits) {
  // The gear digit, read on its own.
  struct Case {
    std::string lit;
    int digit;
  };
  // A set that matches no digit gives 0, the same value as a drawn zero, so the reading cannot
  // tell the two apart. One segment too many or too few is enough: "bcg" is not read as 1, nor
  // "abcf" as 7.
  const Case cases[] = {
      {"bc", 1},      {"abcf", 0},  // a seven drawn with the upper-left segment
      {"", 0},        {"abc", 7},  {"abcdfg", 9}, {"acdefg", 6},
      {"abcdefg", 8}, {"bcg", 0},  {"g", 0},      {"abcdeg", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.lit + "\"");
    Image frame = blank_frame();
    // Digit 16 is the last one and alone makes up the gear, so no other digit affects the value.
    light_segments(frame, layout_.digit_probes[16], c.lit);
    EXPECT_EQ(read(frame).gear, c.digit);
  }
}

TEST_F(DashboardReading, ALitLetterOutsideAToGSpoilsTheDigit) {
  const DashboardLayout layout = load("[DEFAULT]\nh = 5,5\n" + layout_text());
  Image frame = blank_frame();
  draw_digits(frame, layout, "12345678912345678");
  EXPECT_EQ(read_dashboard(NormalizedFrame(frame), layout).rpm, 1234);
  // This one pixel belongs to all 17 probes through the DEFAULT entry. Lighting it adds h to every
  // set of lit segments, so none matches a digit any more and the values drop to 0.
  frame.set_pixel(5, 5, kDark);
  const DashboardReadings r = read_dashboard(NormalizedFrame(frame), layout);
  EXPECT_EQ(r.rpm, 0);
  EXPECT_EQ(r.fuel, 0.0);
  EXPECT_EQ(r.gear, 0);
}

TEST_F(DashboardReading, BarsCountTheirLitCells) {
  struct Case {
    int cells;  // lit from the left; 9 reaches the sample beyond Bars_max_x
    int value;
  };
  // The value is the number of lit samples minus one, so an empty bar gives -1. With all nine lit
  // it is 0, the same as with one. Keep the entries in order of cells, because the check of the
  // rear bar uses that number as an index.
  const Case cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 3},
                        {5, 4},  {6, 5}, {7, 6}, {8, 7}, {9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cells) + " cells");
    // The three rows are read independently: each gets its own count.
    Image frame = blank_frame();
    draw_bar(frame, layout_, kFrontY, c.cells);
    draw_bar(frame, layout_, kRearY, 9 - c.cells);
    draw_bar(frame, layout_, kBrakeY, c.cells == 0 ? 3 : 0);
    const DashboardReadings r = read(frame);
    EXPECT_EQ(r.f_rollbar, c.value);
    // &c - cases is the index of this case, which equals its cells. The rear bar has 9 - cells
    // lit, so its value stands in the mirrored entry: with 2 cells in front, the rear has 7 and
    // reads 6.
    EXPECT_EQ(r.r_rollbar, cases[9 - (&c - cases)].value);
    EXPECT_EQ(r.brake, c.cells == 0 ? 2 : -1);
  }
}

TEST_F(DashboardReading, BarsAreSampledAtTheCellCentres) {
  // Bars from 100 to 180: cells of 10, samples at 105, 115, ..., 175 and 185.
  const int samples[] = {105, 115, 125, 135, 145, 155, 165, 175, 185};
  // Sample s lies at Bars_min_x plus s + 0.5 cells: 100 + 0.5 * 10 = 105 for the first and 100 +
  // 8.5 * 10 = 185 for the ninth.
  for (int s = 0; s < 9; ++s) EXPECT_EQ(bar_sample_x(layout_, s), samples[s]);

  Image frame = blank_frame();
  for (int x : {105, 115, 125}) frame.set_pixel(x, kFrontY, kDark);
  // These pixels lie right beside the centres, so the row must read as empty: a sample is one
  // pixel, not a neighbourhood.
  for (int x : {104, 114, 124, 106}) frame.set_pixel(x, kRearY, kDark);
  for (int x : samples) frame.set_pixel(x, kBrakeY, kDark);
  const DashboardReadings r = read(frame);
  EXPECT_EQ(r.f_rollbar, 2);
  EXPECT_EQ(r.r_rollbar, -1);
  EXPECT_EQ(r.brake, 0);
}

TEST_F(DashboardReading, BarCellsAreNotRoundedToWholePixels) {
  DashboardLayout layout = layout_;
  layout.bars_x1 = 100;
  layout.bars_x2 = 107;  // cells of 0.875: samples at 100.4375, 101.3125, ...
  // The position is cut down to a whole pixel, not rounded: sample 4 lies at 100 + 4.5 * 0.875 =
  // 103.9375 and gives 103, the same column as sample 3 at 103.0625.
  const int expected[] = {100, 101, 102, 103, 103, 104, 105, 106, 107};
  for (int s = 0; s < 9; ++s) EXPECT_EQ(bar_sample_x(layout, s), expected[s]) << "sample " << s;
}

TEST_F(DashboardReading, KnobIsTheFirstLitPosition) {
  struct Case {
    std::vector<int> lit;
    std::optional<int> position;
  };
  // The lowest lit position wins, in whatever order the points were drawn. With none lit the
  // result is empty rather than some position number.
  const Case cases[] = {
      {{1}, 1}, {{9}, 9}, {{3, 7}, 3}, {{7, 3}, 3}, {{5, 6, 7, 8, 9}, 5}, {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    Image frame = blank_frame();
    for (int k : c.lit) light_knob(frame, layout_, k);
    EXPECT_EQ(read(frame).boost_knob, c.position) << ::testing::PrintToString(c.lit);
  }
}

TEST(PixelLit, MeansDarkerThanTheThreshold) {
  struct Case {
    Rgb pixel;
    int threshold;
    bool lit;
  };
  // The sum of the three channels is compared with three times the threshold, and equality is not
  // lit. At 128 the limit is 384: {255, 0, 128} adds up to 383 and is lit, {255, 0, 129} adds up
  // to 384 and is not. At threshold 0 even black is not lit.
  const Case cases[] = {
      {{127, 128, 128}, 128, true},  {{128, 128, 128}, 128, false}, {{0, 0, 0}, 128, true},
      {{255, 255, 255}, 128, false}, {{255, 0, 128}, 128, true},    {{255, 0, 129}, 128, false},
      {{50, 50, 50}, 50, false},     {{50, 50, 50}, 51, true},      {{0, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_pixel_lit(c.pixel, c.threshold), c.lit)
        << int{c.pixel.r} << "," << int{c.pixel.g} << "," << int{c.pixel.b} << " / " << c.threshold;
  }
  // Without a second argument the threshold is 128; these two pixels lie just below it and exactly
  // on it.
  EXPECT_TRUE(is_pixel_lit(Rgb{127, 128, 128}));
  EXPECT_FALSE(is_pixel_lit(Rgb{128, 128, 128}));
}

TEST_F(DashboardReading, MarkingChangesExactlyTheDigitSamplePixels) {
  Image frame = blank_frame();
  draw_digits(frame, layout_, "12345678912345678");
  draw_bar(frame, layout_, kFrontY, 9);
  light_knob(frame, layout_, 4);
  const Image before = frame;

  Image& result = plot_lcd_locations(frame, layout_);
  // The marks go into the frame that was passed in and the result refers to that same frame, hence
  // the copy kept in before.
  EXPECT_EQ(&result, &frame);

  std::set<Point> digit_points;
  for (const DigitProbe& probe : layout_.digit_probes)
    for (const auto& entry : probe) digit_points.insert(entry.second);
  // A set drops duplicates, so the full 119 points show that no two segments share a pixel.
  ASSERT_EQ(digit_points.size(), 17u * 7u);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      // The lit bar and knob pixels must keep their colour. Red adds up to 255, below the limit of
      // 384, so a marked point counts as lit at the default threshold; take readings before
      // marking.
      const Rgb expected = digit_points.count({x, y}) ? Rgb{255, 0, 0} : before.pixel(x, y);
      ASSERT_EQ(frame.pixel(x, y), expected) << x << "," << y;
    }
}

// A frame as the watch tick sees it: half the size, inside black borders.
// Each capture pixel is the darkest of the 2 x 2 frame pixels it stands for,
// so every drawn sample survives.
Image bordered_half_size_capture(const Image& frame, int left, int top) {
  // A new image is black, so the borders need no drawing.
  Image capture(kFrameWidth / 2 + 2 * left, kFrameHeight / 2 + 2 * top);
  for (int y = 0; y < kFrameHeight / 2; ++y)
    for (int x = 0; x < kFrameWidth / 2; ++x) {
      Rgb darkest = frame.pixel(2 * x, 2 * y);
      // Keeping only the even pixels would lose samples at odd coordinates, such as the bar sample
      // at x 105, which shares capture pixel 52 with x 104.
      for (const Rgb p : {frame.pixel(2 * x + 1, 2 * y), frame.pixel(2 * x, 2 * y + 1),
                          frame.pixel(2 * x + 1, 2 * y + 1)})
        if (p.r + p.g + p.b < darkest.r + darkest.g + darkest.b) darkest = p;
      capture.set_pixel(left + x, top + y, darkest);
    }
  return capture;
}

TEST_F(DashboardReading, ReadsAFrameThroughACaptureWithBorders) {
  Image frame = blank_frame();
  draw_digits(frame, layout_, "48902143057311122");
  draw_bar(frame, layout_, kFrontY, 4);
  draw_bar(frame, layout_, kRearY, 8);
  draw_bar(frame, layout_, kBrakeY, 1);
  light_knob(frame, layout_, 6);
  const DashboardReadings direct = read(frame);
  EXPECT_DOUBLE_EQ(direct.fuel, 57.31);
  // The fields follow the order rpm, boost, temp, fuel, mph, gear, front bar, rear bar, brake,
  // knob. Fuel is taken from the reading itself because the comparison below is exact, and its
  // value has been checked just above.
  DashboardReadings expected{4890, 21, 430, direct.fuel, 112, 2, 3, 7, 0, 6};
  EXPECT_EQ(direct, expected);

  const Image capture = bordered_half_size_capture(frame, 24, 16);
  const auto [normalized, box] = crop_black_borders_with_coords(capture);
  // The right and bottom edges are exclusive. The crop can find exactly this box because the
  // frame's light background sets it off from the black border.
  ASSERT_EQ(box, (CropBox{24, 16, 24 + 640, 16 + 480}));
  EXPECT_EQ(read_dashboard(normalized, layout_), direct);
}

TEST(DashboardReadingByHand, SamplesOutsideTheFrameAreNotLit) {
  // Only a layout built in code can hold such points; the loader rejects them.
  DashboardLayout layout;
  // Each digit has b outside the frame and c inside it. If the outside point counted as lit, the
  // set would be "bc" and the digits would read 1.
  layout.digit_probes.assign(17, DigitProbe{{"b", {-5, 10}}, {"c", {10, 10}}});
  layout.bars_x1 = 1270;
  // Cells of 2.5 pixels put the fifth sample at 1281.25, the first one outside the frame. If
  // outside samples counted as lit, all nine would be and the bars would read 0 instead of 3.
  layout.bars_x2 = 1290;
  layout.f_rollbar_y = layout.r_rollbar_y = layout.brake_y = 10;
  layout.boostxy.fill(Point{2000, 10});
  const Image frame(kFrameWidth, kFrameHeight);  // black: every inside sample is lit
  const DashboardReadings r = read_dashboard(NormalizedFrame(frame), layout);
  EXPECT_EQ(r.gear, 0);       // only c lit: no digit
  EXPECT_EQ(r.f_rollbar, 3);  // samples at 1271, 1273, 1276 and 1278 lit; 1281 is not
  EXPECT_EQ(r.boost_knob, std::nullopt);
}

}  // namespace
}  // namespace velodial
