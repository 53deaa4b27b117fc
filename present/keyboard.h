// The keyboard for controller port 0: the window key-state table (Windows virtual-key codes), the
// map from SDL key codes, the events the game window's loop hands in, and the fixed 26-key layout
// with the timed key script that is used when the settings layer installs no keyboard hook.
#pragma once
#include <cstdint>

#include "present/host_pad.h"

// The table: 256 entries by virtual-key code, 1 = down. Codes of 256 and above are ignored. Mouse
// buttons sit at their codes (1 left, 2 right, 4 middle, 5 X1, 6 X2).
void key_state_set(uint32_t vk, bool down);
bool key_state_down(uint32_t vk);
void key_state_clear();

// The virtual-key code of an SDL key code; 0 for a key the game never sees (the event is ignored).
uint32_t sdl_key_to_vk(uint32_t sdl_key);

// SDL's modifier bits that keyboard_note_key reads.
constexpr uint16_t KEY_MOD_SHIFT = 0x0003;
constexpr uint16_t KEY_MOD_CTRL = 0x00C0;
constexpr uint16_t KEY_MOD_ALT = 0x0300;

// The game window's event loop hands its SDL key events in here (after the overlay had its chance
// to consume them): the key's table entry follows it; Shift, Ctrl and Alt events also set the
// side-neutral entries from the modifier bits. Keys without a code and Enter with Alt held are
// skipped. With VEXLIN_KEY_TRACE set the first 12 presses are logged.
void keyboard_note_key(uint32_t sdl_key, bool down, bool repeat, uint16_t modifiers);
// SDL mouse buttons 1..5 (left, middle, right, X1, X2) set their virtual keys.
void keyboard_note_mouse_button(int sdl_button, bool down);
// Losing focus releases every key, so none stays stuck down.
void keyboard_note_focus_lost();

// The fixed layout (on when VEXLIN_KEYBOARD is non-empty and does not start with '0'): runs the
// key script (VEXLIN_KEY_SCRIPT, loaded at the first call) at `now_ms` and evaluates the table.
// False when the path is off.
bool fixed_keyboard_pad(HostPadState& out);
bool fixed_keyboard_pad_at(HostPadState& out, uint64_t now_ms);
// The fixed layout over a key table alone (no script, no call counter).
void fixed_layout_pad(const uint8_t* keys, HostPadState& out);

void keyboard_reset();
