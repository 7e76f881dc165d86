#include "core/telemetry.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/number_format.h"

namespace velodial {
namespace outgauge {
namespace {

// Shifting the value, rather than copying its memory, gives little-endian bytes whatever the
// host's byte order: 8192 is stored as 0x00, 0x20.
void put_u16(Packet& p, std::size_t at, std::uint16_t v) {
  p[at] = static_cast<std::uint8_t>(v & 0xff);
  p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(Packet& p, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_float(Packet& p, std::size_t at, double v) {
  put_u32(p, at, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

// NUL-padded; the text is always shorter than the field.
void put_text(Packet& p, std::size_t at, std::string_view text) {
  std::fill_n(p.begin() + static_cast<std::ptrdiff_t>(at), kDisplaySize, std::uint8_t{0});
  // At most 15 characters are copied, so the last byte of the field stays NUL even for a text that
  // is too long.
  std::copy_n(text.begin(), std::min(text.size(), kDisplaySize - 1),
              p.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void encode(const TelemetrySample& sample, std::int32_t id, double fuel_capacity, Packet& out) {
  const DashboardReadings& r = sample.readings;
  put_u32(out, kTime, sample.time_ms);
  std::copy_n(kCarName, sizeof kCarName, out.begin() + kCar);
  put_u16(out, kFlags, kTurbo);
  // OutGauge counts 0 for reverse and 1 for neutral; the game shows 1 for
  // first.
  out[kGear] = static_cast<std::uint8_t>(std::clamp(r.gear + 1, 0, 255));
  out[kPlid] = 0;
  put_float(out, kSpeed, r.mph * kMetresPerSecondPerMph);
  put_float(out, kRpm, r.rpm);
  put_float(out, kTurboBar, sample.cur_boost * kBarPerInchOfMercury);
  // Fahrenheit to Celsius; the 5.0 makes the division floating-point, so 181 gives about 82.8.
  put_float(out, kEngTemp, (r.temp - 32) * 5.0 / 9.0);
  put_float(out, kFuel, std::clamp(r.fuel / fuel_capacity, 0.0, 1.0));
  put_float(out, kOilPressure, 0);
  put_float(out, kOilTemp, 0);
  put_u32(out, kDashLights, kShiftLight);
  // kDashLights declares which lights exist and is the same in each packet; this field says which
  // of them are lit now.
  put_u32(out, kShowLights, sample.rev_light ? kShiftLight : 0);
  put_float(out, kThrottle, 0);
  put_float(out, kBrake, 0);
  put_float(out, kClutch, sample.clutch_held ? 1 : 0);
  // kCarName has no terminating NUL, so its length must be passed explicitly.
  put_text(out, kDisplay1, std::string_view(kCarName, sizeof kCarName));
  char gear[12];
  const auto gear_end = std::to_chars(gear, gear + sizeof gear, r.gear).ptr;
  put_text(out, kDisplay2, std::string_view(gear, static_cast<std::size_t>(gear_end - gear)));
  put_u32(out, kId, static_cast<std::uint32_t>(id));
}

}  // namespace outgauge

namespace {

// The fuel as its four LCD digits show it; the smoothed boost, which the
// needle shows between the boost's whole numbers, to a tenth.
constexpr int kFuelDecimals = 2;
constexpr int kSmoothedBoostDecimals = 1;

// Appends to a buffer that is known to be large enough.
class Writer {
 public:
  explicit Writer(char* at) : at_(at) {}
  Writer& text(std::string_view s) {
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
    return *this;
  }
  Writer& integer(long long v) {
    at_ = std::to_chars(at_, at_ + 24, v).ptr;
    return *this;
  }
  Writer& number(double v) {
    if (!std::isfinite(v)) return text("null");
    at_ = write_number(at_, v);
    return *this;
  }
  // With `decimals` places, as the dashboard shows it: a reading summed from
  // its digits carries the binary fractions' noise (45.120000000000005). A
  // value that rounds to nothing is 0, without a sign; one too large for
  // this form keeps the shortest.
  Writer& fixed(double v, int decimals) {
    if (!std::isfinite(v)) return text("null");
    if (std::round(v * std::pow(10.0, decimals)) == 0) v = 0;
    const auto [end, error] =
        std::to_chars(at_, at_ + kMaxNumberText, v, std::chars_format::fixed, decimals);
    if (error != std::errc()) return number(v);
    at_ = end;
    return *this;
  }
  char* end() const { return at_; }

 private:
  char* at_;
};

}  // namespace

std::string_view TelemetryJson::write(const TelemetrySample& s) {
  Writer w(text_.data());
  w.text("{\"time_ms\":").integer(s.time_ms);
  if (!s.cockpit_in_view) {
    w.text(",\"cockpit\":false}");
  } else {
    const DashboardReadings& r = s.readings;
    w.text(",\"cockpit\":true,\"rpm\":").integer(r.rpm);
    w.text(",\"boost\":").integer(r.boost);
    w.text(",\"temp\":").integer(r.temp);
    w.text(",\"fuel\":").fixed(r.fuel, kFuelDecimals);
    w.text(",\"mph\":").integer(r.mph);
    w.text(",\"gear\":").integer(r.gear);
    w.text(",\"f_rollbar\":").integer(r.f_rollbar);
    w.text(",\"r_rollbar\":").integer(r.r_rollbar);
    w.text(",\"brake\":").integer(r.brake);
    w.text(",\"boost_knob\":");
    if (r.boost_knob) {
      w.integer(*r.boost_knob);
    } else {
      w.text("null");
    }
    w.text(",\"cur_boost\":").fixed(s.cur_boost, kSmoothedBoostDecimals).text("}");
  }
  return std::string_view(text_.data(), static_cast<std::size_t>(w.end() - text_.data()));
}

TelemetrySample make_telemetry_sample(const std::optional<DashboardReadings>& readings,
                                      const GameState& gs, int rev_light_rpm, bool clutch_held) {
  TelemetrySample sample;
  if (!readings) return sample;
  sample.cockpit_in_view = true;
  sample.readings = *readings;
  sample.cur_boost = gs.cur_boost;
  sample.rev_light = gs.rpm > rev_light_rpm;
  sample.clutch_held = clutch_held;
  return sample;
}

// After a failure at 100 s, a success at 105 s returns none and one at 110 s returns
// working_again.
DeliveryWatch::News DeliveryWatch::sent(double now_s) {
  if (!failing_ || now_s - last_failure_s_ < kRecoverySeconds) return News::none;
  failing_ = false;
  return News::working_again;
}

DeliveryWatch::News DeliveryWatch::failed(double now_s) {
  // Recorded before the early return, so that repeated failures, though not reported, each restart
  // the recovery wait.
  last_failure_s_ = now_s;
  if (failing_) return News::none;
  failing_ = true;
  return News::failing;
}

}  // namespace velodial
