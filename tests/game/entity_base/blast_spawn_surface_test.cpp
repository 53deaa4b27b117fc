// What an entity does to the world around it: radius damage (by distance, or along a clear ray),
// the spawning of a data-driven object from its creation record, the facing angle and the ground
// and water effects.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_class_kit.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/water_type.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/guest_fixture.h"

namespace {

using namespace entity_test;

const Box UNIT_BOX{{-1, -1, -1}, {1, 1, 1}};

class Blast : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    add_test_class(TEST_CLASS, {.make_model = [this] { return box_model(UNIT_BOX); }});
  }
  uint32_t at(Vec3 p, uint32_t cls = TEST_CLASS) { return spawn({.position = p, .hit_points = 1000}, cls); }
  // A blast at `centre`; `exclusions` is the caller's list, which the blast may change. Two
  // words of the caller's own follow the list: the blast leaves them alone.
  void blast(Vec3 centre, float inner, float outer, std::vector<uint32_t>* exclusions = nullptr, int32_t mode = 0,
             uint32_t source = 0) {
    GuestStackFrame f;
    const uint32_t c = f.alloc(sizeof(Vec3));
    guest_write(c, centre);
    const uint32_t n = exclusions ? static_cast<uint32_t>(exclusions->size()) : 0;
    const uint32_t list = n ? f.alloc(4 * n + 8) : 0;
    for (uint32_t i = 0; i < n; ++i) guest_write(list + 4 * i, (*exclusions)[i]);
    if (n) guest_write(list + 4 * n, GUARD), guest_write(list + 4 * n + 4, GUARD + 1);
    damage_entities_in_radius(0x1234, source ? resolve_handle(source) : 0, c, 100, inner, outer, list,
                              static_cast<int32_t>(n), mode);
    for (uint32_t i = 0; i < n; ++i) (*exclusions)[i] = guest_read<uint32_t>(list + 4 * i);
    if (n) {
      EXPECT_EQ(guest_read<uint32_t>(list + 4 * n), GUARD);
      EXPECT_EQ(guest_read<uint32_t>(list + 4 * n + 4), GUARD + 1);
    }
  }
  static constexpr uint32_t GUARD = 0x600D0000;
  uint32_t hits(uint32_t e) { return test_body(e).damage_messages; }
  const DamagePayload& got(uint32_t e) { return test_body(e).last_payload; }
};

TEST_F(Blast, ByDistanceTheAmountFallsLinearlyFromTheInnerToTheOuterRadius) {
  const uint32_t centre = at({0, 0, 0}), inner = at({0, 2, 0}), mid = at({0, 0, 4}), outer = at({-6, 0, 0}),
                 beyond = at({7, 0, 0});
  blast({0, 0, 0}, 2, 6);
  const struct {
    uint32_t e;
    float amount;
    Vec3 vector;
  } want[] = {{centre, 100, {0, 0, 0}}, {inner, 100, {0, -1, 0}}, {mid, 50, {0, 0, -1}}, {outer, 0, {1, 0, 0}}};
  for (const auto& w : want) {
    ASSERT_EQ(hits(w.e), 1u) << w.amount;
    const DamagePayload& p = got(w.e);
    EXPECT_EQ(p.flags, 0x20u);
    EXPECT_EQ(p.attacker, 0x1234u);
    EXPECT_NEAR(p.amount, w.amount, 1e-4f);
    EXPECT_EQ(p.hit_instance, body(w.e).model);  // distance mode: the entity's own model
    EXPECT_EQ(p.hit_point.x, 0.0f);              // and the centre
    // The hit vector points from the entity back to the centre.
    EXPECT_EQ(p.hit_vector.x, w.vector.x);
    EXPECT_EQ(p.hit_vector.y, w.vector.y);
    EXPECT_EQ(p.hit_vector.z, w.vector.z);
  }
  EXPECT_EQ(hits(beyond), 0u);
  // Off the origin on every axis the distances run from the blast's centre.
  const uint32_t off = at({13, -7, 24});
  blast({13, -7, 20}, 2, 6);
  ASSERT_EQ(hits(off), 1u);
  EXPECT_NEAR(got(off).amount, 50.0f, 1e-4f);
  EXPECT_EQ(got(off).hit_point.z, 20.0f);
  EXPECT_EQ(got(off).hit_vector.z, -1.0f);
  EXPECT_EQ(hits(centre), 1u);
  // Inner and outer radius the same: an entity on that radius takes the whole amount.
  blast({0, 0, 0}, 4, 4);
  ASSERT_EQ(hits(mid), 2u);
  EXPECT_EQ(got(mid).amount, 100.0f);
  // On the centre the direction is all zeros, negated.
  EXPECT_TRUE(std::signbit(got(centre).hit_vector.x) && std::signbit(got(centre).hit_vector.z));
}

