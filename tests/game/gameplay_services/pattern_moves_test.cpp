// The pattern anchors made at level start, the turned points of a pattern slot, and the pattern,
// pass, offset and mode moves that send a unit towards them with its target; the placement
// orders that move a unit to a placed position and turn it along the placed orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "tests/game/world_objects/world_entity_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using namespace entity_test;

constexpr uint32_t SIZED = 11;  // class size 1.5
constexpr Vec3 KIND1_POINT0{-600.0f, -4.0f, 400.0f}, KIND1_POINT3{-135.0f, -4.0f, 82.0f};

class PatternMoves : public world_test::WorldEntityTest {
 protected:
  void SetUp() override {
    WorldEntityTest::SetUp();
    register_clssys_classes();
    add_test_class(SIZED, ClassRole{make_class_block({.collision_radius = 1.5f, .class_value = 1})});
    e_ = spawn({.side = 1}, SIZED);
    u_ = unit(e_);
    actor_def_alloc(u_);
    r().usage_set = 0, r().usage_index = -1, r().pattern_step = 0;  // as a fresh record holds them
    t_ = spawn({.position = {0, 0, 300}, .side = -1}, SIZED);
    r().fixed_target = t_;
    plant(PATTERN_RANDOM_ANGLE_SCALE_ADDR, 0.0f);
    plant(PASS_VERTICAL_SCALE_ADDR, 5.0f);
    for (uint32_t i = 0; i < 3 * PATTERN_ROTATIONS_KIND_BYTES; i += 4) plant(PATTERN_ROTATIONS_ADDR + i, 0.0f);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t b() { return resolve_handle(e_); }
  PatternAnchor& anchor(uint32_t kind) {
    return guest_ref<PatternAnchor>(PATTERN_ANCHORS_ADDR + kind * sizeof(PatternAnchor));
  }
  void place_anchor(uint32_t kind, Vec3 at) {
    guest_ref<WorldObjectHead>(resolve_handle(anchor(kind).handle)).position[0] = at.x;
    guest_ref<WorldObjectHead>(resolve_handle(anchor(kind).handle)).position[1] = at.y;
    guest_ref<WorldObjectHead>(resolve_handle(anchor(kind).handle)).position[2] = at.z;
  }
  // The point the entity follows its target to (its primary slot's follower), if any.
  const Vec3* followed() {
    const uint32_t h = body(e_).behaviour_handles[0];
    if (!h || handle_class(h) != 13) return nullptr;
    return &guest_ref<Behaviour13Body>(resolve_handle(h)).offset;
  }
  void clear_orders() {
    for (uint32_t& slot : body(e_).behaviour_handles) destroy_object(slot), slot = 0;
    r().status = 0;
  }
  uint32_t at(Vec3 p) {
    const uint32_t a = frame_.alloc(sizeof(Vec3));
    guest_write(a, p);
    return a;
  }
  GuestStackFrame frame_;
  uint32_t e_ = 0, u_ = 0, t_ = 0;
};

uint32_t u_owner(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit).owner; }

void expect_near(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
  EXPECT_NEAR(got.z, want.z, 1e-3f);
}

