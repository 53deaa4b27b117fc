// Compound conditions (any, all): class 7 holds when one of its children passes, class 0 when
// none fails. The children are asked in list order and the walk stops at the first deciding one;
// a child that does not answer counts neither way. Without children the result stays as it was.
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {
// `decide`: the passing value (1 for any, 0 for all) that ends the walk.
void test_children(uint32_t handle, uint32_t body, uint32_t answer, int32_t decide) {
  if (guest_ref<ScriptConditionHead>(body).first_child) {
    bool decided = false;
    for (uint32_t child = guest_ref<ScriptConditionHead>(body).first_child; child && !decided;) {
      const int32_t passed = condition_ask(handle, child);
      if (passed == decide) decided = true;
      const uint32_t cb = resolve_handle(child);
      if (!cb) break;
      child = guest_ref<ScriptConditionHead>(cb).next_sibling;
    }
    body = resolve_handle(handle);
    if (!body) return;
    // any: decided means passed; all: decided means failed.
    if (decided == (decide == 1)) condition_set_result(handle, body);
    else condition_clear_result(handle, body);
  }
  condition_answer_state(body, answer);
}
}  // namespace

void condition7_test_any(uint32_t handle, uint32_t body, uint32_t answer) { test_children(handle, body, answer, 1); }
void condition0_test_all(uint32_t handle, uint32_t body, uint32_t answer) { test_children(handle, body, answer, 0); }
