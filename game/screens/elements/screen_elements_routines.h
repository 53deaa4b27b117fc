// Screen elements: the element classes' routines whose words the class descriptors and instance
// headers store. The game image gives them no address that this program knows; each gets a
// synthetic one (X(routine, convention)).
//
// The numbered prefixes name these classes: element1_ the typed text label, element2_ the framed
// panel, element3_ the fading arrow, element4_ the counter column, element5_ a vertical gauge,
// element6_ a vertical gauge, element7_ a vertical gauge, element8_ the target status bar,
// element9_ a player status indicator, element10_ a player status indicator, element11_ the top
// caption, element13_ the prop marker, element14_ the aim marker, element15_ the linked-target
// marker, element16_ the player counter label, element17_ the lead marker, element18_ the card,
// element19_ the lock marker, element20_ the target marker, element21_ the letterbox bars,
// element22_ the picture label, element23_ the picture panel, element25_ the subtitle strip,
// element26_ the shield gauge, element27_ the flashing warning line.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define SCREEN_ELEMENTS_WORDS(X)     \
  X(element1_handle_message, cdecl)  \
  X(element1_class_load, cdecl)      \
  X(element1_class_unload, cdecl)    \
  X(element2_handle_message, cdecl)  \
  X(element2_class_load, cdecl)      \
  X(element2_class_unload, cdecl)    \
  X(element18_handler, cdecl)        \
  X(element18_class_load, cdecl)     \
  X(element18_class_unload, cdecl)   \
  X(element18_tick, cdecl)           \
  X(element21_handle_message, cdecl) \
  X(element22_handle_message, cdecl) \
  X(element22_class_load, cdecl)     \
  X(element22_class_unload, cdecl)   \
  X(element11_handle_message, cdecl) \
  X(element27_handle_message, cdecl) \
  X(element26_handle_message, cdecl) \
  X(element26_class_load, cdecl)     \
  X(element26_class_unload, cdecl)   \
  X(element25_handle_message, cdecl) \
  X(element25_class_load, cdecl)     \
  X(element25_class_unload, cdecl)   \
  X(element25_tick, cdecl)           \
  X(element23_handle_message, cdecl) \
  X(element23_class_load, cdecl)     \
  X(element23_class_unload, cdecl)   \
  X(element23_tick, cdecl)           \
  X(element20_handle_message, cdecl) \
  X(element20_class_load, cdecl)     \
  X(element20_class_unload, cdecl)   \
  X(element19_handle_message, cdecl) \
  X(element19_class_load, cdecl)     \
  X(element19_class_unload, cdecl)   \
  X(element17_handle_message, cdecl) \
  X(element17_class_load, cdecl)     \
  X(element17_class_unload, cdecl)   \
  X(element14_handler, cdecl)        \
  X(element14_class_load, cdecl)     \
  X(element14_class_unload, cdecl)   \
  X(element13_handle_message, cdecl) \
  X(element13_class_load, cdecl)     \
  X(element13_class_unload, cdecl)   \
  X(element15_handle_message, cdecl) \
  X(element15_class_load, cdecl)     \
  X(element15_class_unload, cdecl)   \
  X(element8_handle_message, cdecl)  \
  X(element8_class_load, cdecl)      \
  X(element8_class_unload, cdecl)      \
  X(element16_handle_message, cdecl) \
  X(element9_handle_message, cdecl)  \
  X(element10_handle_message, cdecl) \
  X(element9_class_load, cdecl)      \
  X(element9_class_unload, cdecl)
GUEST_ROUTINE_WORDS(SCREEN_ELEMENTS_WORDS)

// The routines with a guest address: the vertical gauges', the counter column's and the fading
// arrow's class routines, and the fading arrow's sprite sizes (read from that class's sprite,
// whether or not the class is loaded).
#define SCREEN_ELEMENTS_ROUTINES(X)             \
  X(0x000EBC60, element7_handle_message, cdecl) \
  X(0x000EBD00, element7_load, cdecl)           \
  X(0x000EC070, element7_unload, cdecl)         \
  X(0x000EC0C0, register_element7, cdecl)       \
  X(0x000EC5E0, element6_handle_message, cdecl) \
  X(0x000EC680, element6_load, cdecl)           \
  X(0x000ECA10, element6_unload, cdecl)         \
  X(0x000ECA60, register_element6, cdecl)       \
  X(0x000ECDE0, element5_handle_message, cdecl) \
  X(0x000ECE80, element5_load, cdecl)           \
  X(0x000ED150, element5_unload, cdecl)         \
  X(0x000ED190, register_element5, cdecl)       \
  X(0x000ED3A0, element4_handle_message, cdecl) \
  X(0x000ED450, element4_load, cdecl)           \
  X(0x000ED4E0, element4_unload, cdecl)         \
  X(0x000ED500, register_element4, cdecl)       \
  X(0x000ED550, element3_draw, cdecl)           \
  X(0x000ED5D0, element3_handle_message, cdecl) \
  X(0x000ED760, element3_load, cdecl)           \
  X(0x000ED800, element3_unload, cdecl)         \
  X(0x000ED830, register_element3, cdecl)       \
  X(0x000ED880, arrow_sprite_height, cdecl)     \
  X(0x000ED890, arrow_sprite_width, cdecl)     \
  X(0x000EF060, register_element0, cdecl)      \
  X(0x000EEF50, radar_class_load, cdecl)       \
  X(0x000ED8A0, radar_class_unload, cdecl)     \
  X(0x000EEE70, radar_handle_message, cdecl)   \
  X(0x000ED8C0, radar_setup, cdecl)            \
  X(0x000EECF0, radar_draw, cdecl)             \
  X(0x000EE990, radar_proximity, cdecl)        \
  X(0x000EDA40, radar_draw_mesh, cdecl)        \
  X(0x000EE580, radar_draw_guide_arrow, cdecl) \
  X(0x000EE740, radar_draw_target_arrow, cdecl) \
  X(0x000EDF70, radar_draw_projectile_arrows, cdecl) \
  X(0x000EEB30, radar_draw_alert, cdecl)       \
  X(0x000EE200, radar_draw_markers, cdecl)     \
  X(0x000EDB60, radar_draw_marker, cdecl)
GUEST_ROUTINE_ADDRESSES(SCREEN_ELEMENTS_ROUTINES)
