// The keyboard for controller port 0: the window key-state table (Windows virtual-key codes), the
// map from SDL key codes, the events the game window's loop hands in, and the fixed 26-key layout
// with the timed key script that is used when the settings layer installs no keyboard hook.
#pragma once
#include <cstdint>

#include "present/input/host_pad.h"

// The table: 256 entries by virtual-key code, 1 = down. Codes of 256 and above are ignored. Mouse
// buttons sit at their codes (1 left, 2 right, 4 middle, 5 X1, 6 X2).
// A key let go sooner than KEY_TAP_HOLD_MS after its press (a quick tap, as a key-press tool sends
// it: press and release a few milliseconds apart) still reads as down until that time. And a key
// let go before the game has read its press still reads as down until it has: a pad poll (the
// keyboard's pad state, read for each pad report) that finds the press marks it, and the key is
// let go once the game has read KEY_LATCH_GAME_READS new reports of port 0 since that poll
// (game_pad_reads: a pad has one report in flight, so the first may be the one before the poll's),
// however slowly the game draws its frames and however quickly its update steps read the pad. So a press and release between two of the game's reads
// reaches its pad record as one press: down at the next read, up a read or two later. A press the
// game does not read for KEY_LATCH_MAX_MS (no pad open on port 0, a long load) is let go then:
// far longer than a frame of a loaded machine under wine, which now and then holds the game's
// thread for seconds. A longer press, which the game has read, is let go when its key is.
constexpr uint64_t KEY_TAP_HOLD_MS = 100;
constexpr uint64_t KEY_LATCH_GAME_READS = 2;
constexpr uint64_t KEY_LATCH_MAX_MS = 10000;
// With VEXLIN_KEY_TRACE set, each press of a key that was up is logged as "[KEY] key 0x%02X
// pressed" (what reached the program from the window, whichever window it is).
void key_state_set(uint32_t vk, bool down);
void key_state_set_at(uint32_t vk, bool down, uint64_t now_ms);
// Down, or let go within its tap's hold (at now_ms; key_state_down asks the monotonic clock).
bool key_state_down(uint32_t vk);
bool key_state_down_at(uint32_t vk, uint64_t now_ms);
// The whole table at now_ms as 256 bytes of 0 and 1, taps inside their hold down.
void key_state_read(uint8_t* keys, uint64_t now_ms);
// key_state_read for a pad poll: also marks each press it finds as polled (its latch then ends
// with the game's reads after this one).
void key_state_poll(uint8_t* keys, uint64_t now_ms);
// Lets a key go at once, its tap's hold and latch too (a press that must not reach the game).
void key_state_forget(uint32_t vk);
void key_state_clear();

// The virtual-key code of an SDL key code; 0 for a key the game never sees (the event is ignored).
uint32_t sdl_key_to_vk(uint32_t sdl_key);
// The virtual-key code the game window itself acts on: sdl_key_to_vk's, and the keys that reach a
// Windows window only as its own messages (Delete for the screenshot and the overlay's slot
// clearing, F2-F12). Those never enter the key-state table the game reads.
uint32_t sdl_window_key_to_vk(uint32_t sdl_key);

// SDL's modifier bits that keyboard_note_key reads.
constexpr uint16_t KEY_MOD_SHIFT = 0x0003;
constexpr uint16_t KEY_MOD_CTRL = 0x00C0;
constexpr uint16_t KEY_MOD_ALT = 0x0300;

// The game window's event loop hands its SDL key events in here (after the overlay had its chance
// to consume them): the key's table entry follows it; a Shift, Ctrl or Alt event also sets the
// side-neutral entry (down while either side is), since the bindings name Shift and Ctrl (the
// event's modifier bits do not serve: an X display reports them as they were before the event, so
// a press of Shift arrives without Shift's bit). Keys without a code and Enter with Alt held are
// skipped.
void keyboard_note_key(uint32_t sdl_key, bool down, bool repeat, uint16_t modifiers);
// SDL mouse buttons 1..5 (left, middle, right, X1, X2) set their virtual keys.
void keyboard_note_mouse_button(int sdl_button, bool down);
// Losing focus releases every key, so none stays stuck down.
void keyboard_note_focus_lost();

// For the game window's message procedure: the virtual key of a mouse-button message (left 1,
// right 2, middle 4, X1 5 and X2 6 by the high word of wParam; 0 for any other message) and
// whether it is a press.
uint32_t mouse_message_button(uint32_t message, uint64_t wparam, bool& down);
// The side of Shift (by scan code 0x36 in lParam bits 16-23), Ctrl and Alt (by the extended-key
// bit 24): 0xA0/0xA1, 0xA2/0xA3, 0xA4/0xA5; 0 for any other key.
uint32_t side_specific_vk(uint32_t vk, uint64_t lparam);

// The fixed layout (on when VEXLIN_KEYBOARD is non-empty and does not start with '0'): runs the
// key script (VEXLIN_KEY_SCRIPT, loaded at the first call) at `now_ms` and evaluates the table.
// False when the path is off.
bool fixed_keyboard_pad(HostPadState& out);
bool fixed_keyboard_pad_at(HostPadState& out, uint64_t now_ms);
// The fixed layout over a key table alone (no script, no call counter).
void fixed_layout_pad(const uint8_t* keys, HostPadState& out);

// The user's 24 bindings (ControlSettings) over a key table of 256 entries: a row is pressed when
// either of its keys is down; a digital row ORs its bit into the buttons, an analog row sets its
// button to 255 and a stick row marks its axis direction (an axis with both or neither direction
// marked reads 0, else +32767 or -32768). Packet number and the rest of `out` are cleared.
struct ControlSettings;
void bindings_pad(const ControlSettings& settings, const uint8_t* keys, HostPadState& out);
// The keyboard hook the presentation subsystem installs: the loaded bindings over the window
// key-state table (losing focus clears the table, so a window in the background reads nothing
// pressed). False when VEXLIN_KEYBOARD starts with '0'.
bool keyboard_bindings_pad(HostPadState& out);
bool keyboard_bindings_pad_at(HostPadState& out, uint64_t now_ms);

void keyboard_reset();
