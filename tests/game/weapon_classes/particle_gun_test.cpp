// The particle gun (weapon slot 33): its particle system, its fire command (one particle a
// request, paced by interval and energy, refused behind the muzzle without free fire) and its hit
// (damage, splash that spares the struck object and the owner, impacts by surface, flying on).
#include <gtest/gtest.h>

#include <limits>

#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/object_framework/message_record.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/water_type.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/weapon_classes/weapon_classes_state.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace weapon_test {
namespace {

constexpr uint32_t GUN = 33;

class WeaponGun : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    Weapon33Tuning& t = gun_tuning();
    t.common.cost = 2.0f;
    t.common.interval = 300;
    t.common.speed = 40.0f;
    t.common.damage = 9.0f;
    t.common.alert_radius = 50.0f;
    t.colour[0] = 300.0f, t.colour[1] = 17.9f, t.colour[2] = 64.0f;
    t.emit_value = 0.75f;
    t.splash_inner = 2.0f, t.splash_outer = 20.0f;
    game_clock_ms() = 1000;
  }
  // Message 1000 aimed at `target`, at time `now`; the request's result.
  int32_t aimed(uint32_t w, uint32_t now, uint32_t target, uint32_t free_fire) {
    GuestStackFrame f;
    const uint32_t r = f.alloc(sizeof(FireRequestRecord));
    FireRequestRecord& q = guest_ref<FireRequestRecord>(r);
    q.mode = free_fire;
    q.quantity = 1;
    q.count = 1;
    q.list[0] = target;
    q.extra = fbits(1.0f);
    q.factor_a = q.factor_b = 1.0f;
    message_clock_ms() = now;
    send_message(MSG_LINK, 0, w, r, sizeof(FireRequestRecord));
    return static_cast<int32_t>(guest_read<FireRequestRecord>(r).reply);
  }
  Weapon33Tuning& gun_tuning() { return guest_ref<Weapon33Tuning>(weapon_tuning(GUN)); }
  Weapon33Body& gun_body(uint32_t w) { return guest_ref<Weapon33Body>(resolve_handle(w)); }
  ParticleSystem& particles(uint32_t w) { return particle_system(gun_body(w).particles); }
  std::vector<Particle> live(uint32_t w) { return live_particles(gun_body(w).particles); }
};

// The particle system: the colour's low bytes, 20 particles of 4 s, the hit set-up from the
// owner; the particles fall only while the global motion factor is not the floor value (0).
TEST_F(WeaponGun, ItsParticleSystemFallsUnlessTheGlobalFactorIsTheFloorValue) {
  for (const float factor : {0.0f, -50.0f}) {
    SCOPED_TRACE(factor);
    set_global_factor(factor);
    const uint32_t w = weapon(GUN);
    const ParticleSystem& s = particles(w);
    EXPECT_EQ(s.flags, 0xD3u);
    if (factor == 0.0f) EXPECT_NE(s.acceleration.y, -50.0f);  // the system's default
    else EXPECT_EQ(s.acceleration.y, -50.0f);
    EXPECT_EQ(s.colours[0], 0x2C1140u);  // 300 keeps its low byte 0x2C, 17.9 truncates to 0x11
    EXPECT_EQ(s.life_base_ms, 4000);
    EXPECT_EQ(s.emit_duration_ms, 0u);  // it emits without end
    EXPECT_EQ(s.atlas_columns, 1u);  // one picture, not a sheet of them
    EXPECT_EQ(s.atlas_rows, 1u);
    EXPECT_EQ(s.collide_ignore_mask, 0x1CFC1u);
    EXPECT_EQ(s.collide_ignore_handle, gun_);
    EXPECT_EQ(s.callback_data, w);
    destroy_object(w);
  }
  set_global_factor(0.0f);
}

