// Entity families B, C, D, G: the folder's host-side state.
#pragma once
#include <cstdint>

#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/entities/families_c_to_g/projectile_budget.h"

struct EntityFamiliesState {
  ProjectileBudget budget{0, FAMILY_B_LIVE_LIMIT};
  uint32_t family_d_data[64] = {};  // guest address of a proxy class's FamilyDClassData by slot
  bool family_d_parts_cut = false;  // the long part list has been logged
  uint32_t family_f_data[2] = {};   // guest address of the movers' FamilyFClassData (class 55, class 41)
  uint32_t family_e_data[2] = {};   // guest address of class 24's and class 35's FamilyEClassData
  uint32_t family_g_data[128] = {};  // guest address of a path follower class's FamilyGClassData by slot
  uint32_t family_c_data[128] = {};  // guest address of an armed unit class's FamilyCClassData by slot
  void reset() {
    for (uint32_t& d : family_c_data) d = 0;
    for (uint32_t& d : family_g_data) d = 0;
    budget = {0, FAMILY_B_LIVE_LIMIT};
    for (uint32_t& d : family_d_data) d = 0;
    family_d_parts_cut = false;
    family_f_data[0] = family_f_data[1] = 0;
    family_e_data[0] = family_e_data[1] = 0;
  }
};
EntityFamiliesState& entity_families_state();
