// Catalogue chooser screen
// Screen class 2, on which the player picks one catalogue entry out of one catalogue group: up to
// nine tiles with two entries each, the selected entry's large picture on a child screen, its
// text in a framed box, the group's label on a second child screen and a title strip chosen by
// the chooser mode. This file holds the class registration, the message handler, the set-up and
// teardown, the class load and unload (the entry pictures and the swap sound), the result
// accessors and the group range.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/game_shell/sound_layer.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t PICTURE_SCREEN_CLASS = 12, LABEL_SCREEN_CLASS = 24;
constexpr uint32_t PANEL_CLASS = 2, CARD_CLASS = 18, PICTURE_LABEL_CLASS = 22;
constexpr uint32_t HINT_SCALE = 15;
constexpr uint32_t SWAP_HINT_TEXT = 875, EXTRA_HINT_TEXT = 1759;
constexpr uint32_t SWAP_HINT_PICTURE = 0, EXTRA_HINT_PICTURE = 11;
constexpr uint32_t TEXTURE_TYPE = 1;
// ENTRY_PICTURES bounds the sprite array that class load fills and class unload releases.
// chooser_tiles.cpp has its own constant of the same value for its range check, so the two must
// change together.
constexpr uint32_t ENTRY_PICTURES = 75, ENTRY_CELL = 64, ENTRY_COLOUR = 0xFFC4CAD0u;
constexpr uint32_t CHOOSER_SOUND_INSTANCES = 2;
constexpr float SOUND_NEAR = 500.0f, SOUND_FAR = 1000.0f;
constexpr int32_t START_ENTRY_GROUP_5 = 50, START_ENTRY_GROUP_7 = 59;
// Number of words in each case table and of rows in TITLE_STRIPS. A mode is compared with it
// before it indexes either.
constexpr uint32_t MODES = 5;

// The reference points straight at the given body address, so take a new one whenever body has
// been resolved again.
ChooserScreen& chooser(uint32_t body) { return guest_ref<ChooserScreen>(body); }
// Inclusive group range that chooser_switch_group cycles through. A value of -1 in either word
// means no limit on that side.
int32_t& group_low() { return guest_ref<int32_t>(CHOOSER_GROUP_LOW_ADDR); }
int32_t& group_high() { return guest_ref<int32_t>(CHOOSER_GROUP_HIGH_ADDR); }
uint32_t entry_sprite(uint32_t i) { return CHOOSER_ENTRY_SPRITES_ADDR + i * static_cast<uint32_t>(sizeof(SpriteRecord)); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// The rank (0 first) of the case that a mode's entry of a five-entry case table of the image
// picks, the cases ranked in the order the routine lists them; -1 when the table does not hold
// addresses inside the routine or holds other than `cases` distinct ones.
int32_t case_rank(uint32_t table, uint32_t mode, uint32_t cases) {
  uint32_t words[MODES];
  for (uint32_t m = 0; m < MODES; ++m) {
    words[m] = guest_read<uint32_t>(table + 4 * m);
    if (words[m] <= guest_addr::chooser_setup || words[m] >= guest_addr::chooser_teardown) return -1;
  }
  uint32_t distinct = 0;
  int32_t rank = 0;
  for (uint32_t m = 0; m < MODES; ++m) {
    bool seen = false;
    // Modes may share a case, so a repeated address is skipped. Counting it again would raise both
    // the distinct count and the ranks above it.
    for (uint32_t k = 0; k < m; ++k) seen |= words[k] == words[m];
    if (seen) continue;
    ++distinct;
    if (words[m] < words[mode]) ++rank;
  }
  return distinct == cases ? rank : -1;
}

// The start entry of a new chooser: the three start rules by the mode.
int32_t start_entry(uint32_t mode) {
  // An unknown mode gets entry 0 before the table is read, since case_rank indexes its words with
  // the mode unchecked.
  if (mode >= MODES) return 0;
  int32_t rule = case_rank(CHOOSER_START_CASES_ADDR, mode, 3);
  // Without the image's table: the pairing the flow relies on (mode 1 group 5, mode 4 group 7).
  if (rule < 0) rule = mode == 1 ? 0 : mode == 4 ? 1 : 2;
  if (rule == 0) return START_ENTRY_GROUP_5;
  if (rule == 1) return START_ENTRY_GROUP_7;
  return catalogue_first_open_entry();
}

struct TitleStrip {
  uint32_t texture_name;
  int32_t rect[4];
};
// Rows follow the case ranks of the strip table. They are indexed by the mode itself just when
// that table can't be ranked, so reordering them changes both lookups.
constexpr TitleStrip TITLE_STRIPS[MODES] = {
    {CHOOSER_TITLE_TEXTURE_ADDR, {0, 0, 255, 48}},
    {CHOOSER_TITLE_TEXTURE_B_ADDR, {0, 0, 255, 40}},
    {CHOOSER_TITLE_TEXTURE_ADDR, {0, 48, 255, 87}},
    {CHOOSER_TITLE_TEXTURE_ADDR, {0, 168, 255, 210}},
    {CHOOSER_TITLE_TEXTURE_ADDR, {0, 48, 255, 87}},
};

void set_title_strip(uint32_t mode) {
  if (mode >= MODES) return;
  // Five distinct cases are required here, one for each mode. If two modes shared an address the
  // ranking would fail and the mode number would pick the row.
  int32_t strip = case_rank(CHOOSER_STRIP_CASES_ADDR, mode, MODES);
  if (strip < 0) strip = static_cast<int32_t>(mode);
  const TitleStrip& s = TITLE_STRIPS[strip];
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  // The sprite call takes the rectangle as a guest address, so the host constant is copied into a
  // block of the guest stack frame first.
  std::memcpy(g2h(rect), s.rect, sizeof s.rect);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, s.texture_name);
  guest_ref<SpriteRecord>(CHOOSER_TITLE_SPRITE_ADDR).texture = texture;
  sprite_set_texture_rect(CHOOSER_TITLE_SPRITE_ADDR, texture, rect, 0, 0);
}