// A gun class whose registration got its data block but no tuning record (the heap refused the
// second) makes guns with a bare particle system: nothing of the class is set up from no record.
TEST_F(WeaponGun, AGunWithoutItsTuningRecordKeepsABareParticleSystem) {
  WeaponClassesState& state = weapon_classes_state();
  ASSERT_NE(state.class_data[GUN], 0u);
  const uint32_t kept = state.tuning[GUN];
  state.tuning[GUN] = 0;
  const uint32_t w = weapon(GUN);
  state.tuning[GUN] = kept;
  ASSERT_NE(resolve_handle(w), 0u);
  ASSERT_NE(gun_body(w).particles, 0u);
  const ParticleSystem& s = particles(w);
  EXPECT_NE(s.flags, 0xD3u);
  EXPECT_EQ(s.colours[0], 0u);
  EXPECT_NE(s.life_base_ms, 4000);
  destroy_object(w);
}

// A gun whose owner is already gone when it is made takes no hit set-up: no mask and nothing to
// spare, rather than values read from no entity.
TEST_F(WeaponGun, AGunMadeForAGoneOwnerTakesNoHitSetUp) {
  const uint32_t gone = spawn({{5, 0, 5}});
  destroy_object(gone);
  const uint32_t w = weapon(GUN, -1, gone);
  ASSERT_NE(resolve_handle(w), 0u);
  const ParticleSystem& s = particles(w);
  EXPECT_NE(s.collide_ignore_mask, 0x1CFC1u);
  EXPECT_EQ(s.collide_ignore_handle, 0u);
  destroy_object(w);
}

// A request right after creation fires one particle from the muzzle (the shot count scales only
// the cost), spawns the muzzle effect and spends shots x cost factor x cost; the interval, a
// target count of 0 and a target behind the muzzle without free fire refuse without spending.
TEST_F(WeaponGun, ARequestFiresOneParticleAndSpendsItsShots) {
  const uint32_t w = weapon(GUN);
  ASSERT_EQ(request(w, 5, Request{.shots = 3, .cost_factor = 1.5f, .velocity = {2, -1, 3}}), 1);  // time 5 < interval
  std::vector<Particle> p = live(w);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].position.x, NODE_1_AT.x);
  EXPECT_EQ(p[0].velocity.x, 2.0f);
  EXPECT_EQ(p[0].velocity.y, -1.0f);
  EXPECT_EQ(p[0].velocity.z, 43.0f);
  EXPECT_EQ(energy(), 91.0f);
  ASSERT_EQ(spawned(43).size(), 1u);
  EXPECT_EQ(spawned(43)[0].record.parent_node, 1);
  EXPECT_EQ(spawned(43)[0].record.magnitude, 0.0f);
  EXPECT_EQ(spawned(43)[0].record.box_max.y, -std::numeric_limits<float>::max());  // no bounds
  EXPECT_EQ(request(w, 305), 0);  // within the interval
  EXPECT_EQ(request(w, 306, Request{.targets = 0}), 0);
  EXPECT_EQ(energy(), 91.0f);
  const uint32_t behind = spawn({{1, 10, -50}});
  EXPECT_EQ(aimed(w, 306, behind, 0), 0);
  EXPECT_EQ(energy(), 91.0f);
  EXPECT_EQ(live(w).size(), 1u);
  EXPECT_EQ(aimed(w, 306, behind, 1), 1);  // free fire: the shot goes on
  EXPECT_EQ(energy(), 89.0f);
  EXPECT_EQ(live(w).size(), 2u);
  // A message the gun does not know is not answered; its destroy stops its particle system.
  EXPECT_EQ(send_message(MSG_SALVO_REQUEST, 0, w, 0, 0), 0u);
  EXPECT_EQ(particles(w).flags & PS_STOPPED, 0u);
  EXPECT_EQ(send_message(MSG_DESTROY, 0, w, 0, 0), 1u);
  EXPECT_NE(particles(w).flags & PS_STOPPED, 0u);
}

