// Front-end flow screen class
// Screen class 0, current for the whole stay in the front end: it keeps one child screen (the open
// sub-menu), forwards the screen messages to it and forgets it when it reports its closing; it
// owns two prompt elements near the bottom of the screen, the three interface sound sets of all
// front-end screens and the class resources the sub-menus need, and runs the pending save
// operation once per tick.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/level/level.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/world_objects.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"

namespace {

// The classes the sub-menus need, acquired by the class load in this order.
constexpr ClassRef SUB_MENU_CLASSES[] = {{SCREEN_GROUP, 2},  {SCREEN_GROUP, 8},  {SCREEN_GROUP, 11}, {SCREEN_GROUP, 26},
                                         {SCREEN_GROUP, 15}, {ELEMENT_GROUP, 2}, {ELEMENT_GROUP, 1}, {ELEMENT_GROUP, 3}};
constexpr uint32_t PROMPT_SCALE = 15;
// The left prompt spans x 290 to 370 and the right one starts at 381, leaving a gap of 11; both
// span y 374 to 414.
constexpr int32_t PROMPT_WIDTH = 80, PROMPT_HEIGHT = 40, PROMPT_LEFT_X = 290, PROMPT_RIGHT_X = 381, PROMPT_Y = 374;

FrontEndScreen& flow(uint32_t body) { return guest_ref<FrontEndScreen>(body); }
uint32_t& word_at(uint32_t addr) { return guest_ref<uint32_t>(addr); }

// One prompt element: created over the rectangle, added, given its picture and its text.
uint32_t make_prompt(uint32_t handle, uint32_t record, int32_t x, uint32_t picture, uint32_t text) {
  // The rectangle is set from the origin again on each call, so one record can serve both prompts
  // without the first offset adding to the second. A failed creation returns 0, which the destroy
  // routine skips.
  set_rect(record, 0, 0, PROMPT_WIDTH, PROMPT_HEIGHT);
  offset_rect(record, x, PROMPT_Y);
  const uint32_t element = create_object(ELEMENT_GROUP, PROMPT_CLASS, record, ELEMENT_RECORD_BYTES);
  if (element) {
    screen_add_element(handle, element);
    screen_calls().element22_set_picture(element, picture);
    screen_calls().element_set_word52_56(element, text, 0xFFFFFFFFu);
  }
  return element;
}

// The group-13 default for a screen message, then the same message to the open child.
void forward(uint32_t handle, uint32_t id, void (*own)(uint32_t)) {
  // The screen's own handling runs first and may change the object, so the child is read only
  // afterwards through a new lookup. Without a child nothing is sent.
  own(handle);
  const uint32_t body = resolve_cached(handle);
  if (const uint32_t child = body ? flow(body).child : 0) send_message(id, handle, child, 0, 0);
}

}  // namespace

// The sound sets go into shared storage from which play_sound_requests plays them. Whatever is
// acquired here has its counterpart in screen0_class_unload, so an addition must be made in both.
void screen0_class_load() {
  acquire_classes(SUB_MENU_CLASSES);
  front_end_sound_sets().confirm = make_sound_set(CONFIRM_SOUND_NAME_ADDR);
  front_end_sound_sets().back = make_sound_set(BACK_SOUND_NAME_ADDR);
  front_end_sound_sets().move = make_sound_set(MOVE_SOUND_NAME_ADDR);
  family_a_load_shared_resources(-1);
  screen_calls().panel_load_open_sound();
  empty_routine();
}

void screen0_class_unload() {
  release_classes(SUB_MENU_CLASSES);
  release_resource(front_end_sound_sets().confirm);
  release_resource(front_end_sound_sets().back);
  release_resource(front_end_sound_sets().move);
  family_a_release_shared_resources();
  screen_calls().panel_release_open_sound();
  empty_routine();
}

uint32_t screen0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  // Only the low 16 bits of the state are compared. Another state returns 0, the same answer as
  // for a message this class does not handle.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (m.id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: screen0_init(data, body, handle, header, time, m.sender); return 1;
    case MSG_DESTROY: screen0_destroy(body, handle, header, data, time, m.sender); return 1;
    case MSG_SCREEN_SCENE_BEGIN: screen0_forward_13000(handle, header, body, data, time, m.sender); return 1;
    case MSG_SCREEN_SCENE_END: screen0_forward_13001(handle, header, body, data, time, m.sender); return 1;
    case MSG_SCREEN_DRAW: screen0_forward_13002(handle, header, body, data, time, m.sender); return 1;
    case MSG_SCREEN_UPDATE: screen0_update(handle, header, body, data, time, m.sender); return 1;
    case MSG_SCREEN_CHILD_CLOSED:
      // The sender is compared with the current child, because a screen that has already been
      // replaced may report its closing late and must not clear its successor.
      if (const uint32_t b = resolve_cached(handle); b && m.sender == flow(b).child) flow(b).child = 0;
      return 1;
    default: return 0;
  }
}

