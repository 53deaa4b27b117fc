// Object framework: the guest addresses of the framework's routines and globals,
// the image constants it reads, and the values that are ours to choose.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
constexpr uint32_t OBJECT_GROUP_TABLE_ADDR = 0x002B5D80;  // 32 ClassRegistry pointers
constexpr uint32_t OBJECT_GROUP_COUNT = 32;
constexpr uint32_t HANDLE_CACHE_HANDLE_ADDR = 0x001E57B0;  // last resolved handle
constexpr uint32_t HANDLE_CACHE_BODY_ADDR = 0x001E57B4;    // its body address
constexpr uint32_t MESSAGE_CLOCK_MS_ADDR = 0x001E578C;     // the object system's game time

// ---------------------------------------------------------------- image constants
// The scale from elapsed milliseconds to the tick callbacks' step value is a float of the
// game's shared pool, INVERSE_EPSILON of the math library (math_constants.h): the pool's
// floats are named by their first uses. (The elapsed count converts as an unsigned value,
// exactly.)

// ---------------------------------------------------------------- routine addresses

// ---------------------------------------------------------------- values that are ours to choose
// Pools stop growing at the largest array the handle's 11-bit slot index can address.
constexpr int32_t POOL_MAX_SLOTS = 2048;
// Object records in level streams nest through the class readers (a record's reader reads the
// records inside it); a record deeper than this marks a damaged stream and is skipped, so the
// host and guest stacks stay bounded. The resource system's package records use the same bound.
constexpr int32_t OBJECT_RECORD_NEST_MAX = 48;
// The deferred queue grows its buffers in steps of this many bytes (the game's own step).
constexpr uint32_t MESSAGE_QUEUE_GROW_BYTES = 1024;
// The name texts of the thirteen registries are not part of the game data we have; these are
// the names the framework writes into guest memory for them (used in log lines only).
inline constexpr const char* GROUP_NAMES[14] = {
    "",        "player",      "entity",   "weapon",   "spawnfx", "group5", "prop",
    "script",  "condition",   "action",   "behaviour", "world",  "element", "screen"};
