/*
 * Turns the settings file into a working gear shifter: keys, flags and pauses are read and
 * checked, the grinding sound is loaded at its volume, and both go into the shifter that does the
 * listening. Bad keys and pauses go to config.fail(), while a volume out of range only brings a
 * message. Construction ends by printing the settings in use. After that the handler passes the
 * listener call on to the shifter, and on destruction it stops the grinding sound.
 */
#include "app/gears/gear_handler.h"

#include <cmath>
#include <utility>

#include "core/console.h"
#include "core/number_format.h"

namespace velodial {
namespace {

constexpr const char* kGearSection = "Gear shifting";
constexpr const char* kGeneralSection = "General";

// Keeps the name as the file spells it, for the printed settings, beside the keys it parses to.
// fail() must not return, because the line after it takes the parsed keys without looking again.
ShifterKey read_key(const SettingsFile& config, const std::string& key) {
  ShifterKey out;
  out.name = config.get(kGearSection, key);
  auto keys = parse_key_name(out.name);
  if (!keys) config.fail(kGearSection, key, "unknown key name \"" + out.name + "\"");
  out.keys = std::move(*keys);
  return out;
}

// The sound at the volume the settings ask for: the volume is the first
// setting the handler reads, after the mixer and the sound file have been
// checked.
Sound load_grinding_sound(const SettingsFile& config, const std::filesystem::path& dir) {
  Sound sound(dir / GearHandler::gear_grinding_sound_path, GearHandler::gear_grinding_sound_path);
  // The volume may still lie outside 0.0 to 1.0 here; set_volume does the capping.
  sound.set_volume(read_gear_grinding_volume(config));
  return sound;
}

const char* true_false(bool value) { return value ? "True" : "False"; }

// A pause in seconds: a negative one would make the listener spin, and one
// that is not a number at all has no length.
double read_delay(const SettingsFile& config, const char* section, const char* key) {
  const double seconds = config.get_number(section, key);
  // Written as a negated comparison because every comparison with NaN is false: NaN and -0.5 are
  // both caught, 0 passes, and infinity needs the test of its own.
  if (!(seconds >= 0.0) || std::isinf(seconds)) {
    config.fail(section, key, format_number(seconds) + " is not a pause of 0 seconds or more");
  }
  return seconds;
}

}  // namespace

// Warns about a volume out of range but does not stop the start: 1.5 is reported as playing at
// 1.0, and -0.2 or NaN as playing at 0.0.
double read_gear_grinding_volume(const SettingsFile& config) {
  const double volume = config.get_number(kGearSection, "gear_grinding_volume");
  if (!(volume >= 0.0 && volume <= 1.0)) {
    // The same cap the mixer applies (Sound::set_volume).
    const double capped = volume > 1.0 ? 1.0 : 0.0;
    say_error(config.describe(kGearSection, "gear_grinding_volume",
                              format_number(volume) + " is outside 0.0 (silent) to 1.0 (full); " +
                                  "the grinding sound plays at " + format_number(capped)));
  }
  // The value as read, not the capped one.
  return volume;
}

ShifterSettings read_shifter_settings(const SettingsFile& config) {
  ShifterSettings s;
  for (int gear = 1; gear <= 6; ++gear) {
    // Gears count from 1 and the array from 0: shifter_gear6_key lands in slot 5.
    s.shifter_gear_keys[gear - 1] =
        read_key(config, "shifter_gear" + std::to_string(gear) + "_key");
  }
  s.hshifter_on = config.get_flag(kGearSection, "hshifter");
  s.clutch_on = config.get_flag(kGearSection, "clutch");
  s.clutch_key = read_key(config, "clutch_key");
  s.upshift_delay = read_delay(config, kGearSection, "upshift_delay");
  s.downshift_delay = read_delay(config, kGearSection, "downshift_delay");
  s.key_listener_delay = read_delay(config, kGeneralSection, "key_listener_delay");
  s.icr2_shiftup_key = read_key(config, "icr2_shiftup_key");
  s.icr2_shiftdown_key = read_key(config, "icr2_shiftdown_key");
  return s;
}

// Builds the lines without printing them. Keys appear under the names the file gives them, not as
// parsed codes, and the grinding volume is not among them.
std::vector<std::string> settings_block(const ShifterSettings& s) {
  std::vector<std::string> lines{"GearHandler initialized with the following settings:"};
  for (int gear = 1; gear <= 6; ++gear) {
    lines.push_back("  shifter_gear" + std::to_string(gear) +
                    "_key: " + s.shifter_gear_keys[gear - 1].name);
  }
  lines.push_back("  clutch_key: " + s.clutch_key.name);
  lines.push_back("  icr2_shiftup_key: " + s.icr2_shiftup_key.name);
  lines.push_back("  icr2_shiftdown_key: " + s.icr2_shiftdown_key.name);
  lines.push_back("  upshift_delay: " + format_number(s.upshift_delay));
  lines.push_back("  downshift_delay: " + format_number(s.downshift_delay));
  lines.push_back("  key_listener_delay: " + format_number(s.key_listener_delay));
  lines.push_back(std::string("  H-shifter on: ") + true_false(s.hshifter_on));
  lines.push_back(std::string("  Clutch on: ") + true_false(s.clutch_on));
  return lines;
}

// Each part is built from the ones before it: the channel from the mixer and the sound, the
// shifter from the channel. Members are initialized in the order the class declares them, whatever
// this list says, so that order has to match.
GearHandler::GearHandler(GameState& gs, const SettingsFile& config, Keyboard& keyboard,
                         const std::filesystem::path& dir, Sleeper sleeper)
    : gs_(gs),
      mixer_(),
      gear_grinding_sound_(load_grinding_sound(config, dir)),
      channel_sound_(mixer_, gear_grinding_channel, gear_grinding_sound_),
      shifter_(read_shifter_settings(config), keyboard, channel_sound_, std::move(sleeper)) {
  // Reached only when the sound and all settings were accepted; the shifter holds the settings by
  // now, so they are read back from it.
  for (const auto& line : settings_block(shifter_.settings())) say(line);
}

// The body runs before any member is destroyed, so the mixer and the sound still exist while the
// channel is stopped.
GearHandler::~GearHandler() {
  // The chunk is freed right after this; it must not be playing then.
  stop_gear_grinding_sound(gear_grinding_channel);
}

// The shifter works on the `gs` passed here, not on the stored gs_, and the call lasts as long as
// the shifter's own listener does.
void GearHandler::gear_change_listener(const GameState& gs, const StopEvent& stop_event) {
  shifter_.gear_change_listener(gs, stop_event);
}

}  // namespace velodial
