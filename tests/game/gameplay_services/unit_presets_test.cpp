// Unit presets and chance tests by kind, with the draws they take from the first random stream,
// and the unit range flag.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "runtime/chosen_value.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;


constexpr uint32_t MOVING = 6;  // a class whose control word is set: its entities move

class UnitPresets : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    add_test_class(MOVING, ClassRole{make_class_block({.class_value = 1})});
    e_ = spawn({}, MOVING);
    u_ = unit(e_);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  // The value the next draw of the first stream gives.
  uint32_t next() { return random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR)); }
  uint32_t counter() { return guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR); }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitPresets, IntervalsDrawOnceFromTheKindsRange) {
  struct Case {
    int32_t kind;
    uint32_t span_a, base_a, span_c, base_c;  // span 0: no draw
  };
  for (const Case c : {Case{1, 1200, 1500, 1500, 3500}, Case{2, 800, 800, 800, 3000}, Case{3, 400, 400, 800, 2400},
                       Case{4, 200, 200, 800, 1800}, Case{5, 100, 50, 400, 1200}, Case{7, 400, 400, 0, 0}}) {
    r().kind = c.kind;
    for (int i = 0; i < 3; ++i) {
      uint32_t want = next() % c.span_a + c.base_a, before = counter();
      EXPECT_EQ(random_command_a(u_), static_cast<float>(want)) << c.kind;
      EXPECT_EQ(counter(), before + 1);
      before = counter();
      const float got = random_command_c(u_);
      if (c.span_c) {
        EXPECT_EQ(counter(), before + 1);
        want = random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), before) % c.span_c + c.base_c;
        EXPECT_EQ(got, static_cast<float>(want)) << c.kind;
      } else {
        EXPECT_EQ(counter(), before) << "a kind outside 1..5 draws nothing";
        EXPECT_EQ(got, K_FLOAT_ZERO());
      }
    }
  }
  const uint32_t before = counter();
  EXPECT_EQ(random_command_a(0), K_FLOAT_ONE());
  EXPECT_EQ(counter(), before);
  // The image's table decides which kind takes which range.
  ScopedChosenValue cases(UNIT_KIND_CASES, KindCases{{4, 3, 2, 1, 0}});
  r().kind = 1;
  const uint32_t want = next() % 100 + 50;
  EXPECT_EQ(random_command_a(u_), static_cast<float>(want));
}

TEST_F(UnitPresets, PresetsScalesAndKindValues) {
  for (uint32_t i = 0; i < 6; ++i) guest_write<float>(UNIT_PRESETS_ADDR + 4 * i, 10.0f * static_cast<float>(i) - 5.0f);
  guest_write<float>(PRESET_EASY_BONUS_ADDR, 3.0f);
  guest_write<float>(PRESET_HARD_MALUS_ADDR, 20.0f);
  struct Case {
    int32_t kind, side, difficulty;
    float preset;
  };
  for (const Case c : {Case{2, 0, 0, 15}, Case{2, -1, 0, 18}, Case{2, -1, 1, 15}, Case{4, -1, 2, 15}, Case{9, 0, 0, 0},
                       Case{2, -1, 2, 0}, Case{5, 3, 2, 45}}) {
    r().kind = c.kind;
    r().side = c.side;
    guest_write<int32_t>(DIFFICULTY_LEVEL_ADDR, c.difficulty);
    unit_behaviour_preset(u_);
    EXPECT_EQ(r().preset, c.preset) << c.kind << " " << c.side << " " << c.difficulty;
  }
  guest_write<float>(COMMAND_B_SCALE_2_ADDR, 0.5f);
  r().kind = 2;
  EXPECT_EQ(random_command_b(u_, 8.0f), 4.0f);
  r().kind = 5;
  EXPECT_EQ(random_command_b(u_, 8.0f), 8.0f);
  EXPECT_EQ(random_command_b(0, 8.0f), K_FLOAT_ZERO());
  std::vector<uint32_t> values;
  for (int32_t k : {1, 2, 3, 4, 5, 6, 0}) {
    r().kind = k;
    values.push_back(unit_kind_value(u_));
  }
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 4, 100000, 2, 2, 2, 2}));
  EXPECT_EQ(unit_kind_value(0), 0u);  // no unit: 0, not the value a kind outside the table takes
  EXPECT_EQ(unit_kind_of(u_), 0u);
}

