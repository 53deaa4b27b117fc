// On-screen keyboard screen
// Screen class 15: an entry box showing the typed text with a caret, above a panel of 5 rows of 10
// keys. The keys stay hidden until the panel has opened; the cursor starts on the done key. Each
// key is a text label over a background drawn every frame; the last row's space, delete and done
// keys are wider, and two of its places hold no key.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/text_entry.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

// Builds a keyboard out of screen elements, reveals it once its panel is ready, and draws the key
// backgrounds and caret by hand. Class load creates the sprites and sound set shared through fixed
// addresses, so it has to run before a draw and unload after the last one. Set-up stores element
// handles and rectangles in the body; draw places its sprites from those rectangles, so label and
// background positions must be changed together. Set-up resolves the body again after creating
// elements and stops if the screen is gone.
GUEST_ROUTINE_ROWS(LISTS_AND_PAUSE_KEYBOARD_CLASS_ROUTINES)

namespace {

constexpr uint32_t TEXT_CLASS = 1, PANEL_CLASS = 2, LOWER_CLASS = 22;
constexpr uint32_t ANCHOR_ALL = 15;
constexpr uint32_t WORD_FRAME = 0, WORD_ENTRY = 1, WORD_KEY = 2;
constexpr int32_t STYLE_CENTRED = 2;
// The panel is created 150 high and set to 232 at the end of set-up. The last grid row runs from
// 17 + 4 * 40 = 177 to 216, so it fits only in the taller panel.
constexpr float TEXT_SIZE = 18.0f, PANEL_OPEN_HEIGHT = 232.0f;
constexpr int32_t BOX_WIDTH = 430, ENTRY_TOP = 84, ENTRY_HEIGHT = 40, PANEL_TOP = 130, PANEL_HEIGHT = 150;
// The horizontal pitch equals the key size, so columns touch; the vertical pitch leaves one unit
// between rows. Column 9 starts at 16 + 9 * 39 = 367 and ends at 406, inside the 430 wide box.
constexpr int32_t KEY_INSET_X = 16, KEY_INSET_Y = 17, KEY_PITCH_X = 39, KEY_PITCH_Y = 40, KEY_SIZE = 39;
// The space key's rectangle inside the panel; delete and done follow it, narrower.
constexpr int32_t SPACE_KEY[4] = {258, 212, 336, 252};
constexpr int32_t NARROWER = 21, TO_DELETE = 80, TO_DONE = 59;
// Fixed coordinates: unlike the entry box and the key panel, the prompt does not follow the
// computed left edge.
constexpr int32_t PROMPT_RECT[4] = {129, 374, 209, 414};
constexpr uint32_t PROMPT_PICTURE = 0, PROMPT_TEXT = 1187;
// Backgrounds are placed by steps from the previously drawn key, apart from the label rectangles.
// Each step is one or two units less than the width of the background before it, so neighbours
// overlap slightly.
constexpr int32_t BACK_INSET = 16, BACK_STEP = 39, BACK_SPACE_STEP = 78, BACK_DONE_STEP = 58;
constexpr float BACK_SIZE = 40.0f, BACK_SPACE_SIZE = 80.0f, BACK_WIDE_SIZE = 60.0f;
constexpr int32_t CARET_LEFT = 16, CARET_DROP = 28;
constexpr int32_t STRIP_RECT[4] = {0, 0, 255, 40}, KEY_RECT[4] = {1, 40, 42, 82}, CARET_RECT[4] = {2, 89, 19, 92};

TextEntryScreen& kb(uint32_t body) { return guest_ref<TextEntryScreen>(body); }
constexpr int32_t LAST_ROW = TEXT_ENTRY_ROWS - 1;
// Row by row: row 4, column 9 is 10 * 4 + 9 = 49, the last key. The handle array and the table of
// key texts share this order.
constexpr int32_t key_index(int32_t row, int32_t column) { return TEXT_ENTRY_COLUMNS * row + column; }

// Reads the rectangle the element holds now, not the one it was requested with. If the handle does
// not resolve, the destination keeps its old contents.
void copy_element_rect(uint32_t element, int32_t (&to)[4]) {
  if (const uint32_t e = resolve_cached(element)) std::memcpy(to, guest_ref<ScreenElement>(e).rect, sizeof to);
}

}  // namespace

