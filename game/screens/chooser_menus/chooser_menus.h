// Screens II: the screen-element accessors every screen uses, the menu direction input that the
// menu screens share, and the catalogue chooser (screen class 2) with its tile grid and update.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/render_front_end/screen_view_records.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "runtime/guest_cpu.h"

// The 75 catalogue pictures as SpriteRecords at `sprites`: each entry's picture texture, its 64 x 64
// cell of the image's per-entry cell table and the pictures' corner colour; entries past the
// catalogue's count, and entries that do not exist, are left as they are.
void catalogue_picture_sprites_load(uint32_t sprites);

// ---------------------------------------------------------------- element accessors
void element_set_word40(uint32_t element, uint32_t value);
void element_set_word44_b(uint32_t element, uint32_t value);
void element_set_word52_56(uint32_t element, uint32_t first, uint32_t second);
void panel_set_edges(uint32_t element, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
uint32_t element_set_rect(uint32_t element, uint32_t rect);
void element_set_height(uint32_t element, float height);
void element_set_width(uint32_t element, float width);
uint32_t element_word_80(uint32_t element);
void element_move_to(uint32_t element, uint32_t position);
void element_word_84_set(uint32_t element, uint32_t value);
void panel_load_open_sound();
void panel_release_open_sound();
void panel_open_at_once(uint32_t element);
void panel_draw_screen_shade();
void set_panel_opening_enabled(uint32_t value);
uint32_t panel_opening_enabled();
uint32_t& panel_open_sound_played();
uint32_t panel_open_sound();
// A text label (element class 1 of `kind`: 1 no highlight, 2 a highlight while selected) over
// `rect` moved by (dx, dy), made with the element record at `record` (its owner and scale words
// set by the caller), added to the screen and given its text, alignment and size; 0 when it
// could not be made.
constexpr uint32_t TEXT_LABEL_CLASS = 1;
uint32_t screen_make_label(uint32_t screen, uint32_t record, const int32_t rect[4], int32_t dx, int32_t dy,
                           uint32_t kind, int32_t text, int32_t align, float size);
// The heading of an option page: the centred title over (0, 0, width, 20) at (title_x, y) and,
// for one pad (port 0 or more) of a two-player game, the right-aligned line naming the player at
// (player_x, y): the second player's text when the second player's pad is the port, else the
// first's. Both without highlight, in text size 18; a handle is 0 where nothing was made.
// A zeroed element record on the guest stack with its owner word set (0 when the stack is full).
uint32_t owned_element_record(GuestStackFrame& frame, uint32_t owner);
struct PageHeading {
  uint32_t title = 0, player = 0;
};
PageHeading page_heading(uint32_t screen, uint32_t record, int32_t width, int32_t title_x, int32_t player_x, int32_t y,
                         int32_t port, int32_t title_text);

// ---------------------------------------------------------------- menu direction input
// The directions of one update of a menu screen: confirm and back are read by the caller; the
// four directions only when the current time is past the screen's input gate, which then moves
// 24 ms on; a press edge (the D-pad's, or the left stick's with the sign of its value against the
// stick threshold) is taken at once and puts the repeat time 495 ms ahead; with no press edge and
// the repeat time passed, the repeat time moves 495 ms on again and the held state is taken (the
// D-pad byte of the previous poll, or the stick beyond the threshold). The pad is the screen's
// controlling port, or each of the four when it is negative.
struct MenuDirections {
  bool up = false, down = false, left = false, right = false;
  bool gate_open = false;  // the gate let the directions be read
  bool repeated = false;   // they came from the held state, on a repeat
  bool any() const { return up || down || left || right; }
};
// Words of the screen's body: its input gate and repeat times (guest addresses).
struct MenuDirectionWords {
  uint32_t input_gate;
  uint32_t repeat_time;
  // A repeat time of 0 (never armed) is armed 495 ms ahead without taking the held state (the
  // keyboard's reading); otherwise 0 counts as passed.
  bool unarmed_repeat_waits = false;
};
// With `vertical_only` (the list box) left and right are neither read nor restart the repeat.
MenuDirections read_menu_directions(int32_t port, uint32_t now, const MenuDirectionWords& words,
                                    bool vertical_only = false);
// While the game is paused the message clock stands still: the menus count their paused updates
// (a guest word at `paused_updates`) and take 33 ms per paused update on top of the time; the
// count starts again when the game runs (`reset_when_running`), or is never reset.
uint32_t menu_time(uint32_t time, uint32_t paused_updates, bool reset_when_running);
// The same over a count the screen keeps outside guest memory.
uint32_t menu_time_counted(uint32_t time, uint32_t& count, bool reset_when_running);
// True when the test holds on the pad `port` (each of the four when it is negative).
bool menu_pad_pressed(int32_t port, uint32_t channel);

// ---------------------------------------------------------------- the catalogue chooser
struct ChooserScreen {
  ScreenObject head;
  int32_t group;
  int32_t position;
  uint32_t text_frame_element;
  uint32_t panel_element;
  uint32_t picture_screen;
  uint32_t swap_hint_element;
  uint32_t extra_hint_element;
  uint32_t label_screen;
  int32_t tile_area[4];
  int32_t text_box[4];
  uint32_t tiles[9];
  int32_t tile_rects[9][4];
  uint32_t repeat_deadline;
  uint32_t input_gate;
  int32_t result_confirmed;
  int32_t result_cancelled;
  int32_t result_extra;
  int32_t tiles_pending;
};
static_assert(sizeof(ChooserScreen) == 0x230 && offsetof(ChooserScreen, group) == 292);
static_assert(offsetof(ChooserScreen, tile_area) == 324 && offsetof(ChooserScreen, tiles) == 356);
static_assert(offsetof(ChooserScreen, tile_rects) == 392 && offsetof(ChooserScreen, repeat_deadline) == 536);
static_assert(offsetof(ChooserScreen, result_confirmed) == 544 && offsetof(ChooserScreen, tiles_pending) == 556);

struct ChooserGroup {
  int32_t first;
  int32_t count;
};
constexpr uint32_t CHOOSER_GROUPS = 8;
constexpr uint32_t CHOOSER_TILES = 9;

uint32_t chooser_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void chooser_setup(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t time, uint32_t sender);
void chooser_teardown(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
void chooser_class_load();
void chooser_class_unload();
void screen2_set_word(uint32_t value);
uint32_t screen2_word();
int32_t screen2_word_544(uint32_t chooser);
int32_t screen2_word_548(uint32_t chooser);
int32_t screen2_word_552(uint32_t chooser);
void screen2_catalogue_sync(uint32_t chooser, int32_t low, int32_t high);
int32_t catalogue_first_open_entry();
void chooser_populate(uint32_t body, uint32_t handle, int32_t entry);
void chooser_select_position(uint32_t body, uint32_t handle, int32_t position);
void chooser_navigate(uint32_t handle, uint32_t body, uint32_t left, uint32_t right, uint32_t up, uint32_t down);
void chooser_switch_group(uint32_t handle, uint32_t body, uint32_t previous, uint32_t next);
void chooser_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
void chooser_update(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
inline ChooserGroup chooser_group(int32_t g) {
  return guest_read<ChooserGroup>(CHOOSER_GROUP_TABLE_ADDR + static_cast<uint32_t>(g & 7) * 8);
}

// ---------------------------------------------------------------- option rows
// A row of an option page: its label and two choices.
struct ChoiceRow {
  uint32_t label;
  uint32_t first;
  uint32_t second;
};
static_assert(sizeof(ChoiceRow) == 12);
// The rank in `cases` of the case that entry `index` of an image jump table names. An empty word
// (an image without the table) takes `fallback`, the case the game's table holds there; another
// unknown word is jumped to as an indirect call and gives -1.
int32_t image_case(uint32_t table, uint32_t index, const uint32_t* cases, uint32_t count, int32_t fallback);

// ---------------------------------------------------------------- the volume screen
// Screen class 33, the music and sound-effects page of the pause screens: two rows of 14 slots,
// each holding a step 0..14 that is edited, heard at once, and accepted or cancelled.
struct VolumeScreen {
  ScreenObject head;
  uint32_t player_label;
  uint32_t title;
  uint32_t music_row;
  uint32_t sound_row;
  int32_t selected_row;  // 0 music, 1 sound
  uint32_t reserved[2];
  uint32_t cancelled;
  uint32_t accepted;
  uint32_t repeat_time;
  uint32_t input_gate;
};
static_assert(sizeof(VolumeScreen) == 0x150 && offsetof(VolumeScreen, player_label) == 292);
static_assert(offsetof(VolumeScreen, selected_row) == 308 && offsetof(VolumeScreen, cancelled) == 320);
static_assert(offsetof(VolumeScreen, accepted) == 324 && offsetof(VolumeScreen, repeat_time) == 328);
static_assert(offsetof(VolumeScreen, input_gate) == 332);
struct VolumeBarStyle {
  int32_t emphasis_alpha, normal_alpha, dim_alpha;
  int32_t red, green, blue;
};
static_assert(sizeof(VolumeBarStyle) == 24);
constexpr uint32_t VOLUME_SCREEN_CLASS = 33;
constexpr int32_t VOLUME_STEPS = 14;

uint32_t volume_screen_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
void volume_screen_setup(uint32_t body, uint32_t header, uint32_t handle, uint32_t record, uint32_t time,
                         uint32_t sender);
void volume_screen_teardown(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                            uint32_t sender);
void volume_screen_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                        uint32_t sender);
void volume_screen_update(uint32_t time, uint32_t header, uint32_t handle, uint32_t body, uint32_t data,
                          uint32_t sender);
void volume_screen_step_music(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right,
                              uint32_t left);
void volume_screen_step_sound(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right,
                              uint32_t left);
void volume_screen_class_load();
void volume_screen_class_unload();
// Word +328 of a screen's body, and the clearing of its words +324 and +328 (the text box option
// page's completion words); 0 and nothing for a handle that does not resolve.
uint32_t screen_word_328(uint32_t screen);
void screen_clear_324_328(uint32_t screen);
inline int32_t& music_level_edit() { return guest_ref<int32_t>(MUSIC_LEVEL_EDIT_ADDR); }
inline int32_t& sound_level_edit() { return guest_ref<int32_t>(SOUND_LEVEL_EDIT_ADDR); }

// ---------------------------------------------------------------- the match options screen
// Screen class 35: the score limit (3, 5, 7) and five two-way options of a two-player match, row
// 4 (the fog) offered only for some catalogue entries; the edited choices reach the match globals
// on accept.
struct MatchOptionsScreen {
  ScreenObject head;
  uint32_t panel_open;
  uint32_t panel_element;
  uint32_t title_element;
  ChoiceRow row5, row3, row4;
  uint32_t row0_label;
  uint32_t limit_choice[3];
  int32_t score_limit;
  ChoiceRow row1, row2;
  int32_t row;
  int32_t backed_out;
  int32_t accepted;
  uint32_t repeat_time;
  uint32_t next_input_time;
};
static_assert(sizeof(MatchOptionsScreen) == 404 && offsetof(MatchOptionsScreen, row5) == 304);
static_assert(offsetof(MatchOptionsScreen, row4) == 328 && offsetof(MatchOptionsScreen, limit_choice) == 344);
static_assert(offsetof(MatchOptionsScreen, row1) == 360 && offsetof(MatchOptionsScreen, row) == 384);
static_assert(offsetof(MatchOptionsScreen, backed_out) == 388 && offsetof(MatchOptionsScreen, next_input_time) == 400);
constexpr uint32_t MATCH_OPTIONS_CLASS = 35;

uint32_t match_options_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
void match_options_setup(uint32_t body, uint32_t header, uint32_t handle, uint32_t record, uint32_t time,
                         uint32_t sender);
void match_options_teardown(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                            uint32_t sender);
void match_options_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                        uint32_t sender);
void match_options_update(uint32_t header, uint32_t handle, uint32_t body, uint32_t data, uint32_t time,
                          uint32_t sender);
void match_options_select_row(uint32_t row, uint32_t body, uint32_t handle);
void match_options_row0_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left);
void match_options_row1_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left);
void match_options_row2_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left);
void match_options_row3_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left);
void match_options_row4_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left);
void match_options_row5_step(uint32_t up, uint32_t body, uint32_t handle, uint32_t down, uint32_t right, uint32_t left);
// The match globals gameplay reads in a two-player match.
inline int32_t& match_units_off() { return guest_ref<int32_t>(MATCH_UNITS_OFF_ADDR); }
inline int32_t& match_option_weapon() { return guest_ref<int32_t>(MATCH_OPTION_WEAPON_ADDR); }
inline int32_t& match_option_health() { return guest_ref<int32_t>(MATCH_OPTION_HEALTH_ADDR); }