TEST_F(UnitPresets, ChanceTestsCompareOneDrawWithTheKindsThreshold) {
  // The chance with difficulty: threshold 100 at difficulty 2 for side -1 is 110, always passes.
  r().kind = 5;
  r().side = -1;
  guest_write<int32_t>(DIFFICULTY_LEVEL_ADDR, 0);
  // At difficulty 0 the bonus is -10: 90. Drawn until both draws beside the threshold came up.
  bool saw_89 = false, saw_90 = false;
  for (int i = 0; i < 5000 && (i < 40 || !saw_89 || !saw_90); ++i) {
    const int32_t p = static_cast<int32_t>(next() % 100);
    saw_89 |= p == 89, saw_90 |= p == 90;
    EXPECT_EQ(unit_chance_with_difficulty(u_), p < 90 ? 1u : 0u) << p;
  }
  EXPECT_TRUE(saw_89 && saw_90);
  // No unit: 0, before any draw (the draws below still meet the sequence).
  EXPECT_EQ(unit_chance_with_difficulty(0), 0u);
  EXPECT_EQ(unit_chance_by_kind(0), 0u);
  r().kind = 1;
  r().side = 0;
  guest_write<int32_t>(DIFFICULTY_LEVEL_ADDR, 2);  // a side other than -1: no bonus
  for (int i = 0; i < 40; ++i) {
    const int32_t p = static_cast<int32_t>(next() % 100);
    EXPECT_EQ(unit_chance_with_difficulty(u_), p < 35 ? 1u : 0u) << p;
  }
  // By kind: a turning owner adds 20 to the draw.
  r().kind = 5;
  for (const float turn : {0.0f, 0.5f}) {
    body(e_).angular_velocity.y = turn;
    for (int i = 0; i < 40; ++i) {
      const int32_t p = static_cast<int32_t>(next() % 100) + (turn != 0.0f ? 20 : 0);
      EXPECT_EQ(unit_chance_by_kind(u_), p < 100 ? 1u : 0u) << p;
    }
  }
  EXPECT_EQ(unit_chance_by_kind(0), 0u);
  // The thresholds by kind: 58, 68, 78 and 88 for kinds 1 to 4; a kind outside 1..5 takes 50;
  // drawn until both draws beside each came up.
  body(e_).angular_velocity.y = 0.0f;
  struct Case {
    int32_t kind, threshold;
  };
  for (const Case c : {Case{1, 58}, {2, 68}, {3, 78}, {4, 88}, {0, 50}, {6, 50}}) {
    r().kind = c.kind;
    bool below = false, at = false;
    for (int i = 0; i < 5000 && (i < 60 || !below || !at); ++i) {
      const int32_t p = static_cast<int32_t>(next() % 100);
      below |= p == c.threshold - 1, at |= p == c.threshold;
      EXPECT_EQ(unit_chance_by_kind(u_), p < c.threshold ? 1u : 0u) << "kind " << c.kind << ", draw " << p;
    }
    EXPECT_TRUE(below && at) << c.kind;
  }
  // The thresholds with difficulty, for a side other than -1 (no bonus): 35, 45, 75 and 85 for
  // kinds 1 to 4, 25 for a kind outside 1..5; drawn until both draws beside each came up.
  r().side = 0;
  for (const Case c : {Case{1, 35}, {2, 45}, {3, 75}, {4, 85}, {0, 25}, {6, 25}}) {
    r().kind = c.kind;
    bool below = false, at = false;
    for (int i = 0; i < 5000 && (!below || !at); ++i) {
      const int32_t p = static_cast<int32_t>(next() % 100);
      below |= p == c.threshold - 1, at |= p == c.threshold;
      EXPECT_EQ(unit_chance_with_difficulty(u_), p < c.threshold ? 1u : 0u) << "kind " << c.kind << ", draw " << p;
    }
    EXPECT_TRUE(below && at) << c.kind;
  }
}

