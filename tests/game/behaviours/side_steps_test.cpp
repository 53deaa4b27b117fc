// The side-stepper (behaviour class 5): its states follow the drawn pattern's sequence table of
// the game data entry by entry after a pause, each with its timer and its control values, while
// the owner turns towards the target; the target's death ends it with a report.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

// The state entered at entry i of pattern p's planted sequence.
uint32_t planted(uint32_t p, uint32_t i) { return (p + 2 * i + 1) % B5_STATES; }

class SideSteps : public OwnerTest {
 protected:
  void SetUp() override {
    OwnerTest::SetUp();
    for (uint32_t p = 1; p <= B5_PATTERNS; ++p) {
      const Behaviour5Sequence& seq = B5_SEQUENCES[p - 1];
      guest_write<uint32_t>(B5_PATTERN_TABLE_ADDR + 4 * (p - 1), seq.code_word);
      for (uint32_t i = 0; i < seq.length; ++i) guest_write<uint32_t>(seq.table + 4 * i, B5_STATE_WORDS[planted(p, i)]);
    }
    target_ = another({20, 0, 0});
  }
  uint32_t attach(uint32_t pattern_set, float side = 0.75f) {
    const uint32_t h = behaviour5_attach(slot0(owner_), owner_, 0, target_, side, pattern_set);
    body(owner_).behaviour_handles[0] = h;
    return h;
  }
  static Behaviour5Body& b5(uint32_t h) { return guest_ref<Behaviour5Body>(resolve_handle(h)); }
  // Attached with every pattern, its first pause run out: a new pattern is drawn (the pause comes
  // again, the step still 0) and `line` is logged. Gives the handle.
  uint32_t redrawn_with_log(const char* line) {
    const uint32_t h = attach(B5_PATTERNS_ALL);
    tick(100);
    LogCapture log;
    EXPECT_EQ(next_entry(h), 2);
    EXPECT_TRUE(log.contains(line));
    EXPECT_EQ(b5(h).step, 0u);
    return h;
  }
  uint32_t target_ = 0;
};

TEST_F(SideSteps, FollowsThePatternsSequenceAfterAPauseThenDrawsAgain) {
  body(owner_).drive_forward = 0.5f;
  body(owner_).full_drive = 0.5f;
  const uint32_t h = attach(B5_PATTERNS_ALL);
  EXPECT_EQ(body(owner_).drive_forward, 0.5f);  // set-up leaves forward, clears the rest
  EXPECT_EQ(body(owner_).full_drive, 0.0f);
  tick(100);
  ASSERT_EQ(header(h).state, 2);
  EXPECT_EQ(header(h).timer_ms, B5_PAUSE_WITHOUT_UNIT_MS - 100);  // the owner has no unit record
  const uint32_t p = b5(h).pattern;
  ASSERT_GE(p, 1u);
  ASSERT_LE(p, B5_PATTERNS);
  const float side[B5_STATES] = {-0.75f, 0.75f, 0.0f, 0.75f, -0.75f};
  for (uint32_t i = 0; i < B5_SEQUENCES[p - 1].length; ++i) {
    SCOPED_TRACE(i);
    const uint32_t want = planted(p, i);
    ASSERT_EQ(next_entry(h), static_cast<int16_t>(want));
    EXPECT_EQ(b5(h).step, i + 1);
    const int32_t ms = want == 2 ? B5_PAUSE_WITHOUT_UNIT_MS : B5_STATE_MS[want];
    EXPECT_GT(header(h).timer_ms, ms - 200);
    EXPECT_LE(header(h).timer_ms, ms);
    body(owner_).drive_forward = body(owner_).drive_vertical = 0.5f;
    body(owner_).angular_demand.x = 0.0f;
    tick(100);
    EXPECT_EQ(body(owner_).drive_lateral, side[want]);
    EXPECT_EQ(body(owner_).drive_forward, 0.0f);
    EXPECT_EQ(body(owner_).drive_vertical, want == 2 ? 0.0f : 0.5f);
    EXPECT_GT(body(owner_).angular_demand.x, 0.0f);  // turned towards the target on its right
  }
  // The sequence is done: a new pattern, paused first, without an entry consumed.
  ASSERT_EQ(next_entry(h), 2);
  EXPECT_EQ(b5(h).step, 0u);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(SideSteps, EveryPatternReadsItsOwnSequence) {
  // Each of the eight patterns, put in place of the drawn one during the pause, runs the entries
  // of its own table (the first and the last patterns included).
  const uint32_t h = attach(B5_PATTERNS_ALL);
  for (uint32_t p = 1; p <= B5_PATTERNS; ++p) {
    SCOPED_TRACE(p);
    tick(100);
    ASSERT_EQ(header(h).state, 2);
    b5(h).pattern = p;
    for (uint32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(next_entry(h), static_cast<int16_t>(planted(p, i)));
      EXPECT_EQ(b5(h).step, i + 1);
    }
    EXPECT_EQ(attach(B5_PATTERNS_ALL), h);  // starts over with a pause
  }
}

TEST_F(SideSteps, ReattachingRestartsInPlaceAndTheTargetsDeathEndsIt) {
  const uint32_t h = attach(B5_PATTERNS_ALL);
  tick(100);
  next_entry(h);
  next_entry(h);
  ASSERT_GT(b5(h).step, 0u);
  EXPECT_EQ(attach(B5_PATTERNS_ALL, 2.0f), h);
  EXPECT_EQ(b5(h).step, 0u);
  EXPECT_EQ(b5(h).side_amount, 2.0f);
  tick(100);
  EXPECT_EQ(header(h).state, 2);
  EXPECT_EQ(header(h).timer_ms, B5_PAUSE_WITHOUT_UNIT_MS - 100);

  destroy_object(target_);
  tick(100);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, h);
  EXPECT_EQ(g_reports[0].kind, 0u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
}

// Each of its ticks, the still one and the two sideways ones, ends the behaviour with its report
// once the target is dead and then writes no control value: not to the owner, nowhere else.
TEST_F(SideSteps, EachTickEndsItOnTheTargetsDeathAndWritesNothingAfter) {
  const struct {
    const char* what;
    void (*tick)(uint32_t header, uint32_t body);
  } ticks[] = {{"still", &behaviour5_tick_still},
               {"sideways", &behaviour5_tick_side},
               {"sideways, low", &behaviour5_tick_side_low}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.what);
    target_ = another({20, 0, 0});
    const uint32_t h = attach(B5_PATTERNS_ALL);
    ASSERT_NE(resolve_handle(h), 0u);
    destroy_object(target_);
    g_reports.clear();
    body(owner_).drive_forward = body(owner_).drive_lateral = 0.5f;
    fill_low_guest_page();
    t.tick(resolve_handle(h) - INSTANCE_HEADER_SIZE, resolve_handle(h));
    EXPECT_TRUE(low_guest_page_kept());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].sender, h);
    EXPECT_EQ(g_reports[0].outcome, 1u);
    EXPECT_EQ(resolve_handle(h), 0u);
    EXPECT_EQ(body(owner_).drive_forward, 0.5f);
    EXPECT_EQ(body(owner_).drive_lateral, 0.5f);
  }
}

