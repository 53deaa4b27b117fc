// Game shell: guest addresses of the shell's routines and globals, and the values
// that are ours to choose.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- guest globals
constexpr uint32_t QUIT_REQUESTED_ADDR = 0x0023A488;  // FrameLoopState quit flag
constexpr uint32_t GAME_CLOCK_MS_ADDR = 0x0023A48C;   // game time in milliseconds
constexpr uint32_t STEP_LIMIT_ADDR = 0x001B9A30;      // most update steps per pass

// ---------------------------------------------------------------- routine addresses

// ---------------------------------------------------------------- fixed values of the routines
constexpr int32_t STEP_MS = 33;          // game milliseconds per update step
constexpr int32_t STEP_LIMIT_RUNNING = 4;
constexpr int32_t STEP_LIMIT_PAUSED = 1;
constexpr uint32_t FILE_CACHE_BYTES = 524288;
constexpr int32_t SLOT_TABLE_DEFAULT_COUNT = 128;
constexpr int32_t SLOT_TABLE_HIGH_BASE = 96;

// ---------------------------------------------------------------- values that are ours to choose
// Data constants of the game that we do not have. The frame loop treats read_timer as seconds,
// so TIMER_UNIT is 1.0 timer units per second and one 33 ms step takes 0.033 s of real time,
// which keeps game time in line with real time.
constexpr double TIMER_UNIT = 1.0;
constexpr double STEP_SECONDS = 0.033;
