// The GearHandler with SDL's real mixer: the grinding sound played through
// the disk audio driver (which writes everything it plays to a file, in real
// time), the start-up errors of the mixer and the sound, and the settings
// block printed at construction. Each test works in a private directory that
// holds assets/sounds/shfterr.wav.

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/gears/gear_handler.h"
#include "core/game_state.h"
#include "core/settings.h"
#include "core/stop_event.h"
#include "gear_test_files.h"
#include "scripted_platform.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;
using test::GearSettingsText;
using test::ScopedEnv;
using test::ScratchDir;
using test::ScriptedKeyboard;

constexpr Key kLever3 = Key::y;  // shifter_gear3_key in GearSettingsText
constexpr double kListenerDelay = 0.05;

// Polls `done` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::vector<char> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether any byte in [from, to) of `path` is not zero: the mixer plays
// signed 16-bit samples, for which silence is all zero bytes.
bool has_sound(const fs::path& path, std::uintmax_t from, std::uintmax_t to) {
  const auto bytes = read_all(path);
  to = std::min<std::uintmax_t>(to, bytes.size());
  return from < to && std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(to),
                                  [](char b) { return b != 0; });
}

class GearSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "assets" / "sounds");
    // Long enough that it is still playing whenever a test stops it.
    test::write_tone_wav(sound_path(), 10.0);
    use_driver("disk");
  }

  fs::path sound_path() const { return dir_.path() / GearHandler::gear_grinding_sound_path; }
  fs::path audio_out() const { return dir_.path() / "audio.raw"; }

  void use_driver(const std::string& driver) {
    driver_.reset();
    driver_.emplace("SDL_AUDIODRIVER", driver);
  }

  std::unique_ptr<GearHandler> make_handler() {
    return std::make_unique<GearHandler>(gs_, SettingsFile::parse(settings_.text(), "velodial.ini"),
                                         keyboard_, dir_.path(),
                                         [this](double seconds, const StopEvent&) {
                                           if (seconds == kListenerDelay) stop_.set();
                                         });
  }

  // One listener run of exactly one pass.
  void one_pass(GearHandler& handler) {
    stop_.clear();
    handler.gear_change_listener(gs_, stop_);
  }

  // Bytes of one second of what the open mixer plays.
  static std::uintmax_t bytes_per_second() {
    int rate = 0;
    int channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&rate, &format, &channels) == 0) return 0;
    return static_cast<std::uintmax_t>(rate) * static_cast<std::uintmax_t>(channels) *
           SDL_AUDIO_BITSIZE(format) / 8;
  }

  ScratchDir dir_{"gears"};
  ScopedEnv disk_file_{"SDL_DISKAUDIOFILE", (dir_.path() / "audio.raw").string()};
  std::optional<ScopedEnv> driver_;
  GearSettingsText settings_;
  ScriptedKeyboard keyboard_;
  GameState gs_;
  StopEvent stop_;
};

