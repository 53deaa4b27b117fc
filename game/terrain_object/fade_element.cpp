// Screen fade element
// Element class 24: a plain colour laid over the whole display whose opacity ramps from
// transparent to opaque, from opaque to transparent, or up and down again over a given number of
// milliseconds, advanced by its own tick; all fade elements share one sprite. The look-at
// rotation builder that the 3-D screen elements call sits beside it.
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"


namespace {

constexpr int32_t OPAQUE = 255;
FadeElement& fade(uint32_t body) { return guest_ref<FadeElement>(body); }

}  // namespace

void element24_register(uint32_t registry) {
  ClassTraits t;
  t.body_size = sizeof(FadeElement);
  t.class_load = guest_addr::empty_routine;
  t.class_unload = guest_addr::empty_routine;
  t.handler = guest_addr::element24_handle_message;
  register_class(registry, FADE_CLASS, class_descriptor_storage(ELEMENT_GROUP, FADE_CLASS), t);
  sprite_init(FADE_SPRITE_ADDR, 0, 10.0f, 10.0f);
}

void element24_release_shared() { release_and_clear_handle(FADE_SPRITE_ADDR); }

uint32_t element24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<uint32_t>(message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: element24_init(handle, data, body, header); return 1;
    case MSG_ELEMENT_DRAW: element24_draw(body); return 1;
    case MSG_DESTROY: element_destroy_view(handle); return 1;
    default: return 0;
  }
}

void element24_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header) {
  element_init(handle, record, 0);
  if (!(body = resolve_cached(handle))) return;
  FadeElement& f = fade(body);
  f.opacity = 0;
  f.direction = 1;
  f.colour = 0;
  f.kind = 0;
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.timer_ms = -1;
  h.tick = guest_addr::element24_tick;
}

void element24_start_fade(uint32_t element, uint32_t kind, uint32_t colour, uint32_t duration_ms) {
  // Callers pass an element they have just made; one that is gone takes nothing.
  const uint32_t body = resolve_cached(element);
  if (!body) return;
  FadeElement& f = fade(body);
  f.colour = colour;
  f.duration_ms = duration_ms;
  f.kind = kind;
  if (kind == 0 || kind == 2) {
    f.opacity = 0;
    f.direction = 1;
  } else if (kind == 1) {
    f.opacity = OPAQUE;
    f.direction = -1;
  }
}

void element24_tick(uint32_t header, uint32_t body) {
  FadeElement& f = fade(body);
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  if (f.direction == 0) {
    h.tick = 0;
    return;
  }
  F87 d = F87(static_cast<int32_t>(f.duration_ms));
  if (static_cast<int32_t>(f.duration_ms) < 0) d = d + F87(K_UNSIGNED_BIAS());
  const F87 quotient = F87(guest_read<float>(FADE_STEP_FACTOR_A_ADDR)) / (d * F87(guest_read<float>(FADE_STEP_FACTOR_B_ADDR)));
  const int32_t step = static_cast<int32_t>(crt_truncate((F87(f.direction) * quotient).v));
  // The step is the low word of the 64-bit truncation: for a duration of 0 (an infinite quotient)
  // that is the integer indefinite's low word, 0. The opacity is a 32-bit word that a step wraps.
  f.opacity = static_cast<int32_t>(static_cast<uint32_t>(f.opacity) + static_cast<uint32_t>(step));
  if (f.direction == 1 && f.opacity >= OPAQUE) {
    f.opacity = OPAQUE;
    if (f.kind == 2) f.direction = -1;
    else h.tick = 0;
  } else if (f.direction == -1 && f.opacity <= 0) {
    f.opacity = 0;
    h.tick = 0;
  }
}

void element24_draw(uint32_t body) {
  const FadeElement f = fade(body);
  sprite_set_color(FADE_SPRITE_ADDR, (f.colour & 0x00FFFFFFu) | static_cast<uint32_t>(f.opacity) << 24);
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  if (!r) return;
  screen_rect_full(r);
  const Rect display = guest_read<Rect>(r);
  SpriteRecord& s = guest_ref<SpriteRecord>(FADE_SPRITE_ADDR);
  s.width = static_cast<float>(display.right - display.left);
  s.height = static_cast<float>(display.bottom - display.top);
  sprite_draw(FADE_SPRITE_ADDR, static_cast<float>(display.left), static_cast<float>(display.top));
}

void mat3_look_at(uint32_t out, uint32_t a, uint32_t b) {
  using namespace math87;
  GuestStackFrame frame;
  const uint32_t f = frame.alloc(12, 4), r = frame.alloc(12, 4), u = frame.alloc(12, 4);
  if (!f || !r || !u) return;
  for (uint32_t i = 0; i < 3; ++i) st(f + 4 * i, ld(a + 4 * i) - ld(b + 4 * i));
  vec3_normalize(f);
  // r = (0, 1, 0) x f
  const F87 zero = 0.0f, one = 1.0f;
  st(r, one * ld(f + 8) - zero * ld(f + 4));
  st(r + 4, zero * ld(f) - zero * ld(f + 8));
  st(r + 8, zero * ld(f + 4) - one * ld(f));
  vec3_normalize(r);
  // u = f x r
  st(u, ld(f + 4) * ld(r + 8) - ld(f + 8) * ld(r + 4));
  st(u + 4, ld(f + 8) * ld(r) - ld(f) * ld(r + 8));
  st(u + 8, ld(f) * ld(r + 4) - ld(f + 4) * ld(r));
  vec3_normalize(u);
  for (uint32_t row = 0; row < 3; ++row) {
    stw(m3(out, static_cast<int>(row), 0), ldw(r + 4 * row));
    stw(m3(out, static_cast<int>(row), 1), ldw(u + 4 * row));
    stw(m3(out, static_cast<int>(row), 2), ldw(f + 4 * row));
  }
}

ELEMENT_CLASS(FADE_CLASS, &element24_register, &element24_release_shared);
