// Message boxes
// The services around the message box screen (screen class 16): a box made over the screen that
// asks for it, its text laid out (the box grown about its centre for a long text), its
// registration by kind, the modal loop that keeps the game drawing until the box answers, and
// draw_world_frame, one whole frame of the 3-D scene with the modal screen and its owner on top.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/math/float_pool.h"
#include "game/math/rect.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

// LAYOUT_CHAR serves as both the width of a character and the height of a text row in the size
// estimate.
constexpr int32_t LAYOUT_CHAR = 16, LAYOUT_MARGIN = 16, LAYOUT_BUTTON_ROOM = 40;
constexpr int32_t STYLE_WITHOUT_BUTTONS = 4;
constexpr uint32_t PASS_MS = 33;

MessageBoxScreen& box_ref(uint32_t body) { return guest_ref<MessageBoxScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// The registration word of a box kind.
uint32_t& registration_word(int32_t kind) {
  // Kinds other than 1 and 2 share the third word, so registering another such box replaces the
  // handle of the one before.
  MessageBoxGlobals& g = message_box_globals();
  if (kind == 1) return g.kind1_handle;
  if (kind == 2) return g.kind2_handle;
  return g.other_handle;
}

// Makes the box over the full screen; its handle, or 0 when no box could be made.
uint32_t make_box(uint32_t owner, uint32_t style, int32_t pad) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return 0;
  // The record is zeroed first, because only some of its fields are filled in below.
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  screen_rect_full(record);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.flags = SCREEN_WHOLE_DISPLAY;
  r.pad = static_cast<uint32_t>(pad);
  r.owner = owner;
  r.class_word = style;
  return create_object(SCREEN_GROUP, MESSAGE_BOX_CLASS, record, SCREEN_RECORD_BYTES);
}

// The kind is also stored in the box, since message_box_loop reads it there to know which
// registration word to clear.
void register_box(uint32_t box, int32_t kind) {
  if (const uint32_t body = resolve_cached(box)) box_ref(body).slot = kind;
  registration_word(kind) = box;
}

}  // namespace

// Blocks until the box is answered. A box that cannot be made gives -1, and a timeout of 0 leaves
// the box's own timeout value alone.
int32_t run_message_box(uint32_t owner, uint32_t text, uint32_t style, uint32_t timeout_seconds, int32_t kind,
                        int32_t pad) {
  const uint32_t box = make_box(owner, style, pad);
  if (!box) return -1;
  message_box_layout_text(box, text);
  if (timeout_seconds) message_box_set_timeout(box, timeout_seconds);
  register_box(box, kind);
  return message_box_loop(box);
}

// Returns at once with the handle, leaving the caller to poll message_box_answer and close the
// box. The pad comes from the owner screen, or is -1 when the owner has no body. Failure is
// 0xFFFFFFFF here, not 0.
uint32_t show_message_box(uint32_t owner, uint32_t text, uint32_t style, int32_t kind) {
  const uint32_t owner_body = resolve_cached(owner);
  const int32_t pad = owner_body ? static_cast<int32_t>(guest_ref<ScreenObject>(owner_body).pad) : -1;
  const uint32_t box = make_box(owner, style, pad);
  if (!box) return 0xFFFFFFFFu;
  message_box_layout_text(box, text);
  register_box(box, kind);
  return box;
}

int32_t message_box_loop(uint32_t box) {
  // The box's record is found again by its handle on every pass: the per-frame work can grow the
  // screen pool and move it.
  int32_t answer = 0;
  for (;;) {
    // Nothing in the game destroys a modal box but the loop; a box gone some other way (its
    // destroy cleared its registration) has no answer left to wait for.
    const uint32_t body = resolve_cached(box);
    if (!body) return 0;
    if ((answer = box_ref(body).answer) != 0) break;
    // The run is ending (the window closed under the box): the box goes unanswered, as a box that
    // could not be made answers.
    if (runtime_exit_requested()) {
      // Leaving by break rather than return still closes the box and clears its registration.
      answer = -1;
      break;
    }
    run_frame_service();
    watch_pad_connections();
    draw_world_frame(box);
    // Each pass adds a fixed 33 ms to timeout_ref, however long the frame took. The box is looked
    // up again because drawing the frame may have moved or removed it.
    if (const uint32_t b = resolve_cached(box))
      locked_add32(b + static_cast<uint32_t>(offsetof(MessageBoxScreen, timeout_ref)), PASS_MS);
  }
  // The kind has to be read before screen_close, as the record cannot be relied on afterwards.
  const int32_t kind = box_ref(resolve_cached(box)).slot;
  screen_close(box);
  registration_word(kind) = 0;
  // The frame callback goes with a kind 2 box; otherwise draw_world_frame would go on calling it
  // after the box had closed.
  if (kind == 2) message_box_globals().frame_callback = 0;
  return answer;
}

