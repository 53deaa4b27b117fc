// Level unit actions and conditions
//
// The first block of the level data: up to 200 unit actions, each naming a routine of the game
// image by its kind, its argument and duration and up to nine conditions (test routines of the
// image with an argument and the result they must give). The conditions sit in a pool of 1000
// that is never emptied: once 1000 have been added, further conditions are dropped.
#include <atomic>
#include <cstring>

#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/level_data_reader.h"
#include "game/gameplay_services/unit_definitions.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t END_TAG = 65000, END_WORD = 0xFFFFFFFF;
constexpr uint32_t FIRST_TAG = 200, TAGS = 14;

int32_t& action_count() { return guest_ref<int32_t>(UNIT_ACTION_COUNT_ADDR); }
int32_t& condition_count() { return guest_ref<int32_t>(UNIT_CONDITION_COUNT_ADDR); }
uint32_t condition_address(uint32_t index) { return UNIT_CONDITION_POOL_ADDR + index * sizeof(UnitCondition); }

bool ends_block(uint32_t tag) { return tag == END_TAG || tag == END_WORD; }

}  // namespace

UnitAction& unit_action(uint32_t index) {
  return guest_ref<UnitAction>(UNIT_ACTION_TABLE_ADDR + index * sizeof(UnitAction));
}
UnitCondition& unit_condition_slot(uint32_t index) { return guest_ref<UnitCondition>(condition_address(index)); }

void reset_unit_actions() {
  for (uint32_t i = 0; i < UNIT_ACTIONS; ++i) {
    UnitAction& a = unit_action(i);
    a.kind = a.value_04 = a.value_0c = a.duration = a.routine = a.argument = 0;
    a.own_index = -1;
    a.name[0] = 0;
    unit_action_clear_conditions(h2g(&a));
  }
  action_count() = 0;
}

void unit_action_clear_conditions(uint32_t action) {
  UnitAction& a = guest_ref<UnitAction>(action);
  std::memset(a.conditions, 0, sizeof a.conditions);
  a.condition_count = a.current_condition = 0;
}

int32_t find_unit_action(uint32_t name) {
  return find_by_name(UNIT_ACTION_TABLE_ADDR, sizeof(UnitAction), offsetof(UnitAction, name), UNIT_ACTION_NAME_BYTES,
                      action_count(), UNIT_ACTIONS, name);
}

uint32_t unit_condition_clear(uint32_t condition) {
  if (!condition) return 0;
  UnitCondition& c = guest_ref<UnitCondition>(condition);
  c.value = c.expected = c.argument = c.routine = 0;
  c.kind = -1;
  return condition;
}

void unit_condition_copy(uint32_t destination, uint32_t source) {
  if (destination && source) guest_ref<UnitCondition>(destination) = guest_ref<UnitCondition>(source);
}

int32_t unit_condition_find_free() {
  for (uint32_t i = 0; i < UNIT_CONDITIONS; ++i)
    if (!unit_condition_slot(i).routine) return static_cast<int32_t>(i);
  return -1;
}

int32_t unit_condition_pool_add(uint32_t condition) {
  if (!condition || condition_count() >= static_cast<int32_t>(UNIT_CONDITIONS)) return -1;
  const int32_t slot = unit_condition_find_free();
  if (slot < 0) return -1;
  unit_condition_copy(condition_address(static_cast<uint32_t>(slot)), condition);
  condition_count() += 1;
  return slot;
}

uint32_t unit_action_add_condition(uint32_t action, uint32_t condition) {
  if (!action) return 0;
  UnitAction& a = guest_ref<UnitAction>(action);
  if (a.condition_count >= UNIT_ACTION_MAX_CONDITIONS) return 0;
  // A damaged count below 0 would index before the slots: such an action takes no condition.
  if (a.condition_count < 0) return 0;
  a.conditions[a.condition_count] = condition;
  std::atomic_ref<int32_t>(a.condition_count).fetch_add(1);
  return 1;
}

uint32_t unit_action_condition_at(uint32_t action, int32_t index) {
  UnitAction& a = guest_ref<UnitAction>(action);
  if (index < 0 || index >= a.condition_count || index >= static_cast<int32_t>(UNIT_ACTION_CONDITION_SLOTS)) return 0;
  a.current_condition = index;
  return a.conditions[index];
}

void load_tagged_records(uint32_t stream) {
  reset_unit_actions();
  if (!stream) return;
  LevelDataReader in(stream, "unit actions");
  GuestStackFrame frame;
  const uint32_t pending = frame.alloc<UnitCondition>();
  if (!pending) return;
  UnitCondition& cond = guest_ref<UnitCondition>(pending);
  bool action_valid = false, condition_valid = false;
  uint32_t tag = 0;
  if (!in.word(tag) || ends_block(tag)) return;
  for (;;) {
    if (tag < FIRST_TAG || tag >= FIRST_TAG + TAGS) return;
    UnitAction& a = unit_action(static_cast<uint32_t>(action_count()));
    const uint8_t op = UNIT_ACTION_TAG_OPS().op[tag - FIRST_TAG];
    switch (static_cast<UnitActionOp>(op)) {
      case UnitActionOp::begin: {
        action_valid = false;
        if (!in.word(a.kind)) return;
        if (a.kind < UNIT_ACTION_KINDS) {
          a.routine = guest_read<uint32_t>(UNIT_ACTION_ROUTINES_ADDR + 4 * a.kind);
          action_valid = true;
        }
        if (!in.word(a.value_04) || !in.word(a.value_0c) || !in.word(a.argument)) return;
        if (!in.bytes(h2g(a.name), LEVEL_DATA_NAME_BYTES)) return;
        a.name[LEVEL_DATA_NAME_BYTES] = 0;  // a name that fills its 50 bytes ends there
        if (!in.word(a.duration)) return;
        break;
      }
      case UnitActionOp::commit:
        if (action_valid) {
          a.own_index = action_count();
          action_count() += 1;
          if (action_count() >= static_cast<int32_t>(UNIT_ACTIONS)) return;
        }
        break;
      case UnitActionOp::read_condition: {
        unit_condition_clear(pending);
        condition_valid = false;
        uint32_t expected = 0, kind = 0;
        if (!in.word(cond.value) || !in.word(expected) || !in.word(cond.argument) || !in.word(kind)) return;
        cond.expected = static_cast<int32_t>(expected) > 0 ? 1 : 0;
        cond.kind = static_cast<int32_t>(kind);
        if (kind < UNIT_CONDITION_KINDS) {
          cond.routine = guest_read<uint32_t>(UNIT_CONDITION_ROUTINES_ADDR + 4 * kind);
          condition_valid = true;
        }
        break;
      }
      case UnitActionOp::attach_condition:
        if (condition_valid) {
          const int32_t slot = unit_condition_pool_add(pending);
          if (slot >= 0) unit_action_add_condition(h2g(&a), condition_address(static_cast<uint32_t>(slot)));
        }
        break;
      case UnitActionOp::end:
        return;
      default:
        in.refuse("the image's tag table names no operation for this tag: the block ends", tag);
        return;
    }
    if (!in.word(tag) || ends_block(tag)) return;
  }
}
