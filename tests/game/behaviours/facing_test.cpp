// The facing behaviours of slot 1 and their helpers: the tolerant comparison of directions,
// behaviour 3 turning its owner towards a target every tick, behaviour 2 turning it once to a
// direction and reporting {1, 1}, and behaviour 11 turning it to a wanted direction and reporting
// each alignment.
#include <gtest/gtest.h>

#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "tests/game/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

class Facing : public OwnerTest {  // the owner faces +z (identity orientation)
 protected:
};

TEST_F(Facing, DirectionsDifferOnlyBeyondTheTolerance) {
  const struct {
    Vec3 a, b;
    uint32_t differs;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 1}, 0},
      {{0.01f, 0, 1}, {0, 0, 1}, 0},      // exactly the tolerance in one component
      {{0, 0.02f, 1}, {0, 0, 1}, 1},
      {{0, 0, 1}, {0, 0, 0.98f}, 1},      // the last component counts too
      {{NAN, 0, 1}, {0, 0, 1}, 0},        // not a number: matching
  };
  for (const auto& c : cases)
    EXPECT_EQ(vec3_differs(guest_copy(c.a), guest_copy(c.b)), c.differs) << c.a.x << " " << c.a.y << " " << c.b.z;
}

TEST_F(Facing, FacingAnObjectTurnsTheOwnerEveryTickAndReportsNothing) {
  body(owner_).drive_forward = body(owner_).drive_lateral = body(owner_).full_drive = 0.5f;
  const uint32_t target = another({20, 0, 0});  // to the owner's right
  const uint32_t h = face_object(owner_, target);
  // Set-up stills the owner once.
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  EXPECT_EQ(body(owner_).full_drive, 0.0f);
  tick();
  EXPECT_GT(body(owner_).angular_demand.x, 0.0f);
  // Straight ahead: nothing to turn, nothing written.
  body(target).position = {0, 0, 30};
  body(owner_).angular_demand.x = 0.25f;
  tick();
  EXPECT_EQ(body(owner_).angular_demand.x, 0.25f);
  // The target gone: still nothing reported; the holder ends it, which clears slot 1.
  destroy_object(target);
  tick();
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(body(owner_).behaviour_handles[1], h);
  // A message it has no use for (the fire command) goes unanswered.
  EXPECT_EQ(send_message(MSG_LINK, 0, h, 0, 0), 0u);
  destroy_object(h);
  EXPECT_EQ(body(owner_).behaviour_handles[1], 0u);
}

TEST_F(Facing, FacingADirectionReportsAsATurningBehaviourOnceAligned) {
  // Already facing +z: {1, 1} at the first tick, without a turn.
  body(owner_).angular_demand.x = 0.25f;
  const uint32_t aligned = face_direction(owner_, {0, 0, 1});
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, aligned);
  EXPECT_EQ(g_reports[0].kind, 1u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(body(owner_).angular_demand.x, 0.25f);
  EXPECT_EQ(body(owner_).behaviour_handles[1], 0u);
  // Facing -x: turned (to the left) until the heading routine says aligned; the owner cannot
  // turn here (no motion routine), so it keeps turning and does not report.
  const uint32_t left = face_direction(owner_, {-1, 0, 0});
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_LT(body(owner_).angular_demand.x, 0.0f);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_NE(resolve_handle(left), 0u);
}

