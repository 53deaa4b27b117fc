// What the entity families' classes share: the per-class entry points over a family's shared
// load, unload and registration, and the DEFAULT_STATE cases of their handlers that only read
// the entity's own head (its model copy and placement).
#pragma once
#include <cstdint>

#include "game/object_framework/entity_class_block.h"
#include "runtime/guest_abi.h"

// The class's register routine, class load and unload (with their guest words) and class-block
// accessor, for a family whose classes differ only in their slot.
#define ENTITY_FAMILY_CLASS_DECLARE(s)                           \
  void entity_slot##s##_register(uint32_t registry);             \
  uint32_t entity_slot##s##_class_load();                        \
  uint32_t entity_slot##s##_class_unload();                      \
  uint32_t entity_slot##s##_class_block();                       \
  uint32_t entity_slot##s##_class_load_routine_word();           \
  uint32_t entity_slot##s##_class_unload_routine_word();

// Their definitions over the family's load(slot), unload(slot), data(slot) and
// register(registry, slot, load word, unload word).
#define ENTITY_FAMILY_CLASS_DEFINE(s, load, unload, data, register_one)                                      \
  uint32_t entity_slot##s##_class_load() {                                                                  \
    load(s);                                                                                                \
    return 0;                                                                                               \
  }                                                                                                         \
  uint32_t entity_slot##s##_class_unload() {                                                                \
    unload(s);                                                                                              \
    return 0;                                                                                               \
  }                                                                                                         \
  uint32_t entity_slot##s##_class_block() { return data(s); }                                               \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);                                              \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl);                                            \
  void entity_slot##s##_register(uint32_t registry) {                                                       \
    register_one(registry, s, entity_slot##s##_class_load_routine_word(),                                   \
                 entity_slot##s##_class_unload_routine_word());                                             \
  }

// Points a class block's 65 words at the 65 values from `values` on, then sets the entries that
// are no values: the motion parameters, the reference node, the animation set (0 for none), the
// plain 1 and the damage table.
void entity_family_point_block(EntityClassBlock& block, uint32_t values, uint32_t motion_params,
                               uint32_t reference_node, uint32_t anim_set, uint32_t damage_effects);

// MSG_DESTRUCT (the model copy released), MSG_SET_PLACEMENT, MSG_GET_PLACEMENT and
// MSG_GET_INSTANCE (the model handle into the data word); 0 for any other message.
uint32_t entity_family_default_case(uint32_t handle, uint32_t body, uint32_t id, uint32_t data);
