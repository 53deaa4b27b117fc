// Level-end screen
// Screen class 27: the pause screen a one-player level opens at its end. A title picture, two
// choice panels side by side (play the level again, or leave it) and the information screen of
// class 5 above them; while it is open the in-game display is hidden, vibration is off and the
// level's streamed sound replaces the running cue. Its input is level_end_input.cpp, its stream
// level_end_stream.cpp.
#include <cstring>

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// Keeps the screen's state in a guest body that is reached through an object handle. Class load
// fills the shared sprites and sounds, setup builds the elements and stores their handles in the
// body, draw works from those fields, and teardown destroys what they name. After calls that
// create or message objects, setup, draw and screen27_show_panel resolve the body again before
// using it, and give up when that yields 0. Setup runs screen27_show_panel once, and the input
// update runs it again when the highlight moves. The stream state word tells teardown whether
// there is a sound to stop.
constexpr uint32_t TEXTURE_TYPE = 1;
constexpr uint32_t TEXT_CLASS = 1, CHOICE_FRAME_CLASS = 2, ARROW_CLASS = 3, PICTURE_LABEL_CLASS = 22;
constexpr uint32_t PLACED_IN_EXTENT = 15;  // anchor bits: offset by the extent's left and top
constexpr int32_t LEVEL_PANEL_WIDTH = 330, LEVEL_PANEL_HEIGHT = 260, PANEL_TOP = 75;
constexpr int32_t TITLE_Y = 25;
constexpr int32_t HINT_RECT[2] = {80, 40};
// Both are offsets from the extent's left and top. With the 80 by 40 size, B covers x 290 to 370
// and A covers x 381 to 461, so B stands to the left of A.
constexpr int32_t HINT_A_AT[2] = {381, 374}, HINT_B_AT[2] = {290, 374};
constexpr uint32_t HINT_A_PICTURE = 6, HINT_B_PICTURE = 7, HINT_A_TEXT = 874, HINT_B_TEXT = 873;
constexpr int32_t CHOICE_HEIGHT = 52, CHOICES_TOP = 352;
constexpr int32_t CHOICE_WIDTH[2] = {314, 190}, CHOICE_LEFT[2] = {7, 336};
constexpr int32_t CHOICE_TEXT[2] = {841, 843};
constexpr int32_t CHOICE_TEXT_STYLE = 2;
constexpr float CHOICE_TEXT_SIZE = 16.0f;
constexpr int32_t TITLE_RECT[4] = {0, 0, 255, 63}, HEADER_RECT[4] = {2, 5, 227, 32};
constexpr float HEADER_WIDTH = 298.0f;
constexpr float MOVE_NEAR = 500.0f, MOVE_FAR = 1000.0f;

LevelEndScreenBody& screen(uint32_t body) { return guest_ref<LevelEndScreenBody>(body); }
uint32_t& hud_visible() { return guest_ref<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR); }


// Sets up a sprite over part of a texture, with one mirror value passed for both axes. The texture
// is stored in the sprite before the frame test, so it is recorded there even when no stack space
// is left for the rectangle.
void load_sprite(uint32_t sprite, uint32_t name, const int32_t rect[4], uint32_t mirror) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
  guest_ref<SpriteRecord>(sprite).texture = texture;
  if (!r) return;
  set_rect(r, rect[0], rect[1], rect[2], rect[3]);
  sprite_set_texture_rect(sprite, texture, r, mirror, mirror);
}

// An element of `cls` over `rect` (absolute unless `anchor`), added to the screen at once when
// `add`; 0 when it could not be made.
uint32_t make_element(uint32_t handle, uint32_t record, uint32_t cls, const int32_t rect[4], uint32_t anchor,
                      uint32_t class_word, bool add = true) {
  // Setup passes the same record for one element after another, so it is cleared here to keep
  // fields of the previous element out of the next.
  std::memset(g2h(record), 0, ELEMENT_RECORD_BYTES);
  set_rect(record, rect[0], rect[1], rect[2], rect[3]);
  ElementInitRecord& r = guest_ref<ElementInitRecord>(record);
  // This field carries the anchor bits here: 0 leaves the rectangle absolute, PLACED_IN_EXTENT
  // makes it relative to the extent.
  r.scale = anchor;
  r.owner = handle;
  r.class_word = class_word;
  const uint32_t element = create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
  if (element && add) screen_add_element(handle, element);
  return element;
}

