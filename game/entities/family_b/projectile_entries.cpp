// Guided projectiles: finding an owner's live projectile entry.
#include "game/entities/family_b/guided_projectiles.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

int32_t family_b_find_entry(uint32_t owner, uint32_t owner_body) {
  const uint32_t body = owner_body ? owner_body : resolve_cached(owner);
  // Owner 0 is refused even when a body is given, since it would match a projectile whose owner
  // word is 0.
  if (!body || !owner) return -1;
  const EntityBase& e = guest_ref<EntityBase>(body);
  // A slot that is stale or names another launcher is passed over, not cleared.
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = e.attacker_handles[i];
    if (!h) continue;
    const uint32_t p = resolve_cached(h);
    if (p && guest_read<uint32_t>(p + GUIDED_PROJECTILE_OWNER_OFFSET) == owner) return i;
  }
  return -1;
}
