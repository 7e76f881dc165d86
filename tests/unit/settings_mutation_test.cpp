// Malformed settings never crash and never pass unnoticed in a way that
// breaks a reader: every mutation of the bundled files either still reads, or
// ends with a SettingsError, never another exception or a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/settings.h"
#include "scratch_dir.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One random edit: characters that matter to the dialect inserted, bytes
// deleted or overwritten, lines duplicated or indented.
std::string mutate(std::string text, std::mt19937& rng) {
  static const std::string kSpecial = "[]=:%()s;#\n \t,-0123456789\xff";
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const std::size_t at = rng() % text.size();
    switch (rng() % 6) {
      case 0:
        text.insert(at, 1, kSpecial[rng() % kSpecial.size()]);
        break;
      case 1:
        text.erase(at, 1 + rng() % 8);
        break;
      case 2:
        text[at] = kSpecial[rng() % kSpecial.size()];
        break;
      case 3: {
        const std::size_t start = text.rfind('\n', at);
        const std::size_t begin = start == std::string::npos ? 0 : start + 1;
        const std::size_t end = text.find('\n', at);
        const std::string line =
            text.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
        text.insert(begin, line);
        break;
      }
      case 4: {
        const std::size_t start = text.rfind('\n', at);
        text.insert(start == std::string::npos ? 0 : start + 1, "  ");
        break;
      }
      default:
        text.insert(at, "%(" + std::string(1, static_cast<char>('a' + rng() % 26)) + ")s");
        break;
    }
  }
  return text;
}

TEST(SettingsMutation, EveryMutationReadsOrFailsWithASettingsError) {
  const test::ScratchDir scratch("mutation");
  const fs::path dir = scratch.path();
  // How often the reference-pixel reader ran on a mutated velodial.ini, and
  // how often it found pixels: the rounds must reach it, not stop before.
  int pixel_reads = 0;
  int pixel_maps = 0;
  const auto may_fail = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const SettingsError&) {
    }
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> read;
  } files[] = {
      {"dash_reader.ini", [](const fs::path& p) { read_ini_to_numbers_and_rollbar(p); }},
      {"velodial.ini",
       [&](const fs::path& p) {
         const SettingsFile f = SettingsFile::load(p, "velodial.ini");
         for (const auto& section : f.sections()) {
           may_fail([&] {
             for (const auto& entry : f.entries(section)) (void)entry;
           });
         }
         // Each key in its own form; one that fails does not hide the others.
         may_fail([&] { f.get_int("General", "loop_ms"); });
         may_fail([&] { f.get_number("General", "key_listener_delay"); });
         may_fail([&] { f.get_int("Overlay positioning", "x_adjustment"); });
         may_fail([&] { f.get_number("Boost rise and fall speed", "boost_drop_rate_per_second"); });
         may_fail([&] { f.get_flag("Gear shifting", "hshifter"); });
         ++pixel_reads;
         if (!read_cockpit_pixels(p).empty()) ++pixel_maps;
       }},
      {"overlay.ini",
       [](const fs::path& p) {
         const SettingsFile f = SettingsFile::load(p, "overlay.ini");
         for (const auto& section : f.sections()) {
           for (const auto& [key, value] : f.entries(section)) {
             (void)value;
             try {
               f.get_point(section, key);
             } catch (const SettingsError&) {
             }
             f.get_flag(section, key);
           }
         }
       }},
  };
  std::mt19937 rng(20261214);
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string original = slurp(fs::path(VELODIAL_CONFIG_DIR) / file.name);
    ASSERT_FALSE(original.empty());
    const fs::path path = dir / file.name;
    for (int round = 0; round < 400; ++round) {
      const std::string text = mutate(original, rng);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      try {
        file.read(path);
      } catch (const SettingsError&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << "round " << round << ": " << e.what() << "\n" << text;
      }
    }
  }
  EXPECT_GT(pixel_reads, 100);
  EXPECT_GT(pixel_maps, 100);
}

}  // namespace
}  // namespace velodial
