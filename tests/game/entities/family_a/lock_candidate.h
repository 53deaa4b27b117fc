// Test support: a candidate for the family's target lock in a running level.
#pragma once
#include <cstdint>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_abi.h"

namespace family_a_test {

// A guided projectile group of the lock's first class slot at `at`, launched by the entity
// `owner` from its weapon 0 and still waiting at its launch (the launch record's stagger holds it
// there: a waiting group neither moves nor ticks). The group takes its side from its owner when it
// is set up: `side` is given to the owner for that moment. 0 without the owner.
inline uint32_t lock_candidate(Vec3 at, uint32_t owner, int32_t side) {
  const uint32_t ob = resolve_handle(owner);
  if (!ob) return 0;
  GuestStackFrame g;
  const uint32_t launch = g.alloc(sizeof(WeaponLaunchRecord));
  WeaponLaunchRecord& l = guest_ref<WeaponLaunchRecord>(launch);
  l = {};
  l.weapon = guest_ref<FamilyABody>(ob).weapons[0];
  l.share = 1;
  l.stagger = 1000000;
  l.one = 1;
  const uint32_t r = g.alloc(sizeof(EntityInitRecord));
  EntityInitRecord& e = guest_ref<EntityInitRecord>(r);
  e = {};
  e.position = at;
  e.owner = owner;
  e.family_data = launch;
  EntityBase& o = guest_ref<EntityBase>(ob);
  const int32_t own = o.side;
  o.side = side;
  const uint32_t h = create_object(ENTITY_GROUP, FAMILY_A_LOCK_FIRST_SLOT, r, sizeof(EntityInitRecord));
  guest_ref<EntityBase>(resolve_handle(owner)).side = own;
  if (const uint32_t cb = resolve_handle(h)) guest_ref<EntityBase>(cb).position = at;
  return h;
}

}  // namespace family_a_test
