// The live projectile budget: the limit test, the two additions, giving units back, and the count
// going back to 0 with the world's objects.
#include <gtest/gtest.h>

#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/object_framework/object_store.h"
#include "tests/support/guest_fixture.h"

class LiveProjectileBudget : public GuestTest {};

TEST_F(LiveProjectileBudget, TheLimitAdmitsUpTo130AndOnlyTheForcedAdditionPassesIt) {
  struct Case {
    uint32_t live, n;
    uint32_t fits;
  };
  for (const Case c : {Case{128, 2, 1}, Case{128, 3, 0}, Case{0, 130, 1}, Case{0, 131, 0},
                       // a request that would wrap the u32 sum round to a small number does not fit
                       Case{10, 0xFFFFFFFFu, 0}, Case{200, 0xFFFFFF80u, 0}}) {
    SCOPED_TRACE(testing::Message() << c.live << " + " << c.n);
    init_counter_limits();
    projectile_budget().live = c.live;
    EXPECT_EQ(counter_limit_test(c.n), c.fits);
    EXPECT_EQ(projectile_budget().live, c.live);
    EXPECT_EQ(counter_limit_try_add(c.n), c.fits);
    EXPECT_EQ(projectile_budget().live, c.fits ? c.live + c.n : c.live);
  }
  init_counter_limits();
  projectile_budget().live = 129;
  EXPECT_EQ(counter_limit_add(4), 4u);
  EXPECT_EQ(projectile_budget().live, 133u);
  EXPECT_EQ(counter_limit_test(1), 0u);
  // A forced addition stops at the top of the range rather than wrapping round to room.
  EXPECT_EQ(counter_limit_add(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(projectile_budget().live, 0xFFFFFFFFu);
  EXPECT_EQ(counter_limit_test(0), 0u);
}

TEST_F(LiveProjectileBudget, GivingBackDropsOneAndNeverGoesBelowZero) {
  init_counter_limits();
  for (const uint32_t live : {131u, 2u, 1u, 0u}) {
    projectile_budget().live = live;
    counter_limit_give_back();
    EXPECT_EQ(projectile_budget().live, live > 1 ? live - 1 : 0u) << live;
  }
}

// Units of a salvo still in the air when the level's objects go would otherwise stay counted for
// the rest of the run.
TEST_F(LiveProjectileBudget, ReleasingTheWorldsObjectsEmptiesTheCount) {
  init_counter_limits();
  counter_limit_add(140);
  reset_world_objects();
  EXPECT_EQ(projectile_budget().live, 0u);
  EXPECT_EQ(counter_limit_try_add(130), 1u);
}
