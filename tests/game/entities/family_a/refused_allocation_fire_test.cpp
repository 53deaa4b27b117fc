// The players' entity family's fire routines run with each guest stack block they take refused
// in turn: the routine stores nothing at guest page 0, and the entity lives on.
#include <gtest/gtest.h>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entities/family_a/fire_fixture.h"
#include "tests/game/entities/family_a/refused_routine.h"

namespace {

class RefusedFamilyAFire : public family_a_fire_test::FamilyAFire {};

// State 0's fire with both requests; the volleys of states 1 and 2 at a target in the cone; the
// charged shot along the player's view.
TEST_F(RefusedFamilyAFire, EachFireRoutineWithABlockRefusedWritesNothingAtGuestZero) {
  const uint32_t view = crt_calloc(1, sizeof(RenderView));
  guest_ref<RenderView>(view).orientation.m[0][2] = 3.0f;
  guest_ref<RenderView>(view).orientation.m[2][2] = 4.0f;
  guest_ref<CameraController>(resolve_handle(player_)).view.view = view;
  struct Case {
    const char* name;
    void (*routine)(uint32_t);
    uint32_t flags;
  };
  const Case cases[] = {
      {"fire, both", family_a_fire, 0xC},
      {"volley a", family_a_fire_multi_a, 0x200C},
      {"volley b", family_a_fire_multi_b, 0x200C},
      {"charged", family_a_fire_charged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    family_a_test::expect_each_allocation_refused(entity_, c.routine, [&] {
      b().base.link.count = 6;  // a volley's query resets the link record
      b().base.flags = c.flags;
      b().base.secondary_supply = 3.5f;
      b().base.secondary_count_max = 5;
      b().base.charge = 6.0f;
    });
  }
}

// The carry's moment: the pick-up of the prop within reach (its search at the carrying node and
// its offer), and the put-down of the carried prop.
TEST_F(RefusedFamilyAFire, TheCarrysMomentWithABlockRefusedWritesNothingAtGuestZero) {
  carry_params();
  b().base.position = {30, 0, 0};
  const uint32_t prop = prop_at(1, {18, 0, 10});
  for (const uint32_t carried : {0u, prop}) {
    SCOPED_TRACE(carried ? "put-down" : "pick-up");
    family_a_test::expect_each_allocation_refused(
        entity_, [](uint32_t h) { family_a_phase_carry(h, 0); },
        [&] {
          b().base.notify_target = carried;
          b().base.flags = ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER;
          b().countdown_a_ms = 1;  // the moment falls in this step
          b().countdown_b_ms = 500;
        });
  }
}

}  // namespace
