// The gear handler's settings: the number form of the settings block, the
// block itself, and the start-up checks of key names and volume.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/gears/gear_handler.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "gear_test_files.h"

namespace velodial {
namespace {

using test::GearSettingsText;

// Feeds settings text held in memory through the parser and the settings readers, then compares
// the resulting fields, printed lines or errors with what is expected. No keyboard, mixer or
// listener thread is made. GearSettingsText begins as a complete, valid set, so each case alters
// the entries it is about and any failure can be traced to them. The number form is tested by
// itself first, then again through the block, where the delays appear in that same form.
TEST(FormatNumber, ShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.05, "0.05"},
      {0.1, "0.1"},
      {1.0, "1.0"},
      {2.5, "2.5"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-0.25, "-0.25"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      // Exponent form below one ten-thousandth ...
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-05, "1e-05"},
      {9.5e-05, "9.5e-05"},
      {1.5e-07, "1.5e-07"},
      {5e-324, "5e-324"},
      {-1e-05, "-1e-05"},
      // ... and from 1e+16 up.
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) {
    // Text is compared, not numbers: nan never equals itself, and -0.0 equals 0.0, so a numeric
    // comparison could check neither row.
    EXPECT_EQ(format_number(c.value), c.text) << "value " << c.text;
  }
}

// Exact equality is needed here, as EXPECT_DOUBLE_EQ would let the last few bits differ. The
// product 0.1 * 3, for one, is 0.30000000000000004, so "0.3" would fail. The values stay clear of
// subnormals, for which std::stod may throw out_of_range.
TEST(FormatNumber, EveryResultReadsBackExactly) {
  // A spread of awkward values: the text must parse back to the same bits.
  for (double v : {0.07, 0.15, 2.675, 1e-4 * 3, 1e-300, 6.02214076e23, 0.1 * 3, 4.35, 1e22}) {
    const std::string text = format_number(v);
    EXPECT_EQ(std::stod(text), v) << text;
  }
}

// Errors from parsing and from reading both reach the caller, so a test can catch either around
// this one call.
ShifterSettings read(const GearSettingsText& text) {
  return read_shifter_settings(SettingsFile::parse(text.text(), "velodial.ini"));
}

TEST(GearSettings, BlockLinesInOrder) {
  GearSettingsText text;
  text.gear["upshift_delay"] = "0.05";
  text.gear["downshift_delay"] = "1";
  text.key_listener_delay = "0.00001";
  text.gear["hshifter"] = "ON";
  // Any value but a form of "on" could be tempting to accept here; "yes" is neither an error nor
  // on, and the block ends with "Clutch on: False".
  text.gear["clutch"] = "yes";
  text.gear["shifter_gear3_key"] = "Left Shift + F1";
  const std::vector<std::string> expected{
      "GearHandler initialized with the following settings:",
      "  shifter_gear1_key: t",
      "  shifter_gear2_key: g",
      "  shifter_gear3_key: Left Shift + F1",
      "  shifter_gear4_key: h",
      "  shifter_gear5_key: u",
      "  shifter_gear6_key: j",
      "  clutch_key: c",
      "  icr2_shiftup_key: a",
      "  icr2_shiftdown_key: z",
      "  upshift_delay: 0.05",
      "  downshift_delay: 1.0",
      "  key_listener_delay: 1e-05",
      "  H-shifter on: True",
      "  Clutch on: False",
  };
  // Comparing whole vectors catches a missing, extra or swapped line as well as a wrong one.
  EXPECT_EQ(settings_block(read(text)), expected);
}

TEST(GearSettings, NumbersInTheBlock) {
  const struct {
    const char* written;
    const char* shown;
  } cases[] = {{"0.05", "0.05"},  {"0.1", "0.1"},  {"1.0", "1.0"},   {"1e-05", "1e-05"},
               {"1e16", "1e+16"}, {"2.5", "2.5"},  {"100", "100.0"}, {"0.0001", "0.0001"},
               {".5", "0.5"},     {"0.10", "0.1"}, {"1E-5", "1e-05"}};
  // Values pass through a double, so the spelling in the file is lost: "0.10" and "0.1" both show
  // as 0.1, and "100" gains its ".0".
  for (const auto& c : cases) {
    GearSettingsText text;
    text.gear["upshift_delay"] = c.written;
    const auto block = settings_block(read(text));
    // Index 10 follows the heading at 0, six gear keys at 1 to 6, the clutch key at 7 and the two
    // shift keys at 8 and 9. A line added above it moves this index. With at(), a block that is
    // too short throws instead of being read past its end.
    EXPECT_EQ(block.at(10), std::string("  upshift_delay: ") + c.shown) << c.written;
  }
}

TEST(GearSettings, KeysAreParsed) {
  GearSettingsText text;
  text.gear["clutch_key"] = "ctrl+c";
  // The plus sign here belongs to the key's name, while in "ctrl+c" it joins two keys; the parser
  // has to tell them apart.
  text.gear["icr2_shiftup_key"] = "Keypad +";
  text.gear["clutch"] = "on";
  const ShifterSettings s = read(text);
  EXPECT_EQ(s.clutch_key.keys, (KeyCombo{Key::ctrl, Key::c}));
  EXPECT_EQ(s.icr2_shiftup_key.keys, KeyCombo{Key::keypad_plus});
  EXPECT_EQ(s.icr2_shiftup_key.name, "Keypad +");
  // The array counts from zero, so index 5 is gear 6, still on its default "j".
  EXPECT_EQ(s.shifter_gear_keys[5].keys, KeyCombo{Key::j});
  EXPECT_TRUE(s.clutch_on);
  EXPECT_DOUBLE_EQ(s.key_listener_delay, 0.05);
  EXPECT_DOUBLE_EQ(s.downshift_delay, 0.2);
}

