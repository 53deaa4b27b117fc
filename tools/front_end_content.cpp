#include "tools/front_end_content.h"

#include <cstdio>
#include <cstring>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/save_devices.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_constants.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/object_framework/object_framework_constants.h"
#include "tools/front_end_texts.h"

namespace {

using front_end_content::TRAINING_ENTRIES;
using front_end_content::TRAINING_STAGES;

// ---------------------------------------------------------------- the catalogue
// One entry as the catalogue holds it.
struct Entry {
  int32_t index;
  uint32_t briefing;  // the loading screen's longer text
  const char* name;  // the level package it loads
  uint32_t flags;
  int16_t prerequisite_a, prerequisite_b;
  uint32_t text;     // the chooser's description of it
  const char* picture;  // the chooser tile's sheet
  int32_t group;
  int32_t cell;  // the entry's cell in the tile and panel sheets
};
// The one-player levels (group 0): the second opens once the first is done. The training ground
// (group 5, from the game menu's training item): three stages, each opened by the one before, the
// results screen's "continue" going on from one to the next (the catalogue's next entry after 50
// is 52, then 54). The two-player match (group 7, a bonus entry, which every new progress unlocks
// and marks done). Every other entry is never available.
constexpr Entry ENTRIES[] = {
    {front_end_content::FIRST_LEVEL, texts::LEVEL0_TITLE, "lev0", 0, -1, -1, texts::LEVEL0_TEXT, pictures::THUMBS, 0, 0},
    {front_end_content::SECOND_LEVEL, texts::LEVEL1_TITLE, "lev1", 0, front_end_content::FIRST_LEVEL, -1, texts::LEVEL1_TEXT, pictures::THUMBS, 0, 1},
    {TRAINING_ENTRIES[0], texts::TRAINING_TITLE, TRAINING_STAGES[0], 0, -1, -1, texts::TRAINING_TEXT, pictures::THUMBS, 5, 2},
    {TRAINING_ENTRIES[1], texts::TRAINING_TITLE, TRAINING_STAGES[1], 0, TRAINING_ENTRIES[0], -1, texts::TRAINING2_TEXT,
     pictures::THUMBS, 5, 2},
    {TRAINING_ENTRIES[2], texts::TRAINING_TITLE, TRAINING_STAGES[2], 0, TRAINING_ENTRIES[1], -1, texts::TRAINING3_TEXT,
     pictures::THUMBS, 5, 2},
    {front_end_content::MATCH_LEVEL, texts::ARENA_TITLE, "arena", CATALOGUE_BONUS, -1, -1, texts::ARENA_TEXT, pictures::THUMBS, 7, 3},
};

std::vector<ImageBytes> catalogue() {
  std::vector<ImageBytes> out{text_of(CATALOGUE_NAME_FORMAT_ADDR, "%s")};
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) {
    CatalogueEntry e{};
    e.flags = CATALOGUE_NEVER;
    e.prerequisite_a = e.prerequisite_b = -1;
    e.group = 6;
    std::snprintf(e.name, sizeof e.name, "lev%d", i);
    for (const Entry& d : ENTRIES)
      if (d.index == i) {
        e.flags = d.flags;
        e.prerequisite_a = d.prerequisite_a;
        e.prerequisite_b = d.prerequisite_b;
        std::snprintf(e.name, sizeof e.name, "%s", d.name);
        e.text_id = d.text;
        std::snprintf(e.picture, sizeof e.picture, "%s", d.picture);
        e.group = d.group;
      }
    out.push_back(bytes_of(catalogue_entry_addr(i), e));
  }
  out.push_back(bytes_of(catalogue_entry_addr(CATALOGUE_ENTRY_COUNT), int32_t{-1}));  // the end marker
  // The chooser's groups: the one-player levels, the training ground and the match, each named.
  // The others are empty, their first entry one that is never available: the levels' chooser
  // shows its group-switch arrows and trigger pictures while group 1's first entry is open, and
  // the folder has no second group of levels for them to lead to.
  constexpr int32_t NONE = 2;
  const ChooserGroup groups[CHOOSER_GROUPS] = {{0, 2},    {NONE, 0}, {NONE, 0}, {NONE, 0},
                                               {NONE, 0}, {50, 5},   {NONE, 0}, {59, 1}};
  const uint32_t labels[CHOOSER_GROUPS] = {texts::GROUP_LEVELS, 0, 0, 0, 0, texts::GROUP_TRAINING, 0, texts::GROUP_MATCH};
  out.push_back(bytes_of(CHOOSER_GROUP_TABLE_ADDR, groups));
  out.push_back(bytes_of(CHOOSER_GROUP_LABELS_ADDR, labels));
  // Each entry's pictures: its chooser tile's 64-pixel cell of the thumbnail sheet (the entry's own
  // picture name) and its large 128-pixel cell of the level pictures (the picture panel's table).
  int32_t cells[CATALOGUE_ENTRY_COUNT][2] = {};
  std::vector<uint8_t> panel(CATALOGUE_PICTURES * sizeof(CataloguePictureRecord), 0);
  for (const Entry& d : ENTRIES) {
    cells[d.index][0] = d.cell;
    CataloguePictureRecord r{};
    std::snprintf(r.texture, sizeof r.texture, "%s", pictures::LEVELS);
    r.column = d.cell % 2;
    r.row = d.cell / 2;
    std::memcpy(panel.data() + d.index * sizeof r, &r, sizeof r);
  }
  out.push_back(bytes_of(CHOOSER_ENTRY_CELLS_ADDR, cells));
  // What the loading screen shows of each: its description, its briefing and its title strip (the
  // row of the title sheet by its cell), with a hint drawn at random.
  std::vector<uint8_t> screens(CATALOGUE_ENTRY_COUNT * sizeof(EntryScreenRecord), 0);
  for (const Entry& d : ENTRIES) {
    const EntryScreenRecord r{static_cast<int32_t>(d.text), static_cast<int32_t>(d.briefing), 0, d.cell, -1};
    std::memcpy(screens.data() + d.index * sizeof r, &r, sizeof r);
  }
  out.push_back({ENTRY_SCREEN_RECORDS_ADDR, screens});
  out.push_back({CATALOGUE_PICTURE_TABLE_ADDR, panel});
  return out;
}

