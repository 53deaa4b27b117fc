// The sequence tables and their routines: the two rows each table gets at level start, the row
// chosen from the owner's distance bands, and the two limit checks.
#include <gtest/gtest.h>

#include <utility>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/marker_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class SequenceRoutines : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    e_ = spawn();
    u_ = unit(e_);
    Spawn s;
    s.position = {0, 0, 100};
    t_ = spawn(s);
    body(e_).link.active = 1;
    body(e_).link.current = t_;
  }
  // A band record of three float addresses: limit, minimum and maximum distance.
  uint32_t band(float limit, float lo, float hi) {
    const uint32_t b = crt_calloc(1, 24);
    for (uint32_t i = 0; i < 3; ++i) guest_write<uint32_t>(b + 4 * i, b + 12 + 4 * i);
    guest_write<float>(b + 12, limit);
    guest_write<float>(b + 16, lo);
    guest_write<float>(b + 20, hi);
    return b;
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t e_ = 0, u_ = 0, t_ = 0;
};

TEST_F(SequenceRoutines, LevelStartGivesEachTableItsTwoRows) {
  EXPECT_EQ(sequence_table_b_init(), 1u);  // both answer 1
  EXPECT_EQ(sequence_table_a_init(), 1u);
  for (const uint32_t t : {SEQUENCE_TABLE_A_ADDR, SEQUENCE_TABLE_B_ADDR}) {
    EXPECT_EQ(guest_ref<CommandRow>(t).routines[0], sequence_check_limit_a_routine_word());
    EXPECT_EQ(guest_ref<CommandRow>(t + sizeof(CommandRow)).routines[0], sequence_check_limit_b_routine_word());
    EXPECT_EQ(guest_ref<CommandRow>(t + sizeof(CommandRow)).count, 1u);
  }
  EXPECT_EQ(guest_read<int32_t>(SEQUENCE_ROWS_A_ADDR), 2);
  // The step routine runs row 1's limit check on the owner.
  r().command_row = 1, r().command_column = 0;
  body(e_).secondary_supply_word = band(0.0f, 0, 0);  // a limit at zero: the flag is set whatever the value
  body(e_).secondary_supply = -5.0f;                    // even one below it
  EXPECT_EQ(unit_sequence_step_a(u_), 1u);
  EXPECT_EQ(body(e_).flags & 0x08, 0x08u);
}

// Each table's start clears its own ten rows, the first among them, and only those: table B ends
// eight bytes before table A, and the word past table A's last row stays, whichever table starts
// first.
TEST_F(SequenceRoutines, EachTableStartClearsItsOwnRowsOnly) {
  const uint32_t past_a = SEQUENCE_TABLE_A_ADDR + COMMAND_ROWS_MAX * sizeof(CommandRow);
  for (const bool a_first : {true, false}) {
    guest_write<uint32_t>(past_a, 0x5EC0FFEEu);
    for (const uint32_t t : {SEQUENCE_TABLE_A_ADDR, SEQUENCE_TABLE_B_ADDR}) {
      guest_ref<CommandRow>(t + (COMMAND_ROWS_MAX - 1) * sizeof(CommandRow)).routines[3] = 0x1234u;
      guest_ref<CommandRow>(t).routines[1] = 0x4321u;  // the first row's other slots are cleared too
    }
    if (a_first) {
      sequence_table_a_init();
      sequence_table_b_init();
    } else {
      sequence_table_b_init();
      sequence_table_a_init();
    }
    for (const uint32_t t : {SEQUENCE_TABLE_A_ADDR, SEQUENCE_TABLE_B_ADDR}) {
      EXPECT_EQ(guest_ref<CommandRow>(t).routines[0], sequence_check_limit_a_routine_word()) << a_first;
      EXPECT_EQ(guest_ref<CommandRow>(t).count, 1u) << a_first;
      EXPECT_EQ(guest_ref<CommandRow>(t + (COMMAND_ROWS_MAX - 1) * sizeof(CommandRow)).routines[3], 0u) << a_first;
      EXPECT_EQ(guest_ref<CommandRow>(t).routines[1], 0u) << a_first;
    }
    EXPECT_EQ(guest_read<uint32_t>(past_a), 0x5EC0FFEEu) << a_first;
  }
}

