// The render view of a screen object (its rectangle fixed from the creation record and a 65-degree
// lens over it) and the text of a text box, printed with a one-pixel shadow.
#include <cstring>

#include "generated/math/rect.h"
#include "generated/object_framework/object_store.h"
#include "generated/render_front_end/render_front_end.h"
#include "generated/render_front_end/render_view.h"
#include "generated/render_front_end/screen_view_records.h"
#include "runtime/guest_cpu.h"

// Builds a screen object's view and rectangle from a creation record, and prints a text box's
// string. The rectangle is worked out in a temporary on the guest stack, as the whole display or
// as the record's rectangle anchored by its alignment, then goes to both the object and the lens.
// A handle that does not resolve changes nothing.
void screen_object_create_view(uint32_t handle, uint32_t record) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t view = create_render_view();
  ScreenObject& s = guest_ref<ScreenObject>(body);
  s.view = view;
  const ScreenCreationRecord& c = guest_ref<ScreenCreationRecord>(record);
  GuestStackFrame frame;
  const uint32_t r = frame.alloc<Rect>();
  if (c.flags & SCREEN_WHOLE_DISPLAY) {
    screen_rect_full(r);
  } else {
    copy_rect(r, record + static_cast<uint32_t>(offsetof(ScreenCreationRecord, rect)));
    anchor_rect(r, c.alignment);
  }
  copy_rect(body + static_cast<uint32_t>(offsetof(ScreenObject, rect)), r);
  // Without a view the lens is skipped, but the object still gets its rectangle, flags and
  // activation.
  if (view) render_view_set_perspective(view, 3.0f, 1500.0f, 65.0f, 0, r);
  ScreenObject& t = guest_ref<ScreenObject>(body);
  const ScreenCreationRecord& d = guest_ref<ScreenCreationRecord>(record);
  t.flags = SCREEN_MAY_HAND_FOCUS;
  t.word_24 = t.word_28 = d.word_24;
  t.word_32 = d.word_28;
  screen_activate(handle, d.word_28 == 0 ? 1 : 0);
  std::memset(guest_ref<ScreenObject>(body).children, 0, sizeof(ScreenObject::children));
}

void screen_object_create_view_after_prologue(uint32_t handle, uint32_t record) {
  screen_object_create_view(handle, record);
}

void hud_print_box_text(uint32_t body) {
  const uint32_t text = guest_ref<HudTextBox>(body).text;
  if (!text) return;
  const uint32_t rect = body + static_cast<uint32_t>(offsetof(HudTextBox, text_rect));
  // The box's own rectangle is moved in place, so the opposite shift below must follow, or the
  // text would drift by a pixel on both axes at each print.
  offset_rect(rect, 1, 1);
  text_print_wrapped(rect, 0xFF000000u, text, 3, 0.0f);
  offset_rect(rect, -1, -1);
  text_print_wrapped(rect, 0xFFC4CAD0u, text, 3, 0.0f);
}