TEST_F(GearSoundTest, OpensTheMixerAndTakesChannel0) {
  auto handler = make_handler();
  int rate = 0;
  int channels = 0;
  Uint16 format = 0;
  ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
  EXPECT_EQ(rate, MIX_DEFAULT_FREQUENCY);
  EXPECT_EQ(format, MIX_DEFAULT_FORMAT);
  EXPECT_EQ(channels, MIX_DEFAULT_CHANNELS);
  EXPECT_GE(Mix_AllocateChannels(-1), 1);
  // Channel 0 is kept for the grinding sound: other sounds never land on it.
  const int channel = Mix_PlayChannel(-1, handler->gear_grinding_sound().chunk(), 0);
  EXPECT_EQ(channel, 1);
  Mix_HaltChannel(channel);
  handler.reset();
  EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "the mixer is closed again";
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(GearSoundTest, GrindPlaysAndNeutralStopsIt) {
  settings_.gear["clutch"] = "on";
  auto handler = make_handler();
  const auto second = bytes_per_second();
  ASSERT_GT(second, 0u);
  // Halting takes effect from the next buffer the device mixes; allow a few
  // buffers of 2048 frames between the halt and the silence in the file.
  const auto slack = 4 * 2048 * second / MIX_DEFAULT_FREQUENCY;

  one_pass(*handler);  // neutral: the target becomes 0
  EXPECT_FALSE(is_channel_playing(GearHandler::gear_grinding_channel));
  ASSERT_TRUE(eventually([&] { return size_of(audio_out()) > second / 4; }));
  const auto before_grind = size_of(audio_out());
  EXPECT_FALSE(has_sound(audio_out(), 0, before_grind)) << "silence before the grind";

  keyboard_.hold(kLever3);  // into gear 3 without the clutch
  one_pass(*handler);
  EXPECT_TRUE(handler->shift_state().gears_grind);
  EXPECT_TRUE(keyboard_.sent().empty());
  EXPECT_TRUE(is_channel_playing(GearHandler::gear_grinding_channel));
  ASSERT_TRUE(eventually([&] { return has_sound(audio_out(), before_grind, UINTMAX_MAX); }))
      << "the grind reaches the audio device";
  // Another grinding pass does not restart the sound that is still playing.
  one_pass(*handler);
  ASSERT_TRUE(is_channel_playing(GearHandler::gear_grinding_channel));

  keyboard_.release(kLever3);  // back to neutral
  one_pass(*handler);
  EXPECT_FALSE(is_channel_playing(GearHandler::gear_grinding_channel));
  EXPECT_FALSE(handler->shift_state().gears_grind);
  const auto at_stop = size_of(audio_out());
  ASSERT_TRUE(eventually([&] { return size_of(audio_out()) > at_stop + slack + second / 2; }));
  handler.reset();  // closes the device and its file

  const auto total = size_of(audio_out());
  EXPECT_TRUE(has_sound(audio_out(), before_grind, at_stop));
  EXPECT_FALSE(has_sound(audio_out(), at_stop + slack, total)) << "silence after neutral";
}

TEST_F(GearSoundTest, VolumeIsAppliedToTheSound) {
  const struct {
    const char* written;
    int mixer_volume;
  } cases[] = {{"0.0", 0},
               {"0.5", 64},
               {"0.6", 77},
               {"1.0", MIX_MAX_VOLUME},
               // Capped by the mixer (and said on the error stream).
               {"1.2", MIX_MAX_VOLUME},
               {"-0.5", 0}};
  for (const auto& c : cases) {
    settings_.gear["gear_grinding_volume"] = c.written;
    ::testing::internal::CaptureStderr();
    auto handler = make_handler();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handler->gear_grinding_sound().volume(), c.mixer_volume) << c.written;
  }

  // At volume 0 the grind plays, and the device hears nothing.
  settings_.gear["gear_grinding_volume"] = "0";
  settings_.gear["clutch"] = "on";
  auto handler = make_handler();
  const auto second = bytes_per_second();
  one_pass(*handler);
  const auto start = size_of(audio_out());
  keyboard_.hold(kLever3);
  one_pass(*handler);
  EXPECT_TRUE(is_channel_playing(GearHandler::gear_grinding_channel));
  ASSERT_TRUE(eventually([&] { return size_of(audio_out()) > start + second / 2; }));
  handler.reset();
  EXPECT_FALSE(has_sound(audio_out(), 0, UINTMAX_MAX));
}

TEST_F(GearSoundTest, TheShippedSoundPlays) {
  // The sound the program ships with, where the build has made it; until
  // then a short tone of our own stands in for it.
  const fs::path shipped =
      fs::path(VELODIAL_SOURCE_DIR) / "config" / "assets" / "sounds" / "shfterr.wav";
  if (fs::exists(shipped)) {
    fs::copy_file(shipped, sound_path(), fs::copy_options::overwrite_existing);
  } else {
    test::write_tone_wav(sound_path(), 0.5);
  }
  settings_.gear["clutch"] = "on";
  auto handler = make_handler();
  one_pass(*handler);
  const auto start = size_of(audio_out());
  keyboard_.hold(kLever3);
  one_pass(*handler);
  EXPECT_TRUE(eventually([&] { return has_sound(audio_out(), start, UINTMAX_MAX); }));
}