// A null text is stored and ends the layout, leaving the rectangles as they were. Otherwise the
// box grows if the text needs more rows than fit, and the text rectangle is then set from the
// final box.
void message_box_layout_text(uint32_t box, uint32_t text) {
  uint32_t body = resolve_cached(box);
  if (!body) return;
  box_ref(body).text = text;
  if (!text) return;
  const Rect r = box_ref(body).box;
  // A box 320 wide and 96 high holds (320 - 32) / 16 = 18 characters a row and, as only half the
  // height counts as text room, 48 / 16 = 3 rows. A text of 100 characters needs 100 / 18 = 5, so
  // the box grows by 2 * 16 = 32 to 128. Widths under 48 give no columns, and the tests on cpl
  // then avoid a division by zero and skip the growth.
  const int32_t cpl = (r.right - r.left - 2 * LAYOUT_MARGIN) / LAYOUT_CHAR;
  const int32_t height = r.bottom - r.top;
  const F87 k = K_FLOAT_HALF();
  const int32_t rows = trunc32(F87(height) * k) / LAYOUT_CHAR;
  const int32_t length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(g2h(text))));
  const int32_t needed = cpl > 0 ? length / cpl : 0;
  if (cpl > 0 && needed > rows) {
    const int32_t extra = (needed - rows) * LAYOUT_CHAR;
    const int32_t grown = height + extra;
    // The centre stays fixed while the height changes. With top 100 and bottom 196 the centre is
    // 148, and a height of 128 gives top 84 and bottom 212.
    const int32_t centre = r.top + ((r.bottom - r.top) >> 1);
    const uint32_t element = box_ref(body).frame;
    screen_calls().element_set_height(element, static_cast<float>(grown));
    // Body addresses are not kept across calls into the element code; the box is found again by
    // its handle, and the layout stops if it has gone.
    if (!(body = resolve_cached(box))) return;
    const int32_t bottom = trunc32(F87(static_cast<float>(centre)) + F87(static_cast<float>(grown)) * k);
    const int32_t top = trunc32(F87(static_cast<float>(centre)) - F87(static_cast<float>(grown)) * k);
    box_ref(body).box.bottom = bottom;
    box_ref(body).box.top = top;
    {
      GuestStackFrame frame;
      const uint32_t position = frame.alloc(12, 4);
      if (position) {
        guest_write<float>(position, static_cast<float>(r.left));
        guest_write<float>(position + 4, 0.0f);
        guest_write<float>(position + 8, static_cast<float>(top));
        screen_calls().element_move_to(element, position);
      }
    }
    // The buttons move down by half the growth, 16 in the example, which keeps their distance from
    // the lower edge.
    const int32_t shift = trunc32(F87(extra) * k);
    for (uint32_t i = 0; i < 2; ++i) {
      if (!(body = resolve_cached(box))) return;
      const uint32_t button = box_ref(body).buttons[i];
      if (!button) continue;
      if (const uint32_t eb = resolve_cached(button))
        locked_add32(eb + static_cast<uint32_t>(offsetof(ScreenElement, rect) + 4), static_cast<uint32_t>(shift));
    }
    if (!(body = resolve_cached(box))) return;
  }
  // Read again so that a grown box is used, not the copy in r. A bottom of 212 puts the end of the
  // text at 172, or at 196 for style 4. The field kind is compared with a style here; the
  // registration kind is in slot.
  const Rect b = box_ref(body).box;
  const int32_t bottom_inset =
      static_cast<int32_t>(box_ref(body).kind) == STYLE_WITHOUT_BUTTONS ? LAYOUT_MARGIN : LAYOUT_BUTTON_ROOM;
  set_rect(body + static_cast<uint32_t>(offsetof(MessageBoxScreen, text_rect)), b.left + LAYOUT_MARGIN,
           b.top + LAYOUT_MARGIN, b.right - LAYOUT_MARGIN, b.bottom - bottom_inset);
}

// The lookup is not just a test: it makes this box the cached one, which
// message_box_set_timeout_cached then writes to.
void message_box_set_timeout(uint32_t box, uint32_t seconds) {
  if (!resolve_cached(box)) return;
  message_box_set_timeout_cached(seconds);
}