uint32_t make_hint(uint32_t handle, uint32_t record, const int32_t at[2], uint32_t picture, uint32_t text) {
  const int32_t rect[4] = {at[0], at[1], at[0] + HINT_RECT[0], at[1] + HINT_RECT[1]};
  const uint32_t h = make_element(handle, record, PICTURE_LABEL_CLASS, rect, PLACED_IN_EXTENT, 0);
  if (h) {
    element22_set_picture(h, picture);
    element_set_word52_56(h, text, 0xFFFFFFFFu);
  }
  return h;
}

}  // namespace

void screen27_class_load() {
  acquire_class(ELEMENT_GROUP, CHOICE_FRAME_CLASS);
  acquire_class(ELEMENT_GROUP, TEXT_CLASS);
  acquire_class(ELEMENT_GROUP, ARROW_CLASS);
  load_sprite(LEVEL_END_TITLE_SPRITE_ADDR, LEVEL_END_TITLE_NAME_ADDR, TITLE_RECT, 0);
  sprite_center_origin(LEVEL_END_TITLE_SPRITE_ADDR);
  load_sprite(LEVEL_END_HEADER_SPRITE_ADDR, LIST_MENU_STRIP_TEXTURE_ADDR, HEADER_RECT, 1);
  SpriteRecord& header = guest_ref<SpriteRecord>(LEVEL_END_HEADER_SPRITE_ADDR);
  // Works on the height already in the sprite, so it must come after load_sprite. The sum is made
  // in double and narrowed to float once.
  header.height = static_cast<float>(static_cast<double>(header.height) + static_cast<double>(K_LERP_CORR_B()));
  // Replaces the width outright, so a strip cut from x 2 to 227 of the texture is drawn 298 wide.
  header.width = HEADER_WIDTH;
  // The handle is kept in a guest word because the input update reads it there to play the press
  // sound, and class unload reads it there to release it.
  guest_write<uint32_t>(LEVEL_END_PRESS_SOUND_ADDR, make_sound_set(LEVEL_END_PRESS_NAME_ADDR));
  load_sound_set(LEVEL_END_MOVE_SOUNDS_ADDR, 2, LEVEL_END_MOVE_NAME_ADDR, MOVE_NEAR, MOVE_FAR);
}

// Counterpart of screen27_class_load: the three element classes, both sprites, the press sound and
// the move sound list are each given back once.
void screen27_class_unload() {
  release_class(ELEMENT_GROUP, CHOICE_FRAME_CLASS);
  release_class(ELEMENT_GROUP, TEXT_CLASS);
  release_class(ELEMENT_GROUP, ARROW_CLASS);
  release_and_clear_handle(LEVEL_END_TITLE_SPRITE_ADDR);
  release_and_clear_handle(LEVEL_END_HEADER_SPRITE_ADDR);
  release_resource(guest_read<uint32_t>(LEVEL_END_PRESS_SOUND_ADDR));
  release_resource_list(LEVEL_END_MOVE_SOUNDS_ADDR);
}

