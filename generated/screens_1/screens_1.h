// Screens I: the message box screen (screen class 16), and the level resource's services that the
// front-end flow and its screens call (not written yet; pending.cpp).
#pragma once
#include <cstdint>

#include "generated/screens_1/screens_1_routines.h"

// ---------------------------------------------------------------- the message box screen
uint32_t message_box_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void message_box_teardown(uint32_t body, uint32_t handle);
void message_box_draw_choice(uint32_t body, uint32_t time);
void message_box_draw_single(uint32_t body, uint32_t time);
void message_box_draw_plain(uint32_t body, uint32_t time);
void message_box_update_confirm(uint32_t body, uint32_t handle);
void message_box_update_b0(uint32_t body, uint32_t handle);
void message_box_update_choice(uint32_t body, uint32_t handle);

// ---------------------------------------------------------------- the level resource (pending)
void register_level_type();
void level_release();
void level_music_stop();
void level_music_resume();
