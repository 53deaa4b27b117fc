// Radius damage
//
// An explosion hurts every entity around it in one pass over every instance slot of every entity
// class: the slots and entities that may not be hit are left out, each other entity's distance
// from the centre is measured (optionally along a clear ray), the damage falls off linearly
// between the inner and the outer radius, and each entity gets its MSG_DAMAGE at once.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/math/math_x87.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t RADIUS_DAMAGE_KIND = 0x20;
constexpr uint32_t SCENE_NOT_HIT = 0x10;  // the entity's scene instance is out of the query tree
constexpr int32_t MODE_LINE_OF_SIGHT = 1;

F87 falloff(F87 amount, F87 d, F87 inner, F87 outer) {
  if (d <= inner) return amount;
  return amount * (F87(FULL_FACTOR()) - (d - inner) / (outer - inner));
}

// Consumes the first copy of `handle` in the list (the rest moves down one place): true when it
// was listed.
bool take_excluded(uint32_t list, int32_t& count, uint32_t handle) {
  for (int32_t i = 0; i < count; ++i) {
    if (guest_read<uint32_t>(list + 4 * static_cast<uint32_t>(i)) != handle) continue;
    if (i < count - 1)
      std::memmove(g2h(list + 4 * static_cast<uint32_t>(i)), g2h(list + 4 * static_cast<uint32_t>(i + 1)),
                   4 * static_cast<size_t>(count - 1 - i));
    --count;
    return true;
  }
  return false;
}

}  // namespace

void damage_entities_in_radius(uint32_t attacker, uint32_t source, uint32_t centre, float amount, float inner,
                               float outer, uint32_t exclusions, int32_t exclusion_count, int32_t mode) {
  GuestStackFrame frame;
  const uint32_t payload = frame.alloc(sizeof(DamagePayload));
  const uint32_t ray = frame.alloc(sizeof(RayQuery));
  const uint32_t hit = frame.alloc(sizeof(RayHit));
  if (!payload || !ray || !hit || !centre) return;
  guest_ref<DamagePayload>(payload).flags = RADIUS_DAMAGE_KIND;
  int32_t remaining = exclusions ? exclusion_count : 0;
  if (remaining < 0) remaining = 0;
  const F87 a_full = F87(amount), r_in = F87(inner), r_out = F87(outer);
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  if (!registry) return;
  for (int32_t s = 0; s < guest_ref<ClassRegistry>(registry).slot_count && s < 127; ++s) {
    const uint32_t descriptor = guest_ref<ClassRegistry>(registry).classes[s];
    if (!descriptor) continue;
    const int32_t n = guest_ref<ClassDescriptor>(descriptor).used_slots;
    for (int32_t j = 0; j < n; ++j) {
      const uint32_t handle = guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(descriptor), static_cast<uint32_t>(j)));
      if (!(handle & HANDLE_SERIAL_MASK)) continue;
      const uint32_t body = resolve_cached(handle);
      if (!body) continue;
      const uint32_t cls = handle_class(handle);
      bool excluded = cls >= FAMILY_B_FIRST_SLOT && cls <= FAMILY_B_LAST_SLOT;
      const uint32_t model = guest_ref<EntityBase>(body).model;
      if (scene_instance_get_flags(model) & SCENE_NOT_HIT) continue;
      if (take_excluded(exclusions, remaining, handle)) excluded = true;
      if (excluded) continue;
      const Vec3 c = guest_read<Vec3>(centre);
      const Vec3 p = guest_ref<EntityBase>(body).position;
      const F87 dx = F87(p.x) - F87(c.x), dy = F87(p.y) - F87(c.y), dz = F87(p.z) - F87(c.z);
      const F87 l2 = dx * dx + dy * dy + dz * dz;
      F87 dist = l2, ux = dx, uy = dy, uz = dz;
      if (l2 > F87(0.0f)) {
        dist = sqrt87(l2);
        const F87 k = F87(1.0f) / dist;
        ux = dx * k, uy = dy * k, uz = dz * k;
      }
      F87 a;
      DamagePayload& pl = guest_ref<DamagePayload>(payload);
      if (mode != MODE_LINE_OF_SIGHT) {
        if (dist > r_out) continue;
        a = falloff(a_full, dist, r_in, r_out);
        pl.hit_instance = model;
        pl.hit_point = c;
      } else {
        if (dist > F87(LOS_REACH_FACTOR()) * r_out) continue;
        RayQuery& q = guest_ref<RayQuery>(ray);
        q.origin = c;
        q.direction = Vec3{ux.to_float(), uy.to_float(), uz.to_float()};
        q.length = (dist < r_out ? dist : r_out).to_float();
        guest_ref<RayHit>(hit).ignore_handle_a = source ? guest_ref<EntityBase>(source).model : 0;
        guest_ref<RayHit>(hit).ignore_categories = RADIUS_RAY_IGNORE_MASK;
        if (!scene_raycast(ray, 0, hit)) continue;
        const RayHit h = guest_read<RayHit>(hit);
        if (scene_instance_get_user_word(h.hit_handle) != handle) continue;
        a = falloff(a_full, F87(h.distance), r_in, r_out);
        DamagePayload& q2 = guest_ref<DamagePayload>(payload);
        q2.hit_instance = h.hit_handle;
        q2.hit_point = h.point;
      }
      DamagePayload& out = guest_ref<DamagePayload>(payload);
      out.attacker = attacker;
      out.amount = a.to_float();
      out.hit_vector = Vec3{(-ux).to_float(), (-uy).to_float(), (-uz).to_float()};
      send_message(MSG_DAMAGE, attacker, handle, payload, sizeof(DamagePayload));
    }
  }
}
