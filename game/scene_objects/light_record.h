// The payload of a light (resource type 3): the record that the scene's light tree holds and that
// the scene, the render front end's light shaders and the terrain's lighting read. The light type
// and its routines are the drawable kinds'.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"

// The payload of a light. The scene's light offers read `position` and `radius` as the light's
// BoundSphere and `kind` for its reach; the terrain's lighting reads the colour, the kind, the
// radius and `local_vector`.
struct Light {
  Vec3 color;
  Vec3 position;  // world position; the direction of travel of a directional light
  float radius;   // LIGHT_UNBOUNDED_RADIUS: reaches everything
  uint32_t aux_value0;  // kept and copied; no light routine reads it
  uint32_t aux_value1;
  uint32_t kind;         // LIGHT_KIND_ bits
  uint32_t switched_on;  // non-zero while on
  uint32_t list_flags;   // LIGHT_FLAG_ bits
  Vec3 local_vector;     // the position or direction in the frame of the instance that queried last
  uint32_t tree_entry;   // QuadtreeEntry of the light tree, 0 = none
};
static_assert(sizeof(Light) == 64);
static_assert(offsetof(Light, position) == 12 && offsetof(Light, radius) == 24 && offsetof(Light, kind) == 36);
static_assert(offsetof(Light, list_flags) == 44 && offsetof(Light, local_vector) == 48 &&
              offsetof(Light, tree_entry) == 60);

inline constexpr uint32_t LIGHT_KIND_LOCAL = 0x4;        // a finite sphere at `position`
inline constexpr uint32_t LIGHT_KIND_DIRECTIONAL = 0x8;  // `position` holds a direction
inline constexpr uint32_t LIGHT_KIND_NO_RANGE = 0x10;    // a local light that lights beyond its radius
inline constexpr uint32_t LIGHT_FLAG_SECOND_LIST = 0x1;
inline constexpr uint32_t LIGHT_FLAG_FIRST_LIST = 0x2;
