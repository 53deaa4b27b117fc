// Results screen
// Screen class 22: what the outer flow shows after a level's gameplay. It is created input-locked
// and the outer flow renders its first two frames itself (only the backdrop shows), unlocks it
// and runs the screen loop with it until a choice closes it; its result word says where the flow
// goes on. From its list the player goes on (result 0), opens the save screen as a child and
// comes back, or leaves to the front end (-1); the two-player group has no save choice. While it
// lives its tick runs the pending save-game operation.
#include <algorithm>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/system_services.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// The outer flow holds this screen by its handle and drives it through screen22_render_frame,
// screen22_set_input_lock and screen22_result, while messages arrive through
// screen22_handle_message. The set-up fills the shared backdrop and banner sprites, resets the
// section counters, builds the frame, prompts and list, and gathers the totals that the drawing
// shows. The update turns the list's selection into a result with the closing flag, or swaps in
// the save screen as a child. The draw puts the shared text cursor back to its start and hands
// over to the two-player panel or to the section drawers. Calls that can run other objects are
// followed by a new resolve of the body, and the work stops if the screen is gone.
constexpr uint32_t TEXTURE_TYPE = 1;
constexpr uint32_t TEXT_CLASS = 1, BOX_FRAME_CLASS = 2, ARROW_CLASS = 3, PICTURE_LABEL_CLASS = 22;
constexpr uint32_t PLACED_IN_EXTENT = 15;
constexpr int32_t FRAME_RECT[4] = {182, 64, 546, 336};
// FRAME_RECT runs from 64 to 336, which is this height and also LIST_HEIGHT: the three have to
// change together to keep frame and list level. The list spans x 16 to 176, which leaves 6 before
// the frame.
constexpr float FRAME_HEIGHT = 272.0f;
constexpr int32_t PROMPT_SIZE[2] = {80, 40}, PROMPT_A_AT[2] = {381, 374}, PROMPT_B_AT[2] = {290, 374};
constexpr uint32_t PROMPT_A_PICTURE = 6, PROMPT_B_PICTURE = 7, PROMPT_A_TEXT = 874, PROMPT_B_TEXT = 873;
constexpr int32_t LIST_AT[2] = {16, 64}, LIST_WIDTH = 160, LIST_HEIGHT = 272, LIST_TEXT_SIZE = 16;
constexpr uint32_t LIST_PLACEMENT = 9, LIST_ROW_WORD = 2, LIST_STYLE = 2;
// These are row numbers of the three-row list. The two-player list has only two rows, and there
// row 1 means leaving, not saving.
constexpr int32_t CHOICE_NEXT = 0, CHOICE_SAVE = 1, CHOICE_LEAVE = 2;
constexpr int32_t FINAL_ENTRY = 49;
constexpr int32_t BACKDROP_PIXELS = 256, STRIP_WIDTH = 256, STRIP_HEIGHT = 28;
constexpr int32_t CAPTION_RECT[4] = {0, 0, 255, 63};
constexpr int32_t LAST_CAPTION_GROUP = 4;
constexpr uint32_t PAIR_HEADING_TEXT = 0x4A1;
constexpr uint32_t CLEAR_COLOUR = 0xFF000000u, TEXT_SHADOW = 0x80000000u;
constexpr float TEXT_SHADOW_OFFSET = 2.0f;
constexpr float CURSOR_X = 246.0f, CURSOR_Y = 112.0f;
constexpr int SECTIONS = 7;

ResultsScreenBody& screen(uint32_t body) { return guest_ref<ResultsScreenBody>(body); }
float f(uint32_t addr) { return guest_read<float>(addr); }

// sprite_set_texture_rect takes the rectangle by guest address, hence the copy into a stack frame.
// When the frame has no room the sprite keeps its former cut.
void set_texture_rect(uint32_t sprite, uint32_t texture, const int32_t r[4]) {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  set_rect(rect, r[0], r[1], r[2], r[3]);
  sprite_set_texture_rect(sprite, texture, rect, 0, 0);
}

