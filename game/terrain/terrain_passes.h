// Terrain and environment: the terrain's own draw passes over the patches that the last selection
// listed (textured with an optional second layer, or wireframe), the redraw of the selected patches
// under a box, and the ground marks of the terrain's dcm resource.
#pragma once
#include <cstdint>

#include "game/math/vec3.h"

// Pass flags of the textured pass.
inline constexpr uint32_t TERRAIN_PASS_TEXTURE_ONLY = 0x1;
inline constexpr uint32_t TERRAIN_PASS_NO_LAYER = 0x2;
inline constexpr uint32_t TERRAIN_PASS_VERTEX_ONLY = 0x4;
inline constexpr uint32_t TERRAIN_PASS_NOTHING = 0x8;
inline constexpr uint32_t TERRAIN_PASS_NO_SPECULAR = 0x10;
inline constexpr uint32_t TERRAIN_WIREFRAME_COLOUR = 0xFFF5F5F5;
inline constexpr uint32_t PATCH_STRIP_INDEX_COUNT = 46;

// One triangle strip over the 25 vertices of a patch (rows joined by repeated indices), each cell
// split along its diagonal from grid point (c, r + 1) to (c + 1, r).
extern const uint16_t PATCH_STRIP_INDICES[PATCH_STRIP_INDEX_COUNT];

void terrain_draw_pass(uint32_t terrain, uint32_t view, uint32_t flags);
void terrain_draw_wireframe_pass(uint32_t terrain, uint32_t view, uint32_t colour);
void terrain_draw_patches_under_box(uint32_t terrain, const Vec3& min, const Vec3& max);
void terrain_draw_ground_marks(uint32_t dcm, uint32_t view);
// The alpha of a mark run `age` ms old: fading in, full, fading out, limited to 0..255. A fade
// time of 0 or less has no fade: the run is full until its lifetime ends, then 0.
uint32_t ground_mark_alpha(int32_t age, int32_t lifetime, int32_t fade_out, int32_t fade_in);
