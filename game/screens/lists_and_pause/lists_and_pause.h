// Screens IV: the text-element accessors every menu uses, the list box (screen class 17) that menu
// screens embed, and the two list menus of the front end (screen classes 26 and 11).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/front_end_flow/front_end_records.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/x87.h"

// ---------------------------------------------------------------- text-element accessors
void text_element_set_text(uint32_t element, int32_t index, int32_t style);
int32_t element_word_40(uint32_t element);
F87 element_set_word44(uint32_t element, float size);
void text_element_set_shown_length(uint32_t element, int32_t restart);
void text_element_set_word64(uint32_t element, uint32_t sprite);
void text_element_set_word68(uint32_t element, uint32_t sprite);
void text_element_set_word56(uint32_t element, int32_t kind);
void text_element_set_word72(uint32_t element, int32_t enabled);
F87 text_element_text_width(uint32_t element, int32_t n);
void text_element_set_literal(uint32_t element, uint32_t text, int32_t style);

// ---------------------------------------------------------------- shared set-up helpers
// Loads the texture named at guest `name` (the txr type) into `sprite` over the texel rectangle
// `rect`, mirrored both ways when `mirror` is set; a texture not found leaves the sprite alone.
void screen_load_sprite(uint32_t sprite, uint32_t name, const int32_t rect[4], uint32_t mirror);
// Creates an element of class `cls` owned by screen `handle` over `rect`, through the element
// record `record` (its anchor bits and class word as given); its handle, 0 when none was made.
uint32_t screen_make_element(uint32_t handle, uint32_t record, uint32_t cls, const int32_t rect[4], uint32_t anchor,
                             uint32_t class_word);

// The case that entry `index` of the image's jump table at `table` selects among `cases` (their
// guest addresses), or -1 after the indirect path has run (a word that is none of them) or after
// a logged nothing (a word of 0: an image without the table). `name` says which table it is.
int32_t screen_table_case(uint32_t table, int32_t index, const uint32_t* cases, int32_t count, const char* name);

// ---------------------------------------------------------------- the list box
constexpr uint32_t LISTBOX_ITEMS = 32;
constexpr uint32_t LISTBOX_ROWS = 15;
struct ListBoxScreen {
  ScreenObject head;
  uint32_t placement;
  int32_t frame_left, frame_top, frame_width, frame_height;
  int32_t text_size;
  uint32_t row_word;
  uint32_t item_text[LISTBOX_ITEMS];
  uint32_t item_a[LISTBOX_ITEMS];
  uint32_t item_b[LISTBOX_ITEMS];
  uint32_t selectable[LISTBOX_ITEMS];
  int32_t selected;
  int32_t first_visible;
  int32_t visible_rows;
  int32_t count;
  uint32_t row_style;
  int32_t row_height_base;
  uint32_t up_mark, down_mark, frame;
  int32_t frame_rect[4];
  uint32_t rows[LISTBOX_ROWS];
  int32_t confirmed;
  uint32_t rows_shown;
  uint32_t input_gate;
  uint32_t repeat_time;
};
static_assert(sizeof(ListBoxScreen) == 960 && offsetof(ListBoxScreen, item_text) == 320);
static_assert(offsetof(ListBoxScreen, selectable) == 704 && offsetof(ListBoxScreen, selected) == 832);
static_assert(offsetof(ListBoxScreen, row_height_base) == 852 && offsetof(ListBoxScreen, frame) == 864);
static_assert(offsetof(ListBoxScreen, rows) == 884 && offsetof(ListBoxScreen, confirmed) == 944);
static_assert(offsetof(ListBoxScreen, repeat_time) == 956);
constexpr uint32_t LISTBOX_CLASS = 17;

