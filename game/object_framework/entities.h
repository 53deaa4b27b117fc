// Object framework: the entity group (group 2). The routines every entity class shares: the two
// effect classes they acquire, the tear-down of owned objects, the aliveness test, the replies to
// the link and placement messages, the link query, the visit routine, line of sight, the special
// animation, regeneration each tick, the start of death, and the entity records of level streams.
// The records they work on: entity_base.h (EntityBase, EntityInitRecord), entity_class_block.h
// (the class block and its damage table), actor_info.h (the unit records).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_group_ids.h"

// The data of MSG_SET_PLACEMENT and MSG_GET_PLACEMENT.
struct EntityPlacement {
  float orientation[9];
  float position[3];
};
static_assert(sizeof(EntityPlacement) == 48 && offsetof(EntityPlacement, position) == 36);

// The unit records of the gameplay services (an ActorInfoTable).
constexpr uint32_t ACTOR_INFO_TABLE_ADDR = 0x002AEB60;

// ---------------------------------------------------------------- shared routines
void acquire_entity_base_types();
void release_entity_base_types();
void entity_destroy_members(uint32_t handle, uint32_t body);
uint32_t handle_is_valid(uint32_t handle);
void entity_on_1000_link(uint32_t own, uint32_t other, uint32_t value);
void entity_set_placement(uint32_t handle, uint32_t placement);
void entity_get_placement(uint32_t handle, uint32_t placement);
uint32_t entity_linked_query(uint32_t handle, uint32_t body, int32_t maximum, uint32_t out);
uint32_t entity_visit(uint32_t handle, uint32_t arg);
uint32_t entity_line_of_sight(uint32_t handle_a, uint32_t body_a, uint32_t handle_b);
uint32_t entity_anim_start(uint32_t model, uint32_t animation, uint32_t duration);
// 1 when the entity's player object is a group-1 handle.
bool entity_player_controlled(uint32_t body);

// ---------------------------------------------------------------- regeneration and death
void entity_regenerate(uint32_t handle);
int32_t entity_on_state_enter(uint32_t handle, uint32_t body, uint32_t animation, int32_t repeats);

// Tests: a routine that registers test-only entity classes in the entity registry, run by the
// group's registry routine after the families' classes (null: none), until the window goes.
void entity_classes_for_tests(void (*register_classes)(uint32_t registry));

// ---------------------------------------------------------------- level-stream records
uint32_t entity_base_load(uint32_t stream, uint32_t class_slot, uint32_t group_version, uint32_t class_version);
uint32_t entity_load_actor_info(uint32_t stream, uint32_t handle, uint32_t group_version);
