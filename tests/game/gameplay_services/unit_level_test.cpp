// Units of a level made by the level builder, through the outer flow and the real frame loop: the
// level start builds the marker graph from a point list flagged as a marker source; a unit from
// the level data that travels by markers and keeps its task target at range thinks at its
// interval, measures the distance to its target, and every fourth task step plans a route over
// the markers and is sent along it towards the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/math/mat3.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/game/entity_motion/motion_class_block.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/gameplay_services/unit_level_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;
using namespace entity_test;
using namespace unit_level_test;

constexpr uint32_t POINT_LIST = 14;  // world object class of the marker source

class UnitLevel : public UnitLevelTest {};

TEST_F(UnitLevel, AUnitFromLevelDataRoutesOverTheMarkersTowardsItsTarget) {
  level::Level l;
  l.name = "markers";
  l.class_rows = {{PLAYER_GROUP, 0}, {ENTITY_GROUP, SEEKER}, {ENTITY_GROUP, QUARRY}, {WORLD_GROUP, POINT_LIST}};
  // The marker source: three points 100 apart along x, each linked to its neighbours.
  level::PointList markers;
  markers.points = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
  markers.flags = PATH_MARKER_SOURCE;
  markers.marker_word = 150;
  level::UnitBlock seeks;
  seeks.flags = 1 | 0x8;  // active, travels by markers
  seeks.options = 0x1;    // keeps its task target at range
  seeks.range = 20;
  seeks.fixed_target = level::entity({.cls = QUARRY, .position = {205, 0, 3}, .side = -1});
  const level::Entry seeker = level::entity({.cls = SEEKER, .position = {2, 0, 1}, .side = 1, .unit = seeks});
  const level::Entry controller = level::player_object({.port = 0});
  level::WorldObject head;
  head.cls = POINT_LIST;
  head.children = {seeker, controller};
  l.root = level::point_list(head, markers);

  struct Seen {
    int32_t markers = 0;
    std::vector<int32_t> links0;
    uint32_t target = 0, quarry = 0;
    float task_distance = 0;
    uint32_t found = 0, length = 0, steering = 0;
    std::vector<Vec3> goals;
  } seen;
  constexpr int FRAMES = 90;
  g_step = [&](int frame) {
    const uint32_t s = first_of(ENTITY_GROUP, SEEKER);
    const uint32_t b = s ? resolve_handle(s) : 0;
    const uint32_t u = b ? actor_info_record(s, b) : 0;
    if (frame == 1) {
      seen.markers = guest_read<int32_t>(MARKER_COUNT_ADDR);
      const MarkerRecord& m0 = guest_ref<MarkerRecord>(marker_address(0));
      seen.links0.assign(m0.links, m0.links + std::clamp(m0.link_count, 0, 10));
      seen.quarry = first_of(ENTITY_GROUP, QUARRY);
    }
    if (u) {
      const ActorInfoRecord& r = guest_ref<ActorInfoRecord>(u);
      seen.target = r.fixed_target;
      seen.task_distance = r.task_distance;
      seen.found = r.path.found;
      seen.length = r.path.entry_count;
      seen.steering = guest_ref<EntityBase>(b).behaviour_handles[0];
      if (seen.goals.empty() || seen.goals.back().x != r.placement_point.x) seen.goals.push_back(r.placement_point);
    }
    return frame >= FRAMES;
  };
  run_level(l);
  ASSERT_EQ(g_frame, FRAMES);

  // The marker graph from the point list.
  EXPECT_EQ(seen.markers, 3);
  EXPECT_EQ(seen.links0, std::vector<int32_t>{1});
  // The unit's task target is the quarry of its level data; its distance measured as it thinks.
  EXPECT_NE(seen.quarry, 0u);
  EXPECT_EQ(seen.target, seen.quarry);
  EXPECT_GT(seen.task_distance, 150.0f);
  // A route over the markers towards it, and the unit sent to its markers in turn.
  EXPECT_EQ(seen.found, 1u);
  EXPECT_EQ(seen.length, 2u);
  ASSERT_GE(seen.goals.size(), 2u);
  EXPECT_EQ(seen.goals[1].x, 100.0f);  // the first marker of the route (the start is not stored)
  EXPECT_NE(seen.steering, 0u);           // steered there by its movement behaviour
}

