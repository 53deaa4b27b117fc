// Spawned effect classes: the routine table. Nothing here has a documented guest address: the
// kinds' handlers and every class's load and unload, which class descriptors store, have
// synthetic routine words.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// The slots of the one-shot burst classes (kind C).
#define EFFECT_KIND_C_SLOTS(X) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65)

// The slots of the brief part flashes (kind D).
#define EFFECT_KIND_D_SLOTS(X) \
  X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51)

// The slots of the node-attached part effects (kind E).
#define EFFECT_KIND_E_SLOTS(X) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38)

// The slots of the trails (kind F).
#define EFFECT_KIND_F_SLOTS(X) X(23) X(24) X(25) X(26)

// The slots of the explosions (kind G).
#define EFFECT_KIND_G_SLOTS(X) X(0) X(1) X(2) X(3) X(4)

// The slots of the debris throwers (kind A).
#define EFFECT_KIND_A_SLOTS(X) \
  X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22)

// The slots of the lasting emitters (kind B).
#define EFFECT_KIND_B_SLOTS(X) \
  X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) X(80) X(81) X(82) X(83)

// The sound emitters (kind H; slot 85 has class data but no class).
#define EFFECT_KIND_H_SLOTS(X) X(86) X(87)

// The two single classes: the riser (5) and the fragment (6).
#define EFFECT_SINGLE_SLOTS(X) X(5) X(6)

#define EFFECT_CLASS_FILE_DECLARATIONS(N) \
  uint32_t spawnfx##N##_class_data();    \
  void spawnfx##N##_load();              \
  void spawnfx##N##_unload();            \
  uint32_t spawnfx##N##_load_routine_word(); \
  uint32_t spawnfx##N##_unload_routine_word();
EFFECT_KIND_A_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_B_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_C_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_D_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_E_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_F_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_G_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_SINGLE_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_KIND_H_SLOTS(EFFECT_CLASS_FILE_DECLARATIONS)
EFFECT_CLASS_FILE_DECLARATIONS(84)
uint32_t spawnfx85_class_data();

#define EFFECT_CLASSES_STORED_ROUTINES(X) \
  X(spawnfx_a_handle_message, cdecl)       \
  X(spawnfx_a_callback, cdecl)             \
  X(spawnfx_h_handle_message, cdecl)       \
  X(spawnfx_h_follow, cdecl)               \
  X(spawnfx84_handle_message, cdecl)       \
  X(spawnfx_b_handle_message, cdecl)       \
  X(spawnfx_c_handle_message, cdecl)       \
  X(spawnfx_d_handle_message, cdecl)       \
  X(spawnfx_e_handle_message, cdecl)       \
  X(spawnfx_f_handle_message, cdecl)       \
  X(spawnfx_g_handle_message, cdecl)       \
  X(spawnfx5_handle_message, cdecl)        \
  X(spawnfx6_handle_message, cdecl)
GUEST_ROUTINE_WORDS(EFFECT_CLASSES_STORED_ROUTINES)