void screen0_init(uint32_t record, uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  flow(body).from_main = 1;
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  // The init record's class word is kept as the music resource; this screen releases it when
  // destroyed.
  flow(body).music = guest_ref<ScreenInitRecord>(record).class_word;
  // Cleared before anything is created, so an early return below leaves zeros that the update and
  // destroy routines recognise as absent.
  flow(body).child = flow(body).right_prompt = flow(body).left_prompt = 0;
  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  std::memset(g2h(element), 0, ELEMENT_RECORD_BYTES);
  // Reset before the first child opens, since the default path below passes this position to the
  // main list.
  word_at(MAIN_LIST_POSITION_ADDR) = 0;
  guest_ref<ElementInitRecord>(element).scale = PROMPT_SCALE;
  guest_ref<ElementInitRecord>(element).owner = handle;
  // Both prompts are built from the same guest stack record. The body is looked up again before
  // each handle is stored, because creating an object may disturb the earlier lookup.
  const uint32_t left = make_prompt(handle, element, PROMPT_LEFT_X, PROMPT_LEFT_PICTURE, PROMPT_LEFT_TEXT);
  if ((body = resolve_cached(handle))) flow(body).left_prompt = left;
  const uint32_t right = make_prompt(handle, element, PROMPT_RIGHT_X, PROMPT_RIGHT_PICTURE, PROMPT_RIGHT_TEXT);
  if ((body = resolve_cached(handle))) flow(body).right_prompt = right;
  if (const uint32_t object = group11_find_by_name(SWITCHED_OBJECT_NAME_ADDR)) send_msg_11002(object, 1);
  if (!(body = resolve_cached(handle))) return;
  // A value of -1 means no particular child was asked for, and kind 0, the main list, opens. A
  // requested kind is used once and set back to -1, so the next entry into the front end gets the
  // default again.
  if (guest_read<int32_t>(FIRST_CHILD_KIND_ADDR) == -1) {
    screen0_open_child(handle, body, 0, word_at(MAIN_LIST_POSITION_ADDR));
  } else {
    screen0_open_child(handle, body, guest_read<int32_t>(FIRST_CHILD_KIND_ADDR), word_at(FIRST_CHILD_PARAM_ADDR));
    guest_write<int32_t>(FIRST_CHILD_KIND_ADDR, -1);
  }
  // The idle watch measures from this stamp, so the time before the attract movie starts counting
  // once the first child is open.
  if ((body = resolve_cached(handle))) flow(body).stamp = static_cast<uint32_t>(game_clock_ms());
  word_at(DISPLAY_VARIANT_ADDR) = 0;
  // The tick is stored as a guest address, the form in which the instance header holds its
  // routines.
  guest_ref<InstanceHeader>(handle_record(handle)).tick = guest_addr::screen0_tick;
  class0_entity_dispatch(manager13k_table_value_b(0));
  // All displays are unmarked before one is chosen, so no mark survives from an earlier stay.
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) screen0_mark_display(i, 0);
  const uint32_t m = manager13k_table_value(0);
  if (m < DISPLAY_OBJECTS) {
    if (word_at(ACTIVE_DISPLAY_ADDR) < DISPLAY_OBJECTS) screen0_mark_display(word_at(ACTIVE_DISPLAY_ADDR), 0);
    word_at(ACTIVE_DISPLAY_ADDR) = m;
    screen0_mark_display(m, 1);
  }
  // When the table value was out of range, this marks the display that was active before;
  // otherwise it repeats the mark just set.
  screen0_mark_display(word_at(ACTIVE_DISPLAY_ADDR), 1);
  screen0_set_display_variant(0);
  // Both players start as not joined; the selection screen joins player two when that player
  // accepts.
  player_joined(0) = 0;
  player_joined(1) = 0;
}

void screen0_destroy(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  screen_destroy_elements(handle);
  word_at(SELECTION_HIGHLIGHT_FLAG_ADDR) = 1;
  if (!(body = resolve_cached(handle))) return;
  // The handles are copied out first, because destroying the child or a prompt may change or move
  // the screen's own data.
  const FrontEndScreen f = flow(body);
  for (uint32_t h : {f.child, f.right_prompt, f.left_prompt})
    if (h) destroy_object(h);
  // The music is deselected before its resource is released, so that the player does not keep
  // using a released resource.
  if (f.music) {
    level_music_select(f.music, -2);
    release_resource(f.music);
  }
  stop_stream_sound();
}

void screen0_forward_13000(uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  forward(handle, MSG_SCREEN_SCENE_BEGIN, &screen_broadcast_12000);
}
void screen0_forward_13001(uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  forward(handle, MSG_SCREEN_SCENE_END, &screen_broadcast_12001);
}
void screen0_forward_13002(uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The screen's own elements are drawn before the child receives the message, so the child draws
  // after them.
  forward(handle, MSG_SCREEN_DRAW, &screen_draw_elements);
}

void screen0_tick(uint32_t, uint32_t) { savegame_run_operation(); }

namespace {
// The field is read by offset from whatever screen is current, so this may be called only while
// the flow screen is the current one. A zero lookup does nothing.
void set_current_prompt(uint32_t offset, uint32_t flag) {
  if (const uint32_t body = resolve_cached(current_screen())) set_instance_flag2(guest_read<uint32_t>(body + offset), flag);
}
}  // namespace

void current_screen_child_flag_300(uint32_t flag) { set_current_prompt(offsetof(FrontEndScreen, right_prompt), flag); }
void current_screen_child_flag_304(uint32_t flag) { set_current_prompt(offsetof(FrontEndScreen, left_prompt), flag); }

// The class table is given functions that return guest addresses, so the handler is reached by its
// guest address and not by a host pointer. The load and unload words below follow the same
// pattern.
uint32_t screen0_handler_word() { return guest_addr::screen0_handle_message; }

namespace {
uint32_t screen0_load_word() { return guest_addr::screen0_class_load; }
uint32_t screen0_unload_word() { return guest_addr::screen0_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 0, &screen0_handler_word, &screen0_load_word, &screen0_unload_word);
