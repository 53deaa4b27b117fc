// Typed text label element (class 1)
// The menu's text label: one string of the UI text table drawn with a drop shadow, left-aligned,
// right-aligned, centred or wrapped, after up to two icons and over a highlight bar while
// selected. A new label fades in and types its text one character per draw with a glowing trail
// on the newest character; selecting it types it again.
#include <algorithm>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// The two states of the label's state machine. TYPING reveals the text, and COMPLETE shows it
// whole.
constexpr int16_t TYPING = 0, COMPLETE = 1;
constexpr uint32_t TEXTURE_TYPE = 1;
constexpr int32_t BAR_A_RECT[4] = {1, 36, 254, 75}, BAR_B_RECT[4] = {63, 97, 81, 112};
constexpr uint32_t SHADOW_RGB = 0x191919, TYPING_SHADOW = 0x40191919u, DISABLED_COLOUR = 0xFF2E5C80u;
// A fade begun at 64 and raised by 3 per draw reaches 255 on the 64th draw, where it is held.
constexpr int32_t TEXT_INSET = 20, FADE_START = 64, FADE_STEP = 3, FADE_FULL = 255;
// While a longer text is being typed, its visible part stops growing at 64 characters and the glow
// is left out. The rest appears when the count reaches the full length.
constexpr uint32_t TYPED_COPY_MAX = 64;

TextElement& label(uint32_t body) { return guest_ref<TextElement>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }
uint32_t text_length(uint32_t text) { return static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(g2h(text)))); }

// Loads the bar texture once per bar (one reference each) and cuts the bar out of it.
void load_bar(ClassSprite bar, const int32_t (&rect)[4]) {
  const uint32_t sprite = class_sprite(bar);
  if (!sprite) return;
  GuestStackFrame frame;
  // The name and the rectangle are placed in guest memory because the resource and sprite routines
  // take guest addresses.
  const uint32_t name = frame.alloc(32), r = frame.alloc(16, 4);
  if (!name || !r) return;
  std::strncpy(reinterpret_cast<char*>(g2h(name)), TEXT_LABEL_BAR_TEXTURE, 31);
  std::memcpy(g2h(r), rect, 16);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
  sprite_set_texture_rect(sprite, texture, r, 0, 0);
  release_resource(texture);  // the sprite holds its own reference
}

// c[0] is the text colour, c[1] to c[3] the trail from nearest to farthest; c[3] also colours the
// part already typed.
struct Colours {
  uint32_t c[4];
};
Colours colours(const TextElement& t) {
  // A label that is not bright uses one opaque colour for every entry, so its text does not follow
  // the fade.
  if (!t.bright) return {{DISABLED_COLOUR, DISABLED_COLOUR, DISABLED_COLOUR, DISABLED_COLOUR}};
  const uint32_t a = static_cast<uint32_t>(t.fade & 0xFF) << 24;
  const uint32_t rgb = (t.head.flags & ELEMENT_ACTIVE) ? 0xC4CAD0 : 0x969696;
  // The alphas are joined by OR, so the constants act as lower bounds. At a fade of 64 (0x40) the
  // four alphas are 0x40, 0xC0, 0x64 and 0x40; at 255 all four are 0xFF and the trail no longer
  // dims with distance.
  return {{a | rgb, a | 0x80000000u | rgb, a | 0x64000000u | rgb, a | 0x40000000u | rgb}};
}

}  // namespace

void register_element1(uint32_t registry) {
  register_element(registry, 1, sizeof(TextElement), element1_class_load_routine_word(),
                   element1_class_unload_routine_word(), element1_handle_message_routine_word());
}

void element1_class_load() {
  load_bar(ClassSprite::label_bar_a, BAR_A_RECT);
  load_bar(ClassSprite::label_bar_b, BAR_B_RECT);
}

void element1_class_unload() {
  for (ClassSprite bar : {ClassSprite::label_bar_a, ClassSprite::label_bar_b})
    if (const uint32_t sprite = class_sprite(bar)) release_and_clear_handle(sprite);
}