TEST_F(PatternMoves, TheLevelStartMakesEachAnchorOnceWithItsEightPoints) {
  const uint32_t out = at({7, 7, 7});
  EXPECT_EQ(pattern_point(1, 0, 0, out), 0);  // no anchor yet: nothing written
  expect_near(guest_read<Vec3>(out), {7, 7, 7});
  guest_write<int32_t>(PATTERN_SLOT_COUNTS_1_ADDR + 8, 4);
  // The three words before each kind's counts are cleared with them; kind 2's, made already, stay.
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 0; w < 3; ++w)
      guest_write<uint32_t>(PATTERN_EXTRA_WORDS_ADDRS[k] + 4 * w, 0xA0B0C000u + 0x100 * k + w);
  anchor(2).created = 1;  // made already: left alone
  // The two words past each kind's six counts are not the anchor's: they stay.
  const uint32_t counts[3] = {PATTERN_SLOT_COUNTS_0_ADDR, PATTERN_SLOT_COUNTS_1_ADDR, PATTERN_SLOT_COUNTS_2_ADDR};
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 6; w < 8; ++w) guest_write<uint32_t>(counts[k] + 4 * w, 0x5EC0000u + 0x10 * k + w);
  level_setup_coordinates();
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 6; w < 8; ++w)
      EXPECT_EQ(guest_read<uint32_t>(counts[k] + 4 * w), 0x5EC0000u + 0x10 * k + w) << k << w;
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t w = 0; w < 3; ++w)
      EXPECT_EQ(guest_read<uint32_t>(PATTERN_EXTRA_WORDS_ADDRS[k] + 4 * w), k == 2 ? 0xA0B0C000u + 0x100 * k + w : 0u)
          << k << w;
  ASSERT_NE(anchor(0).handle, 0u);
  ASSERT_NE(anchor(1).handle, 0u);
  EXPECT_EQ(anchor(2).handle, 0u);
  EXPECT_EQ(anchor(1).created, 1u);
  EXPECT_EQ(guest_read<int32_t>(PATTERN_SLOT_COUNTS_1_ADDR + 8), 0);  // the counts start afresh
  EXPECT_EQ(handle_class(anchor(1).handle), 14u);
  // Each anchor is made from a cleared record: at the origin, under no parent, unturned.
  for (uint32_t k = 0; k < 2; ++k) {
    const WorldObjectHead h = guest_read<WorldObjectHead>(resolve_handle(anchor(k).handle));
    EXPECT_EQ(h.parent, 0u) << k;
    EXPECT_EQ(std::vector<float>(h.position, h.position + 3), std::vector<float>(3, 0.0f)) << k;
    EXPECT_EQ(std::vector<float>(h.orientation, h.orientation + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}))
        << k;
  }
  const uint32_t points = handle_field_d0_ptr(anchor(1).handle);
  EXPECT_EQ(guest_read<int32_t>(points), 8);
  const uint32_t first = anchor(1).handle;
  level_setup_coordinates();
  EXPECT_EQ(anchor(1).handle, first);

  // Unturned, a point is the anchor point plus the anchor's position; steps and slots out of
  // range write nothing.
  place_anchor(1, {10, 20, 30});
  ASSERT_EQ(pattern_point(1, 2, 3, out), 1);
  expect_near(guest_read<Vec3>(out), {KIND1_POINT3.x + 10, KIND1_POINT3.y + 20, KIND1_POINT3.z + 30});
  struct Case {
    int32_t kind, index, step;
  };
  for (const Case c : {Case{1, 6, 0}, {1, 0, 8}, {1, -1, 0}, {1, 0, -1}, {3, 0, 0}, {-1, 0, 0}, {2, 0, 0}}) {
    guest_write(out, Vec3{7, 7, 7});
    EXPECT_EQ(pattern_point(c.kind, c.index, c.step, out), 0) << c.kind << " " << c.index << " " << c.step;
    expect_near(guest_read<Vec3>(out), {7, 7, 7});
  }
  // An anchor that holds fewer points than the steps is not read past its last point.
  guest_write<int32_t>(points, 3);
  guest_write(out, Vec3{7, 7, 7});
  EXPECT_EQ(pattern_point(1, 0, 3, out), 0);
  expect_near(guest_read<Vec3>(out), {7, 7, 7});
  EXPECT_EQ(pattern_point(1, 0, 2, out), 1);
  // An anchor whose object is gone (its handle still kept) has no body and no points: it answers
  // 0 and writes nothing.
  destroy_object(anchor(1).handle);
  ASSERT_NE(anchor(1).handle, 0u);
  guest_write(out, Vec3{7, 7, 7});
  EXPECT_EQ(pattern_point(1, 0, 2, out), 0);
  expect_near(guest_read<Vec3>(out), {7, 7, 7});
}