void screen27_setup(uint32_t record, uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  hud_visible() = 0;
  // The safe rectangle is written into the caller's record first, because the view is then created
  // from that record.
  copy_rect(record, SCREEN_SAFE_RECT_ADDR);
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  {
    LevelEndScreenBody& s = screen(body);
    s.selected_choice = 0;
    s.show_title = s.show_header = 1;
  }
  const uint32_t saved = vibration_enabled();
  if (!(body = resolve_cached(handle))) return;
  screen(body).saved_vibration = saved;
  set_vibration_enabled(0);
  const Rect r = screen(body).head.rect;
  const int32_t cx = screen_centre_x(r.left, r.right);
  set_rect(body + offsetof(LevelEndScreenBody, panel_rect), 0, 0, LEVEL_PANEL_WIDTH, LEVEL_PANEL_HEIGHT);
  // The panel is centred on the screen rectangle. With a centre of 320 and a top of 0, it runs
  // from x 155 to 485 and from y 75 to 335, which ends above the choices at y 352.
  offset_rect(body + offsetof(LevelEndScreenBody, panel_rect), cx - LEVEL_PANEL_WIDTH / 2, r.top + PANEL_TOP);

  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  const uint32_t hint_a = make_hint(handle, element, HINT_A_AT, HINT_A_PICTURE, HINT_A_TEXT);
  const uint32_t hint_b = make_hint(handle, element, HINT_B_AT, HINT_B_PICTURE, HINT_B_TEXT);
  uint32_t frames[2], texts[2];
  for (uint32_t i = 0; i < 2; ++i) {
    // Choices use absolute rectangles, so the screen's left and top are added here, unlike the
    // hints. From a left and top of 0, choice 0 covers x 7 to 321, choice 1 covers x 336 to 526,
    // and both cover y 352 to 404.
    const int32_t left = r.left + CHOICE_LEFT[i], top = r.top + CHOICES_TOP;
    const int32_t rect[4] = {left, top, left + CHOICE_WIDTH[i], top + CHOICE_HEIGHT};
    frames[i] = make_element(handle, element, CHOICE_FRAME_CLASS, rect, 0, 0);
    // The text joins the screen once its size and text are set.
    texts[i] = make_element(handle, element, TEXT_CLASS, rect, 0, 1, false);
    if (texts[i]) {
      element_set_word44(texts[i], CHOICE_TEXT_SIZE);
      text_element_set_text(texts[i], CHOICE_TEXT[i], CHOICE_TEXT_STYLE);
      screen_add_element(handle, texts[i]);
    }
  }
  // The new handles wait in locals until all elements exist, so one resolve is enough before they
  // are written to the body.
  if (!(body = resolve_cached(handle))) return;
  {
    LevelEndScreenBody& s = screen(body);
    s.hint_icon_a = hint_a;
    s.hint_icon_b = hint_b;
    for (uint32_t i = 0; i < 2; ++i) {
      s.option_frames[i] = frames[i];
      s.option_texts[i] = texts[i];
    }
  }
  // Still the 0 written earlier in setup, so it is a valid index. Message 12003 goes to the frame
  // and text of the chosen option, as it does when the input update changes the choice.
  const int32_t chosen = screen(body).selected_choice;
  send_msg_12003(handle, screen(body).option_frames[chosen]);
  if (!(body = resolve_cached(handle))) return;
  send_msg_12003(handle, screen(body).option_texts[chosen]);
  if (!(body = resolve_cached(handle))) return;
  // Must follow the storing of the element handles, since it sets flags on the elements through
  // those fields.
  screen27_show_panel(body, handle, 4);
  vibration_stop_all();
  // The stream is picked only when the level has an index other than -1, and the running cue is
  // stopped only when the pick succeeds. Otherwise the cue plays on and the state word is left
  // alone.
  if (level_stream_index() != -1 && screen27_pick_stream()) {
    sound_cue_stop();
    level_stream_state() = 0;
  }
}

// Replaces the information screen. Mode 4 opens the status list over the panel rectangle; another
// mode opens nothing and leaves the header picture on.
void screen27_show_panel(uint32_t body, uint32_t handle, int32_t mode) {
  if (const uint32_t info = screen(body).info_screen) {
    destroy_object(info);
    if (!(body = resolve_cached(handle))) return;
  }
  // Cleared before anything that can return early, so the body does not keep the handle of the
  // screen just destroyed. A panel_mode of -1 likewise stands until the new mode is in place.
  screen(body).info_screen = 0;
  screen(body).panel_mode = -1;
  set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return;
  child_screen_record(record, screen(body).head.pad, handle);
  // A copy, so the loops below do not depend on the body staying put while the elements are
  // called. Handles are 0 for elements that could not be made, hence the tests.
  const LevelEndScreenBody b = screen(body);
  for (uint32_t e : {b.hint_icon_a, b.hint_icon_b})
    if (e) set_instance_flag2(e, 0);
  for (uint32_t e : {b.option_frames[0], b.option_texts[0], b.option_frames[1], b.option_texts[1]})
    if (e) set_instance_flag2(e, 1);
  if (!(body = resolve_cached(handle))) return;
  screen(body).show_title = screen(body).show_header = 1;
  uint32_t info = 0;
  if (mode == 4) {
    // Receives an address inside the body, so the body has to be freshly resolved at this point.
    info = status_list_open(record, body + offsetof(LevelEndScreenBody, panel_rect));
    if (!(body = resolve_cached(handle))) return;
    screen(body).info_screen = info;
    screen(body).show_header = 0;
  }
  // Set for every mode, even if no screen was opened, which is why draw tests info_screen as well.
  screen(body).info_open = 1;
  screen(body).panel_mode = mode;
}

