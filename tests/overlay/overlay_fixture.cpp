/*
 * Builds a small overlay skin for tests: the sections of an overlay.ini and the pictures they
 * name. The constructor fills `sections_` and `pictures_` in memory, `set` and `set_picture` alter
 * them, and `write` turns both into files under `dir()`. A change therefore reaches the disk only
 * with a `write` that follows it.
 */
#include "overlay_fixture.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <fstream>
#include <stdexcept>

namespace velodial::test {

namespace fs = std::filesystem;

// A new QImage has uninitialised pixels, so the fill must cover them all; the ARGB format keeps
// the alpha of `colour`.
QImage solid(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

namespace {

std::string point(std::pair<int, int> p) {
  return std::to_string(p.first) + "," + std::to_string(p.second);
}

}  // namespace

SkinFixture::SkinFixture() {
  using L = FixtureLayout;
  sections_.push_back({"General",
                       {{"cockpit_path", "cockpit.png"},
                        {"high_rpm", std::to_string(L::kHighRpm)},
                        {"high_temp", std::to_string(L::kHighTemp)},
                        {"critical_fuel", std::to_string(L::kCriticalFuel)},
                        {"low_fuel", std::to_string(L::kLowFuel)},
                        {"fuellight", point(L::kFuelLight)},
                        {"templight", point(L::kTempLight)},
                        {"rpmlight", point(L::kRev)},
                        {"rpmlight_path", "rev.png"},
                        {"fuellight_path", "warning.png"}}});
  // Six gauges in the bottom-right corner, away from everything else, with
  // 2 x 2 needles that stay small at any angle.
  const char* gauges[] = {"Tachometer", "Boost", "Temperature", "Fuel", "Brake bias", "Boost knob"};
  // The centres run from x = 300 to 375 in steps of 15, far enough apart that the tiny needles
  // never overlap.
  int x = 300;
  for (const char* name : gauges) {
    // Both sections turn 1.2 degrees per unit, so expected angles are easy to work out: 50 gives
    // 60 degrees, 150 gives -60.
    sections_.push_back({name,
                         {{"needle_image_path", "needle.png"},
                          {"pivot", "1,1"},
                          {"min_value", "0"},
                          {"max_value", "200"},
                          {"gauge_center", std::to_string(x) + ",280"},
                          {"section_one_end", "100"},
                          {"section_two_start", "100"},
                          {"min_angle", "120"},
                          {"max_angle_section_one", "0"},
                          {"max_angle_section_two", "-120"}}});
    x += 15;
  }
  sections_.push_back({"LCD display",
                       {{"lcdnums_path", "digits.png"},
                        {"lcd_speed1", point(L::kSpeed[0])},
                        {"lcd_speed2", point(L::kSpeed[1])},
                        {"lcd_speed3", point(L::kSpeed[2])},
                        {"lcd_gear", point(L::kGear)}}});
  Section rollbars{"Rollbars", {}};
  // The file names written here must match those given to `pictures_` below, which also count from
  // 1.
  for (int i = 1; i <= 8; ++i) {
    rollbars.entries.emplace_back("rollbar" + std::to_string(i),
                                  "bar" + std::to_string(i) + ".png");
  }
  rollbars.entries.emplace_back("front_rollbar", point(L::kFrontBar));
  rollbars.entries.emplace_back("rear_rollbar", point(L::kRearBar));
  sections_.push_back(rollbars);
  Section shifter{"Shifter", {{"shifter", point(L::kShifter)}}};
  for (int i = 1; i <= 6; ++i) {
    shifter.entries.emplace_back("gear" + std::to_string(i), "gear" + std::to_string(i) + ".png");
  }
  sections_.push_back(shifter);

  pictures_.emplace_back("cockpit.png", solid(L::kCockpitWidth, L::kCockpitHeight, kCockpitColour));
  pictures_.emplace_back("needle.png", solid(2, 2, kNeedleColour));
  // Digit d fills the square starting at x = d * kGlyph, so the ten squares leave no pixel of the
  // strip unset.
  QImage strip(10 * L::kGlyph, L::kGlyph, QImage::Format_ARGB32);
  {
    // The block ends the painter before the strip is copied into `pictures_`.
    QPainter p(&strip);
    for (int d = 0; d < 10; ++d)
      p.fillRect(d * L::kGlyph, 0, L::kGlyph, L::kGlyph, glyph_colour(d));
  }
  pictures_.emplace_back("digits.png", strip);
  for (int i = 1; i <= 8; ++i) {
    pictures_.emplace_back("bar" + std::to_string(i) + ".png", solid(20, 10, bar_colour(i)));
  }
  for (int i = 1; i <= 6; ++i) {
    pictures_.emplace_back("gear" + std::to_string(i) + ".png", solid(20, 20, gear_colour(i)));
  }
  pictures_.emplace_back("rev.png", solid(10, 10, kRevColour));
  pictures_.emplace_back("warning.png", solid(10, 10, kWarningColour));
}

// Replaces the value of a key, or appends the key if the section lacks it. Without a value the
// entry is removed, and removing an absent key does nothing.
void SkinFixture::set(const std::string& section, const std::string& key,
                      std::optional<std::string> value) {
  for (Section& s : sections_) {
    if (s.name != section) continue;
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
      if (it->first != key) continue;
      if (value) {
        it->second = *value;
      } else {
        // Erasing invalidates `it`, so the loop must not go on after this; the return below sees
        // to that.
        s.entries.erase(it);
      }
      return;
    }
    if (value) s.entries.emplace_back(key, *value);
    return;
  }
  // A misspelt section fails the test instead of being added, though the test runs on.
  ADD_FAILURE() << "the fixture has no section " << section;
}

// An unknown path adds a picture, but the ini refers to it only once `set` names it there.
void SkinFixture::set_picture(const std::string& relative_path, QImage picture) {
  for (auto& [path, image] : pictures_) {
    if (path == relative_path) {
      image = std::move(picture);
      return;
    }
  }
  pictures_.emplace_back(relative_path, std::move(picture));
}

// A failed ASSERT leaves only this function, not the calling test. `save` creates no directories,
// so a path with a subdirectory needs it to exist already.
void SkinFixture::write() {
  for (const auto& [path, image] : pictures_) {
    ASSERT_TRUE(image.save(QString::fromStdString((dir() / path).string()), "PNG")) << path;
  }
  std::ofstream ini(dir() / "overlay.ini", std::ios::binary);
  for (const Section& s : sections_) {
    ini << "[" << s.name << "]\n";
    for (const auto& [key, value] : s.entries) ini << key << " = " << value << "\n";
    ini << "\n";
  }
  ASSERT_TRUE(static_cast<bool>(ini));
}

}  // namespace velodial::test
