// Front-end flow: the screens' routines that the flow screen, its child screens, the entity
// selection screen, the message boxes, the front-end menus and the progress record call (element
// setters, the chooser and list screens' words, the options). The screens lie above the front-end
// flow and fill this table when the program starts (screens/front_end_calls.cpp); the flow calls
// through it as screen_calls().element_set_height(element, height). Each row is the routine's own
// name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"
#include "runtime/x87.h"

#define FRONT_END_SCREEN_CALLS(X)                              \
  X(float, arrow_sprite_height)                                \
  X(float, arrow_sprite_width)                                 \
  X(void, catalogue_panel_place, uint32_t, uint32_t)           \
  X(void, catalogue_picture_setup, uint32_t, uint32_t)         \
  X(void, child_screen_record, uint32_t, uint32_t, uint32_t)   \
  X(void, element22_set_picture, uint32_t, uint32_t)           \
  X(void, element_move_to, uint32_t, uint32_t)                 \
  X(void, element_set_flag_360, uint32_t, uint32_t)            \
  X(void, element_set_height, uint32_t, float)                 \
  X(uint32_t, element_set_rect, uint32_t, uint32_t)            \
  X(void, element_set_word40, uint32_t, uint32_t)              \
  X(F87, element_set_word44, uint32_t, float)                  \
  X(void, element_set_word52_56, uint32_t, uint32_t, uint32_t) \
  X(void, list_menu_reset, uint32_t)                           \
  X(int32_t, listbox_word_944_of_316, uint32_t)                \
  X(int32_t, music_level_get)                                  \
  X(void, music_level_set, int32_t)                            \
  X(void, panel_load_open_sound)                               \
  X(void, panel_release_open_sound)                            \
  X(int32_t, screen28_word)                                    \
  X(void, screen2_catalogue_sync, uint32_t, int32_t, int32_t)  \
  X(void, screen2_set_word, uint32_t)                          \
  X(uint32_t, screen2_word)                                    \
  X(int32_t, screen2_word_544, uint32_t)                       \
  X(int32_t, screen2_word_548, uint32_t)                       \
  X(int32_t, screen2_word_552, uint32_t)                       \
  X(void, screen31_store_vibration_option, int32_t)            \
  X(void, screen_draw_update_present, uint32_t, uint32_t)      \
  X(int32_t, screen_word_312, uint32_t)                        \
  X(int32_t, screen_word_320, uint32_t)                        \
  X(int32_t, screen_word_368, uint32_t)                        \
  X(int32_t, screen_word_372, uint32_t)                        \
  X(int32_t, screen_word_388, uint32_t)                        \
  X(int32_t, screen_word_392, uint32_t)                        \
  X(int32_t, sound_effects_level_get)                          \
  X(void, sound_effects_level_set, int32_t)                    \
  X(void, text_element_set_text, uint32_t, int32_t, int32_t)

CALL_TABLE(ScreenCalls, FRONT_END_SCREEN_CALLS);

// The table filled at start-up.
const ScreenCalls& screen_calls();
