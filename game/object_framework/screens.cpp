// Screens, the menu loop and the screen-element base.
#include "game/object_framework/screens.h"

#include <cstddef>
#include <cstring>

#include "game/game_shell/gameplay_mode.h"  // the level-active flag the menu world clears
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/rect.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/upper_calls.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

// The reference is good only while the body lives, so functions here resolve the handle again
// after calls that may destroy the object.
ScreenObject& screen_ref(uint32_t body) { return guest_ref<ScreenObject>(body); }
ScreenElement& element_ref(uint32_t body) { return guest_ref<ScreenElement>(body); }

// Sends `id` from the screen to each shown child, with the screen's handle as the data word.
void send_to_shown_children(uint32_t screen, uint32_t id) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  if (!data) return;
  guest_write<uint32_t>(data, screen);
  for (uint32_t i = 0; i < SCREEN_CHILDREN; ++i) {
    // The screen is resolved again for each slot, since a child's handler may destroy it; the
    // round then ends. Empty slots and hidden children are passed over.
    const uint32_t body = resolve_cached(screen);
    if (!body) return;
    const uint32_t child = screen_ref(body).children[i];
    if (child && element_is_shown(child)) send_message(id, screen, child, data, 4);
  }
}

// The element's sibling word, when the element resolves.
void set_sibling(uint32_t element, uint32_t ScreenElement::*field, uint32_t value) {
  if (const uint32_t body = resolve_cached(element)) element_ref(body).*field = value;
}

// The backdrop's world object follows the first player's camera: it moves to the view's position
// and turns by the difference between the view's angles and its own.
void follow_player_view(uint32_t player) {
  const uint32_t object = screen_loop().world_object;
  const uint32_t pb = resolve_cached(player);
  if (!object || !pb || !resolve_cached(object)) return;
  const uint32_t view = guest_read<uint32_t>(pb + player_field::VIEW);
  if (!view) return;
  GuestStackFrame frame;
  const uint32_t view_angles = frame.alloc(12);
  const uint32_t angles = frame.alloc(12);
  const uint32_t position = frame.alloc(12);
  if (!position) return;
  // The view record starts with its position, and its rotation matrix follows at byte 12. That is
  // why the view's own address serves as the position in group11_move_to below.
  mat3_to_euler(view + 12, view_angles, view_angles + 4, view_angles + 8);
  group11_get_angles_position(object, angles, position);
  for (uint32_t i = 0; i < 3; ++i)
    math87::st(angles + 4 * i, math87::ld(view_angles + 4 * i) - math87::ld(angles + 4 * i));
  // The angles passed are a turn, not a heading: a view at 1.5 and an object at 1.0 give 0.5.
  group11_move_to(object, angles, view);
}

// The lens flares of the world objects of class 16 whose flare is up.
void draw_lens_flares(uint32_t view) {
  const uint32_t d = class_descriptor_of(WORLD_GROUP, 16);
  if (!d) return;
  for (int32_t j = 0; j < guest_ref<ClassDescriptor>(d).used_slots; ++j) {
    const uint32_t h = guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), static_cast<uint32_t>(j)));
    // A record whose handle has no serial bits holds no live object and is skipped.
    if ((h & HANDLE_SERIAL_MASK) && upper_calls().handle_field_d0_or_minus1(h) == 2)
      lnf_draw(upper_calls().handle_field_d4(h), view);
  }
}

// The fixed name of the world object the backdrop follows.
constexpr char BACKDROP_OBJECT_NAME[] = "menu_camera";

}  // namespace

// ---------------------------------------------------------------- screens
uint32_t current_screen() { return screen_loop().current; }

void screen_broadcast_12000(uint32_t screen) { send_to_shown_children(screen, MSG_ELEMENT_SCENE_BEGIN); }
void screen_broadcast_12001(uint32_t screen) { send_to_shown_children(screen, MSG_ELEMENT_SCENE_END); }

