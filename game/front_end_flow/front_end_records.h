// Front-end flow and screen services: the guest records these routines own (the catalogue entry,
// the progress record, the save device records, the front-end screens' bodies) and the groups of
// guest globals they keep, each with the byte layout the game's other code reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/render_front_end/screen_view_records.h"

// ---------------------------------------------------------------- the catalogue
// Flag bits of a CatalogueEntry.
constexpr uint32_t CATALOGUE_DONE = 0x1;
constexpr uint32_t CATALOGUE_NEVER = 0x4;
constexpr uint32_t CATALOGUE_BY_GROUP = 0x8;
constexpr uint32_t CATALOGUE_COUNTED = 0x10;
constexpr uint32_t CATALOGUE_BONUS_UNLOCKED = 0x20;
constexpr uint32_t CATALOGUE_WIDE_ROSTER = 0x40;  // the level allows roster entries 5-14
constexpr uint32_t CATALOGUE_BONUS = 0x80000;

struct CatalogueEntry {
  uint32_t flags;
  int16_t prerequisite_a;  // -1 (0xFFFF): none
  int16_t prerequisite_b;
  char name[32];
  uint32_t text_id;
  uint32_t word_2c;
  char picture[32];  // the name of the entry's picture texture
  int32_t group;
};
static_assert(sizeof(CatalogueEntry) == 84);
static_assert(offsetof(CatalogueEntry, text_id) == 0x28 && offsetof(CatalogueEntry, picture) == 0x30);
static_assert(offsetof(CatalogueEntry, group) == 0x50);

inline uint32_t catalogue_entry_addr(int32_t n) {
  return CATALOGUE_ADDR + static_cast<uint32_t>(n) * static_cast<uint32_t>(sizeof(CatalogueEntry));
}

// ---------------------------------------------------------------- the progress record
#pragma pack(push, 1)
struct GameProgressRecord {
  char save_name[128];
  uint8_t name_end;
  uint8_t pad81;
  uint32_t time_a;  // unaligned, from the save's listing entry
  uint32_t time_b;
  uint8_t pad8a[2];
  uint8_t random_bytes[8];  // the save data begins here
  char progress_name[32];
  uint32_t version;
  uint32_t entry_done[CATALOGUE_ENTRY_COUNT];
  uint32_t settings[SETTINGS_IDS];
  uint8_t unused_258[140];
  int32_t last_entry;
  uint32_t vibration;
  uint16_t ranks[RANK_ENTRIES];
  uint8_t pad312[2];
  uint32_t flags[PROGRESS_FLAGS];
  int16_t item_counts[ITEM_IDS];
  int16_t selected_item;
  int16_t max_level;
  uint32_t music_level;
  uint32_t sound_level;
  uint32_t text_box_option;
  uint32_t difficulty;
  uint32_t game_flag_word;
  uint32_t invert_b;
  uint32_t invert_a;
};
#pragma pack(pop)
static_assert(sizeof(GameProgressRecord) == 880);
static_assert(offsetof(GameProgressRecord, time_a) == 0x82 && offsetof(GameProgressRecord, time_b) == 0x86);
static_assert(offsetof(GameProgressRecord, random_bytes) == SAVE_DATA_OFFSET);
static_assert(offsetof(GameProgressRecord, progress_name) == 0x94 && offsetof(GameProgressRecord, version) == 0xB4);
static_assert(offsetof(GameProgressRecord, entry_done) == 0xB8 && offsetof(GameProgressRecord, settings) == 0x1E4);
static_assert(offsetof(GameProgressRecord, last_entry) == 0x2E4 && offsetof(GameProgressRecord, ranks) == 0x2EC);
static_assert(offsetof(GameProgressRecord, flags) == 0x314 && offsetof(GameProgressRecord, item_counts) == 0x340);
static_assert(offsetof(GameProgressRecord, selected_item) == 0x350 && offsetof(GameProgressRecord, max_level) == 0x352);
static_assert(offsetof(GameProgressRecord, music_level) == 0x354 && offsetof(GameProgressRecord, difficulty) == 0x360);
static_assert(offsetof(GameProgressRecord, game_flag_word) == 0x364 && offsetof(GameProgressRecord, invert_a) == 0x36C);
static_assert(sizeof(GameProgressRecord) - SAVE_DATA_OFFSET == SAVE_DATA_SIZE);

