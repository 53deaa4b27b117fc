// The gameplay services' host-side state.
#include "game/gameplay_services/gameplay_services_state.h"

#include "runtime/guest_window.h"

GameplayServicesState& gameplay_services_state() {
  static GameplayServicesState s;
  static const bool filled = (formation_tables_default(s.formation_tables), true);
  (void)filled;
  return s;
}

const GameplayUpperCalls& gameplay_upper_calls() { return gameplay_services_state().gameplay_upper_calls; }

// Offsets in units of twice the follower's radius, +z ahead of the leader's frame: family A a
// wedge behind (ordinals alternating left and right, one row further back every pair), table 9
// a column behind, table 10 a line abreast, family B two files behind.
void formation_tables_default(FormationTable (&tables)[FORMATION_TABLES]) {
  for (uint32_t t = 0; t < FORMATION_TABLES; ++t)
    for (uint32_t k = 0; k < 10; ++k) {
      const float side = (k % 2) ? 1.0f : -1.0f, row = static_cast<float>(k / 2 + 1);
      Vec3& o = tables[t].offsets[k];
      if (t <= 8)
        o = Vec3{side * row, 0.0f, -row};
      else if (t == 9)
        o = Vec3{0.0f, 0.0f, -static_cast<float>(k + 1)};
      else if (t == 10)
        o = Vec3{side * row, 0.0f, 0.0f};
      else
        o = Vec3{side, 0.0f, -row};
    }
}

void gameplay_services_state_reset() {
  GameplayServicesLogs& l = gameplay_services_state().logs;
  for (RateLimit* r : {&l.bad_list, &l.bad_record, &l.full_table, &l.bad_slot, &l.image_case, &l.level_data,
                       &l.lock_capacity, &l.fire_requests, &l.lock_choices})
    r->reset();
  formation_tables_default(gameplay_services_state().formation_tables);
}
// A new window starts with fresh log limits, as a fresh process does.
FORGET_WITH_GUEST_WINDOW(gameplay_services_state_reset);
