// Screens III: the result words of the option, save and load screens and of the other screens
// that report through the same body words, read by their owners through one accessor per word.
//
// The numbered prefixes of this folder's routines name these screens: screen24_ the trigger
// selector bar, screen25_ the display mode screen, screen28_ the credits roll screen, screen29_
// the entry gallery screen, screen30_ the entry card panel, screen31_ the controller options
// screen.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/player_camera/invert_options.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"

#include "runtime/guest_memory.h"
#include "runtime/routine_table.h"

#define OPTIONS_SAVE_LOAD_ROUTINES(X)                      \
  X(0x000B6210, screen_word_320, cdecl)            \
  X(0x000B6980, screen28_word, cdecl)              \
  X(0x000B9620, screen_word_312, cdecl)            \
  X(0x000BA390, music_level_get, cdecl)            \
  X(0x000BA3A0, sound_effects_level_get, cdecl)    \
  X(0x000BA3B0, music_level_set, cdecl)            \
  X(0x000BA3C0, sound_effects_level_set, cdecl)    \
  X(0x000BA3D0, screen31_store_vibration_option, cdecl) \
  X(0x000BCC80, screen_word_368, cdecl)            \
  X(0x000BCCB0, screen_word_372, cdecl)            \
  X(0x000BE000, screen_word_388, cdecl)            \
  X(0x000BE030, screen_word_392, cdecl)
GUEST_ROUTINE_ADDRESSES(OPTIONS_SAVE_LOAD_ROUTINES)

// The option values: the music and sound-effects steps (the volume screen's stored steps), the
// controller options screen's committed vibration choice, its two stick inversions, and the
// image's factor that turns a step into a level.
constexpr uint32_t MUSIC_LEVEL_ADDR = 0x001B1D78;
constexpr uint32_t SOUND_LEVEL_ADDR = 0x001B1D7C;
constexpr uint32_t VIBRATION_CHOICE_ADDR = 0x001B1D98;
constexpr uint32_t LEVEL_SCALE_ADDR = 0x001A2AC4;

// The credits roll's finished flag (set by its tick, cleared by its set-up).
constexpr uint32_t CREDITS_FINISHED_ADDR = 0x00219A08;

// Word +0x140 (the done word of the list screens and the gallery's back word), +0x138 (the done
// word of screen class 1), +0x170 and +0x174 (the load screen's results), +0x184 and +0x188 (the
// save screen's, the entity selection screen's and the match options screen's results) of a
// screen's body; 0 for a handle that does not resolve.
int32_t screen_word_320(uint32_t screen);
int32_t screen_word_312(uint32_t screen);
// The picture legend's frame draws the frame elements' shared backdrop before itself while
// `value` is non-zero; nothing when the screen or its frame is missing.
void legend_set_backdrop(uint32_t screen, uint32_t value);

// ---------------------------------------------------------------- the picture legend page
// Screen class 21: a frame opening over a few draws, then a picture with fifteen fixed labels
// beside and below it, a title and two button prompts. It has no input of its own.
constexpr uint32_t LEGEND_LABELS = 15;
struct PictureLegendScreen {
  ScreenObject head;
  int32_t frame_open;  // 1 once the frame has opened
  uint32_t frame;
  int32_t frame_rect[4];
  uint32_t prompt_left, prompt_right;
  uint32_t title_label;
  uint32_t labels[LEGEND_LABELS];
  uint32_t reserved[2];  // the class's body is 396 bytes; nothing reads these
};
static_assert(offsetof(PictureLegendScreen, frame) == 0x128 && offsetof(PictureLegendScreen, labels) == 328);
static_assert(sizeof(PictureLegendScreen) == 396);
constexpr uint32_t PICTURE_LEGEND_CLASS = 21;

#define LEGEND_SYNTHETIC_ROUTINES(X) X(legend_handle_message, cdecl)
GUEST_ROUTINE_WORDS(LEGEND_SYNTHETIC_ROUTINES)
uint32_t legend_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
void legend_setup(uint32_t handle, uint32_t body, uint32_t record);
void legend_draw(uint32_t handle, uint32_t body);
void legend_teardown(uint32_t handle, uint32_t body);
int32_t screen_word_368(uint32_t screen);
int32_t screen_word_372(uint32_t screen);
int32_t screen_word_388(uint32_t screen);
int32_t screen_word_392(uint32_t screen);
// The credits roll's finished flag; an argument, when one is pushed, is not read.
int32_t screen28_word();