uint32_t listbox_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void listbox_setup(uint32_t record, uint32_t body, uint32_t header, uint32_t handle, uint32_t time, uint32_t sender);
void listbox_teardown(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
void listbox_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
void listbox_update(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
void listbox_class_load();
void listbox_class_unload();
void listbox_build_frame(uint32_t list, uint32_t position, uint32_t flags, int32_t width, int32_t height,
                         int32_t text_size, uint32_t row_word);
void listbox_clear_items(uint32_t list);
int32_t listbox_word_944(uint32_t list);
void listbox_refresh(uint32_t list, uint32_t body);
void listbox_forward_864(uint32_t list, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);
void listbox_select_and_layout(uint32_t list, int32_t item);
uint32_t listbox_word_948(uint32_t list);
uint32_t listbox_item_text(uint32_t list, int32_t item, uint32_t index_out);
uint32_t listbox_frame_rect(uint32_t list);
void listbox_frame_set_word84(uint32_t list, uint32_t value);
void listbox_copy_items_a(uint32_t list, uint32_t words, int32_t n);
void listbox_copy_items_b(uint32_t list, uint32_t words, int32_t n);
int32_t listbox_selected(uint32_t list);
void listbox_clear_confirmed(uint32_t list);
int32_t listbox_row_height(int32_t height, int32_t rows, int32_t text_size);
void listbox_select(uint32_t list, int32_t item);
void listbox_set_item_selectable(uint32_t list, int32_t item, uint32_t flag);
void listbox_layout(uint32_t list, uint32_t texts, int32_t n, uint32_t style_flags, uint32_t unused);

// ---------------------------------------------------------------- the menu hub
// Screen class 1: a title over a list of four entries; a confirmed entry puts one sub-page screen
// in the list's place, and the sub-page's completion (or back, for some) brings the list back.
// Back on the list sets the backed-out word its creator watches.
struct MenuHubScreen {
  ScreenObject head;
  uint32_t page;       // the open sub-page (the list box in mode 5), 0 none
  uint32_t page_set;   // 1 after the first mode change
  int32_t mode;        // 0..5, 5 the list; -1 during a change
  uint32_t list_shown;
  uint32_t bar_allowed;
  uint32_t backed_out;
  uint32_t title_shown;
};
static_assert(sizeof(MenuHubScreen) == 320 && offsetof(MenuHubScreen, page) == 292);
static_assert(offsetof(MenuHubScreen, backed_out) == 312 && offsetof(MenuHubScreen, title_shown) == 316);
constexpr uint32_t MENU_HUB_CLASS = 1;
constexpr int32_t MENU_HUB_LIST_MODE = 5;
void menu_hub_setup(uint32_t body, uint32_t record, uint32_t handle, uint32_t header, uint32_t time, uint32_t sender);
void menu_hub_set_mode(uint32_t body, uint32_t handle, int32_t mode);
void menu_hub_draw(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
void menu_hub_update(uint32_t body, uint32_t handle, uint32_t header, uint32_t data, uint32_t time, uint32_t sender);
uint32_t menu_hub_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void menu_hub_class_load();
void menu_hub_class_unload();

// ---------------------------------------------------------------- the picture and fixed-text screens
// Screen class 14 shows one picture of the game's data stretched over the screen extents, class 7
// one fixed text wrapped in its rectangle; both draw their children and take no input.
struct StillScreen {
  ScreenObject head;
  int32_t word_292;
  int32_t rect[4];  // class 14: the screen extents at set-up; class 7: its own rectangle
};
static_assert(sizeof(StillScreen) == 312 && offsetof(StillScreen, rect) == 296);
constexpr uint32_t FULL_PICTURE_CLASS = 14, FIXED_TEXT_SCREEN_CLASS = 7;
uint32_t screen14_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t screen7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);

// ---------------------------------------------------------------- the catalogue picture panel
// Screen class 12: one catalogue entry's 128-pixel picture cell stretched over a decorative frame,
// with the entry's description under it in a frame element when its owner asks for it. Owners
// create it as a child, choose the entry, place it, pass it their draw message and destroy it.
struct CataloguePanel {
  ScreenObject head;
  int32_t class_word;  // the creation record's word +32, kept
  uint8_t picture[60];  // SpriteRecord
  uint32_t description_frame;
  int32_t show_description;
  int32_t entry;
  uint32_t description;  // UI text of the entry, 0 none
  float position[3];     // x, a carried second component, y
};
static_assert(sizeof(CataloguePanel) == 384 && offsetof(CataloguePanel, picture) == 296);
static_assert(offsetof(CataloguePanel, description_frame) == 356 && offsetof(CataloguePanel, description) == 368);
static_assert(offsetof(CataloguePanel, position) == 372);
constexpr uint32_t CATALOGUE_PANEL_CLASS = 12;
constexpr uint32_t CATALOGUE_PICTURES = 75;
struct CataloguePictureRecord {
  char texture[256];
  int32_t column, row;
};
static_assert(sizeof(CataloguePictureRecord) == 264);

uint32_t screen12_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen12_class_load();
void screen12_class_unload();
void catalogue_picture_setup(uint32_t panel, uint32_t entry);
void catalogue_panel_place(uint32_t panel, uint32_t position);
void element_set_flag_360(uint32_t panel, uint32_t flag);
float catalogue_panel_width(uint32_t panel);

// ---------------------------------------------------------------- the list menus
struct ListMenuScreen {
  ScreenObject head;
  int32_t frame_rect[4];
  int32_t strip_shown;
  int32_t item_count;
  uint32_t list;
  int32_t confirmed;
};
static_assert(sizeof(ListMenuScreen) == 0x144 && offsetof(ListMenuScreen, list) == 316);
static_assert(offsetof(ListMenuScreen, confirmed) == 320);

uint32_t screen26_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
uint32_t screen11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);
void screen26_setup(uint32_t handle, uint32_t body, uint32_t record);
void screen11_setup(uint32_t handle, uint32_t body, uint32_t record);
void screen26_draw(uint32_t handle, uint32_t body);
void screen11_draw(uint32_t handle, uint32_t body);
void list_menu_update(uint32_t handle, uint32_t body);
void screen26_tick(uint32_t header, uint32_t body);
void screen26_class_load();
void screen26_class_unload();
void screen11_class_load();
void screen11_class_unload();
void list_menu_reset(uint32_t menu);
int32_t listbox_word_944_of_316(uint32_t menu);

// ---------------------------------------------------------------- the status list page
// Screen class 5: the shown entries of the objective table under a title, inside an owner's panel;
// a confirm or a downward press hands the focus back to the owner.
struct StatusListScreen {
  ScreenObject head;
  int32_t text_rect[4];
};
static_assert(sizeof(StatusListScreen) == 308 && offsetof(StatusListScreen, text_rect) == 292);
constexpr uint32_t STATUS_LIST_CLASS = 5;

uint32_t status_list_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time);
void status_list_setup(uint32_t body, uint32_t handle, uint32_t record);
void status_list_draw(uint32_t body, uint32_t handle);
void status_list_update(uint32_t body, uint32_t handle);
// The status list page over an owner's panel (the pause screens' page 4): `record` is the page's
// creation record over the usable screen with its pad and owner; the page is 520 wide about that
// rectangle's centre and reaches from 20 above the panel to its bottom. Its handle, 0 none.
uint32_t status_list_open(uint32_t record, uint32_t panel_rect);
// The screens' horizontal reference: left + (right - left) x the image's half, toward zero.
int32_t screen_centre_x(int32_t left, int32_t right);

