// Start-up transcripts: what the real program prints, on which stream, and
// with which exit status, for each way the settings can be missing or wrong.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "child_process.h"
#include "scratch_dir.h"

namespace velodial::test {
namespace {

namespace fs = std::filesystem;

// Compared word for word and in this order, leading spaces included.
const std::vector<std::string> kBanner = {
    "ICR2 cockpit overlay script started - v2.0",
    "Configurations can be edited in velodial.ini, overlay.ini and dash_reader.ini",
    "Leave this program running in the background when you run ICR2 in DOSBox",
    "Once you are in ICR2:",
    "   Ctrl-S to take a screenshot with LCD reading points.",
    "   Ctrl-L to lock the DOSBox window location (prevents errors in black tunnels)",
};

// Gives each test an empty scratch directory that serves as the program's working directory. A
// test puts settings files there, runs the real binary and compares its output streams with
// transcripts built by the helpers below. Those helpers use dir_, so expected lines have to be
// built after SetUp has set it.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("startup");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // program starts. An existing file is replaced.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  void copy_default(const std::string& name) {
    // Without copy options copy_file fails when the target exists, so a loop that calls this again
    // has to remove the file first.
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / name, dir_ / name);
  }
  // Keeps every byte, newlines included, so that callers can append sections and work out line
  // numbers from the result. A file that cannot be opened gives an empty string.
  std::string slurp_default(const std::string& name) {
    std::ifstream in(fs::path(VELODIAL_CONFIG_DIR) / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sets no extra environment and names no text to stop at, so it suits start-ups that end by
  // themselves; RunPhaseStartupTest has run_briefly for those that go on waiting.
  ProcessResult run() { return run_process(VELODIAL_BINARY, {}, dir_); }

  // The program is started inside dir_ and is expected to print the full path, not the bare file
  // name.
  std::string layout_line() const {
    return "Looking for dashboard reader config file at: " + (dir_ / "dash_reader.ini").string();
  }
  std::string config_line() const {
    return "Loading config file at: " + (dir_ / "velodial.ini").string();
  }
  // The output shared by every start-up that gets past the layout file: the layout line, the
  // banner, then the line naming velodial.ini. Tests append what should follow, or compare it as
  // it is when the start-up should end there.
  std::vector<std::string> through_config_line() const {
    std::vector<std::string> lines{layout_line()};
    lines.insert(lines.end(), kBanner.begin(), kBanner.end());
    lines.push_back(config_line());
    return lines;
  }

  // Optional so that SetUp can create it, and create it anew when a test calls TearDown and SetUp
  // between its cases. dir_ is set along with it.
  std::optional<ScratchDir> scratch_;
  fs::path dir_;
};

// The directory is empty here. The path is announced before the file is looked for, and the banner
// must not appear.
TEST_F(StartupTest, WithoutLayoutFileOnlyTheAnnouncementAndNotFound) {
  const auto r = run();
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{layout_line(), "Configuration file not found!"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
}

// With a good layout file in place, the first thing missing is velodial.ini, so the banner and the
// second announcement come before the message.
TEST_F(StartupTest, WithoutMainSettingsTheBannerThenNotFound) {
  copy_default("dash_reader.ini");
  const auto r = run();
  auto expected = through_config_line();
  expected.push_back("Configuration file not found!");
  EXPECT_EQ(lines_of(r.out), expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(StartupTest, LayoutProblemsEndBeforeTheBanner) {
  const struct {
    const char* name;
    std::string layout;
    std::string error;
  } cases[] = {
      {"no Rollbar section", "[Boost knob]\nBoost_knob_1 = 1, 1\n",
       "Rollbar section is missing in the INI file."},
      {"Rollbar written in lower case", "[rollbar]\nBars_min_x = 1\n",
       "Rollbar section is missing in the INI file."},
      {"malformed line", "[Rollbar]\nBars_min_x 1\n",
       "dash_reader.ini, line 2: not a section header, an entry or a comment: \"Bars_min_x 1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("dash_reader.ini", c.layout);
    // Good main settings are present, so the layout file is the one thing that can end the run.
    copy_default("velodial.ini");
    const auto r = run();
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>{layout_line()});
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.error});
    EXPECT_EQ(r.exit_status, 1);
    // Makes room for the next turn, as copy_default does not overwrite.
    fs::remove(dir_ / "velodial.ini");
  }
}

TEST_F(StartupTest, MalformedMainSettingsEndAfterItsAnnouncement) {
  const std::string good = slurp_default("velodial.ini");
  // Keys are compared without regard to case, so LOOP_MS repeats loop_ms, and the message gives
  // the name in lower case. The line reported is that of the second occurrence.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"duplicate key", "[General]\nloop_ms = 50\nLOOP_MS = 60\n",
       "velodial.ini, line 3: duplicate key \"loop_ms\" in section [General]"},
      {"duplicate section", good + "\n[General]\n",
       "velodial.ini, line " + std::to_string(lines_of(good).size() + 2) +
           ": duplicate section [General]"},
      {"entry before a section", "loop_ms = 50\n[General]\n",
       "velodial.ini, line 1: key \"loop_ms\" comes before the first section header"},
  };
  // Copied once, as the loop rewrites velodial.ini alone.
  copy_default("dash_reader.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("velodial.ini", c.text);
    const auto r = run();
    EXPECT_EQ(lines_of(r.out), through_config_line());
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.error});
    EXPECT_EQ(r.exit_status, 1);
  }
}

