// The level resource type (type 32, tag "lvl") with the level state that gameplay, the camera and
// the screens read: the level record and its loader, the world box with its boundary slabs, the
// level's music, the level kind and the level-end screen's sound stream. Everything runs on the
// game's main thread.
//
// Loading a level: the resource system creates the record (level_create) and calls the loader
// (level_load) when find_or_load_resource(32, name) reads a level package record. The loader
// applies the level: fog, lights, projection, the world box and scene-tree size, the motion
// factor, the root object from the level stream, the classes the level needs and the music it
// names (started later by level_music_select). register_level_type runs once at start-up (the
// late type registration) and level_release once at shut-down.
#pragma once
#include <cstdint>

#include "game/level/level_constants.h"
#include "game/level/level_record.h"
#include "game/level/level_routines.h"

// ---------------------------------------------------------------- the type
void register_level_type();
uint32_t level_create(uint32_t handle);
void level_destroy(uint32_t handle, uint32_t record);
uint32_t level_visit(uint32_t handle, uint32_t record, uint32_t flags, uint32_t argument);
uint32_t level_record_size(uint32_t handle, uint32_t a, uint32_t b);
uint32_t level_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record);
// The class list and the seven fixed classes; both return -1.
int32_t level_acquire_classes(uint32_t record);
int32_t level_release_classes(uint32_t record);

// ---------------------------------------------------------------- the level words
uint32_t level_set_has_world(uint32_t value);
uint32_t level_has_world();
uint32_t level_set_mode_word(uint32_t value);
uint32_t level_mode_word();

// ---------------------------------------------------------------- world bounds
void level_set_world_box(uint32_t record, uint32_t min, uint32_t max);
void level_apply_world_box(uint32_t handle, uint32_t min, uint32_t max);
// Six floats of the level's box (or the last loaded box's); the last word copied.
uint32_t level_get_world_box(uint32_t handle, uint32_t out);
void level_get_select_values(uint32_t handle, uint32_t out_a, uint32_t out_b);

// ---------------------------------------------------------------- music
// selector -1: the level's own track; -2: pause; any other: that track.
void level_music_select(uint32_t level, int32_t selector);
void level_music_stop();
void level_music_resume();
void level_music_set_level(float value);
void level_release();

// ---------------------------------------------------------------- kind and two-player fog
uint32_t level_kind_flags();
void level_split_fog_setup();

// ---------------------------------------------------------------- the level-end stream
// A stream name from the level's dead or alive list (random), 0 when there is none.
uint32_t screen27_pick_stream();
// The level-end stream's step, once per frame of the pause loop while the level-end screen is open.
void level_stream_step(uint32_t screen);
