// Front-end flow and screen services: the guest addresses of the globals these routines own, the
// game-image data they read (tables, texts, floats; read there at every use), and the few values
// that are ours to choose.
#pragma once
#include <cstdint>

#include "game/entity_base/entity_base_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/level/level_constants.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- the pause
constexpr uint32_t GAME_PAUSED_FLAG_ADDR = 0x001E628C;  // set_game_paused's flag

// ---------------------------------------------------------------- message boxes
// Six words: the overlay callback, the frame callback, the other kind's box, the overlay's
// argument, the kind-1 box, the kind-2 box.
constexpr uint32_t MESSAGE_BOX_GLOBALS_ADDR = 0x001E6274;
constexpr uint32_t MESSAGE_BOX_CLASS = 16;
// The fixed camera a world object may set (its flag, position, orientation).
constexpr uint32_t FIXED_CAMERA_FLAG_ADDR = CAMERA_POINT_ACTIVE_ADDR;
constexpr uint32_t FIXED_CAMERA_POSITION_ADDR = CAMERA_POINT_EYE_ADDR;
constexpr uint32_t FIXED_CAMERA_ORIENTATION_ADDR = CAMERA_POINT_ROTATION_ADDR;

// ---------------------------------------------------------------- controller ports
constexpr uint32_t PAD_CONNECTION_STATE_ADDR = 0x001E62E0;  // four words
constexpr uint32_t PLAYER_CONTROL_BLOCK_ADDR = SCRIPT_SWITCH_WORDS_ADDR;  // twelve words
constexpr uint32_t PLAYER_CONTROL_WORDS = 12;
// The players' controller ports are the object framework's player spawn tables (players.h).

// ---------------------------------------------------------------- the end-of-level sequence
constexpr uint32_t LEVEL_END_STATE_ADDR = 0x001E62F0;
// The count limit is the match score limit of the entity base (MATCH_SCORE_LIMIT_ADDR).
constexpr uint32_t END_COUNT_PLAYER_ADDR = 0x001AEC8C;
// The two projection words of the camera view set-up (near, far).
constexpr uint32_t VIEW_PROJECTION_WORDS_ADDR = CAMERA_PROJECTION_A_ADDR;
constexpr uint32_t GOAL_TABLE_ENTRIES = 32;
// The slot-table entries of the two players' counts that end a two-player game.
constexpr int32_t PLAYER_ONE_COUNT_SLOT = 0x41, PLAYER_TWO_COUNT_SLOT = 0x42;
constexpr int32_t LEVEL_END_DELAY_ONE_PLAYER_MS = 3000, LEVEL_END_DELAY_TWO_PLAYERS_MS = 4750;
constexpr uint32_t FAMILY_E_CLASS_BITS = 0xC000;  // class slot 24 in a handle

// ---------------------------------------------------------------- the catalogue
constexpr uint32_t CATALOGUE_ADDR = 0x001AECB8;  // 75 entries of 84 bytes, then an end record
constexpr uint32_t CATALOGUE_END_ADDR = 0x001B0554;
constexpr uint32_t CATALOGUE_NAME_BUFFER_ADDR = 0x001E6358;  // 64 bytes
constexpr uint32_t CATALOGUE_ALL_AVAILABLE_ADDR = 0x001E6398;
constexpr uint32_t CATALOGUE_INDEX_ADDR = 0x001E639C;
constexpr uint32_t CATALOGUE_NAME_FORMAT_ADDR = 0x0018F594;
// Movie names, eight bytes apart from the first.
constexpr uint32_t CATALOGUE_MOVIE_NAMES_ADDR = 0x0018F59C;
constexpr uint32_t INTRO_CASE_ADDRESSES_ADDR = 0x000254C0;  // eight case addresses
constexpr uint32_t INTRO_CASE_BYTES_ADDR = 0x000254E0;      // one byte per entry 0..44
constexpr int32_t CATALOGUE_ENTRY_COUNT = 75;
constexpr int32_t CATALOGUE_BONUS_FIRST = 59, CATALOGUE_BONUS_LAST = 73;
constexpr int32_t CATALOGUE_LEVELS = 50;  // entries 0..49 are the levels played in order
constexpr int32_t CATALOGUE_FINAL_ENTRY = 49;
constexpr int32_t CATALOGUE_LAST_INTRO_ENTRY = 44;
constexpr uint32_t CATALOGUE_NAME_BYTES = 64;

