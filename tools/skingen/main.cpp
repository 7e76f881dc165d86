// Draws Velodial's default skin and writes it, with its "overlay.ini", into a
// configuration folder. Everything it writes is committed under config/; run it
// again after changing the layout or the drawing:
//
//   cmake --build build --target regenerate_skin
//
// or, by hand:  build/tools/skingen/velodial_skingen config
//
// Output: overlay.ini, assets/cockpit.png, assets/needles/*.png,
// assets/lcd/digits.png, assets/rollbars/rollbar1..8.png,
// assets/shifter/gear1..6.png, assets/lights/*.png, assets/sounds/shfterr.wav.
// The result only depends on this program and the fonts it finds (DejaVu).

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grind_sound.h"
#include "layout.h"
#include "pictures.h"

namespace fs = std::filesystem;
using namespace skingen;

namespace {

// Creates missing folders first. A failed picture write is reported and returns false, while a
// folder that can't be created raises an exception from create_directories instead.
bool save(const QImage& image, const fs::path& root, const std::string& relative) {
  const fs::path file = root / relative;
  fs::create_directories(file.parent_path());
  // Highest compression: the pictures are committed.
  if (!image.save(QString::fromStdString(file.string()), "PNG", 0)) {
    std::fprintf(stderr, "skingen: cannot write %s\n", file.string().c_str());
    return false;
  }
  return true;
}

// Whole values are written without a decimal point, so -135.0 becomes "-135"; others use the
// stream's default of six significant digits, so 22.5 stays "22.5".
std::string number(double v) {
  if (v == std::floor(v)) return std::to_string(static_cast<long long>(v));
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string point(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

// Builds the whole text in memory from the constants in layout.h. The picture paths are spelled
// out here and again in main(), so a renamed file has to change in both places.
std::string overlay_ini() {
  std::ostringstream o;
  o << "# Velodial's cockpit overlay: the pictures it is made of and where they go.\n"
       "# Written by tools/skingen together with the pictures in assets/; positions\n"
       "# are pixels of the cockpit picture, given as x, y of the top-left corner\n"
       "# (gauge_center is the point the needle turns about).\n\n";
  // Lamp positions are already top-left corners: the fuel light is centred on its dial, so x =
  // 1130 - 20 = 1110 and y = 735 + 35 = 770.
  o << "[General]\n"
       "cockpit_path = assets/cockpit.png\n"
       "# The rev light shows above this engine speed.\n"
       "high_rpm = "
    << kHighRpm
    << "\n"
       "# The temperature light blinks at and above this.\n"
       "high_temp = "
    << kHighTemp
    << "\n"
       "# Below low_fuel the fuel light blinks, below critical_fuel it blinks fast.\n"
       "critical_fuel = "
    << kCriticalFuel << "\nlow_fuel = " << kLowFuel
    << "\nfuellight = " << point(kFuelLampX, kFuelLampY)
    << "\ntemplight = " << point(kTempLampX, kTempLampY) << "\nrpmlight = " << point(kRevX, kRevY)
    << "\nrpmlight_path = assets/lights/rev_light.png\n"
       "# One warning light picture serves both the fuel and the temperature light.\n"
       "fuellight_path = assets/lights/warning_light.png\n\n";

  o << "# Each gauge scale has two straight sections: min_value..section_one_end\n"
       "# turns from min_angle to max_angle_section_one, section_two_start..max_value\n"
       "# from max_angle_section_one to max_angle_section_two. Angles are degrees,\n"
       "# counter-clockwise from the needle picture as drawn (pointing up).\n";
  // The pivot is the centre of the needle picture, halved as integers, so picture sizes should be
  // even: the tachometer's 24 x 344 gives "12, 172".
  for (const Dial* d : kDials) {
    o << "\n[" << d->section << "]\n"
      << "needle_image_path = assets/needles/" << d->file << "\n"
      << "pivot = " << point(d->needle_width / 2, d->needle_height / 2) << "\n"
      << "min_value = " << d->scale.min_value << "\n"
      << "max_value = " << d->scale.max_value << "\n"
      << "gauge_center = " << point(d->cx, d->cy) << "\n"
      << "section_one_end = " << d->scale.section_one_end << "\n"
      << "section_two_start = " << d->scale.section_two_start << "\n"
      << "min_angle = " << number(d->scale.min_angle) << "\n"
      << "max_angle_section_one = " << number(d->scale.max_angle_section_one) << "\n"
      << "max_angle_section_two = " << number(d->scale.max_angle_section_two) << "\n";
  }

  // The three speed cells touch: they start at x = 740, 780 and 820 and end at 860, centred on the
  // tachometer at 800.
  o << "\n[LCD display]\n"
       "# Ten glyphs 0 to 9 side by side; each is a tenth of the strip's width.\n"
       "lcdnums_path = assets/lcd/digits.png\n"
       "# Speed: hundreds, tens, units.\n"
       "lcd_speed1 = "
    << point(kSpeedX, kSpeedY) << "\nlcd_speed2 = " << point(kSpeedX + kGlyphWidth, kSpeedY)
    << "\nlcd_speed3 = " << point(kSpeedX + 2 * kGlyphWidth, kSpeedY)
    << "\nlcd_gear = " << point(kGearX, kGearY) << "\n\n";

  o << "[Rollbars]\n"
       "# Bar graph pictures for the readings 0 to 7 (rollbar1 to rollbar8).\n";
  // File numbers run one ahead of the readings: reading 0 uses rollbar1, reading 7 uses rollbar8.
  for (int i = 1; i <= 8; ++i) {
    o << "rollbar" << i << " = assets/rollbars/rollbar" << i << ".png\n";
  }
  o << "front_rollbar = " << point(kFrontBarX, kFrontBarY)
    << "\nrear_rollbar = " << point(kRearBarX, kRearBarY) << "\n\n";

  o << "[Shifter]\n"
       "shifter = "
    << point(kShifterX, kShifterY) << "\n";
  for (int i = 1; i <= 6; ++i) o << "gear" << i << " = assets/shifter/gear" << i << ".png\n";
  return o.str();
}

}  // namespace

// Returns 0 when everything was written, 1 when a write was reported as failed and 2 for wrong
// arguments. A failed picture doesn't stop the run, so one pass reports as many problems as it
// can.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <config folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];

  // Drawing needs fonts but no screen.
  std::vector<char*> qt_args{argv[0], const_cast<char*>("-platform"),
                             const_cast<char*>("offscreen")};
  // QGuiApplication keeps a reference to the count and uses the argument array for its whole life,
  // so both are declared before it and outlive it. The program's own folder argument isn't passed
  // on to Qt.
  int qt_argc = static_cast<int>(qt_args.size());
  QGuiApplication app(qt_argc, qt_args.data());

  bool ok = save(draw_cockpit(), root, "assets/cockpit.png");
  for (const Dial* d : kDials) {
    // Knobs are recognised by address, which works because kDials points at these very objects; a
    // copied Dial would be taken for a needle.
    const bool knob = d == &kBrakeBias || d == &kBoostKnob;
    // Unlike &&, &= still calls save() after an earlier failure.
    ok &= save(knob ? draw_knob(*d) : draw_needle(*d), root,
               "assets/needles/" + std::string(d->file));
  }
  ok &= save(draw_digit_strip(), root, "assets/lcd/digits.png");
  for (int i = 1; i <= 8; ++i) {
    ok &= save(draw_bar(i), root, "assets/rollbars/rollbar" + std::to_string(i) + ".png");
  }
  for (int g = 1; g <= 6; ++g) {
    ok &= save(draw_shifter(g), root, "assets/shifter/gear" + std::to_string(g) + ".png");
  }
  ok &= save(draw_rev_light(true), root, "assets/lights/rev_light.png");
  ok &= save(draw_lamp(true), root, "assets/lights/warning_light.png");

  // write_wav() opens the file but creates no folders, so this has to come first.
  fs::create_directories(root / "assets/sounds");
  if (!write_wav(root / "assets/sounds/shfterr.wav", synthesize_grind(), kSampleRate)) {
    std::fprintf(stderr, "skingen: cannot write the grinding sound\n");
    ok = false;
  }

  // Binary mode keeps the line ends as plain "\n" on every platform, so the file comes out the
  // same everywhere.
  std::ofstream ini(root / "overlay.ini", std::ios::binary);
  ini << overlay_ini();
  if (!ini) {
    std::fprintf(stderr, "skingen: cannot write overlay.ini\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