TEST_F(SequenceRoutines, TheRowFollowsTheLinkedObjectsBands) {
  EXPECT_EQ(choose_sequence_row(u_), -1);  // no band at all
  EXPECT_EQ(choose_sequence_row(0), -1);   // no unit record
  // A unit whose owner does not resolve chooses no row either.
  const uint32_t owner = r().owner;
  r().owner = 0;
  EXPECT_EQ(choose_sequence_row(u_), -1);
  r().owner = owner;
  // A band B the distance (100) lies above or below is not entered: row 0, where band B alone
  // around it gives row 1 (below).
  for (const auto& [lo, hi] : {std::pair{20.0f, 60.0f}, std::pair{150.0f, 300.0f}}) {
    body(e_).secondary_supply_word = band(1, lo, hi);
    EXPECT_EQ(choose_sequence_row(u_), 0) << lo;
  }
  body(e_).secondary_supply_word = 0;
  body(e_).primary_supply_word = band(1, 100, 200);  // band A: exactly at its minimum
  EXPECT_EQ(choose_sequence_row(u_), 0);
  body(e_).secondary_supply_word = band(1, 50, 100);  // band B too, exactly at its maximum
  // Both bands: row 1 only when the class value times the factor is below the owner's band-B value.
  body(e_).secondary_supply = -1.0f;
  EXPECT_EQ(choose_sequence_row(u_), 0);
  r().command_row = 5, r().command_column = 2;
  EXPECT_EQ(unit_choose_sequence(u_, resolve_handle(e_)), 1u);  // row 0 is a row chosen
  EXPECT_EQ(r().command_row, 0);
  EXPECT_EQ(r().command_column, 0);
  body(e_).primary_supply_word = 0;
  EXPECT_EQ(choose_sequence_row(u_), 1);  // band B alone
  EXPECT_EQ(unit_choose_sequence(u_, resolve_handle(e_)), 1u);
  EXPECT_EQ(r().command_row, 1);
  // No band left, the linked object alive: row -1 is stored (column 0) and the answer is 0.
  const uint32_t b = body(e_).secondary_supply_word;
  body(e_).secondary_supply_word = 0;
  r().command_column = 3;
  EXPECT_EQ(unit_choose_sequence(u_, resolve_handle(e_)), 0u);
  EXPECT_EQ(r().command_row, -1);
  EXPECT_EQ(r().command_column, 0);
  body(e_).secondary_supply_word = b;
  // A live linked object whose position cannot be read (a point list without points): row -1.
  add_registry(WORLD_GROUP, 32);
  add_class(WORLD_GROUP, PATH_OBJECT_CLASS, 0x200);
  const uint32_t no_points = create_object(WORLD_GROUP, PATH_OBJECT_CLASS, 0, 0);
  ASSERT_NE(no_points, 0u);
  body(e_).link.current = no_points;
  r().command_row = 5;
  EXPECT_EQ(choose_sequence_row(u_), -1);
  EXPECT_EQ(unit_choose_sequence(u_, resolve_handle(e_)), 0u);
  EXPECT_EQ(r().command_row, -1);
  body(e_).link.current = t_;
  destroy_object(t_);
  EXPECT_EQ(unit_choose_sequence(u_, resolve_handle(e_)), 0u);
}

// In both bands, row 1 needs the owner's band-B value above the class maximum times the factor the
// unit's selector picks: selectors 1..4 the factors 1..4, any other the fourth.
TEST_F(SequenceRoutines, TheSelectorPicksTheFactorOfTheBandBTest) {
  ScopedChosenValue<KindCases> sure(UNIT_KIND_CASES, KindCases{{4, 4, 4, 4, 4}});  // the chance always holds
  r().kind = 1;
  body(e_).class_block = make_class_block({.secondary_supply_max = 1});
  body(e_).primary_supply_word = band(1, 100, 200);
  body(e_).secondary_supply_word = band(1, 50, 100);
  body(e_).secondary_supply = 2.5f;
  const uint32_t factors[4] = {SEQUENCE_FACTOR_1_ADDR, SEQUENCE_FACTOR_2_ADDR, SEQUENCE_FACTOR_3_ADDR,
                               SEQUENCE_FACTOR_4_ADDR};
  for (uint32_t i = 0; i < 4; ++i) guest_write<float>(factors[i], static_cast<float>(i + 1));
  struct Case {
    int32_t selector, row;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{-1, 0}}) {
    r().kind_index = c.selector;
    EXPECT_EQ(choose_sequence_row(u_), c.row) << "selector " << c.selector;
  }
  // A factor 1 for the others too: selector 5 now passes, selector 4 keeps its own.
  guest_write<float>(SEQUENCE_FACTOR_4_ADDR, 1.0f);
  r().kind_index = 5;
  EXPECT_EQ(choose_sequence_row(u_), 1);
  r().kind_index = 3;
  EXPECT_EQ(choose_sequence_row(u_), 0);
  // A case byte of the image's table that names no factor (4 and up) takes the fourth, here 3
  // (fails), where factor 1 would pass.
  guest_write<float>(SEQUENCE_FACTOR_4_ADDR, 3.0f);
  const ScopedChosenValue cases(SEQUENCE_FACTOR_CASES, SequenceFactorCases{{4, 0xFF, 0, 1}});
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{4, 1}}) {
    r().kind_index = c.selector;
    EXPECT_EQ(choose_sequence_row(u_), c.row) << "selector " << c.selector;
  }
}

TEST_F(SequenceRoutines, TheBandALimitCheck) {
  body(e_).primary_supply_word = band(10.0f, 0, 0);
  body(e_).primary_supply = 5.0f;  // below the limit: no change
  sequence_check_limit_a(u_);
  EXPECT_EQ(body(e_).flags & 0x14, 0u);
  body(e_).primary_supply = 10.0f;
  body(e_).flags |= 0x80000;
  sequence_check_limit_a(u_);
  EXPECT_EQ(body(e_).flags & 0x14, 0x14u);
}

// No unit, or an owner without a class block: nothing is read or written in the low guest page
// for a body or a class maximum that is not there. Without a class block the class value is 0,
// so with both bands row 1 needs a band-B value above 0: -1 gives row 0, 0.5 row 1.
TEST_F(SequenceRoutines, NoUnitOrNoClassBlockTouchesNothingInTheLowGuestPage) {
  ScopedChosenValue<KindCases> sure(UNIT_KIND_CASES, KindCases{{4, 4, 4, 4, 4}});
  r().kind = 1;
  r().kind_index = 4;
  guest_write<float>(SEQUENCE_FACTOR_4_ADDR, 1.0f);
  body(e_).class_block = 0;
  body(e_).primary_supply_word = band(1, 100, 200);
  body(e_).secondary_supply_word = band(1, 50, 100);
  fill_low_guest_page();
  for (const auto& [supply, row] : {std::pair{-1.0f, 0}, {0.5f, 1}}) {
    body(e_).secondary_supply = supply;
    EXPECT_EQ(choose_sequence_row(u_), row) << supply;
  }
  sequence_check_limit_a(0);
  sequence_check_limit_b(0);
  EXPECT_TRUE(low_guest_page_kept());
}

}  // namespace