int32_t screen_message(uint32_t header, uint32_t state, uint32_t message, ScreenMessage& out) {
  // The state test comes first, so a construct message outside DEFAULT_STATE is answered with 0,
  // not 1. Only the low 16 bits of the state count. `out` is written only when the answer is -1.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_CONSTRUCT || m.id == MSG_DESTRUCT) return 1;
  out = {m.id, guest_ref<InstanceHeader>(header).handle, m.sender};
  return -1;
}

void screen_draw_elements(uint32_t screen) {
  send_to_shown_children(screen, MSG_ELEMENT_DRAW);
  if (const uint32_t overlay = screen_loop().overlay) {
    send_message(MSG_SCREEN_DRAW, 0, overlay, 0, 0);
    // The overlay is read again because its draw handler may have changed it. It comes after the
    // children and gets its update here, in the draw pass.
    send_message(MSG_SCREEN_UPDATE, 0, screen_loop().overlay, 0, 0);
  }
}

// The element takes the lowest free slot, and with all 64 taken the answer is 0 and nothing is
// changed. With slots 0 and 2 filled and 1 free, it goes into slot 1 and is linked between the two
// neighbours, whose own links are rewritten to match.
uint32_t screen_add_element(uint32_t screen, uint32_t element) {
  const uint32_t body = resolve_cached(screen);
  if (!body) return 0;
  uint32_t i = 0;
  while (i < SCREEN_CHILDREN && screen_ref(body).children[i]) ++i;
  if (i == SCREEN_CHILDREN) return 0;
  screen_ref(body).children[i] = element;
  const uint32_t before = i > 0 ? screen_ref(body).children[i - 1] : 0;
  const uint32_t after = i < SCREEN_CHILDREN - 1 ? screen_ref(body).children[i + 1] : 0;
  // Both links are written, none where the first slot has no predecessor or the last no
  // successor: a reused body keeps no link of its last life.
  set_sibling(element, &ScreenElement::prev_sibling, before);
  if (before) set_sibling(before, &ScreenElement::next_sibling, element);
  set_sibling(element, &ScreenElement::next_sibling, after);
  if (after) set_sibling(after, &ScreenElement::prev_sibling, element);
  return 1;
}

void screen_destroy_elements(uint32_t screen) {
  uint32_t body = resolve_cached(screen);
  if (!body) return;
  const int32_t port = static_cast<int32_t>(screen_ref(body).pad);
  // Port -1 stands for a screen that listens to all pads, so the edges of all four are cleared.
  if (port == -1)
    for (int32_t p = 0; p < 4; ++p) clear_pad_edges(p);
  else
    clear_pad_edges(port);
  if (!(body = resolve_cached(screen))) return;
  if (const uint32_t view = screen_ref(body).view) {
    // The word is cleared before the view is destroyed, so nothing that runs meanwhile finds the
    // dying view through the screen.
    screen_ref(body).view = 0;
    upper_calls().destroy_render_view(view);
  }
  for (uint32_t i = 0; i < SCREEN_CHILDREN; ++i) {
    if (!(body = resolve_cached(screen))) return;
    const uint32_t child = screen_ref(body).children[i];
    if (!child) continue;
    // The slot is emptied before the child is destroyed, so a handler run by the destruction does
    // not meet it in the list. The screen is resolved anew for each slot for the same reason: the
    // loop stops if it has gone.
    screen_ref(body).children[i] = 0;
    destroy_object(child);
  }
}

void screen_activate(uint32_t screen, uint32_t flag) {
  const uint32_t body = resolve_cached(screen);
  // A screen without SCREEN_ACTIVATABLE ignores both directions and sends no message.
  if (!body || !(screen_ref(body).flags & SCREEN_ACTIVATABLE)) return;
  if (flag) {
    screen_ref(body).flags |= SCREEN_ACTIVE;
    send_message(MSG_SCREEN_FOCUS, 0, screen, 0, 0);
  } else {
    screen_ref(body).flags &= ~SCREEN_ACTIVE;
    // On deactivation the message goes to the current screen, which need not be the one given.
    send_message(MSG_SCREEN_FOCUS_BACK, 0, current_screen(), 0, 0);
  }
}