TEST_F(Blast, TheListedFamilyBAndHiddenEntitiesAreLeftOut) {
  add_test_class(70, {.make_model = [this] { return box_model(UNIT_BOX); }});
  const uint32_t a = at({1, 0, 0}), b = at({2, 0, 0}), c = at({3, 0, 0}), hidden = at({1, 1, 0});
  const uint32_t family_b = at({0, 1, 0}, 70);
  instance_modify_flags(body(hidden).model, 0x10, 0);
  // b is listed twice: the first copy is consumed by b, the second stays and does nothing more.
  std::vector<uint32_t> list{b, b, c};
  blast({0, 0, 0}, 0, 10, &list);
  EXPECT_EQ(hits(a), 1u);
  EXPECT_EQ(hits(b), 0u);
  EXPECT_EQ(hits(c), 0u);
  EXPECT_EQ(hits(hidden), 0u);
  EXPECT_EQ(hits(family_b), 0u);
  EXPECT_EQ(list, (std::vector<uint32_t>{b, c, c}));  // moved down in place; the tail keeps its word
  // A listed family-B entity consumes its copy although it was left out anyway.
  std::vector<uint32_t> by_b{family_b, 0xDEAD, 0xBEEF};
  blast({0, 0, 0}, 0, 10, &by_b);
  EXPECT_EQ(by_b, (std::vector<uint32_t>{0xDEAD, 0xBEEF, 0xBEEF}));
  EXPECT_EQ(hits(family_b), 0u);
  // An empty list excludes nothing.
  std::vector<uint32_t> none;
  blast({0, 0, 0}, 0, 10, &none);
  EXPECT_EQ(hits(b), 2u);
  EXPECT_EQ(hits(c), 2u);
  // A negative count excludes nothing and leaves the list alone.
  GuestStackFrame f;
  const uint32_t centre = f.alloc(sizeof(Vec3)), listed = f.alloc(8);
  guest_write(centre, Vec3{0, 0, 0});
  guest_write(listed, b);
  guest_write(listed + 4, c);
  damage_entities_in_radius(0x1234, 0, centre, 100, 0, 10, listed, -1, 0);
  EXPECT_EQ(hits(b), 3u);
  EXPECT_EQ(hits(c), 3u);
  EXPECT_EQ(guest_read<uint32_t>(listed), b);
  // A copy behind a word no entity consumes moves down only the words after it.
  const uint32_t a_hits = hits(a);
  std::vector<uint32_t> behind{0xDEAD, a, 0xBEEF, 0xF00D};
  blast({0, 0, 0}, 0, 10, &behind);
  EXPECT_EQ(behind, (std::vector<uint32_t>{0xDEAD, 0xBEEF, 0xF00D, 0xF00D}));
  EXPECT_EQ(hits(a), a_hits);
  EXPECT_EQ(hits(b), 4u);
  // Two listed entities: the second moves down into the first's place and is consumed there.
  std::vector<uint32_t> pair{b, c};
  blast({0, 0, 0}, 0, 10, &pair);
  EXPECT_EQ(hits(b), 4u);
  EXPECT_EQ(hits(c), 4u);
  EXPECT_EQ(pair, (std::vector<uint32_t>{c, c}));
}

// The blast walks a class's used slots only: a word past them that holds a live entity's handle
// (what the pool's unused memory may keep) is not a second entity to damage.
TEST_F(Blast, OnlyTheUsedSlotsOfAClassPoolAreVisited) {
  const uint32_t first = at({1, 0, 0}), second = at({0, 0, 2});
  const ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, TEST_CLASS));
  ASSERT_LT(d.used_slots, d.capacity);
  guest_write<uint32_t>(instance_record(d, static_cast<uint32_t>(d.used_slots)), second);
  blast({0, 0, 0}, 0, 10);
  EXPECT_EQ(hits(first), 1u);
  EXPECT_EQ(hits(second), 1u);
}

