// The level type: its guest globals, and the constants of the game image its routines read at
// their guest addresses.
#pragma once
#include <cstdint>

#include "game/entity_base/entity_base_constants.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/render_front_end/view_constants.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- the level globals
// select_value_b, then select_value_a, of the last loaded level (level_default_pair).
constexpr uint32_t LEVEL_DEFAULT_PAIR_ADDR = 0x001E64B0;
// The world box of the last loaded level: min x, y, z, max x, y, z (level_default_box).
constexpr uint32_t LEVEL_DEFAULT_BOX_ADDR = 0x001E64B8;
// Six ResourceHandles of resource type 26: the slabs around the world box (top, bottom, -X, +X,
// +Z, -Z).
constexpr uint32_t LEVEL_BOUNDARY_BOXES_ADDR = 0x001E64D0;
constexpr uint32_t LEVEL_BOUNDARY_BOX_COUNT = 6;
// The level's music stream (resource type 27), 0 none.
constexpr uint32_t LEVEL_MUSIC_ADDR = 0x001E64E8;
// The level-world word (level_world_flag) and the level mode word (level_mode_flag).
constexpr uint32_t LEVEL_WORLD_FLAG_ADDR = 0x001E64EC;
constexpr uint32_t LEVEL_MODE_FLAG_ADDR = 0x001E64F0;
// The kind bits of the last level classified.
constexpr uint32_t LEVEL_KIND_CACHE_ADDR = 0x001E64F4;
// The most recently created level (current_level), 0 after a level is destroyed. Not the level
// the game shell plays (PLAYED_LEVEL_ADDR), though while a level is played they are the same.
constexpr uint32_t CURRENT_LEVEL_ADDR = 0x001E64F8;
// The index of the level's level-end stream lists.
constexpr uint32_t LEVEL_STREAM_INDEX_ADDR = 0x001B0800;
// Non-zero: the level loader takes the level's second music name.
constexpr uint32_t ALTERNATE_MUSIC_FLAG_ADDR = 0x001BC490;
// The end of the two-player fog (written by a screen).
constexpr uint32_t SPLIT_FOG_END_ADDR = 0x001BC6B8;
// The fog the render and camera state keep for the level.
constexpr uint32_t FOG_STATE_ENABLED_ADDR = 0x0023D35C;
constexpr uint32_t FOG_STATE_COLOUR_ADDR = 0x0023D360;
constexpr uint32_t FOG_STATE_START_ADDR = 0x0023D364;
constexpr uint32_t FOG_STATE_END_ADDR = 0x001B9CA8;
// The camera's two projection values (the near and far planes of the player views); the far
// plane is the level's far clip the unit range follows.
constexpr uint32_t CAMERA_PROJECTION_A_ADDR = 0x001AEC70;
constexpr uint32_t CAMERA_PROJECTION_B_ADDR = LEVEL_FAR_CLIP_ADDR;

inline uint32_t& level_music() { return guest_ref<uint32_t>(LEVEL_MUSIC_ADDR); }
inline uint32_t& current_level() { return guest_ref<uint32_t>(CURRENT_LEVEL_ADDR); }
inline uint32_t level_boundary_box(uint32_t i) { return guest_read<uint32_t>(LEVEL_BOUNDARY_BOXES_ADDR + 4 * i); }
inline float camera_projection_a() { return guest_read<float>(CAMERA_PROJECTION_A_ADDR); }
inline float camera_projection_b() { return guest_read<float>(CAMERA_PROJECTION_B_ADDR); }

