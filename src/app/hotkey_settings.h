#pragma once

#include <string>

#include "app/gears/shifter.h"
#include "core/key_names.h"
#include "core/settings.h"

namespace velodial {

// A hotkey as written in the settings (for messages) and as parsed.
struct Hotkey {
  std::string name;
  KeyCombo keys;
};

// The optional [Hotkeys] section of the main settings file; a missing section
// or key keeps the default.
struct HotkeySettings {
  static constexpr const char* kSection = "Hotkeys";
  static constexpr const char* kDefaultScreenshot = "ctrl+s";
  static constexpr const char* kDefaultLock = "ctrl+l";
  // O for overlay, a Ctrl chord like the other two; see the README for why
  // no other key the driver or the game uses is taken by it.
  static constexpr const char* kDefaultToggleOverlay = "ctrl+o";
  // R for record, a Ctrl chord as well, clear of the game's, the shifter's
  // and the emulator's keys in the same way (see the README).
  static constexpr const char* kDefaultRecord = "ctrl+r";
  // D for the dashboard it finds (C would end console programs, Velodial
  // among them), clear of the same keys as the others (see the README).
  static constexpr const char* kDefaultCalibrate = "ctrl+d";

  Hotkey screenshot;      // key "screenshot_key": the calibration screenshot
  Hotkey lock;            // key "lock_key": pins and frees the overlay's position
  Hotkey toggle_overlay;  // key "toggle_overlay_key": hides and shows the overlay
  Hotkey record;          // key "record_key": starts and stops a recording
  Hotkey calibrate;       // key "calibrate_key": starts and ends a calibration drive
};

// Reads the section. Throws SettingsError naming the key for an unknown key
// name, or for a hotkey that clashes with another hotkey, with the game's
// shift keys, or (with the H-shifter on) with a shifter key or (with the
// clutch on too) the clutch key: two keys clash when pressing one would fire
// or hold the other. A hotkey may still hold a key that is modifiers alone,
// such as ctrl as the clutch: holding it for a moment changes no gear.
HotkeySettings read_hotkey_settings(const SettingsFile& config, const ShifterSettings& shifter);

// Whether pressing `pressed` holds every key of `keys`, either hand's key
// standing for "shift", "ctrl" and "alt".
bool presses_all(const KeyCombo& pressed, const KeyCombo& keys);

}  // namespace velodial
