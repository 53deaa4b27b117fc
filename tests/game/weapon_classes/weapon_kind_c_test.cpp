// Ray weapons (kind C): the slot's trail set up from the class, the fire command (interval,
// energy, muzzle effect, the pending state), the shot delay, and the ray cast on the next tick
// (damage, impact, trail to the end, back to ready), a miss and an owner gone before the shot.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "game/drawable_kinds/trails.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace weapon_test {
namespace {

constexpr uint32_t RAY = 42;

class WeaponKindC : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    register_type_13();
    add_effect_class(47);
    WeaponCTuning& t = guest_ref<WeaponCTuning>(weapon_tuning(RAY));
    t.common.cost = 3.0f;
    t.common.value_c = std::bit_cast<uint32_t>(100.0f);  // the range
    t.common.interval = 200;
    t.common.damage = 7.0f;
    t.common.alert_radius = 40.0f;
    t.trail_life_ms = 350;
    t.trail_param_a = 120;
    t.trail_param_b = std::bit_cast<uint32_t>(0.75f);
    t.shot_delay_ms = 30;
    t.colour[0] = 300.0f, t.colour[1] = 17.9f, t.colour[2] = 64.0f;
    game_clock_ms() = 1000;
    message_clock_ms() = 1000;
  }
  WeaponCBody& c(uint32_t w) { return guest_ref<WeaponCBody>(resolve_handle(w)); }
  TrailInstance& trail(uint32_t w) { return guest_ref<TrailInstance>(resource_record(c(w).trail)); }
  int16_t state(uint32_t w) { return guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE).state; }
  void tick(uint32_t ms) {
    game_clock_ms() = game_clock_ms() + static_cast<int32_t>(ms);
    update_all_objects();
  }
};

TEST_F(WeaponKindC, EachSlotOwnsAHiddenTwoPointTrailSetUpFromItsClass) {
  const uint32_t w = weapon(RAY);
  ASSERT_NE(resolve_handle(w), 0u);
  EXPECT_EQ(state(w), 0);
  const TrailInstance& t = trail(w);
  EXPECT_EQ(t.material, guest_ref<WeaponCClassData>(weapon_class_data(RAY)).material);
  EXPECT_EQ(t.lifetime_ms, 350u);
  EXPECT_EQ(t.fade_ms, 120u);
  EXPECT_EQ(t.half_width, 0.75f);
  EXPECT_EQ(t.update_interval_ms, 1u);
  EXPECT_EQ(t.emit_distance, 5.0f);
  EXPECT_EQ(t.colour, 0xFF2C1140u);  // 300 keeps its low byte, 17.9 truncates
  EXPECT_EQ(t.capacity, 2);
  EXPECT_EQ(t.head.flags & 0x12006u, 0x12006u);
}