// An element over `rect` (absolute, or placed in the safe area with scale 15), added to the
// chooser; 0 when it could not be made.
uint32_t make_element(uint32_t handle, uint32_t record, uint32_t cls, const int32_t rect[4], uint32_t scale) {
  // chooser_setup passes the same record block for one element after another, so it is cleared to
  // keep the previous element's fields out of the next.
  std::memset(g2h(record), 0, ELEMENT_RECORD_BYTES);
  set_rect(record, rect[0], rect[1], rect[2], rect[3]);
  ElementInitRecord& r = guest_ref<ElementInitRecord>(record);
  r.scale = scale;
  r.owner = handle;
  const uint32_t element = create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
  // Adding the element to the screen puts it among those handled by screen_draw_elements and
  // screen_destroy_elements. A failed creation skips this and returns 0 to the caller, who stores
  // it as "no element".
  if (element) screen_add_element(handle, element);
  return element;
}

// A child screen over `rect` that belongs to the chooser (so it is not activated when made).
uint32_t make_child_screen(uint32_t handle, uint32_t body, uint32_t record, uint32_t cls, const int32_t rect[4]) {
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  set_rect(record, rect[0], rect[1], rect[2], rect[3]);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.pad = chooser(body).head.pad;
  r.owner = handle;
  return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
}

uint32_t make_hint(uint32_t handle, uint32_t record, const int32_t rect[4], uint32_t picture, uint32_t text) {
  const uint32_t h = make_element(handle, record, PICTURE_LABEL_CLASS, rect, HINT_SCALE);
  if (h) {
    element22_set_picture(h, picture);
    element_set_word52_56(h, text, 0xFFFFFFFFu);
  }
  return h;
}

}  // namespace

uint32_t chooser_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  ScreenMessage m;
  // A non-negative answer from screen_message ends the handling at once. With a negative one, m
  // supplies the message id, handle and sender used below.
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  const uint32_t handle = m.handle;
  switch (m.id) {
    case MSG_INIT: chooser_setup(body, data, header, handle, time, m.sender); return 1;
    case MSG_SCREEN_SCENE_BEGIN: screen_broadcast_12000(handle); return 1;
    case MSG_SCREEN_SCENE_END: screen_broadcast_12001(handle); return 1;
    case MSG_SCREEN_DRAW: chooser_draw(body, handle, header, data, time, m.sender); return 1;
    case MSG_SCREEN_UPDATE: chooser_update(body, header, handle, data, time, m.sender); return 1;
    case MSG_DESTROY: chooser_teardown(body, header, handle, data, time, m.sender); return 1;
    default: return 0;
  }
}

