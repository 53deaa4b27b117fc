// The camera routines of a player view: the five camera-mode routines reached through the
// image's jump table with the record where each takes it, the aim response, steering toward the
// linked object and the follow smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "game/game_shell/frame_loop.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/view_constants.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"

using namespace view_test;
using math_test::put_floats;

namespace {

// The owner (slot 0) and the controlled entity (slot 1): two objects of a class planted in the
// player group, so that the follow camera finds its player object.
constexpr uint32_t OBJECT_GROUP = 1, OBJECT_CLASS = 0, BODY_SIZE = 1036;
// The follow camera's back distance and eye height in these tests (anchor height 0): its eye
// lies 20 behind and 5 above the entity.
constexpr float CHASE_BACK = 20.0f, CHASE_HEIGHT = 5.0f;
constexpr uint32_t CHASE_CAMERA = 0x00E00020;  // a case address the dispatch knows nothing special of

// What the stand-ins of the other subsystems hand out.
Mat3 g_chase_rotation;
Vec3 g_chase_eye;

void chase_camera(uint32_t, uint32_t rotation_out, uint32_t eye_out) {
  guest_write<Mat3>(rotation_out, g_chase_rotation);
  guest_write<Vec3>(eye_out, g_chase_eye);
}

Vec3 vec(uint32_t at) { return guest_read<Vec3>(at); }
void expect_vec(const Vec3& got, Vec3 want, double tol = 1e-5) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

class CameraTest : public ViewTest, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    start();
    dispatch_register(CHASE_CAMERA, &guest_adapter<&chase_camera, guest_conv_cdecl>, "chase_camera");
    g_chase_rotation = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // forward +z, rolled a quarter turn
    g_chase_eye = {0, 5, -20};
    const std::vector<uint32_t> objects = plant_objects(OBJECT_GROUP, OBJECT_CLASS, 2, BODY_SIZE);
    // The object the controlled entity is linked to: a live entity.
    linked_ = plant_objects(2, 0, 1, sizeof(EntityBase))[0];
    guest_ref<EntityBase>(body_of(linked_)).hit_points = 1.0f;
    owner_handle_ = objects[0];
    entity_ = body_of(objects[1]);
    cls_ = crt_calloc(1, 256);
    values_ = crt_calloc(1, 64);
    guest_write<uint32_t>(body_of(owner_handle_) + OWNER_ENTITY_HANDLE, objects[1]);
    guest_write<uint32_t>(entity_ + ENTITY_CLASS, cls_);
    // The entity's model: one node (the record's node 0), posed at (1, 2, 3) with no turn.
    definition("rig", {{-1, model_test::identity4()}});
    guest_write<uint32_t>(entity_ + ENTITY_MODEL, model("rig"));
    node_pose({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    mat3_identity(entity_ + ENTITY_ORIENTATION);
    for (uint32_t i = 0; i < 9; ++i) guest_write<uint32_t>(cls_ + 196 + 4 * i, values_ + 4 * i);
    record_ = crt_calloc(1, sizeof(CameraViewRecord));
    CameraViewRecord& r = camera_record_at(record_);
    r.view = full_screen_view();
    r.owner = owner_handle_;
    r.follow[0] = CHASE_BACK;
    r.follow[1] = CHASE_HEIGHT;
    class_entry(0, CHASE_BACK);
    class_entry(2, CHASE_HEIGHT);
    window(1);
    camera_setup_projection(r.view, 1.0f, 1000.0f, 65.0f);
    const uint32_t table[8] = {guest_addr::camera_mode_node_pose, guest_addr::camera_mode_node_look,
                               guest_addr::camera_mode_facing,    guest_addr::camera_blend_to_node,
                               guest_addr::camera_blend_from_node, CHASE_CAMERA, 0, 0};
    plant_bytes(CAMERA_MODE_JUMP_TABLE_ADDR, table, sizeof table);
    plant(SECOND_PLAYER_HANDLE_ADDR, 0u);
  }
  void TearDown() override {
    stop();
    ViewTest::TearDown();
  }
  // Poses the model's node: its world rotation and position (the instance stands at the origin).
  void node_pose(const Mat3& rotation, Vec3 position = {1, 2, 3}) {
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
    guest_write(r, rotation);
    guest_write(p, position);
    model_set_node_matrix(guest_read<uint32_t>(entity_ + ENTITY_MODEL), 0, r, p);
  }
  // Class entry k (0: offset A at +196 ... 8: pitch ramp at +228).
  template <class T>
  void class_entry(uint32_t k, T value) {
    guest_write<T>(values_ + 4 * k, value);
  }
  void window(int32_t n) { class_entry<int32_t>(4, n); }

  // Runs mode `mode` through the jump table; the outputs start as a marker pattern.
  std::pair<Mat3, Vec3> run(uint32_t mode) {
    GuestStackFrame f;
    const uint32_t m = f.alloc<Mat3>(), v = f.alloc<Vec3>();
    std::memset(g2h(m), 0x7F, sizeof(Mat3));
    std::memset(g2h(v), 0x7F, sizeof(Vec3));
    camera_mode_run(mode, record_, m, v);
    return {guest_read<Mat3>(m), guest_read<Vec3>(v)};
  }
  static bool untouched(const Vec3& v) {
    uint32_t w;
    std::memcpy(&w, &v.x, 4);
    return w == 0x7F7F7F7Fu;
  }
  static Vec3 column2(const Mat3& m) { return {m.m[0][2], m.m[1][2], m.m[2][2]}; }
  // Where the follow camera puts the eye of the entity facing +z.
  Vec3 chase_eye() const {
    const Vec3 p = guest_read<Vec3>(entity_ + ENTITY_POSITION);
    return {p.x, p.y + CHASE_HEIGHT, p.z - CHASE_BACK};
  }

  // The controlled entity's link record: active and aimed at `target` (0: none).
  void link_to(uint32_t target) {
    EntityLinkRecord& l = guest_ref<EntityBase>(entity_).link;
    l.active = 1;
    l.count = 0;
    l.current = target;
  }
  uint32_t owner_handle_ = 0, entity_ = 0, cls_ = 0, values_ = 0, record_ = 0, linked_ = 0;
};

TEST_F(CameraTest, ModesThroughTheJumpTable) {
  // 0: node pose, unchanged.
  const Mat3 turned{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  node_pose(turned);
  auto [m0, e0] = run(0);
  EXPECT_EQ(std::memcmp(&m0, &turned, sizeof(Mat3)), 0);
  expect_vec(e0, {1, 2, 3}, 0);

  // 1: node look, pitch 0, a horizontal node forward (0, 0, 1): eye 9 behind, forward kept, and
  // the direction history seeded with it.
  node_pose({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  camera_record_at(record_).history_count = 7;
  auto [m1, e1] = run(1);
  expect_vec(e1, {1, 2, -6});
  expect_vec(column2(m1), {0, 0, 1});
  EXPECT_EQ(camera_record_at(record_).history_count, 1);
  expect_vec(camera_record_at(record_).history[0], {0, 0, 1});

  // 2: facing, entity at (10, 0, 10) facing +z: eye 30 ahead, looking back along -z.
  put_floats(entity_ + ENTITY_POSITION, {10, 0, 10});
  auto [m2, e2] = run(2);
  expect_vec(e2, {10, 0, 40});
  expect_vec(column2(m2), {0, 0, -1});

  // 3 and 4 without a transition: the follow camera's pose, rebuilt from its forward axis.
  auto [m3, e3] = run(3);
  expect_vec(e3, chase_eye());
  expect_vec(column2(m3), {0, 0, 1});
  EXPECT_NEAR(m3.m[1][1], 1.0, 1e-6);  // rebuilt from the forward axis alone: up is +y again
  auto [m4, e4] = run(4);
  expect_vec(e4, chase_eye());

  // 5: any other case word takes the record on the stack.
  auto [m5, e5] = run(5);
  expect_vec(e5, g_chase_eye, 0);  // the case word planted at 5
  // Above 7: nothing runs, not even a case word found just past the table.
  const uint32_t past = guest_read<uint32_t>(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * 8);
  plant(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * 8, CHASE_CAMERA);
  EXPECT_TRUE(untouched(run(8).second));
  plant(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * 8, past);
}

TEST_F(CameraTest, BlendsFollowTheTransitionTime) {
  CameraViewRecord& r = camera_record_at(record_);
  r.transition_duration = 500;
  const Vec3 node_eye{1, 2, -6}, chase = chase_eye();
  struct Row {
    uint32_t elapsed;  // game clock - start, unsigned
    double t;
  };
  for (const Row row : {Row{0, 0.0}, Row{250, 0.5}, Row{500, 1.0}, Row{0xFFFFFF9Cu, 1.0} /* start 100 ms ahead */}) {
    game_clock_ms() = static_cast<int32_t>(0x10 + row.elapsed);  // wraps like the clock
    r.transition_start = 0x10;
    const Vec3 to = run(3).second, from = run(4).second;
    const auto lerp = [&](const Vec3& a, const Vec3& b) {
      return Vec3{float(a.x + row.t * (b.x - a.x)), float(a.y + row.t * (b.y - a.y)), float(a.z + row.t * (b.z - a.z))};
    };
    expect_vec(to, lerp(chase, node_eye), 1e-4);
    expect_vec(from, lerp(node_eye, chase), 1e-4);
  }
}

TEST_F(CameraTest, GoneEntityOrDisabledNodeLookWritesNothing) {
  guest_write<uint32_t>(entity_ + ENTITY_NODE_LOOK_OFF, 1);
  EXPECT_TRUE(untouched(run(1).second));
  guest_write<uint32_t>(entity_ + ENTITY_NODE_LOOK_OFF, 0);
  camera_record_at(record_).owner = 0;
  for (uint32_t mode = 0; mode < 5; ++mode) EXPECT_TRUE(untouched(run(mode).second)) << mode;
}

TEST_F(CameraTest, AimResponseTable) {
  plant(K_AIM_BIAS_ADDR, 1.0f);
  struct Row {
    float dead, ramp, angle, want;
  };
  // dead 5, ramp 10: peak 5 + 10 - 1 = 14.
  const Row rows[] = {
      {5, 10, 3, 0},     {5, 10, 10, 7},   {5, 10, -10, -7}, {5, 10, 14.9f, 13.86f},
      {5, 10, 15, 10},  // exactly at the ramp: x itself
      {5, 10, 20, 7},    {5, 10, 25, 0},   {5, 10, 40, 0},   {5, 0, 10, 0}, {5, -3, 10, 0},
  };
  // Through the dispatcher: five stack words in, the result in ST0.
  for (const Row& r : rows)
    EXPECT_NEAR(guest_call<float>(guest_addr::aim_response_angle, guest_conv_cdecl, r.dead, r.ramp, 0u, 0u, r.angle),
                r.want, 1e-4)
        << r.dead << " " << r.ramp << " " << r.angle;
}

TEST_F(CameraTest, SteeringTurnsTowardTheLinkedObject) {
  plant(K_AIM_BIAS_ADDR, 0.0f);
  class_entry(7, 5.0f);   // pitch dead zone
  class_entry(8, 30.0f);  // pitch ramp
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>();
  const auto steer = [&](Vec3 linked) {
    put_floats(dir, {0, 0, 1});
    link_to(linked_);
    guest_ref<EntityBase>(body_of(linked_)).position = linked;
    guest_call<void>(guest_addr::camera_steer_to_linked, guest_conv_eax, record_, dir);
    return vec(dir);
  };
  const auto degrees = [](double r) { return r * 180 / std::numbers::pi; };
  // No linked object: unchanged.
  link_to(0);
  put_floats(dir, {0, 0, 1});
  camera_steer_to_linked(record_, dir);
  expect_vec(vec(dir), {0, 0, 1}, 0);

  // The signed heading and pitch of the turned direction (the viewing direction is +z from an
  // entity at the origin). Dead zone 5 and ramp 30 (peak 35): 45 degrees off is x = 40 on the
  // falling edge, (60 - 40) / 30 x 35 degrees of turn toward the object; 20 degrees off is
  // x = 15 on the rising edge, 15 / 30 x 35. With a yaw ramp of 100 (peak 105) an object 135
  // degrees off, behind and above, still turns the yaw by (200 - 130) / 100 x 105, while its
  // pitch response is dropped.
  const double falling = (60.0 - 40.0) / 30.0 * 35.0, rising = 15.0 / 30.0 * 35.0;
  const double t20 = std::tan(20.0 * std::numbers::pi / 180.0);
  struct Row {
    Vec3 linked;
    float yaw_ramp;
    double heading, pitch;
  } rows[] = {
      {{0.01f, 0, 10}, 30, 0, 0},                    // inside the dead zone: no turn
      {{10, 0, 10}, 30, falling, 0},                 // to the right: turns right
      {{-10, 0, 10}, 30, -falling, 0},               // to the left: turns left
      {{static_cast<float>(10 * t20), 0, 10}, 30, rising, 0},
      {{0, 10, 10}, 30, 0, falling},                 // above: turns up
      {{0, -10, 10}, 30, 0, -falling},               // below: turns down
      {{0, 10, -10}, 30, 0, 0},                      // behind and above: no yaw, the pitch dropped
      {{10, 10 * std::numbers::sqrt2_v<float>, -10}, 100, (200.0 - 130.0) / 100.0 * 105.0, 0},
  };
  for (const Row& r : rows) {
    class_entry(5, 5.0f);  // yaw dead zone
    class_entry(6, r.yaw_ramp);
    const Vec3 turned = steer(r.linked);
    EXPECT_NEAR(degrees(std::atan2(turned.x, turned.z)), r.heading, 1e-3) << r.linked.x << " " << r.linked.y;
    EXPECT_NEAR(degrees(std::asin(turned.y)), r.pitch, 1e-3) << r.linked.x << " " << r.linked.y;
    EXPECT_NEAR(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z, 1.0, 1e-5);
  }

  // A view tilted up by e0 = asin(0.6) (about 36.87 degrees): whether the object lies behind is
  // the sign of the whole dot product, its height term included. An object 45 degrees above the
  // view (its z term alone would call it behind) turns the pitch up by the falling-edge response;
  // one 135 degrees below (its y term alone would call it ahead) is behind: the direction stays.
  class_entry(5, 5.0f);
  class_entry(6, 30.0f);
  const double e0 = degrees(std::asin(0.6));
  struct Tilted {
    double offset, want;  // the object's elevation less e0; the turned direction's elevation
  };
  for (const Tilted& t : {Tilted{45.0, e0 + falling}, Tilted{-135.0, e0}}) {
    const double e = (e0 + t.offset) * std::numbers::pi / 180.0;
    put_floats(dir, {0, 0.6f, 0.8f});
    link_to(linked_);
    guest_ref<EntityBase>(body_of(linked_)).position =
        Vec3{0, static_cast<float>(10 * std::sin(e)), static_cast<float>(10 * std::cos(e))};
    guest_call<void>(guest_addr::camera_steer_to_linked, guest_conv_eax, record_, dir);
    const Vec3 turned = vec(dir);
    EXPECT_NEAR(turned.x, 0.0, 1e-5) << t.offset;
    EXPECT_NEAR(degrees(std::atan2(turned.y, turned.z)), t.want, 1e-3) << t.offset;
  }
}

TEST_F(CameraTest, FollowSmoothing) {
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>();
  CameraViewRecord& r = camera_record_at(record_);
  r.follow[0] = r.follow[1] = r.follow[2] = 0.0f;
  // Every value 10 from its target, step 4, snap 3 (B and C near their targets: far 100).
  for (uint32_t k : {0u, 2u, 3u}) class_entry(k, 10.0f);
  plant(FOLLOW_A_THRESHOLD_ADDR, 3.0);
  plant(FOLLOW_A_STEP_ADDR, 4.0f);
  for (uint32_t far : {FOLLOW_B_FAR_THRESHOLD_ADDR, FOLLOW_C_FAR_THRESHOLD_ADDR}) plant(far, 100.0);
  for (uint32_t step : {FOLLOW_B_NEAR_STEP_ADDR, FOLLOW_C_NEAR_STEP_ADDR}) plant(step, 4.0f);
  for (uint32_t snap : {FOLLOW_B_SNAP_THRESHOLD_ADDR, FOLLOW_C_SNAP_THRESHOLD_ADDR}) plant(snap, 3.0);
  window(4);
  for (float want : {4.0f, 8.0f, 10.0f, 10.0f}) {
    put_floats(dir, {0, 0, 1});
    camera_follow_update(record_, dir);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.follow[i], want) << i;
  }
  // Window 4, constant input: four equal entries, the output is the input.
  expect_vec(vec(dir), {0, 0, 1}, 0);
  EXPECT_EQ(r.history_count, 4);
  // The average of the window.
  put_floats(dir, {1, 0, 0});
  camera_follow_update(record_, dir);
  expect_vec(vec(dir), {0.25f, 0, 0.75f}, 0);
  // The window shrinks from 4 to 2 one entry per call.
  window(2);
  for (int want : {3, 2, 2}) {
    camera_follow_update(record_, dir);
    EXPECT_EQ(r.history_count, want);
  }
  // A class window of 100 behaves as 60.
  window(100);
  for (int i = 0; i < 70; ++i) camera_follow_update(record_, dir);
  EXPECT_EQ(r.history_count, 60);
  // A second player doubles the target of A.
  plant(SECOND_PLAYER_HANDLE_ADDR, 0x00800999u);
  r.follow[0] = 20.0f;
  camera_follow_update(record_, dir);
  EXPECT_EQ(r.follow[0], 20.0f);
}

// Values above their targets step down: A by its step, B by its far step while beyond the far
// threshold, C by its near step between its snap and far thresholds. Each value has its own
// target, steps and thresholds, so a value read with another's set shows.
TEST_F(CameraTest, FollowValuesAboveTheirTargetsStepDown) {
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>();
  CameraViewRecord& r = camera_record_at(record_);
  class_entry(0, 10.0f);  // target A
  class_entry(2, 5.0f);   // target B
  class_entry(3, -2.0f);  // target C
  plant(FOLLOW_A_THRESHOLD_ADDR, 3.0);
  plant(FOLLOW_A_STEP_ADDR, 4.0f);
  plant(FOLLOW_B_FAR_THRESHOLD_ADDR, 20.0);
  plant(FOLLOW_B_FAR_STEP_ADDR, 7.0f);
  plant(FOLLOW_B_SNAP_THRESHOLD_ADDR, 1.0);
  plant(FOLLOW_B_NEAR_STEP_ADDR, 1.5f);
  plant(FOLLOW_C_FAR_THRESHOLD_ADDR, 30.0);
  plant(FOLLOW_C_FAR_STEP_ADDR, 9.0f);
  plant(FOLLOW_C_SNAP_THRESHOLD_ADDR, 2.0);
  plant(FOLLOW_C_NEAR_STEP_ADDR, 0.5f);
  window(1);
  r.follow[0] = 30.0f, r.follow[1] = 40.0f, r.follow[2] = 1.0f;
  put_floats(dir, {0, 0, 1});
  camera_follow_update(record_, dir);
  EXPECT_EQ((std::vector<float>(r.follow, r.follow + 3)), (std::vector<float>{26.0f, 33.0f, 0.5f}));
  // B within its far threshold (d = 16) takes its near step; C within its snap threshold snaps.
  r.follow[1] = 21.0f;
  r.follow[2] = -0.5f;
  camera_follow_update(record_, dir);
  EXPECT_EQ((std::vector<float>(r.follow, r.follow + 3)), (std::vector<float>{22.0f, 19.5f, -2.0f}));
}

// A window that shrinks drops the oldest entries and keeps the rest in order: four distinct
// inputs, then a window of 2 averages the last three (one entry dropped per call), then the last two.
TEST_F(CameraTest, FollowWindowShrinkKeepsTheNewestEntries) {
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>();
  window(4);
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) {
    put_floats(dir, {x, 0, -x});
    camera_follow_update(record_, dir);
  }
  window(2);
  // History 1 2 3 4 with 5 in: 3 4 5 (average 4); with 6 in: 5 6 (average 5.5).
  for (auto [x, want] : {std::pair{5.0f, 4.0f}, std::pair{6.0f, 5.5f}}) {
    put_floats(dir, {x, 0, -x});
    camera_follow_update(record_, dir);
    expect_vec(vec(dir), {want, 0, -want});
  }
  EXPECT_EQ(camera_record_at(record_).history_count, 2);
}

// A full window drops its oldest entry for each new one: inputs 1 2 3 fill a window of 3, then
// 4 and 5 each push one out (averages 3 and 4, not those of a history whose front stays put).
TEST_F(CameraTest, FullFollowWindowDropsTheOldestEntry) {
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>();
  window(3);
  for (auto [x, want] : {std::pair{1.0f, 1.0f}, std::pair{2.0f, 1.5f}, std::pair{3.0f, 2.0f}, std::pair{4.0f, 3.0f},
                         std::pair{5.0f, 4.0f}}) {
    put_floats(dir, {x, -2 * x, 0.5f});
    camera_follow_update(record_, dir);
    expect_vec(vec(dir), {want, -2 * want, 0.5f});
  }
  EXPECT_EQ(camera_record_at(record_).history_count, 3);
}

// A class window below 1 keeps one entry: no negative copy, no division by zero.
TEST_F(CameraTest, FollowWindowBelowOneKeepsOneEntry) {
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>();
  window(0);
  LogCapture log;
  for (int i = 0; i < 3; ++i) {
    put_floats(dir, {0, 1, 0});
    camera_follow_update(record_, dir);
    expect_vec(vec(dir), {0, 1, 0}, 0);
    EXPECT_EQ(camera_record_at(record_).history_count, 1);
  }
  EXPECT_TRUE(log.contains("history window 0 is below 1"));
}

TEST_F(CameraTest, HistoryResetThroughItsRegisters) {
  GuestStackFrame f;
  const uint32_t v = f.alloc<Vec3>();
  put_floats(v, {0.5f, -2, 3});
  camera_record_at(record_).history_count = 12;
  guest_call<void>(guest_addr::camera_history_reset, guest_conv_eax_esi, record_, v);
  EXPECT_EQ(camera_record_at(record_).history_count, 1);
  expect_vec(camera_record_at(record_).history[0], {0.5f, -2, 3}, 0);
  expect_vec(vec(v), {0.5f, -2, 3}, 0);
}

}  // namespace