// ---------------------------------------------------------------- the chooser and the roster
// The chooser's nine tiles in three rows of three over its 354 x 286 area, each with its
// neighbours (-1: none), and the factor that turns a position into its tile (the negative half).
std::vector<ImageBytes> chooser_layout() {
  int32_t offsets[CHOOSER_TILES][2], neighbours[CHOOSER_TILES][4];
  for (int32_t t = 0; t < static_cast<int32_t>(CHOOSER_TILES); ++t) {
    const int32_t col = t % 3, row = t / 3;
    offsets[t][0] = 20 + 112 * col;
    offsets[t][1] = 0 + 95 * row;
    neighbours[t][0] = row > 0 ? t - 3 : -1;
    neighbours[t][1] = row < 2 ? t + 3 : -1;
    neighbours[t][2] = col > 0 ? t - 1 : -1;
    neighbours[t][3] = col < 2 ? t + 1 : -1;
  }
  // The roster: one vehicle to choose, the others locked behind a rank no progress earns.
  constexpr int32_t NEVER = -5;
  std::vector<uint8_t> roster(ROSTER_ENTRIES * sizeof(RosterEntry), 0);
  for (uint32_t i = 0; i < ROSTER_ENTRIES; ++i) {
    const RosterEntry e = i == 0 ? RosterEntry{static_cast<int32_t>(texts::VEHICLE_NAME), -1, -1, 0}
                                 : RosterEntry{static_cast<int32_t>(texts::LOCKED), NEVER, NEVER, 0};
    std::memcpy(roster.data() + i * sizeof e, &e, sizeof e);
  }
  return {bytes_of(CHOOSER_TILE_OFFSETS_ADDR, offsets),
          bytes_of(CHOOSER_TILE_NEIGHBOURS_ADDR, neighbours),
          bytes_of(CENTRING_FACTOR_NEG_ADDR, -0.5f),
          text_of(CHOOSER_TITLE_TEXTURE_ADDR, pictures::TITLES),
          text_of(CHOOSER_TITLE_TEXTURE_B_ADDR, pictures::TITLES_B),
          text_of(CATALOGUE_FRAME_NAME_ADDR, pictures::PICTURE_FRAME),
          // The description under a picture: the panel centres it in the rows from 5 below the
          // picture to this far below; two lines of text at size 16 and 4 rows either side of them,
          // its frame round picture and text.
          bytes_of(CATALOGUE_DESCRIPTION_HEIGHT_ADDR, 44.0f),
          bytes_of(CATALOGUE_DESCRIPTION_DROP_ADDR, 0.0f),
          {ROSTER_TABLE_ADDR, roster}};
}