TEST_F(SideSteps, PatternSetsChooseWhichPatternsAreDrawn) {
  // Set 1 draws only patterns 1-4 (set 0 reaches the others); set 2 runs no sequence at all.
  for (const uint32_t set : {B5_PATTERNS_FIRST, B5_PATTERNS_ALL}) {
    const uint32_t h = attach(set);
    uint32_t highest = 0;
    for (int n = 0; n < 64; ++n) {
      behaviour5_pick_pattern(resolve_handle(h) - INSTANCE_HEADER_SIZE, resolve_handle(h));
      highest = std::max(highest, b5(h).pattern);
    }
    EXPECT_EQ(highest, set == B5_PATTERNS_FIRST ? 4u : 8u);
  }
  destroy_object(slot0(owner_));
  const uint32_t idle = attach(2);
  tick(100);
  tick(3000);
  EXPECT_EQ(header(idle).state, DEFAULT_STATE);
  EXPECT_EQ(header(idle).tick, 0u);
}

TEST_F(SideSteps, GameDataNamingNothingKnownDrawsANewPatternWithALogLine) {
  for (uint32_t p = 1; p <= B5_PATTERNS; ++p) guest_write<uint32_t>(B5_PATTERN_TABLE_ADDR + 4 * (p - 1), 0x1234);
  const uint32_t h = redrawn_with_log("names no sequence (0x00001234)");
  // A pattern entry naming a state directly: that state at every expiry, counting on.
  for (uint32_t p = 1; p <= B5_PATTERNS; ++p) guest_write<uint32_t>(B5_PATTERN_TABLE_ADDR + 4 * (p - 1), B5_STATE_WORDS[3]);
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(next_entry(h), 3);
    EXPECT_EQ(b5(h).step, n);
  }
}

// A sequence whose first entry names no state this class knows: a new pattern is drawn, with a log
// line that names the entry and the word; entries that name a state leave no such line.
TEST_F(SideSteps, ASequenceEntryNamingNoStateDrawsANewPatternWithALogLine) {
  for (uint32_t p = 1; p <= B5_PATTERNS; ++p) guest_write<uint32_t>(B5_SEQUENCES[p - 1].table, 0x4321);
  const uint32_t h = redrawn_with_log("entry 0 names no state (0x00004321)");
  for (uint32_t p = 1; p <= B5_PATTERNS; ++p) guest_write<uint32_t>(B5_SEQUENCES[p - 1].table, B5_STATE_WORDS[3]);
  LogCapture clean;
  ASSERT_EQ(next_entry(h), 3);
  EXPECT_FALSE(clean.contains("names no state"));
}

}  // namespace
