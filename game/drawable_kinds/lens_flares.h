// Other drawable kinds: lens flares (resource type 24, "lnf"): a source point and five textures,
// each prepared as a sprite centred on its origin, drawn over a view as a chain of sprites on the
// line through the source's screen point and the viewport's centre, hidden behind collidable
// instances. Not a scene instance.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/render_front_end/draw_records.h"

inline constexpr int32_t LNF_TEXTURE_COUNT = 5;

struct LensFlare {
  Vec3 position;                            // world space; normalised, the occlusion ray's direction
  uint32_t textures[LNF_TEXTURE_COUNT];     // txr handles, one reference each
  SpriteRecord sprites[LNF_TEXTURE_COUNT];  // sprite i shows texture i with a reference of its own
  uint32_t ray_ignore_mask;                 // collision categories that do not hide the flare
};
static_assert(offsetof(LensFlare, textures) == 12 && offsetof(LensFlare, sprites) == 32);
static_assert(offsetof(LensFlare, ray_ignore_mask) == 332 && sizeof(LensFlare) == 336);

// One element of the flare chain: the sprite it shows, its place on the axis (1 the source, 0 the
// centre), its scale and its colour (alpha scaled by the flare's intensity).
struct LensFlareElement {
  int32_t sprite;
  float axis_position;
  float size;
  uint32_t colour;
};
inline constexpr int32_t LNF_MAX_ELEMENTS = 16;
struct LensFlareTable {
  int32_t count;
  LensFlareElement elements[LNF_MAX_ELEMENTS];
};

inline constexpr uint32_t LNF_TYPE = 24;
inline constexpr int32_t LNF_SLOTS = 8;
inline constexpr uint32_t LNF_RECORD_VERSION = 1;

void register_lnf_type();  // resource type 24, 8 slots
uint32_t lnf_create(uint32_t handle);
void lnf_destroy(uint32_t handle, uint32_t flare);
uint32_t lnf_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t flare);
uint32_t lnf_reuse_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t flare);
uint32_t lnf_forward_op60(uint32_t handle, uint32_t flare, uint32_t slot_flags, uint32_t argument);
uint32_t lnf_memory_size(uint32_t handle, uint32_t flare, uint32_t deep);
void lnf_set_texture(uint32_t flare, uint32_t texture, int32_t index);
void lnf_draw(uint32_t flare, uint32_t view);
// 1 when a collidable instance outside the ignore mask lies on the ray from `origin` (a Vec3)
// along the normalised `direction` (a Vec3) within LNF_RAY_LENGTH.
uint32_t lnf_ray_blocked(uint32_t origin, uint32_t direction, uint32_t ignore_mask);
// The flare chain every lens flare draws (the game's table; tests set their own).
LensFlareTable& lens_flare_table();