// Draws from back to front: the information screen, the elements, then the title and header
// sprites. The rectangle is copied first, so it stays usable across the calls.
void screen27_draw(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  const Rect r = screen(body).head.rect;
  const int32_t cx = screen_centre_x(r.left, r.right);
  if (screen(body).info_open && screen(body).info_screen) {
    send_message(MSG_SCREEN_DRAW, handle, screen(body).info_screen, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  const LevelEndScreenBody s = screen(body);
  // Class load centres the title sprite's origin, so this point is the middle of the picture, 25
  // below the screen's top.
  if (s.show_title) sprite_draw(LEVEL_END_TITLE_SPRITE_ADDR, static_cast<float>(cx), static_cast<float>(r.top + TITLE_Y));
  if (s.show_header) {
    const F87 c0(K_LEVEL_END_HEADER_X()), c4(guest_read<float>(ROLL_ARRIVE_MARGIN_ADDR)),
        c8(guest_read<float>(LIST_MENU_STRIP_INSET_ADDR));
    // The sum is held in F87 and narrowed to float only at the end, so it is rounded to float
    // once.
    const float x = static_cast<float>(F87(s.panel_rect[0]) + c8 - c0);
    const float y = static_cast<float>(F87(s.panel_rect[1]) - c8 + c4);
    sprite_draw(LEVEL_END_HEADER_SPRITE_ADDR, x, y);
  }
}

void screen27_teardown(uint32_t body, uint32_t, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  // The display word is restored only when no sequence is active; otherwise it keeps its present
  // value.
  if (guest_read<uint32_t>(ACTIVE_SEQUENCE_ADDR) == 0) hud_visible() = 1;
  // Copied before the elements are destroyed, because the handles are still needed afterwards.
  const LevelEndScreenBody s = screen(body);
  screen_destroy_elements(handle);
  if (s.info_screen) destroy_object(s.info_screen);
  for (uint32_t e : {s.hint_icon_a, s.hint_icon_b, s.option_frames[0], s.option_texts[0], s.option_frames[1],
                     s.option_texts[1]})
    if (e) destroy_object(e);
  // Setup writes 0 here once it has picked a stream. Resetting to -1 after the stop keeps a later
  // teardown from stopping it again.
  if (level_stream_state() != -1) {
    stop_stream_sound();
    level_stream_state() = -1;
  }
}

uint32_t screen27_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  // The routines take their arguments in different orders, so each lambda unpacks the call for its
  // own routine; setup, for example, takes the message data first, as its record.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { screen27_setup(c.data, c.body, c.handle, c.header, c.time, c.sender); },
      [](const ScreenCall& c) { screen27_draw(c.body, c.handle, c.header, c.data, c.time, c.sender); },
      [](const ScreenCall& c) { screen27_update(c.body, c.header, c.handle, c.data, c.time, c.sender); },
      [](const ScreenCall& c) { screen27_teardown(c.body, c.header, c.handle, c.data, c.time, c.sender); },
      nullptr, nullptr, true};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
// These give the class table guest addresses of the routines, not host function pointers.
uint32_t screen27_handler_word() { return guest_addr::screen27_handle_message; }
uint32_t screen27_load_word() { return guest_addr::screen27_class_load; }
uint32_t screen27_unload_word() { return guest_addr::screen27_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 27, &screen27_handler_word, &screen27_load_word, &screen27_unload_word);