TEST_F(PatternMoves, ASlotsRotationTurnsItsPointsAboutTheAnchor) {
  level_setup_coordinates();
  // Slot 4 of kind 1 turns its points by a heading of 90 degrees: (x, y, z) becomes (z, y, -x).
  plant(PATTERN_ROTATIONS_ADDR + PATTERN_ROTATIONS_KIND_BYTES + 4 * 12, 90.0f);
  const uint32_t out = at({});
  ASSERT_EQ(pattern_point(1, 4, 0, out), 1);
  expect_near(guest_read<Vec3>(out), {KIND1_POINT0.z, KIND1_POINT0.y, -KIND1_POINT0.x});
  // Kind 0 takes only the entry's first angle and draws the other two (scaled to nothing here).
  plant(PATTERN_ROTATIONS_ADDR + 12 + 4, 90.0f);  // slot 1's second angle: not used
  plant(PATTERN_ROTATIONS_ADDR + 12, 180.0f);
  ASSERT_EQ(pattern_point(0, 1, 1, out), 1);
  expect_near(guest_read<Vec3>(out), {-80.0f, 2.0f, -120.0f});
}

TEST_F(PatternMoves, PatternMovesWalkTheSlotsStepsAndPickAgainAfterEight) {
  level_setup_coordinates();
  place_anchor(1, {0, 0, 0});
  for (int32_t i = 0; i < 9; ++i) {
    clear_orders();
    pattern_move_1(u_, b(), t_);
    ASSERT_NE(followed(), nullptr) << i;
    EXPECT_EQ(r().usage_set, 1);
    EXPECT_EQ(r().pattern_step, i % 8) << i;
    // The point of the step, lifted by twice the class size; the turn goes towards it.
    const Vec3 want = guest_read<Vec3>(guest_read<uint32_t>(handle_field_d0_ptr(anchor(1).handle) + 8) +
                                       static_cast<uint32_t>(i % 8) * 32);
    expect_near(*followed(), {want.x, want.y + 3.0f, want.z});
    EXPECT_EQ(guest_ref<Behaviour13Body>(resolve_handle(body(e_).behaviour_handles[0])).target, t_);
    expect_near(guest_ref<Behaviour11Body>(resolve_handle(body(e_).behaviour_handles[1])).point, *followed());
  }
  EXPECT_EQ(r().usage_index, 1);  // the ninth move picked the least-used slot again: slot 0 is held
  EXPECT_EQ(guest_read<int32_t>(PATTERN_SLOT_COUNTS_1_ADDR), 0);
  EXPECT_EQ(guest_read<int32_t>(PATTERN_SLOT_COUNTS_1_ADDR + 4), 1);
  // Without a target no move is made and the walk does not step on.
  clear_orders();
  pattern_move_1(u_, b(), 0);
  EXPECT_EQ(followed(), nullptr);
  EXPECT_EQ(r().pattern_step, 0);
}

TEST_F(PatternMoves, AMoveOrderMarksTheUnitAndRefusesALockedUnitOrNoTarget) {
  r().movement_flags = 0x3, r().installer_flags = 0x100, r().status = 0x10, r().move_order_word = 9;
  unit_issue_move(u_, b(), t_, at({1, 2, 3}));
  EXPECT_EQ(r().movement_flags, 0xF3u);
  EXPECT_EQ(r().installer_flags & 0x101, 0x101u);
  EXPECT_EQ(r().status, 0x2u | 0x4u);
  EXPECT_EQ(r().move_order_word, 0u);
  for (const uint32_t lock : {0x40u, 0u}) {
    clear_orders();
    r().flags = lock | 0x1;
    unit_issue_move(u_, b(), lock ? t_ : 0, at({1, 2, 3}));
    EXPECT_EQ(body(e_).behaviour_handles[0], 0u);
    EXPECT_EQ(r().status, 0u);
  }
}

TEST_F(PatternMoves, APassGoesBeyondTheTargetByARandomReach) {
  // The target straight ahead on z: the goal lies beyond it at 600 + r (a class with a value) or
  // 900 + r (none), with the same draw; the vertical part scales the (zero) height difference.
  struct Case {
    bool valued;
    float base;
  };
  const uint32_t plain = spawn({.position = {0, 0, 300}, .side = -1});
  for (const Case c : {Case{true, 600.0f}, Case{false, 900.0f}}) {
    clear_orders();
    guest_write<uint32_t>(RANDOM_SEED_1_ADDR, 1234);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
    const uint32_t r_draw = (random_int() % 300);
    guest_write<uint32_t>(RANDOM_SEED_1_ADDR, 1234);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
    pass_beyond_target(u_, b(), c.valued ? t_ : plain);
    expect_near(r().placement_point, {0, 0, 300 + c.base + static_cast<float>(r_draw)});
    ASSERT_NE(followed(), nullptr);
  }
}

