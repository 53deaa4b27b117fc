// Game shell: the game's main routine and the outer flow. The console system library calls
// game_main on the title's main thread once its own start-up is done, and ends the title when it
// returns. game_run owns the cycle of front end, level, gameplay and after-level screens; every
// phase starts from an empty object world and a game clock of 0.
#pragma once
#include <cstdint>

// OuterFlowState: the outer flow's globals (the current level's handle has its guest address,
// PLAYED_LEVEL_ADDR) and the start-up settings that come with the program's data.
struct OuterFlowState {
  uint32_t game_exit_requested = 0;
  uint32_t direct_start_enabled = 0;
  char direct_start_level_name[64] = {};
  uint32_t record_input_enabled = 0;
  uint32_t global_package = 0;
  uint32_t default_render_view = 0;
  int32_t loading_choice_setting = 0;
  int32_t capture_counter = -1;
};
OuterFlowState& outer_flow_state();
void outer_flow_reset();  // a fresh process's state (tests)

// The catalogue entries with a fixed role in the flow, and the flag bits tested after a level.
constexpr int32_t DIRECT_START_CATALOGUE_ENTRY = 56;
constexpr int32_t DEMO_CATALOGUE_ENTRY = 58;
constexpr int32_t FINAL_CATALOGUE_ENTRY = 49;
constexpr uint32_t CATALOGUE_FLAG_CHAIN = 0x2;           // the next level follows at once
constexpr uint32_t CATALOGUE_FLAG_SKIP_AFTER = 0x100000;  // skip the after-level screen once
constexpr int32_t FRONT_END_PAGE_FIRST = 0, FRONT_END_PAGE_AGAIN = 10, FRONT_END_PAGE_FINAL = 13;

// The start-up list, the outer flow and the shut-down list; returns 0.
uint32_t game_main();
// Runs the outer flow until its exit request is seen, then tears it down.
void game_run();
// The outer flow's set-up after the intro and logo movies, before its first front end: the text
// table, the late resource types, the actor definitions, the default render view (perspective
// through the full-screen rectangle `full_rect`, its eye placed from the 48 guest bytes at
// `vectors`, which it overwrites), every object class, the gameplay services, the slot table and
// the pad connections.
void game_run_late_set_up(uint32_t full_rect, uint32_t vectors);
void clear_game_exit();
// The outer flow's exit test: game_exit_requested, which nothing in the game sets, taken over from
// the runtime's exit request (runtime_exit_requested: the window's close or a kernel-requested
// exit where those only log, a test's request). Copied into game_exit_requested so a mode start's
// clear does not lose it. The fixed-step loop ends its pass on the same request.
uint32_t game_exit_pending();
void play_logo_movies();
void play_intro_sequence();
float float_fraction(float x);
void write_frame_capture();
// Copies a name into a buffer of `capacity` bytes, cut to fit and always terminated (a level name
// of 64 characters or more is not left without its zero).
void copy_name(uint32_t dest, uint32_t capacity, uint32_t src);
// Formats the replay file name of a level into the 64-byte buffer at `dest`, cut to fit; returns
// the characters stored.
uint32_t format_replay_name(uint32_t dest, uint32_t level_name);
