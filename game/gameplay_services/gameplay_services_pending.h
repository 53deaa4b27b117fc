// Gameplay services: the unit kind and sequence routines and the command interpreters that the
// unit routine tables, the think step and the unit routines call (unit_presets.cpp,
// sequence_routines.cpp, unit_kind_requests.cpp, command_interpreters.cpp).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- unit routines
// A random duration in milliseconds chosen by the unit's kind (one random_int draw).
float random_command_a(uint32_t record);
// A random pause in milliseconds chosen by the unit's kind, for a wandering unit.
float random_command_c(uint32_t record);
// x scaled by the unit's kind; the preset, kind value and kind; the two percentage tests (one draw each).
float random_command_b(uint32_t record, float x);
uint32_t unit_kind_value(uint32_t record);
uint32_t unit_kind_of(uint32_t record);
uint32_t unit_chance_with_difficulty(uint32_t record);
uint32_t unit_chance_by_kind(uint32_t record);
// The routines of the kind, reset, choose and step slots (unit kind and sequence routines).
uint32_t unit_reset_definition(uint32_t record, uint32_t body);
uint32_t unit_apply_kind_request(uint32_t record, uint32_t body);
uint32_t unit_apply_kind_request_b(uint32_t record, uint32_t body);
uint32_t unit_choose_sequence(uint32_t record, uint32_t body);
int32_t choose_sequence_row(uint32_t record);
void sequence_check_limit_a(uint32_t record);
void sequence_check_limit_b(uint32_t record);
uint32_t unit_sequence_step_a(uint32_t record);
uint32_t unit_sequence_step_b(uint32_t record);

// ---------------------------------------------------------------- command interpreters
void command_routines_a(uint32_t record);
void command_routines_b(uint32_t record);
uint32_t run_command_record(uint32_t record, uint32_t body, uint32_t entry);
uint32_t run_command_record_b(uint32_t record, uint32_t body, uint32_t entry);
void command_refresh_target(uint32_t record, uint32_t body);
void command_set_order_1(uint32_t record, uint32_t value);
void command_set_goal_point(uint32_t record, uint32_t word, uint32_t value_d, uint32_t point);
void command_engage_target(uint32_t record, uint32_t body, uint32_t target);
void command_engage_target_b(uint32_t record, uint32_t body, uint32_t target);
