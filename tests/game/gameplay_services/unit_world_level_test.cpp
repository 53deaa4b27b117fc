// Units made by a unit spawner, end to end: a level made by the level builder (a terrain, a point
// list the level start builds the marker graph from, a spawner of one side and two entities of
// the units' target class, one of the other side and one of their own) run through the outer flow
// and the real frame loop, with the level's unit data in the gameplay data resource that the
// start-up loads from a package the test-data tools write (three unit actions, two action groups,
// one definition template, one unit template). The spawner makes a squad of three; its units take their definition,
// routine set and command interpreter, think at their kind's interval, pick the target of the
// other side, renew their formation every 660 ms or later, plan a route over the markers towards
// the target, walk it to within their band distance and turn towards the target.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/control_pipelines/motion_frame.h"
#include "game/entity_base/unit_template.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/level_script/level_script_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/chosen_value.h"
#include "tests/game/entity_motion/motion_class_block.h"
#include "tests/game/gameplay_services/unit_level_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/unit_data_writer.h"
#include "tools/title_image.h"

namespace {

using namespace unit_level_test;

// The unit actions' kinds, as the title's tables name their routines (planted below).
constexpr uint32_t ACQUIRE = title_units::ADOPT_ASSIGNED_TARGET, CLOSE_IN = title_units::HOLD_AT_BAND_MAX;
constexpr uint32_t ENGAGE = title_units::COMMAND_STEP;
constexpr uint32_t KIND_PATROL = 1, KIND_ENGAGING = 3;  // definition kinds
constexpr float GROUND = 2.0f, CLASS_SIZE = 1.5f;  // the flat ground's height; the units' size
constexpr int32_t BAND = 20;                   // the units' range: the band distance they hold the target at
constexpr uint32_t MOVE_APPROACH_BITS = 0x6;  // the movement bits an approach order sets
constexpr Vec3 MARKERS[3] = {{0, 4, -60}, {0, 4, 0}, {0, 4, 60}};
// On the ground: the spawner lifts each unit onto the terrain, where it stands exactly in contact
// and drives off from there.
constexpr Vec3 SPAWN_POINTS[3] = {{0, GROUND, -100}, {8, GROUND, -100}, {-8, GROUND, -100}};
constexpr Vec3 FOE_AT{6, GROUND + CLASS_SIZE, 75}, FRIEND_AT{30, GROUND + CLASS_SIZE, -90};

// The gameplay data: "acquire" takes the assigned target, "close in" holds it at the band's
// maximum, "engage" runs the unit's commands. A patrolling unit acquires; an engaging unit
// acquires, closes in and engages.
std::vector<uint8_t> unit_data() {
  UnitDataWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(SPT_TYPE, "units", 0);
  for (const auto& [kind, name] : {std::pair{ACQUIRE, "acquire"}, {CLOSE_IN, "close in"}, {ENGAGE, "engage"}}) {
    w.action(kind, name, 0, 0, 0, 1);  // task actions
    w.commit_action();
  }
  w.end_actions();
  w.begin_groups();
  w.group(3, "patrol");
  w.member("acquire");
  w.commit_group();
  w.group(4, "assault");
  for (const char* name : {"acquire", "close in", "engage"}) w.member(name);
  w.commit_group();
  w.end_groups();
  w.begin_definitions();
  w.definition(KIND_PATROL, 0, "trooper");
  w.kind_group(KIND_PATROL, "patrol");
  w.kind_group(KIND_ENGAGING, "assault");
  w.commit_definition();
  w.end_definitions();
  UnitDataWriter::UnitValues v;
  v.kind = 4;
  v.range = 35;
  w.unit_template(2, "sentry", v);  // loaded with the rest; no unit here takes it
  w.end_templates();
  w.end_record(r);
  w.trailer();
  return w.data();
}

float distance_xz(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Gameplay data whose actions have conditions: one definition whose patrol kind works through a
// group of task actions, "take" (the assigned target becomes the current one) and item states,
// each sent to the unit's entity when the action's conditions hold. The item state is the
// action's number.
struct Condition {
  uint32_t kind;
  int32_t expected;
  float x;
};
struct Action {
  uint32_t state;
  std::vector<Condition> conditions;
};
std::vector<uint8_t> condition_data(const std::vector<Action>& actions) {
  using namespace title_units;
  UnitDataWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(SPT_TYPE, "units", 0);
  w.action(ADOPT_ASSIGNED_TARGET, "take", 0, 0, 0, 1);
  w.commit_action();
  for (const Action& a : actions) {
    w.action(SET_ITEM_STATE, "state " + std::to_string(a.state), std::bit_cast<uint32_t>(static_cast<float>(a.state)),
             0, 0, 1);
    for (const Condition& c : a.conditions) {
      w.condition(c.kind, c.expected, std::bit_cast<uint32_t>(c.x));
      w.attach_condition();
    }
    w.commit_action();
  }
  w.end_actions();
  w.begin_groups();
  w.group(1, "watch");
  w.member("take");
  for (const Action& a : actions) w.member("state " + std::to_string(a.state));
  w.commit_group();
  w.end_groups();
  w.begin_definitions();
  w.definition(KIND_PATROL, 0, "watcher");
  w.kind_group(KIND_PATROL, "watch");
  w.commit_definition();
  w.end_definitions();
  w.end_templates();
  w.end_record(r);
  w.trailer();
  return w.data();
}

class UnitWorldLevel : public UnitLevelTest {
 protected:
  void SetUp() override {
    UnitLevelTest::SetUp();
    if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
    // The image's unit tables as the project's title carries them: the routine each condition
    // and action kind runs, and each action kind's phase.
    plant_image_bytes(unit_table_image_bytes());
    // The unit kinds' speed scales: full speed.
    for (uint32_t a : {COMMAND_B_SCALE_1_ADDR, COMMAND_B_SCALE_2_ADDR, COMMAND_B_SCALE_3_ADDR, COMMAND_B_SCALE_4_ADDR})
      plant(a, 1.0f);
    // The gameplay data the start-up loads, under the name the image gives it.
    std::memcpy(g2h(LEVEL_DATA_NAME_ADDR), "units", 6);
    res_test::put_file(res_test::package_path(SPT_FOLDER_TEXT, "units", "spt"), unit_data());
    // The units drive: the class's motion values and the general motion routine.
    motion_test::MotionValues v;
    v.radius = CLASS_SIZE;
    v.class_value = 1;  // placed on the terrain
    v.forward_max = v.lateral_max = v.vertical_max = v.reverse_max = 8;
    v.forward_drive = v.forward_brake = v.lateral_drive = v.lateral_brake = v.vertical_drive = v.vertical_brake = 200;
    v.speed_limit_forward = v.speed_limit_lateral = v.speed_limit_vertical = 100;
    const uint32_t block = motion_test::motion_class_block(v);
    entity_test::set_role(SEEKER, {.motion = guest_addr::motion_update_callback, .before_init = [block](uint32_t body) {
                                     guest_ref<EntityBase>(body).class_block = block;
                                   }});
    plant(MOTION_GAIN_ADDR, 30.0f);
    pass_reports_to_units();
  }

  static level::Level squad_level() {
    level::Level l;
    l.name = "squad";
    l.class_rows = {{PLAYER_GROUP, 0},       {ENTITY_GROUP, SEEKER},          {ENTITY_GROUP, QUARRY},
                    {WORLD_GROUP, POINT_LIST_CLASS}, {WORLD_GROUP, UNIT_SPAWNER_CLASS}, {WORLD_GROUP, TERRAIN_OBJECT_CLASS}};
    level::PointList markers;
    markers.points.assign(std::begin(MARKERS), std::end(MARKERS));
    markers.flags = PATH_MARKER_SOURCE;
    markers.marker_word = 90;  // each marker sees its neighbours only
    level::UnitSpawnerRecord s;
    // One event of three units of the seekers' class: a leader, then two of lower rank.
    s.unit_class[0] = s.unit_class[1] = SEEKER;
    s.unit_count[0] = 1, s.unit_count[1] = 2;
    s.unit_word_11[0] = 3, s.unit_word_11[1] = 1;  // ranks
    s.side = 2;                                     // the spawner's "no side": -1
    s.limit = 3;
    s.spawn_mode = 1;
    for (const Vec3& p : SPAWN_POINTS) s.points.push_back({p});
    s.first_range = 300;  // sight
    s.second_range = BAND;
    s.unit_word_171_173[0] = 1;   // routine set 1
    s.unit_word_171_173[1] = 50;  // recruit radius
    s.unit_word_171_173[2] = 2;   // formation selector: a slot formation
    s.order_bits[1] = 1;          // option 0x04: the initial target is a hostile one
    s.order_param = QUARRY;       // picked among the quarry class
    s.unit_flags = 0x8;           // travel by markers
    // The patrol path the units start on, which an engaging unit leaves.
    level::PointList patrol;
    patrol.points = {{0, 4, -100}, {0, 4, -90}};
    s.route_object = level::point_list({.name = "patrol"}, patrol);
    level::WorldObject head;
    head.children = {level::terrain_object({.name = "ground"}, level::flat_ground()),
                     level::unit_spawner({.name = "gate"}, s),
                     level::entity({.cls = QUARRY, .position = FOE_AT, .side = 1, .unit = level::UnitBlock{}}),
                     level::entity({.cls = QUARRY, .position = FRIEND_AT, .side = -1}),
                     level::player_object({.port = 0})};
    l.root = level::point_list(head, markers);
    return l;
  }
};

TEST_F(UnitWorldLevel, ASpawnedSquadPicksItsFoeRoutesOverTheMarkersAndHoldsItAtItsBand) {
  // Kind 1 thinks every 5 update steps (plus the record's offset), kind 3 every 10; kind 3
  // answers the kind check as engaged, so a leader with an engaging follower asks for it.
  const ScopedChosenValue intervals(KIND_VALUE_CASES, KindValueCases{{1, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}});
  const ScopedChosenValue engaged(KIND_CHECK_CASES, KindCheckCases{{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  struct UnitSeen {
    uint32_t handle = 0;
    Vec3 at_first{}, at_end{};
    float lowest_y = 1e9f;
    int32_t definition = -1;
    std::string definition_name;
    uint32_t patrol_group = 0, assault_group = 0, kind = 0, order_code = 0;
    uint32_t routine_set = 0, role = 0, kind_routine = 0, event_routine = 0;
    uint32_t target = 0, faced = 0, think_offset = 0;
    std::vector<uint32_t> think_due;  // next_think_ms each time it changed, with the kind then
    std::vector<uint32_t> think_kind;
    Vec3 placement{};
    float facing = 0;  // cosine between the forward axis and the line to the foe, at the end
  };
  struct Seen {
    int32_t actions = 0, groups = 0, templates = 0, markers = 0;
    std::string unit_template;
    int32_t unit_template_kind = 0;
    uint32_t unit_template_range = 0;
    uint32_t group_patrol = 0, group_assault = 0;
    uint32_t foe = 0, friend_ = 0;
    int32_t made = 0, squad_count = 0;
    std::vector<UnitSeen> units;
    std::vector<uint32_t> formation_times;  // the leader's, each time it changed
    std::vector<Vec3> leader_goals;         // the leader's placement point, each time it changed
    uint32_t leader_path_found = 0, leader_path_length = 0, leader_moving_late = 0;
    uint32_t approaches_outside = 0, approaches_inside = 0;  // think steps that ordered an approach
    Vec3 leader_late{};
  } seen;
  constexpr int FRAMES = 900, LATE = 850;
  g_step = [&](int frame) {
    if (frame == 1) {
      seen.actions = guest_read<int32_t>(UNIT_ACTION_COUNT_ADDR);
      seen.groups = guest_read<int32_t>(UNIT_ACTION_GROUP_COUNT_ADDR);
      seen.templates = guest_read<int32_t>(ACTOR_DEF_TEMPLATE_COUNT_ADDR);
      seen.group_patrol = h2g(&unit_action_group(0));
      seen.group_assault = h2g(&unit_action_group(1));
      seen.markers = guest_read<int32_t>(MARKER_COUNT_ADDR);
      const UnitTemplate& t = guest_ref<UnitTemplate>(unit_template_table());
      seen.unit_template = t.name;
      seen.unit_template_kind = t.unit.kind;
      seen.unit_template_range = static_cast<uint32_t>(t.unit.range);
      for_each_live_instance(ENTITY_GROUP, QUARRY, [&](uint32_t h) {
        (guest_ref<EntityBase>(resolve_handle(h)).side == 1 ? seen.foe : seen.friend_) = h;
      });
    }
    const uint32_t sp = first_of(WORLD_GROUP, UNIT_SPAWNER_CLASS);
    const uint32_t sb = sp ? resolve_handle(sp) : 0;
    if (!sb) return frame >= FRAMES;
    const UnitSpawner& s = guest_ref<UnitSpawner>(sb);
    seen.made = s.units_made;
    seen.units.resize(static_cast<size_t>(std::max(0, s.units_made)));
    const uint32_t fb = seen.foe ? resolve_handle(seen.foe) : 0;
    for (int32_t i = 0; i < s.units_made; ++i) {
      UnitSeen& u = seen.units[static_cast<size_t>(i)];
      u.handle = s.units[i];
      const uint32_t b = resolve_handle(u.handle);
      const uint32_t rr = b ? actor_info_record(u.handle, b) : 0;
      if (!rr) continue;
      const EntityBase& e = guest_ref<EntityBase>(b);
      const ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rr);
      if (frame == 1) u.at_first = e.position;
      u.at_end = e.position;
      u.lowest_y = std::min(u.lowest_y, e.position.y);
      u.definition = r.definition;
      u.kind_routine = r.think_callback;
      u.event_routine = r.message_callback;
      u.role = static_cast<uint32_t>(r.group_role);
      u.routine_set = r.group ? guest_ref<UnitSquad>(r.group).routine_set : 0;
      u.target = r.fixed_target;
      u.faced = r.faced_target;
      u.think_offset = r.think_offset;
      u.placement = r.placement_point;
      if (r.definition >= 0) {
        const ActorDefinition& d = actor_definition(static_cast<uint32_t>(r.definition));
        u.definition_name = d.name;
        u.patrol_group = d.groups[KIND_PATROL];
        u.assault_group = d.groups[KIND_ENGAGING];
        u.kind = d.kind;
        u.order_code = d.order_code;
      }
      if (u.think_due.empty() || u.think_due.back() != r.next_think_ms) {
        u.think_due.push_back(r.next_think_ms);
        u.think_kind.push_back(u.kind);
      }
      if (fb) {
        const Vec3 f = guest_ref<EntityBase>(fb).position;
        const float d = distance_xz(f, e.position);
        u.facing = (e.orientation.m[0][2] * (f.x - e.position.x) + e.orientation.m[2][2] * (f.z - e.position.z)) / d;
      }
      if (i == 0) {
        if (r.group) seen.squad_count = guest_ref<UnitSquad>(r.group).count;
        if (seen.formation_times.empty() || seen.formation_times.back() != r.formation_time)
          seen.formation_times.push_back(r.formation_time);
        if (seen.leader_goals.empty() || seen.leader_goals.back().z != r.placement_point.z)
          seen.leader_goals.push_back(r.placement_point);
        seen.leader_path_found = std::max(seen.leader_path_found, r.path.found);
        seen.leader_path_length = std::max(seen.leader_path_length, r.path.entry_count);
        if (frame == LATE) seen.leader_late = e.position;
        // The approach order's movement bits, set by a think step that ordered one.
        if (fb && (r.movement_flags & MOVE_APPROACH_BITS) && r.stamp_ms == guest_read<uint32_t>(GLOBAL_CLOCK_ADDR))
          (distance_xz(e.position, guest_ref<EntityBase>(fb).position) > BAND ? seen.approaches_outside
                                                                               : seen.approaches_inside) += 1;
        if (frame > LATE && e.behaviour_handles[0]) seen.leader_moving_late += 1;
      }
    }
    return frame >= FRAMES;
  };
  run_level(squad_level());
  ASSERT_EQ(g_frame, FRAMES);

  // The unit data, loaded at start from its package; the marker graph of the level start.
  EXPECT_EQ(seen.actions, 3);
  EXPECT_EQ(seen.groups, 2);
  EXPECT_EQ(seen.templates, 1);
  EXPECT_EQ(seen.unit_template, "sentry");
  EXPECT_EQ(seen.unit_template_kind, 4);
  EXPECT_EQ(seen.unit_template_range, 35u);
  EXPECT_EQ(seen.markers, 3);
  ASSERT_NE(seen.foe, 0u);
  ASSERT_NE(seen.friend_, 0u);
  // Three units, each made at its spawn point, standing on the terrain and never below it.
  ASSERT_EQ(seen.made, 3);
  ASSERT_EQ(seen.units.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const UnitSeen& u = seen.units[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(u.at_first.x, SPAWN_POINTS[i].x);
    EXPECT_EQ(u.at_first.z, SPAWN_POINTS[i].z);
    EXPECT_NEAR(u.at_end.y, GROUND + CLASS_SIZE, 0.05f);
    EXPECT_GT(u.lowest_y, GROUND + CLASS_SIZE - 0.05f);  // never below it
    // Its definition from the template (by name, with the data's groups), routine set 1 of its
    // squad, and the kind and event routines of command set B (the spawner's command set 1).
    EXPECT_GE(u.definition, 0);
    EXPECT_EQ(u.definition_name, "trooper");
    EXPECT_EQ(u.patrol_group, seen.group_patrol);
    EXPECT_EQ(u.assault_group, seen.group_assault);
    EXPECT_EQ(u.routine_set, 1u);
    EXPECT_EQ(u.kind_routine, guest_addr::unit_apply_kind_request_b);
    EXPECT_EQ(u.event_routine, guest_addr::run_command_record_b);
    // The "acquire" row picked the quarry of the other side, not the one of its own.
    EXPECT_EQ(u.target, seen.foe);
    EXPECT_EQ(u.kind, KIND_ENGAGING);
    // It thinks at its kind's interval: 5 steps patrolling, 10 engaging, plus its offset.
    ASSERT_GE(u.think_due.size(), 20u);
    size_t engaged_gaps = 0, off_interval = 0;
    for (size_t k = 2; k < u.think_due.size(); ++k) {
      if (u.think_kind[k - 1] != u.think_kind[k]) continue;
      const uint32_t steps = u.think_kind[k] == KIND_ENGAGING ? 10 : 5;
      off_interval += u.think_due[k] - u.think_due[k - 1] != MS_PER_TICK * (steps + u.think_offset);
      engaged_gaps += u.think_kind[k] == KIND_ENGAGING;
    }
    EXPECT_EQ(off_interval, 0u);
    EXPECT_GT(engaged_gaps, 15u);
  }
  // The leader ranks above the others: they joined its squad, roles 1 and 3 (routine set 1's
  // followers); their placements are the slot table's offsets, scaled by twice their class size.
  EXPECT_EQ(seen.squad_count, 3);
  EXPECT_EQ(seen.units[0].role, 1u);
  EXPECT_EQ(seen.units[1].role, 3u);
  EXPECT_EQ(seen.units[2].role, 3u);
  EXPECT_NE(seen.units[1].placement.x, seen.units[2].placement.x);
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Vec3 p = seen.units[i].placement, l = seen.units[0].at_end, f = seen.units[i].at_end;
    // Kept its place beside the leader (it sways a little along the line of march).
    EXPECT_NEAR(f.x, l.x + p.x, 1.0f);
    EXPECT_NEAR(f.z, l.z + p.z, 6.0f);
  }
  // The formation is renewed on the leader's think steps, never sooner than 660 ms after the last.
  ASSERT_GE(seen.formation_times.size(), 10u);
  const uint32_t leader_interval = MS_PER_TICK * (10 + seen.units[0].think_offset);
  for (size_t k = 2; k < seen.formation_times.size(); ++k) {
    const uint32_t gap = seen.formation_times[k] - seen.formation_times[k - 1];
    EXPECT_GT(gap, SQUAD_PLACEMENT_PERIOD_MS) << k;
    EXPECT_LE(gap, SQUAD_PLACEMENT_PERIOD_MS + leader_interval) << k;
  }
  // The leader planned a route over the markers towards the foe (its start is not stored) and
  // was sent to the markers in turn.
  EXPECT_EQ(seen.leader_path_found, 1u);
  EXPECT_EQ(seen.leader_path_length, 2u);
  std::vector<float> goals_z;
  for (const Vec3& g : seen.leader_goals) goals_z.push_back(g.z);
  const std::vector<float> route_z{MARKERS[1].z, MARKERS[2].z};
  EXPECT_NE(std::search(goals_z.begin(), goals_z.end(), route_z.begin(), route_z.end()), goals_z.end());
  // It came within its band distance of the foe and holds there: approaches were ordered only
  // from beyond the band; then no movement order and no step.
  EXPECT_GT(seen.approaches_outside, 0u);
  EXPECT_EQ(seen.approaches_inside, 0u);
  const UnitSeen& leader = seen.units[0];
  const float d = distance_xz(leader.at_end, FOE_AT);
  EXPECT_LE(d, static_cast<float>(BAND));
  EXPECT_GT(d, 2 * CLASS_SIZE);
  EXPECT_EQ(seen.leader_moving_late, 0u);
  EXPECT_LT(distance_xz(seen.leader_late, leader.at_end), 0.01f);
  // The "close in" row asked the definition for the approach's order code.
  EXPECT_EQ(leader.order_code, 2u);
  // Engaging, it left its patrol path and was turned towards the foe, which stands in front of it.
  EXPECT_EQ(leader.faced, seen.foe);
  EXPECT_GT(leader.facing, 0.9f);
}

// Units whose actions have conditions act as their conditions say, through the title's tables,
// the unit data's reader and the unit rules run by the real frame loop. Two units of one
// definition stand still, each with an assigned target of the other side: the first's 30 away
// with another of that side 10 behind it, the second's 45 away and alone; the first's margin
// bound lies above its margin (0 less the margin factor 2 times the class size 1.5, -3), the
// second's below it.
TEST_F(UnitWorldLevel, UnitsActOnlyWhereTheirActionsConditionsHold) {
  using namespace title_units;
  enum : uint32_t { ALWAYS = 1, NEAR_40, NOT_NEAR_35, MARGIN, ABOVE_99, ABOVE_100, OUTNUMBERED, FAR_AND_NO_MARGIN, TIMER };
  const std::vector<Action> actions = {
      {ALWAYS, {}},
      {NEAR_40, {{ASSIGNED_WITHIN, 1, 40.0f}}},
      {NOT_NEAR_35, {{ASSIGNED_WITHIN, 0, 35.0f}}},
      {MARGIN, {{MARGIN_A, 1, 0.0f}}},
      {ABOVE_99, {{HIT_POINTS_ABOVE, 1, 99.5f}}},
      {ABOVE_100, {{HIT_POINTS_ABOVE, 1, 100.0f}}},
      {OUTNUMBERED, {{TARGET_SIDE_LARGER, 1, 0.0f}}},
      {FAR_AND_NO_MARGIN, {{ASSIGNED_WITHIN, 1, 50.0f}, {MARGIN_A, 0, 0.0f}}},
      {TIMER, {{TIMER_A_REACHED, 1, 0.25f}}},  // 0.25 x the counter factor 30 = 7.5: every eighth think step
  };
  res_test::put_file(res_test::package_path(SPT_FOLDER_TEXT, "units", "spt"), condition_data(actions));
  // The units stand where they are placed.
  const uint32_t block = entity_test::make_class_block({.collision_radius = CLASS_SIZE, .class_value = 1});
  entity_test::set_role(SEEKER, {.before_init = [block](uint32_t body) { guest_ref<EntityBase>(body).class_block = block; }});
  auto unit = [](const Vec3& at, const level::Entry& target, float margin_bound) {
    level::UnitBlock u;
    u.radius = 20;
    u.margin_bound = margin_bound;
    u.fixed_target = target;
    return level::entity({.cls = SEEKER, .position = at, .side = 1, .unit = u});
  };
  level::Level l;
  l.name = "watch";
  l.class_rows = {{PLAYER_GROUP, 0}, {ENTITY_GROUP, SEEKER}, {ENTITY_GROUP, QUARRY}};
  level::WorldObject head;
  // The targets are units too, so that they are in the target lists (with the same rules).
  auto quarry = [](const Vec3& at) { return level::entity({.cls = QUARRY, .position = at, .side = -1, .unit = level::UnitBlock{}}); };
  head.children = {unit({0, 0, 0}, quarry({0, 0, 30}), -2.5f), unit({200, 0, 0}, quarry({200, 0, 45}), -3.5f),
                   quarry({0, 0, 40}), level::player_object({.port = 0})};
  l.root = level::world_object(head);
  entity_test::g_mode_requests.clear();
  std::map<uint32_t, uint32_t> unit_at_x;  // entity handle -> 0 (the first unit) or 1
  constexpr int FRAMES = 400;
  g_step = [&](int frame) {
    if (frame == 1)
      for_each_live_instance(ENTITY_GROUP, SEEKER, [&](uint32_t h) {
        unit_at_x[h] = guest_ref<EntityBase>(resolve_handle(h)).position.x > 100 ? 1 : 0;
      });
    return frame >= FRAMES;
  };
  run_level(l);
  ASSERT_EQ(g_frame, FRAMES);
  ASSERT_EQ(unit_at_x.size(), 2u);
  std::set<uint32_t> states[2];
  uint32_t counts[2][TIMER + 1] = {};
  for (const entity_test::SeenModeRequest& m : entity_test::g_mode_requests) {
    const auto it = unit_at_x.find(m.receiver);
    if (it == unit_at_x.end() || m.word == 0 || m.word > TIMER) continue;  // 0: the set-up's item state
    states[it->second].insert(m.word);
    counts[it->second][m.word] += 1;
  }
  EXPECT_EQ(states[0], (std::set<uint32_t>{ALWAYS, NEAR_40, MARGIN, ABOVE_99, OUTNUMBERED, TIMER}));
  EXPECT_EQ(states[1], (std::set<uint32_t>{ALWAYS, NOT_NEAR_35, ABOVE_99, FAR_AND_NO_MARGIN, TIMER}));
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Each action whose conditions hold runs at every think step; the timer at every eighth.
    const uint32_t steps = counts[i][ALWAYS];
    EXPECT_GT(steps, 50u);
    EXPECT_EQ(counts[i][ABOVE_99], steps);
    EXPECT_LE(8 * counts[i][TIMER], steps + 8);
    EXPECT_GE(8 * counts[i][TIMER] + 8, steps);
  }
}

}  // namespace
