// The follow camera over a scene with real query trees: the eye behind and above the entity, kept
// clear of a wall by the swept sphere, the half-turn and its easing back, the reset press and a
// target that is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/player_camera/player_commands.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/scene_objects/scene_fixture.h"
#include "tests/support/flat_terrain.h"

namespace {

uint32_t ok(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

class FollowCameraTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    clear_handle_cache();
    const uint32_t handler = dispatch_register_synthetic(&guest_adapter<&ok, guest_conv_cdecl>, "follow_ok");
    camera_test::add_class(1, 0, sizeof(CameraController), handler);
    camera_test::add_class(2, 28, 0x300, handler);
    std::memset(g2h(PAD_RECORDS_ADDR), 0, 4 * PAD_RECORD_STRIDE);
    player_handle(0) = player_handle(1) = 0;
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(4);
    handle_ = create_object(1, 0, data, 4);
    entity_ = create_object(2, 28, data, 4);
    controller_at(body()).entity = entity_;
    // Back distance 30, eye height 8, anchor height 2; a history of one direction.
    const uint32_t block = crt_calloc(1, 0x100), values = crt_calloc(4, 4);
    const float v[3] = {30.0f, 8.0f, 2.0f};
    std::memcpy(g2h(values), v, 12);
    guest_write<int32_t>(values + 12, 1);
    guest_write<uint32_t>(block + CLASS_FOLLOW_OFFSET_A, values);
    guest_write<uint32_t>(block + CLASS_FOLLOW_OFFSET_B, values + 4);
    guest_write<uint32_t>(block + CLASS_FOLLOW_OFFSET_C, values + 8);
    guest_write<uint32_t>(block + CLASS_HISTORY_WINDOW, values + 12);
    const uint32_t e = resolve_handle(entity_);
    guest_write<uint32_t>(e + ENTITY_CLASS, block);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(g2h(e + ENTITY_ORIENTATION), identity, sizeof identity);
    CameraViewRecord& view = camera_record_at(view_addr());
    view.owner = handle_;
    view.follow[0] = 30.0f;
    view.follow[1] = 8.0f;
    view.follow[2] = 2.0f;
  }
  uint32_t body() const { return controller_body(handle_); }
  uint32_t view_addr() const { return controller_view(body()); }
  float& turn() const { return guest_ref<float>(view_addr() + 0x338); }
  // Runs the follow camera; the eye and the orientation's view axis.
  void compute(Vec3& eye, Vec3& axis) {
    GuestStackFrame frame;
    const uint32_t o = frame.alloc<Mat3>(), e = frame.alloc<Vec3>();
    guest_write(e, eye);
    camera_mode_compute(view_addr(), o, e);
    eye = guest_read<Vec3>(e);
    const Mat3 m = guest_read<Mat3>(o);
    axis = {m.m[0][2], m.m[1][2], m.m[2][2]};
  }
  // Turns the entity's forward axis to x `forward_x` (z kept at 1) and runs the follow camera.
  void face(float forward_x) {
    guest_write<float>(resolve_handle(entity_) + ENTITY_ORIENTATION + 8, forward_x);
    Vec3 eye{}, axis{};
    compute(eye, axis);
  }
  void wall(float near_z, float far_z) {
    scene_test::TestInstance& w = add(scene_test::BOX_TYPE, Box{{-50, -50, far_z}, {50, 50, near_z}}, Vec3{0, 0, 0});
    head(w).category_mask = 0x2;  // a category the follow camera's sweep does not ignore
  }
  uint32_t handle_ = 0, entity_ = 0;
};