// An element of `cls` over `rect`, placed from the usable screen's corner and joined to the screen.
uint32_t make_element(uint32_t handle, uint32_t record, uint32_t cls, const int32_t rect[4], uint32_t class_word) {
  // The set-up passes the same record for the frame and both prompts, so it is cleared each time
  // to keep one element's words out of the next.
  std::memset(g2h(record), 0, ELEMENT_RECORD_BYTES);
  set_rect(record, rect[0], rect[1], rect[2], rect[3]);
  ElementInitRecord& r = guest_ref<ElementInitRecord>(record);
  r.scale = PLACED_IN_EXTENT;
  r.owner = handle;
  r.class_word = class_word;
  const uint32_t element = create_object(ELEMENT_GROUP, cls, record, ELEMENT_RECORD_BYTES);
  // A failed creation is not joined to the screen, and the caller gets 0.
  if (element) screen_add_element(handle, element);
  return element;
}

// `at` is the top left corner; with PROMPT_SIZE the prompt at (381, 374) reaches to (461, 414).
uint32_t make_prompt(uint32_t handle, uint32_t record, const int32_t at[2], uint32_t picture, uint32_t text) {
  const int32_t rect[4] = {at[0], at[1], at[0] + PROMPT_SIZE[0], at[1] + PROMPT_SIZE[1]};
  const uint32_t prompt = make_element(handle, record, PICTURE_LABEL_CLASS, rect, 0);
  if (prompt) {
    element22_set_picture(prompt, picture);
    element_set_word52_56(prompt, text, 0xFFFFFFFFu);
  }
  return prompt;
}

// The list box of choices, laid out and with its first selection; 0 when it could not be made.
uint32_t make_list(uint32_t handle, uint32_t body, F87 left, F87 top) {
  const ResultsScreenBody& s = screen(body);
  // Taken before create_object, because the reference `s` must not be relied on after it.
  const bool two_player = s.entry_group == RESULTS_TWO_PLAYER_GROUP;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!record || !position) return 0;
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  set_rect(record, LIST_AT[0], LIST_AT[1], LIST_AT[0] + LIST_WIDTH, LIST_AT[1] + LIST_HEIGHT);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.scale = PLACED_IN_EXTENT;
  r.pad = s.head.pad;
  r.owner = handle;
  // The image asks the two-player list for its row pitch over 0 rows, a division by zero that
  // leaves the rows far off the screen; it gets the one-row pitch of the other lists.
  r.class_word = static_cast<uint32_t>(listbox_row_height(LIST_HEIGHT, 1, LIST_TEXT_SIZE));
  const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, record, SCREEN_RECORD_BYTES);
  if (!list) return 0;
  // The position is three floats: across, 0, then down. Unlike the record's rectangle, which is
  // placed through its scale word, it is in screen coordinates, so the edges of the safe rectangle
  // are added here.
  guest_write<float>(position, (left + F87(f(LIST_MENU_STRIP_INSET_ADDR))).to_float());
  guest_write<float>(position + 4, 0.0f);
  guest_write<float>(position + 8, (top + F87(f(RESULTS_LIST_DROP_ADDR))).to_float());
  listbox_build_frame(list, position, LIST_PLACEMENT, LIST_WIDTH, LIST_HEIGHT, LIST_TEXT_SIZE, LIST_ROW_WORD);
  if (two_player) listbox_layout(list, RESULTS_TWO_PLAYER_LIST_TEXTS_ADDR, 2, LIST_STYLE, 0);
  else listbox_layout(list, RESULTS_LIST_TEXTS_ADDR, 3, LIST_STYLE, 0);
  listbox_select(list, CHOICE_NEXT);
  return list;
}

// The list's window brought up to date with its selection (the rows redrawn and the marks set).
void list_scroll_update(uint32_t list) {
  if (const uint32_t body = resolve_cached(list)) listbox_refresh(list, body);
}