TEST_F(UnitPresets, TheRangeFlag) {
  const uint32_t t = spawn();
  body(e_).link.active = 1;
  body(e_).link.current = t;
  body(t).position = {30, 40, 0};  // 50 away
  r().range = 50;
  r().status = 0x4000;
  // Engaged with the linked target exactly at the range: in range; one short: out.
  EXPECT_EQ(unit_process_commands(u_), 1u);
  EXPECT_EQ(r().status & 0x2000, 0x2000u);
  r().range = 49;
  EXPECT_EQ(unit_process_commands(u_), 0u);
  EXPECT_EQ(r().status & 0x2000, 0u);
  // Without a band record the range is the unit's own, whatever the guest's first words hold.
  uint8_t low[4];
  const float far = 60.0f;
  std::memcpy(low, g2h(1), 4);
  std::memcpy(g2h(1), &far, 4);
  EXPECT_EQ(unit_process_commands(u_), 0u);
  std::memcpy(g2h(1), low, 4);
  // The target's band-A maximum replaces the range when above zero.
  const uint32_t band = crt_calloc(1, 16), max = band + 12;
  guest_write<uint32_t>(band + 8, max);
  guest_write<float>(max, 60.0f);
  body(t).primary_supply_word = band;
  EXPECT_EQ(unit_process_commands(u_), 1u);
  guest_write<float>(max, 40.0f);
  EXPECT_EQ(unit_process_commands(u_), 0u);
  // A maximum of zero or below leaves the unit's own range (50: in range again).
  r().range = 50;
  for (const float m : {0.0f, -5.0f}) {
    guest_write<float>(max, m);
    EXPECT_EQ(unit_process_commands(u_), 1u) << m;
  }
  // Not engaged, a class that moves: never in range.
  guest_write<float>(max, 60.0f);
  r().status = 0;
  EXPECT_EQ(unit_process_commands(u_), 0u);
  // A unit left alone: its word, unchanged.
  r().status = 0x2001;
  EXPECT_EQ(unit_process_commands(u_), 0x2001u);
  EXPECT_EQ(unit_process_commands(0), 0u);  // no unit: no word
  // A class that stays in place: kinds 3..5 with a linked object are in range; kind 3 also when
  // the turn towards its target fails, kinds 2 and 6 never.
  const uint32_t s = spawn();
  const uint32_t su = unit(s);
  ActorInfoRecord& q = guest_ref<ActorInfoRecord>(su);
  body(s).link.active = 1;
  body(s).link.current = t;
  body(s).position = {1000, 0, 0};
  struct Case {
    int32_t kind;
    uint32_t linked, target, orient, flag;
  };
  for (const Case c : {Case{4, t, 0, 1, 1}, Case{5, 0, 0, 1, 0}, Case{3, 0, t, 0, 1}, Case{3, 0, t, 1, 0},
                       Case{2, t, t, 0, 0}, Case{3, t, 0, 1, 1}, Case{5, t, 0, 1, 1}, Case{6, t, 0, 1, 0}}) {
    q.kind = c.kind;
    q.target = c.target;
    q.status = 0;
    body(s).link.current = c.linked;
    body(s).link.active = c.linked ? 1 : 0;
    // Facing the target (forward axis along -x, towards it) or away (forward along +z).
    body(s).orientation = c.orient ? Mat3{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}} : Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_EQ(unit_process_commands(su), c.flag) << c.kind << " " << c.orient;
  }
  // An owner without a class block has no control word either: it counts as staying in place.
  const uint32_t moving = spawn({}, MOVING);
  ActorInfoRecord& m = guest_ref<ActorInfoRecord>(unit(moving));
  body(moving).link.active = 1;
  body(moving).link.current = t;
  m.kind = 4;
  EXPECT_EQ(unit_process_commands(unit(moving)), 0u);
  body(moving).class_block = 0;
  EXPECT_EQ(unit_process_commands(unit(moving)), 1u);
}

}  // namespace
