// The unit levels' fixture: the outer flow run whole over a level made by the level builder,
// frame by frame, with two test entity classes (the units' and their targets') that share one
// class block, the math constants and the unit tuning values the unit routines read planted.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/level_builder.h"

namespace unit_level_test {

constexpr uint32_t SEEKER = 5, QUARRY = 6;  // entity class slots: the units' and their targets'

// Each gameplay frame calls g_step with the frame's number (1 on); true ends the level.
inline std::function<bool(int)> g_step;
inline int g_frame = 0;

struct MathPool : math_test::MathTest {
  using MathTest::plant_constants;
};

inline void register_unit_classes(uint32_t registry) {
  for (uint32_t cls : {SEEKER, QUARRY}) entity_test::register_test_entity_class(registry, cls);
}

class UnitLevelTest : public outer_flow_test::OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    MathPool::plant_constants();
    plant(FLOAT_FOUR_ADDR, 2.0f);  // the reach: twice the class size
    plant(UNIT_RANGE_SCALE_ADDR, 0.5f);
    plant(ROUTE_REPLAN_DISTANCE_ADDR, 10.0f);
    plant(ROUTE_FAR_DISTANCE_ADDR, -1.0f);
    plant<uint32_t>(DIFFICULTY_LEVEL_ADDR, 1);
    level::prepare_level_type_start_up();
    g_frame = 0;
    outer_flow_test::g_level_frame = [] { return g_step ? g_step(++g_frame) : true; };
    outer_flow_test::plug_scripted_pad(0);
    entity_classes_for_tests(&register_unit_classes);
    entity_test::reset_roles();
    const uint32_t block = entity_test::make_class_block({.collision_radius = 1.5f, .class_value = 1});
    for (uint32_t cls : {SEEKER, QUARRY})
      entity_test::set_role(cls, {.before_init = [block](uint32_t body) { guest_ref<EntityBase>(body).class_block = block; }});
  }
  void TearDown() override {
    g_step = nullptr;
    entity_test::g_on_report = nullptr;
    entity_test::reset_roles();
    table_class_routines_reset_for_tests();
    OuterFlowTest::TearDown();
  }
  // The first live object of a class, 0 when there is none.
  static uint32_t first_of(uint32_t group, uint32_t cls) {
    const uint32_t d = class_descriptor_of(group, cls);
    if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
    return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
  }
  // The entities' handler passes their behaviours' reports on to their units, as the game's
  // entity classes do: an arrival clears the unit's moving bit and sends it on along its route.
  static void pass_reports_to_units() {
    entity_test::g_on_report = [](const entity_test::SeenReport& seen) {
      const uint32_t b = resolve_handle(seen.receiver);
      if (!b) return;
      GuestStackFrame f;
      const uint32_t data = f.alloc(8);
      guest_write<uint32_t>(data, seen.kind);
      guest_write<uint32_t>(data + 4, seen.outcome);
      entity_update_unit_flags(seen.receiver, b, data);
    };
  }
  // Puts the level's package and runs the outer flow straight into it until g_step ends it.
  void run_level(const level::Level& l) {
    res_test::put_file(level::package_path(l.name), level::package(l));
    outer_flow_test::g_script.front_ends_before_exit = 1;
    outer_flow_state().direct_start_enabled = 1;
    std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
    run();
  }
};

}  // namespace unit_level_test
