// The players' entity family's instance body (0x308 bytes): the entity base head, then the
// family's own fields.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

struct FamilyABody {
  EntityBase base;
  uint32_t effects[7];  // effect-object handles (+0x270/+0x274 speed effects, +0x278/+0x27C node effects)
  uint32_t weapons[7];  // weapon-object handles
  uint32_t weapon_mount;
  int32_t state_timer_ms;
  float transition_angle_rate;
  float turn_rate, turn_goal;
  int32_t countdown_a_ms, countdown_b_ms;
  uint32_t locked_target;
  uint32_t record;      // the class's FamilyAClassRecord
  uint32_t set_params;  // the current set's parameter record
  uint32_t mode2_request;
  uint32_t transition_wait;  // 1 on entry to states 8 and 9
  float transition_drive;    // copy of the forward drive on entry to states 5 and 9
  uint32_t sound_a, sound_b;
  uint32_t ssh_instance;
  uint32_t sound_c;          // the running positional sound
  uint32_t sound_c_playing;  // 1 while it plays
  Vec3 aim_point;
  uint32_t keep_nodes;
  uint32_t substitute_block;
  uint32_t stop_request;
  uint32_t removal_time;
};
static_assert(offsetof(FamilyABody, effects) == 0x26C);
static_assert(offsetof(FamilyABody, weapons) == 0x288);
static_assert(offsetof(FamilyABody, weapon_mount) == 0x2A4);
static_assert(offsetof(FamilyABody, state_timer_ms) == 0x2A8);
static_assert(offsetof(FamilyABody, locked_target) == 0x2C0);
static_assert(offsetof(FamilyABody, record) == 0x2C4);
static_assert(offsetof(FamilyABody, transition_wait) == 0x2D0);
static_assert(offsetof(FamilyABody, transition_drive) == 0x2D4);
static_assert(offsetof(FamilyABody, sound_c) == 0x2E4);
static_assert(offsetof(FamilyABody, aim_point) == 0x2EC);
static_assert(offsetof(FamilyABody, substitute_block) == 0x2FC);
static_assert(offsetof(FamilyABody, removal_time) == 0x304);
static_assert(sizeof(FamilyABody) == 0x308);
static_assert(offsetof(EntityBase, drive_forward) == 0x20 && offsetof(EntityBase, angular_demand) == 0x60);
static_assert(offsetof(EntityBase, bank_target) == 0x70);

inline FamilyABody& family_a_body(uint32_t body) { return guest_ref<FamilyABody>(body); }

// Asks the object framework for state `state`, applied when the running handler or tick returns.
inline void family_a_request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}
