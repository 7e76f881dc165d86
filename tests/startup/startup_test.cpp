// Start-up transcripts: what the real program prints, on which stream, and
// with which exit status, for each way the settings can be missing or wrong.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "process.h"

namespace velodial::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBanner = {
    "ICR2 cockpit overlay script started - v2.0",
    "Configurations can be edited in velodial.ini, overlay.ini and dash_reader.ini",
    "Leave this program running in the background when you run ICR2 in DOSBox",
    "Once you are in ICR2:",
    "   Ctrl-S to take a screenshot with LCD reading points.",
    "   Ctrl-L to lock the DOSBox window location (prevents errors in black tunnels)",
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velodial-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }
  void copy_default(const std::string& name) {
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / name, dir_ / name);
  }
  std::string slurp_default(const std::string& name) {
    std::ifstream in(fs::path(VELODIAL_CONFIG_DIR) / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ProcessResult run() { return run_process(VELODIAL_BINARY, {}, dir_); }

  std::string layout_line() const {
    return "Looking for dashboard reader config file at: " + (dir_ / "dash_reader.ini").string();
  }
  std::string config_line() const {
    return "Loading config file at: " + (dir_ / "velodial.ini").string();
  }
  std::vector<std::string> through_config_line() const {
    std::vector<std::string> lines{layout_line()};
    lines.insert(lines.end(), kBanner.begin(), kBanner.end());
    lines.push_back(config_line());
    return lines;
  }

  fs::path dir_;
};

TEST_F(StartupTest, WithoutLayoutFileOnlyTheAnnouncementAndNotFound) {
  const auto r = run();
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{layout_line(), "Configuration file not found!"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
}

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
    copy_default("velodial.ini");
    const auto r = run();
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>{layout_line()});
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.error});
    EXPECT_EQ(r.exit_status, 1);
    fs::remove(dir_ / "velodial.ini");
  }
}

TEST_F(StartupTest, MalformedMainSettingsEndAfterItsAnnouncement) {
  const std::string good = slurp_default("velodial.ini");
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

}  // namespace
}  // namespace velodial::testing