// And the registry's counted class slots only: a class in the slot just past the count (where
// the walkers of the object store stop too) is not visited, the last counted one is.
TEST_F(Blast, OnlyTheCountedClassSlotsOfTheRegistryAreVisited) {
  add_test_class(TEST_CLASS + 1, {.make_model = [this] { return box_model(UNIT_BOX); }});
  const uint32_t counted = at({1, 0, 0}), past = at({0, 0, 2}, TEST_CLASS + 1);
  ClassRegistry& r = guest_ref<ClassRegistry>(group_table_entry(ENTITY_GROUP));
  const int32_t count = r.slot_count;
  r.slot_count = static_cast<int32_t>(TEST_CLASS) + 1;
  blast({0, 0, 0}, 0, 10);
  r.slot_count = count;
  EXPECT_EQ(hits(counted), 1u);
  EXPECT_EQ(hits(past), 0u);
}

TEST_F(Blast, AlongTheRayAWallShieldsAndTheFallOffUsesTheDistanceToTheHit) {
  const uint32_t source = at({0, 0, 0});
  const uint32_t open = at({0, 0, 5}), shielded = at({5, 0, 0}), far = at({0, 0, -9});
  const uint32_t wall = box_model({{-0.2f, -2, -2}, {0.2f, 2, 2}}, {3, 0, 0});
  instance_modify_flags(wall, 0, 0x14);
  scene_instance_set_category_mask(wall, 1);
  std::vector<uint32_t> list{source};
  blast({0, 0, 0}, 2, 8, &list, 1, source);
  ASSERT_EQ(hits(open), 1u);
  // The ray meets the box's face at 4: 100 x (1 - (4 - 2) / (8 - 2)), not the 50 of the centre's 5.
  EXPECT_NEAR(got(open).amount, 100.0f * 2 / 3, 1e-3f);
  EXPECT_EQ(got(open).hit_instance, body(open).model);
  EXPECT_NEAR(got(open).hit_point.z, 4.0f, 1e-4f);
  EXPECT_EQ(got(open).hit_vector.z, -1.0f);
  EXPECT_EQ(hits(shielded), 0u);
  EXPECT_EQ(hits(far), 0u);
  EXPECT_EQ(hits(source), 0u);
  // By distance the wall is no shield.
  blast({0, 0, 0}, 2, 8);
  EXPECT_EQ(hits(shielded), 1u);
}

// ---------------------------------------------------------------- spawning
TEST_F(EntityTest, ACreationRecordCarriesTheArgumentsAndItsDefaults) {
  add_effect_class(3);
  GuestStackFrame f;
  // The box is followed by a word of the caller's own, which the record does not take.
  const uint32_t p = f.alloc(sizeof(Vec3)), m = f.alloc(sizeof(Mat3)), box = f.alloc(sizeof(Box) + 4);
  guest_write(p, Vec3{1, 2, 3});
  const Mat3 turned{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  guest_write(m, turned);
  guest_write(box, Box{{-1, -2, -3}, {4, 5, 6}});
  guest_write<uint32_t>(box + sizeof(Box), 0x5EED0001u);
  const uint32_t plain = spawn_with_params(3, 0x000C0011, 2, std::bit_cast<uint32_t>(1.5f), p, 0, 0);
  const uint32_t full = spawn_with_params(3, 0x000C0022, -1, 0, 0, m, box);
  ASSERT_NE(plain, 0u);
  ASSERT_NE(full, 0u);
  ASSERT_EQ(g_spawned.size(), 2u);
  const CreationRecord& a = g_spawned[0].record;
  EXPECT_EQ(g_spawned[0].handle, plain);
  EXPECT_EQ(a.position.y, 2.0f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.orientation.m[r][c], r == c ? 1.0f : 0.0f);
  EXPECT_EQ(a.magnitude, 1.5f);
  EXPECT_EQ(std::bit_cast<uint32_t>(a.box_min.y), 0x7F7FFFFFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(a.box_max.z), 0xFF7FFFFFu);
  EXPECT_EQ(a.parent_model, 0x000C0011u);
  EXPECT_EQ(a.parent_node, 2);
  const CreationRecord& b = g_spawned[1].record;
  EXPECT_EQ(b.position.x, 0.0f);
  EXPECT_EQ(b.orientation.m[2][0], -1.0f);
  EXPECT_EQ(b.box_min.z, -3.0f);
  EXPECT_EQ(b.box_max.x, 4.0f);
  EXPECT_EQ(b.parent_model, 0x000C0022u);
  EXPECT_EQ(b.parent_node, -1);
  // A class slot with no class makes nothing.
  EXPECT_EQ(spawn_with_params(9, 0, -1, 0, p, 0, 0), 0u);
  // Nor does a call whose creation record finds no room on the guest stack.
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::StackFrame; });
  const uint32_t refused = spawn_with_params(3, 0, -1, 0, 0, 0, 0);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(g_spawned.size(), 2u);
}