// ---------------------------------------------------------------- image constants
// The level type's 8-byte folder text, and the 24-byte default of a level's extra name.
constexpr uint32_t LEVEL_FOLDER_TEXT_ADDR = 0x0018F850;
constexpr uint32_t LEVEL_FOLDER_TEXT_BYTES = 8;
constexpr uint32_t LEVEL_EXTRA_NAME_DEFAULT_ADDR = 0x0018F830;
constexpr uint32_t LEVEL_EXTRA_NAME_DEFAULT_BYTES = 24;
// The two thresholds of the scene-tree size, and the slab thickness of the boundary boxes.
constexpr uint32_t TREE_SIZE_HIGH_ADDR = 0x0018F848;
constexpr uint32_t TREE_SIZE_LOW_ADDR = 0x0018F84C;
// The slab thickness is the image's one float that the timed damage also reads as its factor.
constexpr uint32_t BOUNDARY_SLAB_ADDR = TIMER_DAMAGE_FACTOR_ADDR;
inline float K_TREE_SIZE_HIGH() { return guest_read<float>(TREE_SIZE_HIGH_ADDR); }
inline float K_TREE_SIZE_LOW() { return guest_read<float>(TREE_SIZE_LOW_ADDR); }
inline float K_BOUNDARY_SLAB() { return guest_read<float>(BOUNDARY_SLAB_ADDR); }
// The name of the world object the loader hides when the level has no world.
constexpr uint32_t LEVEL_WORLD_OBJECT_NAME_ADDR = 0x0018F4A0;
// The three substrings of the level kind (S1, S2, S3).
constexpr uint32_t LEVEL_KIND_S1_ADDR = 0x0018EF4C;
constexpr uint32_t LEVEL_KIND_S3_ADDR = 0x0018F820;
constexpr uint32_t LEVEL_KIND_S2_ADDR = 0x0018F828;
// The two-player fog's selection bytes (indexed by catalogue entry - 59) and its table of six case
// addresses, in the image's code.
constexpr uint32_t SPLIT_FOG_SELECT_ADDR = 0x000273A0;
constexpr uint32_t SPLIT_FOG_CASES_ADDR = 0x00027388;
constexpr uint32_t SPLIT_FOG_FIRST_ENTRY = 59;
constexpr uint32_t SPLIT_FOG_ENTRIES = 11;

// ---------------------------------------------------------------- fixed values of the routines
constexpr uint32_t LEVEL_TYPE = 32;
constexpr uint32_t LEVEL_TAG = 0x006C766C;  // "lvl"
constexpr uint32_t LEVEL_RECORD_VERSION = 15;
constexpr uint32_t LEVEL_TYPE_FLAGS = 9;  // shared by name, no miss report
constexpr int32_t LEVEL_TYPE_SLOTS = 4;
constexpr uint32_t MUSIC_TYPE = 27;
constexpr uint32_t BOUNDARY_BOX_TYPE = 26;
constexpr float LEVEL_DEFAULT_BOX_EXTENT = 100000.0f;
constexpr float LEVEL_MOTION_FACTOR = -50.0f;
constexpr float TREE_SIZE_DEFAULT = 16000.0f;
constexpr float TREE_SIZE_MAX = 30000.0f;
constexpr int32_t DRAW_TREE_DEPTH = 6, QUERY_TREE_DEPTH = 7;
constexpr uint32_t LIGHT_WORLD_CLASS = 2, TERRAIN_WORLD_CLASS = 11;
constexpr uint32_t PLAYER_MATCH_SLOT_A = 0x41, PLAYER_MATCH_SLOT_B = 0x42;
constexpr float SPLIT_FOG_START = 60.0f;
constexpr uint32_t LEVEL_KIND_NAME_CHARS = 20;
constexpr int32_t MUSIC_SELECT_OWN_TRACK = -1, MUSIC_SELECT_PAUSE = -2;
// The classes every loaded level keeps acquired: the single-player pause screen, the level-end
// screen and five behaviour classes, as (group, class slot).
constexpr uint32_t LEVEL_FIXED_CLASSES[7][2] = {{13, 4}, {13, 27}, {10, 11}, {10, 14}, {10, 10}, {10, 16}, {10, 13}};

// ---------------------------------------------------------------- the level-end stream
// The streamed sound of the level-end screen: -1 idle, 0 armed, 1 started, 2 playing; and the
// per-level pairs of stream-name lists (dead list, alive list).
constexpr uint32_t LEVEL_STREAM_STATE_ADDR = 0x001B0804;
constexpr uint32_t LEVEL_STREAM_LISTS_ADDR = 0x001B0970;
inline int32_t& level_stream_state() { return guest_ref<int32_t>(LEVEL_STREAM_STATE_ADDR); }
inline int32_t level_stream_index() { return guest_read<int32_t>(LEVEL_STREAM_INDEX_ADDR); }
// The pairs end where the in-game display word begins, so the image holds at most eight; a level's
// index beyond them names no lists.
constexpr uint32_t LEVEL_STREAM_LIST_ENTRIES = 8;
