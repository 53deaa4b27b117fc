// Unit range flag
//
// Whether a unit can act on its target from where it stands: engaged with its linked target
// within range (the target's band-A maximum, or the unit's own range), or, for an owner whose
// class stays in place, with something to face or a linked object. The flag is kept in the
// unit's state word and returned.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

namespace {
constexpr uint32_t STATUS_LEFT_ALONE = 0x0001;
constexpr int32_t KIND_FACES_TARGET = 3, KIND_LAST_STATIONARY = 5;
}  // namespace

uint32_t unit_process_commands(uint32_t unit) {
  if (!unit) return 0;
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(unit);
  const uint32_t owner = resolve_handle(r.owner);
  if (!owner) return 0;
  if (r.status & STATUS_LEFT_ALONE) return r.status;
  uint32_t flag = 0;
  if (r.status & UNIT_STATUS_ENGAGED) {
    const uint32_t t = linked_object_lookup(r.owner, owner);
    if (is_object_alive(t))
      if (const uint32_t tb = resolve_handle(linked_object_lookup(r.owner, owner))) {
        const float d = vec3_distance(guest_field(owner, &EntityBase::position), guest_field(tb, &EntityBase::position));
        // The target's band-A record (its +8 the address of the maximum distance).
        const uint32_t band = guest_ref<EntityBase>(tb).primary_supply_word;
        const uint32_t max_word = band ? guest_read<uint32_t>(band + 8) : 0;
        float range = static_cast<float>(r.range);
        if (max_word && guest_read<float>(max_word) > K_FLOAT_ZERO()) range = guest_read<float>(max_word);
        if (d <= range) flag = 1;
      }
  }
  const uint32_t block = guest_ref<EntityBase>(owner).class_block;
  const uint32_t control = block ? guest_ref<EntityClassBlock>(block).class_value : 0;
  if (!control || !guest_read<uint32_t>(control)) {
    if (r.kind == KIND_FACES_TARGET && r.target && !target_in_forward_cone(r.owner, owner, r.target)) flag = 1;
    if (r.kind >= KIND_FACES_TARGET && r.kind <= KIND_LAST_STATIONARY && linked_object_lookup(r.owner, owner)) flag = 1;
  }
  set_or_clear_bits(guest_field(unit, &ActorInfoRecord::status), UNIT_STATUS_IN_RANGE, flag);
  return flag;
}