// ---------------------------------------------------------------- the text box option page
// Screen class 32: the in-game text box on (right choice) or off (left), edited and accepted or
// backed out; its completion words are +324 (backed out) and +328 (accepted).
struct TextBoxOptionScreen {
  ScreenObject head;
  uint32_t title;
  uint32_t player_label;
  ChoiceRow choices;  // the row label, the choice for 0, the choice for 1
  uint32_t reserved[3];
  uint32_t backed_out;
  uint32_t accepted;
  uint32_t repeat_time;
  uint32_t next_input_time;
};
static_assert(sizeof(TextBoxOptionScreen) == 340 && offsetof(TextBoxOptionScreen, choices) == 300);
static_assert(offsetof(TextBoxOptionScreen, backed_out) == 324 && offsetof(TextBoxOptionScreen, next_input_time) == 336);
constexpr uint32_t TEXT_BOX_OPTION_CLASS = 32;

uint32_t text_box_option_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void text_box_option_setup(uint32_t body, uint32_t header, uint32_t handle, uint32_t record, uint32_t time,
                           uint32_t sender);
void text_box_option_teardown(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                              uint32_t sender);
void text_box_option_update(uint32_t time, uint32_t header, uint32_t handle, uint32_t body, uint32_t data,
                            uint32_t sender);
