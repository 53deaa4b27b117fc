// Game shell: the sound layer (device, 64 voices, the streamed sound), sound resources and
// resource handle lists, the music module, levels, pause and sound off, and the 3-D listener with
// positional sounds, and the movie player's sound output. All are cdecl.
#pragma once
#include <cstdint>

#include "game/game_shell/game_shell_routines.h"
#include "runtime/routine_table.h"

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

// ---------------------------------------------------------------- voices
uint32_t load_effects_image();
uint32_t create_voice_buffer(uint32_t channels, uint32_t rate, uint32_t positional);
void start_positional_voice(uint32_t listener, uint32_t set, uint32_t position);
void sync_area_voices(uint32_t listener, int32_t released_count, uint32_t released, int32_t new_count,
                      uint32_t fresh);
void stop_all_voices();
void service_sound_voices();

// ---------------------------------------------------------------- sound resources (type 15)
uint32_t snd_create(uint32_t handle);
void snd_destroy(uint32_t handle, uint32_t payload);
void snd_free_data(uint32_t handle, uint32_t payload);
uint32_t snd_payload_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t snd_timed_update(uint32_t handle, uint32_t payload, uint32_t now);
uint32_t snd_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t snd_load_data(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);

// ---------------------------------------------------------------- resource handle lists
void release_resource_list(uint32_t list);
uint32_t round_robin_pick(uint32_t list);

// ---------------------------------------------------------------- music
void music_start(uint32_t handle, int32_t track);
void music_suspend(uint32_t handle);
void music_resume(uint32_t handle);
void music_reset(uint32_t handle);
void music_set_level(uint32_t handle, float level);
uint32_t music_current_part(uint32_t payload);
void music_close_file(uint32_t payload);
void copy_from_loop(uint32_t loop_length, uint32_t count, uint32_t target, uint32_t loop_data, uint32_t position);

// ---------------------------------------------------------------- streamed sound
void open_stream_sound(uint32_t name);
uint32_t stream_sound_ready();
void start_stream_sound();
uint32_t stream_sound_playing();
void stop_stream_sound();

// ---------------------------------------------------------------- levels, pause, sound off
int32_t level_to_volume(float level);
void apply_sound_level(float level);
// Applies a new sound level; the level in force before (the gameplay mode restores it later).
float set_sound_level(float level);
void duck_voices_for_stream();
void sounds_pause();
void sounds_resume(uint32_t discard);
void set_sound_off(uint32_t flag);
uint32_t guarded_sound_op_a(uint32_t name);
uint32_t guarded_sound_op_b();
void guarded_sound_op_c();
uint32_t guarded_sound_op_d();
void set_sound_path(uint32_t text);

// ---------------------------------------------------------------- 3-D listener
int32_t set_listener_view_count(int32_t count);
void set_listener_view(uint32_t orientation, uint32_t position, uint32_t view);
void reset_listener_views();
void update_3d_sound();
void release_area_sound(uint32_t handle);
void query_sound_tree(uint32_t node, uint32_t query);
// The ListenerState record (guest address), made on first use; 0 (with a log line) while its
// memory cannot be had, and the listener routines then store nothing and hear nothing.
uint32_t listener_state();
