// Terrain and environment: the sky (resource type 17, tag "sky"): an ordered list of up to 30 lit
// meshes drawn one after another around a point that the caller gives.
#pragma once
#include <cstdint>

inline constexpr uint32_t SKY_TYPE = 17;
inline constexpr int32_t SKY_MAX_LAYERS = 30;

struct SkyRecord {
  uint32_t stored_word;
  int32_t layer_count;
  uint32_t layers[SKY_MAX_LAYERS];  // lit mesh handles, one reference each
};
static_assert(sizeof(SkyRecord) == 128);

void register_sky_type();
uint32_t sky_create(uint32_t handle);
void sky_destroy(uint32_t handle, uint32_t payload);
uint32_t sky_visit(uint32_t handle, uint32_t payload, uint32_t slot_flags, uint32_t argument);
uint32_t sky_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t sky_reuse(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t sky_instantiate(uint32_t handle, uint32_t source);
uint32_t sky_footprint(uint32_t handle, uint32_t payload, uint32_t argument);

// Replaces the whole list (`handles` a guest array of `count` handles, or 0 for empty layers).
void sky_set_layers(uint32_t handle, int32_t count, uint32_t handles);
void sky_set_layer(uint32_t handle, int32_t index, uint32_t layer);
// Draws every layer at `position` (Vec3, guest address) with no rotation.
void sky_draw(uint32_t handle, uint32_t view, uint32_t position, uint32_t unused);