// Cuts `sprite` (and, when non-zero, `mirrored`: the same cell mirrored in x) from `cell` of the
// texture named `name`, found or loaded once; each sprite holds its own reference to it, and a
// texture not found leaves the sprites as they were.
void screen_cut_sprites(uint32_t sprite, uint32_t mirrored, const char* name, const int32_t cell[4]);

// ---------------------------------------------------------------- the selector bar
// Screen class 24: a bar with a label between two arrows that turns left and right trigger presses
// (and, after a delay, held triggers) into left and right requests its owner reads after each
// update; it lights the arrow of a held trigger, shows two trigger icons while active and clicks on
// each request. Its routines have no documented guest address.
constexpr uint32_t SELECTOR_BAR_CLASS = 24;
struct SelectorBarScreen {
  ScreenObject head;
  int32_t left_arrow, right_arrow;      // non-zero: the arrow is drawn (the left one also lets the click play)
  int32_t left_pressed, right_pressed;  // this update: the trigger is held or made a request
  int32_t active;                       // non-zero: the trigger icons and the lit arrows show
  int32_t left_request, right_request;  // this update made a request
  uint32_t input_time;                  // ms: the next time the triggers are read
  uint32_t repeat_time;                 // ms: the next auto-repeat
  uint32_t label;                       // text element between the arrows, 0 none
  int32_t bar_rect[4];
};
static_assert(offsetof(SelectorBarScreen, left_request) == 0x138 && offsetof(SelectorBarScreen, label) == 0x148);
static_assert(sizeof(SelectorBarScreen) == 348);

#define SELECTOR_BAR_SYNTHETIC_ROUTINES(X) \
  X(screen24_handle_message, cdecl)        \
  X(screen24_class_load, cdecl)            \
  X(screen24_class_unload, cdecl)
GUEST_ROUTINE_WORDS(SELECTOR_BAR_SYNTHETIC_ROUTINES)
uint32_t screen24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen24_setup(uint32_t handle, uint32_t body, uint32_t record);
void screen24_update(uint32_t handle, uint32_t body, uint32_t now);
void screen24_draw(uint32_t handle, uint32_t body);
void screen24_class_load();
void screen24_class_unload();
// The owner's accessors. The left request is the word +0x138 that the guest's shared accessor
// reads; both requests are 0 for a handle that does not resolve. The setters do nothing for
// a bar that does not resolve; the label setters nothing while the bar has no label.
inline int32_t screen24_left_request_get(uint32_t bar) { return screen_word_312(bar); }
int32_t screen24_right_request_get(uint32_t bar);
void screen24_set_label(uint32_t bar, int32_t text, int32_t restart);
void screen24_set_label_string(uint32_t bar, uint32_t text, int32_t restart);
void screen24_set_active(uint32_t bar, int32_t value);
void screen24_set_arrows(uint32_t bar, int32_t left, int32_t right);

// ---------------------------------------------------------------- the option values
// The setters store the step, kept to 0..14 (a saved game can hold any word; one outside the
// range is logged), and apply step x the image's scale at once. (The sound-effects pair is not named sound_level_get:
// that is the sound layer's current level, a float.)
int32_t music_level_get();
int32_t sound_effects_level_get();
void music_level_set(int32_t level);
void sound_effects_level_set(int32_t level);
// The level a step is applied with.
float option_level_fraction(int32_t level);
// Stores the controller options screen's committed vibration choice and applies the game's
// vibration setting (not the argument) to the vibration service.
void screen31_store_vibration_option(int32_t value);
inline int32_t& vibration_choice() { return guest_ref<int32_t>(VIBRATION_CHOICE_ADDR); }
// The two invert options the options screen writes are the camera's (invert_options.h).
// The audio options page's results (its cancelled word +320 and accepted word +324); 0 for a
// handle that does not resolve.
uint32_t audio_options_accepted(uint32_t screen);
uint32_t audio_options_cancelled(uint32_t screen);
void audio_options_clear_result(uint32_t screen);