// A hit damages the struck object, splashes a bystander (the struck object and the owner are
// spared; with no struck object the splash reaches the one next to the point too), spawns the
// impacts of its surface and lets the particle fly on; water shows nothing but splashes all the same; a hit for a gun that is gone retires the particle and does nothing.
TEST_F(WeaponGun, AHitDamagesSplashesAndShowsTheImpactOfItsSurface) {
  const uint32_t w = weapon(GUN);
  const uint32_t target = spawn({{0, 0, 30}});
  const uint32_t bystander = spawn({{4, 0, 30}});
  const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {0, 0, 30});
  scene_instance_set_user_word(box, target);
  GuestStackFrame f;
  const uint32_t hit = f.alloc(sizeof(RayHit)), point = f.alloc(12), normal = f.alloc(12);
  // The word right above the hit's own frame names the bystander: a spared list read past its two
  // entries would spare it too.
  guest_write(f.alloc(4), bystander);
  guest_write(point, Vec3{0, 0, 29});
  guest_write(normal, Vec3{0, 0.6f, -0.8f});
  body(owner_).position = {0, 0, 28};  // inside the splash and open to it, yet spared
  instance_modify_flags(gun_, 0, 0x10);
  const entity_test::TestEntityBody& t = entity_test::test_body(target);
  const entity_test::TestEntityBody& b = entity_test::test_body(bystander);
  const entity_test::TestEntityBody& o = entity_test::test_body(owner_);
  struct Case {
    uint32_t instance;
    std::vector<uint32_t> effects;
  };
  uint32_t hits = 0;
  for (const Case& c : {Case{box, {1}}, Case{VHM_TYPE << 16 | 1, {1, 54, 56}}, Case{WAT_TYPE << 16 | 1, {}}}) {
    SCOPED_TRACE(c.instance);
    entity_test::g_spawned.clear();
    guest_ref<RayHit>(hit).hit_handle = c.instance;
    EXPECT_EQ(weapon33_particle_hit(gun_body(w).particles, hit, point, normal, 1.0f, w), 1u);
    std::vector<uint32_t> classes;
    for (const entity_test::SpawnedEffect& e : entity_test::g_spawned) {
      classes.push_back(e.cls);
      EXPECT_EQ(e.record.position.z, 29.0f);
      EXPECT_NEAR(e.record.orientation.m[1][2], 0.6f, 1e-6f);  // faces the surface normal
      EXPECT_EQ(e.record.parent_model, 0u);                    // stands on its own, on no model's node
      EXPECT_EQ(e.record.parent_node, -1);
      EXPECT_EQ(e.record.magnitude, 0.0f);
      EXPECT_EQ(e.record.box_min.z, std::numeric_limits<float>::max());  // no bounds: the empty box
      EXPECT_EQ(e.record.box_max.x, -std::numeric_limits<float>::max());
    }
    EXPECT_EQ(classes, c.effects);
    ++hits;
    EXPECT_EQ(b.damage_messages, hits);  // every hit splashes the bystander
    EXPECT_LT(b.last_amount, 9.0f);
    EXPECT_EQ(t.damage_messages, hits);  // struck once by the box's hit, splashed by the others
    if (c.instance == box) {
      EXPECT_EQ(t.last_payload.amount, 9.0f);
      EXPECT_EQ(t.last_payload.attacker, owner_);
      EXPECT_EQ(t.last_payload.flags, 0u);
      EXPECT_EQ(t.last_payload.hit_vector.z, 0.8f);
    }
  }
  EXPECT_EQ(o.damage_messages, 0u);
  destroy_object(w);
  entity_test::g_spawned.clear();
  EXPECT_EQ(weapon33_particle_hit(0, hit, point, normal, 1.0f, w), 0u);
  EXPECT_TRUE(entity_test::g_spawned.empty());
  EXPECT_EQ(b.damage_messages, hits);
}

}  // namespace
}  // namespace weapon_test