// A class list acquires and releases each class it names and passes over the empty places.
TEST_F(EntityTest, AGroupsClassListAcquiresAndReleasesTheClassesItNames) {
  add_effect_class(3);
  add_effect_class(6);
  auto count = [](uint32_t cls) {
    return guest_ref<ClassDescriptor>(class_descriptor_of(::EFFECT_GROUP, cls)).acquire_count;
  };
  const uint8_t list[] = {3, NO_ENTITY_CLASS, 6, 3};
  LogCapture log;
  acquire_group_classes(::EFFECT_GROUP, list);
  EXPECT_EQ(count(3), 2);
  EXPECT_EQ(count(6), 1);
  release_group_classes(::EFFECT_GROUP, std::span(list, 3));
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(count(6), 0);
  EXPECT_TRUE(log.lines().empty());  // the empty place names no class to check
}

// ---------------------------------------------------------------- facing angle
TEST_F(EntityTest, TheFacingAngleIsMeasuredInTheHorizontalPlane) {
  const uint32_t e = spawn({.position = {1, 0, 1}});
  EntityBase& b = body(e);
  b.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // forward along z
  struct Case {
    Vec3 point;
    float limit;
    uint32_t want;
  } cases[] = {
      {{1, 50, 11}, 1, 1},       // height does not count: straight ahead
      {{2, 0, 2}, 45.01f, 1},    // 45 degrees
      {{2, 0, 2}, 44.99f, 0},
      {{1, 0, -5}, 179.9f, 0},   // behind
      {{1, 9, 1}, 90.01f, 1},    // straight above: acos(0)
      {{1, 9, 1}, 89.99f, 0},
  };
  GuestStackFrame f;
  const uint32_t p = f.alloc(sizeof(Vec3));
  for (const Case& c : cases) {
    guest_write(p, c.point);
    EXPECT_EQ(entity_angle_to_point(e, resolve_handle(e), p, c.limit), c.want) << c.point.x << " " << c.limit;
  }
  // Without a point or without an entity the answer is 0, whatever the limit.
  EXPECT_EQ(entity_angle_to_point(e, resolve_handle(e), 0, 360), 0u);
  EXPECT_EQ(entity_angle_to_point(e, 0, p, 360), 0u);
}

// ---------------------------------------------------------------- surface effects

class SurfaceEffects : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    set_current_catalogue_index(0);
    // The level's terrain object: flat ground at 2.5 around the origin.
    terrain_ = make_flat_terrain_object(2.5f);
    ASSERT_NE(terrain_, 0u);
    add_effect_class(SURFACE_EFFECT_CLASS);
    add_effect_class(WAKE_EFFECT_CLASS);
    add_test_class(TEST_CLASS, {.make_model = [this] {
                     const uint32_t m = box_model(UNIT_BOX);
                     head(m).draw_box = UNIT_BOX;  // 2 high
                     return m;
                   }});
    game_clock_ms() = 66;
  }
  uint32_t mover(float y, Vec3 velocity, uint32_t flags = ENTITY_FLAG_GROUND_EFFECTS | ENTITY_FLAG_WATER_EFFECTS) {
    const uint32_t e = spawn({.position = {0, y, 0}});
    body(e).velocity = velocity;
    body(e).flags = flags;
    return e;
  }
  void run(uint32_t e, uint32_t mode) { entity_surface_effects(e, resolve_handle(e), mode); }
  // The water sounds played: each takes the next of the surface sound list (left empty).
  int32_t& sounds() { return class_data().surface_sound_list.cursor; }
  uint32_t terrain_ = 0;
};

// The ground effect stands on the ground below the entity, moved along x and z by the minor
// factor times the next two draws of the first random stream.
TEST_F(SurfaceEffects, TheGroundEffectIsMovedFromTheEntitysPlaceByTheNextTwoDraws) {
  const ScopedChosenValue minor(MINOR_FACTOR, 0.75f);
  const uint32_t e = mover(3, {0, 0, 1});
  body(e).position.x = 6;
  body(e).position.z = -5;
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  const F87 rx = random_float_b(), rz = random_float_b();
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
  run(e, 1);
  ASSERT_EQ(g_spawned.size(), 1u);
  const Vec3 at = g_spawned[0].record.position;
  EXPECT_EQ(at.x, (F87(6.0f) + F87(0.75f) * rx).to_float());
  EXPECT_EQ(at.y, 2.5f);
  EXPECT_EQ(at.z, (F87(-5.0f) + F87(0.75f) * rz).to_float());
  EXPECT_NE(at.x, 6.0f);
}

