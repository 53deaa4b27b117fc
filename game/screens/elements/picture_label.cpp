// Picture label element (class 22)
// One of twelve small pictures cut from one texture, with up to two texts of the UI text table
// beside it and an optional caption wrapped inside the picture: the button prompts and legends of
// the status displays, option lists and menus.
#include <cstring>
#include <iterator>

#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// Keeps one table of picture sprites shared by the labels: class load fills it, class unload
// empties it, and a label only points at one entry. The init message starts a label on picture 0
// without a second text or caption, and the setters then change fields of the stored element.
// Horizontal places are worked out afresh at each draw message from the element's rectangle and
// the measured text widths, so a setter needs no layout call after it.
constexpr uint32_t TEXTURE_TYPE = 1;
struct PictureCut {
  uint32_t index;
  int32_t rect[4];
};
constexpr PictureCut CUTS[] = {{0, {74, 32, 99, 63}},  {1, {102, 32, 127, 63}}, {2, {73, 1, 97, 30}},
                               {3, {18, 32, 43, 63}},  {4, {46, 32, 71, 63}},   {5, {103, 1, 127, 30}},
                               {8, {0, 0, 20, 26}},    {9, {22, 0, 42, 26}},    {10, {48, 2, 68, 14}}};
// Pictures made as copies of others after the cuts: (copy, source).
constexpr uint32_t COPIES[3][2] = {{6, 3}, {7, 4}, {11, 1}};
constexpr uint32_t TEXT_COLOUR = 0xFFC4CAD0u, SHADOW = 0xFF000000u;

PictureLabelElement& label(uint32_t body) { return guest_ref<PictureLabelElement>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

}  // namespace

// The remainder keeps the address inside the table for an index that is too large: with twelve
// pictures, 12 gives sprite 0.
uint32_t element22_picture_sprite(uint32_t n) {
  return PICTURE_LABEL_SPRITES_ADDR + (n % PICTURE_LABEL_PICTURES) * static_cast<uint32_t>(sizeof(SpriteRecord));
}

void register_element22(uint32_t registry) {
  register_element(registry, 22, sizeof(PictureLabelElement), element22_class_load_routine_word(),
                   element22_class_unload_routine_word(), element22_handle_message_routine_word());
}

void element22_class_load() {
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(32), rect = frame.alloc(16, 4);
  if (!name || !rect) return;
  // Zeroing all 32 bytes and copying at most 31 guarantees a terminator, which strncpy alone does
  // not add to a name that fills its limit.
  std::memset(g2h(name), 0, 32);
  std::strncpy(reinterpret_cast<char*>(g2h(name)), PICTURE_LABEL_TEXTURE, 31);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
  for (const PictureCut& c : CUTS) {
    std::memcpy(g2h(rect), c.rect, 16);
    sprite_set_texture_rect(element22_picture_sprite(c.index), texture, rect, 0, 0);
  }
  // Has to follow the cuts, because the sources 3, 4 and 1 are filled by that loop.
  for (const auto& c : COPIES) sprite_copy(element22_picture_sprite(c[0]), element22_picture_sprite(c[1]));
  // Drops only the reference taken by the lookup above; the sprites keep their own, which class
  // unload releases one by one, copies included.
  release_resource(texture);
}

void element22_class_unload() {
  for (uint32_t n = 0; n < PICTURE_LABEL_PICTURES; ++n) {
    SpriteRecord& s = guest_ref<SpriteRecord>(element22_picture_sprite(n));
    release_resource(s.texture);
    // A cleared handle keeps the next class load from letting go of a texture this sprite no
    // longer holds.
    s.texture = 0;
  }
}