// ---------------------------------------------------------------- the one-player pause screen
// Screen class 4: a banner, a panel showing one of six pages, three tabs under it and two button
// prompts. Pages: 0 the class-23 form, 1 the option list (class 21), 2 nothing, 3 the message log,
// 4 the status list (class 5, shown at opening), 5 the pause menu list.
struct PauseScreen {
  ScreenObject head;
  uint32_t page_child;
  uint32_t page_shown;
  int32_t page;  // -1 while a page change is in progress
  uint32_t show_banner;
  uint32_t show_header;
  uint32_t saved_vibration;
  uint32_t show_backdrop;
  int32_t panel_rect[4];
  uint32_t tab_frames[3];
  uint32_t tab_labels[3];
  uint32_t prompts[2];
  int32_t last_item;
  int32_t tab;
};
static_assert(sizeof(PauseScreen) == 376 && offsetof(PauseScreen, panel_rect) == 320);
static_assert(offsetof(PauseScreen, tab_frames) == 336 && offsetof(PauseScreen, prompts) == 360);
static_assert(offsetof(PauseScreen, tab) == 372);
constexpr uint32_t ONE_PLAYER_PAUSE_CLASS = 4;
// The pause screen's sound sets (move, back, confirm), laid out as the flow screen's.
inline FrontEndSoundSets& pause_sounds() { return guest_ref<FrontEndSoundSets>(PAUSE_SOUNDS_ADDR); }
inline uint32_t& pause_list_box() { return guest_ref<uint32_t>(PAUSE_LIST_BOX_ADDR); }

uint32_t pause_screen_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t time);
void pause_screen_class_load();
void pause_screen_class_unload();
void pause_screen_setup(uint32_t body, uint32_t handle, uint32_t record);
void pause_screen_teardown(uint32_t body, uint32_t handle);
void pause_screen_draw(uint32_t body, uint32_t handle);
void pause_screen_show_tabs(uint32_t body, uint32_t flag);
void pause_screen_set_page(uint32_t handle, int32_t page);
void pause_screen_update(uint32_t body, uint32_t handle);
void pause_screen_tab_input(uint32_t body, uint32_t handle);

// ---------------------------------------------------------------- the zoom view's overlay
// Screen class 3: over a player's view in the zoom camera mode, a faint scan line moving down the
// view on every tick, a frame of six pieces and a centre piece from four textures, and a dial
// turned by the camera's zoom level; with two players two side pieces. Made by the camera
// controller for each of its views.
struct ZoomOverlayScreen {
  ScreenObject head;
  uint32_t camera;  // the camera controller that made it
  float scan_y;     // the scan line's screen y
};
static_assert(sizeof(ZoomOverlayScreen) == 300 && offsetof(ZoomOverlayScreen, scan_y) == 296);
constexpr uint32_t ZOOM_OVERLAY_CLASS = 3;

uint32_t zoom_overlay_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t time);
void zoom_overlay_tick(uint32_t header, uint32_t body);
void zoom_overlay_draw(uint32_t body, uint32_t header, uint32_t handle, uint32_t data, uint32_t time, uint32_t sender);
void zoom_overlay_class_load();
void zoom_overlay_class_unload();
