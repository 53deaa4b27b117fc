// The one-shot burst effects (kind C) as the group's slot table registers them: their class load
// turns the effect's own emission into the burst size, and an object bursts, plays its voices in
// turn and is gone before its creator gets the handle.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/class_registration.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

class EffectKindC : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_effect_type();
    register_sound_set_type();
    register_typelist_classes();
    set_global_factor(-50.0f);
  }
  void TearDown() override {
    set_global_factor(0.0f);
    EntityTest::TearDown();
  }
  // The class's effect, named as its load finds it, with an emission rate, a cone of 0 (every
  // point along the orientation's third column) and fixed speed and point value.
  uint32_t effect_for(uint32_t slot, float rate) {
    char name[32];
    std::snprintf(name, sizeof name, "spawnfx%02u", slot);
    const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
    set_resource_name(h, models_.text(name));
    effect_set_point_count(h, 20);
    EffectInstance& e = fx(h);
    e.emit_rate = rate;
    e.cone_angle = 0.0f;
    e.speed_base = 3.0f, e.speed_range = 0.0f;
    e.size_base = 0.5f, e.size_range = 0.0f;
    e.life_base_ms = 1000;
    return h;
  }
  EffectInstance& fx(uint32_t h) { return guest_ref<EffectInstance>(effect_of(h)); }
  std::vector<EffectPoint> points(uint32_t h) {
    std::vector<EffectPoint> out;
    for (uint32_t p = guest_ref<EffectPoint>(fx(h).points).next; p; p = guest_ref<EffectPoint>(p).next)
      out.push_back(guest_read<EffectPoint>(p));
    return out;
  }
  const KindCClassData& data(uint32_t slot) { return guest_ref<KindCClassData>(spawnfx_class_data(slot)); }
};

// The load draws the effect and turns its rate into the burst size (below one: one point; above:
// truncated), leaving it no emission of its own; the classes with sound hold four voices with
// the near and far distances of the game's data.
TEST_F(EffectKindC, TheClassLoadTurnsTheEffectsRateIntoTheBurstSize) {
  struct Case {
    uint32_t slot;
    float rate;
    int32_t burst;
    int32_t voices;
    float near, far;
  };
  // Every class of the table, slots 52 to 65.
  for (const Case c : {Case{52, 3.5f, 3, 4, 100, 200}, Case{53, 2.9f, 2, 4, 100, 200}, Case{54, 0.4f, 1, 4, 50, 300},
                       Case{55, 4.0f, 4, 4, 50, 300}, Case{56, 5.2f, 5, 4, 50, 300}, Case{57, 6.0f, 6, 0, 0, 0},
                       Case{58, 0.9f, 1, 0, 0, 0}, Case{59, 1.5f, 1, 4, 250, 400}, Case{60, 8.7f, 8, 4, 250, 400},
                       Case{61, 9.0f, 9, 4, 250, 400}, Case{62, 2.0f, 2, 4, 250, 400}, Case{63, 11.5f, 11, 4, 250, 400},
                       Case{64, 7.0f, 7, 0, 0, 0}, Case{65, 12.0f, 12, 0, 0, 0}}) {
    SCOPED_TRACE(c.slot);
    const uint32_t effect = effect_for(c.slot, c.rate);
    acquire_class(4, c.slot);
    // The class holds its own instance of the named effect.
    const uint32_t own = data(c.slot).effect;
    ASSERT_NE(own, 0u);
    EXPECT_EQ(data(c.slot).burst_count, c.burst);
    EXPECT_EQ(fx(own).emit_rate, 0.0f);
    EXPECT_EQ(fx(effect).emit_rate, c.rate);
    EXPECT_EQ(scene_instance_get_flags(own) & SCENE_NOT_DRAWN, 0u);
    EXPECT_EQ(data(c.slot).sounds.count, c.voices);
    // The distances the load hands to the sound list, as the game's data has them.
    ASSERT_NE(effect_row(c.slot), nullptr);
    EXPECT_EQ(effect_row(c.slot)->sound_near, c.near);
    EXPECT_EQ(effect_row(c.slot)->sound_far, c.far);
    release_class(4, c.slot);
    EXPECT_EQ(data(c.slot).effect, 0u);
  }
}