// The command spends the energy and shows the muzzle effect; the shot waits the delay, then the
// ray hits the box in front of the muzzle: its owner is damaged (flags 1, no second vector), the
// class's impact shows at the hit point, the trail ends there and the weapon is ready again.
TEST_F(WeaponKindC, AShotWaitsItsDelayThenCastsOneRayThatDamagesWhatItHitsFirst) {
  const uint32_t w = weapon(RAY);
  const uint32_t target = spawn({{1, 10, 30}});
  const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {1, 10, 30});
  scene_instance_set_user_word(box, target);
  scene_instance_set_category_mask(box, 0x2);  // not among the categories the ray passes through
  instance_modify_flags(box, 0, 0x10);         // in the query tree
  const uint32_t far = box_model({{-1, -1, -1}, {1, 1, 1}}, {1, 10, 60});  // behind the first
  scene_instance_set_user_word(far, owner_);
  scene_instance_set_category_mask(far, 0x2);
  instance_modify_flags(far, 0, 0x10);
  link_to(target);
  ASSERT_EQ(request(w, 1000, Request{.cost_factor = 2.0f}), 1);
  EXPECT_EQ(energy(), 94.0f);
  ASSERT_EQ(spawned(47).size(), 1u);
  EXPECT_EQ(spawned(47)[0].record.parent_node, 1);
  EXPECT_EQ(spawned(47)[0].record.position.x, NODE_1_AT.x);
  // No bounds: the empty box (each minimum the largest float, each maximum its negative).
  EXPECT_EQ(spawned(47)[0].record.box_min.z, std::numeric_limits<float>::max());
  EXPECT_EQ(spawned(47)[0].record.box_max.z, -std::numeric_limits<float>::max());
  EXPECT_EQ(state(w), 1);
  EXPECT_EQ(request(w, 1000), 0);  // pending: the command is not taken
  {
    GuestStackFrame f;
    const uint32_t word = f.alloc(4);
    EXPECT_EQ(send_message(MSG_LINK, 0, w, word, 4), 0u);  // nor answered
  }
  EXPECT_EQ(energy(), 94.0f);

  tick(29);
  EXPECT_NE(trail(w).head.flags & 0x4u, 0u);  // still waiting, hidden
  const uint32_t hidden_flags = trail(w).head.flags;
  const entity_test::TestEntityBody& hit = entity_test::test_body(target);
  EXPECT_EQ(hit.damage_messages, 0u);
  tick(1);  // the delay is over: the trail is placed and the ray cast
  EXPECT_EQ(trail(w).head.flags, hidden_flags & ~0x4u);  // shown, its other flags left alone
  ASSERT_EQ(hit.damage_messages, 1u);
  EXPECT_EQ(hit.last_payload.flags, 1u);
  EXPECT_EQ(hit.last_payload.attacker, owner_);
  EXPECT_EQ(hit.last_payload.amount, 7.0f);
  EXPECT_EQ(hit.last_payload.hit_instance, box);
  EXPECT_FLOAT_EQ(hit.last_payload.hit_point.z, 29.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(hit.last_payload.hit_vector.z), 0u);
  EXPECT_EQ(entity_test::test_body(owner_).damage_messages, 0u);  // only the first hit counts
  ASSERT_EQ(spawned(53).size(), 1u);
  EXPECT_FLOAT_EQ(spawned(53)[0].record.position.z, 29.0f);
  EXPECT_NEAR(spawned(53)[0].record.orientation.m[2][2], -1.0f, 1e-5f);  // faces the struck face's normal
  EXPECT_FLOAT_EQ(trail(w).head.position.z, 29.0f);
  EXPECT_EQ(state(w), 0);
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE).tick, 0u);
  EXPECT_EQ(request(w, 1200), 0);  // within the interval
  EXPECT_EQ(request(w, 1201), 1);
}

TEST_F(WeaponKindC, AMissEndsTheTrailAtTheRangeAndAGoneOwnerEndsTheShotSilently) {
  guest_ref<WeaponCTuning>(weapon_tuning(RAY)).shot_delay_ms = 0;  // armed as the state begins
  const uint32_t w = weapon(RAY);
  ASSERT_EQ(request(w, 1000), 1);
  tick(33);
  EXPECT_FLOAT_EQ(trail(w).head.position.z, 100.0f);  // muzzle + forward x range
  EXPECT_FLOAT_EQ(trail(w).head.position.x, NODE_1_AT.x);
  EXPECT_TRUE(spawned(53).empty());
  EXPECT_EQ(state(w), 0);

  // Aimed at a linked target (inside the cone, nothing there to hit), the trail ends the range
  // along the line to it from the muzzle (1, 10, 0): up and ahead, then off to the side, where the
  // end lies along (0.6, 0, 0.8), on the target's side of the muzzle.
  guest_ref<WeaponCTuning>(weapon_tuning(RAY)).aim_cone = 45.0f;
  const struct {
    Vec3 target, end;
    uint32_t at;
  } aims[] = {{{1, 22, 16}, {1, 70, 80}, 1300}, {{13, 10, 16}, {61, 10, 80}, 1550}};
  for (const auto& a : aims) {
    const uint32_t aimed_at = spawn({a.target});
    body(aimed_at).reference_point = a.target;  // the point an aim takes
    link_to(aimed_at);
    ASSERT_EQ(request(w, a.at), 1);
    tick(33);
    EXPECT_NEAR(trail(w).head.position.x, a.end.x, 1e-3f);
    EXPECT_NEAR(trail(w).head.position.y, a.end.y, 1e-3f);
    EXPECT_NEAR(trail(w).head.position.z, a.end.z, 1e-3f);
    EXPECT_TRUE(spawned(53).empty());
  }

  ASSERT_EQ(request(w, 1800), 1);
  destroy_object(owner_);
  tick(33);
  EXPECT_EQ(state(w), 1);  // left pending, with no tick and nothing shown
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE).tick, 0u);
  EXPECT_TRUE(spawned(53).empty());
}

