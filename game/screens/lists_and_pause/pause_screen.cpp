// One-player pause screen
// Screen class 4: the screen the pause opens over the frozen scene in a one-player game. A banner
// at the top, a panel showing one of the pages (pause_pages.cpp), three tabs under the panel and
// two button prompts. While it is open the in-game display is hidden and vibration is off; it
// closes itself, and its disappearance ends the pause.
#include <cstring>

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/vibration.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t TEXTURE_TYPE = 1;
constexpr uint32_t TEXT_CLASS = 1, PANEL_ELEMENT_CLASS = 2, MARK_CLASS = 3, PROMPT_ELEMENT_CLASS = 22;
constexpr uint32_t PROMPT_ANCHOR = 15;
// The width, height and top are repeated in pause_pages.cpp for the menu's list box (330, 260,
// 75). Change both places together, or the list no longer matches the panel.
constexpr int32_t PAUSE_PANEL_WIDTH = 330, PAUSE_PANEL_HEIGHT = 260, PANEL_TOP = 75, BANNER_Y = 25;
// Prompt corners are used as they stand, while the tab offsets below are added to the view
// rectangle's corner. Prompt 0 covers x 381 to 461 and y 374 to 414.
constexpr int32_t PROMPT_AT[2][2] = {{381, 374}, {290, 374}}, PROMPT_SIZE[2] = {80, 40};
constexpr uint32_t PROMPT_PICTURE[2] = {6, 7}, PROMPT_TEXT[2] = {874, 873};
// With the view's corner at (0, 0) the tabs span x 7 to 164, 175 to 365 and 375 to 532, and y 352
// to 404.
constexpr int32_t TAB_LEFT[3] = {7, 175, 375}, TAB_WIDTH[3] = {157, 190, 157}, TAB_TOP = 352, TAB_HEIGHT = 52;
constexpr int32_t TAB_TEXT[3] = {846, 847, 848};
constexpr int32_t TAB_TEXT_STYLE = 2;
constexpr float TAB_TEXT_SIZE = 16.0f;
constexpr int32_t BANNER_RECT[4] = {0, 33, 256, 64}, HEADER_RECT[4] = {2, 5, 226, 32};
constexpr float HEADER_WIDTH = 300.0f;
// Has to agree with the starting tab in setup: TAB_PAGE in pause_pages.cpp gives page 4 for tab 2.
// If they differ, the marked tab does not belong to the page shown.
constexpr int32_t FIRST_PAGE = 4;
constexpr uint32_t LOG_PLACEMENT = 9;

PauseScreen& screen(uint32_t body) { return guest_ref<PauseScreen>(body); }

}  // namespace

// The rectangle is copied to guest memory because the sprite routine takes it by guest address. If
// the frame has no room, the sprite record is left as it was.
void screen_load_sprite(uint32_t sprite, uint32_t name, const int32_t rect[4], uint32_t mirror) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
  if (!r) return;
  set_rect(r, rect[0], rect[1], rect[2], rect[3]);
  sprite_set_texture_rect(sprite, texture, r, mirror, mirror);
}

// Fills the whole record on each call, so a caller can reuse one record for a run of elements, as
// setup does. The result can be 0, and a new element still has to be attached with
// screen_add_element.
uint32_t screen_make_element(uint32_t handle, uint32_t record, uint32_t cls, const int32_t rect[4], uint32_t anchor,
                             uint32_t class_word) {
  guest_ref<ElementInitRecord>(record) = ElementInitRecord{{rect[0], rect[1], rect[2], rect[3]}, anchor, handle, class_word};
  return create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
}

void pause_screen_class_load() {
  acquire_class(ELEMENT_GROUP, PANEL_ELEMENT_CLASS);
  acquire_class(ELEMENT_GROUP, TEXT_CLASS);
  acquire_class(ELEMENT_GROUP, MARK_CLASS);
  screen_load_sprite(PAUSE_BANNER_SPRITE_ADDR, PAUSE_BANNER_NAME_ADDR, BANNER_RECT, 0);
  sprite_center_origin(PAUSE_BANNER_SPRITE_ADDR);
  screen_load_sprite(PAUSE_HEADER_SPRITE_ADDR, LIST_MENU_STRIP_TEXTURE_ADDR, HEADER_RECT, 1);
  SpriteRecord& header = guest_ref<SpriteRecord>(PAUSE_HEADER_SPRITE_ADDR);
  header.width = HEADER_WIDTH;
  // The new height builds on the one already in the record, so this has to come after the load.
  header.height = static_cast<float>(F87(header.height) + F87(K_LERP_CORR_B()));
  // pause_screen_update hands this set to play_sound_requests, which it calls before the page
  // input, so a sound requested by that input waits for a later update.
  pause_sounds().confirm = make_sound_set(PAUSE_CONFIRM_SOUND_NAME_ADDR);
  pause_sounds().back = make_sound_set(PAUSE_BACK_SOUND_NAME_ADDR);
  pause_sounds().move = make_sound_set(PAUSE_MOVE_SOUND_NAME_ADDR);
  panel_load_open_sound();
}