uint32_t element1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const uint32_t id = guest_read<uint32_t>(message);
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const int16_t s = static_cast<int16_t>(state);
  // Construction, init, draw and destruction are answered under the default state alone. The two
  // typing states answer enter, select and deselect, and return 0 for the rest, which marks the
  // message as not handled.
  if (s == DEFAULT_STATE) {
    switch (id) {
      case MSG_CONSTRUCT:
      case MSG_DESTRUCT:
      case MSG_ELEMENT_SCENE_BEGIN:
      case MSG_ELEMENT_SCENE_END: return 1;
      case MSG_INIT: {
        element_init(handle, data, 0);
        // The body is looked up again through the handle after the common init has run, and the
        // label's own fields are filled in after it.
        TextElement& t = label(resolve_cached(handle));
        t.text_index = 0;
        t.text_size = 12.0f;
        t.shown_length = 0;
        t.fade = FADE_FULL;
        // The record's class word chooses the highlight: 0 is bar a, 2 is bar b, and other values
        // draw no bar.
        t.bar_kind = static_cast<int32_t>(guest_ref<ElementInitRecord>(data).class_word);
        t.style = 0;
        t.icon = t.icon_overlay = 0;
        t.bright = 1;
        guest_ref<InstanceHeader>(header).timer_ms = -1;
        // While the game is paused a new label starts complete and at full fade, so it is readable
        // at once. Otherwise entering TYPING resets the fade to 64.
        element_request_state(header, is_game_paused() ? COMPLETE : TYPING);
        return 1;
      }
      case MSG_ELEMENT_DRAW: element1_draw(handle, header, body); return 1;
      case MSG_DESTROY:
        element_destroy_view(handle);
        // The icons are cleared after the view is destroyed, and then only if the handle still
        // resolves to a body.
        if (const uint32_t b = resolve_cached(handle)) label(b).icon = label(b).icon_overlay = 0;
        return 1;
      default: return 0;
    }
  }
  if (s != TYPING && s != COMPLETE) return 0;
  switch (id) {
    case MSG_STATE_ENTER:
      if (s == TYPING) {
        label(body).shown_length = 0;
        label(body).fade = FADE_START;
      } else {
        // The count is set to the full length because the draw compares it with the text's length
        // to decide whether to type. A negative index has no text and gives 0.
        const uint32_t text = label(body).text_index >= 0 ? ui_text(static_cast<uint32_t>(label(body).text_index)) : 0;
        label(body).shown_length = text ? static_cast<int32_t>(text_length(text)) : 0;
        guest_ref<InstanceHeader>(header).timer_ms = -1;
      }
      return 1;
    case MSG_ELEMENT_SELECT:
      // Selecting asks for TYPING again, and entering that state resets both the count and the
      // fade.
      element_request_state(header, TYPING);
      element_send_13004(handle);
      return 1;
    case MSG_ELEMENT_DESELECT: element_send_13005(handle); return 1;
    default: return 0;
  }
}