TEST_F(SurfaceEffects, OverGroundAFastOrForcedEntityLeavesOneEffectEverySecondStep) {
  const uint32_t slow = mover(3, {0, 0, 1});  // 0.5 above the ground, the class's top speed 10
  run(slow, 0);
  EXPECT_TRUE(g_spawned.empty());  // mode 0 wants speed
  run(slow, 1);
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0].cls, SURFACE_EFFECT_CLASS);
  EXPECT_EQ(g_spawned[0].record.position.y, 2.5f);  // on the ground
  EXPECT_LE(std::fabs(g_spawned[0].record.position.x), 1.0f);  // jittered by at most one unit
  EXPECT_EQ(g_spawned[0].record.magnitude, 0.5f);  // the wake length: half the horizontal speed
  EXPECT_EQ(g_spawned[0].record.parent_model, 0u);  // standing free
  EXPECT_EQ(g_spawned[0].record.parent_node, -1);
  run(slow, 2);
  ASSERT_EQ(g_spawned.size(), 2u);
  EXPECT_EQ(g_spawned[1].cls, WAKE_EFFECT_CLASS);
  // The two tick callbacks are modes 0 and 1.
  entity_surface_callback(slow);
  EXPECT_EQ(g_spawned.size(), 2u);
  entity_surface_callback_mode1(slow);
  ASSERT_EQ(g_spawned.size(), 3u);
  EXPECT_EQ(g_spawned[2].cls, SURFACE_EFFECT_CLASS);
  g_spawned.pop_back();
  const uint32_t fast = mover(3, {0, 0, 6});
  run(fast, 0);
  EXPECT_EQ(g_spawned.size(), 3u);
  // Mode 0 reaches half the model's height, modes 1 and 2 all of it.
  const uint32_t high = mover(3.6f, {0, 0, 6});
  run(high, 0);
  EXPECT_EQ(g_spawned.size(), 3u);
  run(high, 1);
  EXPECT_EQ(g_spawned.size(), 4u);
  run(high, 2);
  ASSERT_EQ(g_spawned.size(), 5u);
  EXPECT_EQ(g_spawned[4].cls, WAKE_EFFECT_CLASS);
  // The odd step, a selected entry 49, no flag or too high above the ground: nothing.
  const size_t n = g_spawned.size();
  game_clock_ms() = 33;
  run(fast, 1);
  game_clock_ms() = 132;
  set_current_catalogue_index(49);
  run(fast, 1);
  set_current_catalogue_index(0);
  run(mover(3, {0, 0, 6}, ENTITY_FLAG_WATER_EFFECTS), 1);
  run(mover(2.5f + 2.0f, {0, 0, 6}), 1);  // mode 1 reaches the model's height, exclusive
  EXPECT_EQ(g_spawned.size(), n);
  run(mover(2.5f + 1.9f, {0, 0, 6}), 1);
  EXPECT_EQ(g_spawned.size(), n + 1);
  // Without a terrain nothing at all.
  destroy_object(terrain_);
  run(fast, 1);
  EXPECT_EQ(g_spawned.size(), n + 1);
}

TEST_F(SurfaceEffects, InWaterAFastVerticalMoverSoundsOnEveryPass) {
  const uint32_t lake = make_water_object(UNIT_BOX, {0, 4, 0});  // the surface at 4, above the ground at 2.5
  ASSERT_NE(lake, 0u);
  class_data().splash_sounds_loaded = 1;
  run(mover(4.5f, {0, 3, 0}), 0);  // vertical_fast: three passes, each with a sound
  EXPECT_EQ(sounds(), 3);
  EXPECT_TRUE(g_spawned.empty());  // water makes no ground effect
  sounds() = 0;
  run(mover(4.5f, {0, 0.5f, 0}), 1);  // slow: one pass; mode 1 feeds the second emitter, no sound
  EXPECT_EQ(sounds(), 0);
  // Outside the surface's box: over the ground, no water.
  const uint32_t shore = mover(4.5f, {0, 3, 0});
  body(shore).position.x = 5;
  run(shore, 0);
  EXPECT_EQ(sounds(), 0);
  // The water level equal to the ground: neither branch.
  GuestStackFrame f;
  const uint32_t at = f.alloc(sizeof(Vec3));
  guest_write(at, Vec3{0, 2.5f, 0});
  group11_move_to_position(lake, at);
  run(mover(2.6f, {0, 3, 0}), 1);
  EXPECT_EQ(sounds(), 0);
  EXPECT_TRUE(g_spawned.empty());
}

