// Card element (class 18)
// One picture card, or two overlapping cards of which one lies in front, with a frame over each, a
// translucent shade over the card that is not chosen, an optional mark over each, a swap animation
// when the front card changes and a pulse of rings around the front card while the element is
// selected and the front end's highlight is on. The catalogue chooser's tiles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

// Keeps a small animation state in each element and turns it into layered sprite draws. Init fills
// the state and installs element18_tick, which from then on moves the pulse frame, the shade
// levels and the card offsets; draw only reads them. Select, deselect and a swap do not change the
// shades themselves but call element18_set_shade_steps, which picks the direction the tick then
// fades in. The frame, shade and mark sprites are shared by all elements of the class, so a draw
// sets the colour it needs each time and puts back any size it changes.
constexpr int32_t SHADE_LIMIT = 220, SHADE_STEP = 6;
constexpr uint32_t PULSE_REST_MS = 1000, PULSE_FRAME_MS = 50;
constexpr uint8_t PULSE_FRAMES = 6;
constexpr float SWAP_TARGET = 4.0f;
constexpr int32_t SECOND_CARD_SHIFT = 8;
constexpr uint32_t RING_RGB = 0x4FBEF2, WHITE = 0xFFFFFFFFu;
constexpr uint32_t TEXTURE_TYPE = 1;

CardElement& card(uint32_t body) { return guest_ref<CardElement>(body); }
F87 step() { return K_FLOAT_ONE(); }
F87 rest() { return K_FLOAT_ZERO(); }

void cut(uint32_t sprite, const char* texture_name, const int32_t (&rect)[4]) {
  if (!sprite) return;
  GuestStackFrame frame;
  // The resource lookup takes a guest address, so the name is copied there. Clearing 32 bytes and
  // copying at most 31 keeps it terminated, and a longer name is cut short.
  const uint32_t name = frame.alloc(32), r = frame.alloc(16, 4);
  if (!name || !r) return;
  std::memset(g2h(name), 0, 32);
  std::strncpy(reinterpret_cast<char*>(g2h(name)), texture_name, 31);
  std::memcpy(g2h(r), rect, 16);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, name);
  sprite_set_texture_rect(sprite, texture, r, 0, 0);
  release_resource(texture);  // the sprite holds its own reference
}

void draw_coloured(uint32_t sprite, uint32_t colour, F87 x, F87 y) {
  if (!sprite) return;
  sprite_set_color(sprite, colour);
  sprite_draw(sprite, x.to_float(), y.to_float());
}

struct Point {
  F87 x, y;
};

// Draws the frame sprite enlarged, once per ring, fading from the outermost ring inward. If the
// span were 3, pulse frame 3 would give rings 3, 2 and 1 pixels out at 3/3, 2/3 and 1/3 of the
// full alpha, and frame 5 only the ring at 3, at 1/3. Frame 0 draws none.
void rings(const CardElement& c, Point at) {
  const uint32_t frame = class_sprite(ClassSprite::card_frame);
  // The loop counts down by this step, so it would not end with a step of zero or less.
  if (!frame || !(step() > F87(0.0f))) return;
  const F87 p = static_cast<float>(c.pulse_frame), span = CARD_RING_SPAN();
  const F87 t = p - span;
  if (!(t < p)) return;
  for (F87 v = p; v > t; v = v - step()) {
    if (!(v > rest() && v <= span)) continue;
    SpriteRecord& s = guest_ref<SpriteRecord>(frame);
    const float w = s.width, h = s.height;
    // Growing by twice v while drawing v further left and up keeps the ring centred: at v = 2 an
    // 88 wide frame becomes 92 wide and starts 2 pixels earlier.
    s.width = (F87(w) + F87(2.0f) * v).to_float();
    s.height = (F87(h) + F87(2.0f) * v).to_float();
    const F87 alpha = F87(std::floor(static_cast<double>((F87(CARD_RING_ALPHA()) * (v - t) / (p - t)).v)));
    const uint32_t a = static_cast<uint32_t>(crt_truncate(alpha.v)) & 0xFF;
    draw_coloured(frame, a << 24 | RING_RGB, at.x - v, at.y - v);
    // The frame sprite is shared, so its size must be restored before the next ring or the card's
    // own frame is drawn.
    guest_ref<SpriteRecord>(frame).width = w;
    guest_ref<SpriteRecord>(frame).height = h;
  }
}

