#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/startup_error.h"

struct Mix_Chunk;

namespace velodial {

// The audio mixer could not be opened or the grinding sound could not be
// loaded. Start-up reports the message and ends with status 1.
class AudioError : public StartupError {
 public:
  using StartupError::StartupError;
};

// The opened audio mixer: SDL's audio subsystem plus SDL_mixer with the
// library's default rate, format and channel count. Closed on destruction.
class Mixer {
 public:
  // Throws AudioError with SDL's reason when no audio device can be opened.
  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Makes sure `channel` exists and keeps it out of SDL_mixer's own choice of
  // free channels, so only its owner ever plays on it.
  void reserve_channel(int channel);
};

// A sound loaded into memory, freed on destruction. Needs an open Mixer for
// its whole life.
class Sound {
 public:
  // Throws AudioError naming the file as `display_name` (the name the driver
  // knows it by) and SDL's reason when it cannot be loaded.
  Sound(const std::filesystem::path& path, const std::string& display_name);
  ~Sound();
  Sound(Sound&& other) noexcept;
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;
  Sound& operator=(Sound&&) = delete;

  // Volume as a fraction of full volume, 0.0 to 1.0 (clamped to that range).
  void set_volume(double fraction);
  int volume() const;  // in SDL_mixer's units, 0 to 128
  Mix_Chunk* chunk() const { return chunk_; }

 private:
  Mix_Chunk* chunk_ = nullptr;
};

// Plays `sound` once on `channel` unless something is already playing there.
void play_gear_grinding_sound(int channel, const Sound& sound);
void stop_gear_grinding_sound(int channel);
bool is_channel_playing(int channel);

}  // namespace velodial