void chooser_setup(uint32_t body, uint32_t record, uint32_t, uint32_t handle, uint32_t, uint32_t) {
  screen_object_create_view(handle, record);
  // From here on the body is looked up again from the handle after calls that make objects, so
  // that writes go to its present address. A zero result means the chooser is gone and set-up
  // stops.
  if (!(body = resolve_cached(handle))) return;
  {
    ChooserScreen& c = chooser(body);
    c.result_confirmed = c.result_cancelled = c.result_extra = 0;
    c.repeat_deadline = c.input_gate = 0;
    c.tiles_pending = 1;
    // The handles are cleared before anything is created. If set-up returns early, teardown finds
    // zero in the slots not yet filled and skips them.
    std::memset(c.tiles, 0, sizeof c.tiles);
    c.extra_hint_element = c.picture_screen = c.label_screen = 0;
    c.panel_element = c.text_frame_element = c.swap_hint_element = 0;
  }
  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4), screen = frame.alloc(SCREEN_RECORD_BYTES, 4);
  const uint32_t point = frame.alloc(12, 4);
  if (!element || !screen || !point) return;
  const uint32_t mode = screen2_word();

  static constexpr int32_t SWAP_HINT_RECT[4] = {54, 374, 134, 414};
  const uint32_t swap_hint = make_hint(handle, element, SWAP_HINT_RECT, SWAP_HINT_PICTURE, SWAP_HINT_TEXT);
  // The hint starts with flag 2 at 0. chooser_navigate later sets it according to whether both
  // entries of the selected pair are available.
  set_instance_flag2(swap_hint, 0);
  if (!(body = resolve_cached(handle))) return;
  chooser(body).swap_hint_element = swap_hint;

  // In the other modes extra_hint_element stays 0, which chooser_populate tests before it touches
  // the hint.
  if (mode == 0 || mode == 2 || mode == 3) {
    static constexpr int32_t EXTRA_HINT_RECT[4] = {164, 374, 244, 414};
    const uint32_t extra = make_hint(handle, element, EXTRA_HINT_RECT, EXTRA_HINT_PICTURE, EXTRA_HINT_TEXT);
    if (!(body = resolve_cached(handle))) return;
    chooser(body).extra_hint_element = extra;
  }

  // The rectangle is copied by value because the layout below needs it long after body has been
  // resolved again.
  const Rect r = chooser(body).head.rect;
  const int32_t* safe = render_globals().safe_area;
  const int32_t screen_rect[4] = {r.left, r.top, r.right, r.bottom};
  const uint32_t picture = make_child_screen(handle, body, screen, PICTURE_SCREEN_CLASS, screen_rect);
  // Without the picture screen the text box is placed at the chooser's right edge.
  float x = static_cast<float>(r.right);
  if (picture) {
    catalogue_picture_setup(picture, 0);
    element_set_flag_360(picture, 0);
    // The panel is right-aligned to the nearer of the chooser's edge and the safe area's edge.
    // With edges 640 and 608 and a panel 200 wide, x is 408, which also becomes the left side of
    // the text box.
    x = static_cast<float>(static_cast<float>(std::min(r.right, safe[2])) - catalogue_panel_width(picture));
    const float y = static_cast<float>(static_cast<float>(std::max(r.top, safe[1])) +
                                       guest_read<float>(CHOOSER_PICTURE_OFFSET_ADDR));
    // The point block holds three words, with x in the first and y in the third.
    guest_write<float>(point, x);
    guest_write<float>(point + 8, y);
    catalogue_panel_place(picture, point);
  }
  if (!(body = resolve_cached(handle))) return;
  chooser(body).picture_screen = picture;

  // The area is 354 wide and 286 high, the same height chooser_populate gives the panel for three
  // rows. The label strip takes the 24 units directly above it. With the chooser at 0, 0 the area
  // is -6, 82, 348, 368 and the label -6, 58, 414, 82.
  const int32_t area[4] = {r.left - 6, r.top + 82, r.left + 348, r.top + 368};
  std::memcpy(chooser(body).tile_area, area, sizeof area);
  const int32_t label_rect[4] = {area[0], area[1] - 24, area[0] + 420, area[1]};
  const uint32_t label = make_child_screen(handle, body, screen, LABEL_SCREEN_CLASS, label_rect);
  if (!(body = resolve_cached(handle))) return;
  chooser(body).label_screen = label;

  const uint32_t panel = make_element(handle, element, PANEL_CLASS, area, 0);
  if (panel) panel_set_edges(panel, 1, 0, 1, 1);
  if (!(body = resolve_cached(handle))) return;
  chooser(body).panel_element = panel;

  // x is a float and is truncated toward zero for the integer rectangle, so 408.7 gives a text box
  // from 408 to 594.
  const int32_t left = trunc32(F87(x));
  const int32_t text_box[4] = {left, r.top + 188, left + 186, r.top + 278};
  std::memcpy(chooser(body).text_box, text_box, sizeof text_box);
  const uint32_t text_frame = make_element(handle, element, PANEL_CLASS, text_box, 0);
  if (!(body = resolve_cached(handle))) return;
  chooser(body).text_frame_element = text_frame;

  for (uint32_t t = 0; t < CHOOSER_TILES; ++t) {
    // The offset table holds one dx, dy pair of 8 bytes for each tile, relative to the top left of
    // the tile area. Each tile is 74 by 96.
    const int32_t dx = guest_read<int32_t>(CHOOSER_TILE_OFFSETS_ADDR + 8 * t);
    const int32_t dy = guest_read<int32_t>(CHOOSER_TILE_OFFSETS_ADDR + 8 * t + 4);
    const int32_t tile_rect[4] = {area[0] + dx, area[1] + dy, area[0] + dx + 74, area[1] + dy + 96};
    if (!(body = resolve_cached(handle))) return;
    std::memcpy(chooser(body).tile_rects[t], tile_rect, sizeof tile_rect);
    const uint32_t tile = make_element(handle, element, CARD_CLASS, tile_rect, 0);
    // Tiles start with flag 2 at 0. chooser_draw sets it for the tiles of the current group once
    // the panel reports a non-zero word 80.
    set_instance_flag2(tile, 0);
    if (!(body = resolve_cached(handle))) return;
    chooser(body).tiles[t] = tile;
  }

  // Starting values, which chooser_populate replaces with the group and position of the start
  // entry. It must run after all tiles, the panel and the child screens are stored, as it works
  // through those handles.
  chooser(body).group = 0;
  chooser(body).position = 0;
  chooser_populate(body, handle, start_entry(mode));
  set_title_strip(mode);
}