void text_entry_setup(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t, uint32_t) {
  screen_object_create_view(handle, record);
  // Written through the header address before the body is resolved, so it takes effect even when
  // the next line returns.
  guest_ref<InstanceHeader>(header).tick = guest_addr::empty_routine;
  if (!(body = resolve_cached(handle))) return;
  {
    // The braces end this reference before the element calls below, after which the body is
    // resolved afresh.
    TextEntryScreen& k = kb(body);
    k.finished = k.keys_shown = k.cursor = 0;
    // A terminator in the first place empties the text; the rest of the buffer is left as it was.
    k.buffer[0] = 0;
    k.cursor_row = LAST_ROW;
    k.cursor_column = KEY_DONE;
    k.word_840 = k.word_844 = k.confirm_time = k.input_gate_ms = k.repeat_ms = 0;
  }
  const Rect ext = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  // The left edge is relative to the safe area, as ext.left is not added here; draw adds it for
  // the backgrounds. With an area 640 wide and a shift of 215, left is 320 - 215 = 105 and the box
  // spans 105 to 535.
  const int32_t left = static_cast<int32_t>(crt_truncate(
      (F87(ext.right - ext.left) * F87(K_FLOAT_HALF()) - F87(guest_read<float>(TEXT_ENTRY_LEFT_SHIFT_ADDR))).v));
  GuestStackFrame frame;
  // One scratch record serves for all the elements made below, one after another.
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  const int32_t entry_rect[4] = {left, ENTRY_TOP, left + BOX_WIDTH, ENTRY_TOP + ENTRY_HEIGHT};

  const uint32_t entry_frame = screen_make_element(handle, element, PANEL_CLASS, entry_rect, ANCHOR_ALL, WORD_FRAME);
  // The new handle is stored only after the body is resolved again. A zero handle is stored too,
  // and set-up then goes on without that element.
  if (!(body = resolve_cached(handle))) return;
  kb(body).entry_frame = entry_frame;
  if (entry_frame) {
    screen_add_element(handle, entry_frame);
    copy_element_rect(entry_frame, kb(body).entry_frame_rect);
  }

  const uint32_t entry_text = screen_make_element(handle, element, TEXT_CLASS, entry_rect, ANCHOR_ALL, WORD_ENTRY);
  if (!(body = resolve_cached(handle))) return;
  kb(body).entry_text = entry_text;
  if (entry_text) {
    screen_add_element(handle, entry_text);
    element_set_word44(entry_text, TEXT_SIZE);
    send_msg_12003(handle, entry_text);
    // Sending a message can run other handlers, so the body is looked up again before it is
    // written.
    if (!(body = resolve_cached(handle))) return;
    copy_element_rect(entry_text, kb(body).entry_text_rect);
  }

  const int32_t panel_rect[4] = {left, PANEL_TOP, left + BOX_WIDTH, PANEL_TOP + PANEL_HEIGHT};
  // Keeps the requested rectangle, whereas the entry rectangles are read back from their elements.
  // Draw uses only its left and top, so the later change of height does not matter there.
  std::memcpy(kb(body).key_panel_rect, panel_rect, sizeof panel_rect);
  const uint32_t panel = screen_make_element(handle, element, PANEL_CLASS, panel_rect, ANCHOR_ALL, WORD_FRAME);
  if (!(body = resolve_cached(handle))) return;
  kb(body).key_panel = panel;
  if (panel) screen_add_element(handle, panel);

  const int32_t px = panel_rect[0], py = panel_rect[1];
  // All 50 places get an element, including the two that stay hidden, so an index maps directly to
  // a row and column.
  for (int32_t r = 0; r < TEXT_ENTRY_ROWS; ++r)
    for (int32_t c = 0; c < TEXT_ENTRY_COLUMNS; ++c) {
      const int32_t x = px + KEY_INSET_X + KEY_PITCH_X * c, y = py + KEY_INSET_Y + KEY_PITCH_Y * r;
      const int32_t rect[4] = {x, y, x + KEY_SIZE, y + KEY_SIZE};
      const int32_t i = key_index(r, c);
      const uint32_t key = screen_make_element(handle, element, TEXT_CLASS, rect, ANCHOR_ALL, WORD_KEY);
      if (!(body = resolve_cached(handle))) return;
      kb(body).keys[i] = key;
      if (!key) continue;
      screen_add_element(handle, key);
      // The text indices are four-byte words, so key 12 reads its index at byte offset 48.
      text_element_set_text(key, guest_read<int32_t>(TEXT_ENTRY_KEY_TEXTS_ADDR + 4 * static_cast<uint32_t>(i)),
                            STYLE_CENTRED);
      element_set_word44(key, TEXT_SIZE);
      // Keys start with the flag off; the first draw that finds the panel open turns it on.
      set_instance_flag2(key, 0);
    }
  if (!(body = resolve_cached(handle))) return;
  kb(body).word_824 = 4;

  // The space, delete and done keys: wider than the grid's and side by side.
  int32_t wide[4] = {px + SPACE_KEY[0], py + SPACE_KEY[1], px + SPACE_KEY[2], py + SPACE_KEY[3]};
  // Captures wide and body by reference, so each call writes the rectangle as it stands at that
  // moment, straight into the element.
  const auto place = [&](int32_t column) {
    if (const uint32_t e = resolve_cached(kb(body).keys[key_index(LAST_ROW, column)]))
      std::memcpy(guest_ref<ScreenElement>(e).rect, wide, sizeof wide);
  };
  place(KEY_SPACE);
  // Narrowed once and then only shifted. Relative to the panel, space spans 258 to 336, delete 338
  // to 395 and done 397 to 454, with gaps of two units.
  wide[2] -= NARROWER;
  wide[0] += TO_DELETE, wide[2] += TO_DELETE;
  place(KEY_DELETE);
  wide[0] += TO_DONE, wide[2] += TO_DONE;
  place(KEY_DONE);
  element_set_height(panel, PANEL_OPEN_HEIGHT);

  const uint32_t prompt = screen_make_element(handle, element, LOWER_CLASS, PROMPT_RECT, ANCHOR_ALL, WORD_FRAME);
  if (!(body = resolve_cached(handle))) return;
  kb(body).lower_element = prompt;
  // The prompt comes last, so if it cannot be made the keyboard itself is already complete.
  if (!prompt) return;
  screen_add_element(handle, prompt);
  element22_set_picture(prompt, PROMPT_PICTURE);
  element_set_word52_56(prompt, PROMPT_TEXT, 0xFFFFFFFFu);
  set_instance_flag2(prompt, 1);
}

