// The dashboard layout loader on any text, and a frame read with every layout
// it accepts: the readings stay in their ranges and marking the sample points
// stays inside the frame.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/dashboard_reader.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "core/settings.h"
#include "fuzz_input.h"

using namespace velodial;

namespace {

// A small capture with black borders and a pattern of dark and light pixels,
// so that digits, bars and the knob read a mix of lit and unlit samples.
const Image& capture() {
  static const Image picture = [] {
    Image p(200, 160);
    for (int y = 10; y < 150; ++y) {
      for (int x = 20; x < 180; ++x) {
        const bool dark = (x * 7 + y * 13) % 3 == 0 || (x / 9 + y / 5) % 4 == 0;
        const std::uint8_t v = dark ? 20 : 230;
        p.set_pixel(x, y, {v, v, static_cast<std::uint8_t>(v + 5)});
      }
    }
    return p;
  }();
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<DashboardLayout> layout;
  fuzz::settings_may_fail([&] {
    layout.emplace(read_ini_to_numbers_and_rollbar(
        SettingsFile::parse(fuzz::as_text(data, size), "fuzz.ini")));
  });
  if (!layout) return 0;

  const auto [frame, box] = crop_black_borders_with_coords(capture());
  const DashboardReadings r = read_dashboard(frame, *layout);
  const auto within = [](long long v, long long lo, long long hi) { return v >= lo && v <= hi; };
  if (!within(r.rpm, 0, 9999) || !within(r.boost, 0, 99) || !within(r.temp, 0, 999) ||
      !(r.fuel >= 0 && r.fuel < 100) || !within(r.mph, 0, 999) || !within(r.gear, 0, 9) ||
      !within(r.f_rollbar, -1, 7) || !within(r.r_rollbar, -1, 7) || !within(r.brake, -1, 7) ||
      (r.boost_knob && !within(*r.boost_knob, 1, 9))) {
    __builtin_trap();
  }

  static Image marked(kFrameWidth, kFrameHeight);
  plot_lcd_locations(marked, *layout);
  return 0;
}
