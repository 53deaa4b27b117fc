// Props (object group 6): level-placed model objects that an entity carries on a node of its
// model, drops, and (one class) blows up. The records of the group: the per-class block, the
// instance body, the init record, the pick-up record, and the constants of the group.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/object_group_ids.h"

constexpr uint32_t PROP_CLASS_COUNT = 6;
constexpr uint32_t PROP_EXPLODING_CLASS = 3, PROP_ANIMATED_CLASS = 4, PROP_HANGING_CLASS = 1;
constexpr uint32_t PROP_ANIMATED_DATA_VERSION = 1;

// PropBody flags.
constexpr uint32_t PROP_DEAD = 0x1, PROP_CARRIED = 0x2, PROP_AREA_DAMAGE = 0x4, PROP_MOVING = 0x8,
                   PROP_ON_OBJECT = 0x10;

// States of the class handlers: free, carried, destroyed (the animated class's own number).
constexpr int16_t PROP_FREE = 0, PROP_HELD = 1, PROP_DESTROYED = 2, PROP_ANIMATED_DESTROYED = 20;

constexpr uint32_t PROP_NAME_BYTES = 64;
constexpr uint32_t PROP_ANIMATIONS = 3;  // resting, carried, falling

struct PropExplosionParams {
  uint32_t damage;        // pointers to floats
  uint32_t inner_radius;
  uint32_t outer_radius;
};
static_assert(sizeof(PropExplosionParams) == 12);

struct PropClassBlock {
  uint32_t hit_points;   // pointer to a float: a new instance's hit points
  uint32_t reach;        // pointer to a float: added to the caller's reach by find_nearest_prop
  uint32_t throw_speed;  // pointer to a float: speed along the orientation after release
  uint32_t explosion;    // PropExplosionParams, or 0
  uint32_t template_instance;  // ResourceHandle instantiated once per object
  int32_t grab_node;     // node of the template's model by which the prop is held, or -1
};
static_assert(sizeof(PropClassBlock) == 24);

// A class's block together with the cells its pointers lead to and the animated class's three
// animations (the record anim_set points to).
struct PropClassData {
  PropClassBlock block;
  PropExplosionParams explosion;
  float hit_points, reach, throw_speed;
  float damage, inner_radius, outer_radius;
  uint32_t animations[PROP_ANIMATIONS];
};

struct PropBody {
  uint32_t class_block;  // PropClassBlock
  uint32_t anim_set;     // three animation handles (the animated class only)
  uint32_t flags;        // PROP_ bits
  Vec3 position;
  Mat3 rotation;
  Vec3 carry_offset;     // origin from the holding point, in the holder node's frame
  float hit_points;
  uint32_t initial_carrier;
  uint32_t carrier;      // ObjectHandle of the object that holds or last held the prop
  uint32_t scene;        // ResourceHandle of its own scene instance
  uint32_t release_time; // game ms of the release; 0 when not falling
};
static_assert(sizeof(PropBody) == 92 && offsetof(PropBody, position) == 0x0C && offsetof(PropBody, rotation) == 0x18 &&
              offsetof(PropBody, hit_points) == 0x48 && offsetof(PropBody, scene) == 0x54);

struct AnimatedPropBody {
  PropBody base;
  char model_name[PROP_NAME_BYTES];
};
static_assert(sizeof(AnimatedPropBody) == 156);

struct PropInitRecord {
  Vec3 position;
  float angles[3];  // about x, y and z
  uint32_t initial_carrier;
};
static_assert(sizeof(PropInitRecord) == 28);

struct PropLinkRecord {
  uint32_t carrier;  // the entity that picks the prop up
  int32_t node;      // node of the carrier's model
  uint32_t result;   // 0, then 1 when the prop attached
};
static_assert(sizeof(PropLinkRecord) == 12);