void screen_close(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  if (!body) return;
  // The flag has to be set before the destruction: second_mode_update finds it in the record
  // afterwards and ends the menu loop. The owner is told while the closing screen's handle still
  // resolves.
  screen_ref(body).flags |= SCREEN_CLOSING;
  if (const uint32_t owner = screen_ref(body).owner) send_message(MSG_SCREEN_CHILD_CLOSED, screen, owner, 0, 0);
  destroy_object(screen);
}

void screen_set_pad(uint32_t screen, int32_t port) {
  if (const uint32_t body = resolve_cached(screen)) screen_ref(body).pad = static_cast<uint32_t>(port);
}

uint32_t screen_flag2(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  // The answer is the bit itself, 2 or 0, so test it for non-zero and do not compare it with 1.
  return body ? screen_ref(body).flags & SCREEN_ACTIVE : 0;
}

uint32_t screen_get_28(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? screen_ref(body).first_pad : 0;
}

// ---------------------------------------------------------------- the menu loop
uint32_t second_mode_start(uint32_t screen) {
  resolve_cached(screen);
  // The result is cleared before the loop and read after it, so what the caller gets was written
  // during this run.
  screen_loop().result = 0;
  screen_loop().current = screen;
  screen_loop().world_object = 0;
  // A quit request left from an earlier loop would otherwise end this one as well; screens and the
  // render callback use the same word to stop it.
  upper_calls().quit_requested() = 0;
  upper_calls().clear_game_exit();
  // The answer is kept for the whole run, so menu_world_end is called exactly when
  // menu_world_start was, even if the level's word changes in between.
  const bool world = upper_calls().level_has_world();
  if (world) menu_world_start();
  upper_calls().run_frame_loop(guest_addr::second_mode_update, second_mode_frame_routine_word(),
                               guest_addr::second_mode_render);
  if (world) menu_world_end();
  const uint32_t result = screen_loop().result;
  screen_loop().current = 0;
  return result;
}

void second_mode_update() {
  run_frame_service();
  watch_pad_connections();
  const uint32_t player = player_object_handle(0);
  // World work needs both a first player object and a level with a world. Without them only the
  // objects, the screen, the timed resources and the sound are stepped.
  const bool world = player && upper_calls().level_has_world();
  if (world) {
    camera_call_hook(player);
    gameplay_services_frame();
    tick_event_slots();
    update_all_objects();
    update_global_clock();
  } else {
    update_all_objects();
  }
  if (const uint32_t screen = screen_loop().current) {
    // The body is resolved before the message is sent, as the handle may no longer resolve
    // afterwards. A screen already gone at this point is not looked up by its record.
    const uint32_t body = resolve_cached(screen);
    send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0);
    // The screen may have closed itself: its record is read again through the handle's slot,
    // whose flags the close set before the destroy cleared the serial.
    const uint32_t record = body ? handle_record(screen) : 0;
    if (record && (screen_ref(record + INSTANCE_HEADER_SIZE).flags & SCREEN_CLOSING))
      upper_calls().quit_requested() = 1;
  }
  update_timed_resources();
  if (world) {
    // The view is brought up to date before the backdrop object follows it; in the other order the
    // object would trail by one step.
    camera_forward_view(player);
    follow_player_view(player);
  }
  update_3d_sound();
}

void second_mode_frame() { service_sound_voices(); }

