// Automated input for the emulated gamepads: a periodically held mask and periodic presses for
// pad 0, timed script steps and a live command file for any pad. Off unless its variables are set.
#pragma once
#include <cstdint>
#include <vector>

// One timed step of the pad script.
struct PadStep {
  uint32_t start_ms;
  uint32_t hold_ms;
  uint8_t digital;  // report byte 2 bits: up, down, left, right, start, back, lthumb, rthumb
  uint8_t analog;   // A, B, X, Y, black, white, lt, rt (255 each)
  uint8_t pad;      // 0..3
  uint8_t stick;    // lleft, lright, lup, ldown, rleft, rright, rup, rdown
  uint8_t stick_percent = 100;  // how far the step's stick directions are pushed, in % of full travel
  bool logged;
  // A hold counted in the game's update steps (game_steps_run) rather than in milliseconds: 0 for
  // a timed hold. Such a step holds from the first report it reaches for that many steps, however
  // slowly the game runs them; its hold_ms is open (PAD_HOLD_OPEN) until then and is set to the
  // milliseconds it took once it ends.
  uint32_t hold_steps = 0;
  uint64_t steps_begin = 0;
  bool steps_begun = false;
};
constexpr uint32_t PAD_HOLD_OPEN = 0xFFFFFFFFu;

constexpr int PAD_SCRIPT_MAX_STEPS = 256;

// Appends the steps of `text` ("<ms>:[P<n>-]<button>[+<button>...][:<hold>]" entries separated
// by commas or white space, '#' comments to the end of the line). A stick direction pushes its
// stick all the way, or "=<percent>" of the way (1 to 100: "lleft=25" a quarter; the step's last
// such value serves all its stick directions), which turns or drives an entity at a fraction of
// its rate. An entry without its number and colon ends parsing with one log line; an unknown
// button name, or a share outside 1 to 100 (the stick then goes all the way), logs one line and
// is skipped (its step still counts). A hold written "<n>steps" ("lleft=60:40steps") is counted in
// the game's update steps, at least one. Returns the number of steps appended.
int parse_pad_script(const char* text, std::vector<PadStep>& steps);

// A periodic mask: "<mask>[,<period>[,<hold>]]" in C notation.
struct PeriodicMask {
  uint8_t mask = 0;
  uint32_t period_ms = 0;
  uint32_t hold_ms = 0;
};
// The held kind (default period 1800 and hold 900; a hold of 0 becomes period/2, one >= period
// becomes period - 200) or the press kind (default period 2000 and hold 250; a hold of 0 or
// >= period becomes period/4). False for a text that holds no number.
bool parse_periodic_mask(const char* text, bool held_kind, PeriodicMask& out);
// The mask while (elapsed mod period) < hold, else 0.
uint8_t periodic_mask_at(const PeriodicMask& m, uint64_t elapsed_ms);

// ORs the steps of `pad` active at `t_ms` into a finished 20-byte report; `game_steps` is the
// game's count of update steps, which the holds counted in steps go by.
void apply_pad_steps(std::vector<PadStep>& steps, int pad, uint32_t t_ms, uint64_t game_steps, uint8_t* report);

// The program's entries, reading VEXLIN_PAD_HOLD_MASK (gated by the file VEXLIN_PAD_HOLD_ENABLE
// when that is set: armed while the file exists), VEXLIN_PAD_PRESS, VEXLIN_PAD_SCRIPT and
// VEXLIN_PAD_LIVE at first use, with the monotonic clock (the _at forms take it as an argument).
// The live file is polled at most every 50 ms; each line appended to it (an optional pad prefix,
// buttons and an optional hold) plays as a step once its pad is free, 200 ms after the previous one
// (after a hold counted in steps, 200 ms after the report that ends it: the lines behind it wait).
uint8_t pad_press_mask();
uint8_t pad_press_mask_at(uint64_t now_ms);
void pad_synthesis_apply(int pad, uint8_t* report);
void pad_synthesis_apply_at(int pad, uint8_t* report, uint64_t now_ms);
void pad_synthesis_reset();
// Whether a line of the live file has named the pad: such a pad counts as plugged in from then on
// (a second player joins a run that has no host gamepads by a line for pad 2).
bool pad_synthesis_joined(int pad);
