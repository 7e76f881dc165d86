#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace skingen {

inline constexpr int kSampleRate = 44100;

// The gear-grinding sound: about 0.6 s of harsh metallic grind, mono, 16 bit.
// Plain synthesis: gear teeth clashing at a falling, jittery rate, each clash
// ringing a set of sharp metallic resonances, over band-passed noise whose
// loudness chatters with the teeth, and a rough low growl for body.
std::vector<std::int16_t> synthesize_grind();

// Writes 16-bit mono PCM samples as a WAV file. Returns false on failure.
bool write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
               int sample_rate);

}  // namespace skingen