void mark(const CardElement& c, uint32_t i, Point at) {
  if (!c.mark[i]) return;
  const F87 inset = CARD_MARK_INSET();
  draw_coloured(class_sprite(ClassSprite::card_mark), WHITE, at.x + inset, at.y + inset);
}
void frame_of(const CardElement& c, uint32_t i, Point at) {
  draw_coloured(class_sprite(ClassSprite::card_frame), c.frame_colour[i], at.x, at.y);
}
void shade_of(const CardElement& c, uint32_t i, Point at) {
  // The shade level becomes the alpha byte: 220 gives 0xDCFFFFFF. The tick keeps levels within 0
  // to 220, so the mask loses nothing.
  draw_coloured(class_sprite(ClassSprite::card_shade), static_cast<uint32_t>(c.shade[i] & 0xFF) << 24 | 0xFFFFFF,
                at.x, at.y);
}
void picture_of(const CardElement& c, uint32_t i, Point at) { sprite_draw(c.picture[i], at.x.to_float(), at.y.to_float()); }

void draw(uint32_t body) {
  const CardElement c = card(body);
  const Point p0{F87(static_cast<float>(c.head.rect[0])) + F87(c.offset[0][0]),
                 F87(static_cast<float>(c.head.rect[1])) + F87(c.offset[0][2])};
  const Point p1{F87(static_cast<float>(c.head.rect[0] + SECOND_CARD_SHIFT)) + F87(c.offset[1][0]),
                 F87(static_cast<float>(c.head.rect[1] + SECOND_CARD_SHIFT)) + F87(c.offset[1][2])};
  const bool h = (c.head.flags & ELEMENT_ACTIVE) && selection_highlight_flag();
  // A swap flips selected_card at once, but the old order must hold until the cards have met.
  // Going from card 0 to card 1, selected_card is 1 while swap_running is 1, so card 0 stays in
  // front; once swap_running clears, card 1 is drawn last.
  const bool first_in_back = (c.selected_card != 0) != (c.swap_running != 0);
  if (first_in_back) {
    if (c.picture[0]) {
      picture_of(c, 0, p0);
      frame_of(c, 0, p0);
      // A lone card has nothing in front of it, so when highlighted it stays unshaded even in this
      // branch.
      if (!(c.two_cards == 0 && h)) shade_of(c, 0, p0);
      mark(c, 0, p0);
    }
    if (c.two_cards && c.picture[1]) {
      picture_of(c, 1, p1);
      // Rings go between picture and frame, so the frame lies on top of them.
      if (h) rings(c, p1);
      frame_of(c, 1, p1);
      mark(c, 1, p1);
      if (!h) {
        shade_of(c, 1, p1);
        // The shade has just covered the first mark, so it is drawn again on top.
        mark(c, 1, p1);
      }
    }
    return;
  }
  if (c.two_cards && c.picture[1]) {
    picture_of(c, 1, p1);
    frame_of(c, 1, p1);
    shade_of(c, 1, p1);
    mark(c, 1, p1);
  }
  if (c.picture[0]) picture_of(c, 0, p0);
  // With empty_frame set, the frame, mark and shade appear even without a picture, but never the
  // rings.
  if (c.picture[0] || c.empty_frame) {
    if (c.picture[0] && h) rings(c, p0);
    frame_of(c, 0, p0);
    mark(c, 0, p0);
    if (!h) {
      shade_of(c, 0, p0);
      mark(c, 0, p0);
    }
  }
}

