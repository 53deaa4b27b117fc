// The players' entity family's aim-node routines run with each guest stack block they take
// refused in turn: the routine stores nothing at guest page 0, and the entity lives on.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/models/model_instance.h"
#include "tests/game/entities/family_a/aim_fixture.h"
#include "tests/game/entities/family_a/refused_routine.h"
#include "tests/support/failing_allocation.h"

namespace {

class RefusedFamilyAAim : public FamilyAAim {};

// Records 0 and 2 towards a target at the side of a slow entity (bent back into the cone) and
// behind a fast one with record 0 on (straight ahead); record 1 towards a target in its cone;
// state 10's record 0 towards a target outside the cone (straight ahead and a turn goal) and with
// no target at all.
TEST_F(RefusedFamilyAAim, EachAimRoutineWithABlockRefusedWritesNothingAtGuestZero) {
  struct Case {
    const char* name;
    Vec3 target;
    float speed;
    bool record0_on, linked;
    void (*routine)(uint32_t);
  };
  const Case cases[] = {
      {"side, slow", {100, 3, -20}, 0, false, true, family_a_aim_nodes},
      {"behind, fast", {-4, 2, -100}, 9, true, true, family_a_aim_nodes},
      {"record 1", {5, -2, 100}, 0, false, true, family_a_aim_node1},
      {"turn, outside", {-90, 4, 30}, 0, false, true, family_a_aim_node0},
      {"turn, no target", {0, 0, 0}, 0, false, false, family_a_aim_node0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    family_a_test::expect_each_allocation_refused(entity_, c.routine, [&] {
      place(target_, c.target);
      b().base.drive_forward = c.speed;
      b().base.link.active = c.linked ? 1 : 0;
      inst(b().base.model).aims[0].flags = c.record0_on ? AIM_ACTIVE : 0;
    });
  }
}

// The family's construction of an entity with each stack block refused in turn stores nothing at
// guest 0: without room for its hanging point the entity hangs no ssh instance.
TEST_F(RefusedFamilyAAim, ConstructionWithEachStackBlockRefusedWritesNothingAtGuestZero) {
  uint32_t blocks = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    family_a_construct(body_, entity_);
    EXPECT_TRUE(low_guest_page_kept()) << "refused " << nth;
    blocks = std::max(blocks, nth);
  });
  EXPECT_GT(blocks, 0u);
}

// A transition's entry with each stack block refused in turn stores nothing at guest 0: without
// room for the entity's angles it does not turn during the transition.
TEST_F(RefusedFamilyAAim, ATransitionEntryWithEachStackBlockRefusedWritesNothingAtGuestZero) {
  // Banked by 20 degrees: with nothing refused the transition turns it back.
  b().base.orientation = Mat3{{{0.9396926f, -0.3420201f, 0}, {0.3420201f, 0.9396926f, 0}, {0, 0, 1}}};
  uint32_t blocks = 0, still = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    b().transition_angle_rate = 7.0f;
    fill_low_guest_page();
    family_a_transition_enter(body_, entity_, 0);
    EXPECT_TRUE(low_guest_page_kept()) << "refused " << nth;
    blocks = std::max(blocks, nth);
    still += b().transition_angle_rate == 0.0f;
  });
  EXPECT_GT(blocks, 0u);
  EXPECT_GT(still, 0u) << "some refusal was of the angles' blocks";
}

}  // namespace
