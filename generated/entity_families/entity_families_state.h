// Entity families B, C, D, G: the folder's host-side state.
#pragma once
#include <cstdint>

#include "generated/entity_families/entity_families_constants.h"
#include "generated/entity_families/projectile_budget.h"

struct EntityFamiliesState {
  ProjectileBudget budget{0, FAMILY_B_LIVE_LIMIT};
  void reset() { budget = {0, FAMILY_B_LIVE_LIMIT}; }
};
EntityFamiliesState& entity_families_state();
