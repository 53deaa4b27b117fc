// The gameplay services' host-side state.
#include "generated/gameplay_services/gameplay_services_state.h"

#include "runtime/guest_window.h"

GameplayServicesState& gameplay_services_state() {
  static GameplayServicesState s;
  return s;
}

void gameplay_services_state_reset() {
  GameplayServicesLogs& l = gameplay_services_state().logs;
  for (RateLimit* r : {&l.bad_list, &l.bad_record, &l.full_table, &l.bad_slot, &l.image_case, &l.level_data, &l.lock_capacity}) r->reset();
}
// A new window starts with fresh log limits, as a fresh process does.
FORGET_WITH_GUEST_WINDOW(gameplay_services_state_reset);
