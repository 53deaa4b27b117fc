// Pattern slots: moving a record's use between slots, the least-used pick and the order count
// that asks for a new pick after a slot's eight points.
#include <gtest/gtest.h>

#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/object_framework/actor_info.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class PatternSlots : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    u_ = unit(spawn());
    r().usage_set = 0, r().usage_index = -1, r().pattern_step = 0;  // as a fresh record holds them
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  static uint32_t base(int32_t kind) {
    return kind == 0 ? PATTERN_SLOT_COUNTS_0_ADDR : kind == 1 ? PATTERN_SLOT_COUNTS_1_ADDR : PATTERN_SLOT_COUNTS_2_ADDR;
  }
  static void set_counts(int32_t kind, const std::vector<int32_t>& c) {
    for (size_t i = 0; i < c.size(); ++i) guest_write<int32_t>(base(kind) + 4 * static_cast<uint32_t>(i), c[i]);
  }
  static std::vector<int32_t> counts(int32_t kind) {
    std::vector<int32_t> c;
    for (uint32_t i = 0; i < PATTERN_SLOTS; ++i) c.push_back(guest_read<int32_t>(base(kind) + 4 * i));
    return c;
  }
  uint32_t u_ = 0;
};

TEST_F(PatternSlots, AMoveGivesUpTheOldSlotAndTakesTheNewOne) {
  set_counts(1, {0, 0, 0, 2, 0, 0});
  set_counts(2, {0, 0, 0, 0, 0, 1});
  pattern_slot_move(u_, 2, 5, 1, 3);
  EXPECT_EQ(counts(1), (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(counts(2), (std::vector<int32_t>{0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(r().usage_set, 2);
  EXPECT_EQ(r().usage_index, 5);
  // A kind-0 slot is given up and taken like the others.
  set_counts(0, {0, 3, 0, 0, 0, 0});
  pattern_slot_move(u_, 0, 4, 0, 1);
  EXPECT_EQ(counts(0), (std::vector<int32_t>{0, 2, 0, 0, 1, 0}));
  set_counts(0, {0, 0, 0, 0, 0, 0});
  // Giving up: never below 0; kinds and indexes outside the tables touch no count but are stored.
  pattern_slot_move(u_, -1, 0, 1, 0);
  pattern_slot_move(u_, 3, 0, 0, 6);
  pattern_slot_move(u_, 0, -1, -1, 0);
  EXPECT_EQ(counts(0), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(counts(1), (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(r().usage_set, 0);
  EXPECT_EQ(r().usage_index, -1);
  // Index 6, one past each table: the words after the tables keep their values, and a record
  // holding it asks for a new pick.
  for (int32_t k = 0; k < 3; ++k) guest_write<int32_t>(base(k) + 4 * PATTERN_SLOTS, 5);
  pattern_slot_move(u_, 1, 6, 2, 6);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(guest_read<int32_t>(base(k) + 4 * PATTERN_SLOTS), 5) << k;
  EXPECT_EQ(r().usage_index, 6);
  EXPECT_EQ(pattern_step_next(u_), 0);
}

TEST_F(PatternSlots, ThePickTakesAFreeSlotElseTheFirstLeastUsed) {
  struct Case {
    std::vector<int32_t> before;
    int32_t chosen;
  };
  const Case cases[] = {
      {{2, 1, 1, 3, 1, 2}, 1},
      {{0, 0, 0, 0, 0, 0}, 0},
      {{4, 3, -2, 0, 1, 1}, 2},  // a negative count counts as free
      {{1, 0, -1, 2, 2, 2}, 1},  // the first free slot, not the least used
      {{0, -3, 2, 2, 2, 2}, 0},  // slot 0 free: taken before a lower count
      {{1, 3, 2, 2, 4, 2}, 0},   // none free: slot 0 the least used
      {{PICK_START_MIN, PICK_START_MIN, PICK_START_MIN, PICK_START_MIN, PICK_START_MIN, PICK_START_MIN}, -1},
  };
  // Each of the three picks works on its own kind's table and stores that kind.
  void (*const picks[])(uint32_t) = {pick_least_used, pick_least_used_1, pick_least_used_2};
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (const Case& c : cases) {
      for (int32_t k = 0; k < 3; ++k) set_counts(k, c.before);
      r().usage_set = -1, r().usage_index = -1, r().pattern_step = 5;
      picks[kind](u_);
      EXPECT_EQ(r().pattern_step, 0);
      EXPECT_EQ(r().usage_index, c.chosen) << kind << " " << c.chosen;
      EXPECT_EQ(r().usage_set, c.chosen < 0 ? -1 : kind) << kind;
      for (int32_t k = 0; k < 3; ++k) {
        std::vector<int32_t> want = c.before;
        if (k == kind && c.chosen >= 0) want[c.chosen] += 1;
        EXPECT_EQ(counts(k), want) << kind << " " << k;
      }
    }
  }
}

TEST_F(PatternSlots, ASlotServesEightOrdersThenAsksForANewPick) {
  // A fresh record holds no slot: its first order asks for a pick.
  EXPECT_EQ(pattern_step_next(u_), 0);
  pick_least_used_2(u_);
  ASSERT_EQ(r().usage_set, 2);
  std::vector<int32_t> kept;
  for (int i = 0; i < 8; ++i) kept.push_back(pattern_step_next(u_));
  EXPECT_EQ(kept, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 0}));
  r().pattern_step = -5;
  EXPECT_EQ(pattern_step_next(u_), 1);
  EXPECT_EQ(r().pattern_step, 0);
}

}  // namespace