inline GameProgressRecord& progress_record() { return guest_ref<GameProgressRecord>(PROGRESS_RECORD_ADDR); }
constexpr uint32_t progress_field(uint32_t offset) { return PROGRESS_RECORD_ADDR + offset; }

// ---------------------------------------------------------------- save devices
// Status of a device record.
constexpr int32_t SAVE_DEVICE_USABLE = 0, SAVE_DEVICE_ABSENT = 1, SAVE_DEVICE_NOT_READY = 2, SAVE_DEVICE_NO_ROOM = 3;

struct SaveDeviceRecord {
  GameProgressRecord slots[SAVE_SLOT_COUNT];
  int32_t listed;  // -1: absent, unusable or not read yet
  int32_t status;
  uint32_t free_figure;
};
static_assert(sizeof(SaveDeviceRecord) == 0x370C);
static_assert(offsetof(SaveDeviceRecord, listed) == 0x3700 && offsetof(SaveDeviceRecord, free_figure) == 0x3708);

// The save module's words.
struct SaveModuleWords {
  uint32_t table;     // SaveDeviceRecord array, 0 when the allocation failed
  int32_t cursor;     // the device the scan of all devices is at
  int32_t to_read;    // saves of the current device still to read
  int32_t to_scan;    // devices still to scan
  int32_t state;      // the pending operation's state
  int32_t count;      // device records
  int32_t current;    // the device last loaded from or saved to
};
static_assert(sizeof(SaveModuleWords) == 28);
inline SaveModuleWords& save_module() { return guest_ref<SaveModuleWords>(SAVE_MODULE_ADDR); }
// The operation states.
constexpr int32_t SAVE_IDLE = 0, SAVE_SCAN_ALL = 2, SAVE_RESCAN_ONE = 3, SAVE_WRITING = 4, SAVE_DELETING = 6;

struct SaveResultWords {
  int32_t device;
  int32_t detail;
  int32_t code;
  int32_t poll_counter;
};
static_assert(sizeof(SaveResultWords) == 16);
inline SaveResultWords& save_result_words() { return guest_ref<SaveResultWords>(SAVE_RESULT_WORDS_ADDR); }

// ---------------------------------------------------------------- message boxes and the pause
struct MessageBoxGlobals {
  uint32_t overlay_callback;   // run after the 3-D scene of draw_world_frame, 0 = none
  uint32_t frame_callback;     // run at the end of every draw_world_frame, 0 = none
  uint32_t other_handle;       // the open box of any other kind
  uint32_t overlay_argument;   // the overlay callback's argument; it runs only when this is set
  uint32_t kind1_handle;
  uint32_t kind2_handle;
};
static_assert(sizeof(MessageBoxGlobals) == 24);
inline MessageBoxGlobals& message_box_globals() { return guest_ref<MessageBoxGlobals>(MESSAGE_BOX_GLOBALS_ADDR); }

// ---------------------------------------------------------------- the end of a level
struct LevelEndState {
  uint32_t active;       // an end is pending
  uint32_t started;      // an end is armed (blocks a second one)
  uint32_t deadline;     // game_clock_ms after which the end acts
  uint32_t any_alive;    // a player object was alive at the last evaluation
  uint32_t goals_met;    // no required goal is open
  uint32_t word_14;
  uint32_t outcome;      // the level's outcome word
  uint32_t word_1c;
  uint32_t screen_shown; // the level screen was opened for this end
  uint32_t code;         // 0: leave at the deadline; else check a failed single player first
};
static_assert(sizeof(LevelEndState) == 40 && offsetof(LevelEndState, outcome) == 0x18);
static_assert(offsetof(LevelEndState, code) == 0x24);
inline LevelEndState& level_end_state() { return guest_ref<LevelEndState>(LEVEL_END_STATE_ADDR); }