TEST_F(FollowCameraTest, TheEyeSitsBehindAndAboveAndStaysOutsideAWall) {
  Vec3 eye{}, axis{};
  compute(eye, axis);
  EXPECT_NEAR(eye.x, 0.0f, 1e-4f);
  EXPECT_NEAR(eye.y, 10.0f, 1e-4f);  // anchor 2 plus eye height 8
  EXPECT_NEAR(eye.z, -30.0f, 1e-4f);
  EXPECT_NEAR(axis.z, 1.0f, 1e-4f);

  wall(-14.0f, -16.0f);
  compute(eye, axis);
  EXPECT_GT(eye.z, -14.0f + FOLLOW_SWEEP_RADIUS - 0.05f) << "the eye must stay in front of the wall";
  EXPECT_LT(eye.z, 0.0f);
  EXPECT_GT(eye.y, 2.0f);

  // Raised near the wall's top: the sweep runs from the anchor to the eye (both 40 up) and still
  // meets the wall; one that ran higher would pass over it.
  guest_write<Vec3>(resolve_handle(entity_) + offsetof(EntityBase, position), Vec3{3, 40, 0});
  compute(eye, axis);
  EXPECT_NEAR(eye.x, 3.0f, 1e-3f);
  EXPECT_GT(eye.y, 42.0f);
  EXPECT_LT(eye.y, 50.0f);
  EXPECT_GT(eye.z, -14.0f + FOLLOW_SWEEP_RADIUS - 0.05f) << "the raised eye must stay in front of the wall";
  EXPECT_LT(eye.z, 0.0f);
}

// An entity turned off the world's axes, away from the origin: the anchor sits up its own up
// axis and the eye behind the anchor along the look (its forward axis) and up by the eye height,
// in every coordinate.
TEST_F(FollowCameraTest, TheEyeFollowsATurnedAndTiltedEntityInEachAxis) {
  const uint32_t e = resolve_handle(entity_);
  const float cy = std::cos(0.5f), sy = std::sin(0.5f), cz = std::cos(0.3f), sz = std::sin(0.3f);
  // A turn of 0.5 about y after a tilt of 0.3 about z: both the up and the forward axes have x.
  const float m[9] = {cy * cz, -cy * sz, sy, sz, cz, 0.0f, -sy * cz, sy * sz, cy};
  std::memcpy(g2h(e + ENTITY_ORIENTATION), m, sizeof m);
  const Vec3 p{-6.0f, 4.0f, 9.0f}, up{m[1], m[4], m[7]}, forward{m[2], m[5], m[8]};
  guest_write<Vec3>(e + ENTITY_POSITION, p);
  Vec3 eye{}, axis{};
  compute(eye, axis);
  EXPECT_NEAR(eye.x, p.x + 10.0f * up.x - 30.0f * forward.x, 1e-3f);
  EXPECT_NEAR(eye.y, p.y + 10.0f * up.y - 30.0f * forward.y, 1e-3f);
  EXPECT_NEAR(eye.z, p.z + 10.0f * up.z - 30.0f * forward.z, 1e-3f);
  EXPECT_NEAR(axis.x, forward.x, 1e-4f);
  EXPECT_NEAR(axis.z, forward.z, 1e-4f);
}

// The anchor's ray up from the entity passes through the entity's own model: a box over the
// entity's head lowers the anchor (and so the eye) only when it is not the entity's model.
TEST_F(FollowCameraTest, TheAnchorRayLooksPastTheEntitysOwnModel) {
  const uint32_t e = resolve_handle(entity_);
  guest_write<Vec3>(e + ENTITY_POSITION, Vec3{5, 3, 7});
  // From 1 over the entity's head (y 4) up; the ray reaches the anchor height 2 plus the clearance.
  scene_test::TestInstance& lid = add(scene_test::BOX_TYPE, Box{{4, 4, 6}, {6, 20, 8}}, Vec3{0, 0, 0});
  head(lid).category_mask = 0x2;
  Vec3 eye{}, axis{};
  guest_write<uint32_t>(e + ENTITY_MODEL, lid.handle);
  compute(eye, axis);
  EXPECT_NEAR(eye.x, 5.0f, 1e-4f);
  EXPECT_NEAR(eye.y, 13.0f, 1e-4f);  // 3 plus the full anchor 2 plus the eye height 8
  EXPECT_NEAR(eye.z, -23.0f, 1e-4f);
  guest_write<uint32_t>(e + ENTITY_MODEL, 0);
  compute(eye, axis);
  EXPECT_LT(eye.y, 12.0f) << "another object's box over the head lowers the anchor";
}

