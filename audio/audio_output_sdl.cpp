// The device output outside Windows: one SDL3 audio stream on the default playback device, fed
// 48000 Hz 16-bit stereo periods; its queue depth paces the frame thread as a device queue does.
#ifndef _WIN32
#include "audio/audio_output.h"
#include "runtime/log.h"

#if defined(VEXLIN_HAVE_SDL3)
#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Whether the machine has anything to play sound on: a sound server (PulseAudio, PipeWire) or a
// playback device of the kernel's. Without either, opening SDL's audio only fills the log with
// the sound libraries' own complaints before it fails.
bool sound_output_present() {
  if (std::getenv("SDL_AUDIO_DRIVER") || std::getenv("PULSE_SERVER")) return true;
  std::error_code ec;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    const std::filesystem::path dir(run);
    if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
      return true;
  }
  for (const auto& e : std::filesystem::directory_iterator("/dev/snd", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
  }
  return false;
}

// Frames the pacing keeps queued at most (85 ms); a submit that would take the stream past
// twice that (a device that stopped consuming) is dropped.
constexpr int SDL_PACE_FRAMES = 4096;
constexpr int SDL_QUEUE_LIMIT = 2 * SDL_PACE_FRAMES;

struct SdlOutputState {
  SDL_AudioStream* stream = nullptr;
  bool audio_started_here = false;
  uint64_t written = 0, dropped = 0;
};
SdlOutputState g_sdl;

int sdl_queued(void*) {
  const int bytes = g_sdl.stream ? SDL_GetAudioStreamQueued(g_sdl.stream) : 0;
  return bytes > 0 ? bytes / 4 : 0;
}

bool sdl_submit(void* ctx, const int16_t* frames, int count) {
  if (!g_sdl.stream || count < 1) return count < 1;
  if (sdl_queued(ctx) + count > SDL_QUEUE_LIMIT || !SDL_PutAudioStreamData(g_sdl.stream, frames, count * 4)) {
    g_sdl.dropped += static_cast<uint64_t>(count);
    return false;
  }
  g_sdl.written += static_cast<uint64_t>(count);
  return true;
}

void sdl_set_muted(void*, bool muted) {
  if (g_sdl.stream) SDL_SetAudioStreamGain(g_sdl.stream, muted ? 0.0f : 1.0f);
}

void sdl_close(void*) {
  if (g_sdl.stream) {
    SDL_DestroyAudioStream(g_sdl.stream);
    log_line("[AUDIO-HOST] SDL audio output shut down (%llu frames written, %llu dropped)\n",
             static_cast<unsigned long long>(g_sdl.written), static_cast<unsigned long long>(g_sdl.dropped));
  }
  if (g_sdl.audio_started_here) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_sdl = SdlOutputState{};
}

const AudioOutputOps kSdlOps{"SDL", &sdl_submit, &sdl_queued, &sdl_close, &sdl_set_muted, "AUDIO-HOST"};

}  // namespace

bool open_device_output(AudioOutput& out) {
  if (g_sdl.stream) sdl_close(nullptr);
  if (!sound_output_present()) {
    log_line("[AUDIO-HOST] no sound server and no playback device on this machine: no audio device to open\n");
    return false;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program's stop watch takes SIGINT and SIGTERM
  if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO)) {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
      log_line("[AUDIO-HOST] SDL audio could not start: %s\n", SDL_GetError());
      return false;
    }
    g_sdl.audio_started_here = true;
  }
  const SDL_AudioSpec wanted{SDL_AUDIO_S16, 2, 48000};
  g_sdl.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &wanted, nullptr, nullptr);
  if (!g_sdl.stream || !SDL_ResumeAudioStreamDevice(g_sdl.stream)) {
    log_line("[AUDIO-HOST] SDL audio device could not be opened: %s\n", SDL_GetError());
    sdl_close(nullptr);
    return false;
  }
  out = AudioOutput{&kSdlOps, nullptr, SDL_PACE_FRAMES};
  log_line("[AUDIO-HOST] Using SDL audio backend on %s (48000 Hz stereo 16-bit, pacing: %d..%d samples queued)\n",
           SDL_GetCurrentAudioDriver(), SDL_PACE_FRAMES / 2, SDL_PACE_FRAMES);
  return true;
}

#else

bool open_device_output(AudioOutput&) {
  log_line("[AUDIO-HOST] this build has no SDL3: no host audio device output\n");
  return false;
}

#endif
#endif