// ---------------------------------------------------------------- the controller options page
// Screen class 31: three on/off rows (vibration, invert A, invert B, numbered 3 to 5), each a
// label and the choices for 0 and 1, under a title and, for one pad of a two-player game, a line
// naming the player. Its routines have no documented guest address.
struct ControllerOptionsScreen {
  ScreenObject head;
  uint32_t title_label;
  uint32_t player_label;
  ChoiceRow rows[3];  // the first choice stands for 0
  int32_t selected_row;  // 3, 4 or 5
  uint32_t cancelled;
  uint32_t accepted;
  uint32_t repeat_time;
  uint32_t input_time;
  uint32_t reserved[2];  // the class's body is 364 bytes; nothing reads these
};
static_assert(sizeof(ControllerOptionsScreen) == 364 && offsetof(ControllerOptionsScreen, rows) == 300);
static_assert(offsetof(ControllerOptionsScreen, selected_row) == 336);
static_assert(offsetof(ControllerOptionsScreen, input_time) == 352);
constexpr uint32_t CONTROLLER_OPTIONS_CLASS = 31;
constexpr int32_t FIRST_OPTION_ROW = 3;

#define OPTIONS_SAVE_LOAD_SYNTHETIC_ROUTINES(X) \
  X(screen31_handle_message, cdecl)     \
  X(screen31_class_load, cdecl)         \
  X(screen31_class_unload, cdecl)
GUEST_ROUTINE_WORDS(OPTIONS_SAVE_LOAD_SYNTHETIC_ROUTINES)

uint32_t screen31_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen31_setup(uint32_t handle, uint32_t body, uint32_t record);
void screen31_teardown(uint32_t handle, uint32_t body);
void screen31_update(uint32_t handle, uint32_t body, uint32_t time);
void screen31_vibration_row(uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right, uint32_t left);
void screen31_invert_a_row(uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right, uint32_t left);
void screen31_invert_b_row(uint32_t body, uint32_t handle, uint32_t up, uint32_t down, uint32_t right, uint32_t left);
void screen31_show_choices(uint32_t body, uint32_t handle);
void screen31_class_load();
void screen31_class_unload();
// The owner's accessors: the accepted and cancelled words (0 for a handle that does not resolve),
// and their clearing.
uint32_t screen31_accepted(uint32_t screen);
uint32_t screen31_cancelled(uint32_t screen);
void screen31_clear_result(uint32_t screen);

// ---------------------------------------------------------------- the entry card
// Screen class 30: one of the progress record's 18 ranked entries as a card: its picture (a dark
// silhouette until the entry has a rank), its name and a description in two frames, and two rank
// icons lit by the rank. A sub-screen of the gallery: no pad, no update.
constexpr uint32_t ENTRY_CARD_CLASS = 30;
constexpr int32_t ENTRY_CARD_ENTRIES = 18;
constexpr uint32_t ENTRY_CARD_TEXT_BYTES = 256;
struct EntryCardScreen {
  ScreenObject head;
  uint8_t picture[60];  // SpriteRecord
  uint32_t description_frame, name_frame;
  int32_t entry;
  int32_t unlocked;
  uint32_t description;  // the card's own copy of the entry's description (heap), 0 none
  uint32_t name;         // the entry's name in the UI text table, 0 none
  uint32_t lit_icons;
};
static_assert(offsetof(EntryCardScreen, picture) == 292 && offsetof(EntryCardScreen, entry) == 360);
static_assert(offsetof(EntryCardScreen, description) == 368 && sizeof(EntryCardScreen) == 380);

#define ENTRY_CARD_SYNTHETIC_ROUTINES(X) \
  X(screen30_handle_message, cdecl)      \
  X(screen30_class_load, cdecl)          \
  X(screen30_class_unload, cdecl)
