// The wanderer (behaviour class 6): after a pause it turns by the steps of its pattern, each step
// one timer period of state 0, 1 or 2, then pauses again with a new pattern; the pause probes both
// sides of the owner and picks the pattern that turns away from a blocked side.
#include <gtest/gtest.h>

#include <set>

#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "tests/game/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

class Wandering : public OwnerTest {
 protected:
  uint32_t attach() {
    const uint32_t h = behaviour6_attach(slot0(owner_), owner_, 0);
    body(owner_).behaviour_handles[0] = h;
    return h;
  }
  static Behaviour6Body& b6(uint32_t h) { return guest_ref<Behaviour6Body>(resolve_handle(h)); }
};

TEST_F(Wandering, PausesThenTurnsByItsPatternsStepsThenPausesWithANewPattern) {
  const float turn[3] = {-1.0f, 1.0f, 0.0f};
  for (const uint32_t pattern : {1u, 4u, 5u, 6u}) {
    SCOPED_TRACE(pattern);
    body(owner_).drive_forward = body(owner_).full_drive = body(owner_).angular_demand.x = 0.5f;
    const uint32_t h = attach();
    EXPECT_EQ(body(owner_).drive_forward, 0.5f);  // set-up leaves forward and turn
    EXPECT_EQ(body(owner_).angular_demand.x, 0.5f);
    EXPECT_EQ(body(owner_).full_drive, 0.0f);
    EXPECT_GE(b6(h).pattern, 1u);
    EXPECT_LE(b6(h).pattern, B6_PATTERNS);
    tick(100);
    ASSERT_EQ(header(h).state, 2);
    // The owner has no unit record: the fixed random pause, without a probe.
    EXPECT_GE(header(h).timer_ms, 2300);
    EXPECT_LT(header(h).timer_ms, 3200);
    b6(h).pattern = pattern;
    const uint8_t* steps = pattern <= 4 ? B6_SEQUENCES[pattern - 1] : B6_SHORT_SEQUENCES[pattern - 5];
    const uint32_t count = pattern <= 4 ? B6_TABLE_STEPS : B6_SHORT_STEPS;
    for (uint32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(next_entry(h), steps[i]);
      EXPECT_EQ(b6(h).step, i + 1);
      if (steps[i] != 2) {
        EXPECT_GE(header(h).timer_ms, 900);  // set at entry, at most one tick counted off
        EXPECT_LT(header(h).timer_ms, 1200);
      }
      EXPECT_EQ(body(owner_).angular_demand.x, turn[steps[i]]);
    }
    ASSERT_EQ(next_entry(h), 2);  // the steps are done: a new pattern, paused first
    EXPECT_EQ(b6(h).step, 0u);
    if (pattern == 6) {
      // An out-of-range pattern restarts at once, with any pattern of the set, first to last.
      std::set<uint32_t> picked;
      for (int n = 0; n < 64; ++n) {
        b6(h).pattern = 9;
        ASSERT_EQ(next_entry(h), 2);
        picked.insert(b6(h).pattern);
      }
      EXPECT_EQ(*picked.begin(), 1u);
      EXPECT_EQ(*picked.rbegin(), B6_PATTERNS);
    }
    // A message it has no use for (the fire command) goes unanswered; construction and
    // destruction are answered with 1, as every class answers them.
    EXPECT_EQ(send_message(MSG_LINK, 0, h, 0, 0), 0u);
    EXPECT_EQ(send_message(MSG_CONSTRUCT, 0, h, 0, 0), 1u);
    EXPECT_EQ(send_message(MSG_DESTRUCT, 0, h, 0, 0), 1u);
    // Re-attaching restarts the same object; it never reports.
    b6(h).step = 3;
    EXPECT_EQ(attach(), h);
    EXPECT_EQ(b6(h).step, 0u);
    EXPECT_TRUE(g_reports.empty());
  }
  destroy_object(slot0(owner_));
  EXPECT_EQ(slot0(owner_), 0u);
}

// With a unit record the pause probes both sides: a wall on the side axis (+x) picks the pattern
// that turns away from it, one on the other side the other pattern, both from their first step.
TEST_F(Wandering, APauseBesideAWallPicksThePatternThatTurnsAwayFromIt) {
  wall({2, 5, 5}, {50, 0, 0});
  wall({2, 5, 5}, {-50, 0, 300});
  unit(owner_);
  const struct {
    float z;
    uint32_t pattern;
  } rows[] = {{0, B6_PATTERN_AWAY_FROM_SIDE}, {300, B6_PATTERN_AWAY_FROM_OTHER_SIDE}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.z);
    body(owner_).position = {0, 0, r.z};
    for (int n = 0; n < 4; ++n) {  // whatever pattern each set-up draws
      const uint32_t h = attach();  // paused at once
      ASSERT_EQ(header(h).state, 2);
      EXPECT_EQ(b6(h).pattern, r.pattern);
      EXPECT_EQ(b6(h).step, 0u);
      destroy_object(h);
    }
  }
}

// A pause entered once the owner is gone takes the fixed random pause (2.3 to 3.2 s): there is no
// unit record to time it by, and nothing is read from the low guest page in its place.
TEST_F(Wandering, APauseWithItsOwnerGoneTakesTheFixedRandomPause) {
  unit(owner_);
  const uint32_t h = attach();
  ASSERT_EQ(header(h).state, 2);
  b6(h).head.owner = 0;
  b6(h).pattern = 5;  // a short pattern: a new pause follows soon
  fill_low_guest_page();
  int pauses = 0;
  for (int n = 0; n < 8; ++n) {
    if (next_entry(h) != 2) continue;
    ++pauses;
    EXPECT_GE(header(h).timer_ms, 2300 - 100);
    EXPECT_LT(header(h).timer_ms, 3200);
  }
  EXPECT_GT(pauses, 0);
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(Wandering, TheProbeNamesTheBlockedSide) {
  // The owner's side axis is +x; each row stands the owner beside its own walls.
  wall({2, 5, 5}, {50, 0, 0});
  wall({2, 5, 5}, {-50, 0, 300});
  wall({2, 5, 5}, {50, 0, 600});
  wall({2, 5, 5}, {-50, 0, 600});
  wall({2, 5, 5}, {200, 0, 900});  // beyond the probe's reach
  const struct {
    float z;
    uint32_t side;
  } rows[] = {{0, 2}, {300, 1}, {900, 0}, {1200, 0}};
  uint32_t owner = resolve_handle(owner_);
  body(owner_).actor_info_index = 0;
  for (const auto& r : rows) {
    body(owner_).position = {0, 0, r.z};
    EXPECT_EQ(behaviour6_probe_sides(owner, B6_PROBE_DISTANCE), r.side) << r.z;
  }
  // Both sides blocked: a coin between the two, an even draw naming the other side.
  body(owner_).position = {0, 0, 600};
  std::set<uint32_t> seen;
  for (int n = 0; n < 16; ++n) {
    const uint32_t draw =
        random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR));
    const uint32_t side = behaviour6_probe_sides(owner, B6_PROBE_DISTANCE);
    EXPECT_EQ(side, (draw & 1) == 0 ? 1u : 2u) << n;
    seen.insert(side);
  }
  EXPECT_EQ(seen, (std::set<uint32_t>{1, 2}));
  // No unit record index: no probe.
  body(owner_).position = {0, 0, 0};
  body(owner_).actor_info_index = -1;
  EXPECT_EQ(behaviour6_probe_sides(owner, B6_PROBE_DISTANCE), 0u);
  EXPECT_EQ(behaviour6_probe_sides(0, B6_PROBE_DISTANCE), 0u);
}

}  // namespace