// Moves a float one step toward the rest value: the first card's pair adds first, the second's
// subtracts first.
void toward_rest(float& v, bool add_first) {
  // An offset a whole number of steps away lands exactly on the rest value: 4 with a step of 1
  // needs four calls.
  const F87 r = rest(), s = step();
  if (add_first) {
    if (F87(v) < r) v = (F87(v) + s).to_float();
    if (F87(v) > r) v = (F87(v) - s).to_float();
  } else {
    if (F87(v) > r) v = (F87(v) - s).to_float();
    if (F87(v) < r) v = (F87(v) + s).to_float();
  }
}

}  // namespace

void register_element18(uint32_t registry) {
  register_element(registry, 18, sizeof(CardElement), element18_class_load_routine_word(),
                   element18_class_unload_routine_word(), element18_handler_routine_word());
}

void element18_class_load() {
  cut(class_sprite(ClassSprite::card_frame), CARD_FRAME_TEXTURE, {167, 60, 255, 126});
  const uint32_t shade = class_sprite(ClassSprite::card_shade), mark_sprite = class_sprite(ClassSprite::card_mark);
  cut(shade, CARD_SHADE_TEXTURE, {16, 98, 32, 114});
  if (shade) {
    // The 16 by 16 cut is stretched over the whole card, whose frame is cut at 88 by 66.
    guest_ref<SpriteRecord>(shade).width = 88.0f;
    guest_ref<SpriteRecord>(shade).height = 66.0f;
  }
  cut(mark_sprite, CARD_MARK_TEXTURE, {64, 64, 128, 128});
  if (mark_sprite) {
    guest_ref<SpriteRecord>(mark_sprite).width = 83.0f;
    guest_ref<SpriteRecord>(mark_sprite).height = 61.0f;
  }
  if (shade) sprite_set_color(shade, static_cast<uint32_t>(SHADE_LIMIT) << 24 | 0xFFFFFF);
}

void element18_class_unload() {
  for (ClassSprite s : {ClassSprite::card_frame, ClassSprite::card_shade, ClassSprite::card_mark})
    if (const uint32_t sprite = class_sprite(s)) release_and_clear_handle(sprite);
}

uint32_t element18_handler(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                           uint32_t time) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<uint32_t>(message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      element_init(handle, data, 0);
      // The body is looked up again from the handle once the common set-up has run, and the fields
      // are filled through that result.
      const uint32_t b = resolve_cached(handle);
      CardElement& c = card(b);
      c.swap_running = 0;
      c.mark[0] = c.mark[1] = 0;
      c.frame_colour[0] = c.frame_colour[1] = WHITE;
      // Both cards start fully shaded with no fade running; the first select starts one.
      c.shade[0] = c.shade[1] = SHADE_LIMIT;
      c.selected_card = c.two_cards = c.empty_frame = 0;
      c.picture[0] = c.picture[1] = 0;
      std::memset(c.offset, 0, sizeof c.offset);
      c.shade_step[0] = c.shade_step[1] = 0;
      c.class_value = guest_ref<ElementInitRecord>(data).class_word;
      c.pulse_frame = 1;
      c.pulse_stamp = time;
      if (const uint32_t record = handle_record(handle)) guest_ref<InstanceHeader>(record).tick = element18_tick_routine_word();
      return 1;
    }
    case MSG_DESTROY:
      card(body).picture[0] = 0;
      element_destroy_view(handle);
      return 1;
    case MSG_ELEMENT_DRAW: draw(body); return 1;
    case MSG_ELEMENT_SELECT:
      element_send_13004(handle);
      // Runs after the send because the steps depend on the element's flags as they then stand;
      // the fresh lookup skips an element that no longer resolves.
      if (const uint32_t b = resolve_cached(handle)) element18_set_shade_steps(b);
      return 1;
    case MSG_ELEMENT_DESELECT:
      element_send_13005(handle);
      if (const uint32_t b = resolve_cached(handle)) element18_set_shade_steps(b);
      return 1;
    default: return 0;
  }
}

