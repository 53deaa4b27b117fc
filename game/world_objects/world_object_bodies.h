// World objects: the instance bodies of the group-11 classes of this folder. Every body starts
// with the WorldObjectHead (object_framework/world_objects.h) and one word the common routines do
// not use (208 bytes); the class's own fields follow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/world_objects.h"

struct WorldObjectBase {
  WorldObjectHead head;
  uint32_t spare;
};
static_assert(sizeof(WorldObjectBase) == WORLD_OBJECT_HEAD_BYTES);

// Slot 0: a marker carrying one value from level data, drawn as a screen label in the debug pass.
struct LabelObject {
  WorldObjectBase base;
  uint32_t value;
};
static_assert(sizeof(LabelObject) == 212);

// Slot 1: the entity owner. It owns one object of another group (as a rule an entity or a
// player's controller object) and keeps the two in step; with a template (another owner whose
// object serves as the model) it spawns a copy of the template's entity when switched on.
struct EntityOwnerObject {
  WorldObjectBase base;
  uint32_t owned;             // 0 = none
  uint32_t templ;             // the template owner, 0 = none
  int32_t spawn_class;        // -1 until derived from the template
  uint32_t spawn_side;
  uint32_t spawn_word;        // the template entity's word before its side (its mode)
  uint32_t spawn_from_player; // 1: the template's object is a player's controller object
};
static_assert(sizeof(EntityOwnerObject) == 232);
static_assert(offsetof(EntityOwnerObject, owned) == WORLD_OBJECT_LINK_OFFSET && offsetof(EntityOwnerObject, templ) == 212);

// Slot 2: the light it owns one reference of. Slot 5 (the animation selector) shares its loader.
struct LightObject {
  WorldObjectBase base;
  uint32_t light;
};
static_assert(sizeof(LightObject) == 212);

// Slot 3: the articulated model: one animated model at the object's placement, node anchors
// (slot 4) as children standing on its nodes and animation selectors (slot 5) choosing its clip.
struct ArticulatedModelObject {
  WorldObjectBase base;
  uint32_t model;         // ModelInstance, one reference held; 0 = none
  uint32_t current_anim;  // the slot-5 child whose clip the model plays; 0 = none
  uint32_t source;        // the object whose model is copied when switched on; 0 = none
  uint32_t legacy_objects[9];
  uint32_t mount_set;  // weapon mount set spawned on the model copy; 0 = none
};
static_assert(sizeof(ArticulatedModelObject) == 260);
static_assert(offsetof(ArticulatedModelObject, model) == WORLD_OBJECT_LINK_OFFSET &&
              offsetof(ArticulatedModelObject, current_anim) == 212);

// Slot 4: a node anchor standing on one node of a model, carrying its own children with it.
struct NodeAnchorObject {
  WorldObjectBase base;
  uint32_t model;  // one reference held; 0 = none
  int32_t node;    // -1 = none
};
static_assert(sizeof(NodeAnchorObject) == 216);

// Slot 5: an animation selector holding one clip (type 9) that it hands to its parent.
struct AnimSelectorObject {
  WorldObjectBase base;
  uint32_t anim;  // one reference held; 0 = none
};
static_assert(sizeof(AnimSelectorObject) == 212);

// Slot 6: its own copy of a compound resource (type 8), whose lights and placed parts get world
// objects of their own as children.
struct CompoundObject {
  WorldObjectBase base;
  uint32_t compound;
  char compound_name[64];
  uint32_t collision_mask;
};
static_assert(sizeof(CompoundObject) == 280);

// Slot 7: one placeable instance kept at the object's placement.
struct PlacedInstanceObject {
  WorldObjectBase base;
  uint32_t instance;
};
static_assert(sizeof(PlacedInstanceObject) == 212);

// Slot 8: a camera position that takes over the view and the listener while it is active.
struct CameraPointObject {
  WorldObjectBase base;
  uint32_t look_target;
  float look_offset[3];
  uint32_t follow_player;
  uint32_t show_overlay;
};
static_assert(sizeof(CameraPointObject) == 232);