// Works on whichever body the handle cache holds, so the wanted box must have been resolved just
// before, with no other lookup in between.
void message_box_set_timeout_cached(uint32_t seconds) {
  if (const uint32_t body = handle_cache_body()) box_ref(body).timeout_ms = seconds * 1000;
}

// 0 means either not answered yet or no such box.
int32_t message_box_answer(uint32_t box) {
  const uint32_t body = resolve_cached(box);
  return body ? box_ref(body).answer : 0;
}

void message_box_set_answer(uint32_t box, int32_t value) {
  if (const uint32_t body = resolve_cached(box)) box_ref(body).answer = value;
}

// Kind 2 comes before kind 1 here, while draw_world_frame picks the box to draw with kind 1 first.
uint32_t current_message_box() {
  const MessageBoxGlobals& g = message_box_globals();
  if (g.kind2_handle) return g.kind2_handle;
  if (g.kind1_handle) return g.kind1_handle;
  return g.other_handle;
}

// The routine is called only when both words are nonzero, so an argument of 0 switches the overlay
// off.
void set_scene_overlay_callback(uint32_t routine, uint32_t argument) {
  message_box_globals().overlay_callback = routine;
  message_box_globals().overlay_argument = argument;
}

void set_scene_frame_callback(uint32_t routine) { message_box_globals().frame_callback = routine; }

// Draws one frame and returns 1, or 0 with nothing drawn when the screen has no body. The camera
// must be set before the visible objects are collected, and their lists are sorted before they are
// drawn.
uint32_t draw_world_frame(uint32_t screen) {
  uint32_t body = resolve_cached(screen);
  if (!body) return 0;
  const uint32_t view = guest_ref<ScreenObject>(body).view;
  uint32_t player_record = 0;
  // The fixed camera takes precedence over the player's. player_record then stays 0, so
  // view_object_notify is skipped at the end.
  if (guest_read<uint32_t>(FIXED_CAMERA_FLAG_ADDR)) {
    camera_update(view, FIXED_CAMERA_ORIENTATION_ADDR, FIXED_CAMERA_POSITION_ADDR);
    set_listener_view(FIXED_CAMERA_ORIENTATION_ADDR, FIXED_CAMERA_POSITION_ADDR, 0);
  } else if (const uint32_t player = player_object_handle(0)) {
    if (const uint32_t pb = resolve_cached(player)) {
      const uint32_t pv = guest_read<uint32_t>(pb + player_field::VIEW);
      player_record = pb + player_field::VIEW;
      if (pv) {
        render_view_copy_camera(view, pv);
        // The player's view starts with 12 bytes of position, followed by the orientation.
        camera_update(view, pv + 12, pv);
        set_listener_view(pv + 12, pv, 0);
      }
    }
  }
  render_view_begin(view);
  scene_draw_visible(view);
  render_view_sort_lists(view);
  render_view_set_viewport_clear(view, 1, 0xFF000000u, 1, 1.0f);
  render_view_begin_draw(view);
  send_message(MSG_SCREEN_SCENE_BEGIN, 0, screen, 0, 0);
  world13_draw(view, 0);
  terrain_draw_passes(view, 0, 0);
  render_view_draw_lists(view);
  world16_draw(view, 0);
  send_message(MSG_SCREEN_SCENE_END, 0, screen, 0, 0);
  render_view_apply(view);
  render_view_end_draw(view);
  // Copied by value, so the pair that is tested is the pair that is called.
  const MessageBoxGlobals g = message_box_globals();
  if (g.overlay_callback && g.overlay_argument) guest_call<void>(g.overlay_callback, guest_conv_cdecl, g.overlay_argument);
  if (player_record) view_object_notify(player_record);
  // Looked up again, because the messages and callbacks above may have moved or destroyed the
  // screen.
  if ((body = resolve_cached(screen))) {
    if (const uint32_t owner = guest_ref<ScreenObject>(body).owner) send_message(MSG_SCREEN_DRAW, 0, owner, 0, 0);
  }
  // The registrations are read afresh, after the calls that could have changed them. With no box
  // of kind 1 or 2, the screen passed in is drawn.
  const MessageBoxGlobals& now = message_box_globals();
  const uint32_t top = now.kind1_handle ? now.kind1_handle : now.kind2_handle ? now.kind2_handle : screen;
  screen_calls().screen_draw_update_present(top, view);
  service_audio_frame();
  if (const uint32_t callback = message_box_globals().frame_callback) guest_call<void>(callback, guest_conv_cdecl);
  return 1;
}
