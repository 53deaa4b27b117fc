// Behaviours end to end: a level stream made by the level builder holds a test entity that runs
// the general motion callback; the real frame loop ticks it through the per-tick update while
// behaviours in its slot steer it. The steering engine brings it to a point (seek with arrival
// slowing, and the avoidance term taking part in the weighted mean) and reports the arrival,
// then drives it away from a point until it is far enough (flee) and reports again, and last the
// arriving mover brings it to rest at a third point. Every report reaches the entity's handler
// through the group base's report routine, and every finished behaviour has cleared its slot.
// A path follower then leads it twice round a closed path, and a target follower keeps it beside
// an entity that walks away while a behaviour of the second slot turns it towards that entity.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/game_shell/system_services.h"
#include "game/math/shared_floats.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_update.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

constexpr uint32_t MOVER = 10, QUARRY = 11;  // entity class slots (the quarry has no motion routine)

uint64_t g_reads = 0;
uint64_t stepping_counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }

std::function<bool(int)> g_script;  // one call per frame; true ends the run
int g_frame = 0;
void steered_update() { update_all_objects(); }
void steered_frame() {
  if (g_script(++g_frame)) quit_requested() = 1;
}
void steered_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(steered_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(steered_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(steered_render, cdecl);

namespace {

class BehaviourLevel : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&stepping_counter);
    init_system_services();
    g_reads = 0;
    g_frame = 0;
    plant(MOTION_GAIN_ADDR, 30.0f);
    motion_test::MotionValues v;
    v.forward_max = v.lateral_max = v.vertical_max = v.reverse_max = 8;
    v.forward_drive = v.forward_brake = v.lateral_drive = v.lateral_brake = v.vertical_drive = v.vertical_brake = 200;
    v.speed_limit_forward = v.speed_limit_lateral = v.speed_limit_vertical = 100;
    add_test_class(MOVER, {.block = motion_test::motion_class_block(v),
                           .motion = guest_addr::motion_update_callback,
                           .make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
    add_test_class(QUARRY, {.make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    BehaviourTest::TearDown();
  }
  uint32_t load_mover(Vec3 at, uint32_t cls = MOVER) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = cls, .position = at}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    return h;
  }
  float distance(uint32_t e, Vec3 p) {
    const Vec3 q = body(e).position;
    return std::hypot(q.x - p.x, q.y - p.y, q.z - p.z);
  }
};

TEST_F(BehaviourLevel, AnEntityIsSteeredToAPointAwayFromAnotherAndBroughtToRest) {
  const uint32_t mover = load_mover({0, 5, 0});
  ASSERT_NE(mover, 0u);
  const Vec3 goal{6, 5, 24}, threat{8, 5, 28}, rest{10, 5, 6};
  struct Step {
    int frame = 0;
    float distance = 0;
    uint32_t slot = 0;
  };
  Step arrived, fled, stopped;
  uint32_t seeker = 0, fleer = 0, mover16 = 0;
  float top_forward = 0;
  g_script = [&](int frame) {
    if (frame == 1) {
      Behaviour10InitRecord r = seek(mover, goal, B10_ARRIVE);
      r.arrival_radius = 3;
      r.avoid_weight = 10;  // nothing is in the way: the term takes no part
      r.max_speed = 0.75f;
      seeker = attach10(r);
    }
    top_forward = std::max(top_forward, body(mover).drive_forward);
    if (!arrived.frame && g_reports.size() == 1) {
      arrived = {frame, distance(mover, goal), slot0(mover)};
      Behaviour10InitRecord r = seek(mover, threat, B10_FLEE);
      r.arrival_radius = 12;
      fleer = attach10(r);
    }
    if (!fled.frame && g_reports.size() == 2) {
      fled = {frame, distance(mover, threat), slot0(mover)};
      mover16 = attach16(mover, rest, 0, 1.0f);
    }
    if (!stopped.frame && g_reports.size() == 3) stopped = {frame, distance(mover, rest), slot0(mover)};
    return (stopped.frame && frame > stopped.frame + 10) || frame == 900;
  };
  run_frame_loop(steered_update_routine_word(), steered_frame_routine_word(), steered_render_routine_word());

  ASSERT_EQ(g_reports.size(), 3u);
  for (const auto& r : g_reports) {
    EXPECT_EQ(r.receiver, mover);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.outcome, 1u);
  }
  EXPECT_EQ(g_reports[0].sender, seeker);
  EXPECT_EQ(g_reports[1].sender, fleer);
  EXPECT_EQ(g_reports[2].sender, mover16);
  // Arrival: inside the radius, moving slowly enough; the forward control never went past the
  // behaviour's bound; the report destroyed the behaviour, whose destroy cleared the slot.
  EXPECT_LT(arrived.distance, 3.0f);
  EXPECT_GT(top_forward, 0.5f);
  EXPECT_LE(top_forward, 0.75f);
  EXPECT_EQ(arrived.slot, 0u);
  EXPECT_EQ(resolve_handle(seeker), 0u);
  // Fleeing: reported once farther than the radius from the threat.
  EXPECT_GT(fled.distance, 12.0f);
  EXPECT_LT(fled.distance, 14.0f);
  EXPECT_EQ(fled.slot, 0u);
  // The arriving mover: at rest within its radius, and it stays put.
  EXPECT_LT(stopped.distance, P_ARRIVE_RADIUS);
  EXPECT_EQ(stopped.slot, 0u);
  EXPECT_EQ(body(mover).velocity.x, 0.0f);
  EXPECT_EQ(body(mover).velocity.z, 0.0f);
  EXPECT_LT(distance(mover, rest), P_ARRIVE_RADIUS);
}

TEST_F(BehaviourLevel, AnEntityGoesRoundAClosedPathAndThenFollowsAMovingTarget) {
  const uint32_t mover = load_mover({0, 5, 0});
  ASSERT_NE(mover, 0u);
  const uint32_t quarry = load_mover({8, 5, 30}, QUARRY);
  ASSERT_NE(quarry, 0u);
  // A closed square path of side 16, walked twice round before the follower is replaced.
  const std::vector<Vec3> square{{0, 5, 0}, {16, 5, 0}, {16, 5, 16}, {0, 5, 16}};
  const uint32_t points = crt_calloc(4, sizeof(FollowPathPoint));
  for (uint32_t i = 0; i < 4; ++i) guest_ref<FollowPathPoint>(points + 32 * i).position = square[i];
  FollowPathRecord record{};
  record.point_count = 4;
  record.points = points;
  record.pass_distance = 1;
  const uint32_t path_record = crt_calloc(1, sizeof record);
  guest_write(path_record, record);
  std::vector<int> visits;  // the path points the entity came within 2.5 of, in order
  uint32_t follower = 0, chaser = 0, facer = 0;
  int turning_frames = 0;
  float chase_gap = 0;
  int chase_frame = 0;
  g_script = [&](int frame) {
    if (frame == 1) {
      Behaviour14InitRecord r{};
      r.head = {mover, 0};
      r.seek_weight = 1;
      r.flags = B14_CLOSED_PATH;
      r.path = path_record;
      r.start_index = 0;
      r.steps = -1;
      r.direction = 1;
      r.arrival_radius = 2;
      r.max_speed = 0.6f;
      const uint32_t rec = crt_calloc(1, sizeof r);
      guest_write(rec, r);
      follower = behaviour14_attach(slot0(mover), rec);
      body(mover).behaviour_handles[0] = follower;
    }
    for (int i = 0; i < 4; ++i)
      if (distance(mover, square[i]) < 2.5f && (visits.empty() || visits.back() != i)) visits.push_back(i);
    if (!chaser && visits.size() >= 9) {
      // Round twice: now after the quarry, which walks away along +x at 3 per second.
      Behaviour13InitRecord r{};
      r.head = {mover, 0};
      r.seek_weight = 1;
      r.flags = B10_ARRIVE;
      r.target = quarry;
      r.offset = {-3, 0, 0};
      r.arrival_radius = 2;
      r.max_speed = 1;
      const uint32_t rec = crt_calloc(1, sizeof r);
      guest_write(rec, r);
      chaser = behaviour13_attach(slot0(mover), rec);
      body(mover).behaviour_handles[0] = chaser;
      facer = face_object(mover, quarry);  // and, from slot 1, turns it towards the quarry
      chase_frame = frame;
    }
    if (chaser) {
      const EntityBase& m = body(mover);
      if (m.behaviour_handles[0] == chaser && m.behaviour_handles[1] == facer && m.angular_demand.x > 0) ++turning_frames;
      body(quarry).position.x += 0.1f;
      if (frame > chase_frame + 200) chase_gap = std::max(chase_gap, distance(mover, body(quarry).position));
    }
    return frame == chase_frame + 400 && chaser;
  };
  run_frame_loop(steered_update_routine_word(), steered_frame_routine_word(), steered_render_routine_word());

  // Round the square in order, from point 1, twice; the closed path never reports an end.
  ASSERT_GE(visits.size(), 9u);
  EXPECT_EQ(std::vector<int>(visits.begin(), visits.begin() + 9), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(resolve_handle(follower), 0u);  // replaced by the chaser, its child with it
  // The chaser keeps the entity about its offset (3) from the walking quarry once it has caught
  // up, while the slot-1 behaviour turns it towards the quarry, on its right.
  EXPECT_GT(turning_frames, 10);
  EXPECT_NE(resolve_handle(chaser), 0u);
  EXPECT_GT(chase_gap, 2.0f);
  EXPECT_LT(chase_gap, 4.5f);
  for (const auto& r : g_reports) EXPECT_NE(r.sender, follower);
}

TEST_F(BehaviourLevel, AnEntityIsDrivenToAPointAndStopsThereThenASeekerTakesItToAnother) {
  const uint32_t mover = load_mover({0, 5, 0});
  ASSERT_NE(mover, 0u);
  body(mover).actor_info_index = actor_info_create(0, 0);  // its unit (never engaged: no weave)
  plant(ANIM_TIME_SCALE_ADDR, 1000.0f);  // turning times in seconds into milliseconds
  plant(WEAVE_MIN_DISTANCE_ADDR, 4.0f);
  plant(POOL_FLOAT_18F9C0_ADDR, 90.0f);  // the seeker's turn-in angle
  // No least arrive factor: the driver's factor 0 stands, so only coming to rest ends it.
  plant(ROLL_ARRIVE_MARGIN_ADDR, 0.0f);
  motion_test::class_float(body(mover).class_block, &EntityClassBlock::turn_rate_limit) = 2.0f;
  // The driver's point lies straight ahead; the seeker's ahead of that, where the turn-in finds
  // heading and pitch aligned at once (the test class's motion does not pitch the entity).
  const Vec3 parking{0, 5, 20}, high{0, 5, 44};
  uint32_t driver = 0, seeker = 0;
  int driven = 0, sought = 0;
  float parked_gap = 0, parked_speed = 0, sought_gap = 0;
  g_script = [&](int frame) {
    if (frame == 1) {
      driver = behaviour0_assign(slot0(mover), mover, 0, guest_copy(parking), 1.0f, 0.0f);
      body(mover).behaviour_handles[0] = driver;
    }
    if (!driven && g_reports.size() == 1) {
      driven = frame;
      const Vec3 p = body(mover).position, v = body(mover).velocity;
      parked_gap = std::hypot(p.x - parking.x, p.z - parking.z);
      parked_speed = std::hypot(v.x, v.y, v.z);
      Behaviour1InitRecord r{{mover, 0}, high, 1.0f, 0, WEAVE_NOT_DRAWN, 0};
      seeker = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
      body(mover).behaviour_handles[0] = seeker;
    }
    if (!sought && g_reports.size() == 2) {
      sought = frame;
      sought_gap = distance(mover, high);
    }
    return (sought && frame > sought + 5) || frame == 1200;
  };
  run_frame_loop(steered_update_routine_word(), steered_frame_routine_word(), steered_render_routine_word());

  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].sender, driver);
  EXPECT_EQ(g_reports[1].sender, seeker);
  for (const auto& r : g_reports) {
    EXPECT_EQ(r.receiver, mover);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.outcome, 1u);
  }
  // Driven: at rest (nearly) at the point in the plane; the finished driver cleared the slot.
  EXPECT_LT(parked_gap, 2.0f);
  EXPECT_LT(parked_speed, 1.0f);
  EXPECT_EQ(resolve_handle(driver), 0u);
  // Sought: it came within twice the arrival reach (the class size here) of its point.
  EXPECT_LT(sought_gap, 2.5f);  // twice the reach (the class size), and one tick
  EXPECT_EQ(slot0(mover), 0u);
  EXPECT_EQ(resolve_handle(seeker), 0u);
}

}  // namespace
