// Link records and target selection
//
// Every entity body carries a link record (EntityBase +0x1A0): its current target with an
// expiry time and a lock, a short list of fallback targets and an active switch. The lookup
// that entity classes make every tick, the unit think step's range test, and the choice of the
// nearest enemy in range, in the aim cone and in sight.
#include <bit>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/terrain_object/terrain_object.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/entity_base/entity_services.h"
#include "runtime/guest_cpu.h"

using math87::ld;

namespace {

// The record holds eight entry words; a count beyond them (damaged data) reads no further.
constexpr int32_t LINK_ENTRY_WORDS = 8;

EntityLinkRecord& link(uint32_t body) { return guest_ref<EntityBase>(body).link; }
uint32_t now() { return static_cast<uint32_t>(game_clock_ms()); }

// The range a reference gives: the float behind the record's word +8, when all three are there
// and the value is above the level of the tests.
bool reference_range(uint32_t record, F87& out) {
  if (!record) return false;
  const uint32_t value = guest_read<uint32_t>(record + 8);
  if (!value) return false;
  const F87 v = ld(value);
  if (!(v > F87(K_FLOAT_ZERO()))) return false;
  out = v;
  return true;
}

}  // namespace

uint32_t link_record_init(uint32_t handle, uint32_t body) {
  if (!body) return 0;
  EntityLinkRecord& l = link(body);
  l.active = 1;
  l.count = 0;
  l.owner = handle;
  l.current = 0;
  l.changed_ms = 0;
  return body;
}

void reset_link_record(uint32_t, uint32_t body) {
  if (!body) return;
  EntityLinkRecord& l = link(body);
  if (!l.count) return;
  l.count = 1;
  for (uint32_t i = 1; i < 4; ++i) l.entries[i] = 0;
}

uint32_t link_active(uint32_t, uint32_t body) { return body ? link(body).active : 0; }
uint32_t link_active_body(uint32_t body) { return link_active(0, body); }

uint32_t set_link_active(uint32_t, uint32_t body, uint32_t value) {
  if (!body) return value;
  link(body).active = value;
  if (!value) link(body).count = 0;
  return value;
}

uint32_t link_entry(uint32_t, uint32_t body, uint32_t i) {
  if (!body) return 0;
  const int32_t next = static_cast<int32_t>(i) + 1;
  if (next < link(body).count && next >= 0 && next < LINK_ENTRY_WORDS) return link(body).entries[next];
  return 0;
}

uint32_t link_contains(uint32_t, uint32_t body, uint32_t h) {
  if (!body) return 0;
  const int32_t count = link(body).count;
  for (int32_t j = 0; j < count && j < LINK_ENTRY_WORDS; ++j)
    if (link(body).entries[j] == h) return 1;
  return 0;
}

uint32_t link_set_target(uint32_t, uint32_t body, uint32_t target, uint32_t ticks) {
  if (!body) return 0;
  EntityLinkRecord& l = link(body);
  const uint32_t t = now();
  if (t >= l.hold_until_ms && target != l.current) {
    l.current = target;
    l.changed_ms = t + MS_PER_TICK * ticks;
  }
  return body;
}

uint32_t link_extend_lock(uint32_t, uint32_t body, uint32_t ms) {
  if (!body) return 0;
  EntityLinkRecord& l = link(body);
  const uint32_t t = now();
  if (l.hold_until_ms <= t + LINK_LOCK_WINDOW_MS) l.hold_until_ms = ms + (l.changed_ms ? l.changed_ms : t);
  return body;
}

uint32_t relink_target(uint32_t handle, uint32_t body) {
  if (!body) return 0;
  if (const uint32_t rec = actor_info_record(handle, body)) {
    const uint32_t target = guest_ref<ActorInfoRecord>(rec).target;
    if (is_valid_target(target)) return target;
  }
  if (link(body).count && is_object_alive(link(body).entries[0])) return link(body).entries[0];
  return 0;
}

uint32_t linked_object_lookup(uint32_t handle, uint32_t body) {
  if (!body || !link(body).active) return 0;
  const uint32_t target = link(body).current;
  if (is_object_alive(target)) return target;
  return relink_target(handle, body);
}

void link_check_target_range(uint32_t record) {
  if (!record) return;
  EntityLinkRecord& l = guest_ref<EntityLinkRecord>(record);
  if (l.changed_ms < global_clock()) l.current = 0;
  if (l.current) {
    const uint32_t own = resolve_cached(l.owner);
    const uint32_t target = resolve_cached(l.current);
    if (!target || !own) {
      guest_ref<EntityLinkRecord>(record).current = 0;
      return;
    }
    const EntityBase& a = guest_ref<EntityBase>(own);
    const EntityBase& b = guest_ref<EntityBase>(target);
    const F87 dx = F87(a.position.x) - F87(b.position.x);
    const F87 dy = F87(a.position.y) - F87(b.position.y);
    const F87 dz = F87(a.position.z) - F87(b.position.z);
    const F87 distance = sqrt87(dx * dx + dy * dy + dz * dz);
    F87 range = F87(0.0f), v;
    bool have = false;
    if (reference_range(a.secondary_supply_word, v)) range = v, have = true;
    if (reference_range(a.primary_supply_word, v) && (!have || !(v < range))) range = v;
    if (distance > range) guest_ref<EntityLinkRecord>(record).current = 0;
  }
  if (!guest_ref<EntityLinkRecord>(record).current) guest_ref<EntityLinkRecord>(record).changed_ms = 0;
}

uint32_t select_nearest_target(uint32_t handle, uint32_t body, uint32_t) {
  if (!body) return 0;
  if (active_sequence()) {
    link(body).entries[0] = 0;
    link(body).count = 0;
    return 0;
  }
  int32_t limit = TARGET_DISTANCE_DEFAULT;
  if (guest_ref<EntityBase>(body).actor_info_index >= 0)
    if (const uint32_t rec = actor_info_record(handle, body)) limit = guest_ref<ActorInfoRecord>(rec).radius + 1;
  const bool side_one = guest_ref<EntityBase>(body).side == 1;
  const uint32_t list = side_one ? target_list_minus() : target_list_plus();
  const int32_t count = side_one ? target_count_minus() : target_count_plus();
  GuestStackFrame frame;
  const uint32_t position = frame.alloc(sizeof(Vec3));
  if (!position) return 0;
  uint32_t best = 0;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(TARGET_LIST_CAPACITY); ++i) {
    const uint32_t candidate = guest_read<uint32_t>(list + 4 * static_cast<uint32_t>(i));
    if (!is_object_alive(candidate)) continue;
    const uint32_t cb = resolve_cached(candidate);
    object_get_position(candidate, position);
    // The pair's separation from the line-of-sight cache, refreshed when it has run out.
    const int32_t d = static_cast<int32_t>(line_of_sight_distance(handle, body, candidate, cb, 0));
    if (d <= limit && point_in_aim_cone(handle, body, position) &&
        line_of_sight_cached(handle, body, candidate, cb, 0, 0)) {
      limit = d;
      best = candidate;
    }
  }
  return best;
}

void link_retarget(uint32_t handle, uint32_t body) {
  if (!body) return;
  link(body).count = 0;
  link(body).entries[0] = 0;
  const uint32_t t = select_nearest_target(handle, body, 0);
  if (!t) return;
  if (const uint32_t tb = resolve_cached(t)) guest_ref<EntityBase>(tb).targeted_time = now();
  link(body).count = 1;
  link(body).entries[0] = t;
}
