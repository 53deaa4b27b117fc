// The small routines of the unit routine tables: kind requests with their conditions and timer
// resets, the order-code and path-point steps, the target clear while linking, the side word.
#include <gtest/gtest.h>

#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/gameplay_services_constants.h"
#include "generated/gameplay_services/unit_definitions.h"
#include "generated/object_framework/actor_info.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/world_objects.h"
#include "generated/behaviours/behaviour_records.h"
#include "generated/math/math_constants.h"
#include "generated/object_framework/class_registration.h"
#include "generated/terrain_object/terrain_object.h"
#include "sdk/crt/crt_heap.h"
#include "runtime/guest_cpu.h"
#include "tests/generated/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class UnitRoutineEntries : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    e_ = spawn();
    u_ = unit(e_);
    actor_def_alloc(u_);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  ActorDefinition& d() { return guest_ref<ActorDefinition>(actor_def_entry(u_)); }
  uint32_t b() { return resolve_handle(e_); }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitRoutineEntries, KindRequestsRecordTheirKindUnderTheirConditions) {
  using Routine = void (*)(uint32_t, uint32_t, float);
  struct Case {
    Routine routine;
    uint32_t status;      // flag word B before the call
    uint32_t kind;        // requested afterwards (99: none)
    bool reset;           // the timer's second counter cleared
    bool keeps_steps;     // the elapsed counter kept across the reset
    bool clears_target;
    uint32_t status_after;  // flag word B without the kind-pending bit
  };
  constexpr uint32_t NONE = 99;
  const Case cases[] = {
      {unit_request_kind_1, 0, 1, true, false, true, 0},
      {unit_request_kind_3, 0, 3, true, true, false, 0},
      {unit_request_kind_2, 0, NONE, false, true, false, 0},  // the kind check does not give 1
      {unit_request_kind_4, 0, 4, true, false, false, 0},
      {unit_request_kind_5, 0, 5, true, false, false, 0},
      {unit_request_kind_7, 0, 7, true, false, true, 0},
      {unit_request_kind_7, 0x1, NONE, false, true, false, 0x1},  // follows its squad
      {unit_request_kind_8, 0, 8, true, false, false, 0},
      {unit_request_kind_8, 0x20000, NONE, false, true, false, 0x20000},
      {unit_request_kind_9, 0x20000, NONE, false, true, false, 0x20000},
      {unit_request_kind_9, 0, 9, true, false, false, 0},
      {unit_request_kind_10, 0, 10, true, false, false, 0},
      {unit_request_kind_11, 0, 11, true, false, false, 0},
      {unit_request_kind_12, 0, 12, true, false, false, 0},
  };
  for (const Case& c : cases) {
    d().requested_kind = NONE;
    r().status = c.status, r().steps_a = 5, r().steps_b = 6, r().target = 0x1234;
    c.routine(u_, b(), 0.0f);
    EXPECT_EQ(d().requested_kind, c.kind) << c.kind;
    EXPECT_EQ(r().steps_b, c.reset ? 0u : 6u) << c.kind;
    EXPECT_EQ(r().steps_a, c.keeps_steps ? 5u : 0u) << c.kind;
    EXPECT_EQ(r().target, c.clears_target ? 0u : 0x1234u) << c.kind;
    EXPECT_EQ(r().status & ~UNIT_STATUS_KIND_PENDING, c.status_after) << c.kind;
  }
  // Kind 4 lets the unit leave its squad's following bit after it requested.
  d().requested_kind = NONE;
  r().status = 0x1;
  unit_request_kind_4(u_, b(), 0.0f);
  EXPECT_EQ(r().status & 0x1, 0u);
  // The previous kind, and kind 3 only with a body.
  d().previous_kind = 6;
  unit_request_previous_kind(u_, b(), 0.0f);
  EXPECT_EQ(d().requested_kind, 6u);
  unit_request_kind_3(u_, 0, 0.0f);
  EXPECT_EQ(d().requested_kind, 6u);
}

