#pragma once

// Files and process settings the gear tests set up: a private working
// directory holding the grinding sound, a main settings file, and SDL's
// audio driver chosen through the environment, each undone afterwards.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace velodial::test {

// Writes a 16-bit mono PCM WAV file holding a steady tone: loud enough that
// any sample of it playing is far from silence.
inline void write_tone_wav(const std::filesystem::path& path, double seconds, int rate = 22050,
                           double hz = 330.0) {
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::vector<std::int16_t> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Offset by a quarter period so that no sample is exactly zero in a row.
    samples[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * (i + 0.25) / rate) +
                                           (i % 2 == 0 ? 3000 : -3000));
  }
  const std::uint32_t data_bytes = frames * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The main settings file's gear keys, to be changed per test and written out.
struct GearSettingsText {
  std::map<std::string, std::string> gear{
      {"hshifter", "on"},          {"clutch", "off"},
      {"clutch_key", "c"},         {"shifter_gear1_key", "t"},
      {"shifter_gear2_key", "g"},  {"shifter_gear3_key", "y"},
      {"shifter_gear4_key", "h"},  {"shifter_gear5_key", "u"},
      {"shifter_gear6_key", "j"},  {"upshift_delay", "0.1"},
      {"downshift_delay", "0.2"},  {"icr2_shiftup_key", "a"},
      {"icr2_shiftdown_key", "z"}, {"gear_grinding_volume", "0.6"}};
  std::optional<std::string> key_listener_delay{"0.05"};

  std::string text() const {
    std::string out = "[General]\nloop_ms = 50\n";
    if (key_listener_delay) out += "key_listener_delay = " + *key_listener_delay + "\n";
    out += "\n[Gear shifting]\n";
    for (const auto& [key, value] : gear) out += key + " = " + value + "\n";
    return out;
  }
};

// Sets an environment variable until destroyed, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace velodial::test

namespace velodial::test {

// A settings directory holding the grinding sound, with SDL's audio going to
// the given driver ("dummy" discards it): what a GearHandler needs to be made.
class HandlerSandbox {
 public:
  explicit HandlerSandbox(const std::string& driver = "dummy")
      : driver_("SDL_AUDIODRIVER", driver) {
    std::filesystem::create_directories(dir_.path() / "assets" / "sounds");
    write_tone_wav(dir_.path() / "assets" / "sounds" / "shfterr.wav", 0.5);
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  ScratchDir dir_{"gears"};
  ScopedEnv driver_;
};

}  // namespace velodial::test