// The half turn is the image's value: a request raises the turn angle by it.
TEST_F(FollowCameraTest, AHalfTurnRequestAddsTheImagesHalfTurn) {
  const uint32_t e = resolve_handle(entity_);
  guest_write<float>(e + 0x44, 0.5f);
  for (const float half : {90.0f, 120.0f}) {
    plant(HALF_TURN_ADDR, half);
    guest_ref<float>(view_addr() + 0x338) = 0.0f;
    guest_write<uint32_t>(e + 0x218, 1);
    Vec3 eye{}, axis{};
    compute(eye, axis);
    EXPECT_GT(turn(), 0.8f * half) << half;  // raised, then eased a little in the same call
    EXPECT_LE(turn(), half) << half;
    // The easing of that call: the rate times the sine of the angle, times the side (+1) less
    // the bias.
    const FollowTuning& t = FOLLOW_TUNING;
    EXPECT_NEAR(turn(), half - t.ease_rate * std::sin(t.ease_freq * half) * (1.0f - t.ease_bias), 1e-3f) << half;
  }
}

// A turn of more than the back-off limit (90) moves the eye back by the base less the side: with
// the side -1 by 2. A turn exactly at the limit is no turn past it.
TEST_F(FollowCameraTest, OnlyATurnPastTheBackOffLimitMovesTheEyeBack) {
  const uint32_t e = resolve_handle(entity_);
  guest_write<float>(e + 0x44, -0.5f);  // forward axis has y below 0: the turn side is -1
  const auto back_after = [&](float t) {
    camera_record_at(view_addr()).follow[0] = 30.0f;
    turn() = t;
    Vec3 eye{}, axis{};
    compute(eye, axis);
    return camera_record_at(view_addr()).follow[0];
  };
  const float below = back_after(89.0f), at = back_after(90.0f), past = back_after(91.0f);
  EXPECT_EQ(at, below);
  EXPECT_GT(past, below + 1.0f);
}

TEST_F(FollowCameraTest, AHalfTurnLooksBackThenEasesToZero) {
  plant(HALF_TURN_ADDR, 180.0f);
  const uint32_t e = resolve_handle(entity_);
  guest_write<float>(e + 0x44, 0.5f);  // forward axis has y above 0: the turn side is +1
  guest_write<uint32_t>(e + 0x218, 1);
  camera_record_at(view_addr()).history_count = 5;
  Vec3 eye{}, axis{};
  compute(eye, axis);
  EXPECT_EQ(guest_read<uint32_t>(e + 0x218), 0u);
  EXPECT_LE(camera_record_at(view_addr()).history_count, 1);
  EXPECT_GT(turn(), 170.0f);
  EXPECT_LE(turn(), 180.0f);
  EXPECT_LT(axis.z, 0.0f);  // looking back
  // A second request with the same side wraps by a full turn.
  guest_write<uint32_t>(e + 0x218, 1);
  compute(eye, axis);
  EXPECT_LT(turn(), 10.0f);
  EXPECT_GE(turn(), FOLLOW_TUNING.turn_min);
  // It eases back and snaps to exactly 0.
  for (int i = 0; i < 400 && turn() != 0.0f; ++i) compute(eye, axis);
  EXPECT_EQ(turn(), 0.0f);
}

TEST_F(FollowCameraTest, TheResetPressAndAGoneTarget) {
  CameraViewRecord& v = camera_record_at(view_addr());
  guest_ref<float>(view_addr() + 0x300) = 40.0f;
  v.pitch = 3.0f;
  v.base[0] = 5.0f;
  guest_write<uint32_t>(PAD_RECORDS_ADDR + PAD_CAMERA_RESET, 1);
  Vec3 eye{}, axis{};
  compute(eye, axis);
  EXPECT_EQ(guest_ref<float>(view_addr() + 0x300), 0.0f);
  EXPECT_EQ(v.pitch, 0.0f);
  EXPECT_EQ(v.base[0], 0.0f);
  EXPECT_NEAR(axis.x, 0.0f, 1e-4f);  // the same call already looks straight ahead

  destroy_object(entity_);
  Vec3 kept{1.0f, 2.0f, 3.0f};
  compute(kept, axis);
  EXPECT_EQ(kept.x, 1.0f);
  EXPECT_EQ(kept.z, 3.0f);
  // So does a controller that names no entity at all.
  controller_at(body()).entity = 0;
  compute(kept, axis);
  EXPECT_EQ(kept.x, 1.0f);
  EXPECT_EQ(kept.z, 3.0f);
}