// Drawing takes one of three ways: a first player object draws everything through its camera, a
// screen without a view gets only MSG_SCREEN_DRAW, and a screen with a view goes through the full
// pass below. With no live current screen the loop is asked to quit instead.
void second_mode_render() {
  const uint32_t screen = screen_loop().current;
  uint32_t body = resolve_cached(screen);
  if (!screen || !body) {
    upper_calls().quit_requested() = 1;
    return;
  }
  const int32_t port = static_cast<int32_t>(screen_ref(body).pad);
  if (port != -1) controller_lost_prompt();
  if (const uint32_t player = player_object_handle(0)) return camera_draw_with_target(player);
  // The screen is resolved again because the prompt ran in between.
  if (!(body = resolve_cached(screen))) return;
  const uint32_t v = screen_ref(body).view;
  if (!v) {
    send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
    return;
  }
  // An active camera point (the menus' 3-D backdrop) places the view and the listener.
  if (upper_calls().camera_point_active()) {
    upper_calls().camera_update(v, upper_calls().camera_point_rotation(), upper_calls().camera_point_eye());
    set_listener_view(upper_calls().camera_point_rotation(), upper_calls().camera_point_eye(), 0);
  }
  upper_calls().render_view_begin(v);
  scene_draw_visible(v);
  upper_calls().render_view_sort_lists(v);
  upper_calls().render_view_set_viewport_clear(v, 0, 0xFF000000u, 1, 1.0f);
  upper_calls().render_view_begin_draw(v);
  // This message and MSG_SCREEN_SCENE_END enclose the world's drawing. A screen can hand them on
  // to its elements with screen_broadcast_12000 and screen_broadcast_12001.
  send_message(MSG_SCREEN_SCENE_BEGIN, 0, screen, 0, 0);
  upper_calls().world13_draw(v, 0);
  upper_calls().terrain_draw_passes(v, 0, 0);
  upper_calls().render_view_draw_lists(v);
  upper_calls().world16_draw(v, 0);
  // The current screen is read again here and for the last draw message, since a handler may have
  // replaced it during the pass; the view stays the one picked at the start.
  send_message(MSG_SCREEN_SCENE_END, 0, screen_loop().current, 0, 0);
  upper_calls().render_view_apply(v);
  upper_calls().render_view_end_draw(v);
  draw_lens_flares(v);
  // The screen draws after the world and the flares, so that its elements lie over them.
  send_message(MSG_SCREEN_DRAW, 0, screen_loop().current, 0, 0);
  upper_calls().world13_clear_text_slots(v);
  upper_calls().render_view_finish(v);
  upper_calls().render_view_noop(v);
  upper_calls().render_view_present_viewport(v);
}

void menu_world_start() {
  // The value made here is handed to both player spawns below as their remap argument, so it has
  // to come first.
  const uint32_t modes = camera_init_modes();
  gameplay_state().level_active_flag = 0;
  set_vibration_enabled(0);
  run_frame_service();
  timed_lists_init();
  GuestStackFrame frame;
  if (const uint32_t name = frame.alloc(sizeof BACKDROP_OBJECT_NAME)) {
    // The search takes a guest address, so the name is copied to the guest stack with its closing
    // zero. If there is no room, world_object keeps the 0 from second_mode_start and
    // follow_player_view does nothing.
    std::memcpy(g2h(name), BACKDROP_OBJECT_NAME, sizeof BACKDROP_OBJECT_NAME);
    screen_loop().world_object = group11_find_by_name(name);
  }
  rebuild_target_lists();
  spawn_player_entity(0, modes);
  spawn_player_entity(1, modes);
  upper_calls().set_level_package(0);
  gameplay_level_setup();
  // One update runs before the loop starts, so the spawned objects have been stepped once by the
  // first frame.
  update_all_objects();
  upper_calls().status_notices_reset();
  upper_calls().level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), -1);
  // The reset follows the spawning and the first update, so random numbers drawn by the set-up do
  // not carry over into the playback.
  random_reset();
  replay_set_playback_active(1);
}

void menu_world_end() {
  // menu_world_start switched vibration off whatever the option said; it comes back only if the
  // player's option is on.
  if (guest_read<uint32_t>(VIBRATION_OPTION_ADDR)) set_vibration_enabled(1);
  replay_stop_playback();
  upper_calls().level_set_has_world(0);
  upper_calls().level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), -2);
  reset_listener_views();
  upper_calls().service_audio_frame();
  gameplay_services_level_end();
  // The release comes last because it zeroes the played-level word that the music call above still
  // reads, and destroys the objects.
  release_level_world();
}

void release_level_world() {
  release_resource(guest_read<uint32_t>(PLAYED_LEVEL_ADDR));
  guest_write<uint32_t>(PLAYED_LEVEL_ADDR, 0);
  destroy_all_objects();
  // The queue is cleared after the objects are destroyed, so messages queued by their destruction
  // are dropped too.
  clear_message_queue();
  // Both handles must become 0 and not merely stale: second_mode_update and second_mode_render
  // take a non-zero first handle as a sign that a player object exists.
  player_object_handle(0) = 0;
  player_object_handle(1) = 0;
  group3_table_clear();
  gameplay_services_init();
}