// ---------------------------------------------------------------- the flows' case tables
// The words of the image's jump tables are the addresses of the cases the game's routines take;
// each table below names, by position, the case that position takes in this game.
//
// The game menu: save, the one-player levels, the two-player match (offered with two
// controllers), the training ground, the options and quitting.
constexpr uint32_t GAME_MENU_ACTIONS[6] = {0x361AB, 0x36333, 0x3636A, 0x36258, 0x3649C, 0x36549};
// The pause screen's pages, their input and its menu's items, each in the game's own order.
constexpr uint32_t PAUSE_PAGES[6] = {0xC38BB, 0xC3916, 0xC3AB0, 0xC394C, 0xC3957, 0xC39C2};
constexpr uint32_t PAUSE_INPUTS[6] = {0xC4622, 0xC46CD, 0xC475A, 0xC474E, 0xC475D, 0xC47DC};
constexpr uint32_t PAUSE_ITEMS[4] = {0xC4876, 0xC488E, 0xC48A6, 0xC4911};
// The options hub: its modes (0 the settings pages, 1 the controls picture, 2 the movie list, 3
// the credits, 4 the display mode, 5 the list), the update of each, and its four items
// (settings, display mode, controls, credits). The credits item takes the case that hides the
// hub's title, and the credits' update the one that shows it again on the way back: the roll
// draws its own title picture at the top of the screen, where the hub's title would cover it.
constexpr uint32_t HUB_MODES[6] = {0xC587E, 0xC58E8, 0xC58BC, 0xC588C, 0xC5912, 0xC5930};
constexpr uint32_t HUB_UPDATES[6] = {0xC5BE0, 0xC5D3E, 0xC5DCA, 0xC5CA5, 0xC5C18, 0xC5DF9};
constexpr uint32_t HUB_ITEMS[5] = {0xC5F42, 0xC5F34, 0xC5F19, 0xC5F50, 0xC5F26};
// The save operation's cases by result code, and its completions by operation state.
constexpr uint32_t SAVE_NOTHING = 0x2EDCA, SAVE_CHANGED = 0x2EAD2, SAVE_READ_FIRST = 0x2EB1F, SAVE_READ_ON = 0x2EB73,
                   SAVE_UNREADABLE = 0x2EBCF, SAVE_ENUMERATE = 0x2ECB4, SAVE_EMPTIED = 0x2ECF9,
                   SAVE_COMPLETE = 0x2ED26, SAVE_COMPLETE_9 = 0x2EDA5, SAVE_COMPLETE_12 = 0x2ED82;
constexpr uint32_t SAVE_WRITING_STATE = 4, SAVE_DELETING_STATE = 6;

