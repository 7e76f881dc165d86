/*
 * Turns key names into parsed combinations and rejects a set in which one press could do two
 * things. All names are read first, then each hotkey is compared with the ones before it and with
 * the shifter keys in use. `presses_all` decides each comparison; it works in one direction, so
 * the callers ask it both ways. The first clash found ends the reading with an error.
 */
#include "app/hotkey_settings.h"

#include <algorithm>
#include <vector>

#include "platform/key_state.h"

namespace velodial {
namespace {

bool is_modifier(Key key) {
  switch (key) {
    case Key::shift:
    case Key::left_shift:
    case Key::right_shift:
    case Key::ctrl:
    case Key::left_ctrl:
    case Key::right_ctrl:
    case Key::alt:
    case Key::left_alt:
    case Key::right_alt:
      return true;
    default:
      return false;
  }
}

// Tests for overlap, not equality: a generic key such as ctrl stands for either hand's key, and
// one shared key is enough.
bool may_mean_the_same(Key a, Key b) {
  const std::span<const Key> as = keys_meant_by(a);
  const std::span<const Key> bs = keys_meant_by(b);
  return std::any_of(as.begin(), as.end(),
                     [&](Key k) { return std::find(bs.begin(), bs.end(), k) != bs.end(); });
}

Hotkey read_hotkey(const SettingsFile& config, const char* key, const char* default_name) {
  Hotkey hotkey;
  hotkey.name = config.has_key(HotkeySettings::kSection, key)
                    ? config.get(HotkeySettings::kSection, key)
                    : std::string(default_name);
  std::optional<KeyCombo> keys = parse_key_name(hotkey.name);
  // `fail` throws, so `keys` holds a value below. A default name goes through the same parser and
  // check as a written one.
  if (!keys) {
    config.fail(HotkeySettings::kSection, key, "unknown key name \"" + hotkey.name + "\"");
  }
  hotkey.keys = std::move(*keys);
  return hotkey;
}

// Another key the hotkeys must stay clear of, where it is set.
struct OtherKey {
  std::string where;  // "shifter_gear1_key \"t\" in [Gear shifting]"
  const KeyCombo* keys;
};

// The entries point into `s`, so the list must not outlive it. With the H-shifter off, the clutch
// key is left out even if `clutch_on` is set.
std::vector<OtherKey> keys_in_use(const ShifterSettings& s) {
  const auto named = [](const std::string& key, const ShifterKey& k) {
    return OtherKey{key + " \"" + k.name + "\" in [Gear shifting]", &k.keys};
  };
  std::vector<OtherKey> keys{named("icr2_shiftup_key", s.icr2_shiftup_key),
                             named("icr2_shiftdown_key", s.icr2_shiftdown_key)};
  if (s.hshifter_on) {
    for (int gear = 1; gear <= 6; ++gear) {
      keys.push_back(
          named("shifter_gear" + std::to_string(gear) + "_key", s.shifter_gear_keys[gear - 1]));
    }
    if (s.clutch_on) keys.push_back(named("clutch_key", s.clutch_key));
  }
  return keys;
}

}  // namespace

// `all_of` is true for an empty range, so without the first test an empty `keys` would clash with
// everything. Pressing ctrl+s holds s, but pressing s does not hold ctrl+s.
bool presses_all(const KeyCombo& pressed, const KeyCombo& keys) {
  return !keys.empty() && std::all_of(keys.begin(), keys.end(), [&](Key wanted) {
    return std::any_of(pressed.begin(), pressed.end(),
                       [&](Key k) { return may_mean_the_same(k, wanted); });
  });
}

HotkeySettings read_hotkey_settings(const SettingsFile& config, const ShifterSettings& shifter) {
  HotkeySettings s;
  struct Read {
    const char* key;
    const char* default_name;
    Hotkey* into;
  };
  const Read reads[] = {
      {"screenshot_key", HotkeySettings::kDefaultScreenshot, &s.screenshot},
      {"lock_key", HotkeySettings::kDefaultLock, &s.lock},
      {"toggle_overlay_key", HotkeySettings::kDefaultToggleOverlay, &s.toggle_overlay},
      {"record_key", HotkeySettings::kDefaultRecord, &s.record},
      {"calibrate_key", HotkeySettings::kDefaultCalibrate, &s.calibrate},
  };
  for (const Read& r : reads) *r.into = read_hotkey(config, r.key, r.default_name);

  const std::vector<OtherKey> others = keys_in_use(shifter);
  for (std::size_t i = 0; i < std::size(reads); ++i) {
    const Read& r = reads[i];
    const Hotkey& hotkey = *r.into;
    const std::string written = config.has_key(HotkeySettings::kSection, r.key)
                                    ? "\"" + hotkey.name + "\""
                                    : "the default \"" + hotkey.name + "\"";
    // Each pair is compared once, and the error names the later entry. With screenshot on ctrl+s
    // and lock on s, s does not hold ctrl+s, but ctrl+s holds s, so lock_key fails.
    for (std::size_t j = 0; j < i; ++j) {
      const Hotkey& earlier = *reads[j].into;
      if (presses_all(hotkey.keys, earlier.keys) || presses_all(earlier.keys, hotkey.keys)) {
        config.fail(HotkeySettings::kSection, r.key,
                    written + " clashes with " + reads[j].key + " \"" + earlier.name +
                        "\": one press would do both");
      }
    }
    for (const OtherKey& other : others) {
      const KeyCombo& keys = *other.keys;
      // Pressing the other key would fire the hotkey; or pressing the
      // hotkey would hold the other key, which matters unless it is
      // modifiers alone.
      const bool fires = presses_all(keys, hotkey.keys);
      // For the hotkey ctrl+s, a gear key s is held and clashes; a clutch on ctrl is held too, but
      // passes as modifiers alone.
      const bool holds =
          presses_all(hotkey.keys, keys) && !std::all_of(keys.begin(), keys.end(), is_modifier);
      if (fires || holds) {
        config.fail(HotkeySettings::kSection, r.key,
                    written + " clashes with " + other.where + ": one press would do both");
      }
    }
  }
  return s;
}

}  // namespace velodial