// ---------------------------------------------------------------- the front-end flow screen
struct FrontEndScreen {
  ScreenObject head;
  uint32_t music;         // the init record's resource, paused and released at destroy
  uint32_t child;         // the open child screen, 0 when none
  uint32_t right_prompt;  // element class 22
  uint32_t left_prompt;
  int32_t kind;           // the kind of the open child
  uint32_t from_main;     // 1 after MSG_INIT and kind 0, 0 after kind 8
  uint32_t stamp;         // game_clock_ms of the last opening or pad activity
};
static_assert(sizeof(FrontEndScreen) == FRONT_END_SCREEN_BODY);
static_assert(offsetof(FrontEndScreen, music) == 0x124 && offsetof(FrontEndScreen, child) == 0x128);
static_assert(offsetof(FrontEndScreen, right_prompt) == 0x12C && offsetof(FrontEndScreen, left_prompt) == 0x130);
static_assert(offsetof(FrontEndScreen, kind) == 0x134 && offsetof(FrontEndScreen, stamp) == 0x13C);

// The front-end words of the flow screen's class.
struct FrontEndSoundSets {
  uint32_t move;  // the third interface sound
  uint32_t back;
  uint32_t confirm;
};
inline FrontEndSoundSets& front_end_sound_sets() { return guest_ref<FrontEndSoundSets>(FRONT_END_SOUND_SETS_ADDR); }
// The three sound requests any front-end screen raises: move (the third sound), back, confirm.
struct SoundRequests {
  uint32_t move;
  uint32_t back;
  uint32_t confirm;
};
static_assert(sizeof(SoundRequests) == 12);
inline SoundRequests& sound_requests() { return guest_ref<SoundRequests>(SOUND_REQUESTS_ADDR); }
// Plays the requested sounds with the owner's sets (the flow screen's, or a pause screen's for its
// pages) and clears the three requests.
void play_sound_requests(const FrontEndSoundSets& sets);

// ---------------------------------------------------------------- the entity selection screen
struct RosterEntry {
  int32_t name;  // text-table index
  int32_t requirement_a;
  int32_t requirement_b;  // also the showcase's mode key
  int32_t showcase;       // display object 0..5
};
static_assert(sizeof(RosterEntry) == 16);

// Screen class 8's body. The flow screen reads the outcome words through screen_word_388 and
// screen_word_392 (the accessors shared with screen classes 18 and 35): they lie at +0x184 and
// +0x188, sixteen bytes past the focused row, in the 444-byte body of the class's slot.
struct EntitySelectScreen {
  ScreenObject head;
  int32_t roster_index;
  int32_t appearance_index;
  int32_t player;
  uint32_t picture_screen;
  uint32_t accept_frame;
  uint32_t accept_text;
  uint32_t stats_frame;
  uint32_t hint_element;
  uint32_t panel_frame;
  uint32_t roster_label;
  uint32_t roster_name_text;
  uint32_t roster_arrow_left;
  uint32_t roster_arrow_right;
  uint32_t appearance_label;
  uint32_t appearance_name_text;
  uint32_t appearance_arrow_left;
  uint32_t appearance_arrow_right;
  float banner_x;
  float banner_y;
  int32_t row;
  uint32_t unused[4];  // no routine of the class reads these words
  int32_t accepted;
  int32_t cancelled;
  float stats[STATS];
  float previous_stats[STATS];
  int32_t fade;
  int32_t roster_row;
};
static_assert(sizeof(EntitySelectScreen) == 444);
static_assert(offsetof(EntitySelectScreen, roster_index) == 0x124 && offsetof(EntitySelectScreen, row) == 0x170);
static_assert(offsetof(EntitySelectScreen, accepted) == 0x184 && offsetof(EntitySelectScreen, cancelled) == 0x188);
