// Level script, props and large objects: the routine table. The routines with a documented guest
// entry (among them the script conditions' link hooks and the view-cone and region classes'
// entries), and the class routines stored as routine words in class descriptors (their entries are
// not known: synthetic words).
//
// The numbered prefixes name these classes: condition0_ the all-children compound condition,
// condition1_ the view-cone condition, condition2_ the completion-table condition, condition3_ the
// region condition, condition4_ the event-slot value condition, condition5_ the unit-spawner state
// condition, condition6_ the health-percentage condition, condition7_ the any-child compound
// condition, condition8_ the player-holds-prop condition, condition9_ the spawned-unit total
// condition, condition10_ the slot-table comparison condition, condition11_ the targeting
// condition, condition12_ the damage-counter condition, condition13_ the proximity condition,
// condition14_ the random-chance condition, condition15_ the line-of-sight condition, group5_ the
// large and destructible objects' group.
//
// The script actions (actions/, group 9, one class per registry slot; their routines are the rows
// of the action class table, script_action_frame.cpp) by their numbered prefixes: action0_ the
// switch action (message 11002 to a world object), action1_ the unit activity toggle, action2_ the
// unit route action, action3_ the HUD message action, action4_ the spawn-ahead action, action5_ the
// damage action, action6_ the objective set-up action (action7_, the objective result action, is
// named in world_objects_routines.h), action8_ the event slot action, action9_ the freeze action,
// action10_ the level-end action, action11_ the entity flag action, action12_ the navigation marker
// action, action13_ the unit group switch action, action14_ the unit group kill action, action15_
// the unit order action, action16_ the unit command set-up flag action, action17_ the spawner
// spawn-now action, action18_ the unit command lock flag action, action19_ the unit template
// action, action20_ the world object visibility switch, action21_ the world object query switch,
// action22_ the unit command action, action23_ the entity mode action, action24_ the spawner reset
// action, action25_ the forced unit command action, action26_ the variable action, action28_ the
// level music action, action29_ the display switch, action30_ the entity parameter message action,
// action31_ the set hit points action, action32_ the place entity action, action34_ the vibration
// action, action35_ the player block flags action, action36_ the entity class message action.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The script conditions' set-up gets its creation record in eax and the body in esi; their tests
// the body in esi.
inline constexpr GuestConv guest_conv_condition_init = guest_conv_regs<GuestReg::eax, GuestReg::esi>;

#define LEVEL_SCRIPT_ROUTINES(X)                   \
  X(0x000D6FD0, register_spt_type, cdecl)          \
  X(0x000D7070, spt_release_definitions, cdecl)    \
  X(0x000D70D0, register_cmp_type, cdecl)          \
  X(0x000D8240, world_set_child_visibility, cdecl) \
  X(0x000D3330, condition_link, cdecl)             \
  X(0x0002C360, condition_link_b, cdecl)           \
  X(0x0002BBE0, condition1_stream_load, cdecl)     \
  X(0x0002BCF0, condition1_init, condition_init)   \
  X(0x0002BDA0, condition1_test_view_cone, esi)    \
  X(0x0002C170, condition1_handle_message, cdecl)  \
  X(0x0002C200, condition1_register, cdecl)        \
  X(0x0002C260, condition3_stream_load, cdecl)     \
  X(0x0002C400, condition3_init, condition_init)   \
  X(0x0002C4A0, condition3_test_region, esi)       \
  X(0x0002CAD0, condition3_handle_message, cdecl)  \
  X(0x0002CB90, condition3_register, cdecl)
GUEST_ROUTINE_ADDRESSES(LEVEL_SCRIPT_ROUTINES)

#define LEVEL_SCRIPT_STORED_ROUTINES(X)  \
  X(g5class1_handle_message, cdecl)      \
  X(g5class1_stream_load, cdecl)         \
  X(g5class0_load, cdecl)                \
  X(g5class0_unload, cdecl)              \
  X(g5class0_handle_message, cdecl)      \
  X(g5class0_stream_load, cdecl)         \
  X(g5class0_collapse_tick, cdecl)        \
  X(prop0_load, cdecl)                    \
  X(prop1_load, cdecl)                    \
  X(prop2_load, cdecl)                    \
  X(prop3_load, cdecl)                    \
  X(prop4_load, cdecl)                    \
  X(prop5_load, cdecl)                    \
  X(prop0_unload, cdecl)                  \
  X(prop1_unload, cdecl)                  \
  X(prop2_unload, cdecl)                  \
  X(prop3_unload, cdecl)                  \
  X(prop4_unload, cdecl)                  \
  X(prop5_unload, cdecl)                  \
  X(prop0_handle_message, cdecl)          \
  X(prop1_handle_message, cdecl)          \
  X(prop2_handle_message, cdecl)          \
  X(prop3_handle_message, cdecl)          \
  X(prop4_handle_message, cdecl)          \
  X(prop5_handle_message, cdecl)          \
  X(prop_stream_load, cdecl)              \
  X(prop4_stream_load, cdecl)             \
  X(prop_tick, cdecl)                     \
  X(prop4_tick, cdecl)                    \
  X(word_payload_create, cdecl)          \
  X(word_payload_destroy, cdecl)         \
  X(spt_load_record, cdecl)              \
  X(cmp_load_record, cdecl)              \
  X(cmp_link, cdecl)                     \
  X(levelscript_clear_class_word, cdecl) \
  X(levelscript_handle_message, cdecl)   \
  X(levelscript_stream_load, cdecl)      \
  X(levelscript_link, cdecl)
GUEST_ROUTINE_WORDS(LEVEL_SCRIPT_STORED_ROUTINES)
