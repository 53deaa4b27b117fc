// Game shell: the sound layer (device, voices, streamed-sound buffer), the music module and the
// movie player's sound output, as other game code calls them. None is written yet: each is a
// pending routine (pending.cpp) that forwards to a dispatch row registered at its guest address (or
// a stand-in registered by name for those without one), else returns 0. All are cdecl.
#pragma once
#include <cstdint>

#include "generated/game_shell/game_shell_routines.h"  // movie_setup_sound's address
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define SOUND_LAYER_PENDING_ROUTINES(X)           \
  X(0x0010E080, register_sound_type, cdecl)       \
  X(0x0010E390, reset_listener_views_b, cdecl)    \
  X(0x0010D200, sound_play_resource, cdecl)       \
  X(0x0010D350, sound_play_resource_b, cdecl)     \
  X(0x0010D360, sound_play_resource_c, cdecl)     \
  X(0x0010CBF0, sound_rewind_stop, cdecl)         \
  X(0x0010EF50, sound_set_play_positional, cdecl) \
  X(0x00129C20, load_music_stream, cdecl)         \
  X(0x001293C0, music_close, cdecl)               \
  X(0x00129340, music_shared_callback, cdecl)
GUEST_ROUTINE_ADDRESSES(SOUND_LAYER_PENDING_ROUTINES)

// Registers resource type 15 (sound parts).
void register_sound_type();
void reset_listener_views_b();
// Starts a sound set's part (`payload` is the set's) through one of the three play entries; the
// voice it plays on.
uint32_t sound_play_resource(uint32_t set, uint32_t payload);
uint32_t sound_play_resource_b(uint32_t set, uint32_t payload);
uint32_t sound_play_resource_c(uint32_t set, uint32_t payload);
void sound_rewind_stop(uint32_t payload);
// Plays a positional sound set at the Vec3 at `position`; `tracked` 1 updates a playing one.
void sound_set_play_positional(uint32_t set, uint32_t payload, uint32_t position, uint32_t tracked);
// The music type's routines: the stream load (a routine word of the type record), the close of a
// music resource and the value its record version takes.
uint32_t load_music_stream(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
void music_close(uint32_t handle, uint32_t payload);
uint32_t music_shared_callback();
// Installs the sound output of the movie player (engine start-up list; movie_playback.cpp).
void movie_setup_sound();
// The sound layer's master level (0..1) that movie tracks follow.
float sound_level_get();

// Brought up and down by the system services.
void sound_layer_init();
void sound_layer_shutdown();
// Per-frame work on the current music.
void update_music_stream();
// Per-frame refill of the streamed-sound buffer.
void service_stream_sound();
