// The render view of a screen object (its rectangle fixed from the creation record and a 65-degree
// lens over it) and the text of a text box, printed with a one-pixel shadow.
#include <cstring>
#include <iterator>

#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/rect.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_constants.h"
#include "game/render_front_end/render_upper_calls.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/render_front_end/view_constants.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/resources/indexed_table_type.h"
#include "runtime/guest_cpu.h"

// The creation record must stay readable throughout, as the pad and owner are read from it after
// the lens is set. A handle that resolves to nothing leaves no view behind, because the view is
// created only after that check.
void screen_object_create_view(uint32_t handle, uint32_t record) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t view = create_render_view();
  ScreenObject& s = guest_ref<ScreenObject>(body);
  s.view = view;
  const ScreenInitRecord& c = guest_ref<ScreenInitRecord>(record);
  GuestStackFrame frame;
  const uint32_t r = frame.alloc<Rect>();
  // A whole-display screen ignores the record's rectangle and its anchor bits.
  if (c.flags & SCREEN_WHOLE_DISPLAY) {
    screen_rect_full(r);
  } else {
    // The anchoring works on a stack copy, so the creation record keeps the rectangle its creator
    // gave.
    copy_rect(r, record + static_cast<uint32_t>(offsetof(ScreenInitRecord, rect)));
    anchor_rect(r, c.scale);
  }
  copy_rect(body + static_cast<uint32_t>(offsetof(ScreenObject, rect)), r);
  // Without a view the screen still gets its rectangle, pads, owner and activation; only the lens
  // is left out.
  if (view) render_view_set_perspective(view, 3.0f, 1500.0f, 65.0f, 0, r);
  ScreenObject& t = guest_ref<ScreenObject>(body);
  const ScreenInitRecord& d = guest_ref<ScreenInitRecord>(record);
  // The whole word is assigned, which clears the closing and active bits. It comes before
  // screen_activate so that it cannot overwrite a flag set there.
  t.flags = SCREEN_MAY_HAND_FOCUS;
  t.pad = t.first_pad = d.pad;
  t.owner = d.owner;
  // A screen without an owner passes 1, a screen opened by another screen passes 0.
  screen_activate(handle, d.owner == 0 ? 1 : 0);
  // Clears all 64 child slots, so elements may be added only after this routine returns, as
  // hud_text_box_init does.
  std::memset(guest_ref<ScreenObject>(body).children, 0, sizeof(ScreenObject::children));
}

void screen_object_create_view_after_prologue(uint32_t handle, uint32_t record) {
  screen_object_create_view(handle, record);
}

void hud_print_box_text(uint32_t body) {
  const uint32_t text = guest_ref<MessageBoxScreen>(body).text;
  if (!text) return;
  const uint32_t rect = body + static_cast<uint32_t>(offsetof(MessageBoxScreen, text_rect));
  // The shadow is printed first, in black and one pixel right and down, so that the light text
  // lands on top of it. The rectangle in the body itself is moved and must be moved back, or the
  // text would creep across the screen with each print.
  offset_rect(rect, 1, 1);
  text_print_wrapped(rect, 0xFF000000u, text, 3, 0.0f);
  offset_rect(rect, -1, -1);
  text_print_wrapped(rect, 0xFFC4CAD0u, text, 3, 0.0f);
}

namespace {

constexpr uint32_t K_BOX_RAISE_ADDR = 0x0018F550;     // the box's raise above the screen's middle
constexpr uint32_t FRAME_PANEL_CLASS = 2, BUTTON_CLASS = 22;
constexpr uint32_t FRAME_CREATION_BYTES = 28;
constexpr int32_t BOX_HEIGHT = 150, WIDE_BOX = 530, BOX = 330, WIDE_KIND = 4;
constexpr int32_t BUTTON_WIDTH = 30, BUTTON_HEIGHT = 40, BUTTON_RAISE = 72;
constexpr int32_t CHOICE_LEFT = 78, CHOICE_GAP = 46, CHOICE_CHAR = 16;
constexpr uint32_t TEXT_OK = 829, TEXT_CONTINUE = 1085, TEXT_YES = 830, TEXT_NO = 831;
constexpr uint32_t STATE_PENDING = 0x1;

float image_float(uint32_t addr) { return guest_read<float>(addr); }
int32_t trunc_int(double v) { return math87::x87_to_int_trunc(F87(v)); }

// A button of the text box: the frame's creation record with the rectangle (0, 0, 30, 40) moved to
// (x, top); added to the screen and stored in button slot `slot`.
uint32_t add_button(uint32_t body, uint32_t handle, uint32_t record, int32_t x, int32_t top, uint32_t slot) {
  // Only the rectangle of the shared creation record is replaced; the words after it keep the
  // frame's values. On return the rectangle stands at this button's place, which the two-button
  // layout relies on to find the second one.
  set_rect(record, 0, 0, BUTTON_WIDTH, BUTTON_HEIGHT);
  offset_rect(record, x, top);
  const uint32_t button = create_object(ELEMENT_GROUP, BUTTON_CLASS, record, FRAME_CREATION_BYTES);
  // A failed creation stores 0 in the slot, and nothing is added to the screen.
  guest_ref<MessageBoxScreen>(body).buttons[slot] = button;
  if (button) screen_add_element(handle, button);
  return button;
}

// The characters of entry `id` of the UI text table (0 when it has none).
int32_t ui_text_length(uint32_t id) {
  const uint32_t text = table_resource_entry(text_table_handle(), id);
  return text ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(g2h(text)))) : 0;
}

}  // namespace

