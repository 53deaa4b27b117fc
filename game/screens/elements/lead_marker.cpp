// Lead marker element (class 17)
// Over one player's view, one marker where the player's entity has to aim to hit its current
// target: the lead point the entity's own aim computes (scatter included), smoothed over the last
// 30 draws, sized by the distance to the target. The display shows it only while it asks for it.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t MARKER_COLOUR = 0xFAF2FE28u;
constexpr uint32_t SHOT_SPEED_POINTER = 0x14;  // in the record of the entity's first weapon supply

LeadMarkerElement& lead(uint32_t body) { return guest_ref<LeadMarkerElement>(body); }

// The pointer to the entity's shot speed, 0 when it holds none.
uint32_t shot_speed_at(uint32_t entity) {
  const uint32_t record = guest_ref<EntityBase>(entity).primary_supply_word;
  return record ? guest_read<uint32_t>(record + SHOT_SPEED_POINTER) : 0;
}

void element17_init(uint32_t body, uint32_t record, uint32_t) {
  LeadMarkerElement& m = lead(body);
  m.player = guest_ref<ElementInitRecord>(record).class_word;
  m.aim_count = 0;
  for (Vec3& v : m.aim_history) v = {};
}

void draw_marker(uint32_t view, const Vec3& target, uint32_t entity, ScreenPoint at) {
  const uint32_t sprite = class_sprite(ClassSprite::lead_marker);
  if (!marker_on_viewport(view, at.x, at.y) || !sprite) return;
  marker_sprite_ready(sprite, entity, target, MARKER_COLOUR);
  sprite_draw(sprite, static_cast<float>(at.x), static_cast<float>(at.y));
}

void element17_draw(uint32_t body, uint32_t) {
  MarkerViewer v;
  if (!marker_viewer(lead(body).player, v)) return;
  const uint32_t target = linked_object_lookup(v.entity_handle, v.entity);
  const uint32_t t = target ? resolve_handle(target) : 0;
  // Without a shot speed the entity computes no aim point; the draw is skipped.
  const uint32_t speed = shot_speed_at(v.entity);
  if (!t || !speed) return;
  GuestStackFrame frame;
  const uint32_t out = frame.alloc<Vec3>();
  if (!out) return;
  entity_compute_aim_point(v.entity, t, guest_read<float>(speed), out);
  Vec3 aim = guest_read<Vec3>(out);
  element17_smooth_aim(body, aim);
  const ScreenPoint p = marker_project(v.view, aim);
  const RenderView& view = guest_ref<RenderView>(v.view);
  if (p.x < 0 || p.x >= view.viewport[2] || p.y < 0 || p.y >= view.viewport[3]) return;
  draw_marker(v.view, guest_ref<EntityBase>(t).position, v.entity, p);
}

}  // namespace

void element17_smooth_aim(uint32_t body, Vec3& aim) {
  LeadMarkerElement& m = lead(body);
  if (m.aim_count < 0 || m.aim_count > E17_HISTORY) m.aim_count = 0;  // a damaged count starts again
  if (m.aim_count < E17_HISTORY) {
    m.aim_history[m.aim_count++] = aim;
  } else {
    for (int32_t i = 1; i < E17_HISTORY; ++i) m.aim_history[i - 1] = m.aim_history[i];
    m.aim_history[E17_HISTORY - 1] = aim;
  }
  F87 x = 0.0f, y = 0.0f, z = 0.0f;
  for (int32_t i = 0; i < m.aim_count; ++i) {
    x = (x + F87(m.aim_history[i].x)).to_float();
    y = (y + F87(m.aim_history[i].y)).to_float();
    z = (z + F87(m.aim_history[i].z)).to_float();
  }
  const F87 share = (F87(E20_ONE()) / F87(static_cast<float>(m.aim_count))).to_float();
  aim = {(x * share).to_float(), (y * share).to_float(), (z * share).to_float()};
}

void register_element17(uint32_t registry) {
  register_element(registry, 17, sizeof(LeadMarkerElement), element17_class_load_routine_word(),
                   element17_class_unload_routine_word(), element17_handle_message_routine_word());
}

void element17_class_load() { marker_sprite_load(class_sprite(ClassSprite::lead_marker), LEAD_MARKER_TEXTURE, {1, 1, 64, 64}, true); }
void element17_class_unload() { marker_sprite_release(class_sprite(ClassSprite::lead_marker)); }

uint32_t element17_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element17_init, &element17_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(17, &register_element17, nullptr);