// Slot 10: a proxy standing for one item of another world object.
struct ProxyObject {
  WorldObjectBase base;
  int32_t mode;  // -1 until its creator sets it
  uint32_t item_index;
  uint32_t item_part;
};
static_assert(sizeof(ProxyObject) == 220);
static_assert(offsetof(ProxyObject, mode) == 0xD0 && offsetof(ProxyObject, item_index) == 0xD4);

// Slot 12: one effect instance (resource type 11).
struct EffectObject {
  WorldObjectBase base;
  uint32_t effect;
};
static_assert(sizeof(EffectObject) == 212);

// Slot 13: one sky resource of the level, drawn in the sky passes.
struct SkyLayerObject {
  WorldObjectBase base;
  int32_t sky_mode;  // 0 sky (type 17), 1 spc backdrop (type 21), 2 layers (type 23)
  uint32_t sky_instance;
  uint32_t first_pass;
  float sky_height;
  uint32_t clear_depth;
  uint32_t sky_extra;
};
static_assert(sizeof(SkyLayerObject) == 232);

// Slot 16: a water surface, an spc instance drawn after the render lists, or a lens flare.
struct SceneEffectObject {
  WorldObjectBase base;
  int32_t mode;  // 0 water, 1 spc, 2 lens flare
  uint32_t instance;
};
static_assert(sizeof(SceneEffectObject) == 216 && offsetof(SceneEffectObject, instance) == 0xD4);

// Slot 19: one sound set played at the object's position.
struct SoundEmitterObject {
  WorldObjectBase base;
  uint32_t sound_set;
  uint32_t start_mode;
  uint32_t param_c;
};
static_assert(sizeof(SoundEmitterObject) == 220);

// Slot 20: a whole-number box around the position with two corner proxies.
struct EditBoxObject {
  WorldObjectBase base;
  float box_min[3];
  float box_max[3];
  uint32_t param_d;
  int32_t size_x, size_z, size_y;
  uint32_t unused;
  uint32_t proxy_min;
  uint32_t proxy_max;
  uint32_t resize;
  uint32_t linked;
};
static_assert(sizeof(EditBoxObject) == 268);

// Slot 21: a box-shaped collision instance (resource type 26).
struct CollisionBoxObject {
  WorldObjectBase base;
  uint32_t box_instance;
  uint32_t collision_mask;
};
static_assert(sizeof(CollisionBoxObject) == 216);

// Slot 22: a recorded frame with two level-data words.
struct FrameObject {
  WorldObjectBase base;
  float frame_position[3];
  float frame_rotation[9];
  uint32_t param_e;
  int32_t cone_length;
};
static_assert(sizeof(FrameObject) == 264);

// Slot 23: 256 bytes of level data kept as they are.
struct DataBlockObject {
  WorldObjectBase base;
  uint8_t data_block[256];
};
static_assert(sizeof(DataBlockObject) == 464);

// Slot 24: the wander volume: up to 16 boxes that fill with moving items of its own crowd
// instance while the followed target is near them.
struct WanderBox {
  float min[3];
  float max[3];
  uint32_t flags;  // 0: not used; WANDER_BOX_STEER, WANDER_BOX_HEADING
  float direction[3];
  int32_t capacity;
  uint32_t stored[2];
  uint32_t tracked[3];
  uint32_t use_last_material;
  uint32_t inside;
  int32_t count;
};
static_assert(sizeof(WanderBox) == 76);
struct WanderVolumeBody {
  WorldObjectBase base;
  uint32_t target;
  float radius;
  WanderBox boxes[16];
  uint32_t field;
  uint32_t last_update;
  uint32_t next_spawn_check;
  int32_t shortfall;
};
static_assert(sizeof(WanderVolumeBody) == 1448 && offsetof(WanderVolumeBody, boxes) == 216);
constexpr uint32_t WANDER_BOXES = 16;

// Slot 25: five watched value slots and their baselines.
struct CounterWatchObject {
  WorldObjectBase base;
  int32_t watched[5];
  uint32_t started;
  int32_t baseline[5];
};
static_assert(sizeof(CounterWatchObject) == 252);

