// The timed control pulse (behaviour class 7): fixed control values for one 100 ms period, then a
// success report with the behaviour already gone.
#include <gtest/gtest.h>

#include "tests/game/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

class ControlPulse : public OwnerTest {
 protected:
  uint32_t pulse(uint32_t mode, Vec3 direction = {}) {
    const uint32_t h =
        create_object(BEHAVIOUR_GROUP, B7_CLASS, guest_copy(Behaviour7Body{{owner_, 0}, direction, mode}), 24);
    body(owner_).behaviour_handles[0] = h;
    return h;
  }
};

TEST_F(ControlPulse, HoldsTheControlsForOnePeriodThenReportsAndEnds) {
  const struct {
    uint32_t mode;
    Vec3 direction;
    float forward, side;
  } cases[] = {
      {B7_FORWARD | B7_BACKWARD, {}, 1, 0},   // forward wins
      {B7_SIDE_PLUS | B7_SIDE_MINUS, {}, 0, 1},
      {B7_BACKWARD | B7_SIDE_MINUS, {}, -1, -1},
      {0x10, {}, 0, 0},                        // no known bit: not the heading form
      {0, {1, 0, 0}, 90, 180},                 // headings of the direction and of its side vector
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    g_reports.clear();
    body(owner_).drive_forward = 0.5f;
    const uint32_t h = pulse(c.mode, c.direction);
    EXPECT_EQ(body(owner_).drive_forward, 0.0f);  // set-up stills the owner
    for (int step = 1; step <= 3; ++step) {
      tick();
      EXPECT_FLOAT_EQ(body(owner_).drive_forward, c.forward);
      EXPECT_FLOAT_EQ(std::fabs(body(owner_).drive_lateral), std::fabs(c.side));
      EXPECT_EQ(body(owner_).drive_vertical, 1.0f);
      EXPECT_EQ(body(owner_).full_drive, 1.0f);
    }
    if (c.mode) { EXPECT_EQ(body(owner_).drive_lateral, c.side); }
    EXPECT_TRUE(g_reports.empty());
    // The fourth step that counts the 100 ms down ends it: destroyed first, then the report.
    tick();
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].sender, h);
    EXPECT_EQ(g_reports[0].kind, 0u);
    EXPECT_EQ(g_reports[0].outcome, 1u);
    EXPECT_EQ(resolve_handle(h), 0u);
    EXPECT_EQ(slot0(owner_), 0u);
  }
}

// A state the pulse does not use (3, requested from outside) answers nothing, so its messages
// reach the default state's handling: a destroy there still clears the owner's slot.
TEST_F(ControlPulse, InAStateItDoesNotUseItsDestroyStillClearsTheOwnersSlot) {
  const uint32_t h = pulse(B7_FORWARD);
  tick();
  behaviour_request_state(resolve_handle(h) - INSTANCE_HEADER_SIZE, 3);
  tick();
  ASSERT_EQ(header(h).state, 3);
  EXPECT_EQ(send_message(MSG_LINK, 0, h, 0, 0), 0u);
  destroy_object(h);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
}

}  // namespace
