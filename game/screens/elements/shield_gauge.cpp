// Shield gauge element (class 26)
// A vertical gauge of the shield of the entity a player controls, standing on the bottom edge of
// its rectangle: a frame of a fixed lower part, a stretched middle and a cap, the current value in
// a lower part cut from its bottom rows and a stretched upper part, and behind it a trail that
// shows where the shield stood: 99 ms after the shield changes the trail starts to drain toward
// it, one step a draw (or jumps up to it after a rise). All timing is the draw message's time.
#include <cstring>

#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t DRAIN_DELAY_MS = 99;
constexpr uint32_t MODES = 3;
constexpr float TRAIL_LOWER = 95.0f, FRAME_LOWER_HEIGHT = 95.0f, STRETCHED_HEIGHT = 75.0f;
constexpr int32_t FILL_LOWER_RECT[4] = {13, 154, 29, 249};
constexpr int32_t FILL_BOTTOM_ROW = 249;

ShieldGaugeElement& gauge(uint32_t body) { return guest_ref<ShieldGaugeElement>(body); }
uint32_t sprite(ClassSprite s) { return class_sprite(s); }
SpriteRecord& sprite_ref(uint32_t s) { return guest_ref<SpriteRecord>(s); }
uint32_t opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

F87 mode_shield_max(uint32_t mode) { return guest_read<float>(FAMILY_A_MODE_SHIELDS_ADDR + 4 * mode); }

// The controller's entity body, 0 when the controller or its entity does not resolve. A mode
// outside the table (damaged entity data) counts as no entity, with a line.
uint32_t gauge_entity(const ShieldGaugeElement& g) {
  const uint32_t controller = resolve_handle(g.player_object);
  if (!controller) return 0;
  const uint32_t entity = resolve_handle(guest_ref<CameraController>(controller).entity);
  if (!entity) return 0;
  if (guest_ref<EntityBase>(entity).mode >= MODES) {
    log_line("[ELEMENT] shield gauge: the entity's mode %u has no full shield; no gauge is drawn",
             guest_ref<EntityBase>(entity).mode);
    return 0;
  }
  return entity;
}

bool two_players() { return player_object_handle(1) != 0; }
// The class sprites' block exists (its lack is logged where it is made); without it nothing is
// measured or drawn.
bool have_sprites() { return sprite(ClassSprite::gauge_lower) != 0; }
F87 lower_height() { return have_sprites() ? F87(sprite_ref(sprite(ClassSprite::gauge_lower)).height) : F87(0.0f); }
F87 base_length() { return lower_height() + F87(GAUGE_BASE_EXTRA()); }

// A texel rectangle of a named texture onto a class sprite, then the sprite's colour.
void cut(uint32_t s, const char* name, const int32_t (&rect)[4], uint32_t colour) {
  cut_class_sprite(s, name, rect);
  if (s) sprite_set_color(s, colour);
}

// Cuts a lower part to its bottom `rows` rows (its texture kept), since a part's bottom is its
// value's zero; the cut leaves white corners, so the colour is set again.
void recut_lower(uint32_t s, int32_t rows, uint32_t colour) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  if (!r) return;
  const int32_t rect[4] = {FILL_LOWER_RECT[0], FILL_BOTTOM_ROW - rows, FILL_LOWER_RECT[2], FILL_BOTTOM_ROW};
  std::memcpy(g2h(r), rect, 16);
  sprite_set_texture_rect(s, sprite_ref(s).texture, r, 0, 0);
  sprite_set_color(s, colour);
}

struct Parts {
  F87 lower, upper;
};
// A value's length split into its lower part (up to `lower_max`) and its upper part, the upper
// part clamped to the gauge.
Parts split(F87 len, F87 gauge_length, F87 lower_max) {
  const F87 low = GAUGE_LOWER();
  if (len < low) return {len, 0.0f};
  const F87 span = gauge_length - low;
  return {lower_max, len < gauge_length ? span * ((len - low) / span) : span};
}

// The lower part truncated to whole rows; the sprite is cut again unless both it and the value
// already reach the lower length.
F87 cut_rows(uint32_t s, F87 lower, uint32_t colour) {
  const int32_t rows = static_cast<int32_t>(crt_truncate(lower.v));
  const F87 low = GAUGE_LOWER();
  if (F87(rows) < low || F87(sprite_ref(s).height) < low) recut_lower(s, rows, colour);
  return F87(rows);
}

void draw_at(uint32_t s, F87 x, F87 y) { sprite_draw(s, x.to_float(), y.to_float()); }
void draw_stretched(uint32_t s, F87 height, F87 x, F87 y) {
  sprite_ref(s).height = height.to_float();
  draw_at(s, x, y);
}

void element26_init(uint32_t body, uint32_t record, uint32_t) {
  ShieldGaugeElement& g = gauge(body);
  g.trail_value = 0.0f;
  g.drain_time = 0;
  g.player_object = guest_ref<ElementInitRecord>(record).class_word;
  g.gauge_length = base_length().to_float();
  const uint32_t entity = gauge_entity(g);
  if (!entity || !guest_ref<EntityBase>(entity).class_block || two_players()) return;
  const F87 m = mode_shield_max(guest_ref<EntityBase>(entity).mode);
  if (m > F87(GAUGE_MODE_THRESHOLD()))
    g.gauge_length = (lower_height() + F87(GAUGE_BASE_EXTRA()) * (F87(GAUGE_MODE_SCALE()) * m)).to_float();
}

