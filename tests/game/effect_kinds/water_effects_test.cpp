// The water surface's two effects: set, shown and restarted; points emitted at the surface's
// height; and the weapons' splash, which feeds the effect with its own height first and then the
// one lifted by SPLASH_LIFT.
#include <gtest/gtest.h>

#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/object_framework/weapons.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/water_type.h"
#include "tests/game/effect_kinds/effect_fixture.h"

namespace effect_test {
namespace {

class WaterEffects : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    register_water_type();
    water_ = alloc_resource_slot(WAT_TYPE);
    WaterSurface& s = guest_ref<WaterSurface>(resource_record(water_));
    s.head.position = {0, 2, 0};
    s.wave_height = 0.5f;
    for (uint32_t* e : {&a_, &b_}) {
      *e = alloc_resource_slot(EFFECT_TYPE);
      fx(*e).flags = EFFECT_EXTERNAL | EFFECT_TRACK_BOUNDS;
      fx(*e).collision_callback = 0x4444;
    }
    fx(a_).size_base = 0.25f;
    fx(b_).size_base = 1.0f;
    fx(b_).size_range = 0.5f;
  }
  void TearDown() override {
    release_resource(water_);
    EffectTest::TearDown();
  }
  WaterSurface& water() { return guest_ref<WaterSurface>(resource_record(water_)); }
  uint32_t water_ = 0, a_ = 0, b_ = 0;
};

TEST_F(WaterEffects, SettingAnEffectShowsRestartsAndHoldsIt) {
  // Hidden from the draw and collision trees beforehand: the set clears those two bits and
  // sets none.
  const uint32_t hidden = fx(a_).head.flags | SCENE_NOT_DRAWN | SCENE_NOT_QUERIED;
  fx(a_).head.flags = hidden;
  wat_set_effect_a(water_, a_);
  wat_set_effect_b(water_, b_);
  EXPECT_EQ(water().effect_a, a_);
  EXPECT_EQ(refs(a_), 3);  // its own, the surface's and the timed list's
  EXPECT_EQ(fx(a_).head.flags, hidden & ~(SCENE_NOT_DRAWN | SCENE_NOT_QUERIED));
  EXPECT_NE(fx(a_).flags & EFFECT_FLAT, 0u);
  EXPECT_EQ(fx(b_).flags & EFFECT_FLAT, 0u);
  EXPECT_EQ(fx(a_).point_capacity, WATER_EFFECT_POINTS);
  EXPECT_EQ(fx(a_).collision_callback, 0u);
  EXPECT_TRUE(listed(a_));
  wat_set_effect_a(water_, 0);
  EXPECT_EQ(water().effect_a, 0u);
  EXPECT_EQ(refs(a_), 2) << "the surface gave its reference back";
}

TEST_F(WaterEffects, PointsRiseToTheSurface) {
  wat_set_effect_a(water_, a_);
  wat_set_effect_b(water_, b_);
  const uint32_t point = vec({5, 100, 7}), v = vec({1, 2, 3});
  wat_emit_a(water_, point, v);
  EXPECT_FLOAT_EQ(guest_read<Vec3>(point).y, 2.5f + terrain_k::SPLASH_LIFT());
  ASSERT_EQ(points(a_).size(), 1u);
  const EffectPoint p = points(a_)[0];
  EXPECT_EQ(p.position.x, 5.0f);
  EXPECT_FLOAT_EQ(p.position.y, 2.5f + terrain_k::SPLASH_LIFT());
  EXPECT_EQ(p.velocity.z, 3.0f);
  EXPECT_EQ(p.size, 0.25f);
  wat_emit_b(water_, point, v);
  EXPECT_FLOAT_EQ(points(b_).at(0).position.y, 2.5f + 1.5f);
  // Without its effect nothing happens and the point stays.
  wat_set_effect_b(water_, 0);
  guest_write<float>(point + 4, 9.0f);
  wat_emit_b(water_, point, v);
  EXPECT_EQ(guest_read<Vec3>(point).y, 9.0f);
}

TEST_F(WaterEffects, ASplashFeedsBothEffectsTheOneWithItsOwnHeightFirst) {
  wat_set_effect_a(water_, a_);
  wat_set_effect_b(water_, b_);
  const uint32_t point = vec({1, 50, 1});
  wat_impact_effects(water_, point);
  EXPECT_FLOAT_EQ(points(b_).at(0).position.y, 4.0f);
  EXPECT_FLOAT_EQ(points(a_).at(0).position.y, 2.5f + terrain_k::SPLASH_LIFT());
  EXPECT_FLOAT_EQ(guest_read<Vec3>(point).y, 2.5f + terrain_k::SPLASH_LIFT()) << "the lifted one came last";
}

}  // namespace
}  // namespace effect_test
