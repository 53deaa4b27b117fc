// Other drawable kinds: the two drawing passes of particle fields (resource type 22, "lne", the
// resource system's LneSet: mode, speed, half width, scroll rate, box size, particle count,
// direction, the current and previous view positions, material and particles). Mode 2 draws
// view-facing sprites folded round the view; every other mode draws streaks repeated over the
// cells round the view.
#pragma once
#include <cstdint>

#include "game/math/vec3.h"

void lne_draw_pass(uint32_t field, uint32_t view);
void lne_draw_streaks(uint32_t field, uint32_t view);
void lne_draw_sprites(uint32_t field, uint32_t view);
void lne_draw_cell(uint32_t field, uint32_t view, const Vec3& cell, const Vec3& motion, const Vec3& origin,
                   uint32_t first);
// The streak pass's box origin on one axis: the view coordinate snapped to whole boxes of `size`
// (at least 1) units round it.
float lne_snap_axis(float view_coordinate, int32_t size);
// The cell offsets of the streak pass, in units of the box size, in drawing order: the 27 cells
// of the cube round the view's own, x fastest.
const Vec3* lne_cell_offsets();
// The view-side vectors of a field's positions: the current and previous view positions.
inline constexpr uint32_t LNE_CURRENT_VIEW = 0, LNE_PREVIOUS_VIEW = 3;  // word indexes into LneSet::unused
inline constexpr uint32_t LNE_MODE_SCROLL = 1, LNE_MODE_SPRITES = 2;