TEST_F(Facing, TurningToFaceReportsOncePerAlignmentAndFailsWhenItsTargetIsGone) {
  auto attach11 = [&](uint32_t flags, uint32_t target, Vec3 vector) {
    Behaviour11InitRecord r{};
    r.head = {owner_, 0};
    r.face_flags = flags;
    r.target = target;
    r.vector = vector;
    const uint32_t h = behaviour11_attach(body(owner_).behaviour_handles[1], guest_copy(r));
    body(owner_).behaviour_handles[1] = h;
    return h;
  };
  // Kept and already facing +z: {1, 1} once, however long it stays aligned.
  const uint32_t kept = attach11(B11_KEEP | B11_FACE_VECTOR, 0, {0, 0, 5});
  // Its slot buffers' messages are taken (answered 1) and leave it running.
  EXPECT_EQ(send_message(MSG_CONSTRUCT, 0, kept, 0, 0), 1u);
  EXPECT_EQ(send_message(MSG_DESTRUCT, 0, kept, 0, 0), 1u);
  ASSERT_NE(resolve_handle(kept), 0u);
  tick();
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].kind, 1u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  // A message it has no use for (the fire command) goes unanswered.
  EXPECT_EQ(send_message(MSG_LINK, 0, kept, 0, 0), 0u);
  // Turned off the direction (a quarter turn): not aligned, it steers; back on it: reported again.
  const Mat3 straight = body(owner_).orientation;
  body(owner_).orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  tick();
  EXPECT_NE(body(owner_).angular_demand.x, 0.0f);
  body(owner_).orientation = straight;
  body(owner_).angular_velocity = {};
  tick();
  EXPECT_EQ(g_reports.size(), 2u);
  EXPECT_NE(resolve_handle(kept), 0u);
  // Turning at exactly the least rate, about either axis, counts as standing still: nothing steered.
  for (const Vec3 rate : {Vec3{K_FLOAT_EPSILON(), 0, 0}, Vec3{0, K_FLOAT_EPSILON(), 0}}) {
    body(owner_).angular_velocity = rate;
    body(owner_).angular_demand = {0.25f, 0.25f, 0};
    tick();
    EXPECT_EQ(body(owner_).angular_demand.x, 0.25f) << rate.x;
    EXPECT_EQ(body(owner_).angular_demand.y, 0.25f) << rate.x;
  }
  body(owner_).angular_velocity = {};
  // Pointed at an object for a while: its flags are saved and put back afterwards.
  const uint32_t other = another({0, 0, 9});
  behaviour11_set_target(kept, other, 1);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(kept)).face_flags, 0u);
  behaviour11_set_target(kept, other, 0);
  EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(kept)).face_flags, B11_KEEP | B11_FACE_VECTOR);
  // Facing a target that dies: {1, 0} and the end, unless the owner's own direction comes first.
  g_reports.clear();
  const uint32_t desired = attach11(B11_FACE_DESIRED, other, {});
  EXPECT_EQ(resolve_handle(kept), 0u);  // replaced
  body(owner_).preferred_direction = {1, 0, 0};
  destroy_object(other);
  tick();
  EXPECT_TRUE(g_reports.empty());
  const uint32_t lost = attach11(0, other, {});
  EXPECT_EQ(resolve_handle(desired), 0u);
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, lost);
  EXPECT_EQ(g_reports[0].kind, 1u);
  EXPECT_EQ(g_reports[0].outcome, 0u);
  EXPECT_EQ(body(owner_).behaviour_handles[1], 0u);
}

