// velodial --init as a driver runs it: the default configuration found
// where an installation, the Windows release or the build tree keeps it,
// copied into an empty folder, into one that holds the driver's own edits
// (kept, and named), and refused by folders it cannot write into.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

namespace velodial::test {
namespace {

namespace fs = std::filesystem;

// Every file below `dir`, relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The default configuration in the order --init names it: the three
// settings files, then the pictures and the sound by name.
std::vector<std::string> configuration_files() {
  std::vector<std::string> files = {"velodial.ini", "dash_reader.ini", "overlay.ini"};
  const std::vector<std::string> assets = files_below(fs::path(VELODIAL_CONFIG_DIR) / "assets");
  for (const std::string& asset : assets) files.push_back("assets/" + asset);
  return files;
}

std::vector<std::string> sorted_configuration_files() {
  std::vector<std::string> files = configuration_files();
  std::sort(files.begin(), files.end());
  return files;
}

// Puts the default configuration into `dir`, as the source tree holds it.
void lay_configuration(const fs::path& dir) {
  fs::create_directories(dir);
  for (const char* name : {"velodial.ini", "dash_reader.ini", "overlay.ini"}) {
    fs::copy_file(fs::path(VELODIAL_CONFIG_DIR) / name, dir / name);
  }
  fs::copy(fs::path(VELODIAL_CONFIG_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
}

class Init : public ::testing::Test {
 protected:
  void SetUp() override {
    // Readable by everyone, as /tmp and /usr are: one case runs the program
    // without root's privileges.
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }

  // An installation under a prefix of its own, laid out as the package lays
  // it: the program in bin/, the default configuration in
  // share/velodial/config. Returns the program.
  fs::path install(const fs::path& prefix) {
    fs::create_directories(prefix / "bin");
    fs::copy_file(VELODIAL_BINARY, prefix / "bin" / "velodial");
    lay_configuration(prefix / "share" / "velodial" / "config");
    return prefix / "bin" / "velodial";
  }

  // The whole transcript of --init writing every file into `folder`, the
  // ones in `kept` excepted.
  std::vector<std::string> transcript(const fs::path& source, const fs::path& folder,
                                      const std::string& start,
                                      const std::vector<std::string>& kept = {}) {
    std::vector<std::string> lines = {"Copying the default configuration from " + source.string() +
                                      " into " + folder.string()};
    for (const std::string& name : configuration_files()) {
      const bool keep = std::find(kept.begin(), kept.end(), name) != kept.end();
      lines.push_back(keep ? "Kept " + name + ": it was there already and is left as it is"
                           : "Wrote " + name);
    }
    const std::size_t written = configuration_files().size() - kept.size();
    lines.push_back(std::to_string(written) + (written == 1 ? " file" : " files") + " written, " +
                    std::to_string(kept.size()) + " kept.");
    lines.push_back("Next, start Velodial in that folder:");
    lines.push_back("  cd " + folder.string());
    lines.push_back("  " + start);
    return lines;
  }

  // Every file of the default configuration is in `folder`, byte for byte.
  void expect_configuration(const fs::path& folder, const std::vector<std::string>& except = {}) {
    for (const std::string& name : configuration_files()) {
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      EXPECT_EQ(file_bytes(folder / name), file_bytes(fs::path(VELODIAL_CONFIG_DIR) / name))
          << name;
    }
  }

  ScratchDir scratch_{"init"};
};

TEST_F(Init, CopiesEverythingIntoAFolderThatHasNoneOfIt) {
  const fs::path program = install(scratch_ / "prefix");
  const fs::path source = scratch_ / "prefix/share/velodial/config";
  fs::create_directories(scratch_ / "empty");
  fs::create_directories(scratch_ / "here");
  const struct {
    const char* what;
    std::vector<std::string> args;
    fs::path cwd;
    fs::path folder;
  } cases[] = {
      {"an empty folder",
       {"--init", (scratch_ / "empty").string()},
       scratch_.path(),
       scratch_ / "empty"},
      {"a folder not made yet, two levels deep",
       {"--init", (scratch_ / "new/cockpit").string()},
       scratch_.path(),
       scratch_ / "new/cockpit"},
      {"a folder named relative to the current one",
       {"--init", "../relative/./cockpit/"},
       scratch_ / "here",
       scratch_ / "relative/cockpit"},
      {"the current folder when none is named", {"--init"}, scratch_ / "here", scratch_ / "here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = run_process(program, c.args, c.cwd);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines_of(r.out), transcript(source, c.folder, program.string()));
    EXPECT_EQ(files_below(c.folder), sorted_configuration_files());
    expect_configuration(c.folder);
  }
}

TEST_F(Init, FindsTheConfigurationWhereverTheProgramKeepsIt) {
  // The Windows release: the settings beside the program, with its DLLs and
  // its README, which are no part of the configuration.
  const fs::path release = scratch_ / "release";
  lay_configuration(release);
  fs::copy_file(VELODIAL_BINARY, release / "velodial");
  scratch_.write("release/README.txt", "Velodial for Windows\n");
  scratch_.write("release/SDL2.dll", "a library\n");

  const struct {
    const char* what;
    fs::path program;
    fs::path source;
  } cases[] = {
      {"an installation", install(scratch_ / "usr"), scratch_ / "usr/share/velodial/config"},
      {"the Windows release", release / "velodial", release},
      {"the build tree", VELODIAL_BINARY, VELODIAL_CONFIG_DIR},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = scratch_ / ("cockpit" + std::to_string(++n));
    const ProcessResult r = run_process(c.program, {"--init", folder.string()}, scratch_.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines_of(r.out),
              transcript(fs::canonical(c.source), folder, fs::canonical(c.program).string()));
    EXPECT_EQ(files_below(folder), sorted_configuration_files());
    expect_configuration(folder);
  }
}

TEST_F(Init, SaysWhereItLookedWhenTheConfigurationIsNowhere) {
  fs::create_directories(scratch_ / "lonely/bin");
  const fs::path program = scratch_ / "lonely/bin/velodial";
  fs::copy_file(VELODIAL_BINARY, program);
  const ProcessResult r =
      run_process(program, {"--init", (scratch_ / "cockpit").string()}, scratch_.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines_of(r.err),
            std::vector<std::string>{
                "Cannot find the default configuration (velodial.ini, dash_reader.ini and "
                "overlay.ini) in " +
                (scratch_ / "lonely/share/velodial/config").string() + ", " +
                (scratch_ / "lonely/bin").string()});
  EXPECT_FALSE(fs::exists(scratch_ / "cockpit"));
}

TEST_F(Init, KeepsAndNamesEveryFileThatIsThereAlready) {
  const fs::path program = install(scratch_ / "prefix");
  const fs::path source = scratch_ / "prefix/share/velodial/config";
  const fs::path folder = scratch_ / "cockpit";
  const std::string edited = "[General]\nloop_ms = 16\n# the driver's own\n";
  const std::string picture = "the driver's own cockpit picture";
  fs::create_directories(folder / "assets");
  scratch_.write("cockpit/velodial.ini", edited);
  scratch_.write("cockpit/assets/cockpit.png", picture);
  scratch_.write("cockpit/screenshot.png", "a calibration picture");

  ProcessResult r = run_process(program, {"--init", folder.string()}, scratch_.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_of(r.out),
            transcript(source, folder, program.string(), {"velodial.ini", "assets/cockpit.png"}));
  EXPECT_EQ(file_bytes(folder / "velodial.ini"), edited);
  EXPECT_EQ(file_bytes(folder / "assets/cockpit.png"), picture);
  EXPECT_EQ(file_bytes(folder / "screenshot.png"), "a calibration picture");
  expect_configuration(folder, {"velodial.ini", "assets/cockpit.png"});

  // Once more: nothing left to write, nothing changed.
  r = run_process(program, {"--init", folder.string()}, scratch_.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(lines_of(r.out), transcript(source, folder, program.string(), configuration_files()));
  EXPECT_EQ(file_bytes(folder / "velodial.ini"), edited);
}

TEST_F(Init, AFolderItCannotWriteIntoIsNamedAndEndsWithStatusOne) {
  const fs::path program = install(scratch_ / "prefix");
  const fs::path source = scratch_ / "prefix/share/velodial/config";

  // Without write permission. Root may write anywhere: the program then runs
  // as nobody, as a driver's account would. (Leak checking is left out
  // there: its suppressions may lie where nobody cannot read.)
  const fs::path locked = scratch_ / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  fs::path runner = program;
  std::vector<std::string> locked_args = {"--init", locked.string()};
  if (geteuid() == 0) {
    runner = "/usr/bin/setpriv";
    locked_args.insert(locked_args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             "--", program.string()});
  }
  // A folder below a plain file, and a file where a folder of the
  // configuration belongs.
  scratch_.write("plain-file", "");
  fs::create_directories(scratch_ / "blocked");
  scratch_.write("blocked/assets", "not a folder");

  const struct {
    const char* what;
    fs::path runner;
    std::vector<std::string> args;
    fs::path folder;
    std::vector<std::string> written;
    std::string error;
  } cases[] = {
      {"a folder without write permission",
       runner,
       locked_args,
       locked,
       {},
       "Cannot write into the folder " + locked.string() +
           ": Permission denied (writing velodial.ini)"},
      {"a folder below a file",
       program,
       {"--init", (scratch_ / "plain-file/cockpit").string()},
       scratch_ / "plain-file/cockpit",
       {},
       "Cannot write into the folder " + (scratch_ / "plain-file/cockpit").string() +
           ": Not a directory"},
      {"a file in the way of a folder",
       program,
       {"--init", (scratch_ / "blocked").string()},
       scratch_ / "blocked",
       {"velodial.ini", "dash_reader.ini", "overlay.ini"},
       "Cannot write into the folder " + (scratch_ / "blocked/assets").string() +
           ": a file of that name is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r =
        run_process(c.runner, c.args, scratch_.path(), {{"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(r.exit_status, 1);
    std::vector<std::string> expected = {"Copying the default configuration from " +
                                         source.string() + " into " + c.folder.string()};
    for (const std::string& name : c.written) expected.push_back("Wrote " + name);
    EXPECT_EQ(lines_of(r.out), expected);
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{c.error});
  }
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_EQ(files_below(scratch_ / "blocked"),
            (std::vector<std::string>{"assets", "dash_reader.ini", "overlay.ini", "velodial.ini"}));
}

TEST_F(Init, NamesTheProgramAsTypedWhenTheSearchPathFindsIt) {
  const fs::path program = install(scratch_ / "prefix");
  const fs::path source = scratch_ / "prefix/share/velodial/config";
  const std::string search = (scratch_ / "prefix/bin").string() + ":/usr/bin:/bin";
  const ProcessResult r = run_process("/bin/sh", {"-c", "velodial --init 'my cockpit'"},
                                      scratch_.path(), {{"PATH", search}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected = transcript(source, scratch_ / "my cockpit", "velodial");
  // A folder name with a blank is quoted for the shell.
  expected[expected.size() - 2] = "  cd '" + (scratch_ / "my cockpit").string() + "'";
  EXPECT_EQ(lines_of(r.out), expected);
}

}  // namespace
}  // namespace velodial::test