void chooser_teardown(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  // Lifts the group limits, so a range set for this chooser doesn't carry over to the next one.
  group_low() = group_high() = -1;
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  for (uint32_t t = 0; t < CHOOSER_TILES; ++t) {
    if (const uint32_t tile = chooser(body).tiles[t]) destroy_object(tile);
    // Destroying a tile is followed by a new lookup of the body. The slot is cleared through the
    // new address, and the loop gives up if the chooser no longer resolves.
    if ((body = resolve_cached(handle))) chooser(body).tiles[t] = 0;
    else return;
  }
  // A copy of the whole body keeps the remaining handles readable while the objects are destroyed
  // one by one, with no further lookups.
  const ChooserScreen c = chooser(body);
  for (uint32_t h : {c.picture_screen, c.swap_hint_element, c.text_frame_element, c.panel_element, c.label_screen})
    if (h) destroy_object(h);
  release_and_clear_handle(CHOOSER_TITLE_SPRITE_ADDR);
}

// Fills the array at `sprites`, which needs room for one record for each catalogue entry up to 75.
// A negative count is taken as 0, and an index without an entry leaves its sprite untouched.
void catalogue_picture_sprites_load(uint32_t sprites) {
  const uint32_t n = static_cast<uint32_t>(std::max(catalogue_count(), 0));
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  for (uint32_t i = 0; i < ENTRY_PICTURES && i < n; ++i) {
    const uint32_t entry = catalogue_entry(static_cast<int32_t>(i));
    if (!entry) continue;
    const uint32_t sprite = sprites + i * static_cast<uint32_t>(sizeof(SpriteRecord));
    const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, entry + static_cast<uint32_t>(offsetof(CatalogueEntry, picture)));
    // Column and row of the entry's 64-unit cell in its texture. Column 3, row 1 gives the
    // rectangle 192, 64, 256, 128.
    const int32_t c = guest_read<int32_t>(CHOOSER_ENTRY_CELLS_ADDR + 8 * i);
    const int32_t row = guest_read<int32_t>(CHOOSER_ENTRY_CELLS_ADDR + 8 * i + 4);
    const int32_t cell = static_cast<int32_t>(ENTRY_CELL);
    set_rect(rect, cell * c, cell * row, cell * c + cell, cell * row + cell);
    sprite_set_texture_rect(sprite, texture, rect, 0, 0);
    sprite_set_color(sprite, ENTRY_COLOUR);
    // Releases the handle obtained in this round, after the sprite has been given the texture. The
    // sprite's own handle is released in chooser_class_unload.
    release_resource(texture);
  }
}

