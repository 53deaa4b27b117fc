// The fragment (slot 6) and the riser (slot 5): fragments thrown on random upward directions fly
// a closed-form path laying points into their own effect copy and end after its run and life;
// the riser lifts its parent for one second.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

class EffectSlots : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_effect_type();
    register_typelist_classes();
    set_global_factor(-50.0f);
    // The fragment's effect: emits for 200 ms, its points live 100 ms.
    effect_ = alloc_resource_slot(EFFECT_TYPE);
    set_resource_name(effect_, models_.text("spawnfx06"));
    effect_set_point_count(effect_, 20);
    fx(effect_).emit_duration_ms = 200;
    fx(effect_).life_base_ms = 100;
  }
  void TearDown() override {
    set_global_factor(0.0f);
    EntityTest::TearDown();
  }
  EffectInstance& fx(uint32_t h) { return guest_ref<EffectInstance>(effect_of(h)); }
  std::vector<Vec3> points(uint32_t h) {
    std::vector<Vec3> out;
    for (uint32_t p = guest_ref<EffectPoint>(fx(h).points).next; p; p = guest_ref<EffectPoint>(p).next)
      out.push_back(guest_read<EffectPoint>(p).position);
    return out;
  }
  std::vector<uint32_t> fragments() {
    std::vector<uint32_t> out;
    for_each_live_instance(4, 6, [&](uint32_t h) { out.push_back(h); });
    return out;
  }
  // Runs `ms` of game time in frames of `step` ms.
  void run(int32_t ms, int32_t step) {
    for (int32_t t = 0; t < ms; t += step) tick(step);
  }
  uint32_t effect_ = 0;
};

// Each fragment draws x, 2 x y (never downward), z and then its speed; its orientation's third
// column is the normalised direction (upward for the console's unit-range draw). A count of 0 or below throws none.
TEST_F(EffectSlots, FragmentsTakeFourDrawsEachOnAnUpwardDirection) {
  acquire_class(4, 6);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{1, 2, 3});
  spawnfx6_spawn_fragments(0, at);
  spawnfx6_spawn_fragments(-3, at);
  EXPECT_TRUE(fragments().empty());
  const ScopedChosenValue<float> base(effect_k::FRAGMENT_SPEED_BASE, 30.0f);
  const ScopedChosenValue<float> spread(effect_k::FRAGMENT_SPEED_SPREAD, 8.0f);
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  float draws[2][4];
  for (auto& d : draws)
    d[0] = random_float_b().to_float(), d[1] = random_float().to_float(), d[2] = random_float_b().to_float(),
    d[3] = random_float_b().to_float();
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
  spawnfx6_spawn_fragments(2, at);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - counter, 8u);
  const std::vector<uint32_t> made = fragments();
  ASSERT_EQ(made.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const FragmentInstance b = guest_read<FragmentInstance>(resolve_handle(made[i]));
    const float x = draws[i][0], y = 2 * draws[i][1], z = draws[i][2];
    const float len = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(b.head.orientation.m[0][2], x / len, 1e-5);
    EXPECT_NEAR(b.head.orientation.m[1][2], y / len, 1e-5);
    EXPECT_NEAR(b.head.orientation.m[2][2], z / len, 1e-5);
    EXPECT_NEAR(b.head.value, 30.0f + 8.0f * draws[i][3], 1e-4);
    EXPECT_EQ(b.head.position.z, 3.0f);
    EXPECT_NE(b.effect_instance, effect_);  // the slot's own copy
  }
}