// Works from a copy of the body, because the handles are still needed after the first destroying
// call.
void text_entry_teardown(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The elements' own handles are read before they go; their slots are freed by the first step,
  // and a freed slot's handle no longer names an object.
  const TextEntryScreen k = kb(body);
  screen_destroy_elements(handle);
  destroy_object(k.entry_frame);
  destroy_object(k.entry_text);
  destroy_object(k.key_panel);
  for (const uint32_t key : k.keys)
    if (key) destroy_object(key);
}

void text_entry_draw(uint32_t, uint32_t handle, uint32_t body, uint32_t, uint32_t, uint32_t) {
  // keys_shown makes the reveal happen once, so later draws do not reset the flags of the keys.
  // Until the panel's word turns nonzero the labels stay hidden.
  if (!kb(body).keys_shown && element_word_80(kb(body).key_panel)) {
    for (uint32_t i = 0; i < TEXT_ENTRY_KEYS; ++i) set_instance_flag2(kb(body).keys[i], 1);
    // The loop above turned on every place, so the two without a key are turned off again
    // afterwards.
    set_instance_flag2(kb(body).keys[key_index(LAST_ROW, KEY_HIDDEN_A)], 0);
    set_instance_flag2(kb(body).keys[key_index(LAST_ROW, KEY_HIDDEN_B)], 0);
    // Names the done key directly rather than reading the cursor; this agrees with set-up, which
    // starts the cursor there, so a new starting key must be changed in both places.
    send_msg_12003(handle, kb(body).keys[key_index(LAST_ROW, KEY_DONE)]);
    kb(body).keys_shown = 1;
  }
  // Drawing and highlighting elements destroys nothing: the body stays the screen's.
  screen_draw_elements(handle);
  const TextEntryScreen k = kb(body);
  const Rect ext = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  // A reference to the shared sprite record, not a copy: a width written here stays for later
  // draws, so the loop sets it for each key.
  SpriteRecord& back = guest_ref<SpriteRecord>(TEXT_ENTRY_KEY_SPRITE_ADDR);
  for (int32_t r = 0; r < TEXT_ENTRY_ROWS; ++r) {
    int32_t x = ext.left + k.key_panel_rect[0] + BACK_INSET;
    const int32_t y = ext.top + k.key_panel_rect[1] + BACK_INSET + KEY_PITCH_Y * r;
    for (int32_t c = 0; c < TEXT_ENTRY_COLUMNS; ++c) {
      float width = BACK_SIZE;
      if (r == LAST_ROW) {
        // Skips before x is advanced, so a hidden place takes no room in the row.
        if (c == KEY_HIDDEN_A || c == KEY_HIDDEN_B) continue;
        if (c == KEY_SPACE) width = BACK_SPACE_SIZE;
        if (c == KEY_DELETE || c == KEY_DONE) width = BACK_WIDE_SIZE;
      }
      // From a drawn key at x 300, delete lands at 378 and done, as the next drawn key, at 436.
      // Column 0 takes no step because x already holds the inset.
      if (r == LAST_ROW && c == KEY_DELETE) x += BACK_SPACE_STEP;
      else if (r == LAST_ROW && c == KEY_DONE) x += BACK_DONE_STEP;
      else if (c > 0) x += BACK_STEP;
      back.width = width;
      sprite_draw(TEXT_ENTRY_KEY_SPRITE_ADDR, static_cast<float>(x), static_cast<float>(y));
    }
  }
  // cursor is a character count, turned here into the scaled width of the text before it. If the
  // element is gone or has no text the width is 0 and the caret sits 16 units from the rectangle's
  // left.
  const F87 w = text_element_text_width(k.entry_text, static_cast<int32_t>(k.cursor)) *
                F87(guest_read<float>(DAMAGE_FACTOR_LEVEL2_ADDR));
  // Uses the rectangle read back from the entry element, with no safe-area origin added, unlike
  // the key backgrounds.
  sprite_draw(TEXT_ENTRY_CARET_SPRITE_ADDR, static_cast<float>(F87(k.entry_text_rect[0] + CARET_LEFT) + w),
              static_cast<float>(k.entry_text_rect[1] + CARET_DROP));
}

