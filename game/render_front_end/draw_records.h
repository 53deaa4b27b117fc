// Records of the render front end's 2-D drawing: sprites and the sky field's payload. Fields are
// 32-bit words in the order the game lays them out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"

// A screen-space textured quad with four corner colours; the owner keeps it across frames.
struct SpriteRecord {
  uint32_t texture;  // txr handle, one reference held; 0 = none
  uint32_t reserved;
  float width, height;
  float origin_x, origin_y;
  float scale;
  float u_left, v_top, u_right, v_bottom;
  uint32_t colour_top_left, colour_top_right, colour_bottom_left, colour_bottom_right;
};
static_assert(sizeof(SpriteRecord) == 60);
static_assert(offsetof(SpriteRecord, scale) == 24 && offsetof(SpriteRecord, colour_top_left) == 44);

// The sky background's payload (resource type 21).
struct SpcPayload {
  uint32_t material;
  uint32_t clear_colour;
  uint32_t vertex_buffer;  // 6144 vertices of the 24-byte layout; 0 when it could not be made
};
static_assert(sizeof(SpcPayload) == 12);

// Material references, instance parts and model instances are the model code's records.