TEST_F(UnitRoutineEntries, PathPointTargetClearAndSideWord) {
  // The next path point moves on only while a path is attached; the timer is reset either way.
  r().route_point = 2, r().steps_b = 4;
  unit_next_path_point(u_, b(), 0.0f);
  EXPECT_EQ(r().route_point, 2);
  EXPECT_EQ(r().steps_b, 0u);
  r().route = 0x5555;
  unit_next_path_point(u_, b(), 0.0f);
  EXPECT_EQ(r().route_point, 3);
  // The target goes while the entity holds more than one link.
  r().target = 0x77;
  for (const int16_t links : {1, 2}) {
    body(e_).link.count = links;
    unit_clear_target_if_linking(u_, b(), 0.0f);
    EXPECT_EQ(r().target, links > 1 ? 0u : 0x77u);
  }
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  for (const uint32_t flags : {0x0u, 0x200u, 0x1FFu}) {
    guest_write<int32_t>(word, 7);
    set_side_word(flags, word);
    EXPECT_EQ(guest_read<int32_t>(word), flags & 0x200 ? -1 : 1) << flags;
  }
  set_side_word(0x200, 0);  // no word: nothing written
}

}  // namespace

namespace {

using namespace entity_test;

TEST_F(UnitRoutineEntries, ThePathFollowerTakesThePathsPointsAndItsOptions) {
  register_clssys_classes();
  add_class(WORLD_GROUP, 14, 0x200);
  add_test_class(11, ClassRole{make_class_block({.collision_radius = 1.5f})});
  plant(FLOAT_FOUR_ADDR, 2.0f);
  plant(PATH_FOLLOW_REACH_VARIANT_ADDR, 3.0f);
  const uint32_t e = spawn({}, 11), u = unit(e);
  actor_def_alloc(u);
  ActorInfoRecord& rr = guest_ref<ActorInfoRecord>(u);
  const uint32_t bb = resolve_handle(e);
  // No path: nothing. A locked unit, or one that is moving: nothing.
  unit_follow_path(u, bb, 0.0f);
  EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  rr.route = create(WORLD_GROUP, 14, 0);
  // The path's points: three along x.
  const uint32_t points = handle_field_d0_ptr(rr.route), array = crt_calloc(3, 32);
  for (uint32_t i = 0; i < 3; ++i) guest_write(array + 32 * i, Vec3{10.0f * static_cast<float>(i), 0, 5});
  guest_write<int32_t>(points, 3);
  guest_write<uint32_t>(points + 8, array);
  for (const auto& [flags, status] : {std::pair{0x40u, 0u}, {0u, 0x4u}}) {
    rr.flags = flags | 0x1, rr.status = status;
    unit_follow_path(u, bb, 0.0f);
    EXPECT_EQ(body(e).behaviour_handles[0], 0u);
  }
  struct Case {
    uint32_t status;
    uint32_t moves;  // the path follower's flags
    int32_t direction;
    float avoid, reach;
    uint32_t status_after;
  };
  for (const Case c : {Case{0x1 | 0x2 | 0x10 | 0x100, 0, 1, 10.0f, 3.0f, 0x4},
                       {0x1000 | 0x800 | 0x200, 0x2000 | 0x4000, -1, 10.0f, 3.0f, 0x1000 | 0x800 | 0x200 | 0x4},
                       {0x1000000 | 0x800000, 0x400, 1, 0.0f, 4.5f, 0x1000000 | 0x800000 | 0x4}}) {
    for (uint32_t& slot : body(e).behaviour_handles) destroy_object(slot), slot = 0;
    rr.flags = 0x1, rr.status = c.status, rr.movement_flags = 0x77, rr.installer_flags = 0x40;
    unit_follow_path(u, bb, 0.0f);
    const uint32_t follower = body(e).behaviour_handles[0], turn = body(e).behaviour_handles[1];
    ASSERT_EQ(handle_class(follower), 14u) << c.status;
    const Behaviour14Body& p = guest_ref<Behaviour14Body>(resolve_handle(follower));
    EXPECT_EQ(p.path, handle_field_d0_ptr(rr.route));
    EXPECT_EQ(p.direction, c.direction);
    EXPECT_EQ(p.avoid_weight, c.avoid);
    EXPECT_EQ(p.arrival_radius, c.reach);
    EXPECT_EQ(rr.movement_flags, c.moves);
    EXPECT_EQ(rr.installer_flags, 0x11u);  // set to 1; no linked object: the point bit
    ASSERT_EQ(handle_class(turn), 11u);
    EXPECT_EQ(rr.status & ~UNIT_STATUS_KIND_PENDING, c.status_after) << c.status;
  }
}

}  // namespace