// A target up and to the side: the reach carries the goal on across the ground, while the height
// rises past the target's only by the vertical scale (5) times the direction's rising part.
TEST_F(PatternMoves, APassRisesBeyondTheTargetByTheVerticalScale) {
  const uint32_t high = spawn({.position = {-300, 400, 0}, .side = -1});
  guest_write<uint32_t>(RANDOM_SEED_1_ADDR, 77);
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
  const float reach = 900.0f + static_cast<float>(random_int() % 300);
  guest_write<uint32_t>(RANDOM_SEED_1_ADDR, 77);
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
  pass_beyond_target(u_, b(), high);
  expect_near(r().placement_point, {-300 - 0.6f * reach, 400 + 0.8f * 5.0f, 0});
}

TEST_F(PatternMoves, TheModeRoutineChoosesTheMoveAndThePatternKindByTheTargetsSpeed) {
  level_setup_coordinates();
  plant(PATTERN_SPEED_FAST_SQ_ADDR, 100.0f);
  plant(PATTERN_SPEED_MEDIUM_SQ_ADDR, 25.0f);
  // The squared speed over all three axes: above 100 fast, above 25 medium, else (and not a number) slow.
  struct Case {
    Vec3 velocity;
    int32_t kind;
  };
  for (const Case c : {Case{{11, 0, 0}, 2},
                       {{6, 0, 9}, 2},
                       {{0, 8, 8}, 2},
                       {{0, 6, 6}, 1},
                       {{10, 0, 0}, 1},
                       {{0, 0, 6}, 1},
                       {{3, 0, 5.5f}, 1},
                       {{0, 3, 4}, 0},
                       {{NAN, 0, 0}, 0}}) {
    SCOPED_TRACE(testing::Message() << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
    clear_orders();
    r().usage_set = -1, r().usage_index = -1;
    body(t_).velocity = c.velocity;
    unit_move_by_mode_assigned(u_, b(), 3.0f);
    EXPECT_EQ(r().usage_set, c.kind);
    EXPECT_NE(followed(), nullptr);
  }
  // Mode 1: the offset move; mode 2: the pass (the goal word changes); other modes nothing.
  clear_orders();
  unit_move_by_mode_assigned(u_, b(), 1.9f);
  ASSERT_NE(followed(), nullptr);
  expect_near(*followed(), {0, 0, 150});
  clear_orders();
  r().placement_point = {};
  unit_move_by_mode_assigned(u_, b(), 2.0f);
  EXPECT_GT(r().placement_point.z, 800.0f);
  clear_orders();
  unit_move_by_mode_assigned(u_, b(), 4.0f);
  EXPECT_EQ(followed(), nullptr);
  // A unit held by flag B 0x20001 does nothing.
  r().status = 0x20000;
  unit_move_by_mode_assigned(u_, b(), 1.0f);
  EXPECT_EQ(followed(), nullptr);
}

// A pattern move on a target of another group than the entities and the large objects (group 5),
// here a live world object, takes no move at all.
TEST_F(PatternMoves, APatternMoveOnAWorldObjectTargetTakesNoMove) {
  level_setup_coordinates();
  const uint32_t world = anchor(2).handle;
  ASSERT_TRUE(is_object_alive(world));
  r().fixed_target = world;
  r().usage_set = -1, r().usage_index = -1;
  unit_move_by_mode_assigned(u_, b(), 3.0f);
  EXPECT_EQ(r().usage_set, -1);
  EXPECT_EQ(followed(), nullptr);
  // The same unit on its entity target does take the pattern move.
  r().fixed_target = t_;
  unit_move_by_mode_assigned(u_, b(), 3.0f);
  EXPECT_EQ(r().usage_set, 0);
  EXPECT_NE(followed(), nullptr);
}

// The assigned-target wrappers' own gates: a unit already moving takes no pattern move and no
// pass, but does take the offset move; a unit not moving takes each.
TEST_F(PatternMoves, AMovingUnitTakesOnlyTheOffsetMove) {
  level_setup_coordinates();
  place_anchor(1, {0, 0, 0});
  struct Case {
    const char* name;
    void (*move)(uint32_t);
    bool moving, ordered;
  };
  const Case cases[] = {
      {"pattern", pattern_move_assigned_0, false, true}, {"pattern", pattern_move_assigned_0, true, false},
      {"offset", offset_move_assigned, false, true},     {"offset", offset_move_assigned, true, true},
      {"pass", pass_move_assigned, false, true},         {"pass", pass_move_assigned, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.moving ? ", moving" : ""));
    clear_orders();
    r().usage_set = -1, r().usage_index = -1;
    if (c.moving) r().status = UNIT_STATUS_MOVING;
    c.move(u_);
    EXPECT_EQ(followed() != nullptr, c.ordered);
  }
}