// A fragment lays one point every 50 ms on p + v t + g t t (straight while the world stands
// still), none at its run time, re-arms at exactly run + life and is gone at the step after.
TEST_F(EffectSlots, AFragmentFliesItsPathAndEndsAfterItsRunAndLife) {
  for (const float factor : {-50.0f, 0.0f}) {
    SCOPED_TRACE(factor);
    set_global_factor(factor);
    GuestStackFrame f;
    const uint32_t at = f.alloc(12), dir = f.alloc(12), rot = f.alloc(36);
    guest_write(at, Vec3{5, 0, 0});
    guest_write(dir, Vec3{0, 0, 1});
    mat3_from_direction(rot, dir);
    const uint32_t frag = spawn_with_params(6, 0, -1, std::bit_cast<uint32_t>(10.0f), at, rot, 0);
    ASSERT_NE(resolve_handle(frag), 0u);
    EXPECT_EQ(send_message_word(MSG_LINK, 0, frag, 1), 0u);  // a message it does not handle
    const uint32_t copy = guest_read<FragmentInstance>(resolve_handle(frag)).effect_instance;
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    tick(50);
    std::vector<Vec3> p = points(copy);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_FLOAT_EQ(p[0].x, 5.0f);
    EXPECT_FLOAT_EQ(p[0].z, 0.5f);
    EXPECT_FLOAT_EQ(p[0].y, factor != 0.0f ? -7.5f * 0.05f * 0.05f : 0.0f);
    // Its size: the base plus the spread times the step's first draw (of the second unit range;
    // the emission into the copy draws the rest).
    const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    ASSERT_GT(after - counter, 1u);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    const float draw = random_float_b().to_float();
    EXPECT_NEAR(
        guest_read<EffectPoint>(guest_ref<EffectPoint>(fx(copy).points).next).size,
        effect_k::FRAGMENT_POINT_SCALE() * (effect_k::FRAGMENT_POINT_BASE() + effect_k::FRAGMENT_POINT_SPREAD() * draw),
        1e-5f);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after);
    run(150, 50);  // steps at 100, 150 and 200: the last emits nothing
    float furthest = 0.0f;
    for (const Vec3& q : points(copy)) furthest = std::max(furthest, q.z);
    EXPECT_FLOAT_EQ(furthest, 1.5f);
    run(100, 50);  // 300 = run + life: still there
    EXPECT_NE(resolve_handle(frag), 0u);
    tick(50);
    EXPECT_EQ(resolve_handle(frag), 0u);
  }
}

// A fragment of a class whose effect did not load holds no copy: it flies nothing, is gone at its
// first step, and releasing the class's pool releases nothing for it.
TEST_F(EffectSlots, AFragmentWithoutItsClassesEffectHoldsNoCopyAndEndsAtItsFirstStep) {
  set_resource_name(effect_, models_.text("spawnfx06_elsewhere"));
  LogCapture log;
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{5, 0, 0});
  const uint32_t frag = spawn_with_params(6, 0, -1, std::bit_cast<uint32_t>(10.0f), at, 0, 0);
  ASSERT_NE(resolve_handle(frag), 0u);
  EXPECT_EQ(guest_read<FragmentInstance>(resolve_handle(frag)).effect_instance, 0u);
  tick(50);
  EXPECT_EQ(resolve_handle(frag), 0u);
  release_all_class_pools(4);
  for (const std::string& l : log.lines()) EXPECT_EQ(l.find("[RES] release"), std::string::npos) << l;
}

// The riser moves its parent up at 150 a second, rolled by 15 units, every 20 ms, and is gone at
// 1000 ms without a last move.
TEST_F(EffectSlots, TheRiserLiftsItsParentForOneSecond) {
  game_clock_ms() = 5000;  // its second counts from its creation, not from 0
  message_clock_ms() = 5000;
  const uint32_t lifted = box_model({{-1, -1, -1}, {1, 1, 1}});
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{2, 4, 6});
  set_global_factor(0.0f);
  const uint32_t riser = spawn_with_params(5, lifted, -1, 0, at, 0, 0);
  ASSERT_NE(resolve_handle(riser), 0u);
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(4, 6)).acquire_count, 1);
  tick(20);
  EXPECT_FLOAT_EQ(head(lifted).position.y, 4.0f + 150.0f * 0.02f);
  EXPECT_FLOAT_EQ(head(lifted).position.x, 2.0f);
  const uint32_t m = f.alloc(36);
  mat3_from_euler(m, 0.0f, 0.0f, 15.0f);
  EXPECT_EQ(head(lifted).rotation.m[0][1], guest_read<Mat3>(m).m[0][1]);
  run(960, 20);
  EXPECT_NE(resolve_handle(riser), 0u);
  EXPECT_FLOAT_EQ(head(lifted).position.y, 4.0f + 150.0f * 0.98f);
  tick(20);
  EXPECT_EQ(resolve_handle(riser), 0u);
  EXPECT_FLOAT_EQ(head(lifted).position.y, 4.0f + 150.0f * 0.98f);
}

}  // namespace
