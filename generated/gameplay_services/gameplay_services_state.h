// Gameplay services: the folder's host-side state. Everything the routines keep lives in guest
// memory at the module's fixed addresses (gameplay_services_constants.h); the host keeps only
// the limits of its log lines.
#pragma once
#include "runtime/log.h"

struct GameplayServicesLogs {
  RateLimit bad_list, bad_record, full_table, bad_slot, image_case, level_data, lock_capacity;
};

struct GameplayServicesState {
  GameplayServicesLogs logs;
};

GameplayServicesState& gameplay_services_state();
void gameplay_services_state_reset();
