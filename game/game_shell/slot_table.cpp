// The slot table of game values.
#include "game/game_shell/slot_table.h"

#include <bit>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

// In range only while a table exists (a freed table has count 0, so every call is refused).
bool in_range(int32_t n) { return slot_table_state().table && n >= 0 && n < slot_table_state().count; }
SlotEntry& entry_ref(int32_t n) {
  return guest_ref<SlotEntry>(slot_table_state().table + 12u * static_cast<uint32_t>(n));
}

// Clears from `from` up to but not including `to`, and does nothing when `to` is not above `from`.
// Value and count go to 0 along with the state, so a slot claimed later starts from zero.
void clear_range(int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) entry_ref(i) = SlotEntry{SLOT_FREE, 0, 0};
}

}  // namespace

SlotTableState& slot_table_state() { return game_shell_state().slots; }

uint32_t slot_table_init(int32_t count, uint32_t /*unused*/) {
  if (count <= 0) count = SLOT_TABLE_DEFAULT_COUNT;
  // The earlier table goes first with all its values, so a failed allocation leaves table and
  // count at 0.
  if (slot_table_state().table) slot_table_free();
  const uint32_t table = crt_calloc(static_cast<uint32_t>(count), sizeof(SlotEntry));
  if (!table) {
    log_line("[SHELL] slot_table_init: no memory for %d slots", count);
    return 0;
  }
  slot_table_state().table = table;
  slot_table_state().count = count;
  // The zeros from calloc do not mean free, which is -1, so each slot is written. The table
  // address must already be stored, as entry_ref reads it.
  clear_range(0, count);
  return 1;
}

void slot_table_free() {
  crt_free(slot_table_state().table);
  slot_table_state().table = 0;
  slot_table_state().count = 0;
}

// Gives the slot's guest address, or 0 when n is out of range; slot 5 lies at table + 60. A slot
// already in use keeps its contents.
uint32_t slot_table_claim(int32_t n) {
  if (!in_range(n)) return 0;
  SlotEntry& e = entry_ref(n);
  if (e.state == SLOT_FREE) e.state = SLOT_IN_USE;
  return slot_table_state().table + 12u * static_cast<uint32_t>(n);
}

uint32_t slot_table_claim_high(int32_t n) { return slot_table_claim(n + SLOT_TABLE_HIGH_BASE); }
int32_t slot_table_high_index(int32_t n) { return n + SLOT_TABLE_HIGH_BASE; }

// Reading also claims: a free slot becomes in use and reads as 0, the same result as an
// out-of-range n.
int32_t slot_table_int_value(int32_t n) {
  if (!slot_table_claim(n)) return 0;
  return entry_ref(n).count;
}

uint32_t slot_table_entry(int32_t n) { return slot_table_state().table + 12u * static_cast<uint32_t>(n); }

int32_t slot_table_set(int32_t n, uint32_t value, int32_t count) {
  if (!in_range(n)) return -1;
  entry_ref(n) = SlotEntry{SLOT_IN_USE, value, count};
  return n;
}

int32_t slot_table_add(int32_t n, float value_delta, int32_t count_delta) {
  if (!in_range(n)) return -1;
  SlotEntry& e = entry_ref(n);
  e.state = SLOT_IN_USE;
  // The stored bits are taken as a float. A cleared slot holds 0.0, so adding 2.5 to it stores
  // 2.5.
  const float sum = (F87(std::bit_cast<float>(e.value)) + F87(value_delta)).to_float();
  e.value = std::bit_cast<uint32_t>(sum);
  e.count += count_delta;
  return n;
}

void slot_table_clear() {
  if (slot_table_state().table) clear_range(0, slot_table_state().count);
}

// A table with no slots above the base gives an empty range, and nothing changes.
void slot_table_clear_high() {
  if (slot_table_state().table) clear_range(SLOT_TABLE_HIGH_BASE, slot_table_state().count);
}