TEST(GearSettings, UnknownKeyNameIsAStartUpError) {
  // Every key name is checked, even with the H-shifter and the clutch off:
  // the message names the setting and the name.
  for (const char* key : {"shifter_gear1_key", "shifter_gear4_key", "shifter_gear6_key",
                          "clutch_key", "icr2_shiftup_key", "icr2_shiftdown_key"}) {
    GearSettingsText text;
    text.gear["hshifter"] = "off";
    text.gear["clutch"] = "off";
    text.gear[key] = "hyperdrive";
    try {
      read(text);
      // A non-fatal failure, so the remaining keys are still tried.
      ADD_FAILURE() << key << " accepted an unknown name";
    } catch (const SettingsError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(key), std::string::npos) << message;
      EXPECT_NE(message.find("\"hyperdrive\""), std::string::npos) << message;
      EXPECT_NE(message.find("Gear shifting"), std::string::npos) << message;
    }
  }
}

TEST(GearSettings, MissingOrMalformedKeysAreStartUpErrors) {
  const struct {
    const char* key;  // removed, or given `value`
    const char* value;
  } cases[] = {
      {"clutch_key", nullptr},
      {"shifter_gear2_key", nullptr},
      {"icr2_shiftdown_key", nullptr},
      {"upshift_delay", "fast"},
      {"downshift_delay", nullptr},
      {"hshifter", nullptr},
      {"clutch", nullptr},
      // A negative pause would make the listener spin; an endless one is no
      // pause either.
      {"upshift_delay", "-1"},
      {"downshift_delay", "-0.1"},
      {"upshift_delay", "inf"},
      {"downshift_delay", "nan"},
  };
  for (const auto& c : cases) {
    GearSettingsText text;
    // Set before the case's own change: placed after it, this would put back the "hshifter" entry
    // that one case erases.
    text.gear["hshifter"] = "off";
    if (c.value) {
      text.gear[c.key] = c.value;
    } else {
      text.gear.erase(c.key);
    }
    EXPECT_THROW(read(text), SettingsError) << c.key;
  }
  GearSettingsText no_delay;
  // This delay is written under [General], apart from the gear map, so it is dropped by emptying
  // the optional, which makes text() leave out its line.
  no_delay.key_listener_delay.reset();
  EXPECT_THROW(read(no_delay), SettingsError);
  GearSettingsText negative_delay;
  negative_delay.key_listener_delay = "-0.05";
  try {
    read(negative_delay);
    ADD_FAILURE() << "a negative key_listener_delay was accepted";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("key_listener_delay"), std::string::npos) << e.what();
    // The section matters as much as the key, since the other delays are read from [Gear
    // shifting].
    EXPECT_NE(std::string(e.what()).find("[General]"), std::string::npos) << e.what();
  }
  // No pause at all is a valid, if busy, choice.
  GearSettingsText no_pause;
  // Zero is the lowest value accepted, the edge next to the negative delays refused above.
  no_pause.key_listener_delay = "0";
  no_pause.gear["upshift_delay"] = "0";
  EXPECT_NO_THROW(read(no_pause));
}

// The mixer caps the volume to 0.0 - 1.0. Older settings files may hold a
// value beyond (1.2, say): that is no reason to refuse to start, but the
// driver hears about it.
TEST(GearSettings, VolumeOutsideSilentToFullIsCappedAndSaid) {
  const struct {
    const char* written;
    const char* said;  // on the error stream; nullptr: nothing
  } cases[] = {
      {"0.0", nullptr},
      {"1.0", nullptr},
      {"0.6", nullptr},
      {"1", nullptr},
      {"1.01", "1.01 is outside 0.0 (silent) to 1.0 (full); the grinding sound plays at 1.0"},
      {"1.2", "1.2 is outside 0.0 (silent) to 1.0 (full); the grinding sound plays at 1.0"},
      {"-0.1", "-0.1 is outside 0.0 (silent) to 1.0 (full); the grinding sound plays at 0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    GearSettingsText text;
    text.gear["gear_grinding_volume"] = c.written;
    // Parsed before the capture starts, so the captured text comes from the volume check alone.
    const SettingsFile file = SettingsFile::parse(text.text(), "velodial.ini");
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(read_gear_grinding_volume(file));
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.said == nullptr) {
      EXPECT_EQ(said, "");
    } else {
      // The closing newline is part of the search, so nothing may follow the message on its line.
      EXPECT_NE(said.find("key \"gear_grinding_volume\" in section [Gear shifting]: " +
                          std::string(c.said) + "\n"),
                std::string::npos)
          << said;
    }
  }
  // Capping is for real numbers only. "nan" is neither below 0.0 nor above 1.0 in a comparison, so
  // it needs its own refusal.
  for (const char* not_a_volume : {"loud", "nan"}) {
    GearSettingsText text;
    text.gear["gear_grinding_volume"] = not_a_volume;
    EXPECT_THROW(read_gear_grinding_volume(SettingsFile::parse(text.text(), "velodial.ini")),
                 SettingsError)
        << not_a_volume;
  }
}

}  // namespace
}  // namespace velodial
