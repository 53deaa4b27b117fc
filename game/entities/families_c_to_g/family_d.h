// The partner-switched collision proxies (entity classes 51, 50, 49 and 34): stationary entities
// whose parts a partner entity switches into the collision query tree (never drawn); while active
// they forward every hit to that partner, and they fall back to idle once the partner is gone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

inline constexpr uint32_t FAMILY_D_PARTS_MAX = 2;

struct FamilyDBody {
  EntityBase head;
  uint32_t part_handles[FAMILY_D_PARTS_MAX];  // copies of the class's part templates
  int32_t part_handle_count;
  uint32_t partner;  // ObjectHandle of the entity that activated this one, 0 = none
};
static_assert(offsetof(FamilyDBody, part_handles) == 0x26C);
static_assert(offsetof(FamilyDBody, part_handle_count) == 0x274);
static_assert(offsetof(FamilyDBody, partner) == 0x278);
static_assert(sizeof(FamilyDBody) == 0x27C);

// One per class, in the guest heap: the class block and the words it refers to, the part list.
struct FamilyDClassData {
  EntityClassBlock block;
  uint32_t values[64];  // the class constants the block's words refer to (zero: none set)
  int32_t reference_node;
  uint32_t part_list;   // ResourceHandle of the vxo list, 0 = none
  char part_list_name[16];
};

// The four classes with the partner class each accepts: X(slot, partner slot).
#define FAMILY_D_CLASSES(X) X(51, 25) X(50, 13) X(49, 10) X(34, 32)

#define FAMILY_D_DECLARE(s, p)                                                                            \
  void entity_slot##s##_register(uint32_t registry);                                                      \
  uint32_t entity_slot##s##_class_load();                                                                 \
  uint32_t entity_slot##s##_class_unload();                                                               \
  uint32_t entity_slot##s##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, \
                                           uint32_t data, uint32_t time);                                 \
  uint32_t entity_slot##s##_class_load_routine_word();                                                    \
  uint32_t entity_slot##s##_class_unload_routine_word();                                                  \
  uint32_t entity_slot##s##_handle_message_routine_word();
FAMILY_D_CLASSES(FAMILY_D_DECLARE)
#undef FAMILY_D_DECLARE

// The tick of the active state: back to idle when the partner no longer resolves.
uint32_t family_d_watch_partner(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t family_d_watch_partner_routine_word();
// The class's record (0 before its registration).
uint32_t family_d_class_data(uint32_t slot);
// Registers the four classes in the entity registry.
void register_entity_families(uint32_t registry);
