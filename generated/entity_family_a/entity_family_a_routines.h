// The players' entity family: its routines. The per-class entry points (register, class-load and
// class-unload stubs, record accessor) and the per-unit block-table routines have no documented
// guest address: each gets a synthetic routine word, so that the guest still sees one routine per
// class over the shared bodies.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// The thirteen class slots in registration order, and the five class units.
#define FAMILY_A_CLASS_SLOTS(X) X(0) X(26) X(27) X(28) X(29) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63)
#define FAMILY_A_UNIT_SLOTS(X) X(63) X(62) X(61) X(60) X(59)

#define FAMILY_A_DECLARE_CLASS(s)             \
  void entity_slot##s##_register(uint32_t registry); \
  void entity_slot##s##_class_load();         \
  void entity_slot##s##_class_unload();       \
  uint32_t entity_slot##s##_get_record();     \
  uint32_t entity_slot##s##_register_routine_word(); \
  uint32_t entity_slot##s##_class_load_routine_word(); \
  uint32_t entity_slot##s##_class_unload_routine_word(); \
  uint32_t entity_slot##s##_get_record_routine_word();
FAMILY_A_CLASS_SLOTS(FAMILY_A_DECLARE_CLASS)
#undef FAMILY_A_DECLARE_CLASS

#define FAMILY_A_DECLARE_UNIT(u)                   \
  void family_a_block_tables_##u(uint32_t record); \
  uint32_t family_a_block_tables_##u##_routine_word();
FAMILY_A_UNIT_SLOTS(FAMILY_A_DECLARE_UNIT)
#undef FAMILY_A_DECLARE_UNIT

uint32_t entity_slot58_get_cue_table();
uint32_t entity_slot58_get_cue_table_routine_word();

// The family's routines at their documented guest addresses.
#define ENTITY_FAMILY_A_ROUTINES(X)                       \
  X(0x000424C0, family_a_class_load, cdecl)               \
  X(0x000444D0, family_a_release_shared_resources, cdecl) \
  X(0x00044530, family_a_load_shared_resources, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_ROUTINES)

// The family's message handler, at its documented guest address (not written yet: no dispatch row).
#define ENTITY_FAMILY_A_PENDING_ROUTINES(X) X(0x000484B0, family_a_handle_message, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_PENDING_ROUTINES)
