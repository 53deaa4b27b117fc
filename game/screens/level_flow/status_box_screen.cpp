// Status box screen
// Screen class 6: a box screen owning one framed panel over its rectangle, ended by its instance
// timer. One is tracked at a time (an immediate status notice destroys it); it draws nothing of
// its own, and screen6_send_draw, which each camera view's drawing calls, sends it the draw.
#include <cstring>

#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/guest_cpu.h"

namespace {
constexpr uint32_t PANEL_CLASS = 2;
// Holds the handle of the box on show, or 0 when there is none; set-up writes it and the destroy
// message clears it.
uint32_t& status_screen() { return guest_ref<uint32_t>(STATUS_SCREEN_HANDLE_ADDR); }
}  // namespace

void screen6_setup(uint32_t body, uint32_t handle, uint32_t record) {
  status_screen() = handle;
  guest_write<uint32_t>(STATUS_STREAM_PENDING_ADDR, 0);
  screen_object_create_view(handle, record);
  // The body is resolved again after calls that create objects, and the set-up stops if the handle
  // no longer resolves.
  if (!(body = resolve_cached(handle))) return;
  // Keeps the activatable bit if it was set and clears all other flags.
  guest_ref<StatusBoxBody>(body).head.flags &= SCREEN_ACTIVATABLE;
  guest_ref<StatusBoxBody>(body).unused = 0;
  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  std::memset(g2h(element), 0, ELEMENT_RECORD_BYTES);
  // Both the body and the element record begin with their rectangle, so the panel covers exactly
  // the box.
  copy_rect(element, body);
  guest_ref<ElementInitRecord>(element).owner = handle;
  // If the panel cannot be created, the box still gets its inner rectangle and timer.
  if (const uint32_t panel = create_object(ELEMENT_GROUP, PANEL_CLASS, element, ELEMENT_RECORD_BYTES)) {
    element_set_word52_56(panel, STATUS_BOX_PANEL_EXTENT, 1);
    screen_add_element(handle, panel);
  }
  if (!(body = resolve_cached(handle))) return;
  const uint32_t inner = body + offsetof(StatusBoxBody, inner);
  copy_rect(inner, body);
  // Negative amounts shrink the rectangle: a box of 100 x 40 leaves an inner area of 80 x 30.
  inflate_rect(inner, -STATUS_BOX_INSET_X, -STATUS_BOX_INSET_Y);
  // The creation record's class word is the box's lifetime in milliseconds; the timer message that
  // follows destroys the box.
  if (const uint32_t r = handle_record(handle))
    guest_ref<InstanceHeader>(r).timer_ms = guest_read<int32_t>(record + offsetof(ScreenInitRecord, class_word));
}

uint32_t screen6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  ScreenMessage m;
  if (const int32_t answered = screen_message(header, state, message, m); answered >= 0)
    return static_cast<uint32_t>(answered);
  switch (m.id) {
    case MSG_INIT: screen6_setup(body, m.handle, data); return 1;
    // Destroying the object leads to the destroy case below, which does the clean-up, so nothing
    // else is released here.
    case MSG_TIMER: destroy_object(m.handle); return 1;
    case MSG_SCREEN_SCENE_BEGIN: screen_broadcast_12000(m.handle); return 1;
    case MSG_SCREEN_SCENE_END: screen_broadcast_12001(m.handle); return 1;
    // Answered as handled although nothing is drawn here.
    case MSG_SCREEN_DRAW: return 1;
    case MSG_SCREEN_UPDATE: empty_routine(); return 1;
    case MSG_DESTROY:
      // The box owns its panel, so the panel goes with it; clearing the word afterwards stops
      // screen6_send_draw from addressing a destroyed box.
      screen_destroy_elements(m.handle);
      status_screen() = 0;
      return 1;
    default: return 0;
  }
}

void screen6_send_draw() {
  // With no box on show the word is 0 and no message is sent.
  if (const uint32_t box = status_screen()) send_message(MSG_SCREEN_DRAW, 0, box, 0, 0);
}

namespace {
uint32_t screen6_handler_word() { return guest_addr::screen6_handle_message; }
}  // namespace
// Registers the handler for this class; the two null entries mean that it has no class load or
// unload routine.
TABLE_CLASS(SCREEN_GROUP, STATUS_BOX_CLASS, &screen6_handler_word, nullptr, nullptr);
