// Terrain object and other early classes: the guest globals of the terrain object and the
// line-of-sight cache, the image constants they read, and the values that are ours to choose.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
// The level's TerrainObject, 0 none.
constexpr uint32_t TERRAIN_OBJECT_HANDLE_ADDR = 0x001EA274;
inline uint32_t& terrain_object_handle() { return guest_ref<uint32_t>(TERRAIN_OBJECT_HANDLE_ADDR); }
// The line-of-sight cache: 58 x 58 words (rows of 232 bytes), its next index, its three counters
// and the query record of its ray tests.
constexpr uint32_t LOS_CACHE_ADDR = 0x001E6DA0;
constexpr uint32_t LOS_NEXT_INDEX_ADDR = 0x001E6D98;
constexpr uint32_t LOS_HIT_COUNTER_ADDR = 0x001E6D60;
constexpr uint32_t LOS_REFRESH_COUNTER_ADDR = 0x001E6D64;
constexpr uint32_t LOS_THIRD_COUNTER_ADDR = 0x001E6D94;
constexpr uint32_t LOS_QUERY_ADDR = 0x001E6D68;
constexpr int32_t LOS_ENTRIES = 58;
constexpr uint32_t LOS_EXPIRY_MS = 300;
constexpr uint32_t LOS_CLEAR_BIT = 0x80000000u;
constexpr uint32_t LOS_IGNORE_MASK = 0x1DBF4, LOS_IGNORE_MASK_OWNER = 0x1FBF4;
inline uint32_t los_word_address(int32_t row, int32_t column) {
  return LOS_CACHE_ADDR + 4 * static_cast<uint32_t>(LOS_ENTRIES * row + column);
}

// The cosine limit of the in-front test (a double of the image).
constexpr uint32_t IN_FRONT_COSINE_ADDR = 0x0018F920;
inline double K_IN_FRONT_COSINE() { return guest_read<double>(IN_FRONT_COSINE_ADDR); }

// ---------------------------------------------------------------- the world-object classes
constexpr uint32_t TERRAIN_OBJECT_CLASS = 11, KEY_PATH_CLASS = 9, POINT_LIST_CLASS = 14;
constexpr uint32_t SEQUENCE_CLASS = 17, FOLLOWER_CLASS = 18;
constexpr uint32_t MARKER_CLASS = 10;  // the proxy objects that stand for points and keys
constexpr uint32_t TERRAIN_CATEGORY_MASK = 2;
constexpr uint32_t TERRAIN_WIREFRAME_PASS_COLOUR = 0xFFF5F5F5;
// A key path's definition holds at most this many keys; its time counter's range for an object
// made from another instance.
constexpr int32_t KEY_PATH_MAX_KEYS = 30;
constexpr int32_t KEY_PATH_COPY_RANGE_END = 10000, KEY_PATH_COPY_STEP = 10;
constexpr int32_t KEY_PATH_OLD_TIME_SCALE = 10;  // class versions 0 and 1 count in tenths
constexpr uint32_t KEY_PATH_LINE_COLOUR = 0xFFFF0000;
// A point list holds at most 999 points and grows 5 at a time; a list made at run time starts
// with room for 10.
constexpr int32_t POINT_LIST_MAX_POINTS = 999, POINT_LIST_GROWTH = 5, POINT_LIST_FIRST_CAPACITY = 10;
constexpr uint32_t POINT_LIST_POINT_BYTES = 32;
constexpr int32_t POINT_LIST_DEFAULT_MARKER_WORD = 150;
constexpr float POINT_LIST_DEFAULT_WIDTH = 100.0f, POINT_LIST_MADE_WIDTH = 10.0f;
constexpr uint32_t POINT_LIST_LINE_COLOUR = 0xFF00B400;

// ---------------------------------------------------------------- texts of the game's data
// The format of a key path instance's name (the definition's name, the object's index), of a
// marker's number (one, two and three digits), and the names of a key's two point markers.
constexpr uint32_t KEY_PATH_NAME_FORMAT_ADDR = 0x0018FE94;
constexpr uint32_t MARKER_NUMBER_FORMAT_ADDR = 0x0018FE80;
constexpr uint32_t MARKER_NUMBER_FORMAT_2_ADDR = 0x0018FE9C;
constexpr uint32_t MARKER_NUMBER_FORMAT_1_ADDR = 0x0018FEB0;
constexpr uint32_t KEY_MARKER_B_NAME_ADDR = 0x0018FE6C;
constexpr uint32_t KEY_MARKER_C_NAME_ADDR = 0x0018FE58;

// ---------------------------------------------------------------- the timed sequence
// Its clock's step, the caption strip's height above the screen's bottom, the caption's text
// flags, the screen bar element's class, and the words of an element's creation block.
constexpr int32_t SEQUENCE_STEP_MS = 33;
constexpr int32_t SEQUENCE_CAPTION_STRIP = 60;
constexpr uint32_t SEQUENCE_CAPTION_TEXT_FLAGS = 3;
constexpr uint32_t BAR_ELEMENT_CLASS = 21;
constexpr uint32_t SEQUENCE_ELEMENT_BLOCK_BYTES = 28;
// Ours to choose: a sequence record with more items than this (or than its bytes could hold)
// loads none; the game's own sequences hold a few dozen.
constexpr uint32_t SEQUENCE_MAX_ITEMS = 4096;
// The player's view record and its mode word in the first player object's body; a start
// rebuilds the view in modes 3 to 5.
constexpr uint32_t PLAYER_VIEW_RECORD_OFFSET = 0x50, PLAYER_VIEW_MODE_OFFSET = 0x54;