// ---------------------------------------------------------------- the progress record and flags
constexpr uint32_t PROGRESS_RECORD_ADDR = 0x001EA288;
constexpr uint32_t GAME_FLAGS_BACKUP_ADDR = 0x001EA614;
constexpr uint32_t DEFAULT_PROGRESS_NAME_ADDR = 0x0018F960;
constexpr uint32_t SETTINGS_ID_TABLE_ADDR = 0x001B09C8;  // 29 settings ids
constexpr uint32_t ITEM_ID_TABLE_ADDR = 0x001B0A3C;      // 8 catalogue indices
constexpr uint32_t TEXT_BOX_OPTION_ADDR = 0x001B7710;  // the in-game text box shown (non-zero) or not
constexpr uint32_t SETTINGS_IDS = 29;
constexpr uint32_t ITEM_IDS = 8;
constexpr uint32_t RANK_ENTRIES = 19;
constexpr uint32_t PROGRESS_FLAGS = 11;
constexpr uint32_t PROGRESS_VERSION = 7;
constexpr int32_t NO_COUNTED_ITEM = 999999;

// ---------------------------------------------------------------- save devices and the operation
constexpr uint32_t SAVE_MODULE_ADDR = 0x001EA5F8;        // table, cursor, to read, to scan, state, count, current
constexpr uint32_t SAVE_RESULT_WORDS_ADDR = 0x001EA278;  // device, detail, code, poll counter
constexpr uint32_t DEVICES_CHANGED_ADDR = 0x001B09B8;
constexpr uint32_t OPERATION_TIMER_ADDR = 0x001B09C0;    // a double, -1.0 when off
constexpr uint32_t OPERATION_TIMEOUT_ADDR = 0x0018F950;  // a double
constexpr uint32_t OPERATION_TIMER_THRESHOLD_ADDR = 0x0018F958;
constexpr uint32_t SAVE_NAME_SUFFIX_FORMAT_ADDR = 0x0018F948;
constexpr uint32_t SAVE_RESULT_CASES_ADDR = 0x0002EE24;      // 15 case addresses
constexpr uint32_t SAVE_COMPLETION_CASES_ADDR = 0x0002EE60;  // 6 case addresses, states 1..6
constexpr uint32_t SAVE_SCAN_NAMES_ADDR = 0x0018F928;        // three names (the save layer takes none)
constexpr uint32_t SAVE_SLOT_COUNT = 16;
constexpr uint32_t SAVE_DATA_OFFSET = 0x8C;
constexpr uint32_t SAVE_DATA_SIZE = 740;
constexpr uint32_t SAVE_NAME_BYTES = 128;
constexpr uint32_t LISTED_SAVE_TEXT = 2031;  // the progress name of a slot whose save could not be read
constexpr uint32_t SAVE_RESULT_CODES = 15;
constexpr uint32_t POLL_EVERY = 5;

