// Spawned effect classes: the head the effect bodies begin with (the creation record's head as
// it arrived, the time it arrived, the parent and node) and the records of the one-shot burst
// kind (kind C): its class data and its body.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/resources/sound_set_type.h"

struct EffectHead {
  Vec3 position;
  Mat3 orientation;
  float value;
  Vec3 bounds_min;
  Vec3 bounds_max;
  uint32_t created_ms;  // message time of MSG_INIT
  uint32_t parent;      // ResourceHandle the effect follows, 0 = none
  int32_t node;         // node of the parent model, -1 = its own transform
};
static_assert(sizeof(EffectHead) == 88 && offsetof(EffectHead, created_ms) == 76 && offsetof(EffectHead, node) == 84);

// ---------------------------------------------------------------- kind A
// The debris throwers: the class's thirteen values (a tuning record the class data references),
// its piece count and list; the body holds up to 32 pieces inline.
struct KindAParams {
  uint32_t start_delay_ms, emit_window_ms, burst_interval_ms, linger_ms, burst_size, piece_life_ms;
  Vec3 spin_base, spin_span, accel;
  float speed_base, speed_span;
  uint32_t reserved;
  float cone_angle;
};
static_assert(sizeof(KindAParams) == 19 * 4);
struct KindAClassData {
  int32_t piece_count;
  uint32_t piece_list;  // type 8, 0 while not loaded
  uint32_t params[13];  // references to the KindAParams values, in order
};
constexpr int32_t KIND_A_PIECES = 32;
struct KindAPiece {
  uint32_t instance;  // the piece's own drawable, 0 = none
  Vec3 launch_position;
  Mat3 launch_orientation;  // the third column is the flight direction
  int32_t ready;            // 1: ready to launch
  Vec3 angles, spin, accel;
  float speed;
  uint32_t launch_ms, life_ms;
};
static_assert(sizeof(KindAPiece) == 104);
struct KindABody {
  EffectHead head;
  KindAPiece pieces[KIND_A_PIECES];
  int32_t active_count, free_count, piece_count;
  uint32_t params;      // the class's KindAParams
  uint32_t class_data;
};
static_assert(sizeof(KindABody) == 3436);

// ---------------------------------------------------------------- kind B
// The lasting emitters: the class's effect (the prototype of every object's copy, never drawn)
// and its run time.
struct KindBClassData {
  uint32_t effect;      // type 11
  int32_t run_time_ms;  // -1: no limit
};
struct KindBInstance {
  EffectHead head;  // the creation record's head, the time it came, the parent and node
  uint32_t class_data;
  uint32_t effect_instance;  // the slot's own copy of the class's effect
};
static_assert(sizeof(KindBInstance) == 96 && offsetof(KindBInstance, effect_instance) == 92);

// ---------------------------------------------------------------- kind C
struct KindCClassData {
  uint32_t effect;  // the class's type-11 effect; every object bursts into it
  ResourceHandleList sounds;  // four voices, or empty for the classes without sound
  int32_t burst_count;        // points per burst
};
static_assert(sizeof(KindCClassData) == 80);

struct KindCInstance {
  EffectHead head;  // not filled: a burst object lives for its MSG_INIT only
  uint32_t class_data;
};
static_assert(sizeof(KindCInstance) == 92);

// ---------------------------------------------------------------- kind D
constexpr int32_t KIND_D_PARTS = 5;

struct KindDClassData {
  uint32_t parts[KIND_D_PARTS];  // prototypes of the parts (type 7), 0 = none
  int32_t part_count;            // 0..5
  uint32_t lifetime;             // reference to the class's display time (ms, i32)
};
static_assert(sizeof(KindDClassData) == 28);

struct KindDInstance {
  EffectHead head;
  uint32_t class_data;
  uint32_t parts[KIND_D_PARTS];  // the slot's own copies, made at MSG_CONSTRUCT
};
static_assert(sizeof(KindDInstance) == 112 && offsetof(KindDInstance, parts) == 92);

// ---------------------------------------------------------------- kind E
// The node-attached part effects: the class data is the class's part list (type 8, 0 while the
// class is not loaded); each object keeps the slot's own copies of up to four of its parts.
struct KindEClassData {
  uint32_t part_list;
};
constexpr int32_t PART_LIST_PARTS = 4;
struct PartListBody {
  EffectHead head;
  uint32_t parts[PART_LIST_PARTS];  // the slot's own copies (type 7), made at MSG_CONSTRUCT
  int32_t part_count;               // 0..4
  uint32_t class_data;
};
static_assert(sizeof(PartListBody) == 112 && offsetof(PartListBody, parts) == 88);

// ---------------------------------------------------------------- kind H
// The sound emitters: the class data is the class's voice list; the body keeps the continuing
// voice, the slot's own anchor (a bare scene instance that follows the parent) and where the
// voice was placed last.
struct KindHBody {
  EffectHead head;  // not filled
  uint32_t class_data;  // the class's ResourceHandleList
  uint32_t voice;       // 0 = none
  uint32_t anchor;      // type 26, made once per instance slot
  Vec3 last_position;
};
static_assert(sizeof(KindHBody) == 112 && offsetof(KindHBody, anchor) == 96);

// ---------------------------------------------------------------- kind F
// The trails: nine references to the class's values (made at registration), and its material.
struct KindFClassData {
  uint32_t values[9];
  uint32_t material;  // type 2, 0 while the class is not loaded
};
struct KindFInstance {
  EffectHead head;  // parent and node only
  uint32_t class_data;
  uint32_t trail;  // the slot's own trail (type 13)
};
static_assert(sizeof(KindFInstance) == 96 && offsetof(KindFClassData, material) == 36);

// ---------------------------------------------------------------- kind G
// The explosions: the blast (a kind-C class), the fragments thrown, two sound lists of four voices.
struct KindGClassData {
  uint32_t blast_class;
  int32_t fragment_count;
  ResourceHandleList sounds_a;
  ResourceHandleList sounds_b;
};
struct KindGInstance {
  EffectHead head;  // position, orientation, value and created_ms only
  uint32_t class_data;
};
static_assert(sizeof(KindGInstance) == 92 && offsetof(KindGClassData, sounds_b) == 8 + sizeof(ResourceHandleList));

// ---------------------------------------------------------------- slots 5 and 6
// The fragment (slot 6): its class data is one word, the class's type-11 effect.
struct FragmentClassData {
  uint32_t effect;  // 0 while the class is not loaded
};

struct FragmentInstance {
  EffectHead head;          // position, orientation (third column: the launch direction), value (speed), created_ms
  uint32_t effect_instance;  // the slot's own copy of the class's effect, from MSG_CONSTRUCT to MSG_DESTRUCT
};
static_assert(sizeof(FragmentInstance) == 92 && offsetof(FragmentInstance, effect_instance) == 88);

// The riser (slot 5): it lifts the scene instance its record names for one second.
struct RiserInstance {
  EffectHead head;  // position, orientation, value (the rise speed), created_ms, parent (the instance moved)
  Vec3 direction;
  Vec3 euler_angles;
  Vec3 accel;
  uint32_t unused;
};
static_assert(sizeof(RiserInstance) == 128 && offsetof(RiserInstance, direction) == 88 &&
              offsetof(RiserInstance, accel) == 112);
