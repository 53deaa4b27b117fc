// Mouse-and-keyboard mode (VEXLIN_MKB): the mouse turns port 0's right stick, W/A/S/D its left
// stick, mouse buttons the triggers and a few keys the face buttons. The host's input layer hands
// raw mouse motion, wheel, buttons and keys in through the mkb_note_* calls; the USB frame thread
// merges the result into port 0 with mkb_to_pad. F9 toggles the capture.
#pragma once
#include <cstdint>
#include <string>

#include "present/input/host_pad.h"

// Tuning from the environment and mkb.ini (the file wins).
struct MkbTuning {
  double sens = 1.0;   // 0 < sens < 100
  double dz = 0.18;    // 0 <= dz < 0.9: the smallest deflection any movement gives
  double acc = 1.0;    // 0 < acc < 10: exponent of the response curve
  long full = 8;       // 0 < full < 1000: mouse counts of one report for full deflection
  bool invert_y = false;
  bool swap_sticks = false;
};

// Sets one key (sens, dz, acc, full, invert_y, swap_sticks; case-sensitive). False, and the
// tuning unchanged, for an unknown key, a value that is not a number or one outside its range.
bool mkb_tuning_set(MkbTuning& t, const std::string& key, const std::string& value);

// Reads mkb.ini text. Rules: lines end at LF (a CR before it is dropped); a blank line and one
// whose first non-blank character is ';', '#' or '[' (comments, section headers) is skipped; other
// lines must read "<key> = <value>", with spaces and tabs around both and each side cut at its
// first blank; only the first 127 characters of a line count. A line without '=', with an empty
// key or value, an unknown key or a value the setter refuses prints one line naming the file's
// line number and leaves the tuning as it was. Returns the number of lines refused.
int parse_mkb_ini(const std::string& text, MkbTuning& t, const char* file_name);

// The response curve: (x, y) with length up to 1 (more is cut to 1) to stick axes.
void mkb_stick_curve(const MkbTuning& t, double x, double y, int16_t& sx, int16_t& sy);

// On when VEXLIN_MKB is non-empty and does not start with '0' (decided once); the first call that
// finds it on loads the tuning: VEXLIN_MKB_SENS, _DZ, _ACC, _FULL, _INVERT_Y, _SWAP_STICKS, then
// the file VEXLIN_MKB_INI or mkb.ini beside the executable.
bool mkb_start();
const MkbTuning& mkb_tuning();

// Raw input. Buttons: 1 left, 2 right, 4 middle, 8 X1, 16 X2. Keys by virtual-key code; F9 (0x78)
// going down toggles the capture.
void mkb_note_motion(int dx, int dy);
void mkb_note_wheel(int notches);
void mkb_note_button(uint32_t bit, bool down);
void mkb_note_key(uint32_t vk, bool down);
// Whether the game's window is in front (motion is dropped while it is not). Starts true.
void mkb_note_foreground(bool in_front);
bool mkb_captured();
// Releases every noted key and mouse button (a window that lost focus misses their releases).
void mkb_note_release_all();

// Merges the mouse and keyboard into port 0's state; true when they contributed anything.
bool mkb_to_pad(int port, HostPadState& state);

void mkb_reset();
