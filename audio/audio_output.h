// Host audio output: where the frame thread's 48000 Hz 16-bit stereo periods go. One interface
// with several outputs (the null output for tests and headless runs, the platform's device
// output where one is built), and the WAV dump that records what is played beside any of them.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct AudioOutputOps {
  const char* name;
  // Queues `count` interleaved stereo frames; false when some had to be dropped.
  bool (*submit)(void* ctx, const int16_t* frames, int count);
  // Frames waiting in the device queue; -1 for an output without a queue (the host clock paces).
  int (*queued_frames)(void* ctx);
  void (*close)(void* ctx);
  // Silences or restores the device (the settings overlay mutes while it is open); null for an
  // output that cannot mute.
  void (*set_muted)(void* ctx, bool muted);
  // The tag of the output's log lines (underruns); null: "AUDIO-HOST".
  const char* log_tag;
};

// Underruns of a queued output: its queue found empty after periods had been queued. Reported
// once per emptying; a parked processor marks it reported, so an idle queue is not counted.
struct UnderrunDetector {
  uint32_t count = 0;
  bool reported = true;  // nothing queued yet
  int64_t last_log_ms = -1000000;
};

struct AudioOutput {
  const AudioOutputOps* ops = nullptr;
  void* ctx = nullptr;
  // Frames the device queue holds at most (the high pacing mark; half of it the low one); 0 for
  // an output without a queue.
  int pace_samples = 0;
  UnderrunDetector underruns{};
};

// Frames waiting in the output's queue (-1: no queue), running the underrun detector: an empty
// queue after frames were queued counts one underrun and logs "[<tag>] underrun x<count>" at
// most once a second. `now_ms` is the caller's clock.
int output_queued_frames(AudioOutput& out, int64_t now_ms);

// Waiting inside a submit. The frame thread submits holding the processor's lock; while a
// `SubmitLockScope` names that lock on the thread, `output_sleep_ms` releases it for the sleep so
// that guest threads programming the processor are not held up by a waiting output.
class SubmitLockScope {
 public:
  explicit SubmitLockScope(std::unique_lock<std::mutex>& held);
  ~SubmitLockScope();
  SubmitLockScope(const SubmitLockScope&) = delete;
  SubmitLockScope& operator=(const SubmitLockScope&) = delete;

 private:
  std::unique_lock<std::mutex>* previous_;
};
void output_sleep_ms(int ms);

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
// The platform's device output: XAudio2, else waveOut on Windows (audio_output_win32.cpp); an
// SDL3 audio stream elsewhere (audio_output_sdl.cpp). False when none opens or none is built.
bool open_device_output(AudioOutput& out);
#ifdef _WIN32
// The same with the XAudio2 library of that name (the system folder's "xaudio2_9.dll" in the
// product); a library that does not load takes the waveOut fallback.
bool open_device_output_from(AudioOutput& out, const wchar_t* xaudio2_dll);
// Frames the open XAudio2 source voice / waveOut device has played (0 when it is not open).
uint64_t xaudio2_samples_played();
uint64_t waveout_samples_played();
#endif

// The WAV dump (48000 Hz, 16-bit stereo PCM). Process-wide, with its own lock: an exit handler
// may close it while the frame thread writes. `seconds` > 0 caps the length.
bool wav_dump_open(const char* path, double seconds);
void wav_dump_write(const int16_t* frames, int count);
void wav_dump_close();
bool wav_dump_is_open();
// Closes the dump unless another thread holds its lock for all of `ms` milliseconds (a stalled
// writer): true when no dump is open or it was closed, false when the lock stayed taken. The
// call watchdog uses it before it ends a stalled process.
bool wav_dump_close_wait(int ms);
uint64_t wav_dump_frames();