// Gives back what the load took, one for one; a class, sprite or sound added there needs its
// release here.
void pause_screen_class_unload() {
  release_class(ELEMENT_GROUP, PANEL_ELEMENT_CLASS);
  release_class(ELEMENT_GROUP, TEXT_CLASS);
  release_class(ELEMENT_GROUP, MARK_CLASS);
  release_and_clear_handle(PAUSE_BANNER_SPRITE_ADDR);
  release_and_clear_handle(PAUSE_HEADER_SPRITE_ADDR);
  release_resource(pause_sounds().confirm);
  release_resource(pause_sounds().back);
  release_resource(pause_sounds().move);
  panel_release_open_sound();
}

void pause_screen_setup(uint32_t body, uint32_t handle, uint32_t record) {
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 0);
  // Overwrites the rectangle the opener sent, so the view is made from the safe rectangle.
  copy_rect(record, SCREEN_SAFE_RECT_ADDR);
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  {
    PauseScreen& s = screen(body);
    s.tab = 2;
    s.last_item = 1;
    s.show_banner = s.show_header = 1;
    // A pooled body is not cleared: the page words are set before the first page is built.
    s.page_child = s.page_shown = 0;
    // With -1, pause_screen_update returns before it looks up a page's input case.
    s.page = -1;
  }
  // Read before the switch-off below; afterwards the earlier setting would be lost.
  const uint32_t saved = vibration_enabled();
  if (!(body = resolve_cached(handle))) return;
  screen(body).saved_vibration = saved;
  screen(body).show_backdrop = 0;
  set_vibration_enabled(0);
  if (!(body = resolve_cached(handle))) return;
  const Rect r = screen(body).head.rect;
  const int32_t cx = screen_centre_x(r.left, r.right);
  const uint32_t panel = body + offsetof(PauseScreen, panel_rect);
  set_rect(panel, 0, 0, PAUSE_PANEL_WIDTH, PAUSE_PANEL_HEIGHT);
  // With cx at 320 and a view top of 0, the panel covers x 155 to 485 and y 75 to 335.
  offset_rect(panel, cx - PAUSE_PANEL_WIDTH / 2, r.top + PANEL_TOP);

  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!element || !position) return;
  uint32_t prompts[2], frames[3], labels[3];
  for (uint32_t i = 0; i < 2; ++i) {
    const int32_t rect[4] = {PROMPT_AT[i][0], PROMPT_AT[i][1], PROMPT_AT[i][0] + PROMPT_SIZE[0],
                             PROMPT_AT[i][1] + PROMPT_SIZE[1]};
    prompts[i] = screen_make_element(handle, element, PROMPT_ELEMENT_CLASS, rect, PROMPT_ANCHOR, 0);
    // The 0 stays in the array and goes into the body, where the later loops pass over it; the
    // screen still opens without this prompt.
    if (!prompts[i]) continue;
    screen_add_element(handle, prompts[i]);
    element22_set_picture(prompts[i], PROMPT_PICTURE[i]);
    element_set_word52_56(prompts[i], PROMPT_TEXT[i], 0xFFFFFFFFu);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    const int32_t left = r.left + TAB_LEFT[i], top = r.top + TAB_TOP;
    const int32_t rect[4] = {left, top, left + TAB_WIDTH[i], top + TAB_HEIGHT};
    frames[i] = screen_make_element(handle, element, PANEL_ELEMENT_CLASS, rect, 0, 0);
    if (frames[i]) screen_add_element(handle, frames[i]);
    labels[i] = screen_make_element(handle, element, TEXT_CLASS, rect, 0, 1);
    if (!labels[i]) continue;
    element_set_word44(labels[i], TAB_TEXT_SIZE);
    text_element_set_text(labels[i], TAB_TEXT[i], TAB_TEXT_STYLE);
    screen_add_element(handle, labels[i]);
  }
  // The handles wait in local arrays until here, because creating elements may leave the earlier
  // body address stale.
  if (!(body = resolve_cached(handle))) return;
  {
    PauseScreen& s = screen(body);
    std::memcpy(s.prompts, prompts, sizeof prompts);
    std::memcpy(s.tab_frames, frames, sizeof frames);
    std::memcpy(s.tab_labels, labels, sizeof labels);
  }
  const int32_t tab = screen(body).tab;
  // The starting tab gets the message that pause_screen_tab_input later sends to a newly chosen
  // tab; the tab being left gets 12004 there.
  send_msg_12003(handle, frames[tab]);
  send_msg_12003(handle, labels[tab]);
  // Has to follow the copying of the handles above: building a page sets flags on the prompts and
  // tabs through the body's arrays, which until then may hold a former user's words.
  pause_screen_set_page(handle, FIRST_PAGE);
  // The log's frame is placed once, here. Page 3 creates no child of its own; its update and draw
  // are forwarded to the log.
  guest_write<float>(position, static_cast<float>(F87(cx) - F87(guest_read<float>(LOADING_BLOCK_SHIFT_ADDR))));
  guest_write<float>(position + 4, 0.0f);
  guest_write<float>(position + 8,
                     static_cast<float>(F87(r.top + PANEL_TOP) - F87(guest_read<float>(PAUSE_LOG_RISE_ADDR))));
  message_log_build_frame(position, LOG_PLACEMENT);
  // Comes after the first page is built, since pause_screen_set_page sets the vibration switch
  // from the player's option.
  vibration_stop_all();
}