// The linked-object wrappers: the same moves toward the object the entity's link names, none
// while it names nothing (the assigned target is not taken in its place).
TEST_F(PatternMoves, TheLinkedWrappersFollowTheLinkedObject) {
  level_setup_coordinates();
  place_anchor(1, {0, 0, 0});
  const uint32_t linked = spawn({.position = {40, 0, -250}, .side = -1}, SIZED);
  struct Case {
    const char* name;
    void (*move)(uint32_t);
  };
  const Case cases[] = {{"pattern 0", pattern_move_linked_0},
                        {"pattern 1", pattern_move_linked_1},
                        {"pattern 2", pattern_move_linked_2},
                        {"offset", offset_move_linked},
                        {"pass", pass_move_linked},
                        {"mode 1", [](uint32_t u) { unit_move_by_mode_linked(u, resolve_handle(u_owner(u)), 1.0f); }},
                        {"mode 3", [](uint32_t u) { unit_move_by_mode_linked(u, resolve_handle(u_owner(u)), 3.0f); }}};
  for (const bool with_link : {false, true}) {
    if (with_link) link_set_target(e_, b(), linked, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (with_link ? ", linked" : ", no link"));
      clear_orders();
      actor_def_set_value_12(u_, 0);
      r().usage_set = -1, r().usage_index = -1;
      c.move(u_);
      if (!with_link) {
        EXPECT_EQ(body(e_).behaviour_handles[0], 0u);
        continue;
      }
      ASSERT_NE(followed(), nullptr);
      EXPECT_EQ(guest_ref<Behaviour13Body>(resolve_handle(body(e_).behaviour_handles[0])).target, linked);
    }
  }
}

