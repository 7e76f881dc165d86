#include "app/gears/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace velodial {

Mixer::Mixer() {
  // SDL would otherwise take over SIGINT and SIGTERM and turn them into quit
  // events that nobody reads here, and Velodial could no longer be stopped
  // from its console or by a service manager.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw AudioError(std::string("Cannot open the audio mixer: ") + SDL_GetError());
  }
  // The chunk size only sets the latency of the grinding sound; 2048 frames
  // is about 46 ms at the default rate.
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
    std::string reason = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw AudioError("Cannot open the audio mixer: " + reason);
  }
}

Mixer::~Mixer() {
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Mixer::reserve_channel(int channel) {
  if (Mix_AllocateChannels(-1) <= channel) Mix_AllocateChannels(channel + 1);
  Mix_ReserveChannels(channel + 1);
}

Sound::Sound(const std::filesystem::path& path, const std::string& display_name)
    : chunk_(Mix_LoadWAV(path.string().c_str())) {
  if (chunk_ == nullptr) {
    // SDL's reason may repeat the path it was given; it names the file as
    // the message does.
    std::string reason = Mix_GetError();
    const std::string full = path.string();
    for (std::size_t at = reason.find(full); !full.empty() && at != std::string::npos;
         at = reason.find(full, at + display_name.size())) {
      reason.replace(at, full.size(), display_name);
    }
    throw AudioError("Cannot load the sound \"" + display_name + "\": " + reason);
  }
}

Sound::Sound(Sound&& other) noexcept : chunk_(std::exchange(other.chunk_, nullptr)) {}

Sound::~Sound() {
  if (chunk_ != nullptr) Mix_FreeChunk(chunk_);
}

void Sound::set_volume(double fraction) {
  const double clamped = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;  // NaN too
  Mix_VolumeChunk(chunk_, static_cast<int>(std::lround(clamped * MIX_MAX_VOLUME)));
}

int Sound::volume() const { return Mix_VolumeChunk(chunk_, -1); }

void play_gear_grinding_sound(int channel, const Sound& sound) {
  if (Mix_Playing(channel) == 0) Mix_PlayChannel(channel, sound.chunk(), 0);
}

void stop_gear_grinding_sound(int channel) { Mix_HaltChannel(channel); }

bool is_channel_playing(int channel) { return Mix_Playing(channel) != 0; }

}  // namespace velodial