// The update calls this once and keeps the answer, so the sound and the choice rest on the same
// reading of the pad.
bool press_present(uint32_t body) {
  const int32_t pad = static_cast<int32_t>(screen(body).head.pad);
  return menu_pad_pressed(pad, PAD_A) || menu_pad_pressed(pad, PAD_START);
}

// This only marks the screen as closing and leaves the result for screen22_result; nothing is
// destroyed here, so the caller may still use the body.
void close_with(uint32_t body, int32_t result) {
  screen(body).head.flags |= SCREEN_CLOSING;
  screen(body).result = result;
}

// Swaps the frame for the second prompt and puts the save screen in front. If the creation gives
// 0, that 0 is stored, and the next update undoes the whole swap through close_save_screen.
void open_save_screen(uint32_t handle, uint32_t body) {
  screen(body).save_open = 1;
  set_instance_flag2(screen(body).frame_element, 0);
  set_instance_flag2(screen(body).icon_element_b, 1);
  // Has the backdrop drawn by the scene overlay while the save screen is up. It is taken off in
  // close_save_screen, or in the teardown when the screen ends with the save screen still open.
  set_scene_overlay_callback(guest_addr::screen22_draw_backdrop, handle);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return;
  child_screen_record(record, screen(body).head.pad, handle);
  const uint32_t save = create_object(SCREEN_GROUP, SAVE_SCREEN_CLASS, record, SCREEN_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  screen(body).save_screen = save;
  screen_activate(save, 1);
}

// The reverse of open_save_screen. The handle is zeroed after the destroy so that neither the draw
// nor the teardown uses it again.
void close_save_screen(uint32_t body) {
  ResultsScreenBody& s = screen(body);
  s.save_open = 0;
  set_instance_flag2(s.icon_element_b, 0);
  set_instance_flag2(s.frame_element, 1);
  set_scene_overlay_callback(0, 0);
  if (s.save_screen) destroy_object(s.save_screen);
  s.save_screen = 0;
}

void draw_heading(uint32_t body) {
  const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const F87 k(K_FLOAT_HALF()), w(static_cast<float>(e.right - e.left));
  // `xc` is the middle of the safe rectangle: edges at 0 and 640 give 320. The sprites drawn
  // around it have their origin centred, so they need no half width taken off.
  const F87 xc = F87(static_cast<float>(e.left)) + k * w, t(static_cast<float>(e.top)), s(K_FLOAT_ONE());
  const int32_t group = screen(body).entry_group;
  // Groups up to LAST_CAPTION_GROUP get the common caption and the two-player group gets a text
  // line with the entry's banner; for any other group no heading is drawn.
  if (group <= LAST_CAPTION_GROUP) {
    const F87 y = t + F87(f(STRIP_Y_ADDR)) - F87(f(K_BUTTON_SHIFT_ADDR));
    screen_heading_strip(RESULTS_CAPTION_SPRITE_ADDR, xc, s, y + s, y);
  } else if (group == RESULTS_TWO_PLAYER_GROUP) {
    GuestStackFrame frame;
    const uint32_t line = frame.alloc(HEADING_LINE_BYTES, 4);
    if (!line) return;
    screen_heading_copy(line, current_table_entry(PAIR_HEADING_TEXT));
    screen_heading_line(line, xc, k, F87(K_LERP_CORR_B()), t + F87(f(HEADING_SHADOW_Y_ADDR)), t + F87(f(HEADING_TEXT_Y_ADDR)));
    screen_heading_strip(RESULTS_BANNER_SPRITE_ADDR, xc, s, t + F87(f(STRIP_SHADOW_Y_ADDR)), t + F87(f(STRIP_Y_ADDR)));
  }
}

void draw_lines(uint32_t body) {
  // The set-up does not run the section counters for the two-player group, so the panel with the
  // totals stands in for all the sections below.
  if (screen(body).entry_group == RESULTS_TWO_PLAYER_GROUP) {
    screen22_draw_stats_panel();
    return;
  }
  screen22_draw_time_line();
  screen22_draw_status_lines();
  for (void (*section)(uint32_t) : {&screen22_draw_rank_gains, &screen22_draw_new_entries, &screen22_draw_bonus_entries,
                                    &screen22_draw_special_gains, &screen22_draw_flag_gains, &screen22_draw_entry_note})
    section(body);
}

}  // namespace

