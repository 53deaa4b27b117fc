// The terrain object's unit helpers: the spawn request to the nearest unit spawner that answers
// units and has not made its limit, the test whether a target lies in front of an entity, and
// the engage order that gives a unit's entity the side-stepper against a target.
#include <gtest/gtest.h>

#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/mat3.h"
#include "game/math/rotation_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_object_bodies.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

using namespace entity_test;

// The spawn requests the spawners received: (spawner, sender).
struct Request {
  uint32_t spawner, sender;
  bool operator==(const Request&) const = default;
};
std::vector<Request> g_requests;
uint32_t request_noting_handler(uint32_t header, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_SPAWN_REQUEST) g_requests.push_back({guest_read<InstanceHeader>(header).handle, m.sender});
  return 1;
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(request_noting_handler, cdecl);

namespace {

constexpr uint32_t ORDERED = 11, FREE = 12;  // size 1.5, with and without the class order word

class UnitOrderHelpers : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    math_test::MathTest::plant_constants();
    register_clssys_classes();
    add_class(WORLD_GROUP, UNIT_SPAWNER_CLASS, sizeof(UnitSpawner), {.handler = request_noting_handler_routine_word()});
    add_test_class(ORDERED, ClassRole{make_class_block({.collision_radius = 1.5f, .class_value = 1})});
    add_test_class(FREE, ClassRole{make_class_block({.collision_radius = 1.5f, .class_value = 0})});
    plant(LERP_CORR_B_ADDR, 2.0f);  // the engage distance: 1.5 x 2
    g_requests.clear();
  }
  // A spawner of the mode that has made `made` of its `limit` units, with one spawn point: the
  // position the object queries give a spawner.
  uint32_t spawner(uint32_t mode, Vec3 at, int32_t made = 0, int32_t limit = 5) {
    const uint32_t h = create(WORLD_GROUP, UNIT_SPAWNER_CLASS);
    UnitSpawner& s = guest_ref<UnitSpawner>(resolve_handle(h));
    s.spawn_mode = mode, s.units_made = made, s.unit_limit = limit;
    s.points = crt_calloc(1, sizeof(SpawnPoint));
    s.point_count = 1;
    guest_ref<SpawnPoint>(s.points).position = at;
    return h;
  }
  // An entity facing along +z (its orientation's forward column).
  uint32_t facing_z(Vec3 at, uint32_t cls = TEST_CLASS) {
    const uint32_t e = spawn({.position = at}, cls);
    mat3_from_euler(resolve_handle(e) + offsetof(EntityBase, orientation), 0, 0, 0);
    return e;
  }
};