// Any delay above 0, the shortest too, waits on the state timer: the ray is cast only when it
// runs out; a delay of 0 casts it as the state begins.
TEST_F(WeaponKindC, EveryDelayAboveZeroWaitsOnTheStateTimer) {
  for (const int32_t delay : {1, 0}) {
    SCOPED_TRACE(delay);
    guest_ref<WeaponCTuning>(weapon_tuning(RAY)).shot_delay_ms = delay;
    const uint32_t w = weapon(RAY);
    ASSERT_EQ(request(w, 1000), 1);
    const InstanceHeader h = guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE);
    EXPECT_EQ(h.timer_ms, delay ? delay : -1);
    EXPECT_EQ(trail(w).head.flags & 0x4u, delay ? 0x4u : 0u);  // hidden until the ray is cast
    destroy_object(w);
  }
}

// A weapon destroyed while its shot waits (on the state timer) stops its state timer and has no
// tick.
TEST_F(WeaponKindC, DestroyedWhileAShotWaitsItsTickAndTimerStop) {
  const uint32_t w = weapon(RAY);
  ASSERT_EQ(request(w, 1000), 1);
  tick(10);  // the shot's state has begun; its delay is not over
  const auto header = [&] { return guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE); };
  ASSERT_GT(header().timer_ms, 0);  // the delay runs on the state timer
  EXPECT_EQ(send_message(MSG_DESTROY, 0, w, 0, 0), 1u);
  EXPECT_EQ(header().tick, 0u);
  EXPECT_EQ(header().timer_ms, -1);
}

// The ray passes through the categories its owner's side leaves out: a sided owner's through
// category 0x40 (to the box behind, in 0x80), a sideless owner's through 0x80. In the ready state
// only the fire command is answered.
TEST_F(WeaponKindC, TheRayPassesTheCategoriesItsOwnersSideLeavesOut) {
  guest_ref<WeaponCTuning>(weapon_tuning(RAY)).shot_delay_ms = 0;
  const uint32_t w = weapon(RAY);
  for (const auto& [z, category] : {std::pair{30.0f, 0x40u}, std::pair{60.0f, 0x80u}}) {
    const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {1, 10, z});
    scene_instance_set_category_mask(box, category);
    instance_modify_flags(box, 0, 0x10);
  }
  GuestStackFrame f;
  const uint32_t word = f.alloc(4);
  EXPECT_EQ(send_message(MSG_SALVO_REQUEST, 0, w, word, 4), 0u);
  const struct {
    int32_t side;
    float end_z;
  } cases[] = {{0, 59.0f}, {-1, 29.0f}};
  uint32_t now = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    body(owner_).side = c.side;
    ASSERT_EQ(request(w, now), 1);
    tick(33);
    EXPECT_FLOAT_EQ(trail(w).head.position.z, c.end_z);
    now += 1000;
    game_clock_ms() = static_cast<int32_t>(now);
  }
}

// A target behind the muzzle refuses the aim: without free fire the command is not taken (no
// energy spent, no muzzle effect, still ready); with it the shot goes on all the same.
TEST_F(WeaponKindC, ARefusedAimWithoutFreeFireTakesNoShot) {
  const uint32_t w = weapon(RAY);
  const uint32_t behind = spawn({{1, 10, -50}});
  EXPECT_EQ(request(w, 1000, Request{.free_fire = 0, .target = behind}), 0);
  EXPECT_EQ(energy(), 100.0f);
  EXPECT_TRUE(spawned(47).empty());
  EXPECT_EQ(state(w), 0);
  EXPECT_EQ(request(w, 1000, Request{.free_fire = 1, .target = behind}), 1);
  EXPECT_EQ(energy(), 97.0f);
  EXPECT_EQ(spawned(47).size(), 1u);
  EXPECT_EQ(state(w), 1);
}

// The command's scatter is kept in the body's last word and no further: the next weapon of the
// class, whose record follows the body in the class's array, keeps its handle and still fires.
TEST_F(WeaponKindC, AFireCommandWritesNothingPastItsBody) {
  const uint32_t first = weapon(RAY), second = weapon(RAY);
  const uint32_t next_record = resolve_handle(second) - INSTANCE_HEADER_SIZE;
  ASSERT_EQ(resolve_handle(first) + sizeof(WeaponCBody), next_record);
  ASSERT_EQ(request(first, 1000, Request{.factor = 0.5f}), 1);
  EXPECT_EQ(c(first).scatter, 1.0f);
  EXPECT_EQ(guest_read<InstanceHeader>(next_record).handle, second);
  EXPECT_EQ(request(second, 1000), 1);
}

}  // namespace
}  // namespace weapon_test