void text_entry_class_load() {
  guest_write<uint32_t>(TEXT_ENTRY_SOUND_SET_ADDR, make_sound_set(LIST_BOX_SOUND_NAME_ADDR));
  screen_load_sprite(TEXT_ENTRY_STRIP_SPRITE_ADDR, TEXT_ENTRY_STRIP_TEXTURE_NAME_ADDR, STRIP_RECT, 0);
  // Only the strip is drawn about its centre; the key and caret positions computed in draw rely on
  // their origins being left alone.
  sprite_center_origin(TEXT_ENTRY_STRIP_SPRITE_ADDR);
  screen_load_sprite(TEXT_ENTRY_KEY_SPRITE_ADDR, TEXT_ENTRY_KEY_TEXTURE_NAME_ADDR, KEY_RECT, 0);
  // A second reference to the same texture.
  screen_load_sprite(TEXT_ENTRY_CARET_SPRITE_ADDR, TEXT_ENTRY_KEY_TEXTURE_NAME_ADDR, CARET_RECT, 0);
}

void text_entry_class_unload() {
  release_and_clear_handle(TEXT_ENTRY_STRIP_SPRITE_ADDR);
  release_and_clear_handle(TEXT_ENTRY_KEY_SPRITE_ADDR);
  release_and_clear_handle(TEXT_ENTRY_CARET_SPRITE_ADDR);
  // The sound set's word is released but not cleared; the next class load overwrites it.
  release_resource(guest_read<uint32_t>(TEXT_ENTRY_SOUND_SET_ADDR));
}

uint32_t text_entry_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time) {
  // The four routines take their arguments in different orders, and all are plain 32-bit words, so
  // a swapped pair would still compile. Check each call against its signature when changing one.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { text_entry_setup(c.body, c.data, c.header, c.handle, c.time, c.sender); },
      [](const ScreenCall& c) { text_entry_draw(c.header, c.handle, c.body, c.data, c.time, c.sender); },
      [](const ScreenCall& c) { text_entry_update(c.body, c.header, c.handle, c.data, c.time, c.sender); },
      [](const ScreenCall& c) { text_entry_teardown(c.body, c.handle, c.header, c.data, c.time, c.sender); }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
// These return guest addresses, not host function pointers, which is the form the class table is
// given.
uint32_t keyboard_handler_word() { return guest_addr::text_entry_handle_message; }
uint32_t keyboard_load_word() { return guest_addr::text_entry_class_load; }
uint32_t keyboard_unload_word() { return guest_addr::text_entry_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, TEXT_ENTRY_CLASS, &keyboard_handler_word, &keyboard_load_word, &keyboard_unload_word);