// A turn of the entity is told once it turns no more for the still count of computations: a turn
// of exactly the start angle (half a degree: forward x 0x1.1df648p-7 gives a heading of exactly
// 0.5) counts as a turn, one a little short of it does not. A turn the other way faces a heading
// just under 360, never a negative one.
TEST_F(FollowCameraTest, ATurnFromTheStartAngleOnIsToldOnceItEnds) {
  const std::string to_plus_x = "[CAMERA] player 0's entity at (0.0, 0.0) turns 0.5 degrees and faces heading 0.5";
  const std::string to_minus_x = "[CAMERA] player 0's entity at (0.0, 0.0) turns -0.5 degrees and faces heading 359.5";
  const struct {
    float forward_x;
    uint32_t lines;
    const std::string& line;
  } cases[] = {
      {0x1.1df648p-7f, 1u, to_plus_x}, {0x1.1df648p-7f * 0.98f, 0u, to_plus_x}, {-0x1.1df648p-7f, 1u, to_minus_x}};
  for (const auto& [forward_x, lines, line] : cases) {
    SCOPED_TRACE(forward_x);
    player_camera_state().follow[0] = FollowWatch{};
    LogCapture log;
    face(0.0f);  // the watch starts at heading 0
    face(forward_x);  // the turn starts
    // Told at the still count's computation after the start, not one sooner.
    for (uint32_t i = 1; i < FOLLOW_STILL_COUNT; ++i) face(forward_x);
    EXPECT_EQ(log.count("degrees and faces heading"), 0u);
    for (uint32_t i = 0; i < 3; ++i) face(forward_x);
    EXPECT_EQ(log.count("degrees and faces heading"), lines);
    EXPECT_EQ(log.count(line), lines);
  }
}

// A turn going on by steps of exactly the still turn (forward x 0x1.6e05a8p-13 gives a heading of
// exactly 0.01, so stepping between it and 0 turns 0.01 a step) has not ended: no line until it
// stops for the still count of computations.
TEST_F(FollowCameraTest, ATurnGoingOnByStepsOfTheStillTurnHasNotEnded) {
  player_camera_state().follow[0] = FollowWatch{};
  LogCapture log;
  face(0.0f);
  face(0x1.1df648p-7f);  // half a degree: the turn starts
  for (uint32_t i = 0; i < 2 * FOLLOW_STILL_COUNT; ++i) face(i % 2 ? 0.0f : 0x1.6e05a8p-13f);
  EXPECT_EQ(log.count("degrees and faces heading"), 0u);
  for (uint32_t i = 0; i < FOLLOW_STILL_COUNT; ++i) face(0.0f);
  EXPECT_EQ(log.count("degrees and faces heading"), 1u);
}

// The view's first rest is told once: not while the entity settles onto the ground (its height
// changes at each computation, so the eye does too, though across the ground it stays put), at the
// still count's computation with the eye and the look exactly the same, with where the eye and the
// entity are, and not again after a later move and rest.
TEST_F(FollowCameraTest, TheViewSaysOnceThatItHasComeToRest) {
  player_camera_state().follow[0] = FollowWatch{};
  LogCapture log;
  const uint32_t e = resolve_handle(entity_);
  Vec3 eye{}, axis{};
  auto at = [&](float y) {
    guest_write(e + ENTITY_POSITION, Vec3{3.0f, y, -2.0f});
    compute(eye, axis);
  };
  const std::string line = "[CAMERA] player 0's view comes to rest";
  for (float y = 6.0f; y >= 1.0f; y -= 0.5f) at(y);  // the drop, ending at 1
  for (uint32_t i = 1; i < FOLLOW_STILL_COUNT; ++i) at(1.0f);
  EXPECT_EQ(log.count(line), 0u) << "one still computation short of the count";
  at(1.0f);
  ASSERT_EQ(log.count(line), 1u);
  EXPECT_EQ(log.count(line + ": its eye at (3.0, 11.0, -32.0), its entity at (3.0, 1.0, -2.0)"), 1u);
  at(0.5f);
  for (uint32_t i = 0; i < 3 * FOLLOW_STILL_COUNT; ++i) at(0.5f);
  EXPECT_EQ(log.count(line), 1u);
  // A new level's entity may have the same handle: the level's start forgets the watch, and the
  // view tells its rest again, from a first computation that counts nothing.
  follow_watch_reset();
  at(0.5f);
  for (uint32_t i = 1; i < FOLLOW_STILL_COUNT; ++i) at(0.5f);
  EXPECT_EQ(log.count(line), 1u) << "the first computation after the reset only starts the watch";
  at(0.5f);
  EXPECT_EQ(log.count(line), 2u);
}

