// Resource system: guest addresses of its globals, the image constants it reads, and the limits
// that are ours to choose. Routine addresses live in resource_routines.h.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- guest globals
constexpr uint32_t RESOURCE_TYPE_TABLE_ADDR = 0x0023B4E8;     // 64 x ResourceTypeEntry
constexpr uint32_t RESOURCE_TYPE_POINTERS_ADDR = 0x002BF1E0;  // 64 x entry address
constexpr uint32_t RESOURCE_CACHE_HANDLE_ADDR = 0x002BF2E0;   // last resolved handle
constexpr uint32_t RESOURCE_CACHE_PAYLOAD_ADDR = 0x002BF1C0;  // its payload word
constexpr uint32_t RESOURCE_BASE_FOLDER_ADDR = 0x0023D0E8;    // char[260]
constexpr uint32_t RESOURCE_SUB_FOLDER_ADDR = 0x0023D1F4;     // char[8]
constexpr uint32_t RESOURCE_LOG_ON_ADDR = 0x0023D21C;
constexpr uint32_t RESOURCE_LOG_STREAM_ADDR = 0x0023B4A0;     // a ByteStream
constexpr uint32_t TIMED_LIST_CAPACITY_ADDR = 0x0023D210;
constexpr uint32_t TIMED_LIST_COUNT_ADDR = 0x0023D214;
constexpr uint32_t TIMED_LIST_ARRAY_ADDR = 0x0023D218;
constexpr uint32_t SCRATCH_BUFFERS_ADDR = 0x002403B8;  // two buffers of 1024 bytes
constexpr uint32_t SCRATCH_INDEX_ADDR = 0x00240BB8;
constexpr uint32_t SCRATCH_BUFFER_BYTES = 1024;
constexpr uint32_t PAK_PROGRESS_CALLBACK_ADDR = 0x0023D2D0;
constexpr uint32_t TEXTURE_BYTES_TOTAL_ADDR = 0x0023D4A4;
constexpr uint32_t BASE_PATH_ADDR = 0x0023D3A0;  // char[260]

// ---------------------------------------------------------------- image constants
constexpr uint32_t RESOURCE_SUB_FOLDER_TEXT_ADDR = 0x001A8A9C;  // four characters and a NUL
// Five of the sound names a fresh sound name table starts with that screens also load by name: the
// list box's move sound, the results screen's press sound, the panels' opening sound and the
// in-game display's two sounds.
constexpr uint32_t LIST_BOX_SOUND_NAME_ADDR = 0x0018F9CC;
constexpr uint32_t RESULTS_PRESS_SOUND_NAME_ADDR = 0x0018F9D8;
constexpr uint32_t PANEL_OPEN_SOUND_NAME_ADDR = 0x001A2974;
constexpr uint32_t HUD_SOUND_A_NAME_ADDR = 0x0018F8B8;
constexpr uint32_t HUD_SOUND_B_NAME_ADDR = 0x0018F8A4;
constexpr uint32_t PACKAGE_PATH_FORMAT_ADDR = 0x001A8AA8;       // base, sub, folder, name, tag
constexpr uint32_t MISSING_REPORT_FORMAT_ADDR = 0x001A8AB8;     // folder, name, tag
constexpr uint32_t STREAM_OPEN_READ_FORMAT_ADDR = 0x001A8B24;   // the name
constexpr uint32_t STREAM_OPEN_FILE_FORMAT_ADDR = 0x001A8B1C;   // a drive byte, the name
constexpr uint32_t STREAM_OPEN_FILE_DRIVE_ADDR = 0x001B9A90;    // signed byte
constexpr uint32_t PACKAGE_SIGNATURE_NOT_ADDR = 0x001B9A40;     // a signature must differ from it
constexpr uint32_t PACKAGE_SIGNATURE_ADDR = 0x001B9A44;         // and equal this one
constexpr uint32_t DATA_BLOCK_NONE_ADDR = 0x001B9A4C;           // the no-block marker
constexpr uint32_t PAK_FOLDER_TEXT_ADDR = 0x001A8AFC;           // 6 bytes
constexpr uint32_t TXR_FOLDER_TEXT_ADDR = 0x001A8B40;
constexpr uint32_t MTL_FOLDER_TEXT_ADDR = 0x001A8F5C;
constexpr uint32_t VXO_FOLDER_TEXT_ADDR = 0x001A8CF4;           // 14 bytes
constexpr uint32_t MUS_FOLDER_TEXT_ADDR = 0x001A8F24;           // 8 bytes
constexpr uint32_t SFB_FOLDER_TEXT_ADDR = 0x001A8ECC;           // 10 bytes
constexpr uint32_t SKC_FOLDER_TEXT_ADDR = 0x001A8F2C;           // 11 bytes
constexpr uint32_t LNE_FOLDER_TEXT_ADDR = 0x001A8F38;           // 13 bytes
constexpr uint32_t TXR_TIME_SCALE_ADDR = 0x0018F400;            // f32

