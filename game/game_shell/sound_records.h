// Game shell: the records of the sound layer. SoundPayload (a sound resource's payload),
// MusicPayload (a music resource's payload) and ListenerState live in guest memory at their
// guest sizes; the voice records and the streamed-sound state are the layer's own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/system_library/file_io.h"

// One of the 64 voices: a library buffer and the play it carries.
struct SoundVoice {
  uint32_t serial;  // plays started on this voice, modulo 2^24
  uint32_t free;    // 1 = may be taken by a new sound
  uint32_t paused;  // 1 while sounds_pause holds it
  uint32_t sound;   // the snd resource whose data is attached; 0 = none
  uint32_t buffer;  // the library buffer; 0 when its creation failed
  uint32_t held;    // looping plain plays and area voices: never taken over
  float near_cache;
  float far_cache;
  uint32_t start;  // game_clock_ms when the current sound started
};
static_assert(sizeof(SoundVoice) == 36);

// Payload of a sound resource (type 15).
struct SoundPayload {
  uint32_t flags;        // bit 0: mono
  uint32_t duration_ms;  // play time + 250
  uint8_t format[18];    // the data's wave-format record, as stored
  uint8_t pad[2];
  uint32_t data_length;
  uint32_t data;  // the sample block (malloc)
};
static_assert(sizeof(SoundPayload) == 36);
static_assert(offsetof(SoundPayload, data_length) == 0x1C && offsetof(SoundPayload, data) == 0x20);

// Payload of a music resource (type 27).
struct MusicPayload {
  uint32_t main_buffer;
  uint32_t track_buffer[3];
  uint32_t loop_part_start[3][4];
  uint32_t transition_bounds[3][5];
  uint32_t started;
  uint32_t transition_mode;
  uint32_t suspended;
  int32_t current_track;
  uint32_t resume_part[3];
  uint32_t loop_length[3];
  uint32_t loop_file;  // 0 = none open
  uint32_t track_data[3];
  uint32_t loop_data;
  uint32_t ring;
  uint32_t refill_first_half;
  uint32_t loop_position;
  uint32_t read_pending;
  OverlappedRecord loop_request;
  uint32_t read_done_at_once;
  int32_t target_volume;
  int32_t volume;
  uint32_t event;
};
static_assert(sizeof(MusicPayload) == 236);
static_assert(offsetof(MusicPayload, started) == 124 && offsetof(MusicPayload, loop_request) == 200);

// The 3-D listener and the area sounds heard now.
struct ListenerState {
  int32_t view_count;
  Mat3 orientation;
  Vec3 position;
  Mat3 view_orientation[2];
  Vec3 view_position[2];
  int32_t active_count;
  uint32_t active[32];
  int32_t released_count;
  uint32_t released[17];
};
static_assert(sizeof(ListenerState) == 0x160);
static_assert(offsetof(ListenerState, position) == 0x28 && offsetof(ListenerState, view_orientation) == 0x34);
static_assert(offsetof(ListenerState, view_position) == 0x7C && offsetof(ListenerState, active_count) == 0x94);
static_assert(offsetof(ListenerState, released_count) == 0x118 && offsetof(ListenerState, released) == 0x11C);

constexpr int VOICE_COUNT = 64;
constexpr int AREA_CAPACITY = 32;        // audible area sounds per update
constexpr int POSITIONAL_PER_FRAME = 8;  // positional registrations between two updates

// The streamed sound's state.
struct StreamState {
  uint32_t file = 0xFFFFFFFFu;  // none
  uint32_t playing = 0;
  uint32_t hold = 0;
  uint32_t first_read_done = 0;
  int32_t remaining = 0;
  uint32_t next_half = 1;
  uint32_t next_offset = 0;
  int32_t end = -1;
  uint32_t request = 0;  // OverlappedRecord in guest memory
};

// Everything the sound layer keeps between calls.
struct SoundLayerState {
  uint32_t device = 0;
  SoundVoice voices[VOICE_COUNT]{};
  // Per voice: the play holds one reference to `sound` (plain plays, once or looping).
  bool owns_ref[VOICE_COUNT]{};
  uint32_t stream_buffer = 0;
  uint32_t stream_ring = 0;
  StreamState stream;
  // Levels, pause and sound off.
  float sound_level = 1.0f;
  int32_t fade_counter = -1;
  uint32_t pause_flag = 0;
  char sound_path[260]{};
  // Listener and positional sounds.
  uint32_t listener = 0;  // ListenerState in guest memory
  uint32_t frame_list[POSITIONAL_PER_FRAME]{};
  uint32_t frame_count = 0;
  // Releases between two updates: as many as `active` can hold.
  uint32_t released[AREA_CAPACITY]{};
  int32_t released_count = 0;
  // Music.
  uint32_t current_music = 0;
  uint32_t current_music_handle = 0;
  float music_level = 1.0f;
};
SoundLayerState& sound_layer_state();
// A fresh process's state (tests); the guest blocks go with the guest heap.
void sound_layer_reset();
