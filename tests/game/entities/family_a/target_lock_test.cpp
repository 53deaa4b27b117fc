// The players' entity family's target lock: the search's walk order with its near and far tests,
// the cone's and the range's strict bounds, the side filter, and the lock's upkeep.
#include <gtest/gtest.h>

#include <cmath>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entities/family_b/family_b.h"
#include "game/models/model_instance.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

class FamilyALock : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, sizeof(CameraController));
    add_class(2, 70, sizeof(FamilyBBody));
    add_class(2, 73, sizeof(FamilyBBody));
    add_class(2, 69, sizeof(FamilyBBody));
    guest_write<float>(0x18F43C, 0.01745329f);
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    b().base.position = {3, -2, 5};
    b().base.side = 1;
    // Margin 10, range 200, cone 60 degrees (c = 0.5).
    const uint32_t values = crt_calloc(3, 4);
    guest_write<float>(values, 10.0f);
    guest_write<float>(values + 4, 200.0f);
    guest_write<float>(values + 8, 60.0f);
    const uint32_t params = crt_calloc(11, 4);
    for (uint32_t k = 0; k < 3; ++k) guest_write<uint32_t>(params + 0x1C + 4 * k, values + 4 * k);
    b().set_params = params;
    // Player 0 controls the entity and looks along +z.
    const uint32_t player = create(1, 5);
    player_object_handle(0) = player;
    const uint32_t view = crt_calloc(1, sizeof(RenderView));
    guest_ref<RenderView>(view).orientation.m[2][2] = 1.0f;
    guest_ref<CameraController>(resolve_handle(player)).view.view = view;
    guest_ref<CameraController>(resolve_handle(player)).entity = entity_;
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  // A point `v` away from the entity.
  Vec3 at(Vec3 v) { return {b().base.position.x + v.x, b().base.position.y + v.y, b().base.position.z + v.z}; }
  // A candidate of class `slot` and side 2 at `v` from the entity.
  uint32_t candidate_at(uint32_t slot, Vec3 v) {
    const uint32_t h = create(2, slot);
    guest_ref<EntityBase>(resolve_handle(h)).position = at(v);
    guest_ref<FamilyBBody>(resolve_handle(h)).side = 2;
    return h;
  }
  // A candidate of class `slot` and side `side` at distance `d` whose direction has cosine `dot`
  // with the view (+z).
  uint32_t candidate(uint32_t slot, float d, float dot, int32_t side = 2) {
    const uint32_t h = create(2, slot);
    const uint32_t cb = resolve_handle(h);
    guest_ref<EntityBase>(cb).position = at({d * std::sqrt(1.0f - dot * dot), 0.0f, d * dot});
    guest_ref<FamilyBBody>(cb).side = side;
    return h;
  }
  uint32_t entity_ = 0, body_ = 0;
};

}  // namespace

// Walk order: C1 (100, 0.6) passes the near test, C2 (60, 0.55) then the far test, C3 (55, 0.52)
// neither: C2. Walked the other way round, C3 is taken first and nothing later is nearer: C3.
TEST_F(FamilyALock, WalkOrderDecides) {
  const uint32_t c1 = candidate(70, 100, 0.6f), c2 = candidate(70, 60, 0.55f);
  const uint32_t c3 = candidate(73, 55, 0.52f);
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), c2);
  for (uint32_t h : {c1, c2, c3}) destroy_object(h);
  const uint32_t d3 = candidate(70, 55, 0.52f), d2 = candidate(70, 60, 0.55f);
  candidate(73, 100, 0.6f);
  (void)d2;
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), d3);
}

// Never chosen: a candidate at the cone's edge, at or beyond the range, of the entity's own side,
// or of a class outside 70..77.
TEST_F(FamilyALock, BoundsAndFilters) {
  candidate(70, 50, 0.5f);
  candidate(70, 200, 0.9f);
  candidate(70, 30, 0.9f, 1);
  candidate(69, 30, 0.9f);
  candidate_at(70, {0, 180, 120});  // off the plane: 216 away, within the cone (0.55)
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), 0u);
  const uint32_t ok = candidate(73, 199, 0.51f);
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), ok);
}

// The lock: taken while flag 0x8 is set, held while the target lives (even when it leaves the
// cone), searched again along the aiming node when it is lost (no model: none), dropped when flag
// 0x8 is clear.
TEST_F(FamilyALock, UpkeepOfTheLock) {
  const uint32_t t = candidate(70, 50, 0.9f);
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, 0u);
  b().base.flags = ENTITY_FLAG_FIRE_SECONDARY;
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, t);
  guest_ref<EntityBase>(resolve_handle(t)).position = at({0, 0, -50});
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, t);
  candidate(70, 40, 0.9f);
  destroy_object(t);
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, 0u);  // the entity has no model: no aiming node to search along
  family_a_update_target(entity_, body_);
  EXPECT_NE(b().locked_target, 0u);  // the next tick searches along the view again
  b().base.flags = 0;
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, 0u);
}

// Both tests are strict at their edges. C1 stands exactly at the range less the margin (190,
// cosine 0.6): it fails the near test and passes the far one, raising the far alignment to 0.6.
// C2 (185, the same cosine 0.6) is nearer but not by the margin, and its alignment only equals the
// far alignment: C1 stays. Had C1 passed the near test, the far alignment would still be the
// cone's 0.5 and C2 would be taken.
TEST_F(FamilyALock, NearAndFarTestsAreStrictAtTheirEdges) {
  const uint32_t c1 = candidate_at(70, {152, 0, 114});
  candidate_at(70, {148, 0, 111});
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), c1);
}