TEST_F(UnitOrderHelpers, TheNearestSpawnerThatAnswersUnitsAndCanSpawnIsAsked) {
  const uint32_t requester = spawn({.position = {0, 0, 0}});
  const uint32_t asker = spawn({.position = {100, 0, 0}});
  spawner(3, {5, 0, 0});        // another spawn mode
  spawner(5, {0, 0, 6}, 5, 5);  // at its limit
  const uint32_t far = spawner(5, {0, 0, 20});
  const uint32_t near = spawner(5, {12, 0, 0});
  spawner(5, {0, 0, -12});  // as near, but later in the pool
  request_nearest_spawner(requester, resolve_handle(requester));
  EXPECT_EQ(g_requests, (std::vector<Request>{{near, requester}}));
  // From elsewhere the distances change: the body's position is what counts, the sender stays.
  g_requests.clear();
  body(asker).position = {0, 0, 25};
  request_nearest_spawner(requester, resolve_handle(asker));
  EXPECT_EQ(g_requests, (std::vector<Request>{{far, requester}}));
  g_requests.clear();
  request_nearest_spawner(requester, 0);
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(UnitOrderHelpers, NoSpawnerIsAskedWhenNoneAnswersOrAllAreFull) {
  const uint32_t requester = spawn();
  request_nearest_spawner(requester, resolve_handle(requester));
  spawner(5, {1, 0, 0}, 2, 2);
  spawner(6, {2, 0, 0});
  spawner(5, {2e10f, 0, 0});  // beyond every distance a level has
  // Without spawn points a spawner has no position to be near by.
  guest_ref<UnitSpawner>(resolve_handle(spawner(5, {0, 0, 0}))).point_count = 0;
  request_nearest_spawner(requester, resolve_handle(requester));
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(UnitOrderHelpers, ATargetIsInFrontWhenItsDirectionIsWithinTheCosineLimit) {
  const uint32_t e = facing_z({0, 0, 0});
  guest_write<double>(IN_FRONT_COSINE_ADDR, 0.5);  // within 60 degrees of the facing
  struct Case {
    Vec3 at;
    uint32_t in_front;
  } cases[] = {{{0, 0, 10}, 1}, {{5, 0, 10}, 1}, {{10, 0, 5}, 0}, {{0, 0, -10}, 0}, {{10, 0, 10}, 1}};
  for (const Case& c : cases) {
    const uint32_t t = spawn({.position = c.at});
    EXPECT_EQ(target_in_front(resolve_handle(e), e, resolve_handle(t)), c.in_front) << c.at.x << " " << c.at.z;
  }
  // Off the origin the direction is the target's place less the entity's, on every axis.
  const Vec3 o{100, 5, -40};
  const uint32_t away = facing_z(o);
  const Case off[] = {{{5, 0, 10}, 1}, {{0, 8, 10}, 1}, {{0, 30, 10}, 0}, {{-12, 0, 5}, 0}, {{0, 0, -10}, 0}};
  for (const Case& c : off) {
    const uint32_t t = spawn({.position = {o.x + c.at.x, o.y + c.at.y, o.z + c.at.z}});
    EXPECT_EQ(target_in_front(resolve_handle(away), away, resolve_handle(t)), c.in_front)
        << c.at.x << " " << c.at.y << " " << c.at.z;
  }
  // The limit itself is not in front: straight ahead under a limit of 1.
  guest_write<double>(IN_FRONT_COSINE_ADDR, 1.0);
  const uint32_t ahead = spawn({.position = {o.x, o.y, o.z + 20}});
  EXPECT_EQ(target_in_front(resolve_handle(away), away, resolve_handle(ahead)), 0u);
  guest_write<double>(IN_FRONT_COSINE_ADDR, 0.5);
  // The target on the entity itself: a zero direction, in front only under a negative limit.
  const uint32_t same = spawn({.position = {0, 0, 0}});
  EXPECT_EQ(target_in_front(resolve_handle(e), e, resolve_handle(same)), 0u);
  guest_write<double>(IN_FRONT_COSINE_ADDR, -0.1);
  EXPECT_EQ(target_in_front(resolve_handle(e), e, resolve_handle(same)), 1u);
  // No target body, no entity body, or a dead handle: 0.
  EXPECT_EQ(target_in_front(resolve_handle(e), e, 0), 0u);
  EXPECT_EQ(target_in_front(0, e, resolve_handle(same)), 0u);
  EXPECT_EQ(target_in_front(resolve_handle(e), 0, resolve_handle(same)), 0u);
}

// A pitched entity looks up or down: the height of the direction counts as much as its other two
// axes. A target along the facing is in front; the same target mirrored in height is not.
TEST_F(UnitOrderHelpers, APitchedEntitysFrontTakesTheHeightOfTheDirection) {
  guest_write<double>(IN_FRONT_COSINE_ADDR, 0.5);
  const Vec3 o{-30, 12, 70};
  const uint32_t e = spawn({.position = o});
  mat3_from_euler(resolve_handle(e) + offsetof(EntityBase, orientation), 20.0f, 50.0f, 0);
  entity_update_facing(e, resolve_handle(e));
  const Vec3 f = body(e).facing_direction;
  ASSERT_GT(f.y * f.y, 0.4f) << "the facing climbs or falls steeply";
  const uint32_t along = spawn({.position = {o.x + 10 * f.x, o.y + 10 * f.y, o.z + 10 * f.z}});
  const uint32_t mirrored = spawn({.position = {o.x + 10 * f.x, o.y - 10 * f.y, o.z + 10 * f.z}});
  EXPECT_EQ(target_in_front(resolve_handle(e), e, resolve_handle(along)), 1u);
  EXPECT_EQ(target_in_front(resolve_handle(e), e, resolve_handle(mirrored)), 0u);
}

// Without stack room for the two directions, no target is in front, even one straight ahead.
TEST_F(UnitOrderHelpers, NoTargetIsInFrontWithoutStackRoom) {
  guest_write<double>(IN_FRONT_COSINE_ADDR, 0.5);
  const uint32_t e = facing_z({4, 0, -6});
  const uint32_t t = spawn({.position = {4, 0, 10}});
  ASSERT_EQ(target_in_front(resolve_handle(e), e, resolve_handle(t)), 1u);
  uint32_t in_front = 1;
  {
    const FailingGuestAllocation no_room(1, FailingGuestAllocation::Kind::StackFrame);
    in_front = target_in_front(resolve_handle(e), e, resolve_handle(t));
  }
  EXPECT_EQ(in_front, 0u);
}

TEST_F(UnitOrderHelpers, TheEngageOrderLeavesAFarTargetInFrontAlone) {
  guest_write<double>(IN_FRONT_COSINE_ADDR, 0.5);
  const uint32_t e = facing_z({0, 0, 0}, ORDERED), u = unit(e);
  actor_def_alloc(u);
  guest_ref<ActorInfoRecord>(u).kind = 0;  // no kind case: the factor is the side speed
  struct Case {
    Vec3 at;
    bool ordered;
  } cases[] = {
      {{0, 0, 2}, true},    // within the engage distance, in front
      {{0, 0, 3}, false},   // exactly at it, and in front
      {{0, 0, 20}, false},  // beyond it, in front
      {{20, 0, 0}, true},   // beyond it, to the side
      {{0, 0, -2}, true},   // within it, behind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.z);
    for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
    const uint32_t t = spawn({.position = c.at});
    unit_order_engage(e, resolve_handle(e), t, 0.8f);
    const uint32_t order = body(e).behaviour_handles[0];
    EXPECT_EQ(order != 0, c.ordered);
    if (!order) continue;
    EXPECT_EQ(handle_class(order), 9u);
    EXPECT_EQ(actor_def_value_12(u), 15u);  // the engage order code was taken
  }
  // A near target keeps its side-stepper: the threat and the side speed it was given.
  for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
  const uint32_t t = spawn({.position = {1, 0, 1}});
  unit_order_engage(e, resolve_handle(e), t, 0.6f);
  const uint32_t order = body(e).behaviour_handles[0];
  ASSERT_NE(resolve_handle(order), 0u);
  EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).threat, t);
  EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).side_speed, 0.6f);
  // It is the unit's own, and names no other receiver: its reports go to the unit.
  EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).head.owner, e);
  EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).head.report_to, 0u);
  // Ordered again, it keeps the side-stepper it holds, set up afresh for the new target.
  const uint32_t next = spawn({.position = {-1, 0, 1}});
  unit_order_engage(e, resolve_handle(e), next, 0.7f);
  EXPECT_EQ(body(e).behaviour_handles[0], order);
  ASSERT_NE(resolve_handle(order), 0u);
  EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).threat, next);
  EXPECT_EQ(guest_ref<Behaviour9Body>(resolve_handle(order)).side_speed, 0.7f);
}