std::vector<ImageBytes> case_tables() {
  uint32_t results[SAVE_RESULT_CODES];
  for (uint32_t& r : results) r = SAVE_NOTHING;
  results[SAVE_RESULT_WRITE_FAILED] = SAVE_COMPLETE_9;
  results[SAVE_RESULT_ENUMERATED] = SAVE_READ_FIRST;
  results[SAVE_RESULT_READ] = SAVE_READ_ON;
  results[SAVE_RESULT_WRITTEN] = SAVE_COMPLETE;
  results[SAVE_RESULT_DELETED] = SAVE_COMPLETE;
  results[SAVE_RESULT_INSERTED] = SAVE_CHANGED;
  results[SAVE_RESULT_REMOVED] = SAVE_CHANGED;
  results[SAVE_RESULT_DEVICE_GONE] = SAVE_EMPTIED;
  results[SAVE_RESULT_READ_FAILED] = SAVE_UNREADABLE;
  uint32_t completions[6];
  for (uint32_t state = 1; state <= 6; ++state)
    completions[state - 1] =
        state == SAVE_WRITING_STATE ? SAVE_ENUMERATE : state == SAVE_DELETING_STATE ? SAVE_COMPLETE_12 : SAVE_NOTHING;
  // The entries' intro movies: the switch's eight cases in its order, the last playing none; this
  // game has no such movies, so every entry's byte names the last.
  const uint32_t intro_cases[8] = {0x253F6, 0x2541A, 0x2542C, 0x2543E, 0x2545E, 0x2547E, 0x2549E, 0x254BD};
  uint8_t intro_bytes[CATALOGUE_LAST_INTRO_ENTRY + 1];
  std::memset(intro_bytes, 7, sizeof intro_bytes);
  return {bytes_of(GAME_MENU_ACTIONS_ADDR, GAME_MENU_ACTIONS),
          bytes_of(INTRO_CASE_ADDRESSES_ADDR, intro_cases),
          bytes_of(INTRO_CASE_BYTES_ADDR, intro_bytes),
          bytes_of(PAUSE_PAGE_CASES_ADDR, PAUSE_PAGES),
          bytes_of(PAUSE_INPUT_CASES_ADDR, PAUSE_INPUTS),
          bytes_of(PAUSE_ITEM_CASES_ADDR, PAUSE_ITEMS),
          bytes_of(MENU_HUB_MODE_CASES_ADDR, HUB_MODES),
          bytes_of(MENU_HUB_UPDATE_CASES_ADDR, HUB_UPDATES),
          bytes_of(MENU_HUB_ITEM_CASES_ADDR, HUB_ITEMS),
          bytes_of(SAVE_RESULT_CASES_ADDR, results),
          bytes_of(SAVE_COMPLETION_CASES_ADDR, completions),
          // An operation whose result never comes is given up after 10 s of the timer's seconds;
          // a start above -0.5 is a running timer (off is -1.0).
          bytes_of(OPERATION_TIMEOUT_ADDR, 10.0),
          bytes_of(OPERATION_TIMER_THRESHOLD_ADDR, -0.5),
          text_of(SAVE_NAME_SUFFIX_FORMAT_ADDR, " %d")};
}