// Where behaviour 11 takes its wanted direction from, in order: the owner's desired direction,
// its velocity, the record's vector or point (the owner off the origin), the target's position or
// its heading; turned about when asked. The owner faces +z: a wanted +z reports the alignment at
// once, anything else steers and reports nothing.
TEST_F(Facing, TurningToFaceTakesItsDirectionFromTheFirstSourceItsFlagsName) {
  body(owner_).position = {3, -2, 5};
  const uint32_t ahead = another({3, -2, 20}), aside = another({20, -2, 5});
  body(aside).orientation = body(owner_).orientation;  // faces +z too
  const struct {
    const char* what;
    uint32_t flags, target;
    Vec3 desired, velocity, point, vector;
    bool aligned;
  } cases[] = {
      {"desired", B11_FACE_DESIRED | B11_FACE_VELOCITY, aside, {0, 0, 1}, {5, 0, 0}, {}, {}, true},
      {"desired, aside", B11_FACE_DESIRED, 0, {1, 0, 0}, {0, 0, 5}, {3, -2, 9}, {}, false},
      {"velocity", B11_FACE_VELOCITY | B11_FACE_VECTOR, aside, {1, 0, 0}, {0, 0, 7}, {}, {1, 0, 0}, true},
      {"velocity, aside", B11_FACE_VELOCITY, 0, {0, 0, 1}, {5, 0, 0}, {3, -2, 9}, {}, false},
      {"velocity, away", B11_FACE_VELOCITY | B11_FACE_AWAY, 0, {}, {0, 0, -7}, {}, {}, true},
      {"point", 0, 0, {1, 0, 0}, {5, 0, 0}, {3, -2, 9}, {1, 0, 0}, true},
      {"point, aside", 0, 0, {0, 0, 1}, {0, 0, 5}, {9, -2, 5}, {0, 0, 1}, false},
      {"vector", B11_FACE_VECTOR, 0, {}, {}, {9, -2, 5}, {0, 0, 3}, true},
      {"target", B11_FACE_VECTOR, ahead, {}, {}, {}, {1, 0, 0}, true},
      {"target aside", 0, aside, {}, {}, {3, -2, 9}, {}, false},
      {"target's heading", B11_FACE_TARGET_HEADING, aside, {}, {}, {}, {}, true},
      {"target's heading, away", B11_FACE_TARGET_HEADING | B11_FACE_AWAY, aside, {}, {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    body(owner_).preferred_direction = c.desired;
    body(owner_).velocity = c.velocity;
    body(owner_).angular_velocity = {};
    body(owner_).angular_demand = {};
    Behaviour11InitRecord r{};
    r.head = {owner_, 0};
    r.face_flags = c.flags | B11_KEEP;
    r.target = c.target;
    r.point = c.point;
    r.vector = c.vector;
    const uint32_t h = behaviour11_attach(body(owner_).behaviour_handles[1], guest_copy(r));
    body(owner_).behaviour_handles[1] = h;
    tick();
    EXPECT_EQ(g_reports.size(), c.aligned ? 1u : 0u);
    EXPECT_EQ(body(owner_).angular_demand.x != 0.0f, !c.aligned);
  }
}

}  // namespace

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

// A direction up and ahead: an owner that moves in the plane turns its heading only and is aligned
// already; one that is not planar also pitches towards it and, unable to move here, stays unaligned.
TEST_F(Facing, APlanarOwnerTurnsItsHeadingOnlyTowardsADirectionAboveIt) {
  const uint32_t flat = mover({5, 0, 0}, motion_test::motion_class_block({.class_value = 1}));
  for (const uint32_t owner : {flat, owner_}) {
    SCOPED_TRACE(owner == flat ? "planar" : "not planar");
    g_reports.clear();
    Behaviour11InitRecord r{};
    r.head = {owner, 0};
    r.face_flags = B11_KEEP | B11_FACE_VECTOR;
    r.vector = {0, 5, 5};
    const uint32_t h = behaviour11_attach(0, guest_copy(r));
    body(owner).behaviour_handles[1] = h;
    tick();
    if (owner == flat) {
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0].sender, h);
      EXPECT_EQ(g_reports[0].outcome, 1u);
    } else {
      EXPECT_TRUE(g_reports.empty());
    }
    destroy_object(h);
  }
}

// The owner that is not planar pitches towards the wanted direction: up for one above it, down
// for one below it, and none for one level with it (aligned: reported).
TEST_F(Facing, AnOwnerThatIsNotPlanarPitchesTowardsTheDirection) {
  constexpr int PITCH_UP_SIGN = 1;
  const struct {
    const char* what;
    Vec3 vector;
    int sign;                 // of the pitch demand
    Vec3 facing = {0, 0, 1};  // the owner's
  } cases[] = {
      {"above", {0, 5, 5}, PITCH_UP_SIGN},
      {"below", {0, -5, 5}, -PITCH_UP_SIGN},
      {"level", {0, 0, 5}, 0},
      // The owner's own pitch counts: pitched down, it pitches up to a level direction.
      {"level, the owner pitched down", {0, 0, 5}, PITCH_UP_SIGN, {0, -0.6f, 0.8f}},
      {"level, the owner pitched up", {0, 0, 5}, -PITCH_UP_SIGN, {0, 0.6f, 0.8f}},
  };
  const uint32_t dir = guest_copy(Vec3{}), frame = guest_copy(Mat3{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    body(owner_).angular_demand = {};
    guest_write(dir, c.facing);
    mat3_from_direction(frame, dir);
    body(owner_).orientation = guest_read<Mat3>(frame);
    Behaviour11InitRecord r{};
    r.head = {owner_, 0};
    r.face_flags = B11_KEEP | B11_FACE_VECTOR;
    r.vector = c.vector;
    const uint32_t h = behaviour11_attach(0, guest_copy(r));
    body(owner_).behaviour_handles[1] = h;
    tick();
    const float demand = body(owner_).angular_demand.y;
    EXPECT_EQ((demand > 0) - (demand < 0), c.sign);
    EXPECT_EQ(g_reports.size(), c.sign == 0 ? 1u : 0u);
    destroy_object(h);
  }
}

}  // namespace
