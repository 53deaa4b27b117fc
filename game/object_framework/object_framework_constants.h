// Object framework: the guest addresses of the framework's routines and globals,
// the image constants it reads, and the values that are ours to choose.
#pragma once
#include <cstdint>

#include "game/object_framework/object_group_ids.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
constexpr uint32_t OBJECT_GROUP_TABLE_ADDR = 0x002B5D80;  // 32 ClassRegistry pointers
constexpr uint32_t OBJECT_GROUP_COUNT = 32;
constexpr uint32_t HANDLE_CACHE_HANDLE_ADDR = 0x001E57B0;  // last resolved handle
constexpr uint32_t HANDLE_CACHE_BODY_ADDR = 0x001E57B4;    // its body address
constexpr uint32_t MESSAGE_CLOCK_MS_ADDR = 0x001E578C;     // the object system's game time
// The two player object handles of the current level (0 = none); the second player's handle word
// of the views and the player count follow them.
constexpr uint32_t PLAYER_OBJECT_HANDLES_ADDR = 0x001BC980;
constexpr uint32_t SECOND_PLAYER_HANDLE_ADDR = 0x001BC984;
constexpr uint32_t PLAYER_COUNT_ADDR = 0x001BC990;
// The controller ports of player 1 and player 2 (s32 each; a negative port is any port): image
// words whose initial values the game's data gives.
constexpr uint32_t PLAYER_PORTS_ADDR = 0x001AECA0;
// The screen loop's globals: current screen, backdrop world object, result, pause and overlay screens.
// The object group of the screens.
constexpr uint32_t SCREEN_LOOP_STATE_ADDR = 0x001E61E0;
// The level the game shell plays (its ResourceHandle, 0 none): found by the outer flow and
// released when the level ends. (The level type's own words are game/level's.)
constexpr uint32_t PLAYED_LEVEL_ADDR = 0x001BC6A8;
// The per-player statistics (nine words; pair 3 of the first player lies 28 bytes in).
constexpr uint32_t PLAYER_STATS_ADDR = 0x001E6818;
// The two player model lists (two words each).
constexpr uint32_t PLAYER_MODEL_LISTS_ADDR = 0x002AEB00;
// The game's flag word (bit 3: value A stays full, bit 4: value B regenerates fast) is a field of
// the front end's progress record (front_end_flow/front_end_records.h).
// The player's vibration option.
constexpr uint32_t VIBRATION_OPTION_ADDR = 0x001AEC84;

// ---------------------------------------------------------------- image constants
// The image's class remap of a new player entity: one byte for each class slot below 30, the
// family-A class (59..63) that takes the class's place, or any other byte to keep the class. The
// game's own table is at an address we are not given: ours lies in the read-only data after the
// marker names and the rumble factors, where the game's routines read nothing we know of.
constexpr uint32_t SPAWN_CLASS_REMAP_ADDR = 0x0018FF00;
constexpr uint32_t SPAWN_REMAP_CLASSES = 30;
constexpr uint32_t SPAWN_REMAP_TARGET_FIRST = 59, SPAWN_REMAP_TARGET_LAST = 63;
// The image's package of a new player entity's class: one byte for each class slot below 64, the
// index (0..10) of the package name the class loads, or any other byte for none; name k is the
// text at SPAWN_PACKAGE_NAMES_ADDR + 16 k (an empty text names none). The game's own table and
// names are at addresses we are not given: ours follow the class remap in the same read-only data.
constexpr uint32_t SPAWN_CLASS_PACKAGE_ADDR = 0x0018FF20;
constexpr uint32_t SPAWN_PACKAGE_CLASSES = 64;
constexpr uint32_t SPAWN_PACKAGE_NAMES_ADDR = 0x0018FF60;
constexpr uint32_t SPAWN_PACKAGE_NAME_COUNT = 11;
constexpr uint32_t SPAWN_PACKAGE_NAME_BYTES = 16;
// The image's family-A mark of a new player entity's class: one byte for each class slot below
// 64, non-zero for a class whose entity takes its player's material variant (the family-A table
// dispatch, which serves the family-A classes only); a class of 64 or more is never marked. The
// game's own table is at an address we are not given: the 56 bytes left after the package names
// are too few, so ours lies further on in the same read-only data, past the motion floats, where
// the game's routines read nothing we know of. A real image holds other bytes there, which would
// mark classes of their own.
constexpr uint32_t SPAWN_FAMILY_A_MARK_ADDR = 0x00191E00;
constexpr uint32_t SPAWN_FAMILY_A_MARK_CLASSES = 64;
// The scale from elapsed milliseconds to the tick callbacks' step value is a float of the
// game's shared pool, INVERSE_EPSILON of the math library (math_constants.h): the pool's
// floats are named by their first uses. (The elapsed count converts as an unsigned value,
// exactly.)