inline uint32_t K_PACKAGE_SIGNATURE() { return guest_read<uint32_t>(PACKAGE_SIGNATURE_ADDR); }
inline uint32_t K_PACKAGE_SIGNATURE_NOT() { return guest_read<uint32_t>(PACKAGE_SIGNATURE_NOT_ADDR); }
inline uint32_t K_DATA_BLOCK_NONE() { return guest_read<uint32_t>(DATA_BLOCK_NONE_ADDR); }
inline float K_TXR_TIME_SCALE() { return guest_read<float>(TXR_TIME_SCALE_ADDR); }

// ---------------------------------------------------------------- limits that are ours to choose
// Type indices are 0..63 (the table has 64 entries).
constexpr uint32_t RESOURCE_TYPE_COUNT = 64;
// A slot index has 16 bits: pools stop growing at 65,536 slots.
constexpr int32_t RESOURCE_POOL_MAX_SLOTS = 65536;
// The loader's name buffer holds 256 bytes; a longer name length marks a damaged record.
constexpr uint32_t RECORD_NAME_MAX = 256;
// Records nest through the type routines (and external records through further packages); a
// deeper nesting than this marks a damaged or cyclic package and fails the load, so the host
// and guest stacks stay bounded.
constexpr int32_t RECORD_NEST_MAX = 48;

// ---------------------------------------------------------------- paths, effect parameter blocks,
// indexed tables and sound sets
constexpr uint32_t SPL_FOLDER_TEXT_ADDR = 0x001A8CB0;           // 9 bytes
constexpr uint32_t DCM_FOLDER_TEXT_ADDR = 0x001A8CCC;           // 11 bytes
constexpr uint32_t TABLE_FOLDER_TEXT_ADDR = 0x001A8AEC;         // 16 bytes
constexpr uint32_t TABLE_TAG_TEXT_ADDR = 0x001A8AE8;            // three letters
constexpr uint32_t TABLE_DEFAULT_KEY_ADDR = 0x001A8AD8;         // 3 bytes
constexpr uint32_t TABLE_KEY_FORMAT_ADDR = 0x001A8ADC;          // one unsigned number
constexpr uint32_t SOUND_SET_FOLDER_TEXT_ADDR = 0x001A8A78;     // 8 bytes
constexpr uint32_t SFB_NAME_MARKER_ADDR = 0x0018F590;
constexpr uint32_t CURRENT_TABLE_ADDR = 0x0023D284;
constexpr uint32_t TABLE_KEY_BUFFER_ADDR = 0x0023D274;  // 16 bytes
constexpr uint32_t SOUND_TREE_ADDR = 0x0023A254;        // guest pointer to the sound quadtree
constexpr uint32_t LEVEL_SFB_HANDLE_ADDR = 0x0023A258;
constexpr uint32_t SOUND_OFF_FLAG_ADDR = 0x0023A25C;

// ---------------------------------------------------------------- animation clips (type 9)
constexpr uint32_t VMF_FOLDER_TEXT_ADDR = 0x001A8B68;  // 14 bytes
constexpr uint32_t ANIM_TIME_SCALE_ADDR = 0x0018F434;  // f32: game-clock units per frame at rate 1
inline float K_ANIM_TIME_SCALE() { return guest_read<float>(ANIM_TIME_SCALE_ADDR); }

// ---------------------------------------------------------------- meshes (type 6)
constexpr uint32_t MSH_FOLDER_TEXT_ADDR = 0x001A8F54;

// ---------------------------------------------------------------- model definitions (type 10)
constexpr uint32_t VMO_FOLDER_TEXT_ADDR = 0x001A8F48;
