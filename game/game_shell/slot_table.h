// Game shell: the slot table of game values: numbered 12-byte slots (state,
// value, count) through which game code shares values by number. Slots from 96 upward form an
// upper part that a screen empties on its own.
#pragma once
#include <cstddef>
#include <cstdint>

struct SlotEntry {
  int32_t state;   // -1 free, -2 in use
  uint32_t value;  // a float for slot_table_add
  int32_t count;
};
static_assert(sizeof(SlotEntry) == 12);
static_assert(offsetof(SlotEntry, count) == 8);
constexpr int32_t SLOT_FREE = -1;
constexpr int32_t SLOT_IN_USE = -2;

// The globals slot_table (the array's guest address) and slot_table_count.
struct SlotTableState {
  uint32_t table = 0;
  int32_t count = 0;
};
SlotTableState& slot_table_state();

uint32_t slot_table_init(int32_t count, uint32_t unused);
void slot_table_free();
uint32_t slot_table_claim(int32_t n);
uint32_t slot_table_claim_high(int32_t n);
int32_t slot_table_high_index(int32_t n);
int32_t slot_table_int_value(int32_t n);
uint32_t slot_table_entry(int32_t n);
int32_t slot_table_set(int32_t n, uint32_t value, int32_t count);
int32_t slot_table_add(int32_t n, float value_delta, int32_t count_delta);
void slot_table_clear();
void slot_table_clear_high();