GUEST_ROUTINE_WORDS(ENTRY_CARD_SYNTHETIC_ROUTINES)
uint32_t screen30_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen30_class_load();
void screen30_class_unload();
// Shows entry `n` (one past the table, as an unsigned number, keeps the entry shown and refreshes
// it); nothing for a card that does not resolve.
void screen30_set_entry(uint32_t card, uint32_t n);
// The UI text index of entry `n`'s name (also the results screen's entry names).
int32_t screen30_text_id(int32_t n);
void screen30_build_description(uint32_t body, int32_t n);
void screen30_clamp_layout(uint32_t card);
// The card's draw: its frames, the picture, the two rank icons, then the description and the name.
void screen30_draw(uint32_t handle, uint32_t body);

// ---------------------------------------------------------------- the display mode screen
// Screen class 25: a framed panel with a heading, the current display mode and the two modes to
// choose from; a different mode is taken after a yes/no question and kept only when a timed
// question is answered yes. A sub-screen of the hub; it hands the focus back on B or BACK and then
// reports closed. Its routines have no documented guest address.
constexpr uint32_t DISPLAY_MODE_CLASS = 25;
struct DisplayModeScreen {
  ScreenObject head;
  uint32_t rows[4];  // heading, current mode, first choice, second choice
  int32_t selected_row;  // 2 or 3
  int32_t closed;
};
static_assert(offsetof(DisplayModeScreen, closed) == 0x138 && sizeof(DisplayModeScreen) == 316);

#define DISPLAY_MODE_SYNTHETIC_ROUTINES(X) X(screen25_handle_message, cdecl)
GUEST_ROUTINE_WORDS(DISPLAY_MODE_SYNTHETIC_ROUTINES)
uint32_t screen25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen25_setup(uint32_t handle, uint32_t body, uint32_t record);
void screen25_update(uint32_t handle, uint32_t body);
// Shows the display mode word's mode on `element` (nothing for a word outside 0..3).
void screen25_show_current_mode(uint32_t element);
// The closed word, read by the guest's shared accessor of body word +0x138.
inline int32_t display_mode_closed(uint32_t screen) { return screen_word_312(screen); }

// ---------------------------------------------------------------- the pause options screen
// Screen class 23: a menu list whose items open option pages (controller, audio, an on/off option,
// difficulty), each a screen of its own shown in a frame. Mode 1 is the two-player pause (four
// items, the last two resume and quit; it plays the menu sounds and turns vibration off while it
// is open); mode 2 the options page of the one-player pause (three items); any other mode four
// pages. Its routines have no documented guest address.
constexpr uint32_t PAUSE_OPTIONS_CLASS = 23;
constexpr int32_t PAUSE_OPTIONS_LIST_STATE = 4;
struct PauseOptionsScreen {
  ScreenObject head;
  uint32_t frame;
  int32_t page_rect[4];
  uint32_t pause_label, player_label;
  uint32_t pages[4];  // controller, audio, on/off option, difficulty
  uint32_t list;
  int32_t state;  // 0..3: that page is open; 4: the list is shown
  int32_t back_requested;
  int32_t exit_requested;
  int32_t list_open;
  int32_t standalone;  // mode 1
};
static_assert(offsetof(PauseOptionsScreen, back_requested) == 0x158 && sizeof(PauseOptionsScreen) == 360);

#define PAUSE_OPTIONS_SYNTHETIC_ROUTINES(X) \
  X(pause_options_handle_message, cdecl)    \
  X(pause_options_class_load, cdecl)        \
  X(pause_options_class_unload, cdecl)
GUEST_ROUTINE_WORDS(PAUSE_OPTIONS_SYNTHETIC_ROUTINES)
uint32_t pause_options_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t time);
void pause_options_setup(uint32_t handle, uint32_t body, uint32_t record);
void pause_options_update(uint32_t handle, uint32_t body);
void pause_options_draw(uint32_t handle, uint32_t body);
void pause_options_teardown(uint32_t handle, uint32_t body);
void pause_options_class_load();
void pause_options_class_unload();
// The owner's reads: B or BACK was pressed on the list, and the exit word (never raised); 0 for a
// handle that does not resolve.
int32_t pause_options_back_requested(uint32_t screen);
int32_t pause_options_exit_requested(uint32_t screen);