void element26_draw(uint32_t body, uint32_t now) {
  ShieldGaugeElement& g = gauge(body);
  const uint32_t entity = gauge_entity(g);
  if (!entity || !have_sprites()) return;
  const EntityBase& e = guest_ref<EntityBase>(entity);
  const F87 shield = e.shield;
  if (shield == F87(GAUGE_EMPTY_SHIELD())) return;
  if (two_players()) g.gauge_length = base_length().to_float();
  const F87 length = g.gauge_length, full = mode_shield_max(e.mode), low = GAUGE_LOWER();
  // A mode with no full shield (the players' family's mode 0) has no shield to show: its value
  // would be 0 / 0, which measures as a full gauge over the hit-point gauge in the same place.
  if (!(full > F87(0.0f))) return;
  Parts value = split(length * (shield / full), length, low);
  if (F87(g.trail_value) != shield) {
    if (g.drain_time == 0) {
      g.drain_time = now + DRAIN_DELAY_MS;
    } else if (g.drain_time <= now) {
      g.trail_value = (F87(g.trail_value) - F87(GAUGE_DRAIN_STEP())).to_float();
      if (F87(g.trail_value) <= shield) {
        g.trail_value = shield.to_float();
        g.drain_time = 0;
      }
    }
  }
  Parts trail = split(length * (F87(g.trail_value) / full), length, TRAIL_LOWER);
  const uint32_t value_colour = opaque(GAUGE_VALUE_RGB()), trail_colour = GAUGE_TRAIL_ARGB();
  value.lower = cut_rows(sprite(ClassSprite::fill_lower), value.lower, value_colour);
  trail.lower = cut_rows(sprite(ClassSprite::trail_lower), trail.lower, trail_colour);

  const F87 left = static_cast<float>(g.head.rect[0]), bottom = static_cast<float>(g.head.rect[3]);
  const F87 base = bottom - F87(FRAME_LOWER_HEIGHT), mid = length - low, fill_x = left + F87(GAUGE_FILL_INSET());
  draw_at(sprite(ClassSprite::gauge_lower), left, base);
  draw_stretched(sprite(ClassSprite::gauge_mid), mid, left, base - mid);
  draw_at(sprite(ClassSprite::gauge_cap), left, base - mid - F87(GAUGE_CAP_OFFSET()));
  // The current value over the trail: only the trail above the value shows.
  draw_at(sprite(ClassSprite::trail_lower), fill_x, bottom - trail.lower);
  draw_stretched(sprite(ClassSprite::trail_upper), trail.upper, fill_x, bottom - trail.lower - trail.upper);
  draw_at(sprite(ClassSprite::fill_lower), fill_x, bottom - value.lower);
  draw_stretched(sprite(ClassSprite::fill_upper), value.upper, fill_x, bottom - value.lower - value.upper);
}

}  // namespace

void register_element26(uint32_t registry) {
  register_element(registry, 26, sizeof(ShieldGaugeElement), element26_class_load_routine_word(),
                   element26_class_unload_routine_word(), element26_handle_message_routine_word());
}

void element26_class_load() {
  if (!have_sprites()) return;
  const uint32_t frame_colour = opaque(GAUGE_FRAME_RGB()), value_colour = opaque(GAUGE_VALUE_RGB());
  cut(sprite(ClassSprite::gauge_lower), DISPLAY_FRAME_TEXTURE, {8, 40, 26, 135}, frame_colour);
  cut(sprite(ClassSprite::gauge_mid), DISPLAY_FRAME_TEXTURE, {8, 16, 22, 24}, frame_colour);
  sprite_ref(sprite(ClassSprite::gauge_mid)).height = STRETCHED_HEIGHT;
  cut(sprite(ClassSprite::gauge_cap), DISPLAY_FRAME_TEXTURE, {8, 4, 22, 7}, frame_colour);
  cut(sprite(ClassSprite::fill_lower), GAUGE_FILL_TEXTURE, FILL_LOWER_RECT, value_colour);
  cut(sprite(ClassSprite::fill_upper), GAUGE_FILL_TEXTURE, {13, 16, 24, 147}, value_colour);
  sprite_ref(sprite(ClassSprite::fill_upper)).height = STRETCHED_HEIGHT;
  sprite_copy(sprite(ClassSprite::trail_lower), sprite(ClassSprite::fill_lower));
  sprite_copy(sprite(ClassSprite::trail_upper), sprite(ClassSprite::fill_upper));
  sprite_set_color(sprite(ClassSprite::trail_lower), GAUGE_TRAIL_ARGB());
  sprite_set_color(sprite(ClassSprite::trail_upper), GAUGE_TRAIL_ARGB());
}

void element26_class_unload() {
  for (ClassSprite s : {ClassSprite::fill_lower, ClassSprite::fill_upper, ClassSprite::gauge_lower,
                        ClassSprite::gauge_mid, ClassSprite::gauge_cap, ClassSprite::trail_lower,
                        ClassSprite::trail_upper})
    if (const uint32_t at = sprite(s)) release_and_clear_handle(at);
}

uint32_t element26_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element26_init, &element26_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(26, &register_element26, nullptr);
