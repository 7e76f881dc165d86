#pragma once

#include <string>
#include <vector>

#include "app/gears/shifter.h"
#include "app/gears/sound.h"
#include "core/clock.h"
#include "core/game_state.h"
#include "core/settings.h"
#include "core/stop_event.h"
#include "platform/keyboard.h"

namespace velodial {

// The H-shifter and clutch emulation with its grinding sound.
//
// Construction, in this order: opens the audio mixer, loads
// "assets/sounds/shfterr.wav" (in the settings directory) and sets its
// volume from `gear_grinding_volume`, takes mixer channel 0, reads the
// [Gear shifting] keys and [General] key_listener_delay from the main settings
// file, then prints the settings block. Throws AudioError when the mixer or
// the sound fails, SettingsError for a missing or malformed key, an unknown
// key name (all nine key names are checked, whatever the flags say) or a
// negative delay. A volume outside 0.0 to 1.0 is capped, with a line on the
// error stream.
//
// The handler is made once per run; its listener may be started and stopped
// many times (see GearListenerThread). Only one listener may run at a time,
// and the handler must outlive it.
class GearHandler {
 public:
  static constexpr const char* gear_grinding_sound_path = "assets/sounds/shfterr.wav";
  static constexpr int gear_grinding_channel = 0;

  // `keyboard` and `gs` must outlive the handler. `sleeper` serves every
  // pause of the listener (system_sleeper() for real ones).
  // The sound is found in `dir`, the settings directory.
  GearHandler(GameState& gs, const SettingsFile& config, Keyboard& keyboard,
              const std::filesystem::path& dir, Sleeper sleeper);
  ~GearHandler();
  GearHandler(const GearHandler&) = delete;
  GearHandler& operator=(const GearHandler&) = delete;

  // The listener thread's body: polls the shifter keys and sends the game's
  // shift keys until `stop_event` is set. Setting the event cuts the pause in
  // progress short, and a shift sequence in progress sends no further keys.
  // Runs on the caller's thread.
  void gear_change_listener(const GameState& gs, const StopEvent& stop_event);

  int detect_pressed_gear() { return shifter_.detect_pressed_gear(); }
  void send_keypress(const KeyCombo& keys) { shifter_.send_keypress(keys); }

  const ShifterSettings& settings() const { return shifter_.settings(); }
  bool hshifter_on() const { return shifter_.settings().hshifter_on; }
  bool clutch_on() const { return shifter_.settings().clutch_on; }
  // The shift state; read it only while no listener is running.
  const ShiftState& shift_state() const { return shifter_.state(); }
  GameState& game_state() { return gs_; }
  const Sound& gear_grinding_sound() const { return gear_grinding_sound_; }

 private:
  // The grinding sound on a mixer channel of its own, as the shifter plays
  // it: the channel is kept out of the mixer's choice of free channels.
  class ChannelSound : public GrindingSound {
   public:
    ChannelSound(Mixer& mixer, int channel, const Sound& sound) : channel_(channel), sound_(sound) {
      mixer.reserve_channel(channel);
    }
    void play() override { play_gear_grinding_sound(channel_, sound_); }
    void stop() override { stop_gear_grinding_sound(channel_); }

   private:
    int channel_;
    const Sound& sound_;
  };

  GameState& gs_;
  Mixer mixer_;
  Sound gear_grinding_sound_;
  ChannelSound channel_sound_;
  Shifter shifter_;
};

// Reads the shifter's settings from the main settings file, in the order the
// handler needs them, checking every key name against the keyboard's names.
ShifterSettings read_shifter_settings(const SettingsFile& config);
// Reads `gear_grinding_volume`. The mixer caps a value outside 0.0 to 1.0;
// older settings files may hold one (1.2, say), so it is not an error, but
// the driver is told on the error stream what is played instead.
double read_gear_grinding_volume(const SettingsFile& config);
// The lines the handler prints at construction.
std::vector<std::string> settings_block(const ShifterSettings& settings);

}  // namespace velodial