TEST_F(GearSoundTest, PrintsTheSettingsBlock) {
  settings_.gear["upshift_delay"] = "1e-5";
  settings_.gear["hshifter"] = "off";
  settings_.gear["clutch"] = "On";
  ::testing::internal::CaptureStdout();
  auto handler = make_handler();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "GearHandler initialized with the following settings:\n"
            "  shifter_gear1_key: t\n"
            "  shifter_gear2_key: g\n"
            "  shifter_gear3_key: y\n"
            "  shifter_gear4_key: h\n"
            "  shifter_gear5_key: u\n"
            "  shifter_gear6_key: j\n"
            "  clutch_key: c\n"
            "  icr2_shiftup_key: a\n"
            "  icr2_shiftdown_key: z\n"
            "  upshift_delay: 1e-05\n"
            "  downshift_delay: 0.2\n"
            "  key_listener_delay: 0.05\n"
            "  H-shifter on: False\n"
            "  Clutch on: True\n");
  EXPECT_FALSE(handler->hshifter_on());
  EXPECT_TRUE(handler->clutch_on());
}

TEST_F(GearSoundTest, TheBundledSettingsAreAccepted) {
  use_driver("dummy");
  const auto config =
      SettingsFile::load(fs::path(VELODIAL_SOURCE_DIR) / "config" / "velodial.ini", "velodial.ini");
  ::testing::internal::CaptureStdout();
  GearHandler handler(gs_, config, keyboard_, dir_.path(), [](double, const StopEvent&) {});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 15) << printed;
}

// What goes wrong at start-up, in the order the handler meets it: the mixer,
// then the sound file, then the settings.
TEST_F(GearSoundTest, StartUpErrors) {
  enum class SoundFile { good, missing, not_a_sound };
  enum class Expect { audio_mixer, audio_sound, settings };
  const struct {
    const char* name;
    const char* driver;
    SoundFile sound;
    const char* drop_key;  // a required key left out, or nullptr
    const char* volume;
    Expect expect;
  } cases[] = {
      {"no audio device", "nonexistent", SoundFile::good, nullptr, "0.6", Expect::audio_mixer},
      {"no audio device before a missing key", "nonexistent", SoundFile::good, "clutch_key", "0.6",
       Expect::audio_mixer},
      {"no audio device before a missing sound", "nonexistent", SoundFile::missing, nullptr, "0.6",
       Expect::audio_mixer},
      {"missing sound", "dummy", SoundFile::missing, nullptr, "0.6", Expect::audio_sound},
      {"not a sound", "dummy", SoundFile::not_a_sound, nullptr, "0.6", Expect::audio_sound},
      {"missing sound before a missing key", "dummy", SoundFile::missing, "shifter_gear1_key",
       "0.6", Expect::audio_sound},
      {"missing sound before a bad volume", "dummy", SoundFile::missing, nullptr, "loud",
       Expect::audio_sound},
      {"missing key", "dummy", SoundFile::good, "clutch_key", "0.6", Expect::settings},
      {"missing volume", "dummy", SoundFile::good, "gear_grinding_volume", "0.6", Expect::settings},
      {"bad volume", "dummy", SoundFile::good, nullptr, "loud", Expect::settings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_driver(c.driver);
    fs::remove(sound_path());
    if (c.sound == SoundFile::good) test::write_tone_wav(sound_path(), 0.2);
    if (c.sound == SoundFile::not_a_sound) std::ofstream(sound_path()) << "RIFF but not really";
    settings_ = GearSettingsText{};
    settings_.gear["gear_grinding_volume"] = c.volume;
    if (c.drop_key) settings_.gear.erase(c.drop_key);

    ::testing::internal::CaptureStdout();
    std::string message;
    try {
      make_handler();
      ADD_FAILURE() << "no error";
    } catch (const AudioError& e) {
      message = e.what();
      EXPECT_NE(c.expect, Expect::settings) << message;
    } catch (const SettingsError& e) {
      message = e.what();
      EXPECT_EQ(c.expect, Expect::settings) << message;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no settings block";

    const std::string mixer = "Cannot open the audio mixer: ";
    const std::string sound = "Cannot load the sound \"assets/sounds/shfterr.wav\": ";
    switch (c.expect) {
      case Expect::audio_mixer:
        EXPECT_EQ(message.rfind(mixer, 0), 0u) << message;
        EXPECT_GT(message.size(), mixer.size()) << "SDL's reason follows";
        break;
      case Expect::audio_sound:
        EXPECT_EQ(message.rfind(sound, 0), 0u) << message;
        EXPECT_GT(message.size(), sound.size()) << "SDL's reason follows";
        break;
      case Expect::settings:
        EXPECT_NE(message.find("Gear shifting"), std::string::npos) << message;
        break;
    }
    // Whatever failed, nothing of the mixer stays open.
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
}

}  // namespace
}  // namespace velodial