// Slot 15: the unit spawner. It makes computer-steered units (group-2 entities bound to a unit
// record) at its spawn points by its spawn mode, fills each unit's record from its own fields and
// keeps the list of the units it made (at most 100).
struct SpawnPoint {
  Vec3 position;
  Mat3 rotation;
};
static_assert(sizeof(SpawnPoint) == 48);
constexpr uint32_t SPAWNER_UNIT_SLOTS = 100;
struct UnitSpawner {
  WorldObjectBase base;
  int32_t point_count;
  int32_t point_capacity;  // entries allocated in points
  uint32_t points;         // owned array of SpawnPoint (general heap), 0 = none
  uint32_t unit_word_8;
  uint32_t unit_flags;   // bits 0x8, 0x10, 0x20, 0x100 go into each unit record's flag word
  uint32_t route_flags;  // bit 0x200: attach in direction -1
  uint32_t units[SPAWNER_UNIT_SLOTS];  // in the order made; 0 once forgotten
  uint32_t leaving_unit;               // an owned spawner's last unit, until it is out of reach
  uint32_t unit_listed[SPAWNER_UNIT_SLOTS];
  int32_t live_count;
  uint32_t point_choice;  // 0 away from the player (grid), 1 in turn, other: keep current_point
  int32_t current_point;  // -1 at the start
  int32_t unit_limit;
  int32_t cap_random;
  int32_t units_made;
  uint32_t spawn_mode;  // 1..6
  float cap_base;
  uint32_t first_range;
  uint32_t second_range;  // 0 stands for 1000
  uint32_t unit_word_12;
  uint32_t kind;
  uint32_t kind_index;
  uint32_t spare_a;
  int32_t unit_class[3];
  int32_t unit_count[3];
  uint32_t unit_word_15[3];
  uint32_t unit_word_11[3];
  float float_range;
  uint32_t spare_b;
  uint32_t unit_side;  // 2 = no side (written as -1)
  uint32_t unit_word_167;
  uint32_t unit_word_168;
  uint32_t spare_c;
  uint32_t interval;         // seconds
  uint32_t interval_random;  // seconds
  uint32_t next_spawn_time;  // game_clock_ms
  int32_t unit_template;     // -1 = none
  uint32_t enabled;
  uint32_t unit_word_171, unit_word_172, unit_word_173;
  uint32_t unit_word_184, unit_word_185;
  int32_t unit_cap;
  uint32_t order_object;
  uint32_t order_bit_1, order_bit_4, order_bit_2, order_bit_8, order_bit_20;
  uint32_t route_object;  // a point list (world class 14), 0 = none
  int32_t order_param;
  uint32_t entity_word_144;
  float entity_float_152;
};
static_assert(sizeof(UnitSpawner) == 1248);
static_assert(offsetof(UnitSpawner, point_count) == WORLD_OBJECT_LINK_OFFSET && offsetof(UnitSpawner, points) == 216);
static_assert(offsetof(UnitSpawner, units) == 232 && offsetof(UnitSpawner, leaving_unit) == 632);
static_assert(offsetof(UnitSpawner, unit_listed) == 636 && offsetof(UnitSpawner, live_count) == 1036);
static_assert(offsetof(UnitSpawner, unit_limit) == 1048 && offsetof(UnitSpawner, units_made) == 1056);
static_assert(offsetof(UnitSpawner, spawn_mode) == 1060 && offsetof(UnitSpawner, unit_class) == 1092);
static_assert(offsetof(UnitSpawner, unit_count) == 1104 && offsetof(UnitSpawner, unit_word_15) == 1116);
static_assert(offsetof(UnitSpawner, float_range) == 1140 && offsetof(UnitSpawner, unit_side) == 1148);
static_assert(offsetof(UnitSpawner, interval) == 1164 && offsetof(UnitSpawner, unit_template) == 1176);
static_assert(offsetof(UnitSpawner, enabled) == 1180 && offsetof(UnitSpawner, unit_word_184) == 1196);
static_assert(offsetof(UnitSpawner, unit_cap) == 1204 && offsetof(UnitSpawner, order_object) == 1208);
static_assert(offsetof(UnitSpawner, route_object) == 1232 && offsetof(UnitSpawner, entity_float_152) == 1244);
// The spawn points a spawner holds: its count, never past its array's room, never below 0 (both
// words come from level data).
inline int32_t spawn_points_held(const UnitSpawner& s) {
  const int32_t n = s.point_count < s.point_capacity ? s.point_count : s.point_capacity;
  return n > 0 ? n : 0;
}
