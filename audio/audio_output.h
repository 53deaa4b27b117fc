// Host audio output: where the frame thread's 48000 Hz 16-bit stereo periods go. One interface
// with several outputs (the null output for tests and headless runs, the platform's device
// output where one is built), and the WAV dump that records what is played beside any of them.
#pragma once
#include <atomic>
#include <cstdint>

struct AudioOutputOps {
  const char* name;
  // Queues `count` interleaved stereo frames; false when some had to be dropped.
  bool (*submit)(void* ctx, const int16_t* frames, int count);
  // Frames waiting in the device queue; -1 for an output without a queue (the host clock paces).
  int (*queued_frames)(void* ctx);
  void (*close)(void* ctx);
};

struct AudioOutput {
  const AudioOutputOps* ops = nullptr;
  void* ctx = nullptr;
  // Frames the device queue holds at most (the high pacing mark; half of it the low one); 0 for
  // an output without a queue.
  int pace_samples = 0;
};

// The null output: takes every period and counts its frames.
struct NullOutput {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> periods{0};
};
AudioOutput null_output(NullOutput& sink);

// Opens the host output: VEXLIN_AUDIO_OUTPUT=null asks for the null output; otherwise the
// platform's device output, falling back to the null output (one log line) where none is built
// or it cannot open. `null_sink` serves the fallback.
AudioOutput open_host_output(NullOutput& null_sink);
#ifdef _WIN32
// XAudio2, else waveOut (audio_output_win32.cpp); false when neither opens.
bool open_device_output(AudioOutput& out);
#endif

// The WAV dump (48000 Hz, 16-bit stereo PCM). Process-wide, with its own lock: an exit handler
// may close it while the frame thread writes. `seconds` > 0 caps the length.
bool wav_dump_open(const char* path, double seconds);
void wav_dump_write(const int16_t* frames, int count);
void wav_dump_close();
bool wav_dump_is_open();
uint64_t wav_dump_frames();