uint32_t element22_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t) {
  // Only the low 16 bits of the state count; in any other state the message is reported as not
  // handled.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<uint32_t>(message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      element_init(handle, data, 0);
      PictureLabelElement& p = label(resolve_cached(handle));
      p.init_value = guest_ref<ElementInitRecord>(data).class_word;
      p.picture_index = 0;
      p.picture = element22_picture_sprite(0);
      p.text_a = 0;
      p.text_b = -1;  // the screens set it before the first draw; a reused body starts without one
      p.layout = 0;
      p.text_size = 16;
      p.text_colour = TEXT_COLOUR;
      // Worked out once from the height of sprite 0; choosing another picture later leaves this
      // offset as it is.
      p.text_dy = (F87(guest_ref<SpriteRecord>(element22_picture_sprite(0)).height) * F87(PICTURE_TEXT_FACTOR()) -
                   F87(PICTURE_TEXT_RAISE()))
                      .to_float();
      p.caption = -1;
      guest_ref<InstanceHeader>(header).timer_ms = -1;
      return 1;
    }
    case MSG_ELEMENT_DRAW: {
      const PictureLabelElement p = label(body);
      if (!p.picture) return 1;
      const SpriteRecord picture = guest_read<SpriteRecord>(p.picture);
      const F87 size = static_cast<float>(p.text_size), k1 = PICTURE_TEXT_FACTOR();
      // Set before the widths are measured, so that measuring and drawing run under the same
      // value; it is replaced by -1 once both texts are drawn.
      text_set_param(size.to_float());
      const uint32_t a = ui_text(static_cast<uint32_t>(p.text_a));
      const uint32_t b = p.text_b >= 0 ? ui_text(static_cast<uint32_t>(p.text_b)) : 0;
      const F87 wa = a ? text_width(a) : F87(0.0f), wb = b ? text_width(b) : F87(0.0f);
      const F87 left = p.head.rect[0], top = p.head.rect[1];
      F87 px = left, ax, bx;
      if (p.layout == 0) {
        ax = left + F87(picture.width) + k1 * size;
        bx = ax + wa + size;
      } else if (p.layout == 2) {
        // Both texts end left of the picture; without a second text the first ends there.
        bx = left - k1 * size - wb;
        // With left 300, a gap of 8, size 16 and widths 40 and 30, the second text starts at 262
        // and the first at 206; without a second text the first starts at 252.
        ax = b ? bx - size - wa : left - k1 * size - wa;
      } else {
        ax = left;
        bx = ax + wa + size;
        // The picture follows the last text here: with left 100, size 16 and widths 40 and 30 it
        // stands at 202, or at 156 without a second text.
        px = b ? bx + wb + size : ax + wa + size;
      }
      const F87 y = top + F87(p.text_dy), k3 = PICTURE_SHADOW_OFFSET();
      auto draw = [&](uint32_t text, F87 x) {
        if (!text) return;
        // The shadow goes first so that the coloured text covers it.
        text_draw_at((x + k3).to_float(), (y + k3).to_float(), SHADOW, text);
        text_draw_at(x.to_float(), y.to_float(), p.text_colour, text);
      };
      draw(a, ax);
      draw(b, bx);
      text_set_param(-1.0f);
      sprite_draw(p.picture, px.to_float(), top.to_float());
      if (p.caption >= 0) {
        if (const uint32_t caption = ui_text(static_cast<uint32_t>(p.caption))) {
          GuestStackFrame frame;
          if (const uint32_t r = frame.alloc(16, 4)) {
            const Rect box{trunc32(px), trunc32(top), trunc32(px + F87(picture.width)), trunc32(top + F87(picture.height))};
            // One guest rectangle serves both passes, shifted a pixel right and down for the
            // shadow and then rewritten with the true box for the text.
            guest_write(r, Rect{box.left + 1, box.top + 1, box.right + 1, box.bottom + 1});
            text_print_wrapped(r, SHADOW, caption, 3, 0.0f);
            guest_write(r, box);
            text_print_wrapped(r, TEXT_COLOUR, caption, 3, 0.0f);
          }
        }
      }
      return 1;
    }
    // The sprite textures belong to the class, so destroying one label leaves them alone.
    case MSG_DESTROY: element_destroy_view(handle); return 1;
    default: return 0;
  }
}

void element22_set_picture(uint32_t element, uint32_t n) {
  if (n >= PICTURE_LABEL_PICTURES) return;
  const uint32_t body = resolve_cached(element);
  if (!body) return;
  label(body).picture_index = static_cast<int32_t>(n);
  label(body).picture = element22_picture_sprite(n);
  // Pictures 4 to 9 show a caption inside the picture; the others none.
  const uint32_t k = n - PICTURE_CAPTION_FIRST;
  // The subtraction is unsigned, so a picture below the first captioned one wraps to a huge value
  // and fails the same test as one past the end: picture 0 gives 0xFFFFFFFC and no caption,
  // picture 7 gives entry 3.
  label(body).caption = k < std::size(PictureCaptions{}.text) ? PICTURE_CAPTIONS().text[k] : -1;
}

// The value is stored unchecked; drawing treats anything but 0 and 2 as texts first, picture last.
void element22_set_layout(uint32_t element, int32_t value) {
  if (const uint32_t body = resolve_cached(element)) label(body).layout = value;
}

ELEMENT_CLASS(22, &register_element22, nullptr);