// ---------------------------------------------------------------- the level screens
// The loading screen: one backdrop for every group, its sheet, the title sheet, the hints (the
// game's 25 words take this game's few in turn) and its layout: the block centred in the safe area
// (its left 260 left of the centre), its bars centred on it, the spinners low on the screen (the
// phases' emblem shares their place), the title strip at the top over its shadow.
std::vector<ImageBytes> level_screens() {
  std::vector<ImageBytes> out;
  for (uint32_t name : BACKDROP_NAME_ADDRS) out.push_back(text_of(name, pictures::LOADING_BACKDROP));
  out.push_back(text_of(BACKDROP_FALLBACK_NAME_ADDR, pictures::LOADING_BACKDROP));
  out.push_back(text_of(LOADING_PICTURE_A_NAME_ADDR, pictures::LOADING_SHEET));
  out.push_back(text_of(TITLE_SHEET_NAME_ADDRS[0], pictures::LEVEL_TITLES));
  uint32_t hints[LOADING_HINT_COUNT];
  for (uint32_t k = 0; k < LOADING_HINT_COUNT; ++k) hints[k] = texts::FIRST_HINT + k % texts::LOADING_HINTS;
  out.push_back(bytes_of(LOADING_HINT_TEXTS_ADDR, hints));
  out.push_back(bytes_of(LOADING_BLOCK_SHIFT_ADDR, 260.0f));
  out.push_back(bytes_of(LOADING_BLOCK_X_ADDR, 260.0f));
  // The bar stands 16 below the subtitle's last line and 4 above the title, its origin at its
  // centre: 6 up puts its band in the middle of that 20-row gap, clear of both texts' letters.
  out.push_back(bytes_of(LOADING_BAR_Y_ADDR, -6.0f));
  out.push_back(bytes_of(K_OVERLAY_DROP_ADDR, 364.0f));
  out.push_back(bytes_of(STRIP_Y_ADDR, 2.0f));
  // The pause screen's banner, the level-end screen's title, the results screen's caption and list.
  const uint32_t results_list[3] = {texts::CONTINUE, texts::SAVE_GAME, texts::MAIN_MENU};
  out.push_back(text_of(PAUSE_BANNER_NAME_ADDR, pictures::PAUSE_BANNER));
  // The pause menu's list stands in the 330-wide panel under the banner: its left half the panel's
  // width left of the centre.
  out.push_back(bytes_of(PAUSE_LIST_SHIFT_ADDR, 165.0f));
  out.push_back(text_of(LEVEL_END_TITLE_NAME_ADDR, pictures::LEVEL_END_TITLE));
  out.push_back(text_of(RESULTS_CAPTION_NAME_ADDR, pictures::RESULTS_CAPTION));
  out.push_back(bytes_of(RESULTS_LIST_TEXTS_ADDR, results_list));
  // The name entry: its keys' texts, and the shift that centres its 430-wide boxes.
  uint32_t key_texts[texts::KEY_TEXTS];
  for (uint32_t i = 0; i < texts::KEY_TEXTS; ++i) key_texts[i] = texts::FIRST_KEY_TEXT + i;
  out.push_back(bytes_of(TEXT_ENTRY_KEY_TEXTS_ADDR, key_texts));
  out.push_back(bytes_of(TEXT_ENTRY_LEFT_SHIFT_ADDR, 215.0f));
  // The two-player group's list: on, or back to the main menu (a match has no save).
  const uint32_t two_player_list[2] = {texts::CONTINUE, texts::MAIN_MENU};
  out.push_back(bytes_of(RESULTS_TWO_PLAYER_LIST_TEXTS_ADDR, two_player_list));
  // The results screen's line layout: the drop after a heading or label line, after the panel's
  // play time and after a section, so that its lines stand one under another; and the formats of
  // its play time ("1:05:09", "00:42"), its headings with a count and its panel's values.
  out.push_back(bytes_of(RESULTS_HEADING_ADVANCE_ADDR, 22.0f));
  // The drop after the play time line, which is also the pause goals page's drop from its title
  // to its first entry.
  out.push_back(bytes_of(STATUS_TITLE_ADVANCE_ADDR, 24.0f));
  // The drop after a panel row, which is also the options hub's title drop below the safe top.
  out.push_back(bytes_of(RESULTS_ROW_ADVANCE_ADDR, 22.0f));
  out.push_back(bytes_of(RESULTS_PANEL_TIME_ADVANCE_ADDR, 28.0f));
  out.push_back(bytes_of(RESULTS_SECTION_GAP_ADDR, 12.0f));
  // The drop after the status value line, whose box is 16 high: the first section's heading then
  // stands clear below it. The image keeps one copy of this float, which is also the pause
  // screen's message log rise above its panel and the hit-point gauge's drain step (the display's
  // gauge falls to the entity's hit points in steps of 20).
  out.push_back(bytes_of(RESULTS_STATUS_ADVANCE_ADDR, 20.0f));
  // The two-player results' heading line below the banner strip (at the screen's top + 2, 28
  // high), its shadow two pixels under it. The heading's float is also the panel's indent of its
  // first column under each row's label, the display radar's height above which a marker stands
  // raised, and tuning of the units' routes, patterns and passes and of the hard difficulty.
  out.push_back(bytes_of(HEADING_TEXT_Y_ADDR, 30.0f));
  out.push_back(bytes_of(HEADING_SHADOW_Y_ADDR, 32.0f));
  out.push_back(text_of(RESULTS_TIME_SECONDS_FORMAT_ADDR, "%d", 4));
  out.push_back(text_of(RESULTS_TIME_SECONDS_LOW_FORMAT_ADDR, "0%d", 4));
  out.push_back(text_of(RESULTS_TIME_MINUTES_LOW_FORMAT_ADDR, "0%d:", 8));
  out.push_back(text_of(RESULTS_TIME_HOURS_FORMAT_ADDR, "%d:", 4));
  // The panel's values follow their player's name after a colon, so that "PLAYER 1: 89" does not
  // read as one number.
  out.push_back(text_of(RESULTS_ROW_SHARE_FORMAT_ADDR, "%s: %.1f%%", 12));
  out.push_back(text_of(RESULTS_ROW_INT_FORMAT_ADDR, "%s: %d", 12));
  out.push_back(text_of(RESULTS_COUNT_HEADING_FORMAT_ADDR, "%s %d", 8));
  return out;
}

