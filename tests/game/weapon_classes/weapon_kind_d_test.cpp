// Kind-D weapons: the particle streams' fire command (one drop whatever the shot count), their
// particle colour, the drops' hits and the tracking tick of entity class 25's weapons.
#include <gtest/gtest.h>

#include <bit>

#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace weapon_test {
namespace {

constexpr uint32_t STREAM = 36;  // muzzle effect 42
constexpr uint32_t TRACKING_OWNER = 25;

class WeaponKindD : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    add_effect_class(42);
    WeaponDTuning& t = tuning();
    t.common.cost = 2.0f, t.common.interval = 0, t.common.speed = 40.0f, t.common.damage = 5.0f;
    t.step = 0.25f;
    t.burst_ms = 1234;
    t.colour[0] = 300.0f, t.colour[1] = 2.9f, t.colour[2] = 7.0f;
    game_clock_ms() = 1000;
  }
  WeaponDTuning& tuning() { return guest_ref<WeaponDTuning>(weapon_tuning(STREAM)); }
  WeaponDBody& d_body(uint32_t w) { return guest_ref<WeaponDBody>(resolve_handle(w)); }
  ParticleSystem& particles(uint32_t w) { return guest_ref<ParticleSystem>(bps_of(d_body(w).particles)); }
};

TEST_F(WeaponKindD, ACommandEmitsOneDropWhateverItsShotCount) {
  const uint32_t w = weapon(STREAM);
  EXPECT_EQ(particles(w).colours[0], (300u << 16) + (2u << 8) + 7u);  // no masking
  EXPECT_EQ(particles(w).flags, 0xD3u);
  EXPECT_EQ(weapon_class_data_word(w), 1234u);
  // Only a kind-D weapon answers with its burst time.
  EXPECT_EQ(weapon_class_data_word(weapon(KIND_A_SLOT)), 0u);
  EXPECT_EQ(d_body(w).target, 0u);
  EXPECT_EQ(d_body(w).particle_record, 0u);  // no shot yet: nothing for a tracking tick to move
  EXPECT_EQ(request(w, 1000, Request{.targets = 0}), 0);
  // The drop leaves along the muzzle at the speed, the request's velocity (the owner's) added.
  // It keeps the list's first target for its drops to track.
  const uint32_t aimed_at = spawn({{0, 0, 50}});
  ASSERT_EQ(request(w, 1000, Request{.shots = 3, .velocity = {1, 2, 3}, .target = aimed_at}), 1);
  EXPECT_EQ(d_body(w).target, aimed_at);
  EXPECT_EQ(particles(w).live_count, 1);
  EXPECT_EQ(energy(), 94.0f);
  const Particle p = guest_read<Particle>(guest_read<Particle>(particles(w).particles).next);
  EXPECT_EQ(p.velocity.x, 1.0f);
  EXPECT_EQ(p.velocity.y, 2.0f);
  EXPECT_EQ(p.velocity.z, 43.0f);
  EXPECT_EQ(d_body(w).owner_velocity.x, 1.0f);
  EXPECT_EQ(d_body(w).owner_velocity.y, 2.0f);
  EXPECT_EQ(d_body(w).owner_velocity.z, 3.0f);
  ASSERT_EQ(spawned(42).size(), 1u);
  EXPECT_EQ(std::bit_cast<uint32_t>(spawned(42)[0].record.magnitude), 0u);  // the muzzle effect has none
  // It sits on the muzzle node of the weapon's model and is given no box.
  EXPECT_EQ(spawned(42)[0].record.parent_model, gun_);
  EXPECT_EQ(spawned(42)[0].record.parent_node, 1);
  EXPECT_EQ(std::bit_cast<uint32_t>(spawned(42)[0].record.box_min.y), 0x7F7FFFFFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(spawned(42)[0].record.box_max.z), 0xFF7FFFFFu);
  EXPECT_NE(d_body(w).particle_record, 0u);
  // Only the weapons of entity class 25 track their drops.
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE).tick, 0u);
  add_test_class(TRACKING_OWNER, {});
  const uint32_t tracker = spawn({}, TRACKING_OWNER);
  const uint32_t tw = weapon(STREAM, -1, tracker);
  ASSERT_EQ(request(tw, 2000), 1);
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(tw) - INSTANCE_HEADER_SIZE).tick, weapon_d_track_routine_word());
  // With no live target the tick keeps the drop on the muzzle without turning it, and writes
  // no aim anywhere.
  {
    const uint32_t first = guest_read<Particle>(particles(tw).particles).next;
    const Vec3 velocity = guest_read<Particle>(first).velocity;
    std::vector<uint8_t> low(64);
    std::memcpy(low.data(), g2h(0), low.size());
    weapon_d_track(resolve_handle(tw) - INSTANCE_HEADER_SIZE, resolve_handle(tw), 2033, 33, 0.033f);
    EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
    EXPECT_EQ(guest_read<Particle>(first).velocity.z, velocity.z);
    EXPECT_EQ(guest_read<Particle>(first).velocity.x, velocity.x);
  }
  // A message the class does not know is not answered. Destroyed, it ticks no more and its timer
  // is off.
  EXPECT_EQ(send_message(MSG_SALVO_REQUEST, 0, tw, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_DESTROY, 0, tw, 0, 0), 1u);
  const InstanceHeader& th = guest_read<InstanceHeader>(resolve_handle(tw) - INSTANCE_HEADER_SIZE);
  EXPECT_EQ(th.tick, 0u);
  EXPECT_EQ(th.timer_ms, -1);
}