// Must run after every change of selected_card or of the active flag, since the tick only follows
// the steps set here. Inactive, both cards fade to 220; active, the chosen card fades to 0 and the
// other to 220.
void element18_set_shade_steps(uint32_t body) {
  CardElement& c = card(body);
  c.shade_step[0] = c.shade_step[1] = 0;
  if (!(c.head.flags & ELEMENT_ACTIVE)) {
    for (uint32_t i = 0; i < 2; ++i)
      if (c.shade[i] < SHADE_LIMIT) c.shade_step[i] = SHADE_STEP;
    return;
  }
  const uint32_t chosen = c.selected_card ? 1 : 0, other = 1 - chosen;
  if (c.shade[chosen] > 0) c.shade_step[chosen] = -SHADE_STEP;
  if (c.shade[other] < SHADE_LIMIT) c.shade_step[other] = SHADE_STEP;
}

void element18_tick(uint32_t, uint32_t body, uint32_t now, uint32_t) {
  CardElement& c = card(body);
  // Frame 0 is the pause, left after more than 1000 ms; frames 1 to 6 each last more than 50 ms.
  // The stamp is set to the current time, so a late tick advances one frame and does not catch up.
  if (c.pulse_frame == 0) {
    if (now > c.pulse_stamp + PULSE_REST_MS) {
      c.pulse_stamp = now;
      c.pulse_frame = 1;
    }
  } else if (now > c.pulse_stamp + PULSE_FRAME_MS) {
    c.pulse_frame = static_cast<uint8_t>(c.pulse_frame + 1);
    c.pulse_stamp = now;
    if (c.pulse_frame > PULSE_FRAMES) c.pulse_frame = 0;
  }
  for (uint32_t i = 0; i < 2; ++i) {
    if (!c.shade_step[i]) continue;
    c.shade[i] += c.shade_step[i];
    // Steps of 6 do not divide 220 evenly, so the ends are clamped: going down, 36 ticks reach 4,
    // and the 37th gives -2, which becomes 0 and stops the fade.
    if (c.shade[i] < 0) {
      c.shade[i] = 0;
      c.shade_step[i] = 0;
    }
    if (c.shade[i] > SHADE_LIMIT) {
      c.shade[i] = SHADE_LIMIT;
      c.shade_step[i] = 0;
    }
  }
  if (!c.two_cards) return;
  // Only entries 0 and 2 of each offset move, the ones draw adds to x and y.
  float* first[2] = {&c.offset[0][0], &c.offset[0][2]};
  float* second[2] = {&c.offset[1][0], &c.offset[1][2]};
  if (!(c.head.flags & ELEMENT_ACTIVE)) {
    // Losing the active flag ends a swap midway, so the draw order follows selected_card at once
    // while the offsets return to rest.
    c.swap_running = 0;
    for (float* v : first) toward_rest(*v, true);
    for (float* v : second) toward_rest(*v, false);
    return;
  }
  const F87 s = step();
  if (c.swap_running) {
    // Checked before moving, so the swap ends one tick after arrival: from offsets of 0, four
    // ticks reach 4 and -4 and the fifth clears swap_running. The second card sits 8 pixels
    // further along, so both are then at +4 and the order changes while they coincide.
    bool at_targets = true;
    for (float* v : first) at_targets = at_targets && *v == SWAP_TARGET;
    for (float* v : second) at_targets = at_targets && *v == -SWAP_TARGET;
    for (float* v : first)
      if (*v != SWAP_TARGET) *v = (F87(*v) + s).to_float();
    for (float* v : second)
      if (*v != -SWAP_TARGET) *v = (F87(*v) - s).to_float();
    if (at_targets) c.swap_running = 0;
    return;
  }
  const F87 front = CARD_FRONT_REST(), back = CARD_BACK_REST();
  // After the swap the cards part again, and the clamp stops each offset exactly at its limit
  // instead of stepping past it.
  for (float* v : first)
    if (F87(*v) > front) *v = std::max((F87(*v) - s).to_float(), front.to_float());
  for (float* v : second)
    if (F87(*v) < back) *v = std::min((F87(*v) + s).to_float(), back.to_float());
}

ELEMENT_CLASS(18, &register_element18, nullptr);
