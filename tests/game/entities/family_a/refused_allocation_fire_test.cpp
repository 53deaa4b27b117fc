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

}  // namespace
