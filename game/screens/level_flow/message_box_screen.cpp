// Message box screen
// Screen class 16: a box with a text and up to two buttons over the game or the menus. Its set-up
// (the render front end's text box init) picks one of five display states from the box kind; the
// states differ in how many buttons they draw and which pad words answer the box. The message box
// services make, fill and read it (front_end_flow/message_boxes.cpp).
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t PAD_PORTS_READ = 4;

MessageBoxScreen& box(uint32_t body) { return guest_ref<MessageBoxScreen>(body); }

// True when one of the channels is pressed on the box's pad (every pad when its index is negative).
bool pressed(uint32_t body, std::initializer_list<PadChannel> channels) {
  const int32_t pad = static_cast<int32_t>(box(body).screen.pad);
  const uint32_t first = pad < 0 ? 0 : static_cast<uint32_t>(pad);
  const uint32_t last = pad < 0 ? PAD_PORTS_READ : first + 1;
  if (last > PAD_PORTS_READ) return false;
  for (uint32_t port = first; port < last; ++port)
    for (PadChannel c : channels)
      if (pad_record_ref(port).pressed[c]) return true;
  return false;
}

// An answer from the pads: the pad edges cleared so no other screen takes the same press.
void answer(uint32_t body, int32_t value, uint32_t& cue) {
  box(body).answer = value;
  clear_pad_edges(static_cast<int32_t>(box(body).screen.pad));
  cue = 1;
}

// The timeout: noticed only once the frame is ready, against `now` (unsigned).
void timeout_test(uint32_t body, uint32_t now) {
  MessageBoxScreen& b = box(body);
  if (b.ready && b.timeout_ms && b.timeout_ms < now) {
    b.answer = 3;
    b.timeout_ms = 0;
  }
}

// The frame, then (once it reports ready) the buttons and the text.
void draw_with_buttons(uint32_t body, uint32_t now, uint32_t buttons) {
  timeout_test(body, now);
  send_msg_12002(box(body).frame, 0);
  if (!box(body).ready) {
    box(body).ready = element_word_80(box(body).frame);
    return;
  }
  for (uint32_t i = 0; i < buttons; ++i) send_msg_12002(box(body).buttons[i], 0);
  hud_print_box_text(body);
}

}  // namespace

void message_box_draw_single(uint32_t body, uint32_t time) { draw_with_buttons(body, time, 1); }

void message_box_draw_choice(uint32_t body, uint32_t) { draw_with_buttons(body, box(body).timeout_ref, 2); }

void message_box_draw_plain(uint32_t body, uint32_t time) {
  timeout_test(body, time);
  send_msg_12002(box(body).frame, 0);
  box(body).ready = element_word_80(box(body).frame);
  if (box(body).ready) hud_print_box_text(body);
}

void message_box_update_confirm(uint32_t body, uint32_t) {
  empty_routine();
  if (pressed(body, {PAD_A, PAD_START})) answer(body, 1, sound_requests().confirm);
}

void message_box_update_b0(uint32_t body, uint32_t) {
  empty_routine();
  if (pressed(body, {PAD_START})) answer(body, 1, sound_requests().confirm);
}

void message_box_update_choice(uint32_t body, uint32_t) {
  empty_routine();
  const bool swap = box(body).swap != 0;
  // Both tests run in the same update; a press of both choices gives the first, whose answer clears
  // the pad's edges before the second test reads them.
  if (swap ? pressed(body, {PAD_X}) : pressed(body, {PAD_A, PAD_START})) answer(body, 1, sound_requests().confirm);
  if (swap ? pressed(body, {PAD_A, PAD_START}) : pressed(body, {PAD_B, PAD_BACK})) answer(body, 2, sound_requests().back);
}

void message_box_teardown(uint32_t body, uint32_t handle) {
  MessageBoxGlobals& g = message_box_globals();
  switch (box(body).slot) {
    case 1: g.kind1_handle = 0; break;
    case 2:
      g.kind2_handle = 0;
      g.frame_callback = 0;
      break;
    default: g.other_handle = 0; break;
  }
  box(body).slot = 0;
  screen_destroy_elements(handle);
}

uint32_t message_box_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t time) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const int16_t s = static_cast<int16_t>(state);
  if (s == DEFAULT_STATE) {
    switch (id) {
      case MSG_CONSTRUCT:
      case MSG_DESTRUCT: return 1;
      case MSG_INIT: hud_text_box_init(body, data, header, handle, 0, 0); return 1;
      case MSG_TIMER: destroy_object(handle); return 1;
      case MSG_SCREEN_SCENE_BEGIN: screen_broadcast_12000(handle); return 1;
      case MSG_SCREEN_SCENE_END: screen_broadcast_12001(handle); return 1;
      case MSG_DESTROY: message_box_teardown(body, handle); return 1;
      default: return 0;
    }
  }
  if (s < 0 || s > 4) return 0;
  if (id == MSG_SCREEN_DRAW) {
    if (s == 1) message_box_draw_choice(body, time);
    else if (s == 3) message_box_draw_plain(body, time);
    else message_box_draw_single(body, time);
    return 1;
  }
  if (id == MSG_SCREEN_UPDATE) {
    if (s == 0) message_box_update_confirm(body, handle);
    else if (s == 1) message_box_update_choice(body, handle);
    else if (s == 4) message_box_update_b0(body, handle);
    else empty_routine();
    return 1;
  }
  return 0;
}

namespace {
uint32_t message_box_handler_word() { return guest_addr::message_box_handle_message; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 16, &message_box_handler_word, nullptr, nullptr);
