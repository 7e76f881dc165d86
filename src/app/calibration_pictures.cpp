/*
 * Reads the dashboard of a frame aloud and saves checking pictures as PNG files, telling the
 * driver how each went. The screenshot path crops the capture once and takes both pictures and the
 * readings from that one frame, so they can be compared.
 */
#include "app/calibration_pictures.h"

#include <vector>

#include "app/png_file.h"
#include "core/calibration.h"
#include "core/console.h"

namespace velodial {

void say_readings(const NormalizedFrame& frame, const DashboardLayout& layout) {
  say(readings_text(read_dashboard(frame, layout)));
  for (const UnreadableDigit& digit : unreadable_digits(frame, layout)) {
    say(describe_unreadable_digit(digit, layout));
  }
}

bool save_picture(const Image& picture, const std::filesystem::path& dir, const std::string& name,
                  const std::string& saved) {
  // A failure is told and returned, not thrown; save_calibration_screenshots ignores the result,
  // so its later steps still run.
  if (const Result<> written = save_png(picture, dir / name); !written) {
    say_error("Could not save " + name + ": " + written.why());
    return false;
  }
  say(saved);
  return true;
}

void save_calibration_screenshots(const Image& capture, const DashboardLayout& layout,
                                  const std::filesystem::path& dir) {
  const NormalizedFrame frame = crop_black_borders_with_coords(capture).first;
  Image picture = frame.materialize();
  // The unmarked frame first: it is the one to measure in, and the one the
  // offline check reads.
  save_picture(picture, dir, "screenshot-unmarked.png",
               "Unmarked screenshot saved as screenshot-unmarked.png");
  // The marks go into `picture` itself; the readings below come from `frame`.
  plot_lcd_locations(picture, layout);
  save_picture(picture, dir, "screenshot.png", "Screenshot saved as screenshot.png");
  say_readings(frame, layout);
}

}  // namespace velodial
