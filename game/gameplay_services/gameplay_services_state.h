// Gameplay services: the folder's host-side state. Everything the routines keep lives in guest
// memory at the module's fixed addresses (gameplay_services_constants.h); the host keeps the
// limits of its log lines and the formation tables.
#pragma once
#include "game/gameplay_services/unit_squad.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "runtime/log.h"

struct GameplayServicesLogs {
  RateLimit bad_list, bad_record, full_table, bad_slot, image_case, level_data, lock_capacity, fire_requests, lock_choices;
};

struct GameplayServicesState {
  GameplayServicesLogs logs;
  // The squads' formation tables (game data we are not given; the chosen offsets at reset).
  FormationTable formation_tables[FORMATION_TABLES];
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  GameplayUpperCalls gameplay_upper_calls;
};

GameplayServicesState& gameplay_services_state();
void gameplay_services_state_reset();