// The run phase's part of the start-up: the program is given the whole
// bundled configuration, with one thing changed per case, on a virtual X
// server (the test runs under one) and SDL's silent audio output.
class RunPhaseStartupTest : public StartupTest {
 protected:
  // The base class has to run first, as it sets the dir_ that the files are copied into. The copy
  // is recursive because the configuration has subdirectories, among them assets/sounds with the
  // gear grinding sound.
  void SetUp() override {
    StartupTest::SetUp();
    for (const auto& entry : fs::directory_iterator(VELODIAL_CONFIG_DIR)) {
      fs::copy(entry.path(), dir_ / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  // Replaces the value of `key` in the copied velodial.ini; an empty
  // replacement removes the whole line.
  void set_main(const std::string& key, const std::optional<std::string>& value) {
    std::ifstream in(dir_ / "velodial.ini");
    std::string text;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
      // Matches at the start of the line only, and with the spaces around the equals sign, so a
      // longer key that merely begins or ends the same way is left alone.
      if (line.rfind(key + " = ", 0) == 0) {
        found = true;
        // Dropping the line moves those after it up by one, which matters to a test that expects a
        // line number.
        if (!value) continue;
        line = key + " = " + *value;
      }
      text += line + "\n";
    }
    // Catches a key renamed in the bundled file, where the test would otherwise run on unchanged
    // settings. The fatal assertion needs a function that returns void.
    ASSERT_TRUE(found) << key;
    write("velodial.ini", text);
  }
  // Runs until Velodial ends by itself, or says that it waits for the game
  // and is ended then: a good start-up waits for the game until ended. On a
  // busy machine either may take its time.
  ProcessResult run_briefly(const std::map<std::string, std::string>& extra_env = {}) {
    std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"},
                                           {"XDG_RUNTIME_DIR", dir_.string()}};
    // Assigned after the defaults, so a test can override them, for instance with an audio driver
    // that does not exist.
    for (const auto& [k, v] : extra_env) env[k] = v;
    // The last argument is the line that shows the start-up is complete. A run ended there reports
    // status -1, while one that ends by itself reports its own status, and the tests tell the two
    // apart by that.
    return run_process(VELODIAL_BINARY, {}, dir_, env, std::chrono::seconds(120),
                       "Velodial has finished loading, now waiting for ICR2 to start");
  }
  // The values repeat those in the bundled velodial.ini, so a change to its gear settings has to
  // be made here as well. The numbers also fix how they are printed: with a point, as in 0.05.
  std::vector<std::string> through_gear_block(const std::string& hshifter = "True") const {
    auto lines = through_config_line();
    const std::vector<std::string> block{
        "GearHandler initialized with the following settings:",
        "  shifter_gear1_key: t",
        "  shifter_gear2_key: g",
        "  shifter_gear3_key: y",
        "  shifter_gear4_key: h",
        "  shifter_gear5_key: u",
        "  shifter_gear6_key: j",
        "  clutch_key: c",
        "  icr2_shiftup_key: a",
        "  icr2_shiftdown_key: z",
        "  upshift_delay: 0.1",
        "  downshift_delay: 0.1",
        "  key_listener_delay: 0.05",
        "  H-shifter on: " + hshifter,
        "  Clutch on: False",
    };
    lines.insert(lines.end(), block.begin(), block.end());
    return lines;
  }
  // Reaches the announcement of overlay.ini, which comes before the file is opened: the test that
  // removes the file expects this line too.
  std::vector<std::string> through_overlay_line() const {
    auto lines = through_gear_block();
    lines.push_back("Loading overlay config file at: " + (dir_ / "overlay.ini").string());
    return lines;
  }
};

TEST_F(RunPhaseStartupTest, GoodFilesWaitForTheGame) {
  const auto r = run_briefly();
  auto expected = through_overlay_line();
  expected.push_back("Velodial has finished loading, now waiting for ICR2 to start");
  EXPECT_EQ(lines_of(r.out), expected);
  EXPECT_EQ(r.err, "");
  // -1 is the good result here: the program did not exit, it was stopped while waiting.
  EXPECT_EQ(r.exit_status, -1) << "still waiting when ended";
}

// The mixer's thread reads the environment as it starts (SDL's hints), and
// so do the X libraries on the keyboard's thread: a variable set meanwhile
// can move the environment away under them and crash the program. Every
// change Velodial makes is made while it runs one thread.
TEST_F(RunPhaseStartupTest, TheEnvironmentIsChangedOnlyBeforeAnotherThreadRuns) {
  // The preloaded library appends a line such as "setenv NAME, threads 1" for each call, before
  // passing the call on to the C library.
  const fs::path log = dir_ / "environment.log";
  // A library loaded ahead of the address checker's runtime is refused
  // unless the check is waived.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  const auto r =
      run_briefly({{"LD_PRELOAD", VELODIAL_ENVIRONMENT_WATCH},
                   {"VELODIAL_ENVIRONMENT_LOG", log.string()},
                   {"ASAN_OPTIONS", std::string(asan_options != nullptr ? asan_options : "") +
                                        ":verify_asan_link_order=0"}});
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_FALSE(out.empty());
  // A start-up that broke off early would have logged only some of its changes, so the log is
  // judged only once the last line has been reached.
  ASSERT_EQ(out.back(), "Velodial has finished loading, now waiting for ICR2 to start") << r.err;
  std::ifstream in(log);
  std::vector<std::string> changes;
  for (std::string line; std::getline(in, line);) changes.push_back(line);
  // The watch sees the toolkit's own settings being made.
  EXPECT_TRUE(std::any_of(changes.begin(), changes.end(),
                          [](const std::string& change) {
                            // The comma right after the name makes this an exact match. The check
                            // is needed because the loop below would pass on an empty log, for
                            // instance if the library had not been loaded.
                            return change.starts_with("setenv QT_XCB_GL_INTEGRATION, ");
                          }))
      << changes.size() << " changes seen";
  for (const std::string& change : changes) {
    // The leading comma and space make the count exact: neither "threads 11" nor the -1 logged
    // when the threads cannot be counted passes.
    EXPECT_TRUE(change.ends_with(", threads 1")) << change;
  }
}

// Replaces the value of `key` in `section` of a settings file; the
// key must be there.
void set_entry(const fs::path& file, const std::string& section, const std::string& key,
               const std::string& value) {
  std::ifstream in(file);
  std::string text;
  std::string current;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    // For "[General]" the bracket is found at 8, so 7 characters from position 1 give "General".
    // Lines before the first header belong to the empty section name.
    if (!line.empty() && line.front() == '[') current = line.substr(1, line.find(']') - 1);
    if (current == section && line.rfind(key + " = ", 0) == 0) {
      found = true;
      line = key + " = " + value;
    }
    text += line + "\n";
  }
  // The whole file is in `text` by now; opening it for writing below empties it.
  in.close();
  ASSERT_TRUE(found) << section << " / " << key;
  std::ofstream(file) << text;
}