// ---------------------------------------------------------------- routine addresses

// ---------------------------------------------------------------- values that are ours to choose
// Float constants of the game data whose values the game leaves to us. Several roles share one
// stored value; where that value is one of the shared pool's (math_constants.h) the routines read
// it there: FLOAT_BASELINE, READY_MARGIN and STEER_ZERO are FLOAT_ZERO; STEER_UNIT and
// AIM_FULL_ACCURACY are FLOAT_ONE; STEER_NEG_UNIT and NO_TERRAIN_HEIGHT are FLOAT_MINUS_ONE;
// AIM_SCATTER_SCALE and ALIGN_TOLERANCE are FLOAT_HALF; AIM_MIN_DEPTH and RATE_EPSILON are
// FLOAT_EPSILON; AIM_ANGLE_SCALE is DEG_TO_RAD (the perspective set-up's degree factor).
// Regeneration per 33-ms tick: a rate is given per second.
constexpr float REGEN_FACTOR = 0.033f;
constexpr float REGEN_FACTOR_FAST = 0.099f;  // three times as fast
// A depleted value C that recharges past zero restarts at a quarter of its maximum.
constexpr float RECHARGE_RESTART_FACTOR = 0.25f;
// The death value is the class's ratio itself.
constexpr float DEATH_VALUE_FACTOR = 1.0f;
// Steering: command per degree of error, the floor of a usable torque, the error at which a turn
// counts as arrived, the heading wrap (one turn), the pitch range and the braking slack. The
// behaviours hand the steering their angles from the math library, which gives them in degrees
// (and the turn rates are degrees a second): the error is wrapped into one turn of degrees, else
// an error of more than 3.14 degrees would be cut down by whole steps of 6.28 to a small one of
// either sign and the entity would never turn towards its goal.
constexpr float TURN_GAIN = 2.0f / 57.29578f;
constexpr float TORQUE_FLOOR = 0.1f;
constexpr float ARRIVAL_MARGIN = 1.0f;
constexpr float ANGLE_WRAP_LOW = -180.0f;
constexpr float ANGLE_WRAP_STEP = 360.0f;
constexpr float ANGLE_WRAP_HIGH = 180.0f;
constexpr float PITCH_MIN = -80.0f;
constexpr float PITCH_MAX = 80.0f;
constexpr float APPROACH_TIME_MARGIN = 0.1f;
// Debug markers: the pyramid starts on the middle lines of the box's top, the cube is the style
// size across.
constexpr float MARKER_PYRAMID_K = 0.5f;
constexpr float MARKER_CUBE_C = 0.5f;
// Player entity class when the level is a world backdrop (or the level mode word is set).
constexpr int32_t PLAYER_START_CLASS_DEFAULT = 28;
// Pools stop growing at the largest array the handle's 11-bit slot index can address.
constexpr int32_t POOL_MAX_SLOTS = 2048;
// A walk along a world object's children or ancestors longer than this is damaged (group 11 has
// 26 classes of at most POOL_MAX_SLOTS objects).
constexpr int32_t WORLD_CHAIN_MAX = POOL_MAX_SLOTS * 26;
// Object records in level streams nest through the class readers (a record's reader reads the
// records inside it); a record deeper than this marks a damaged stream and is skipped, so the
// host and guest stacks stay bounded. The resource system's package records use the same bound.
constexpr int32_t OBJECT_RECORD_NEST_MAX = 48;
// A status notice posted with this kind or more (status_notice_post, reached through the call
// tables by the object framework and the level script) is shown at once.
constexpr uint32_t STATUS_NOTICE_IMMEDIATE = 100;
// The deferred queue grows its buffers in steps of this many bytes (the game's own step).
constexpr uint32_t MESSAGE_QUEUE_GROW_BYTES = 1024;
// The name texts of the thirteen registries are not part of the game data we have; these are
// the names the framework writes into guest memory for them (used in log lines only).
inline constexpr const char* GROUP_NAMES[14] = {
    "",        "player",      "entity",   "weapon",   "spawnfx", "group5", "prop",
    "script",  "condition",   "action",   "behaviour", "world",  "element", "screen"};
