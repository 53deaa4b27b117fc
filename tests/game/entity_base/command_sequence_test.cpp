// The unit command sequence: a new unit's first step chooses its row and runs its first routine,
// a one-routine row ends in the row-done routine in the same step, an empty slot runs nothing,
// a full row ends like a shorter one, and a row count of 0 or an owner gone takes no step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/object_framework/actor_info.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

std::vector<std::string> g_steps;
int32_t g_next_row = 0;
void routine_a(uint32_t) { g_steps.push_back("a"); }
void routine_b(uint32_t) { g_steps.push_back("b"); }
// A routine that starts its row again from the first column.
void routine_rewind(uint32_t unit) {
  g_steps.push_back("rewind");
  guest_ref<ActorInfoRecord>(unit).command_column = 0;
}
void row_done(uint32_t unit, uint32_t) {
  g_steps.push_back("done");
  guest_ref<ActorInfoRecord>(unit).command_row = g_next_row;
  guest_ref<ActorInfoRecord>(unit).command_column = 0;
}

class CommandSequence : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_steps.clear();
    g_next_row = 1;
    a_ = dispatch_register_synthetic(&guest_adapter<&routine_a, guest_conv_cdecl>, "routine a");
    b_ = dispatch_register_synthetic(&guest_adapter<&routine_b, guest_conv_cdecl>, "routine b");
    rows_ = crt_calloc(COMMAND_ROWS_MAX, sizeof(CommandRow));
    e_ = spawn();
    u_ = unit(e_);
    r().row_done_routine = dispatch_register_synthetic(&guest_adapter<&row_done, guest_conv_cdecl>, "row done");
    r().command_row = r().command_column = -1;
  }
  CommandRow& row(uint32_t i) { return guest_ref<CommandRow>(rows_ + i * sizeof(CommandRow)); }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t step(uint32_t count = 3) { return run_command_sequence_step(rows_, count, u_); }
  uint32_t a_ = 0, b_ = 0, rows_ = 0, e_ = 0, u_ = 0;
};

TEST_F(CommandSequence, RowsRunOneRoutineAStepAndEndInTheRowDoneRoutine) {
  row(1).routines[0] = a_, row(1).routines[1] = b_, row(1).count = 2;
  row(2).routines[0] = b_, row(2).count = 1;
  EXPECT_EQ(step(), 1u);  // a new unit: the row is chosen, then its first routine runs
  EXPECT_EQ(g_steps, (std::vector<std::string>{"done", "a"}));
  g_next_row = 2;
  EXPECT_EQ(step(), 1u);  // the last routine of the row, then the next row is chosen
  EXPECT_EQ(g_steps, (std::vector<std::string>{"done", "a", "b", "done"}));
  EXPECT_EQ(r().command_row, 2);
  // A one-routine row whose row-done routine keeps it: later steps find the column past the row.
  EXPECT_EQ(step(), 1u);
  r().command_column = 1;
  g_steps.clear();
  EXPECT_EQ(step(), 0u);
  EXPECT_TRUE(g_steps.empty());
  // An empty slot in front of the count: nothing runs, the column stays, the row-done routine runs.
  row(0).count = 1;
  r().command_row = 0, r().command_column = 0;
  g_next_row = 0;
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(g_steps, std::vector<std::string>{"done"});
  EXPECT_EQ(r().command_column, 0);
  // A full row ends like a shorter one.
  for (uint32_t i = 0; i < COMMAND_ROW_SLOTS; ++i) row(0).routines[i] = a_;
  row(0).count = COMMAND_ROW_SLOTS;
  r().command_column = 9;
  g_steps.clear();
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"a", "done"}));
  // Row count 0, a row left outside the table, an owner gone: no step.
  EXPECT_EQ(step(0), 0u);
  r().command_row = 5;
  r().row_done_routine = 0;
  EXPECT_EQ(step(), 0u);
  r().command_row = 0;
  destroy_object(e_);
  EXPECT_EQ(step(), 0u);
  clear_record11(rows_);
  EXPECT_EQ(row(0).count, 0u);
  EXPECT_EQ(row(0).routines[9], 0u);
}

// A row-done routine that leaves the unit outside the table (on the row the count names, which
// holds a routine, or on a negative row) ends the step with no routine run.
TEST_F(CommandSequence, ARowDoneRoutineThatLeavesTheTableEndsTheStep) {
  row(3).routines[0] = a_, row(3).count = 1;
  for (const int32_t next : {3, -1}) {
    SCOPED_TRACE(next);
    g_steps.clear();
    g_next_row = next;
    r().command_row = r().command_column = -1;
    EXPECT_EQ(step(3), 0u);
    EXPECT_EQ(g_steps, std::vector<std::string>{"done"});
  }
  // With one row more the same row runs its routine.
  g_steps.clear();
  g_next_row = 3;
  r().command_row = -1;
  EXPECT_EQ(step(4), 1u);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"done", "a", "done"}));
  // A row count beyond the table's rows (damaged data) does not open the row after the last.
  const uint32_t rows = crt_calloc(COMMAND_ROWS_MAX + 1, sizeof(CommandRow));
  CommandRow& past = guest_ref<CommandRow>(rows + COMMAND_ROWS_MAX * sizeof(CommandRow));
  past.routines[0] = a_, past.count = 1;
  g_steps.clear();
  g_next_row = static_cast<int32_t>(COMMAND_ROWS_MAX);
  r().command_row = -1;
  EXPECT_EQ(run_command_sequence_step(rows, COMMAND_ROWS_MAX + 1, u_), 0u);
  EXPECT_EQ(g_steps, std::vector<std::string>{"done"});
}

// A row count larger than the ten slots (damaged data) does not let the column run past them:
// the last slot still runs, the place after it runs nothing.
TEST_F(CommandSequence, AColumnPastTheTenSlotsRunsNothingWhateverTheRowCountSays) {
  for (uint32_t i = 0; i < COMMAND_ROW_SLOTS; ++i) row(0).routines[i] = a_;
  row(0).count = COMMAND_ROW_SLOTS + 2;
  r().command_row = 0, r().command_column = COMMAND_ROW_SLOTS;
  EXPECT_EQ(step(), 0u);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(r().command_column, static_cast<int32_t>(COMMAND_ROW_SLOTS));
  r().command_column = COMMAND_ROW_SLOTS - 1;
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"a", "done"}));
}

// A routine that sends its unit back to the row's first column leaves it on a filled slot: the
// row goes on, the row-done routine is not called, and the next step runs the first slot again.
TEST_F(CommandSequence, ARoutineThatRewindsItsRowKeepsItGoing) {
  const uint32_t rewind = dispatch_register_synthetic(&guest_adapter<&routine_rewind, guest_conv_cdecl>, "rewind");
  row(1).routines[0] = rewind, row(1).routines[1] = b_, row(1).count = 2;
  r().command_row = 1, r().command_column = 0;
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"rewind", "rewind"}));
  EXPECT_EQ(r().command_row, 1);
  EXPECT_EQ(r().command_column, 0);
}

}  // namespace