// ---------------------------------------------------------------- placement orders
TEST_F(PatternMoves, PlacementOrdersMoveAndFaceAndRecordTheirState) {
  const uint32_t p = frame_.alloc(sizeof(PlacementRecord));
  PlacementRecord& place = guest_ref<PlacementRecord>(p);
  place = {};
  place.position[0] = 40, place.position[2] = -20;
  // Turned off every axis (heading 60, pitch 20, roll 10): the facing is the orientation's
  // forward axis (its column 2), with each of the three angles read where it was written.
  const uint32_t orientation = p + offsetof(PlacementRecord, orientation);
  mat3_from_euler(orientation, 60.0f, 20.0f, 10.0f);
  const Vec3 forward{guest_read<float>(orientation + 8), guest_read<float>(orientation + 20),
                     guest_read<float>(orientation + 32)};
  ASSERT_GT(std::fabs(forward.y), 0.3f);
  struct Case {
    void (*order)(uint32_t, uint32_t, uint32_t);
    uint32_t lock;
    uint8_t flags;
    uint32_t state;  // 0: nothing ordered
  };
  for (const Case c : {Case{command_state_a, 0, 0, 0x1}, {command_state_b, 0, 0, 0x9}, {command_state_a, 0, 3, 0x45},
                       {command_state_b, 0x40, 3, 0x4D}, {command_state_a, 0x40, 1, 0}, {command_state_b, 0, 1, 0x49},
                       {command_state_a, 0, 2, 0x5}}) {
    clear_orders();
    r().order = 0x77, r().flags = c.lock | 0x1;
    place.flags = c.flags;
    {
      // The three angles stay inside the facing frame's blocks.
      StackFrameGuard guard;
      c.order(u_, b(), p);
      EXPECT_TRUE(guard.check().empty()) << guard.describe();
    }
    const uint32_t steer = body(e_).behaviour_handles[0], turn = body(e_).behaviour_handles[1];
    if (!c.state) {
      EXPECT_EQ(steer | turn, 0u);
      EXPECT_EQ(r().order, 0x77u);
      continue;
    }
    EXPECT_EQ(r().order, c.state) << int(c.flags);
    EXPECT_EQ(r().flags & 0x40, 0u);
    EXPECT_EQ(r().status & 0x4, 0x4u);
    ASSERT_NE(steer, 0u);
    expect_near(guest_ref<Behaviour10Body>(resolve_handle(steer)).target, {40, 0, -20});
    ASSERT_NE(turn, 0u);  // turned along the placed orientation
    expect_near(guest_ref<Behaviour11Body>(resolve_handle(turn)).vector, forward);
    EXPECT_EQ(r().installer_flags & 0x2, 0x2u);  // a turn by direction, not towards a point
  }
  // A unit that travels by markers finds no route in a level without markers: it is turned, but
  // with no steering behaviour in the first slot it is not moving and no order state is recorded.
  for (const auto order : {command_state_a, command_state_b}) {
    clear_orders();
    r().order = 0x77, r().flags = 0x8 | 0x1;
    place.flags = 3;
    order(u_, b(), p);
    EXPECT_EQ(body(e_).behaviour_handles[0], 0u);
    ASSERT_NE(body(e_).behaviour_handles[1], 0u);
    EXPECT_EQ(r().order, 0x77u);
    EXPECT_EQ(r().status & (UNIT_STATUS_MOVING | 0x400000u), 0x400000u);
  }
}

// The facing of a placement order is worked out in a guest stack frame of its own, after the move:
// when either block of that frame cannot be had the unit still walks to the placement and keeps the
// move's turn towards it, but is not turned along the placed orientation and records no order state.
TEST_F(PatternMoves, APlacementOrderWithoutItsFacingFrameRecordsNoOrderState) {
  const uint32_t p = frame_.alloc(sizeof(PlacementRecord));
  PlacementRecord& place = guest_ref<PlacementRecord>(p);
  place = {};
  place.position[0] = -12, place.position[2] = 33;
  place.flags = 2;
  const uint32_t orientation = p + offsetof(PlacementRecord, orientation);
  mat3_from_euler(orientation, -40.0f, 15.0f, 5.0f);
  const Vec3 forward{guest_read<float>(orientation + 8), guest_read<float>(orientation + 20),
                     guest_read<float>(orientation + 32)};
  uint32_t move_frames = 0;  // the stack blocks the move itself takes, before the facing frame
  {
    const FailingGuestAllocation count(0, FailingGuestAllocation::Kind::StackFrame);
    apply_command_flags(u_, b(), p + offsetof(PlacementRecord, position));
    move_frames = count.seen();
  }
  for (const uint32_t nth : {0u, move_frames + 1, move_frames + 2}) {
    clear_orders();
    r().order = 0x77, r().flags = 0x1;
    {
      const FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
      command_state_b(u_, b(), p);
    }
    const uint32_t steer = body(e_).behaviour_handles[0], turn = body(e_).behaviour_handles[1];
    ASSERT_NE(steer, 0u) << nth;
    expect_near(guest_ref<Behaviour10Body>(resolve_handle(steer)).target, {-12, 0, 33});
    ASSERT_NE(turn, 0u) << nth;
    const Behaviour11Body& t = guest_ref<Behaviour11Body>(resolve_handle(turn));
    if (nth == 0) {
      EXPECT_EQ(r().order, 0xDu);
      expect_near(t.vector, forward);
    } else {
      EXPECT_EQ(r().order, 0x77u) << nth;
      expect_near(t.point, {-12, 0, 33});
      expect_near(t.vector, {});
    }
  }
}

}  // namespace