// ---------------------------------------------------------------- the entry gallery
// Screen class 29: a full-screen browser of the 18 ranked entries: a title, a header bar (the
// selector bar without arrows or icons) naming the highest level reached, a list of the entries
// with their icons (lit once the entry has a rank) and the entry card of the selected one. B or
// BACK hands the focus back and raises the back word. Its routines have no documented guest
// address.
constexpr uint32_t ENTRY_GALLERY_CLASS = 29;
constexpr int32_t GALLERY_ENTRIES = 18;
struct EntryGalleryScreen {
  ScreenObject head;
  int32_t shown_entry;  // the list item last shown on the card
  uint32_t card_panel;
  uint32_t list;
  uint32_t header_panel;
  uint32_t reserved[3];  // the class's body is 324 bytes; nothing reads these
  uint32_t back_requested;
};
// The back word is the body word +0x140 that the guest's shared accessor reads.
static_assert(offsetof(EntryGalleryScreen, back_requested) == 0x140 && sizeof(EntryGalleryScreen) == 324);

#define ENTRY_GALLERY_SYNTHETIC_ROUTINES(X) \
  X(screen29_handle_message, cdecl)         \
  X(screen29_class_load, cdecl)             \
  X(screen29_class_unload, cdecl)
GUEST_ROUTINE_WORDS(ENTRY_GALLERY_SYNTHETIC_ROUTINES)
uint32_t screen29_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen29_setup(uint32_t handle, uint32_t body, uint32_t record);
void screen29_fill_list(uint32_t body);
void screen29_follow_selection(uint32_t handle, uint32_t body);
void screen29_update(uint32_t handle, uint32_t body);
void screen29_draw(uint32_t handle, uint32_t body);
void screen29_teardown(uint32_t handle, uint32_t body);
void screen29_class_load();
void screen29_class_unload();
// The UI text of entry `n`'s list item.
int32_t screen29_item_text(int32_t n);
// Icon `n`'s SpriteRecord (0 outside the class's load).
uint32_t screen29_icon_sprite(int32_t n);
inline uint32_t entry_gallery_back_requested(uint32_t screen) { return static_cast<uint32_t>(screen_word_320(screen)); }

// ---------------------------------------------------------------- the credits roll
// Screen class 28: 130 lines of credits rolling up through a text area below a title picture over
// the menu backdrop, fading in near the bottom of the area and out near its top; its tick moves
// the roll a pixel per update step and raises the class-wide finished flag once every line has
// left the area. It reads no pad. Its routines have no documented guest address.
constexpr uint32_t CREDITS_CLASS = 28;
constexpr int32_t CREDITS_LINES = 150;
constexpr int32_t CREDITS_LINE_PITCH = 30;
struct CreditLine {
  char text[255];  // at most 254 characters and the terminating zero
  uint8_t style;   // 15, 20 or 25 (the text size); 5 an empty slot; others are not drawn
};
static_assert(sizeof(CreditLine) == 256);
struct CreditsRollScreen {
  ScreenObject head;
  int32_t scroll;      // line i's band top is 30 x i - scroll
  uint32_t step_time;  // ms of the game clock at the last roll step
  int32_t text_rect[4];
  uint32_t reserved[2];  // the class's body is 324 bytes; nothing reads these
};
static_assert(offsetof(CreditsRollScreen, text_rect) == 0x12C && sizeof(CreditsRollScreen) == 324);

#define CREDITS_SYNTHETIC_ROUTINES(X) \
  X(screen28_handle_message, cdecl)   \
  X(screen28_class_load, cdecl)       \
  X(screen28_class_unload, cdecl)     \
  X(screen28_tick, cdecl)
GUEST_ROUTINE_WORDS(CREDITS_SYNTHETIC_ROUTINES)
uint32_t screen28_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen28_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t record, uint32_t time);
void screen28_clear_lines();
void screen28_tick(uint32_t header, uint32_t body, uint32_t now);
void screen28_draw(uint32_t handle, uint32_t body);
// The alpha a line whose band starts at `y` is drawn with in a text area from `top` to `bottom`
// (fading near both ends, the bottom fade first; a negative result wraps to its low 8 bits), or -1
// when the line is not drawn.
int32_t screen28_line_alpha(int32_t y, int32_t top, int32_t bottom);
void screen28_class_load();
void screen28_class_unload();
// Line `i` of the class's table (0 outside its load or past the table).
uint32_t screen28_line(int32_t i);
int32_t screen28_line_count();