// ---------------------------------------------------------------- the front-end flow screen
constexpr uint32_t FRONT_END_SOUND_SETS_ADDR = 0x001EAB14;  // third, back, confirm
constexpr uint32_t SOUND_REQUESTS_ADDR = 0x001EAB20;        // move (third), back, confirm
constexpr uint32_t ACTIVE_DISPLAY_ADDR = 0x001EAB2C;
constexpr uint32_t MAIN_LIST_POSITION_ADDR = 0x001EAB30;
constexpr uint32_t DISPLAY_VARIANT_ADDR = 0x001EAB38;
constexpr uint32_t CODE_NAME_MESSAGE_ADDR = 0x001EAB3C;
constexpr uint32_t PAD_SEQUENCE_PROGRESS_ADDR = 0x001EAB40;
constexpr uint32_t FIRST_CHILD_KIND_ADDR = 0x001B10D8;  // then its parameter
constexpr uint32_t FIRST_CHILD_PARAM_ADDR = 0x001B10DC;
constexpr uint32_t DISPLAY_NAMES_ADDR = 0x001B10E0;  // six names in 35-byte slots
constexpr uint32_t GAME_MENU_POSITION_ADDR = 0x001B11B4;
constexpr uint32_t CHOOSER_KIND_ADDR = 0x001B11B8;
constexpr uint32_t PLAYER_JOINED_ADDR = 0x001BC6C4;  // player one's, then player two's
constexpr uint32_t SELECTION_HIGHLIGHT_FLAG_ADDR = 0x001AEC90;
// Sound-set names: the third (move), the back and the confirm sound.
constexpr uint32_t MOVE_SOUND_NAME_ADDR = 0x0018FC78;
constexpr uint32_t BACK_SOUND_NAME_ADDR = 0x0018FBF8;
constexpr uint32_t CONFIRM_SOUND_NAME_ADDR = 0x0018FC38;
constexpr uint32_t SWITCHED_OBJECT_NAME_ADDR = 0x0018FE1C;
constexpr uint32_t BACKDROP_NAME_A_ADDR = 0x0018FE0C;
constexpr uint32_t BACKDROP_NAME_B_ADDR = 0x0018FDFC;
constexpr uint32_t ATTRACT_MOVIE_NAME_ADDR = 0x0018EED8;
constexpr uint32_t KIND_TABLE_ADDR = 0x000353D0;         // 16 case addresses of screen0_open_child
constexpr uint32_t UPDATE_CASE_TABLE_ADDR = 0x000379B0;  // 16 case addresses of screen0_update
constexpr uint32_t GAME_MENU_ACTIONS_ADDR = 0x000379F0;  // 6 case addresses
constexpr uint32_t DISPLAY_NAME_SLOT_BYTES = 35;
constexpr uint32_t DISPLAY_OBJECTS = 6;
constexpr uint32_t DISPLAY_ENTITIES = 5;  // display object 5 holds no entity
constexpr uint32_t FRONT_END_KINDS = 16;
constexpr uint32_t FRONT_END_SCREEN_BODY = 0x140;
constexpr uint32_t PROMPT_CLASS = 22;
constexpr uint32_t PROMPT_LEFT_TEXT = 873, PROMPT_RIGHT_TEXT = 874;
constexpr uint32_t PROMPT_LEFT_PICTURE = 7, PROMPT_RIGHT_PICTURE = 6;
constexpr uint32_t ATTRACT_IDLE_MS = 60000;
// Front-end texts: the room message, the quit question, the controller prompts.
constexpr uint32_t ROOM_MESSAGE_TEXT = 0x4BA, QUIT_QUESTION_TEXT = 0x6DA;
constexpr uint32_t CONTROLLER_LOST_PROMPT_TEXT = 0x7EE, SECOND_CONTROLLER_TEXT = 0x43C;
constexpr uint32_t FRONT_END_TEXT_BUFFER_ADDR = 0x001EA9D0;
constexpr uint32_t FRONT_END_TEXT_BUFFER_BYTES = 256;
// Code names and the sound streams played on a match.
constexpr uint32_t CODE_NAME_COUNT = 12;
constexpr uint32_t CODE_NAME_STREAMS = 3;

// ---------------------------------------------------------------- the entity selection screen
constexpr uint32_t ROSTER_CHOICE_ADDR = 0x001B13E0;      // two words: the remembered roster entries
constexpr uint32_t APPEARANCE_CHOICE_ADDR = 0x001B13E8;  // two words: the remembered appearances
// The choices the level reads (entity class, appearance, row code) are the object framework's
// player spawn tables (class override, family-A argument, start mode), which spawn_player_entity
// reads.
constexpr uint32_t ROSTER_TABLE_ADDR = 0x001B1400;  // 16 rows {name, requirement a, b, showcase}
constexpr uint32_t ROSTER_ENTRIES = 16;
constexpr int32_t ROSTER_SPECIAL = 15;
constexpr uint32_t APPEARANCES = 11;
constexpr uint32_t STATS = 5;
constexpr uint32_t ENTITY_SELECT_CLASS = 8;

// ---------------------------------------------------------------- values that are ours to choose
// The progress name takes 31 characters and its terminator before the version word; a longer
// name is cut there rather than written over the version.
constexpr uint32_t PROGRESS_NAME_BYTES = 32;
