// Instance heads: the routine table's bounds, tree membership by flags and boxes, flag
// inheritance, light lists, attachment and transforms, and the draw walk of a view.
#include <gtest/gtest.h>

#include <cmath>

#include "game/render_front_end/render_view.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/scene_objects/scene_fixture.h"

namespace scene_test {
namespace {

constexpr Box UNIT = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
constexpr Mat3 IDENTITY = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr Mat3 TURN_Y = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // a quarter turn about y

void expect_near(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

using InstancesTest = SceneTest;

TEST_F(InstancesTest, HandlesOutsideTheTableResolveToNothingAndRegistrationsThereAreRefused) {
  LogCapture log;
  const TestInstance& i = add(PLAIN_TYPE, UNIT, {0, 0, 0});
  EXPECT_EQ(scene_instance_resolve(i.handle), i.head);
  for (uint32_t handle : {0u, 0x00030001u, 0x00400001u, 0xFFFF0001u}) {
    EXPECT_EQ(scene_instance_resolve(handle), 0u);
    EXPECT_EQ(scene_instance_get_flags(handle), 0u);
    EXPECT_EQ(scene_instance_get_user_word(handle), 0u);
  }
  EXPECT_FALSE(log.contains("[ICALL]"));  // a type without a resolver is not called
  // Types from the table's size up have no row (the row just past its end is not read).
  EXPECT_NE(instance_interface(0x003F0001u), nullptr);
  EXPECT_EQ(instance_interface(0x00400001u), nullptr);
  EXPECT_EQ(instance_interface(0xFFFF0001u), nullptr);
  head(i).flags = 0x5;
  EXPECT_EQ(scene_instance_get_flags(i.handle), 0x5u);
  EXPECT_TRUE(log.contains("outside the table"));
  InstanceInterface r{};
  r.resolver = 0x1234;
  for (int32_t type : {64, 1000, -1}) register_instance_interface(type, r);
  EXPECT_EQ(log.count("register_instance_interface"), 3u);
  for (const InstanceInterface& e : scene_state().table) EXPECT_NE(e.resolver, 0x1234u);
  // The first row is the table's own: type 0 takes a record.
  r.resolver = 0x5678;
  register_instance_interface(0, r);
  EXPECT_EQ(scene_state().table[0].resolver, 0x5678u);
  EXPECT_EQ(log.count("register_instance_interface"), 3u);
  // Starting the module again forgets every registration: the type registered above resolves
  // nothing and no row of the table keeps a routine.
  shutdown_scene_objects();
  // Shut down, the scene has no trees: a ray through the instance's place meets nothing, and
  // shutting down again frees nothing twice.
  {
    GuestStackFrame f;
    const uint32_t ray = f.alloc<RayQuery>(), hit = f.alloc<RayHit>();
    guest_write<RayQuery>(ray, {{-5, 0, 0}, {1, 0, 0}, 10});
    guest_write<RayHit>(hit, {});
    EXPECT_EQ(scene_raycast(ray, 0, hit), 0);
    EXPECT_EQ(guest_read<RayHit>(hit).hit_handle, 0u);
  }
  LogCapture quiet;
  shutdown_scene_objects();
  EXPECT_TRUE(quiet.lines().empty());
  init_scene_objects();
  EXPECT_EQ(scene_instance_resolve(i.handle), 0u);
  for (const InstanceInterface& e : scene_state().table) {
    EXPECT_EQ(e.resolver, 0u);
    EXPECT_EQ(e.sphere_test, 0u);
  }
}

TEST_F(InstancesTest, FlagsAndBoxesDecideTreeMembership) {
  TestInstance& i = add(PLAIN_TYPE, UNIT, {5, 0, 5}, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  EXPECT_EQ(head(i).attach_point, -1);  // at no attach point
  EXPECT_EQ(head(i).draw_entry, 0u);
  EXPECT_EQ(head(i).query_entry, 0u);
  scene_instance_set_flags(i.handle, SCENE_NOT_QUERIED);
  ASSERT_NE(head(i).draw_entry, 0u);
  EXPECT_EQ(head(i).query_entry, 0u);
  const QuadtreeEntry& e = guest_ref<QuadtreeEntry>(head(i).draw_entry);
  EXPECT_EQ(e.user, i.head);
  EXPECT_FLOAT_EQ(e.sphere.x, 5.0f);
  EXPECT_FLOAT_EQ(e.sphere.radius, std::sqrt(12.0f) * 0.5f);
  // An empty query box gives no query entry when the bit clears.
  head(i).query_box = {{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}};
  scene_instance_set_flags(i.handle, 0);
  EXPECT_EQ(head(i).query_entry, 0u);
  // Turned round on one axis or two only, a box is not empty: its entry's radius is half its
  // diagonal and its centre the box's own, carried by the head's transform.
  const struct {
    Box box;
    float radius, z;
  } turned[] = {{{{-1, 2, -1}, {1, -2, 3}}, 3.0f, 6.0f},                   // |(2, -4, 4)| / 2
                {{{4, 4, 0}, {-4, -4, 1}}, std::sqrt(129.0f) / 2, 5.5f},  // |(-8, -8, 1)| / 2
                {{{0, 2, 3}, {1, -2, -3}}, std::sqrt(53.0f) / 2, 5.0f},  // |(1, -4, -6)| / 2
                {{{4, 4, 1}, {-4, -4, 1}}, std::sqrt(128.0f) / 2, 6.0f},  // flat in z: |(-8, -8, 0)| / 2
                {{{4, 2, 4}, {-4, 2, -4}}, std::sqrt(128.0f) / 2, 5.0f},  // flat in y
                {{{3, 4, 4}, {3, -4, -4}}, std::sqrt(128.0f) / 2, 5.0f}};  // flat in x
  for (const auto& t : turned) {
    scene_instance_set_query_box(i.handle, t.box);
    ASSERT_NE(head(i).query_entry, 0u);
    const QuadtreeEntry& q = guest_ref<QuadtreeEntry>(head(i).query_entry);
    EXPECT_FLOAT_EQ(q.sphere.radius, t.radius);
    EXPECT_FLOAT_EQ(q.sphere.z, t.z);
    head(i).query_box = {{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}};
    scene_instance_set_flags(i.handle, SCENE_NOT_QUERIED);
    scene_instance_set_flags(i.handle, 0);
  }
  scene_instance_set_query_box(i.handle, UNIT);
  EXPECT_NE(head(i).query_entry, 0u);
  scene_instance_set_flags(i.handle, SCENE_NOT_DRAWN);
  EXPECT_EQ(head(i).draw_entry, 0u);
  const SceneQuadtree& draw = guest_ref<SceneQuadtree>(scene_state().draw_tree);
  EXPECT_EQ(guest_ref<QuadtreeNode>(draw.nodes).count, 0);
  scene_instance_release(i.handle, i.head);
  EXPECT_EQ(head(i).query_entry, 0u);
  EXPECT_EQ(guest_ref<QuadtreeNode>(guest_ref<SceneQuadtree>(scene_state().query_tree).nodes).count, 0);
}

// A box shrunk to a point gives a sphere of exactly the smallest radius the tree keeps: the head
// keeps its entry, which the tree still counts, and a later box moves that same entry.
TEST_F(InstancesTest, APointBoxKeepsItsTreeEntry) {
  TestInstance& i = add(PLAIN_TYPE, UNIT, {5, 0, 5}, SCENE_NOT_DRAWN);
  const uint32_t entry = head(i).query_entry;
  ASSERT_NE(entry, 0u);
  scene_instance_set_query_box(i.handle, {{2, 3, 4}, {2, 3, 4}});
  EXPECT_EQ(head(i).query_entry, entry);
  EXPECT_EQ(guest_ref<QuadtreeEntry>(entry).sphere.radius, 0.0f);
  EXPECT_FLOAT_EQ(guest_ref<QuadtreeEntry>(entry).sphere.z, 9.0f);
  EXPECT_EQ(guest_ref<QuadtreeNode>(guest_ref<SceneQuadtree>(scene_state().query_tree).nodes).count, 1);
  scene_instance_set_query_box(i.handle, UNIT);
  EXPECT_EQ(head(i).query_entry, entry);
  EXPECT_FLOAT_EQ(guest_ref<QuadtreeEntry>(entry).sphere.radius, std::sqrt(12.0f) * 0.5f);
}

TEST_F(InstancesTest, ParentFlagsFlowDownExceptTheChildsOwnBits) {
  TestInstance& parent = add(PLAIN_TYPE, UNIT, {0, 0, 0});
  TestInstance& kept = add(PLAIN_TYPE, UNIT, {1, 0, 0}, SCENE_OWN_DRAWN | SCENE_NOT_DRAWN);
  TestInstance& follower = add(PLAIN_TYPE, UNIT, {2, 0, 0});
  ASSERT_EQ(scene_instance_attach(kept.handle, parent.handle, -1), 1);
  ASSERT_EQ(scene_instance_attach(follower.handle, parent.handle, -1), 1);
  EXPECT_EQ(head(kept).flags, SCENE_OWN_DRAWN | SCENE_NOT_DRAWN);
  scene_instance_set_flags(parent.handle, 0x20 | 0x1 | SCENE_NOT_QUERIED);
  EXPECT_EQ(head(kept).flags, SCENE_OWN_DRAWN | SCENE_NOT_DRAWN | 0x20 | 0x1 | SCENE_NOT_QUERIED);
  EXPECT_EQ(head(follower).flags, 0x20u | 0x1u | SCENE_NOT_QUERIED);
  EXPECT_EQ(head(follower).query_entry, 0u);
  EXPECT_NE(head(follower).draw_entry, 0u);
  EXPECT_EQ(head(kept).draw_entry, 0u);
  scene_instance_set_flags(parent.handle, SCENE_NOT_DRAWN);
  EXPECT_EQ(head(follower).draw_entry, 0u);
  EXPECT_NE(head(follower).query_entry, 0u);
}

TEST_F(InstancesTest, AttachedChildrenFollowTheirParentRigidly) {
  TestInstance& parent = add(PLAIN_TYPE, UNIT, {10, 0, 0});
  TestInstance& child = add(PLAIN_TYPE, UNIT, {12, 0, 0});
  TestInstance& own = add(PLAIN_TYPE, UNIT, {10, 0, 3}, SCENE_OWN_POSITION);
  ASSERT_EQ(scene_instance_attach(child.handle, parent.handle, -1), 1);
  ASSERT_EQ(scene_instance_attach(own.handle, parent.handle, -1), 1);
  expect_near(head(child).position, {12, 0, 0});  // attaching keeps the world placement
  EXPECT_EQ(head(parent).first_child, own.handle);  // the newest child heads the list
  EXPECT_EQ(head(own).next_sibling, child.handle);
  EXPECT_EQ(head(child).prev_sibling, own.handle);
  scene_instance_set_transform(parent.handle, TURN_Y, {0, 0, 0});
  expect_near(head(child).position, {0, 0, -2});  // turned about the parent with it
  expect_near({head(child).rotation.m[0][2], head(child).rotation.m[1][1], 0}, {1, 1, 0});
  expect_near(head(own).position, {10, 0, 3});  // keeps its world position ...
  EXPECT_FLOAT_EQ(head(own).rotation.m[0][2], 1.0f);  // ... but turns
  // The child's tree sphere followed it.
  const QuadtreeEntry& e = guest_ref<QuadtreeEntry>(head(child).draw_entry);
  EXPECT_NEAR(e.sphere.z, -2.0f, 1e-4f);
  // A new world transform of the child re-derives its offset for the next parent move.
  scene_instance_set_transform(child.handle, TURN_Y, {0, 0, -5});
  scene_instance_set_transform(parent.handle, IDENTITY, {1, 0, 0});
  expect_near(head(child).position, {6, 0, 0});
  // Detaching the parent's head child keeps the other linked.
  ASSERT_EQ(scene_instance_attach(own.handle, 0, -1), 1);
  EXPECT_EQ(head(parent).first_child, child.handle);
  EXPECT_EQ(head(child).prev_sibling, 0u);
  EXPECT_EQ(head(own).parent, 0u);
  // Released, the parent lets every child go: unlinked, at no attach point.
  ASSERT_EQ(scene_instance_attach(own.handle, parent.handle, 2), 1);
  scene_instance_release(parent.handle, parent.head);
  EXPECT_EQ(head(parent).first_child, 0u);
  for (const TestInstance* c : {&child, &own}) {
    EXPECT_EQ(head(*c).parent, 0u);
    EXPECT_EQ(head(*c).next_sibling, 0u);
    EXPECT_EQ(head(*c).prev_sibling, 0u);
    EXPECT_EQ(head(*c).attach_point, -1);
  }
  // A parent handle that names no instance takes no child: the attach is refused and the child
  // stays free.
  const uint32_t nobody = PLAIN_TYPE << 16 | 999u;
  ASSERT_EQ(scene_instance_resolve(nobody), 0u);
  EXPECT_EQ(scene_instance_attach(child.handle, nobody, 3), 0);
  EXPECT_EQ(head(child).parent, 0u);
  EXPECT_EQ(head(child).attach_point, -1);
}

// An attach point of the test's instances: point k sits k above the parent plus a lift that the
// test moves, as a model's posed node moves, with the parent's rotation.
float g_attach_lift = 0;
void lifted_attach_point(uint32_t handle, uint32_t index, uint32_t rotation, uint32_t position) {
  const SceneInstance& p = guest_ref<SceneInstance>(scene_instance_resolve(handle));
  guest_write(rotation, p.rotation);
  guest_write(position, Vec3{p.position.x, p.position.y + static_cast<float>(index) + g_attach_lift, p.position.z});
}

// A child at an attach point hangs on that point's frame, not on the parent's own: its offset is
// taken from the point, and it follows the point when the point moves; a child at no attach
// point keeps to the parent's own frame.
TEST_F(InstancesTest, AChildAtAnAttachPointFollowsThatPoint) {
  TestInstance& parent = add(PLAIN_TYPE, UNIT, {10, 0, 0});
  TestInstance& at_point = add(PLAIN_TYPE, UNIT, {12, 0, 0});
  TestInstance& plain = add(PLAIN_TYPE, UNIT, {10, 0, 4});
  InstanceInterface with_points = *instance_interface(parent.handle);
  with_points.attach_transform =
      dispatch_register_synthetic(&guest_adapter<&lifted_attach_point, guest_conv_cdecl>, "test attach point");
  register_instance_interface(static_cast<int32_t>(PLAIN_TYPE), with_points);
  g_attach_lift = 0;
  ASSERT_EQ(scene_instance_attach(at_point.handle, parent.handle, 2), 1);
  ASSERT_EQ(scene_instance_attach(plain.handle, parent.handle, -1), 1);
  EXPECT_EQ(head(at_point).attach_point, 2);
  expect_near(head(at_point).relative_position, {2, -2, 0});  // from the point at (10, 2, 0)
  expect_near(head(plain).relative_position, {0, 0, 4});
  g_attach_lift = 3;
  scene_instance_set_transform(parent.handle, IDENTITY, {0, 1, 0});
  expect_near(head(at_point).position, {2, 4, 0});  // the point is now at (0, 6, 0)
  expect_near(head(plain).position, {0, 1, 4});
  // Released, the child leaves its parent and its attach point.
  scene_instance_release(at_point.handle, at_point.head);
  EXPECT_EQ(head(parent).first_child, plain.handle);
  EXPECT_EQ(head(at_point).parent, 0u);
  EXPECT_EQ(head(at_point).attach_point, -1);
}

// A transform or flags written into a head in place (as a model's pose does) take effect on a
// refresh: the transform moves the tree entry and the children, the flags pass down; each only
// when asked for.
TEST_F(InstancesTest, RefreshReappliesTheHeadsTransformAndPassesItsFlagsDown) {
  TestInstance& a = add(PLAIN_TYPE, UNIT, {1, 0, 0});
  TestInstance& c = add(PLAIN_TYPE, UNIT, {4, 0, 0});
  ASSERT_EQ(scene_instance_attach(c.handle, a.handle, -1), 1);
  head(a).position = {11, 2, 0};
  head(a).flags = 0x1;
  scene_instance_refresh(a.handle, 0, 0);
  expect_near(head(c).position, {4, 0, 0});
  EXPECT_EQ(head(c).flags, 0u);
  scene_instance_refresh(a.handle, 1, 0);
  expect_near(head(c).position, {14, 2, 0});
  EXPECT_NEAR(guest_ref<QuadtreeEntry>(head(a).draw_entry).sphere.x, 11.0f, 1e-4f);
  EXPECT_EQ(head(c).flags, 0u);
  scene_instance_refresh(a.handle, 0, 1);
  EXPECT_EQ(head(c).flags, 0x1u);
  scene_instance_refresh(0x00030001u, 1, 1);  // no instance: nothing to do
  // A child refreshed at a position written in place goes there, but keeps its offset from the
  // parent: the parent's next move brings it back to that offset.
  head(c).position = {30, 2, 0};
  scene_instance_refresh(c.handle, 1, 0);
  EXPECT_NEAR(guest_ref<QuadtreeEntry>(head(c).draw_entry).sphere.x, 30.0f, 1e-4f);
  scene_instance_set_transform(a.handle, IDENTITY, {1, 0, 0});
  expect_near(head(c).position, {4, 0, 0});
  // The attach transform of a handle that names no instance leaves its outputs alone.
  Mat3 r = TURN_Y;
  Vec3 t{7, 8, 9};
  attach_point_transform(0x00030001u, -1, r, t);
  EXPECT_EQ(r.m[0][2], 1.0f);
  expect_near(t, {7, 8, 9});
}

TEST_F(InstancesTest, AttachingToItselfOrADescendantIsRefused) {
  TestInstance& a = add(PLAIN_TYPE, UNIT, {0, 0, 0});
  TestInstance& b = add(PLAIN_TYPE, UNIT, {1, 0, 0});
  TestInstance& c = add(PLAIN_TYPE, UNIT, {2, 0, 0});
  ASSERT_EQ(scene_instance_attach(b.handle, a.handle, -1), 1);
  ASSERT_EQ(scene_instance_attach(c.handle, b.handle, -1), 1);
  LogCapture log;
  EXPECT_EQ(scene_instance_attach(a.handle, c.handle, -1), 0);
  EXPECT_EQ(scene_instance_attach(a.handle, a.handle, -1), 0);
  EXPECT_EQ(log.count("refused"), 2u);
  EXPECT_EQ(head(a).parent, 0u);
  EXPECT_EQ(head(c).first_child, 0u);
  // A child that names no instance is not attached.
  const uint32_t first = head(a).first_child;
  EXPECT_EQ(scene_instance_attach(0x00030001u, a.handle, -1), 0);
  EXPECT_EQ(head(a).first_child, first);
  // Flags and transforms still reach the whole chain, and end.
  scene_instance_set_flags(a.handle, 0x1);
  EXPECT_EQ(head(c).flags, 0x1u);
  scene_instance_set_transform(a.handle, IDENTITY, {5, 0, 0});
  expect_near(head(c).position, {7, 0, 0});
}

// A transform hook that keeps its instance above the floor y = 0 (as a type that must not sink
// would), changing the transform it is given.
void keep_above_floor(uint32_t, uint32_t, uint32_t position) {
  Vec3& t = guest_ref<Vec3>(position);
  if (t.y < 0) t.y = 0;
}

// A child whose hook moves it keeps its offset from the parent: the parent's motion carries the
// child along without re-deriving that offset from where the hook left it, so when the parent comes
// back the child does too. The head and the tree entry take what the hook leaves.
TEST_F(InstancesTest, AChildsHookChangesItsPlacementButNotItsOffset) {
  constexpr uint32_t FLOOR_TYPE = 13;
  InstanceInterface r = scene_state().table[PLAIN_TYPE];
  r.transform_hook = dispatch_register_synthetic(&guest_adapter<&keep_above_floor, guest_conv_cdecl>, "floor");
  register_instance_interface(FLOOR_TYPE, r);
  TestInstance& parent = add(PLAIN_TYPE, UNIT, {0, 0, 0});
  TestInstance& child = add(FLOOR_TYPE, UNIT, {3, 2, 1});
  ASSERT_EQ(scene_instance_attach(child.handle, parent.handle, -1), 1);
  scene_instance_set_transform(parent.handle, IDENTITY, {0, -5, 0});
  expect_near(head(child).position, {3, 0, 1});  // held at the floor, not at y = -3
  EXPECT_NEAR(guest_ref<QuadtreeEntry>(head(child).draw_entry).sphere.y, 0.0f, 1e-4f);
  expect_near(head(child).relative_position, {3, 2, 1});
  scene_instance_set_transform(parent.handle, IDENTITY, {1, 0, 0});
  expect_near(head(child).position, {4, 2, 1});
}

// A child link whose handle no longer names an instance (the child went away without being
// detached) ends each walk over the children there: passing flags down, carrying a move down and
// letting the children go at release all finish without touching memory through it.
TEST_F(InstancesTest, AChildThatNoLongerResolvesEndsTheWalksOverTheChildren) {
  TestInstance& parent = add(PLAIN_TYPE, UNIT, {4, 1, -2});
  TestInstance& child = add(PLAIN_TYPE, UNIT, {6, 1, -2});
  ASSERT_EQ(scene_instance_attach(child.handle, parent.handle, -1), 1);
  const uint32_t gone = child.handle;
  child.handle = PLAIN_TYPE << 16 | 900u;
  ASSERT_EQ(scene_instance_resolve(gone), 0u);
  fill_low_guest_page();
  scene_instance_set_flags(parent.handle, 0x1);
  scene_instance_set_transform(parent.handle, TURN_Y, {-3, 0, 8});
  EXPECT_EQ(head(parent).first_child, gone);
  scene_instance_release(parent.handle, parent.head);
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(head(parent).first_child, 0u);
  EXPECT_EQ(head(parent).flags & 0x1u, 0x1u);
  expect_near(head(parent).position, {-3, 0, 8});
  expect_near(head(child).position, {6, 1, -2});  // the lost child was not moved
}

// Light lists of a test type: three places in the instance's user word's buffer.
uint32_t g_lights = 0;
uint32_t light_list(uint32_t, uint32_t out) {
  guest_write<uint32_t>(out, g_lights);
  return 3;
}

// Registers `type` as the plain type with that light list in both slots (or, with `first_slot`
// false, in the second alone) and gives the lists a fresh buffer of three places.
void register_lit_type(uint32_t type, bool first_slot = true) {
  InstanceInterface r = scene_state().table[PLAIN_TYPE];
  const uint32_t list = dispatch_register_synthetic(&guest_adapter<&light_list, guest_conv_cdecl>, "list");
  r.light_list_a = first_slot ? list : 0;
  r.light_list_b = list;
  register_instance_interface(type, r);
  g_lights = crt_calloc(3, 4);
}

TEST_F(InstancesTest, ReleaseGivesBackTheLightReferences) {
  constexpr uint32_t LIT_TYPE = 12;
  register_lit_type(LIT_TYPE);
  TestInstance& i = add(LIT_TYPE, UNIT, {0, 0, 0});
  guest_write<uint32_t>(g_lights, 0x00030001u);
  guest_write<uint32_t>(g_lights + 4, 0x00030002u);
  scene_instance_release(i.handle, i.head);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(guest_read<uint32_t>(g_lights + 4 * k), 0u) << k;
}

// A type with one light-list slot and none in the other: release and a hide give back the one
// list and call nothing in place of the empty slot (no failed call is counted).
TEST_F(InstancesTest, AnEmptyLightListSlotIsNeverCalled) {
  constexpr uint32_t HALF_LIT_TYPE = 13;
  register_lit_type(HALF_LIT_TYPE, false);
  TestInstance& i = add(HALF_LIT_TYPE, UNIT, {5, -2, 7});
  const uint64_t failed_calls = icall_unresolved_count();
  guest_write<uint32_t>(g_lights + 8, 0x00030003u);
  scene_instance_set_flags(i.handle, SCENE_NOT_DRAWN);
  EXPECT_EQ(guest_read<uint32_t>(g_lights + 8), 0u);
  guest_write<uint32_t>(g_lights, 0x00030001u);
  scene_instance_release(i.handle, i.head);
  EXPECT_EQ(guest_read<uint32_t>(g_lights), 0u);
  EXPECT_EQ(icall_unresolved_count(), failed_calls);
}

// An instance flagged to take no lights (0x2) is passed over by the gather on entering the draw
// tree and by the release on leaving it: its list keeps what it held (a handle that names no live
// light, which a gather would drop and a release would clear).
TEST_F(InstancesTest, AnInstanceThatTakesNoLightsLeavesItsListsAlone) {
  constexpr uint32_t LIT_TYPE = 14;
  register_lit_type(LIT_TYPE);
  TestInstance& i = add(LIT_TYPE, UNIT, {-6, 3, 2}, SCENE_NO_LIGHTS | SCENE_NOT_DRAWN);
  guest_write<uint32_t>(g_lights + 4, 0x00030002u);
  scene_instance_set_flags(i.handle, SCENE_NO_LIGHTS);
  EXPECT_NE(head(i).draw_entry, 0u);
  EXPECT_EQ(guest_read<uint32_t>(g_lights + 4), 0x00030002u);
  scene_instance_set_flags(i.handle, SCENE_NO_LIGHTS | SCENE_NOT_DRAWN);
  EXPECT_EQ(head(i).draw_entry, 0u);
  EXPECT_EQ(guest_read<uint32_t>(g_lights + 4), 0x00030002u);
  // Without the flag the same instance's gather drops the dead handle.
  scene_instance_set_flags(i.handle, 0);
  EXPECT_EQ(guest_read<uint32_t>(g_lights + 4), 0u);
}

// Draw-submit: notes each instance and its fully-inside flag.
std::vector<std::pair<uint32_t, uint32_t>> g_submitted;
void note_submit(uint32_t handle, uint32_t, uint32_t inside, uint32_t) { g_submitted.emplace_back(handle, inside); }

TEST_F(InstancesTest, TheDrawWalkSubmitsWhatTheViewSees) {
  InstanceInterface r = scene_state().table[PLAIN_TYPE];
  r.draw_submit = dispatch_register_synthetic(&guest_adapter<&note_submit, guest_conv_cdecl>, "submit");
  register_instance_interface(PLAIN_TYPE, r);
  const TestInstance& near_one = add(PLAIN_TYPE, UNIT, {0, 0, 20});
  const TestInstance& far_one = add(PLAIN_TYPE, UNIT, {3000, 0, 9000});
  add(PLAIN_TYPE, UNIT, {0, 0, -20});  // behind the eye
  const uint32_t view = crt_calloc(1, sizeof(RenderView));
  const uint32_t planes = view + offsetof(RenderView, camera_planes);
  setup_view_frustum(planes, 1.0f, 100.0f, -1.0f, 1.0f, 1.0f, -1.0f);
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc<Mat3>(), eye = frame.alloc<Vec3>();
  guest_write(rotation, IDENTITY);
  camera_world_planes(view + offsetof(RenderView, world_planes), planes, rotation, eye);
  g_submitted.clear();
  scene_draw_visible(view);
  ASSERT_EQ(g_submitted.size(), 1u);
  EXPECT_EQ(g_submitted[0], std::make_pair(near_one.handle, 1u));
  // Planes that hold everything: every instance, each fully inside, with no further test.
  PlaneSet all{};
  for (Plane& p : all.planes) p = {0, 0, 1, -1e30f};
  guest_write(view + offsetof(RenderView, world_planes), all);
  g_submitted.clear();
  scene_draw_visible(view);
  EXPECT_EQ(g_submitted.size(), 3u);
  for (auto [handle, inside] : g_submitted) EXPECT_EQ(inside, 1u);
  // Planes that hold nothing.
  for (Plane& p : all.planes) p = {0, 0, 1, 1e30f};
  guest_write(view + offsetof(RenderView, world_planes), all);
  g_submitted.clear();
  scene_draw_visible(view);
  EXPECT_TRUE(g_submitted.empty());
  (void)far_one;
}

}  // namespace
}  // namespace scene_test