TEST_F(RunPhaseStartupTest, QuietWithoutARuntimeDirectory) {
  // Headless machines often have no XDG_RUNTIME_DIR; the toolkit's complaint
  // about it is no concern of a driver's.
  const auto r = run_briefly({{"XDG_RUNTIME_DIR", ""}});
  auto expected = through_overlay_line();
  expected.push_back("Velodial has finished loading, now waiting for ICR2 to start");
  EXPECT_EQ(lines_of(r.out), expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(RunPhaseStartupTest, NumbersReadTheSameUnderACommaDecimalLocale) {
  // A German locale of our own, so the test needs no locale installed system-wide.
  const fs::path locales = dir_ / "locales";
  // LOCPATH points the C library at this directory, where it looks for a subdirectory with the
  // locale's name.
  fs::create_directories(locales);
  const auto made = run_process("/usr/bin/localedef",
                                {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()},
                                dir_, {}, std::chrono::seconds(60));
  ASSERT_EQ(made.exit_status, 0) << made.out << made.err;
  const std::map<std::string, std::string> german{{"LOCPATH", locales.string()},
                                                  {"LC_ALL", "de_DE.UTF-8"}};
  const auto point = run_process("/usr/bin/locale", {"-k", "decimal_point"}, dir_, german);
  // Proves that the locale takes effect. A locale that could not be loaded would leave the point
  // as decimal sign, and the rest would pass without testing anything.
  ASSERT_EQ(lines_of(point.out), std::vector<std::string>{"decimal_point=\",\""}) << point.err;

  // A reader that followed the locale would stop at the point and take 135.5 as 135. set_entry is
  // used since set_main edits velodial.ini only.
  set_entry(dir_ / "overlay.ini", "Tachometer", "min_angle", "135.5");
  // This value is printed in the gear block, so the transcript shows it both read and written with
  // a point.
  set_entry(dir_ / "velodial.ini", "General", "key_listener_delay", "0.05");
  const auto r = run_briefly(german);
  auto expected = through_overlay_line();
  expected.push_back("Velodial has finished loading, now waiting for ICR2 to start");
  EXPECT_EQ(lines_of(r.out), expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, -1) << "still waiting when ended";
}

TEST_F(RunPhaseStartupTest, MissingOrBadKeysAreReportedWhereTheyAreRead) {
  // The line numbers are positions in the bundled velodial.ini, so adding or removing a line there
  // shifts them. A missing key has no line to name, and its message gives just the section.
  const struct {
    const char* name;
    const char* key;
    std::optional<std::string> value;
    int stdout_lines;  // how far the transcript gets: 0 config, 1 gear block, 2 overlay
    std::string error;
  } cases[] = {
      {"missing x_adjustment", "x_adjustment", std::nullopt, 0,
       "velodial.ini: missing key \"x_adjustment\" in section [Overlay positioning]"},
      {"bad boost rate", "boost_climb_rate_per_second", "fast", 0,
       "velodial.ini, line 16: key \"boost_climb_rate_per_second\" in section [Boost rise and "
       "fall speed]: \"fast\" is not a number"},
      {"missing clutch_key with the shifter off", "clutch_key", std::nullopt, 0,
       "velodial.ini: missing key \"clutch_key\" in section [Gear shifting]"},
      {"unknown key name", "shifter_gear3_key", "shiftt", 0,
       "velodial.ini, line 27: key \"shifter_gear3_key\" in section [Gear shifting]: unknown key "
       "name \"shiftt\""},
      {"bad loop_ms after the overlay file", "loop_ms", "fifty", 2,
       "velodial.ini, line 5: key \"loop_ms\" in section [General]: \"fifty\" is not an integer"},
      {"zero loop_ms", "loop_ms", "0", 2,
       "velodial.ini, line 5: key \"loop_ms\" in section [General]: must be at least 1 "
       "millisecond"},
      // Added to the window's position, an adjustment near the int limits
      // would overflow the placement.
      {"huge x_adjustment", "x_adjustment", "2147483647", 0,
       "velodial.ini, line 11: key \"x_adjustment\" in section [Overlay positioning]: "
       "2147483647 is beyond -100000 to 100000 pixels"},
      {"huge negative y_adjustment", "y_adjustment", "-2147483648", 0,
       "velodial.ini, line 12: key \"y_adjustment\" in section [Overlay positioning]: "
       "-2147483648 is beyond -100000 to 100000 pixels"},
      // A negative pause would make the listener spin.
      {"negative key_listener_delay", "key_listener_delay", "-0.05", 0,
       "velodial.ini, line 7: key \"key_listener_delay\" in section [General]: -0.05 is not a "
       "pause of 0 seconds or more"},
      {"negative upshift_delay", "upshift_delay", "-1", 0,
       "velodial.ini, line 32: key \"upshift_delay\" in section [Gear shifting]: -1.0 is not a "
       "pause of 0 seconds or more"},
      {"negative downshift_delay", "downshift_delay", "-0.1", 0,
       "velodial.ini, line 33: key \"downshift_delay\" in section [Gear shifting]: -0.1 is not "
       "a pause of 0 seconds or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp makes a new scratch directory, so dir_ changes with each case and the expected lines
    // have to be built after it.
    TearDown();  // a fresh copy of the configuration for every case
    SetUp();
    // Goes by the case's name, so renaming that case changes what it tests. It shows that
    // clutch_key is required even with the shifter off.
    if (std::string(c.name).find("shifter off") != std::string::npos) set_main("hshifter", "off");
    set_main(c.key, c.value);
    const auto r = run_briefly();
    // The two loop_ms cases get as far as the overlay line, so that key is checked later than the
    // others, which are refused before the gear block is printed.
    std::vector<std::string> expected = c.stdout_lines == 0   ? through_config_line()
                                        : c.stdout_lines == 1 ? through_gear_block()
                                                              : through_overlay_line();
    EXPECT_EQ(lines_of(r.out), expected);
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.error});
    EXPECT_EQ(r.exit_status, 1);
  }
}

// Older settings files may hold a volume above full: the start-up goes on,
// and the driver is told what plays instead.
TEST_F(RunPhaseStartupTest, VolumeOutsideTheRangeIsCappedAndSaid) {
  const struct {
    const char* value;
    const char* said;
  } cases[] = {
      {"1.2", "1.2 is outside 0.0 (silent) to 1.0 (full); the grinding sound plays at 1.0"},
      {"-0.5", "-0.5 is outside 0.0 (silent) to 1.0 (full); the grinding sound plays at 0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // No fresh copy is needed between cases: set_main matches the key whatever value the last case
    // left, and the line stays at 38.
    set_main("gear_grinding_volume", c.value);
    const auto r = run_briefly();
    auto expected = through_overlay_line();
    expected.push_back("Velodial has finished loading, now waiting for ICR2 to start");
    EXPECT_EQ(lines_of(r.out), expected);
    // The message is a warning on standard error: the transcript is complete and the program goes
    // on waiting.
    EXPECT_EQ(lines_of(r.err),
              std::vector<std::string>{"velodial.ini, line 38: key \"gear_grinding_volume\" in "
                                       "section [Gear shifting]: " +
                                       std::string(c.said)});
    EXPECT_EQ(r.exit_status, -1) << "still waiting when ended";
  }
}

TEST_F(RunPhaseStartupTest, MissingOverlaySettingsFile) {
  // The rest of the configuration stays in place, so the start-up gets through the gear block
  // before it ends.
  fs::remove(dir_ / "overlay.ini");
  const auto r = run_briefly();
  auto expected = through_overlay_line();
  expected.push_back("Configuration file not found!");
  EXPECT_EQ(lines_of(r.out), expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(RunPhaseStartupTest, SoundAndMixerFailuresSayWhichAndWhy) {
  {
    SCOPED_TRACE("no sound file");
    fs::remove(dir_ / "assets/sounds/shfterr.wav");
    const auto r = run_briefly();
    EXPECT_EQ(lines_of(r.out), through_config_line());
    // Just the start is compared, up to the colon; the reason after it is left open. Both failures
    // here come before the gear block.
    EXPECT_EQ(r.err.rfind("Cannot load the sound \"assets/sounds/shfterr.wav\": ", 0), 0u) << r.err;
    EXPECT_EQ(r.exit_status, 1);
  }
  {
    SCOPED_TRACE("no audio output");
    // The sound file is still missing from the block above, so this also shows that a mixer that
    // cannot be opened is reported ahead of the sound.
    const auto r = run_briefly({{"SDL_AUDIODRIVER", "no-such-driver"}});
    EXPECT_EQ(lines_of(r.out), through_config_line());
    EXPECT_EQ(r.err.rfind("Cannot open the audio mixer: ", 0), 0u) << r.err;
    EXPECT_EQ(r.exit_status, 1);
  }
}

// The optional sections: said after the gear block when given, and a bad
// value ends the start-up there.
TEST_F(RunPhaseStartupTest, TelemetryAndHotkeySectionsAreSaidOrRefused) {
  // Each case below writes this text plus its own sections, so nothing carries over from one to
  // the next. Appending directly counts on the file ending in a newline.
  const std::string main = slurp_default("velodial.ini");
  {
    SCOPED_TRACE("good sections");
    write("velodial.ini", main +
                              "[Telemetry]\noutgauge = 127.0.0.1:30000\njson = localhost:30001\n"
                              "[Hotkeys]\ntoggle_overlay_key = f11\n");
    const auto r = run_briefly();
    // The order is fixed by the program, not the file: the hotkeys come first although [Hotkeys]
    // stands last. Keys not given in the section are listed as well, and localhost is shown as
    // 127.0.0.1.
    auto expected = through_gear_block();
    expected.push_back(
        "Hotkeys: ctrl+s screenshot, ctrl+l lock the overlay's position, f11 hide and show the "
        "overlay, ctrl+r start and stop a recording, ctrl+d calibrate");
    expected.push_back("Sending OutGauge telemetry to 127.0.0.1:30000");
    expected.push_back("Sending JSON telemetry to 127.0.0.1:30001");
    expected.push_back("Loading overlay config file at: " + (dir_ / "overlay.ini").string());
    expected.push_back("Velodial has finished loading, now waiting for ICR2 to start");
    EXPECT_EQ(lines_of(r.out), expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, -1) << "still waiting when ended";
  }
  const int first_line = static_cast<int>(lines_of(main).size()) + 1;
  const struct {
    const char* sections;
    std::string error;
  } cases[] = {
      {"[Telemetry]\njson = 127.0.0.1:30001:2\n",
       "velodial.ini, line " + std::to_string(first_line + 1) +
           ": key \"json\" in section [Telemetry]: \"127.0.0.1:30001:2\": \"127.0.0.1:30001\" is "
           "not an IPv4 address such as 192.168.1.20 (or localhost); names are not looked up"},
      {"[Hotkeys]\nscreenshot_key = h\n",
       "velodial.ini, line " + std::to_string(first_line + 1) +
           ": key \"screenshot_key\" in section [Hotkeys]: \"h\" clashes with shifter_gear4_key "
           "\"h\" in [Gear shifting]: one press would do both"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sections);
    write("velodial.ini", main + c.sections);
    const auto r = run_briefly();
    // Both cases stop after the gear block with nothing said about hotkeys or telemetry, so a
    // refused value leaves no half-finished announcement.
    EXPECT_EQ(lines_of(r.out), through_gear_block());
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.error});
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST_F(RunPhaseStartupTest, NoDisplayIsNamed) {
  // Overrides the virtual server the test runs under with an empty name.
  const auto r = run_briefly({{"DISPLAY", ""}});
  EXPECT_EQ(lines_of(r.out), through_config_line());
  // The wording is left open; it has to be a single line that mentions X.
  EXPECT_EQ(lines_of(r.err).size(), 1u);
  EXPECT_NE(r.err.find("X"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
}  // namespace velodial::test
