// The movie library: opens a movie file, paces its frames, decodes each into a 32-bit pixel
// destination, steps and closes. Decoding is the presentation's platform video decoder (FFmpeg on
// Linux), so one decoder serves host movies and the game's own. A movie handle is the guest
// address of its MovieRecord. All routines are stdcall.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// The head of an open movie that game code reads.
struct MovieRecord {
  uint32_t width;
  uint32_t height;
  uint32_t frame_count;
  uint32_t current_frame;  // equals frame_count after the last frame
};
static_assert(sizeof(MovieRecord) == 16);

// The track level that plays a sound track unchanged; lower levels scale its amplitude
// linearly (0 is silent).
constexpr uint32_t MOVIE_TRACK_LEVEL_FULL = 10000;

// Later movies play their sound through `dsound` with the output module whose open routine is
// `open_routine`: each opened movie decodes its first sound track and plays it on a looping
// buffer of that object from its first frame to its close.
uint32_t movielib_set_sound_system(uint32_t open_routine, uint32_t dsound);
// The DirectSound output module's open routine (its word is what movielib_set_sound_system takes).
uint32_t movielib_open_sound_output(uint32_t dsound);
// Opens the movie file at the guest path `name`; the movie handle, or 0 (with a log line).
uint32_t movielib_open(uint32_t name, uint32_t flags);
void movielib_set_track_volume(uint32_t movie, uint32_t track, uint32_t level);
// Non-zero while the current frame is not yet due.
uint32_t movielib_wait_check(uint32_t movie);
// Decodes the current frame.
void movielib_do_frame(uint32_t movie);
// Copies the decoded frame as 32-bit pixels to `destination` (rows `pitch` bytes apart,
// `destination_height` rows) at (x, y), clipped to the destination.
void movielib_copy_frame(uint32_t movie, uint32_t destination, uint32_t pitch, uint32_t destination_height, uint32_t x,
                         uint32_t y, uint32_t flags);
void movielib_next_frame(uint32_t movie);
void movielib_close(uint32_t movie);

#define MOVIE_SYNTHETIC_ROUTINES(X)   \
  X(movielib_set_sound_system, stdcall) \
  X(movielib_open_sound_output, stdcall) \
  X(movielib_open, stdcall)             \
  X(movielib_set_track_volume, stdcall) \
  X(movielib_wait_check, stdcall)       \
  X(movielib_do_frame, stdcall)         \
  X(movielib_copy_frame, stdcall)       \
  X(movielib_next_frame, stdcall)       \
  X(movielib_close, stdcall)
GUEST_ROUTINE_WORDS(MOVIE_SYNTHETIC_ROUTINES)

// The library's clock in microseconds (tests: a stand-in; null: the host's monotonic clock).
void movielib_clock_for_tests(uint64_t (*now_us)());
// The sound system last installed: {open routine, DirectSound object}.
struct MovieSoundSystem {
  uint32_t open_routine, dsound;
};
MovieSoundSystem movielib_sound_system();
// The level set on track 0 of an open movie (0 for none).
uint32_t movielib_track_volume(uint32_t movie);
// Closes every open movie and forgets the sound system (tests, shut-down).
void movielib_reset();
