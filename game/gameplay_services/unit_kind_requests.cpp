// Unit kind requests and the definition reset
//
// The kind routines of the two routine sets turn the kind requested on a unit's definition into
// its current kind: a request for the kind already current (with a current group) is only
// cleared, one whose kind has no group with members waits, and the others pass through the
// kind's branch (re-attach the remembered path, announce the switch from kind 1, leave the path
// and face the linked object, mark an owner that has a linked object, nothing, or refuse) before
// the kind is applied. The reset routine gives a unit's definition its template again and asks
// for kind 1.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t FLAG_BY_MARKERS = 0x08;
constexpr uint32_t OWNER_LINKED_KIND = 0x200;
constexpr uint32_t KIND_IDLE = 1, BRANCHED_KINDS = 10;

enum class Set { a, b };

// The requested kind's action group when it has members; 0 otherwise (also for a kind beyond
// the definition's table, which damaged level data can put there through a template).
uint32_t group_with_members(const ActorDefinition& d) {
  if (d.requested_kind >= ACTOR_DEF_KINDS) return 0;
  const uint32_t g = d.groups[d.requested_kind];
  return g && guest_ref<UnitActionGroup>(g).member_count > 0 ? g : 0;
}

uint32_t apply_kind_request(uint32_t unit, uint32_t body, Set set) {
  if (!unit || !body) return 0;
  ActorInfoRecord& r = rec(unit);
  r.status &= ~UNIT_STATUS_KIND_PENDING;
  const uint32_t owner = r.owner;
  const uint32_t ob = resolve_handle(owner);
  if (!ob || r.definition == -1) return 0;
  const uint32_t da = actor_def_entry(unit);
  if (!da) return 0;
  ActorDefinition& d = guest_ref<ActorDefinition>(da);
  if (!d.requested_kind) return 0;
  if (d.kind == d.requested_kind && d.current_group) {
    d.requested_kind = 0;
    return 0;
  }
  if (!group_with_members(d)) return 0;
  const KindBranch branch =
      d.requested_kind < BRANCHED_KINDS ? KIND_REQUEST_BRANCHES().branch[d.requested_kind] : KindBranch::none;
  switch (branch) {
    case KindBranch::reattach_path:
      if (set == Set::b) r.target = 0;
      if (!r.route && !(r.flags & FLAG_BY_MARKERS) && r.own_route) attach_to_nearest(unit, r.own_route, 1, 0);
      break;
    case KindBranch::announce_switch:
      if (d.kind == KIND_IDLE) send_message(MSG_PLAY_ACTION_ANIM, owner, owner, 0, 0);
      [[fallthrough]];
    case KindBranch::mark_linked:
      if (linked_object_lookup(owner, ob)) locked_or32(guest_field(ob, &EntityBase::flags), OWNER_LINKED_KIND);
      break;
    case KindBranch::leave_path_and_face:
      if (r.route && (set == Set::b || !(r.flags & FLAG_BY_MARKERS))) {
        const uint32_t points = handle_field_d0_ptr(r.route);
        if (points && !(guest_read<uint8_t>(points + PATH_FLAGS_OFFSET) & PATH_FORCES_HOLD) && !(r.status & UNIT_STATUS_HOLD)) {
          r.own_route = r.route;
          release_attachment(unit);
          unit_order_target(owner, ob, linked_object_lookup(owner, ob));
        }
      }
      break;
    case KindBranch::none: break;
    case KindBranch::refuse: return 0;
  }
  ActorInfoRecord& after = rec(unit);
  after.steps_a = 0;
  after.status &= ~UNIT_STATUS_IN_RANGE;
  unit_apply_behaviour_change(unit, ob);
  return 0;
}

}  // namespace

uint32_t unit_apply_kind_request(uint32_t unit, uint32_t body) { return apply_kind_request(unit, body, Set::a); }
uint32_t unit_apply_kind_request_b(uint32_t unit, uint32_t body) { return apply_kind_request(unit, body, Set::b); }

uint32_t unit_reset_definition(uint32_t unit, uint32_t body) {
  if (!unit || rec(unit).definition == -1) return 0;
  const uint32_t da = actor_def_entry(unit);
  if (!da) return 0;
  const int32_t t = rec(unit).definition_template;
  if (t >= 0 && t < guest_read<int32_t>(ACTOR_DEF_TEMPLATE_COUNT_ADDR) && t < static_cast<int32_t>(ACTOR_DEF_TEMPLATES))
    actor_def_copy(da, h2g(&actor_def_template(static_cast<uint32_t>(t))));
  actor_def_invoke(unit, 0);
  ActorDefinition& d = guest_ref<ActorDefinition>(da);
  d.current_group = 0;
  d.requested_kind = KIND_IDLE;
  if (const uint32_t kind_routine = rec(unit).think_callback) guest_call<uint32_t>(kind_routine, guest_conv_cdecl, unit, body);
  return 0;
}
