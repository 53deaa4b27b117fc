// Resource system: sound sets (type 29): one sound part of the sound layer (type 15) with what the
// game needs to play it, plain or positional, and the ResourceHandleList in which classes keep
// groups of interchangeable resources. The sound layer (game shell) and the scene objects' quadtree
// are called by name.
#pragma once
#include <cstdint>

struct SoundSet {
  uint32_t part;  // sound part handle, one reference held; 0 = none
  uint32_t flags;
  uint32_t start_ms;
  uint32_t end_ms;
  uint32_t voice;
  uint32_t tracked;
  float position[3];
  uint32_t reserved_a[3];
  float near_distance;
  float far_distance;
  float falloff;
  uint32_t tree_entry;  // entry in the sound quadtree; 0 = none
  uint32_t reserved_b;
  uint32_t bank_value;
};
static_assert(sizeof(SoundSet) == 72);

struct ResourceHandleList {
  uint32_t handles[16];
  int32_t count;
  int32_t cursor;
};
static_assert(sizeof(ResourceHandleList) == 72);

constexpr uint32_t SOUND_SET_TYPE = 29;
constexpr uint32_t SOUND_PART_TYPE = 15;
constexpr uint32_t SOUND_SET_POSITIONAL = 1;
constexpr int32_t RESOURCE_LIST_CAPACITY = 16;
constexpr uint32_t LEVEL_NAME_BUFFER_BYTES = 128;

void register_sound_set_type();
uint32_t sound_set_create(uint32_t handle);
void sound_set_destroy(uint32_t handle, uint32_t payload);
uint32_t sound_set_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t sound_set_timed_update(uint32_t handle, uint32_t payload, uint32_t now);
uint32_t sound_set_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t sound_set_instantiate(uint32_t handle, uint32_t source);
void sound_set_module_shutdown();
void load_level_sfb(uint32_t name);
uint32_t make_sound_set(uint32_t name);
void load_sound_set(uint32_t list, int32_t count, uint32_t name, float near_distance, float far_distance);
void sound_set_add_part(uint32_t set, uint32_t part);
void sound_set_set_range(uint32_t set, float near_distance, float far_distance);
void sound_set_get_range(uint32_t set, uint32_t near_out, uint32_t far_out);
void play_sound_set(uint32_t set, uint32_t position);
void update_sound_set(uint32_t set, uint32_t position);
void sound_set_move(uint32_t set, uint32_t position);
void sound_set_stop_positional(uint32_t set);
void sound_set_play_plain(uint32_t set);
void sound_set_play_direct(uint32_t set);
void sound_set_play_loop(uint32_t set);
void sound_set_stop_plain(uint32_t set);