// Runs in a fixed order: clear the body's words, give the screen its view and rectangle, centre
// the frame in it, place the buttons against the frame, then ask for the state that fits the
// layout.
void hud_text_box_init(uint32_t body, uint32_t record, uint32_t header, uint32_t handle, uint32_t, uint32_t) {
  {
    MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
    b.kind = guest_ref<ScreenInitRecord>(record).class_word;
    b.ready = b.timeout_ms = b.timeout_ref = b.answer = b.slot = b.swap = 0;
  }
  screen_object_create_view(handle, record);
  const double half = image_float(FLOAT_HALF_ADDR);
  const Rect screen = guest_ref<MessageBoxScreen>(body).screen.rect;
  // These are half the screen's width and height, not a point on the display: the screen's left
  // and top are not added. A 640 by 480 screen gives 320 and 240 with a factor of 0.5.
  const int32_t hw = trunc_int(half * (screen.right - screen.left));
  const int32_t hh = trunc_int(half * (screen.bottom - screen.top));
  const uint32_t kind = guest_ref<MessageBoxScreen>(body).kind;
  const int32_t width = kind == WIDE_KIND ? WIDE_BOX : BOX;

  GuestStackFrame frame;
  const uint32_t creation = frame.alloc(FRAME_CREATION_BYTES);
  // The words not written below must be 0, as the record is on the guest stack.
  std::memset(g2h(creation), 0, FRAME_CREATION_BYTES);
  set_rect(creation, 0, 0, width, BOX_HEIGHT);
  guest_write<uint32_t>(creation + 16, ELEMENT_GROUP);
  guest_write<uint32_t>(creation + 24, kind == WIDE_KIND ? 1u : 0u);
  // For the 330 wide box on a 640 wide screen the left edge is 320 - 165 = 155. Vertically the top
  // edge, not the middle, is set from the screen's half height less the raise.
  offset_rect(creation, trunc_int(hw - half * width), trunc_int(hh - image_float(K_BOX_RAISE_ADDR)));
  const uint32_t box_frame = create_object(ELEMENT_GROUP, FRAME_PANEL_CLASS, creation, FRAME_CREATION_BYTES);
  guest_ref<MessageBoxScreen>(body).frame = box_frame;
  if (box_frame) {
    screen_add_element(handle, box_frame);
    render_upper_calls().element_word_84_set(box_frame, 1);
    // The box is read back from the element after it joins the screen, so the buttons follow the
    // rectangle the element really has.
    if (const uint32_t element = resolve_handle(box_frame))
      copy_rect(body + static_cast<uint32_t>(offsetof(MessageBoxScreen, box)),
                element + static_cast<uint32_t>(offsetof(ScreenElement, rect)));
  }
  MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
  // Cleared before any button is made, so layouts with one button or none leave 0 in the unused
  // slots.
  b.buttons[0] = b.buttons[1] = 0;
  const Rect box = b.box;
  // The middle of the frame: edges 155 and 485 give 155 + 165 = 320. The buttons' top is 72 above
  // the bottom edge, so a bottom of 300 puts them at 228 to 268.
  const int32_t bx = trunc_int(box.left + half * (box.right - box.left));
  const int32_t top = box.bottom - BUTTON_RAISE;
  // A kind past the table keeps its frame but gets no buttons, and the instance header is left
  // alone. A negative kind is a huge number once unsigned and leaves here too.
  if (kind >= std::size(TEXT_BOX_LAYOUTS)) return;
  const TextBoxLayout layout = TEXT_BOX_LAYOUTS[kind];
  int32_t next_state = 0;
  switch (layout) {
    case TextBoxLayout::A:
    case TextBoxLayout::B: {
      const bool plain = layout == TextBoxLayout::A;
      // One button serves both layouts; they differ in caption, picture and the state asked for.
      next_state = plain ? 0 : 4;
      if (const uint32_t button =
              add_button(body, handle, creation, trunc_int(bx - image_float(K_BUTTON_SHIFT_ADDR)), top, 0)) {
        render_upper_calls().element_set_word52_56(button, plain ? TEXT_OK : TEXT_CONTINUE, -1);
        render_upper_calls().element22_set_picture(button, plain ? 6 : 10);
      }
      break;
    }
    case TextBoxLayout::C: {
      next_state = 1;
      // The other kinds that use this layout get both buttons without a caption or picture.
      const bool captions = kind == 1 || kind == 6;
      const bool swap = guest_ref<MessageBoxScreen>(body).swap != 0;
      const uint32_t first = add_button(body, handle, creation, bx - CHOICE_LEFT, top, 0);
      if (first && captions) {
        render_upper_calls().element_set_word52_56(first, TEXT_YES, -1);
        render_upper_calls().element22_set_picture(first, swap ? 0 : 6);
      }
      // The second button stands right of the first, past the first caption's width.
      offset_rect(creation, CHOICE_CHAR * ui_text_length(TEXT_YES) + CHOICE_GAP, 0);
      // The target is copied out first because add_button sets the same record back to the origin.
      // With the middle at 320 the first button is at 242; a three-character caption moves the
      // second by 16 * 3 + 46 = 94 to 336.
      const Rect moved = guest_read<Rect>(creation);
      const uint32_t second = add_button(body, handle, creation, moved.left, moved.top, 1);
      if (second && captions) {
        render_upper_calls().element_set_word52_56(second, TEXT_NO, -1);
        render_upper_calls().element22_set_picture(second, swap ? 6 : 7);
      }
      break;
    }
    case TextBoxLayout::D: next_state = 2; break;
    case TextBoxLayout::E: next_state = 3; break;
  }
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = static_cast<int16_t>(next_state);
  // Marks the state stored just above as pending; the other flag bits are kept.
  h.flags |= STATE_PENDING;
  // Only the layouts with buttons set the timer to -1; D and E leave it as it was.
  if (layout == TextBoxLayout::A || layout == TextBoxLayout::B || layout == TextBoxLayout::C) h.timer_ms = -1;
}