// An entity that jumps off its rest (a whole unit across the ground in one computation) sets off
// there, and is told at rest after the still count of computations that count from that one, each
// time it sets off: the count starts afresh at each set-off, not from the rest before.
TEST_F(FollowCameraTest, AnEntityIsAtRestAfterTheStillCountFromEachSetOff) {
  player_camera_state().follow[0] = FollowWatch{};
  LogCapture log;
  const uint32_t e = resolve_handle(entity_);
  Vec3 eye{}, axis{};
  auto at = [&](float x, float z) {
    guest_write(e + ENTITY_POSITION, Vec3{x, 1.0f, z});
    compute(eye, axis);
  };
  const std::string rest = "[CAMERA] player 0's entity comes to rest";
  const struct {
    float x, z;
    const char* line;
  } moves[] = {{6.0f, -2.0f, " at (6.0, -2.0), 3.0 from where it set off"},
               {6.0f, 2.0f, " at (6.0, 2.0), 4.0 from where it set off"}};
  at(3.0f, -2.0f);
  for (uint32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(testing::Message() << "set-off " << m);
    at(moves[m].x, moves[m].z);
    EXPECT_EQ(log.count("entity sets off"), m + 1);
    for (uint32_t i = 1; i < FOLLOW_STILL_COUNT; ++i) at(moves[m].x, moves[m].z);
    EXPECT_EQ(log.count(rest), m) << "one still computation short of the count";
    at(moves[m].x, moves[m].z);
    EXPECT_EQ(log.count(rest), m + 1);
    EXPECT_EQ(log.count(rest + moves[m].line), 1u);
  }
}

}  // namespace

