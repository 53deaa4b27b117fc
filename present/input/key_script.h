// Timed key presses for the keyboard path: "<ms>:<key>[:<hold>]" entries separated by commas or
// white space, '#' comments to the end of the line. Keys are named (return, enter, esc, escape,
// space, back, backspace, up, down, left, right, tab, shift, ctrl; any case) or one letter or
// digit, and set entries of the window key-state table by their virtual-key code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct KeyStep {
  uint32_t start_ms;
  uint32_t hold_ms;
  uint32_t vk;
  bool started;
};

constexpr int KEY_SCRIPT_MAX_STEPS = 256;

// The virtual-key code of a key name (`len` characters), 0 when it names no key.
uint32_t key_name_to_vk(const char* name, size_t len);
// Appends the steps of `text`. An unknown key drops its entry with one log line; an entry without
// its number and colon ends parsing with one log line (the steps before it stay). Returns the
// number of steps appended.
int parse_key_script(const char* text, std::vector<KeyStep>& steps);
// Sets the keys of the steps active at `t_ms` down in `key_state` (256 entries) and a started
// step whose time is over up again.
void key_script_step(std::vector<KeyStep>& steps, uint32_t t_ms, uint8_t* key_state);
