/*
 * Synthesizes a short grinding noise sample by sample and stores 16-bit samples as a WAV file. One
 * seeded noise source drives three layers: short bursts that excite a bank of resonant filters,
 * hiss whose loudness follows those bursts, and a sawtooth with jittered pitch. The layers are
 * mixed under one envelope, then saturated and normalized in a second pass, since the peak is
 * known only at the end. The filters and the noise source carry state from sample to sample, so
 * the number and order of their calls shape the result.
 */
#include "grind_sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

namespace skingen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A xorshift generator: the same seed gives the same sequence. The seed must not be zero, because
// shifts and XORs keep a zero state at zero and every noise() would then return -1.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double noise() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return (state_ >> 8) / 8388608.0 - 1.0;
  }
  // Uniform in [0, 1).
  double uniform() { return 0.5 * (noise() + 1.0); }

 private:
  std::uint32_t state_;
};

// A band-pass biquad with 0 dB peak gain.
class BandPass {
 public:
  // Higher q means a narrower band and a longer ring. The x1 coefficient of this filter shape is
  // zero, so there is no b1_, and x1_ is kept only to become x2_ one sample later.
  BandPass(double frequency, double q) {
    const double w0 = 2 * kPi * frequency / kSampleRate;
    const double alpha = std::sin(w0) / (2 * q);
    const double a0 = 1 + alpha;
    b0_ = alpha / a0;
    b2_ = -alpha / a0;
    a1_ = -2 * std::cos(w0) / a0;
    a2_ = (1 - alpha) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// One-pole low-pass.
class LowPass {
 public:
  // k_ is the share of the remaining distance covered per sample: at 900 Hz it is about 0.12.
  explicit LowPass(double frequency) : k_(1 - std::exp(-2 * kPi * frequency / kSampleRate)) {}
  double operator()(double x) { return y_ += k_ * (x - y_); }

 private:
  double k_;
  double y_ = 0;
};

// Writes the low byte first, as WAV requires, whatever the byte order of the host.
void put_u32(std::ofstream& out, std::uint32_t v) {
  const std::array<char, 4> b{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                              static_cast<char>((v >> 16) & 0xff),
                              static_cast<char>((v >> 24) & 0xff)};
  out.write(b.data(), 4);
}

void put_u16(std::ofstream& out, std::uint16_t v) {
  const std::array<char, 2> b{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
  out.write(b.data(), 2);
}

}  // namespace

std::vector<std::int16_t> synthesize_grind() {
  constexpr double duration_s = 0.6;
  const int count = static_cast<int>(duration_s * kSampleRate);
  Rng rng(0x9e3779b9u);

  // Ringing modes of a steel gear: inharmonic and sharp.
  std::array<BandPass, 6> ring{BandPass(1730, 38), BandPass(2810, 45), BandPass(3390, 40),
                               BandPass(4120, 50), BandPass(5530, 55), BandPass(7350, 60)};
  constexpr std::array<double, 6> ring_gain{1.0, 0.9, 0.6, 0.8, 0.55, 0.4};
  BandPass hiss_low(2600, 1.4);
  BandPass hiss_high(5200, 2.0);
  LowPass growl_filter(900);

  std::vector<double> mix(static_cast<std::size_t>(count));
  double tooth_phase = 0;  // 0..1 between tooth clashes
  double burst_left = 0;   // samples left in the current clash
  double burst_level = 0;
  double growl_phase = 0;
  double flutter = 1.0;

  for (int n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / kSampleRate;
    const double progress = t / duration_s;

    // The teeth clash at a rate that falls as the gears are pushed apart.
    const double tooth_rate = 150 - 60 * progress;
    // At 150 clashes a second a step is about 0.0034, or some 294 samples per clash. Steps stay
    // far below 1, so a single subtraction wraps the phase and keeps the remainder.
    tooth_phase += tooth_rate * (1 + 0.25 * rng.noise()) / kSampleRate;
    if (tooth_phase >= 1) {
      tooth_phase -= 1;
      burst_left = 40 + 60 * rng.uniform();
      burst_level = 0.5 + 0.5 * rng.uniform();
      flutter = 0.6 + 0.4 * rng.uniform();
    }
    double clash = 0;
    if (burst_left > 0) {
      clash = burst_level * rng.noise();
      burst_left -= 1;
    }
    double rings = 0;
    // The filters run on silent samples too; that is what lets them ring on after a burst of 40 to
    // 100 samples has ended.
    for (std::size_t k = 0; k < ring.size(); ++k) rings += ring_gain[k] * ring[k](clash);

    // Continuous scraping: band-passed noise, loudest right after each clash.
    const double chatter = 0.35 + 0.65 * std::pow(1 - tooth_phase, 3) * flutter;
    const double white = rng.noise();
    const double hiss = (hiss_low(white) + 0.7 * hiss_high(white)) * chatter;

    // A rough low growl: a jittery sawtooth, clipped and low-passed.
    growl_phase += (95 - 25 * progress) * (1 + 0.08 * rng.noise()) / kSampleRate;
    growl_phase -= std::floor(growl_phase);
    const double growl = growl_filter(std::tanh(3 * (2 * growl_phase - 1)));

    // Sharp attack, a held grind, then a quick fade.
    const double attack = std::min(1.0, t / 0.004);
    // The fade starts at 78% of the length and falls to about 4% by the last sample.
    const double release = progress > 0.78 ? std::exp(-(progress - 0.78) / 0.07) : 1.0;
    const double body = 1.0 - 0.25 * progress;
    mix[static_cast<std::size_t>(n)] =
        attack * release * body * (6.0 * rings + 0.9 * hiss + 0.35 * growl);
  }

  // Drive it a little into saturation for harshness, then normalize to -1 dBFS.
  double peak = 0;
  for (double& x : mix) {
    x = std::tanh(1.8 * x);
    peak = std::max(peak, std::abs(x));
  }
  const double scale = peak > 0 ? 0.89 / peak : 0;
  std::vector<std::int16_t> samples(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(mix[i] * scale * 32767));
  }
  return samples;
}

bool write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
               int sample_rate) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. For 26460 samples, data_bytes is 52920 and this field 52956.
  put_u32(out, 36 + data_bytes);
  out.write("WAVE", 4);
  out.write("fmt ", 4);
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, static_cast<std::uint32_t>(sample_rate));
  put_u32(out, static_cast<std::uint32_t>(sample_rate * 2));
  put_u16(out, 2);
  put_u16(out, 16);
  out.write("data", 4);
  put_u32(out, data_bytes);
  for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
  return static_cast<bool>(out);
}

}  // namespace skingen