// ---------------------------------------------------------------- names and items
std::vector<ImageBytes> names_and_items() {
  const uint32_t main_list[3] = {texts::NEW_GAME, texts::LOAD_GAME, texts::OPTIONS};
  const uint32_t game_menu[6] = {texts::SAVE_GAME, texts::ONE_PLAYER, texts::TWO_PLAYERS,
                                 texts::TRAINING,  texts::OPTIONS,    texts::QUIT};
  const uint32_t pause_menu[4] = {texts::CONTROLS, texts::OPTIONS, texts::RESTART_LEVEL, texts::QUIT_LEVEL};
  const uint32_t hub_menu[4] = {texts::SETTINGS, texts::DISPLAY, texts::CONTROLS, texts::CREDITS};
  const uint32_t difficulty_rows[3] = {texts::EASY, texts::NORMAL, texts::HARD};
  return {text_of(TEXT_TABLE_BASE_NAME_ADDR, front_end_content::TEXT_TABLE_NAME),
          text_of(TABLE_TAG_TEXT_ADDR, front_end_content::TEXT_TABLE_TAG),
          text_of(TABLE_DEFAULT_KEY_ADDR, "new"),
          text_of(TABLE_KEY_FORMAT_ADDR, "k%05u"),
          text_of(LIST_MENU_STRIP_TEXTURE_ADDR, pictures::INTERFACE),
          text_of(OVERLAY_TEXTURE_NAME_ADDR, pictures::EMBLEM),
          text_of(SWITCHED_OBJECT_NAME_ADDR, front_end_content::MENU_CAMERA_NAME),
          // The movie the main list plays after a minute without a press.
          text_of(ATTRACT_MOVIE_NAME_ADDR, front_end_content::ATTRACT_MOVIE),
          // Menu rows show their highlight from the start; the strips stand a frame piece (16 pixels) in from their frames' corners.
          bytes_of(SELECTION_HIGHLIGHT_FLAG_ADDR, uint32_t{1}),
          bytes_of(LIST_MENU_STRIP_INSET_ADDR, 16.0f),
          // The list boxes' row layout: half the text size comes off a row's height base, so that
          // the game menu's six rows of 18-pixel text stand 25 pixels apart, the last clear of the
          // strip over its frame's lower edge. The row height base is the frame's height shared
          // evenly among the rows, none of it kept back for the text: the same image float is the
          // family-A aim's speed limit, which at 0 keeps a standing entity looking ahead when its
          // target is outside its aim cone. A positive limit would bend a standing entity's aim
          // instead, by its cone and the aim's fall-off angle, both 0 in this title: the bend's
          // share is then 0 times a division by 0, which is no number.
          bytes_of(ROW_TEXT_FACTOR_ADDR, 0.5f),
          bytes_of(ROW_HEIGHT_FACTOR_ADDR, 0.0f),
          // A new game's options: full music and effects (14 steps of a fourteenth each),
          // vibration on, and the text box on (a notice's words show on the subtitle strip while
          // its spoken line plays).
          bytes_of(MUSIC_LEVEL_ADDR, int32_t{14}),
          bytes_of(SOUND_LEVEL_ADDR, int32_t{14}),
          bytes_of(LEVEL_SCALE_ADDR, 1.0f / 14.0f),
          bytes_of(VIBRATION_CHOICE_ADDR, int32_t{1}),
          bytes_of(VIBRATION_OPTION_ADDR, int32_t{1}),
          bytes_of(TEXT_BOX_OPTION_ADDR, uint32_t{1}),
          bytes_of(MAIN_LIST_ITEMS_ADDR, main_list),
          bytes_of(GAME_MENU_ITEMS_ADDR, game_menu),
          bytes_of(PAUSE_MENU_ITEMS_ADDR, pause_menu),
          bytes_of(MENU_HUB_ITEMS_ADDR, hub_menu),
          bytes_of(DIFFICULTY_TEXTS_ADDR, difficulty_rows)};
}

}  // namespace

std::vector<ImageBytes> front_end_content_image_bytes() {
  std::vector<ImageBytes> out;
  for (auto part : {catalogue(), chooser_layout(), level_screens(), case_tables(), names_and_items()})
    for (ImageBytes& b : part) out.push_back(std::move(b));
  return out;
}
