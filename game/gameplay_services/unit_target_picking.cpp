// Unit target picking and adoption
//
// A unit whose data names an entity class picks its assigned target among that class's live
// entities by the side relation: a unit told to take an initial target (option bit 0x04) wants a
// hostile one, found first among the entities its owner's link lists and then at random among
// the class's valid targets; any other unit picks a friendly one at random. The adoption routines
// make the assigned target the current one (picking a new one when the old one died, and asking
// for the engaging kind when the unit's data says so), or, for an escort, take the target of the
// entity it escorts.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t OPTION_HOSTILE_PICK = 0x04, OPTION_REQUEST_ENGAGE = 0x08;
constexpr uint32_t PICK_CANDIDATES_MAX = 20;
constexpr uint32_t KIND_CHECK_ENGAGED = 2, REQUEST_ENGAGE = 3;
constexpr uint32_t LINK_ENTRIES = sizeof(EntityLinkRecord::entries) / sizeof(uint32_t);

// The side relation between the unit and the entity `handle`; false when the entity is gone.
bool related(int32_t side, uint32_t handle, uint32_t wanted) {
  const uint32_t b = resolve_cached(handle);
  return b && relation_of(side, guest_ref<EntityBase>(b).side) == wanted;
}

// A random one of the class's valid targets in the wanted relation (at most the first 20), 0
// for none. One draw, only when there is a candidate.
uint32_t random_candidate(int32_t side, uint32_t cls, uint32_t wanted) {
  uint32_t found[PICK_CANDIDATES_MAX];
  uint32_t n = 0;
  for_each_live_instance(ENTITY_GROUP, cls, [&](uint32_t h) {
    if (n < PICK_CANDIDATES_MAX && related(side, h, wanted) && is_valid_target(h)) found[n++] = h;
  });
  return n ? found[random_int() % n] : 0;
}

}  // namespace

void unit_pick_target(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  ActorInfoRecord& r = rec(unit);
  if (r.target_class_slot < 0) return;
  const uint32_t cls = static_cast<uint32_t>(r.target_class_slot);
  const uint32_t wanted = (r.options & OPTION_HOSTILE_PICK) ? 1 : 0;
  if (wanted) {
    link_retarget(r.owner, body);
    // The link's count comes from the body: never more entries than the record holds.
    const EntityLinkRecord& l = guest_ref<EntityBase>(body).link;
    for (int32_t i = 0; i < l.count && i < static_cast<int32_t>(LINK_ENTRIES); ++i) {
      const uint32_t h = l.entries[i];
      if (handle_class(h) == cls && related(r.side, h, 1)) {
        r.fixed_target = h;
        return;
      }
    }
  }
  if (const uint32_t h = random_candidate(r.side, cls, wanted)) r.fixed_target = h;
}

void unit_adopt_assigned_target(uint32_t unit, uint32_t body, uint32_t) {
  if (!unit) return;
  ActorInfoRecord& r = rec(unit);
  if (!r.fixed_target) {
    if (r.target_class_slot < 0) return;
    unit_pick_target(unit, body);
    if (!r.fixed_target) return;
  }
  if (r.target == r.fixed_target) return;
  if (!is_object_alive(r.fixed_target)) {
    r.fixed_target = 0;
    if (r.target_class_slot < 0) {
      r.options &= ~OPTION_REQUEST_ENGAGE;
      return;
    }
    unit_pick_target(unit, body);
    if (!r.fixed_target) return;
  }
  if ((r.options & OPTION_REQUEST_ENGAGE) && actor_def_kind_check(unit) != KIND_CHECK_ENGAGED)
    actor_def_flags(unit, REQUEST_ENGAGE);
  r.target = r.fixed_target;
}

void unit_adopt_escort_target(uint32_t unit, uint32_t body, uint32_t) {
  if (!unit || !body) return;
  const uint32_t escorted = rec(unit).fixed_target;
  if (!escorted || (escorted & HANDLE_GROUP_FIELD) != HANDLE_GROUP_ENTITY) return;
  const uint32_t eb = resolve_cached(escorted);
  if (!eb) return;
  if (const uint32_t t = linked_object_lookup(escorted, eb)) {
    unit_set_target(unit, t);
    return;
  }
  const uint32_t other = actor_info_record(escorted, eb);
  if (!other) return;
  const uint32_t commanded = rec(other).last_commanded_target;
  if (commanded && is_object_alive(commanded)) unit_set_target(unit, commanded);
}