void chooser_class_load() {
  catalogue_picture_sprites_load(CHOOSER_ENTRY_SPRITES_ADDR);
  load_sound_set(CHOOSER_SOUNDS_ADDR, CHOOSER_SOUND_INSTANCES, CHOOSER_SOUND_NAME_ADDR, SOUND_NEAR, SOUND_FAR);
}

void chooser_class_unload() {
  // Goes through all 75 slots, whatever number class load filled from the catalogue.
  for (uint32_t i = 0; i < ENTRY_PICTURES; ++i) release_and_clear_handle(entry_sprite(i));
  release_and_clear_handle(CHOOSER_TITLE_SPRITE_ADDR);
  release_resource_list(CHOOSER_SOUNDS_ADDR);
}

// Set the mode before the chooser is created: chooser_setup reads it for the extra hint, the start
// entry and the title strip.
void screen2_set_word(uint32_t value) { guest_write<uint32_t>(CHOOSER_MODE_ADDR, value); }
uint32_t screen2_word() { return guest_read<uint32_t>(CHOOSER_MODE_ADDR); }

namespace {
// A handle that no longer resolves gives 0, the same value chooser_setup writes, so callers can't
// tell a missing chooser from one without a result.
int32_t result_word(uint32_t handle, int32_t ChooserScreen::*word) {
  const uint32_t body = resolve_cached(handle);
  return body ? chooser(body).*word : 0;
}
}  // namespace

int32_t screen2_word_544(uint32_t handle) { return result_word(handle, &ChooserScreen::result_confirmed); }
int32_t screen2_word_548(uint32_t handle) { return result_word(handle, &ChooserScreen::result_cancelled); }
int32_t screen2_word_552(uint32_t handle) { return result_word(handle, &ChooserScreen::result_extra); }

// The range is stored even when the handle doesn't resolve. A range within groups 0 to 4 jumps to
// the first open entry. Otherwise the current group is moved into the range and its first entry is
// selected: with range 5 to 6, group 2 becomes 5.
void screen2_catalogue_sync(uint32_t handle, int32_t low, int32_t high) {
  group_low() = low;
  group_high() = high;
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  if (low >= 0 && high <= 4) {
    chooser_populate(body, handle, catalogue_first_open_entry());
    return;
  }
  ChooserScreen& c = chooser(body);
  if (c.group < low) c.group = low;
  if (c.group > high) c.group = high;
  chooser_populate(body, handle, chooser_group(c.group).first);
}

// Searches entries 0 to 49, so the fixed start entries 50 and 59 are outside it. The result 0 can
// mean that entry 0 is open or that none is.
int32_t catalogue_first_open_entry() {
  for (int32_t i = 0; i < 50; ++i)
    if (catalogue_entry_available(i) && !catalogue_entry_done(i)) return i;
  return 0;
}

namespace {
// Registration receives the guest addresses of the three routines through these functions, not
// host pointers.
uint32_t chooser_handler_word() { return guest_addr::chooser_handle_message; }
uint32_t chooser_load_word() { return guest_addr::chooser_class_load; }
uint32_t chooser_unload_word() { return guest_addr::chooser_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 2, &chooser_handler_word, &chooser_load_word, &chooser_unload_word);