// The caption sprite and the two sounds last as long as the class. The backdrop and banner depend
// on the level played, so the set-up fills those and the teardown releases them.
void screen22_class_load() {
  acquire_class(ELEMENT_GROUP, BOX_FRAME_CLASS);
  acquire_class(ELEMENT_GROUP, TEXT_CLASS);
  acquire_class(ELEMENT_GROUP, ARROW_CLASS);
  const uint32_t caption = find_or_load_resource(TEXTURE_TYPE, RESULTS_CAPTION_NAME_ADDR);
  guest_ref<SpriteRecord>(RESULTS_CAPTION_SPRITE_ADDR).texture = caption;
  set_texture_rect(RESULTS_CAPTION_SPRITE_ADDR, caption, CAPTION_RECT);
  // draw_heading passes the middle of the screen as x, so the origin has to be the sprite's
  // centre.
  sprite_center_origin(RESULTS_CAPTION_SPRITE_ADDR);
  guest_write<uint32_t>(RESULTS_SOUND_PRESS_ADDR, make_sound_set(RESULTS_PRESS_SOUND_NAME_ADDR));
  guest_write<uint32_t>(RESULTS_SOUND_MOVE_ADDR, make_sound_set(LIST_BOX_SOUND_NAME_ADDR));
}

void screen22_class_unload() {
  // This passes the sprite's address as that of the handle, which relies on the texture being the
  // first word of the sprite record.
  release_and_clear_handle(RESULTS_CAPTION_SPRITE_ADDR);
  release_class(ELEMENT_GROUP, BOX_FRAME_CLASS);
  release_class(ELEMENT_GROUP, TEXT_CLASS);
  release_class(ELEMENT_GROUP, ARROW_CLASS);
  release_resource(guest_read<uint32_t>(RESULTS_SOUND_PRESS_ADDR));
  release_resource(guest_read<uint32_t>(RESULTS_SOUND_MOVE_ADDR));
}

