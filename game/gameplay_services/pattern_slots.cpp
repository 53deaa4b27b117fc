// Pattern slots and least-used selection
//
// Each of the three pattern kinds has six slots; a unit record holds one slot of one kind and
// the kind's use counts say how many records hold each slot. A record moves its use from one
// slot to another (or gives it up with kind -1), counts the orders given in its slot, and picks
// the least-used slot of a kind when its slot has served its eight points.
#include <cstdint>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/object_framework/actor_info.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

bool valid_slot(int32_t kind, int32_t index) {
  return kind >= 0 && kind < static_cast<int32_t>(PATTERN_KINDS) && static_cast<uint32_t>(index) < PATTERN_SLOTS;
}

uint32_t count_at(int32_t kind, int32_t index) {
  static constexpr uint32_t counts[PATTERN_KINDS] = {PATTERN_SLOT_COUNTS_0_ADDR, PATTERN_SLOT_COUNTS_1_ADDR,
                                                     PATTERN_SLOT_COUNTS_2_ADDR};
  return counts[kind] + static_cast<uint32_t>(index) * 4;
}

void pick_least_used_of(uint32_t unit, int32_t kind) {
  if (!unit) return;
  rec(unit).pattern_step = 0;
  const int32_t old_index = rec(unit).usage_index, old_kind = rec(unit).usage_set;
  int32_t chosen = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(PATTERN_SLOTS) && chosen < 0; ++i)
    if (guest_read<int32_t>(count_at(kind, i)) < 1) chosen = i;
  if (chosen < 0) {
    int32_t least = PICK_START_MIN;
    for (int32_t i = 0; i < static_cast<int32_t>(PATTERN_SLOTS); ++i) {
      const int32_t c = guest_read<int32_t>(count_at(kind, i));
      if (c < least) least = c, chosen = i;
    }
  }
  if (chosen >= 0) pattern_slot_move(unit, kind, chosen, old_kind, old_index);
}

}  // namespace

void pattern_slot_move(uint32_t unit, int32_t new_kind, int32_t new_index, int32_t old_kind, int32_t old_index) {
  if (!unit) return;
  if (valid_slot(old_kind, old_index)) {
    int32_t& c = guest_ref<int32_t>(count_at(old_kind, old_index));
    c = c - 1 < 0 ? 0 : c - 1;
  }
  if (valid_slot(new_kind, new_index)) locked_inc32(count_at(new_kind, new_index));
  rec(unit).usage_index = new_index;
  rec(unit).usage_set = new_kind;
}

void pick_least_used(uint32_t unit) { pick_least_used_of(unit, 0); }
void pick_least_used_1(uint32_t unit) { pick_least_used_of(unit, 1); }
void pick_least_used_2(uint32_t unit) { pick_least_used_of(unit, 2); }

int32_t pattern_step_next(uint32_t unit) {
  if (!unit) return 0;
  const uint32_t at = guest_field(unit, &ActorInfoRecord::pattern_step);
  int32_t step = static_cast<int32_t>(locked_inc32(at) + 1);  // the value after the increment
  if (step < 0) guest_write<int32_t>(at, step = 0);
  return valid_slot(rec(unit).usage_set, rec(unit).usage_index) && static_cast<uint32_t>(step) < PATTERN_STEPS ? 1 : 0;
}