// ---------------------------------------------------------------- elements
void element_init(uint32_t element, uint32_t setup, uint32_t with_view) {
  uint32_t body = resolve_cached(element);
  if (!body || !setup) return;
  const ElementSetup s = guest_read<ElementSetup>(setup);
  element_ref(body).scale_mode = s.scale_mode;
  // The set-up begins with its rectangle, so its address serves as the rectangle's. Only the
  // element's copy is then anchored by the scale mode; the view below is given the set-up's
  // rectangle as it stands.
  copy_rect(body + offsetof(ScreenElement, rect), setup);
  anchor_rect(body + offsetof(ScreenElement, rect), s.scale_mode);
  uint32_t view = 0;
  if (with_view) {
    view = upper_calls().create_render_view();
    if (view) upper_calls().render_view_set_perspective(view, 0.5f, 100.0f, 100.0f, 0, setup);
  }
  // Creating the view may have moved or ended the body, so it is resolved again before the
  // remaining words are written.
  if (!(body = resolve_cached(element))) return;
  element_ref(body).view = view;
  // Zero flags mean shown and inactive. The sibling words are left alone here; screen_add_element
  // writes them.
  element_ref(body).flags = 0;
  element_ref(body).owner = s.owner;
}

void element_destroy_view(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  if (!body) return;
  // The word is cleared before the view goes, so that no later call sees the freed view.
  if (const uint32_t view = element_ref(body).view) {
    element_ref(body).view = 0;
    upper_calls().destroy_render_view(view);
  }
}

uint32_t element_send_13004(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  if (!body) return 0;
  // The bit is set before the owner hears of it, so the owner's handler already finds the element
  // active. There is no test for an element already active: a second call reports again.
  locked_or32(body + offsetof(ScreenElement, flags), ELEMENT_ACTIVE);
  const uint32_t owner = element_ref(body).owner;
  return owner ? send_message(MSG_SCREEN_ELEMENT_ACTIVE, element, owner, 0, 0) : 0;
}

uint32_t element_send_13005(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  // Unlike activation, this reports only a real change: an element that is not active sends
  // nothing and gives 0.
  if (!body || !(element_ref(body).flags & ELEMENT_ACTIVE)) return 0;
  locked_and32(body + offsetof(ScreenElement, flags), ~ELEMENT_ACTIVE);
  const uint32_t owner = element_ref(body).owner;
  return owner ? send_message(MSG_SCREEN_ELEMENT_INACTIVE, element, owner, 0, 0) : 0;
}

void set_instance_flag2(uint32_t element, uint32_t shown) {
  const uint32_t body = resolve_cached(element);
  if (!body) return;
  // The argument says shown while the bit says hidden, so the sense is turned round. A hidden
  // element stays in its screen's list but gets no scene or draw messages from it.
  if (shown) element_ref(body).flags &= ~ELEMENT_HIDDEN;
  else element_ref(body).flags |= ELEMENT_HIDDEN;
}

uint32_t element_is_shown(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  // An element that no longer resolves counts as hidden, so send_to_shown_children passes over a
  // stale handle left in a slot.
  return body && !(element_ref(body).flags & ELEMENT_HIDDEN) ? 1 : 0;
}

uint32_t element_is_flag1(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  return body ? element_ref(body).flags & ELEMENT_ACTIVE : 0;
}

uint32_t send_msg_12003(uint32_t from, uint32_t to) { return send_message(MSG_ELEMENT_SELECT, from, to, 0, 0); }
uint32_t send_msg_12004(uint32_t from, uint32_t to) { return send_message(MSG_ELEMENT_DESELECT, from, to, 0, 0); }

// The caller picks the data word and the sender is 0, whereas screen_draw_elements sends the same
// message from the screen with the screen's handle as its word.
uint32_t send_msg_12002(uint32_t element, uint32_t value) { return send_message_word(MSG_ELEMENT_DRAW, 0, element, value); }