void screen22_setup(uint32_t header, uint32_t handle, uint32_t body, uint32_t record) {
  screen_object_create_view(handle, record);
  // The tick is what runs the pending save-game operation, so it is installed before any of the
  // early returns below.
  guest_ref<InstanceHeader>(header).tick = guest_addr::screen22_tick;
  // The section counters live outside the body and would otherwise still hold the figures of the
  // last results screen.
  for (int k = 0; k < SECTIONS; ++k) {
    results_section_count(k) = 0;
    results_section_state(k) = SECTION_FIRST;
  }
  if (!(body = resolve_cached(handle))) return;
  const int32_t index = current_catalogue_index();
  const int32_t group = catalogue_entry_group(index);
  screen(body).entry_index = index;
  // The group is kept in the body because each update and draw branches on it.
  screen(body).entry_group = group;
  screen(body).save_open = 0;

  const uint32_t backdrop = group_backdrop_texture(group);
  guest_ref<SpriteRecord>(RESULTS_BACKDROP_SPRITE_ADDR).texture = backdrop;
  const int32_t backdrop_rect[4] = {0, 0, BACKDROP_PIXELS, BACKDROP_PIXELS};
  set_texture_rect(RESULTS_BACKDROP_SPRITE_ADDR, backdrop, backdrop_rect);
  GuestStackFrame frame;
  const uint32_t full = frame.alloc(16, 4), element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!full || !element) return;
  screen_rect_full(full);
  const Rect r = guest_read<Rect>(full);
  // The cut is 256 by 256, while the drawn size is the full screen rectangle, so the picture is
  // stretched to cover it. The size is written after the cut.
  guest_ref<SpriteRecord>(RESULTS_BACKDROP_SPRITE_ADDR).width = static_cast<float>(r.right - r.left);
  guest_ref<SpriteRecord>(RESULTS_BACKDROP_SPRITE_ADDR).height = static_cast<float>(r.bottom - r.top);

  const uint32_t sheet = entry_title_sheet(index);
  guest_ref<SpriteRecord>(RESULTS_BANNER_SPRITE_ADDR).texture = sheet;
  // The title sheet is a stack of strips 28 high, one per row: row 3 is cut from 84 to 112.
  const int32_t top = STRIP_HEIGHT * entry_title_row(index);
  const int32_t strip_rect[4] = {0, top, STRIP_WIDTH, top + STRIP_HEIGHT};
  set_texture_rect(RESULTS_BANNER_SPRITE_ADDR, sheet, strip_rect);
  sprite_center_origin(RESULTS_BANNER_SPRITE_ADDR);

  const Rect extent = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const F87 left(static_cast<float>(extent.left)), top_edge(static_cast<float>(extent.top));
  // The handles stay in locals while the elements are made, and the body is resolved once
  // afterwards to take all three.
  const uint32_t frame_element = make_element(handle, element, BOX_FRAME_CLASS, FRAME_RECT, 1);
  if (frame_element) element_set_height(frame_element, FRAME_HEIGHT);
  const uint32_t prompt_a = make_prompt(handle, element, PROMPT_A_AT, PROMPT_A_PICTURE, PROMPT_A_TEXT);
  set_instance_flag2(prompt_a, 1);
  const uint32_t prompt_b = make_prompt(handle, element, PROMPT_B_AT, PROMPT_B_PICTURE, PROMPT_B_TEXT);
  // The second prompt is made hidden; open_save_screen shows it and close_save_screen hides it
  // again.
  set_instance_flag2(prompt_b, 0);
  if (!(body = resolve_cached(handle))) return;
  screen(body).frame_element = frame_element;
  screen(body).icon_element_a = prompt_a;
  screen(body).icon_element_b = prompt_b;
  const uint32_t list = make_list(handle, body, left, top_edge);
  if (!(body = resolve_cached(handle))) return;
  screen(body).menu_list = list;
  // The first choice stays selected only after a won level with a following entry (never after
  // the final entry); otherwise the list opens on leaving, which the two-player list lacks.
  const bool won = level_result_flag() != 0;
  if (list) {
    const bool next_follows = catalogue_next_entry(index) != -1;
    // After a lost level `won` is false, so a list of three rows opens on row 2 even when another
    // entry follows. A won level with a next entry keeps row 0, which make_list selected.
    if (!(won && next_follows) && group != RESULTS_TWO_PLAYER_GROUP) {
      list_scroll_update(list);
      listbox_select(list, CHOICE_LEAVE);
    }
    if (won && index == FINAL_ENTRY) {
      list_scroll_update(list);
      listbox_select(list, CHOICE_LEAVE);
    }
  }
  if (!(body = resolve_cached(handle))) return;
  screen(body).reserved_144 = 0;
  screen(body).result = 0;
  // Both the update and the draw test this word, so until screen22_set_input_lock clears it no
  // press is read and nothing but the backdrop is drawn.
  screen(body).input_locked = 1;
  screen22_compute_totals(group == RESULTS_TWO_PLAYER_GROUP ? 1 : 0);
  // These fill the counters zeroed above, and the section drawers are what they are for; the
  // two-player group has no use for them.
  if (group != RESULTS_TWO_PLAYER_GROUP) {
    screen22_count_bonus_entries(body);
    screen22_collect_new_entries(body);
    screen22_count_flag_gains(body);
    screen22_count_special_gains(body);
    screen22_count_rank_gains(body);
  }
  // Published last, so the shared handle never names a screen whose set-up stopped at one of the
  // returns above.
  results_screen_handle() = handle;
}

