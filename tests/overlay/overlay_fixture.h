#pragma once

// A small skin for the overlay tests: solid-colour pictures in a temporary
// folder with an "overlay.ini" naming them, the overlay's settings directory
// (dir()). Every picture has its own colour, so one pixel tells which picture
// was drawn where.

#include <QColor>
#include <QImage>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace velodial::test {

// Colours of the fixture's pictures.
inline const QColor kCockpitColour(40, 40, 40);
inline QColor glyph_colour(int digit) { return QColor(200, 10 + 20 * digit, 30); }
inline QColor bar_colour(int index) { return QColor(20, 200, 10 + 25 * index); }   // rollbar1..8
inline QColor gear_colour(int index) { return QColor(10 + 30 * index, 60, 220); }  // gear1..6
inline const QColor kRevColour(255, 0, 0);
inline const QColor kWarningColour(255, 200, 0);
inline const QColor kNeedleColour(0, 255, 255);

// Positions the fixture's overlay.ini gives (top-left corners).
struct FixtureLayout {
  static constexpr int kCockpitWidth = 400;
  static constexpr int kCockpitHeight = 300;
  static constexpr int kGlyph = 10;  // glyphs are 10 x 10
  static constexpr std::array<std::pair<int, int>, 3> kSpeed{{{10, 10}, {30, 10}, {50, 10}}};
  static constexpr std::pair<int, int> kGear{80, 10};
  static constexpr std::pair<int, int> kRev{10, 40};
  static constexpr std::pair<int, int> kFuelLight{40, 40};
  static constexpr std::pair<int, int> kTempLight{70, 40};
  static constexpr std::pair<int, int> kFrontBar{10, 70};
  static constexpr std::pair<int, int> kRearBar{40, 70};
  static constexpr std::pair<int, int> kShifter{10, 100};
  static constexpr int kHighRpm = 9000;
  static constexpr int kHighTemp = 200;
  static constexpr int kCriticalFuel = 2;
  static constexpr int kLowFuel = 5;
};

class SkinFixture {
 public:
  SkinFixture();

  // Changes one key of overlay.ini (nullopt removes it). Call before write().
  void set(const std::string& section, const std::string& key, std::optional<std::string> value);
  // Replaces a picture before write().
  void set_picture(const std::string& relative_path, QImage picture);
  // Writes the pictures and overlay.ini into the folder.
  void write();

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  ScratchDir dir_{"overlay"};
  std::vector<Section> sections_;
  std::vector<std::pair<std::string, QImage>> pictures_;
};

QImage solid(int width, int height, const QColor& colour);

}  // namespace velodial::test