void pause_screen_teardown(uint32_t body, uint32_t handle) {
  // The in-game display comes back unless a sequence is active; in that case the word is left
  // alone.
  if (guest_read<uint32_t>(ACTIVE_SEQUENCE_ADDR) == 0) guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 1);
  // A copy, because the body may change or go while the objects are destroyed and the handles are
  // still needed below.
  const PauseScreen s = screen(body);
  screen_destroy_elements(handle);
  // The list box may also be the current page child. Its word is cleared so that the next pause
  // builds a new list instead of reusing a destroyed handle.
  if (const uint32_t list = pause_list_box()) {
    destroy_object(list);
    pause_list_box() = 0;
  }
  // The children are already free by now; destroying a free slot does nothing.
  for (uint32_t e : {s.page_child, s.prompts[0], s.prompts[1], s.tab_frames[0], s.tab_labels[0], s.tab_frames[1],
                     s.tab_labels[1], s.tab_frames[2], s.tab_labels[2]})
    if (e) destroy_object(e);
}

void pause_screen_draw(uint32_t body, uint32_t handle) {
  const Rect r = screen(body).head.rect;
  const int32_t cx = screen_centre_x(r.left, r.right);
  // Worked out again at each draw, so the flag follows pads being plugged in or pulled out.
  guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, count_connected_pads() != 0 ? 1u : 0u);
  if (!(body = resolve_cached(handle))) return;
  // pause_screen_set_page gives page 3 no child, which is what sends it to the second branch. In
  // both branches the shade is drawn before the page's content.
  if (screen(body).page_shown && screen(body).page_child) {
    if (screen(body).show_backdrop) panel_draw_screen_shade();
    send_message(MSG_SCREEN_DRAW, handle, screen(body).page_child, 0, 0);
  } else if (screen(body).page == 3) {
    panel_draw_screen_shade();
    message_log_send_draw();
  }
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  const PauseScreen s = screen(body);
  if (s.show_banner) sprite_draw(PAUSE_BANNER_SPRITE_ADDR, static_cast<float>(cx), static_cast<float>(r.top + BANNER_Y));
  if (s.show_header) {
    // The header moves right and up from the panel's corner by the same amount, a - b. With a
    // corner of (155, 75), a of 10 and b of 3, it is drawn at (162, 68).
    const F87 a(guest_read<float>(LIST_MENU_STRIP_INSET_ADDR)), b(guest_read<float>(ROLL_ARRIVE_MARGIN_ADDR));
    sprite_draw(PAUSE_HEADER_SPRITE_ADDR, static_cast<float>(F87(s.panel_rect[0]) + a - b),
                static_cast<float>(F87(s.panel_rect[1]) - a + b));
  }
}

// pause_screen_set_page passes 1 at the start of a page change, then 0 for its cases 0 and 1,
// whose pages do without the tabs.
void pause_screen_show_tabs(uint32_t body, uint32_t flag) {
  const PauseScreen s = screen(body);
  // A tab element that could not be made is passed over.
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t e : {s.tab_frames[i], s.tab_labels[i]})
      if (e) set_instance_flag2(e, flag);
}

uint32_t pause_screen_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t time) {
  // Setup, draw, update and teardown by position. Unlike the menu hub, this class has no scene-end
  // routine and sets the trailing flag.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { pause_screen_setup(c.body, c.handle, c.data); },
      [](const ScreenCall& c) { pause_screen_draw(c.body, c.handle); },
      [](const ScreenCall& c) { pause_screen_update(c.body, c.handle); },
      [](const ScreenCall& c) { pause_screen_teardown(c.body, c.handle); },
      nullptr, nullptr, true};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
// These return guest addresses for the class row below: message handler, load, then unload.
uint32_t pause_handler_word() { return guest_addr::pause_screen_handle_message; }
uint32_t pause_load_word() { return guest_addr::pause_screen_class_load; }
uint32_t pause_unload_word() { return guest_addr::pause_screen_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, ONE_PLAYER_PAUSE_CLASS, &pause_handler_word, &pause_load_word, &pause_unload_word);