void screen22_update(uint32_t handle, uint32_t body) {
  // While locked the sound requests are left as they are too, and are first played and cleared
  // after the unlocking.
  if (screen(body).input_locked) return;
  const bool press = press_present(body);
  SoundRequests& cues = sound_requests();
  // A press and a raised confirm request in the same frame give one sound, not two. Both requests
  // are cleared right after, or they would sound again on each update.
  if (cues.confirm || press) sound_set_play_plain(guest_read<uint32_t>(RESULTS_SOUND_PRESS_ADDR));
  if (cues.move) sound_set_play_direct(guest_read<uint32_t>(RESULTS_SOUND_MOVE_ADDR));
  cues.move = 0;
  cues.confirm = 0;
  const uint32_t list = screen(body).menu_list;
  if (screen(body).entry_group == RESULTS_TWO_PLAYER_GROUP) {
    if (list) {
      // The list is updated before its selection is read, so a move and a press in the same frame
      // act on the new row.
      send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
      if (!(body = resolve_cached(handle))) return;
    }
    if (!press) return;
    cues.confirm = 1;
    // Without a list a press leaves to the front end, so the screen cannot be stuck.
    const int32_t chosen = list ? listbox_selected(list) : 1;
    // The rows of the two-player list: 0 goes on, 1 leaves. The CHOICE names do not fit here,
    // since CHOICE_SAVE is also 1.
    if (chosen == 0) close_with(body, 0);
    else if (chosen == 1) close_with(body, -1);
    return;
  }
  if (screen(body).save_open) {
    if (screen(body).save_open != 1) return;
    if (const uint32_t save = screen(body).save_screen) {
      send_message(MSG_SCREEN_UPDATE, handle, save, 0, 0);
      if (!(body = resolve_cached(handle))) return;
      // A save screen that could not be made counts as left.
      if (screen_word_388(save) == 0 && screen_word_392(save) == 0) return;
    }
    close_save_screen(body);
    // Returning here keeps the press that ended the save screen from also choosing a row of the
    // list in the same update.
    return;
  }
  if (list) {
    send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  if (!press) return;
  // Without a list a press leaves, so a failed creation cannot hold the player on this screen.
  const int32_t chosen = list ? listbox_selected(list) : CHOICE_LEAVE;
  if (chosen >= CHOICE_NEXT && chosen <= CHOICE_LEAVE) {
    static constexpr const char* CHOICE_NAMES[3] = {"go on", "save", "leave"};
    log_line("[FRONT] the results screen's choice: %s", CHOICE_NAMES[chosen]);  // each press of the player's
  }
  // A selection outside 0 to 2 is ignored and the screen stays open.
  switch (chosen) {
    case CHOICE_NEXT: close_with(body, 0); break;
    case CHOICE_SAVE: open_save_screen(handle, body); break;
    case CHOICE_LEAVE: close_with(body, -1); break;
    default: break;
  }
}

void screen22_draw(uint32_t handle, uint32_t body) {
  sprite_draw(RESULTS_BACKDROP_SPRITE_ADDR, 0.0f, 0.0f);
  if (screen(body).input_locked) return;
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  // With the save screen open only the backdrop, the screen's shown elements and the child are
  // drawn; the list, heading and lines wait until it closes.
  if (screen(body).save_open) {
    if (screen(body).save_open == 1 && screen(body).save_screen)
      send_message(MSG_SCREEN_DRAW, handle, screen(body).save_screen, 0, 0);
    return;
  }
  if (const uint32_t list = screen(body).menu_list) {
    send_message(MSG_SCREEN_DRAW, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  text_set_param(20.0f);
  draw_heading(body);
  text_set_param(16.0f);
  // The cursor is shared and moves down as lines are drawn. Without this reset each frame would
  // start where the last one ended.
  results_cursor_x() = CURSOR_X;
  results_cursor_y() = CURSOR_Y;
  text_set_shadow(TEXT_SHADOW);
  text_set_shadow_offset(TEXT_SHADOW_OFFSET, TEXT_SHADOW_OFFSET);
  draw_lines(body);
  // Stepped once at the end of a full draw, so every pulsing text in a frame uses the same value.
  // The pulse stands still while the screen is locked or the save screen is open.
  screen22_step_pulse_fade();
}

void screen22_teardown(uint32_t handle, uint32_t body) {
  // A copy, not a reference: the handles and save_open are still needed after the elements are
  // destroyed.
  const ResultsScreenBody s = screen(body);
  screen_destroy_elements(handle);
  // Only the two textures that belong to this level are released; the caption stays for the class
  // unload.
  release_and_clear_handle(RESULTS_BACKDROP_SPRITE_ADDR);
  release_and_clear_handle(RESULTS_BANNER_SPRITE_ADDR);
  for (uint32_t h : {s.frame_element, s.save_screen, s.icon_element_a, s.icon_element_b, s.menu_list})
    if (h) destroy_object(h);
  // Ended while its save screen was open (the run's exit): later message boxes must not draw the
  // released backdrop of a screen that is gone.
  if (s.save_open) set_scene_overlay_callback(0, 0);
  results_screen_handle() = 0;
}

uint32_t screen22_tick(uint32_t, uint32_t) { return savegame_run_operation(); }

void screen22_draw_backdrop(uint32_t) { sprite_draw(RESULTS_BACKDROP_SPRITE_ADDR, 0.0f, 0.0f); }

// Draws one whole frame outside the screen loop and returns 0 when the screen is gone. Nothing is
// drawn between the begin and end calls here; the content comes from screen_draw_update_present.
// The audio is serviced here as well, since this call takes the place of a turn of the loop.
uint32_t screen22_render_frame(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  const uint32_t view = screen(body).head.view;
  render_view_set_viewport_clear(view, 1, CLEAR_COLOUR, 1, 1.0f);
  render_view_begin_draw(view);
  render_view_apply(view);
  render_view_end_draw(view);
  screen_draw_update_present(handle, view);
  service_audio_frame();
  return 1;
}

// A screen that is gone answers -1, the same as leaving to the front end. 0 is both the starting
// value and the answer for going on, so the result tells something only once the screen is
// closing.
int32_t screen22_result(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? screen(body).result : -1;
}

void screen22_set_input_lock(uint32_t handle, int32_t value) {
  if (const uint32_t body = resolve_cached(handle)) screen(body).input_locked = value;
}

uint32_t screen22_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  // The scene messages reach an open save screen as 13000 whichever of the two came in.
  static constexpr auto to_save_screen = [](const ScreenCall& c) {
    // The body is resolved afresh because the broadcast to the screen's own elements has run just
    // before. An update or draw of the child does not pass here; those are sent from
    // screen22_update and screen22_draw.
    const uint32_t b = resolve_cached(c.handle);
    if (b && screen(b).save_open == 1 && screen(b).save_screen)
      send_message(MSG_SCREEN_SCENE_BEGIN, c.handle, screen(b).save_screen, 0, 0);
  };
  // The routines are matched by position: set-up, draw, update, teardown, then the two scene
  // messages. Most share one signature, so a swapped pair would still compile.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { screen22_setup(c.header, c.handle, c.body, c.data); },
      [](const ScreenCall& c) { screen22_draw(c.handle, c.body); },
      [](const ScreenCall& c) { screen22_update(c.handle, c.body); },
      [](const ScreenCall& c) { screen22_teardown(c.handle, c.body); },
      [](const ScreenCall& c) {
        screen_broadcast_12000(c.handle);
        to_save_screen(c);
      },
      [](const ScreenCall& c) {
        screen_broadcast_12001(c.handle);
        to_save_screen(c);
      },
      false};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t screen22_handler_word() { return guest_addr::screen22_handle_message; }
uint32_t screen22_load_word() { return guest_addr::screen22_class_load; }
uint32_t screen22_unload_word() { return guest_addr::screen22_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, RESULTS_SCREEN_CLASS, &screen22_handler_word, &screen22_load_word, &screen22_unload_word);