// In water the passes follow the speed along the body's axes: one below the minor speed (1), two
// from it on (forward or sideways, the bound itself included), three when fast (above half the
// top speed 10) or when the vertical speed is above the minor speed (the bound itself excluded).
// Each pass draws three numbers of the second stream (two jitters and the first emitter's
// chance), so the draws count the passes.
TEST_F(SurfaceEffects, InWaterTheSpeedAlongTheBodySetsTheNumberOfPasses) {
  ASSERT_NE(make_water_object(UNIT_BOX, {0, 4, 0}), 0u);
  const struct {
    Vec3 velocity;
    uint32_t passes;
  } cases[] = {
      {{0, 0, 0.5f}, 1}, {{0, 0, 1}, 2},  {{1, 0, 0}, 2},       {{0, 0, -1}, 2}, {{0, 0, 3}, 2},
      {{0, 0, 6}, 3},    {{-6, 0, 0}, 3}, {{0.5f, 0, 0.5f}, 1}, {{0, 1, 0}, 1},  {{0, -1.5f, 0}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
    const uint32_t e = mover(4.5f, c.velocity);
    const uint32_t before = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
    run(e, 0);
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR) - before, 3 * c.passes);
    destroy_object(e);
  }
  // A pitched body (up axis (0, 0.8, 0.6), forward axis (0, -0.6, 0.8)) moving 2 along its forward
  // axis and nothing along its up axis makes two passes, though its speed down the world's axis
  // is 1.2.
  const uint32_t e = mover(4.5f, {0, -1.2f, 1.6f});
  body(e).orientation = Mat3{{{1, 0, 0}, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}}};
  const uint32_t before = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  run(e, 0);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR) - before, 6u);
  EXPECT_TRUE(g_spawned.empty());
}

// The passes count down from their number; pass r feeds the first emitter when its draw of the
// second stream (after the two jitters) is a multiple of 4 - r, so the last of three passes always
// does. The emitter's points count what it was fed.
TEST_F(SurfaceEffects, InWaterAPassFeedsTheFirstEmitterByItsDraw) {
  if (!resource_type_entry(EFFECT_TYPE)) register_effect_type();
  const uint32_t lake = make_water_object(UNIT_BOX, {0, 4, 0});
  ASSERT_NE(lake, 0u);
  GuestStackFrame f;
  const uint32_t at = f.alloc(sizeof(Vec3));
  guest_write(at, Vec3{0, 4.5f, 0});
  const uint32_t water = world16_transform_box(at);
  ASSERT_NE(water, 0u);
  const uint32_t effect = alloc_resource_slot(EFFECT_TYPE);
  guest_ref<EffectInstance>(effect_of(effect)).flags = EFFECT_EXTERNAL | EFFECT_TRACK_BOUNDS;
  wat_set_effect_a(water, effect);
  const auto fed = [&] {
    uint32_t n = 0;
    const EffectInstance& e = guest_ref<EffectInstance>(effect_of(effect));
    for (uint32_t p = e.points ? guest_ref<EffectPoint>(e.points).next : 0; p; p = guest_ref<EffectPoint>(p).next) ++n;
    return n;
  };
  uint32_t want = 0;
  for (int run_no = 0; run_no < 4; ++run_no) {
    SCOPED_TRACE(run_no);
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
    for (uint32_t r = 3; r >= 1; --r) {
      random_float_d(), random_float_d();
      if (random_int_b() % (4 - r) == 0) ++want;
    }
    guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
    const uint32_t e = mover(4.5f, {0, 0, 6});  // fast: three passes
    run(e, 0);
    destroy_object(e);
    EXPECT_EQ(fed(), want);
  }
  EXPECT_GT(want, 4u);  // the last pass of each run and some others
  EXPECT_LT(want, 12u);
  wat_set_effect_a(water, 0);
  release_resource(effect);
}

}  // namespace