void text_box_option_pick(uint32_t left, uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right);
void text_box_option_class_load();
void text_box_option_class_unload();
inline uint32_t& text_box_option_edit() { return guest_ref<uint32_t>(TEXT_BOX_OPTION_EDIT_ADDR); }

// ---------------------------------------------------------------- the movie list and the difficulty screen
// Screen classes 36 and 34: a list box of captions; a confirmed row plays its movie (movie list)
// or becomes the difficulty (difficulty screen); B or Back says the player backed out.
struct ListPageScreen {
  ScreenObject head;
  uint32_t list_box;
  uint32_t backed_out;
  uint32_t accepted;  // the difficulty screen's only: the movie list's 300-byte body ends before it
};
static_assert(sizeof(ListPageScreen) == 304 && offsetof(ListPageScreen, accepted) == 300);
constexpr uint32_t MOVIE_LIST_CLASS = 36, DIFFICULTY_SCREEN_CLASS = 34;

uint32_t movie_list_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                            uint32_t time);
uint32_t difficulty_screen_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time);
void movie_list_setup(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t time, uint32_t sender);
void difficulty_screen_setup(uint32_t body, uint32_t header, uint32_t handle, uint32_t record, uint32_t time,
                             uint32_t sender);
void movie_list_update(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
void difficulty_screen_update(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time,
                              uint32_t sender);
// The difficulty screen's completion words (0 for a handle that does not resolve), and their
// reset, which also clears the list box's confirmed row.
uint32_t difficulty_screen_backed_out(uint32_t screen);
uint32_t difficulty_screen_accepted(uint32_t screen);
void difficulty_screen_reset(uint32_t screen);
// ---------------------------------------------------------------- the message log
// Screen class 20: the text indices of the status messages a level showed (at most 31), shown in
// a list box child; the pause screen places, draws and updates it on its log page.
constexpr uint32_t MESSAGE_LOG_ENTRIES = 32;
struct MessageLogScreen {
  ScreenObject head;
  uint32_t entries[MESSAGE_LOG_ENTRIES];
  int32_t entry_count;
  uint32_t list_box;
};
static_assert(sizeof(MessageLogScreen) == 428 && offsetof(MessageLogScreen, entry_count) == 420);
constexpr uint32_t MESSAGE_LOG_CLASS = 20;
inline uint32_t& message_log_screen() { return guest_ref<uint32_t>(MESSAGE_LOG_SCREEN_ADDR); }

uint32_t message_log_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                             uint32_t time);
void message_log_setup(uint32_t body, uint32_t handle, uint32_t record);
uint32_t message_log_add(int32_t text);
void message_log_send_draw();
void message_log_build_frame(uint32_t position, uint32_t flags);
void message_log_send_update();