// A unit whose entity drives (the class's motion values and motion routine) walks its marker
// route past the first marker; a placement order then sends it to the placed point instead.
TEST_F(UnitLevel, AUnitWalksItsRoutePastTheFirstMarkerAndAPlacementOrderMovesIt) {
  motion_test::MotionValues v;
  v.radius = 1.5f;
  v.class_value = 1;
  v.forward_max = v.lateral_max = v.vertical_max = v.reverse_max = 8;
  v.forward_drive = v.forward_brake = v.lateral_drive = v.lateral_brake = v.vertical_drive = v.vertical_brake = 200;
  v.speed_limit_forward = v.speed_limit_lateral = v.speed_limit_vertical = 100;
  const uint32_t block = motion_test::motion_class_block(v);
  set_role(SEEKER, {.motion = guest_addr::motion_update_callback,
                    .before_init = [block](uint32_t body) { guest_ref<EntityBase>(body).class_block = block; }});
  plant(MOTION_GAIN_ADDR, 30.0f);
  level::Level l;
  l.name = "walk";
  l.class_rows = {{PLAYER_GROUP, 0}, {ENTITY_GROUP, SEEKER}, {ENTITY_GROUP, QUARRY}, {WORLD_GROUP, POINT_LIST}};
  level::PointList markers;
  markers.points = {{0, 0, 0}, {40, 0, 0}, {80, 0, 0}};
  markers.flags = PATH_MARKER_SOURCE;
  markers.marker_word = 60;
  level::UnitBlock seeks;
  seeks.flags = 1 | 0x8;
  seeks.options = 0x1;
  seeks.range = 10;
  seeks.fixed_target = level::entity({.cls = QUARRY, .position = {85, 0, 3}, .side = -1});
  const level::Entry seeker = level::entity({.cls = SEEKER, .position = {2, 0, 1}, .side = 1, .unit = seeks});
  level::WorldObject head;
  head.cls = POINT_LIST;
  head.children = {seeker, level::player_object({.port = 0})};
  l.root = level::point_list(head, markers);

  pass_reports_to_units();
  constexpr int FRAMES = 900;
  constexpr Vec3 PLACED{25, 0, 1};  // back along the line of markers
  float furthest_x = 0;
  int passed_first = 0, placed_at = 0;
  std::vector<float> goals_x;
  Vec3 last{};
  uint32_t order = 0;
  g_step = [&](int frame) {
    const uint32_t s = first_of(ENTITY_GROUP, SEEKER);
    const uint32_t b = s ? resolve_handle(s) : 0;
    const uint32_t u = b ? actor_info_record(s, b) : 0;
    if (!u) return frame >= FRAMES;
    const ActorInfoRecord& r = guest_ref<ActorInfoRecord>(u);
    last = guest_ref<EntityBase>(b).position;
    furthest_x = std::max(furthest_x, last.x);
    if (goals_x.empty() || goals_x.back() != r.placement_point.x) goals_x.push_back(r.placement_point.x);
    if (!passed_first && last.x > 45.0f) passed_first = frame;
    if (passed_first && !placed_at) {
      placed_at = frame;
      GuestStackFrame f;
      const uint32_t p = f.alloc(sizeof(PlacementRecord));
      PlacementRecord& place = guest_ref<PlacementRecord>(p);
      place = {};
      place.position[0] = PLACED.x, place.position[1] = PLACED.y, place.position[2] = PLACED.z;
      mat3_identity(p + offsetof(PlacementRecord, orientation));
      guest_ref<ActorInfoRecord>(u).flags &= ~0x8u;  // straight from here
      guest_ref<ActorInfoRecord>(u).options &= ~0x1u;  // and no longer after its target
      command_state_b(u, b, p);
      order = guest_ref<ActorInfoRecord>(u).order;
    }
    return frame >= FRAMES;
  };
  run_level(l);
  ASSERT_EQ(g_frame, FRAMES);
  // Sent to the first marker, then on to the second, and driven past the first.
  ASSERT_GE(goals_x.size(), 3u);
  EXPECT_EQ(goals_x[1], 40.0f);
  EXPECT_EQ(goals_x[2], 80.0f);
  EXPECT_GT(passed_first, 0);
  // The placement order: its state recorded, the entity brought near the placed point.
  EXPECT_EQ(order, 0x9u);
  EXPECT_LT(std::hypot(last.x - PLACED.x, last.z - PLACED.z), 2.0f) << last.x << " " << last.z;
}

}  // namespace