// The view turned off +z (along (0.6, 0, 0.8)): the cone is about the view's own direction, so a
// nearer candidate mirrored about +z (0.28 off it) is outside.
TEST_F(FamilyALock, TheConeFollowsTheViewDirection) {
  Mat3& view =
      guest_ref<RenderView>(guest_ref<CameraController>(resolve_handle(player_object_handle(0))).view.view).orientation;
  view.m[0][2] = 0.6f;
  view.m[2][2] = 0.8f;
  const uint32_t along = candidate_at(70, {36, 0, 48});
  candidate_at(70, {-18, 0, 24});
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), along);
}

// The view is player 0's only while player 0 controls the entity; otherwise player 1's. Player 0
// looking away (-z) and controlling nothing, player 1 looking along +z: the candidate ahead is
// found until player 0 takes the entity.
TEST_F(FamilyALock, TheViewIsPlayerOnesWhilePlayerZeroDoesNotControlTheEntity) {
  const auto camera = [](uint32_t player) -> CameraController& {
    return guest_ref<CameraController>(resolve_handle(player_object_handle(player)));
  };
  const uint32_t second = create(1, 5);
  player_object_handle(1) = second;
  const uint32_t view = crt_calloc(1, sizeof(RenderView));
  guest_ref<RenderView>(view).orientation.m[2][2] = 1.0f;
  camera(1).view.view = view;
  camera(1).entity = entity_;
  guest_ref<RenderView>(camera(0).view.view).orientation.m[2][2] = -1.0f;
  camera(0).entity = 0;
  const uint32_t ahead = candidate_at(70, {0, 0, 50});
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), ahead);
  camera(0).entity = entity_;
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), 0u);
  player_object_handle(1) = 0;
}

// A candidate on the entity itself has no direction (its dot product is 0): a cone wider than a
// right angle takes it.
TEST_F(FamilyALock, CandidateOnTheEntityItself) {
  guest_write<float>(guest_read<uint32_t>(b().set_params + 0x24), 120.0f);
  const uint32_t on = candidate_at(70, {0, 0, 0});
  EXPECT_EQ(family_a_find_target(entity_, body_, 0), on);
}

namespace {

// The lock with the entity's model: aim record 0 on node 2 (a quarter turn about y: its third axis
// along +x), record 1 on node 1 (unturned), both off the origin; the instance a quarter turn about
// z, so that record 0's node looks along +y in the world.
class FamilyALockAlongNode : public FamilyALock, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    FamilyALock::SetUp();
    start();
    Mat4 turned = model_test::translation(0.5f, 2, -1);
    turned.m[0][0] = 0;
    turned.m[0][2] = 1;
    turned.m[2][0] = -1;
    turned.m[2][2] = 0;
    definition("lock_rig",
               {{-1, model_test::translation(0, 1, 0)}, {0, model_test::translation(0, 1, 1)}, {0, turned}});
    model_ = model("lock_rig");
    head(model_).rotation = Mat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    GuestStackFrame f;
    const uint32_t records = f.alloc(2 * sizeof(NodeAimRecord));
    guest_write(records, node_aim_record(2, AIM_ACTIVE, {}, {}, 0));
    guest_write(records + sizeof(NodeAimRecord), node_aim_record(1, AIM_ACTIVE, {}, {}, 0));
    model_set_aim_records(model_, 2, records);
    b().base.model = model_;
  }
  void TearDown() override {
    stop();
    FamilyALock::TearDown();
  }
  uint32_t model_ = 0;
};

}  // namespace

// A lost lock is searched again along aim record 0's node as the instance turns it (+y), not along
// the view (+z), record 1's node (+z), the node unturned (+x) or turned the other way (-y), and
// along +x once the instance stands unturned; on the root node it is the instance's own axis;
// with record 0 on no node there is no direction and no lock.
TEST_F(FamilyALockAlongNode, LostLockIsSearchedAlongTheAimingNode) {
  const uint32_t along = candidate_at(70, {4, 80, 0});
  candidate_at(70, {0, -60, 0});
  const uint32_t unturned = candidate_at(73, {70, 0, 0});
  candidate_at(73, {-70, 0, 0});
  const uint32_t ahead = candidate_at(73, {0, 0, 50});
  const uint32_t lost = candidate_at(70, {0, 30, 0});
  destroy_object(lost);
  b().base.flags = ENTITY_FLAG_FIRE_SECONDARY;
  b().locked_target = lost;
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, along);
  // With the instance unturned the same node looks along +x: the direction's first component
  // counts as much as the others.
  const Mat3 turned = head(model_).rotation;
  head(model_).rotation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  b().locked_target = lost;
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, unturned);
  head(model_).rotation = turned;
  b().locked_target = lost;
  inst(model_).aims[0].node = 0;  // the root, unturned in its pose: along the instance's +z
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, ahead);
  b().locked_target = lost;
  inst(model_).aims[0].node = -1;
  family_a_update_target(entity_, body_);
  EXPECT_EQ(b().locked_target, 0u);
}