// An object throws its burst from the creation position along its orientation at its value plus
// the effect's speed, plays the next voice, and is gone when spawn_with_params returns; gravity
// is switched off on the shared effect only while the global motion factor is at the floor.
TEST_F(EffectKindC, AnObjectBurstsPlaysAVoiceAndEndsInsideItsCreation) {
  effect_for(53, 3.0f);
  acquire_class(4, 53);
  const uint32_t effect = data(53).effect;
  GuestStackFrame f;
  const uint32_t at = f.alloc(12), turn = f.alloc(36);
  guest_write(at, Vec3{1, 2, 3});
  Mat3 r{};
  r.m[0][1] = 1, r.m[1][0] = 1, r.m[2][2] = -1;  // third column (0, 0, -1)
  guest_write(turn, r);
  const uint32_t h = spawn_with_params(53, 0, -1, fbits(7.0f), at, turn, 0);
  EXPECT_EQ(resolve_handle(h), 0u);
  const std::vector<EffectPoint> p = points(effect);
  ASSERT_EQ(p.size(), 3u);
  for (const EffectPoint& q : p) {
    EXPECT_EQ(q.position.x, 1.0f);
    EXPECT_EQ(q.position.z, 3.0f);
    EXPECT_EQ(q.velocity.x, 0.0f);
    EXPECT_EQ(q.velocity.z, -10.0f);
    EXPECT_EQ(q.size, 0.5f);
  }
  EXPECT_EQ(data(53).sounds.cursor, 1);
  EXPECT_EQ(fx(effect).acceleration.y, -9.8f);
  set_global_factor(0.0f);
  spawn_with_params(53, 0, -1, 0, at, turn, 0);
  EXPECT_EQ(fx(effect).acceleration.y, 0.0f);
  EXPECT_EQ(data(53).sounds.cursor, 2);
  EXPECT_EQ(points(effect).size(), 6u);
  // A class without voices bursts and picks no voice.
  effect_for(64, 2.0f);
  acquire_class(4, 64);
  spawn_with_params(64, 0, -1, 0, at, turn, 0);
  EXPECT_EQ(points(data(64).effect).size(), 2u);
  EXPECT_EQ(data(64).sounds.cursor, 0);
}

// Thrown on a water surface (its record's parent), the splash class also raises one ripple of the
// surface's first effect at the creation point; any other burst class on the same surface does not.
TEST_F(EffectKindC, OnlyTheSplashClassRipplesTheWaterItIsThrownOn) {
  register_water_type();
  const uint32_t water = alloc_resource_slot(WAT_TYPE);
  guest_ref<WaterSurface>(resource_record(water)).head.position = {0, 2, 0};
  const uint32_t ripple = alloc_resource_slot(EFFECT_TYPE);
  effect_set_point_count(ripple, 8);
  wat_set_effect_a(water, ripple);
  for (const uint32_t slot : {53u, effect_k::KIND_C_SPLASH_SLOT}) {
    SCOPED_TRACE(slot);
    effect_for(slot, 1.0f);
    acquire_class(4, slot);
    GuestStackFrame f;
    const uint32_t at = f.alloc(12);
    guest_write(at, Vec3{5, 9, 7});
    spawn_with_params(slot, water, -1, 0, at, 0, 0);
    const std::vector<EffectPoint> ripples = points(ripple);
    if (slot != effect_k::KIND_C_SPLASH_SLOT) {
      EXPECT_TRUE(ripples.empty());
      continue;
    }
    ASSERT_EQ(ripples.size(), 1u);
    EXPECT_EQ(ripples[0].position.x, 5.0f);
    EXPECT_EQ(ripples[0].position.z, 7.0f);
  }
  wat_set_effect_a(water, 0);
  release_resource(water);
}

}  // namespace