TEST_F(UnitOrderHelpers, NoEngageOrderWithoutABodyAUnitOrTheClassOrderWord) {
  const uint32_t t = spawn({.position = {0, 0, 1}});
  const uint32_t plain = facing_z({0, 0, 0}, ORDERED);  // no unit record
  unit_order_engage(plain, resolve_handle(plain), t, 0.8f);
  EXPECT_EQ(body(plain).behaviour_handles[0], 0u);
  const uint32_t e = facing_z({0, 0, 0}, FREE), u = unit(e);
  actor_def_alloc(u);
  unit_order_engage(e, resolve_handle(e), t, 0.8f);
  EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  EXPECT_NE(actor_def_value_12(u), 15u);  // refused before the order code is asked for
  // A target whose position is not known (gone) gets no order.
  const uint32_t o = facing_z({0, 0, 0}, ORDERED);
  actor_def_alloc(unit(o));
  destroy_object(t);
  unit_order_engage(o, resolve_handle(o), t, 0.8f);
  EXPECT_EQ(body(o).behaviour_handles[0], 0u);
  const uint32_t near = spawn({.position = {0, 0, 1}});
  unit_order_engage(o, resolve_handle(o), near, 0.8f);
  EXPECT_NE(body(o).behaviour_handles[0], 0u);
}

}  // namespace