namespace {

// The ray starts at the entity model's node of the ground test: a model whose one node carries
// that name, posed 5 above the ground and then beyond the ray's reach.
TEST_F(FollowCameraTest, TheGroundTestWantsANearlyStillEntityAboveGroundOfItsCategories) {
  model_test::ModelWorld models;
  models.start(false);
  const uint32_t def = models.definition("walker", {{-1, model_test::translation(0, 5, 0)}});
  PoseNode& node = guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(def)).pose_nodes);
  std::snprintf(node.pose_name, sizeof node.pose_name, "%s", GROUND_TEST_NODE_NAME);
  const uint32_t model = models.model("walker");
  scene_test::TestInstance& ground = add(scene_test::BOX_TYPE, Box{{-50, -2, -50}, {50, 0, 50}}, Vec3{0, 0, 0});
  const uint32_t e = resolve_handle(entity_);
  guest_write<uint32_t>(e + ENTITY_MODEL, model);
  const struct {
    uint32_t category;
    Vec3 velocity;
    uint32_t expected;
  } cases[] = {
      {0x2, {0, 0, 0}, 1},
      {0x4000, {GROUND_TEST_MAX_SPEED, 0, 0}, 1},  // exactly at the limit passes
      {0x2, {GROUND_TEST_MAX_SPEED * 1.01f, 0, 0}, 0},
      {0x2, {0, 0, -GROUND_TEST_MAX_SPEED * 1.01f}, 0},  // the speed across the ground takes z too
      {0x2, {GROUND_TEST_MAX_SPEED * 0.8f, 0, GROUND_TEST_MAX_SPEED * 0.8f}, 0},
      {0x2, {GROUND_TEST_MAX_SPEED * 0.6f, 0, GROUND_TEST_MAX_SPEED * -0.7f}, 1},
      {0x2, {0, -GROUND_TEST_MAX_VSPEED * 1.01f, 0}, 0},
      {0x2, {0, -GROUND_TEST_MAX_VSPEED, 0}, 1},  // a vertical speed at its limit passes too
      {0x8, {0, 0, 0}, 0},                        // hit, but ground of another kind
      {0x1, {0, 0, 0}, 0},                        // a category the ray ignores
  };
  for (const auto& c : cases) {
    head(ground).category_mask = c.category;
    guest_write(e + 0x14, c.velocity);
    EXPECT_EQ(camera_target_ground_test(e), c.expected) << std::hex << c.category << " " << c.velocity.x;
  }
  // The ground test's node is found by its name; an unknown name, or no stack room to pass the
  // name in, finds no node (-1).
  EXPECT_EQ(model_node_named(model, GROUND_TEST_NODE_NAME), 0);
  EXPECT_EQ(model_node_named(model, "no such node"), -1);
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::StackFrame; });
  const int32_t refused = model_node_named(model, GROUND_TEST_NODE_NAME);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(refused, -1);
  // The nearest ground under the node decides, whichever of two was added first: over one pair
  // of boxes ground of its kind lies above ground of another kind, over the other pair the other
  // way round.
  head(ground).category_mask = 0x1;  // ignored from here on
  const auto box_at = [&](float x, float low, float high, uint32_t kind) {
    head(add(scene_test::BOX_TYPE, Box{{x - 5, low, -5}, {x + 5, high, 5}}, Vec3{0, 0, 0})).category_mask = kind;
  };
  box_at(100, -2, 0, 0x2);
  box_at(100, -9, -7, 0x8);
  box_at(130, -9, -7, 0x2);
  box_at(130, -2, 0, 0x8);
  for (const auto& [x, expected] : {std::pair{100.0f, 1u}, std::pair{130.0f, 0u}}) {
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
    guest_write(r, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    guest_write(p, Vec3{x, 5.0f, 0.0f});
    model_set_node_matrix(model, 0, r, p);
    EXPECT_EQ(camera_target_ground_test(e), expected) << x;
  }
  head(ground).category_mask = 0x2;
  // Ground beyond the ray's reach fails.
  head(ground).category_mask = 0x2;
  guest_write(e + 0x14, Vec3{});
  {
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
    guest_write(r, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    guest_write(p, Vec3{0.0f, GROUND_TEST_RAY_LENGTH + 1.0f, 0.0f});
    model_set_node_matrix(model, 0, r, p);
  }
  EXPECT_EQ(camera_target_ground_test(e), 0u);
  models.stop();
}

// Over water (a water surface's volume, here lying high above so the ray never meets it) the ray
// starts GROUND_TEST_RAISE above the node, so it reaches that much less far down: ground 19 below
// the node is found outside the water and missed over it, ground 15 below is found over it too.
// The ground is made of triangles: the water type takes the slots of the test's box type.
TEST_F(FollowCameraTest, OverWaterTheGroundTestRaysFromAboveTheNode) {
  model_test::ModelWorld models;
  models.start(false);
  const uint32_t def = models.definition("swimmer", {{-1, model_test::identity4()}});
  PoseNode& node = guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(def)).pose_nodes);
  std::snprintf(node.pose_name, sizeof node.pose_name, "%s", GROUND_TEST_NODE_NAME);
  const uint32_t model = models.model("swimmer");
  const uint32_t e = resolve_handle(entity_);
  guest_write<uint32_t>(e + ENTITY_MODEL, model);
  const struct {
    float x, depth;
    uint32_t expected;
  } cases[] = {{54, 19, 0}, {66, 15, 1}, {100, 19, 1}};
  const float node_y = 20.0f;
  for (const auto& c : cases) {
    const float top = node_y - c.depth;
    const Box ground{{c.x - 2, top - 2, -2}, {c.x + 2, top, 2}};
    head(add_mesh(scene_test::box_triangles(ground), Vec3{0, 0, 0})).category_mask = 0x2;
  }
  ASSERT_NE(make_water_object(Box{{-10, -1, -10}, {10, 1, 10}}, Vec3{60, 300, 0}), 0u);
  for (const auto& c : cases) {
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), p = f.alloc<Vec3>();
    guest_write(r, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    guest_write(p, Vec3{c.x, node_y, 0.0f});
    model_set_node_matrix(model, 0, r, p);
    EXPECT_EQ(camera_target_ground_test(e), c.expected) << c.x << " " << c.depth;
  }
  models.stop();
}

}  // namespace