void element1_draw(uint32_t handle, uint32_t header, uint32_t body) {
  if (label(body).text_index < 0) return;
  const uint32_t text = ui_text(static_cast<uint32_t>(label(body).text_index));
  if (!text) return;
  // The size must be set before the text is measured or drawn. Both later exits put -1 back, so a
  // new return after this line has to do the same.
  text_set_param(label(body).text_size);
  TextElement& t = label(body);
  t.fade = std::min(t.fade + FADE_STEP, FADE_FULL);
  // The copy is taken after the fade step, so this draw uses the new fade. Changes to the copy do
  // not reach the element; the character count below is therefore written through the handle.
  const TextElement e = t;
  const Colours c = colours(e);
  const F87 k5 = K_FLOAT_HALF();
  if (selection_highlight_flag() && (e.head.flags & ELEMENT_ACTIVE) && (e.bar_kind == 0 || e.bar_kind == 2)) {
    if (const uint32_t bar = class_sprite(e.bar_kind == 0 ? ClassSprite::label_bar_a : ClassSprite::label_bar_b)) {
      guest_ref<SpriteRecord>(bar).width = static_cast<float>(e.head.rect[2] - e.head.rect[0]);
      guest_ref<SpriteRecord>(bar).height = static_cast<float>(e.head.rect[3] - e.head.rect[1]);
      sprite_draw(bar, static_cast<float>(e.head.rect[0]), static_cast<float>(e.head.rect[1]));
    }
  }
  const int32_t left = e.head.rect[0], top = e.head.rect[1], right = e.head.rect[2], bottom = e.head.rect[3];
  const int32_t cy = top + ((bottom - top) >> 1);
  // Centres the line vertically: a rectangle from 100 to 140 has its middle at 120, and a text
  // size of 12 puts the top of the text at 114.
  const F87 y = F87(cy) - k5 * text_get_size();
  F87 x = F87(left + TEXT_INSET);
  if (e.icon) {
    const SpriteRecord icon = guest_read<SpriteRecord>(e.icon);
    const F87 iy = F87(cy) - k5 * F87(icon.height);
    sprite_draw(e.icon, x.to_float(), iy.to_float());
    if (e.icon_overlay) sprite_draw(e.icon_overlay, x.to_float(), iy.to_float());
    // The text starts after the icon and a gap, cut to whole pixels. The overlay shares the icon's
    // position and takes no room of its own.
    x = x + F87(trunc32(F87(icon.width) + F87(LABEL_ICON_GAP())));
  }
  const F87 k3 = LABEL_SHADOW_OFFSET();
  GuestStackFrame frame;
  // The wrapped styles return before the typing code, so their text is whole from the first draw.
  // The shadow goes first, two pixels right and down, with the text over it.
  if (e.style == 8 || e.style == 16) {
    const uint32_t r = frame.alloc(16, 4);
    if (r) {
      guest_write(r, Rect{trunc32(x) + 2, top + 2, right - TEXT_INSET + 2, bottom + 2});
      text_print_wrapped(r, 0xFF000000u | SHADOW_RGB, text, e.style == 8 ? 2 : 3, 0.0f);
      guest_write(r, Rect{trunc32(x), top, right - TEXT_INSET, bottom});
      text_print_wrapped(r, c.c[0], text, e.style == 8 ? 2 : 3, 0.0f);
    }
    text_set_param(-1.0f);
    return;
  }
  // The width is that of the whole text even while it is being typed, so centred and right-aligned
  // labels do not slide as characters arrive.
  const F87 width = text_width(text);
  if (e.style == 2) {
    x = F87(left + (right - left) / 2) - k5 * width;
  } else if (e.style != 1) {
    // Right-aligned text that is too wide is held at the position after the icons instead of
    // running over them to the left.
    const F87 start = x;
    x = F87(right) - width - F87(LABEL_RIGHT_MARGIN());
    if (x < start) x = start;
  }
  const uint32_t length = text_length(text);
  if (static_cast<uint32_t>(e.shown_length) < length && e.shown_length >= 0) {
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(e.shown_length), TYPED_COPY_MAX);
    const uint32_t part = frame.alloc(TYPED_COPY_MAX + 1);
    if (part) {
      std::memcpy(g2h(part), g2h(text), n);
      guest_write<uint8_t>(part + n, 0);
      text_draw_at((x + k3).to_float(), (y + k3).to_float(), TYPING_SHADOW, part);
      text_draw_at(x.to_float(), y.to_float(), c.c[3], part);
    }
    const int32_t shown = e.shown_length + 1;
    if (const uint32_t b = resolve_cached(handle)) label(b).shown_length = shown;
    // The request comes with the last character. For three characters the count goes 1, 2, 3 over
    // three draws, and the third one asks for COMPLETE.
    if (static_cast<uint32_t>(shown) >= length) element_request_state(header, COMPLETE);
    if (part && static_cast<uint32_t>(shown) <= TYPED_COPY_MAX) {
      // The buffer is used again for the newest character alone, with spaces in place of those
      // before it. At a count of 4, "START" becomes three spaces and "R".
      std::memset(g2h(part), ' ', static_cast<uint32_t>(shown) - 1);
      guest_write<uint8_t>(part + static_cast<uint32_t>(shown) - 1, guest_read<uint8_t>(text + static_cast<uint32_t>(shown) - 1));
      guest_write<uint8_t>(part + static_cast<uint32_t>(shown), 0);
      // The glow copies run from farthest to nearest, so the character itself lands on top. Its
      // alpha is at least 200, even early in the fade.
      text_draw_at((x - F87(LABEL_TRAIL_FAR())).to_float(), y.to_float(), c.c[3], part);
      text_draw_at((x - F87(LABEL_TRAIL_NEAR())).to_float(), y.to_float(), c.c[2], part);
      text_draw_at((x - F87(LABEL_ICON_GAP())).to_float(), y.to_float(), c.c[1], part);
      text_draw_at(x.to_float(), y.to_float(), c.c[0] | 0xC8000000u, part);
    }
  } else {
    text_draw_at((x + k3).to_float(), (y + k3).to_float(), static_cast<uint32_t>(e.fade & 0xFF) << 24 | SHADOW_RGB, text);
    text_draw_at(x.to_float(), y.to_float(), c.c[0], text);
  }
  text_set_param(-1.0f);
}

ELEMENT_CLASS(1, &register_element1, nullptr);
