// Resource system: the animation clip type (type 9, "vmf"). A clip keeps frame 0 in full (one
// key per node) and, for every later frame, keys only for the nodes that move; `node_map` tells
// which nodes those are (-1 = the node keeps its frame-0 key).
#pragma once
#include <cstddef>
#include <cstdint>

struct AnimClip {
  int32_t frame_count;
  uint32_t clip_word;
  float frame_rate;
  int32_t node_count;
  int32_t key_count;      // node_count + (frame_count - 1) x animated_count
  int32_t animated_count;
  uint32_t node_map;      // node_count i32
  uint32_t keys;          // key_count AnimKeys
};
static_assert(sizeof(AnimClip) == 32);

struct AnimKey {
  float rotation[4];  // quaternion x, y, z, w
  float position[3];
  float unused;
};
static_assert(sizeof(AnimKey) == 32);

constexpr uint32_t VMF_TYPE = 9;

void register_vmf_type();
uint32_t vmf_create(uint32_t handle);
void vmf_destroy(uint32_t handle, uint32_t clip);
uint32_t vmf_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t clip);
uint32_t vmf_instantiate(uint32_t fresh, uint32_t source);
uint32_t vmf_memory_size(uint32_t handle, uint32_t clip, uint32_t argument);
int32_t vmf_duration(uint32_t handle);
int32_t vmf_frame_count(uint32_t handle);
void vmf_evaluate(uint32_t clip_handle, uint32_t definition_handle, uint32_t output, int32_t frame);
// Sizes and allocates the key and node-map arrays (copying keys from `source` when non-zero);
// false when the counts give no keys or the arrays cannot be had.
bool vmf_alloc_keys(uint32_t handle, int32_t nodes, int32_t animated, int32_t frames, uint32_t source);
// Its guest entry: 1 when the keys were made.
uint32_t vmf_alloc_keys_routine(uint32_t handle, int32_t nodes, int32_t animated, int32_t frames, uint32_t source);
