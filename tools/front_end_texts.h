// The synthetic game's UI text indices of its own (the items of its menus and the texts of its
// catalogue, which the image's tables name) and the names of the front end's pictures.
#pragma once
#include <cstdint>

namespace texts {
// The indices from 0x900 on are free in the game's table.
enum : uint32_t {
  NEW_GAME = 0x900,
  LOAD_GAME,
  OPTIONS,
  SAVE_GAME,
  ONE_PLAYER,
  TWO_PLAYERS,
  TRAINING,
  QUIT,
  CONTROLS,
  RESTART_LEVEL,
  QUIT_LEVEL,
  SETTINGS,
  DISPLAY,
  CREDITS,
  LEVEL0_TEXT,
  LEVEL1_TEXT,
  TRAINING_TEXT,
  ARENA_TEXT,
  GROUP_LEVELS,
  GROUP_TRAINING,
  GROUP_MATCH,
  VEHICLE_NAME,
  LOCKED,
  LEVEL0_TITLE,
  LEVEL1_TITLE,
  TRAINING_TITLE,
  ARENA_TITLE,
  CONTINUE,
  MAIN_MENU,
  TRAINING2_TEXT,
  TRAINING3_TEXT,
  BEACON_REACHED,
  FIRST_HINT,  // the loading screen's hints, LOADING_HINTS of them
};
constexpr uint32_t LOADING_HINTS = 5;
// The difficulty page's rows, after the hints.
constexpr uint32_t EASY = FIRST_HINT + LOADING_HINTS, NORMAL = EASY + 1, HARD = EASY + 2;
// The levels' goals as the goals pages list them: lev0's, lev1's and the training stages'.
constexpr uint32_t GOAL_LEV0 = HARD + 1, GOAL_LEV1 = HARD + 2, GOAL_BEACON = HARD + 3;
// The credits roll's fixed lines: the roll reads CREDIT_LINES of them from the game's own first.
constexpr uint32_t FIRST_CREDIT_LINE = 0x800, CREDIT_LINES = 95;
// The name entry's keys, row by row (ten a row, five rows), as its key-text table names them: the
// first four rows and the last row's first three type their caption; the last row's others move
// the cursor, type a space, delete and finish, and two of them are hidden (no caption).
constexpr uint32_t FIRST_KEY_TEXT = 0xA00, KEY_TEXTS = 50;
}  // namespace texts

namespace pictures {
// The interface sheet the menus cut their title strips, bars and arrows from.
constexpr const char* INTERFACE = "interface";
// The emblem shown between the game's phases (the loading overlay).
constexpr const char* EMBLEM = "emblem";
// The title strips of the choosers and the options hub, and the training chooser's own strip.
constexpr const char* TITLES = "titles";
constexpr const char* TITLES_B = "titles_b";
// The frame round a catalogue entry's large picture, the level pictures (128-pixel cells, two a
// row) and their thumbnails for the chooser's tiles (64-pixel cells in a row).
constexpr const char* PICTURE_FRAME = "picture_frame";
constexpr const char* LEVELS = "levels";
constexpr const char* THUMBS = "thumbs";
// The loading screen's backdrop, its sheet (the block's bars) and the entries' title strips; the
// pause screen's banner, the level-end screen's title and the results screen's caption.
constexpr const char* LOADING_BACKDROP = "loading_backdrop";
constexpr const char* LOADING_SHEET = "loading_sheet";
constexpr const char* LEVEL_TITLES = "level_titles";
constexpr const char* PAUSE_BANNER = "pause_banner";
constexpr const char* LEVEL_END_TITLE = "level_end";
constexpr const char* RESULTS_CAPTION = "results";
// The credits roll's title, over its text area (a 256 by 32 strip).
constexpr const char* CREDITS_TITLE = "credits";
}  // namespace pictures
