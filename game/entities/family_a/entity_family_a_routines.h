// The players' entity family: its routines. The per-class entry points (register, class-load and
// class-unload stubs, record accessor) and the per-unit block-table routines have no documented
// guest address: each gets a synthetic routine word, so that the guest still sees one routine per
// class over the shared bodies.
//
// The numbered prefixes name these classes: entity_slot58_ the family A class of entity slot 58.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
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
  X(0x000484B0, family_a_handle_message, cdecl)           \
  X(0x000444D0, family_a_release_shared_resources, cdecl) \
  X(0x000444A0, family_a_get_linked, cdecl)               \
  X(0x00044530, family_a_load_shared_resources, cdecl)    \
  X(0x00044880, family_a_set_mode, cdecl)                 \
  X(0x00044AE0, family_a_set_model_value, cdecl)          \
  X(0x00044B70, family_a_reset_attachments, cdecl)        \
  X(0x00044CC0, family_a_stop_motion, cdecl)               \
  X(0x00046280, family_a_init, cdecl)                     \
  X(0x00047160, family_a_enter_state0, cdecl)             \
  X(0x00047550, family_a_enter_state3, cdecl)             \
  X(0x00047660, family_a_enter_state1, cdecl)             \
  X(0x000477F0, family_a_enter_state2, cdecl)             \
  X(0x000479C0, family_a_damage_state2, cdecl)           \
  X(0x000480F0, family_a_enter_state10, family_a_enter_state10) \
  X(0x00044600, family_a_dispatch_table_routine, cdecl)         \
  X(0x00044840, family_a_table_dispatch, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_ROUTINES)


// family_a_enter_state10: the handle in edx and the body in esi.
inline constexpr GuestConv guest_conv_family_a_enter_state10 = guest_conv_regs<GuestReg::edx, GuestReg::esi>;


// The tick callbacks of the steady states (state 3 its own) and of the stop state.
#define ENTITY_FAMILY_A_TICKS(X)            \
  X(0x00045E90, family_a_tick, cdecl)       \
  X(0x000473F0, family_a_tick_b, cdecl)     \
  X(0x000420B0, family_a_tick_c, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_TICKS)

// The transition states' tick routines, installed by the handler as instance tick callbacks.
#define ENTITY_FAMILY_A_TRANSITION_TICKS(X)   \
  X(0x00047A30, family_a_tick_state4, cdecl)  \
  X(0x00047B20, family_a_tick_state5, cdecl)  \
  X(0x00047C00, family_a_tick_state6, cdecl)  \
  X(0x00047CD0, family_a_tick_state7, cdecl)  \
  X(0x00047DB0, family_a_tick_state8, cdecl)  \
  X(0x00047F50, family_a_tick_state9, cdecl)  \
  X(0x000482D0, family_a_tick_state10, cdecl) \
  X(0x000483E0, family_a_tick_state11, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_TRANSITION_TICKS)

// The aim-node slot's routines of states 0 and 1.
#define ENTITY_FAMILY_A_AIM_NODES(X)                    \
  X(0x00044D10, family_a_aim_nodes, cdecl)              \
  X(0x000454A0, family_a_aim_node1, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_AIM_NODES)

// The after-motion slot's routines of the steady states.
#define ENTITY_FAMILY_A_FLAG_EFFECTS(X)                 \
  X(0x00041080, family_a_flag_effects, cdecl)           \
  X(0x00041630, family_a_flag_effects_b, cdecl)         \
  X(0x000419E0, entity_surface_callback_mode2, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_FLAG_EFFECTS)

// The target lock of steady state 0 and its search.
#define ENTITY_FAMILY_A_TARGET_LOCK(X)                  \
  X(0x00045E10, family_a_update_target, cdecl)          \
  X(0x00045A50, family_a_find_target, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_TARGET_LOCK)

// The fire slot's routines of the steady states (and of states 10 and 11).
#define ENTITY_FAMILY_A_FIRE_ROUTINES(X) \
  X(0x00041380, family_a_fire, cdecl)                   \
  X(0x000455F0, family_a_fire_multi_a, cdecl)           \
  X(0x000457F0, family_a_fire_multi_b, cdecl)           \
  X(0x00045370, family_a_fire_charged, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_FIRE_ROUTINES)

// The phase slot's routines of the steady states.
#define ENTITY_FAMILY_A_PHASE_ROUTINES(X) \
  X(0x00045040, family_a_phase_mode2_exit, cdecl)       \
  X(0x000417F0, family_a_phase_carry, cdecl)            \
  X(0x00041A90, family_a_phase_fire, cdecl)             \
  X(0x00041570, family_a_phase_request_state, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_PHASE_ROUTINES)

// The class units' material tables, one copy per unit.
#define ENTITY_FAMILY_A_MATERIAL_TABLES(X)              \
  X(0x0005DC90, family_a_material_tables_63, cdecl)     \
  X(0x0005FB70, family_a_material_tables_62, cdecl)     \
  X(0x00061A50, family_a_material_tables_61, cdecl)     \
  X(0x00063930, family_a_material_tables_60, cdecl)     \
  X(0x00065810, family_a_material_tables_59, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_FAMILY_A_MATERIAL_TABLES)