// A drop's hit damages by damage x scale x speed / step with flags 0x10 and goes on; water
// spawns nothing, anything else the class's impact.
TEST_F(WeaponKindD, ADropsHitDamagesBySpeedAndStepAndGoesOn) {
  const uint32_t w = weapon(STREAM);
  const uint32_t target = spawn({{0, 0, 30}});
  const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {0, 0, 30});
  scene_instance_set_user_word(box, target);
  GuestStackFrame f;
  const uint32_t hit = f.alloc(sizeof(RayHit)), point = f.alloc(12), normal = f.alloc(12);
  guest_write(normal, Vec3{0, 0, -1});
  for (const uint32_t instance : {box, WAT_TYPE << 16 | 1}) {
    entity_test::g_spawned.clear();
    guest_ref<RayHit>(hit).hit_handle = instance;
    EXPECT_EQ(weapon_d_hit(0, hit, point, normal, 1, w), 1u);
    EXPECT_EQ(spawned(53).size(), instance == box ? 1u : 0u);
  }
  const entity_test::TestEntityBody& t = entity_test::test_body(target);
  EXPECT_EQ(t.damage_messages, 1u);
  EXPECT_EQ(t.last_payload.flags, 0x10u);
  EXPECT_FLOAT_EQ(t.last_payload.amount, 5.0f * 0.001f * 40.0f / 0.25f);
  destroy_object(w);
  EXPECT_EQ(weapon_d_hit(0, hit, point, normal, 1, w), 0u);
}

// A target behind the muzzle refuses the aim: without free fire no drop leaves and nothing is
// spent; with it the drop leaves all the same.
TEST_F(WeaponKindD, ARefusedAimWithoutFreeFireEmitsNoDrop) {
  const uint32_t w = weapon(STREAM);
  const uint32_t behind = spawn({{1, 10, -50}});
  EXPECT_EQ(request(w, 1000, Request{.free_fire = 0, .target = behind}), 0);
  EXPECT_EQ(particles(w).live_count, 0);
  EXPECT_EQ(energy(), 100.0f);
  EXPECT_TRUE(spawned(42).empty());
  EXPECT_EQ(request(w, 1000, Request{.free_fire = 1, .target = behind}), 1);
  EXPECT_EQ(particles(w).live_count, 1);
  EXPECT_EQ(energy(), 98.0f);
}

}  // namespace
}  // namespace weapon_test
