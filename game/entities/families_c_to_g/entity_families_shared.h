// What the entity families' classes share: the per-class entry points over a family's shared
// load, unload and registration (the rest of what every entity class shares is the entity base's
// kit, entity_class_kit.h).
//
// The numbered prefixes of this folder's routines name these classes: entity_slot24_ the second
// kind of player entity (family E), entity_slot35_ its computer-steered sister class,
// entity_slot41_ the family F armed mover whose first weapon is of class 39, entity_slot54_ the
// family C armed unit with its speech cue table, entity_slot55_ the family F armed mover whose
// first weapon is of class 42.
#pragma once
#include <cstdint>

#include "game/entity_base/entity_class_kit.h"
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
