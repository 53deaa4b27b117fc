// Alerts within a radius
//
// Weapons that fire, hit or burst let the units nearby notice it: every live unit whose entity
// stands within the radius of the point and whose side is hostile to the source's gets an event
// of kind 3 in its own list, handed on to it at once.
#include <bit>

#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/entity_base/unit_event.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {
constexpr uint32_t ALERT_EVENT_KIND = 3, ALERT_VALUE_A = 4;
}

void alert_units_in_radius(uint32_t value, uint32_t source, uint32_t position, float radius) {
  if (!is_object_alive(source) || !position) return;
  if (!resolve_cached(source)) return;
  const F87 r = F87(radius);
  for (uint32_t rec = actor_info_first(ACTOR_INFO_TABLE_ADDR); rec; rec = actor_info_next(ACTOR_INFO_TABLE_ADDR)) {
    const uint32_t unit = guest_ref<ActorInfoRecord>(rec).owner;
    const uint32_t ent = resolve_cached(unit);
    if (!ent || unit == source) continue;
    // The source, taken again: an earlier unit's event routine may have moved its pool.
    const uint32_t src = resolve_cached(source);
    if (!src) return;
    if (gameplay_calls().relation_of(guest_ref<EntityBase>(ent).side, guest_ref<EntityBase>(src).side) == 0) continue;
    const F87 d2 = vec3_distance_sq(position, guest_field(ent, &EntityBase::position));
    if (!(d2 <= r * r)) continue;  // a point on the sphere alerts; a NaN does not
    GuestStackFrame frame;
    const uint32_t local = frame.alloc(sizeof(UnitEvent));
    if (!local) return;
    gameplay_calls().clear_record12(local);
    UnitEvent& ev = guest_ref<UnitEvent>(local);
    ev.kind = ALERT_EVENT_KIND;
    ev.position = guest_read<Vec3>(position);
    ev.value_a = ALERT_VALUE_A;
    ev.value_b = gameplay_calls().actor_def_value_0(rec);
    const Vec3 s = guest_ref<EntityBase>(src).position, u = guest_ref<EntityBase>(ent).position;
    ev.vector = Vec3{(F87(s.x) - F87(u.x)).to_float(), (F87(s.y) - F87(u.y)).to_float(), (F87(s.z) - F87(u.z)).to_float()};
    ev.value_d = std::bit_cast<uint32_t>(d2.to_float());
    const UnitEvent e = guest_read<UnitEvent>(local);
    const uint32_t entry =
        gameplay_calls().post_timed_event(e.kind, local + offsetof(UnitEvent, position), e.value_a, e.value_b,
                                          e.value_c, local + offsetof(UnitEvent, vector), e.value_d,
                                          guest_ref<ActorInfoRecord>(rec).own_index);
    gameplay_calls().timed_event_deliver(entry, value, unit, 0);
  }
}
