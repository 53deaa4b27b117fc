// Weapon classes: the routine table. Only the mount set's show and hide has a documented guest
// address (the front end's display objects call it there); the kinds' handlers, tick callbacks and
// particle hit callbacks, and every class's load and unload, which descriptors and instances store,
// have synthetic routine words.
//
// The numbered prefixes name these classes: weapon4_ the players' entity launcher, weapon12_ the
// weapon mount set of the players' entity's mode 1 (five pieces), weapon13_ the weapon mount set
// of its mode 2 (fifteen pieces), weapon33_ the particle gun.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// The slots that hold a class, for the per-class files (data accessor, load, unload, register).
#define WEAPON_CLASS_SLOTS(X)                                                                       \
  X(0) X(1) X(2) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) \
  X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(33) X(34) X(35)   \
  X(36) X(37) X(38) X(39) X(40) X(42) X(43) X(44) X(45)

#define WEAPON_CLASS_FILE_DECLARATIONS(N)         \
  uint32_t weapon##N##_class_data();             \
  void weapon##N##_load();                       \
  void weapon##N##_unload();                     \
  void weapon##N##_register(uint32_t registry); \
  uint32_t weapon##N##_load_routine_word();      \
  uint32_t weapon##N##_unload_routine_word();
WEAPON_CLASS_SLOTS(WEAPON_CLASS_FILE_DECLARATIONS)

#define WEAPON_CLASSES_ROUTINES(X) X(0x000CBC30, weapon_mount_set_visible, cdecl)
GUEST_ROUTINE_ADDRESSES(WEAPON_CLASSES_ROUTINES)

#define WEAPON_CLASSES_STORED_ROUTINES(X) \
  X(weapon_a_handle_message, cdecl)       \
  X(weapon_a_fire, cdecl)                 \
  X(weapon_a_particle_callback, cdecl)    \
  X(weapon_e_handle_message, cdecl)       \
  X(weapon_e_fire_aimed, cdecl)           \
  X(weapon_e_fire_directed, cdecl)        \
  X(weapon_e_aimed_hit, cdecl)            \
  X(weapon_e_directed_hit, cdecl)         \
  X(weapon_b_handle_message, cdecl)       \
  X(weapon_d_handle_message, cdecl)       \
  X(weapon_d_hit, cdecl)                  \
  X(weapon_d_track, cdecl)                \
  X(weapon4_handle_message, cdecl)        \
  X(weapon33_handle_message, cdecl)       \
  X(weapon33_particle_hit, cdecl)         \
  X(weapon_mount_handle_message, cdecl)   \
  X(weapon_mount_debris_tick, cdecl)      \
  X(weapon_c_handle_message, cdecl)       \
  X(weapon_c_fire_hit, cdecl)
GUEST_ROUTINE_WORDS(WEAPON_CLASSES_STORED_ROUTINES)
