// Guided projectiles: the entity family that one weapon kind launches. What other game code asks
// of it: which of an owner's four projectile slots holds a projectile that names the owner.
#pragma once
#include <cstdint>

// The byte offset in a guided projectile's body of the handle of the entity that launched it.
constexpr uint32_t GUIDED_PROJECTILE_OWNER_OFFSET = 0x270;

// The first of the owner's four projectile slots (EntityBase +0x1DC..+0x1E8) whose handle
// resolves to a projectile that names the owner, 0 to 3; -1 when there is none or the owner does
// not resolve. `owner_body` may be 0 (the owner is then resolved).
int32_t family_b_find_entry(uint32_t owner, uint32_t owner_body);
