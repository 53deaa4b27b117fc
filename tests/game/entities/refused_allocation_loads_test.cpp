// Every entity family's classes loaded from level data with each guest allocation of the load
// (heap blocks and stack frames) refused in turn: the load gives no entity or a live one of the
// class, and stores nothing at guest page 0.
#include <gtest/gtest.h>

#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_update.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/world_objects/world_fixture.h"

namespace {

// The entity classes that load from level data in the object world (0 to 64).
constexpr uint32_t ENTITY_CLASSES = 65;

class RefusedEntityLoads : public world_test::WorldTest {
 protected:
  struct Case {
    uint32_t cls;
    level::Entry entry;
  };
  static std::vector<Case> cases();
};

// An entity record of each class, away from the origin on side 1, then each as a unit.
std::vector<RefusedEntityLoads::Case> RefusedEntityLoads::cases() {
  std::vector<Case> out;
  for (uint32_t cls = 0; cls < ENTITY_CLASSES; ++cls)
    out.push_back({cls, level::entity({.cls = cls, .position = {30, 2, -45}, .side = 1})});
  // Then each class again as a unit (its unit block read after the entity exists), on side 2.
  for (uint32_t cls = 0; cls < ENTITY_CLASSES; ++cls)
    out.push_back(
        {cls, level::entity({.cls = cls,
                             .position = {-12, 2, 60},
                             .side = 2,
                             .unit = level::UnitBlock{
                                 .kind = 3, .rank = 1, .radius = 20, .behaviour_enabled = 1, .squad_id = 4}})});
  return out;
}

// Each class's record loaded with every allocation refused in turn. The first load of a class also
// makes its class data, so the loads of classes 0 and 2 (some 800 and 260 allocations) are refused
// as a spread (the first and last ten and every k-th of about 400).
TEST_F(RefusedEntityLoads, EachClassLoadsWholeOrNotAtAllWhicheverAllocationIsRefused) {
  refused_loads::expect_each_object_load_refused(cases(), ENTITY_GROUP, world_test::load_object_entry,
                                                 [this](uint32_t h) { destroy_now(h); });
}

// Each class's entity, loaded whole, then takes one update step (33 ms) with every allocation of
// the step refused in turn: its weapons and what it spawns run in that step.
TEST_F(RefusedEntityLoads, AnUpdateStepWithAnAllocationRefusedWritesNothingAtGuestZero) {
  refused_loads::expect_each_step_refused(
      cases(), ENTITY_GROUP, world_test::load_object_entry,
      [] {
        game_clock_ms() += 33;
        update_all_objects();
      },
      [this](uint32_t h) { destroy_now(h); });
}

}  // namespace
