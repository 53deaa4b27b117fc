// Kind-E weapons: the particle bolts' fire commands (the aimed and the directed fire), their
// pacing by interval and energy, the hit masks by owner, and the damage rules of their hits.
#include <bit>
#include <limits>

#include <gtest/gtest.h>

#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/water_type.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/guest_fixture.h"

namespace weapon_test {
namespace {

class WeaponKindE : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    for (uint32_t cls : {0u, 1u, 2u, 23u}) {
      WeaponETuning& t = e_tuning(cls);
      t.common.cost = 2.0f;
      t.common.interval = 100;
      t.common.speed = 50.0f;
      t.common.damage = 8.0f;
      t.directed_factor = 1.5f;
    }
    game_clock_ms() = 1000;
    add_class(PLAYER_GROUP, 0, 1024);  // player objects, with room for the view record's word
  }
  WeaponETuning& e_tuning(uint32_t cls) { return guest_ref<WeaponETuning>(weapon_tuning(cls)); }
  WeaponEBody& e_body(uint32_t w) { return guest_ref<WeaponEBody>(resolve_handle(w)); }
  ParticleSystem& particles(uint32_t w) { return particle_system(e_body(w).particles); }
  std::vector<Particle> live(uint32_t w) { return live_particles(e_body(w).particles); }
  uint32_t now() const { return static_cast<uint32_t>(game_clock_ms()); }
};

// Each kind-E weapon's body refers to its own class's data block and, within it, to the block's
// references of the kind's own values.
TEST_F(WeaponKindE, TheBodyRefersToItsClassDataAndItsKindReferences) {
  for (const uint32_t cls : {0u, 23u}) {
    SCOPED_TRACE(cls);
    const WeaponEBody& b = e_body(weapon(cls));
    EXPECT_EQ(b.class_data, weapon_class_data(cls));
    EXPECT_EQ(b.kind_refs, weapon_class_data(cls) + static_cast<uint32_t>(offsetof(WeaponEClassData, kind)));
  }
}

// An aimed command of three shots emits three bolts from the muzzle with the owner's velocity plus
// the speed along the forward axis (no target), costs three shots and answers 1; the class's
// interval and a missing target refuse the next ones without spending.
TEST_F(WeaponKindE, AnAimedCommandFiresItsShotsWithinTheIntervalAndTheEnergy) {
  const uint32_t w = weapon(0);
  ASSERT_EQ(request(w, now(), Request{.shots = 3, .velocity = {1, 2, 0}}), 1);
  const std::vector<Particle> p = live(w);
  ASSERT_EQ(p.size(), 3u);
  for (const Particle& q : p) {
    EXPECT_EQ(q.position.x, NODE_1_AT.x);
    EXPECT_EQ(q.velocity.x, 1.0f);
    EXPECT_EQ(q.velocity.y, 2.0f);
    EXPECT_EQ(q.velocity.z, 50.0f);
  }
  EXPECT_EQ(energy(), 94.0f);
  ASSERT_EQ(spawned(39).size(), 1u);
  EXPECT_EQ(spawned(39)[0].record.parent_node, 1);
  EXPECT_EQ(spawned(39)[0].record.magnitude, 0.0f);
  EXPECT_EQ(request(w, now() + 100), 0);  // not past the interval
  EXPECT_EQ(request(w, now() + 101, Request{.targets = 0}), 0);
  EXPECT_EQ(energy(), 94.0f);
  EXPECT_EQ(request(w, now() + 101), 1);
  EXPECT_EQ(energy(), 92.0f);
  // Aimed at a target up and ahead, inside the cone: the speed goes along the line from
  // the muzzle (1, 10, 0) to it, (0, 0.6, 0.8), on top of the owner's velocity.
  e_tuning(0).aim_cone = 45.0f;
  const uint32_t aimed_at = spawn({{1, 22, 16}});
  body(aimed_at).reference_point = {1, 22, 16};
  ASSERT_EQ(request(w, now() + 202, Request{.velocity = {1, 2, -3}, .target = aimed_at}), 1);
  const Particle up = live(w)[0];  // the newest first
  EXPECT_NEAR(up.velocity.x, 1.0f, 1e-3f);
  EXPECT_NEAR(up.velocity.y, 2.0f + 30.0f, 1e-3f);
  EXPECT_NEAR(up.velocity.z, -3.0f + 40.0f, 1e-3f);
}

// Slots 1 and 23 mask their hits by the owner's side and player flag; the others always alike.
TEST_F(WeaponKindE, TheHitMaskFollowsTheOwnerForSlotsOneAndTwentyThree) {
  const uint32_t sideless = spawn({{5, 0, 0}, {0, 0, 0}, 0, 0, -1});
  body(sideless).flags |= ENTITY_FLAG_PLAYER;
  struct Case {
    uint32_t cls, owner, mask;
  };
  for (const Case c : {Case{1, owner_, 0x4F41}, Case{1, sideless, 0x14F81}, Case{23, owner_, 0x4F41},
                       Case{0, sideless, 0x1CFC1}}) {
    SCOPED_TRACE(testing::Message() << c.cls << " " << c.mask);
    const uint32_t w = weapon(c.cls, -1, c.owner);
    EXPECT_EQ(particles(w).collide_ignore_mask, c.mask);
    EXPECT_EQ(particles(w).collide_ignore_handle, body(c.owner).model);
    destroy_object(w);
  }
}

// The directed command (slot 2) starts at the player's eye, carries the owner's velocity only
// when the owner moves along the shot, and keeps the shot's damage for its hits.
TEST_F(WeaponKindE, TheDirectedCommandShootsFromTheEyeAlongTheCallersVector) {
  const uint32_t w = weapon(2);
  ASSERT_EQ(request(w, now(), Request{.velocity = {0, 0, -4}, .second = {0, 0, 1}, .factor = 2.0f}), 1);
  EXPECT_EQ(e_body(w).shot_damage, 24.0f);  // factor x damage x directed factor
  ASSERT_EQ(live(w).size(), 1u);
  EXPECT_EQ(live(w)[0].velocity.z, 50.0f);  // moving against the shot: no share of the velocity
  EXPECT_EQ(live(w)[0].position.x, NODE_1_AT.x);  // no player object: from the muzzle
  // Its muzzle effect (class 39) stands on the owner's muzzle node with no value of its own.
  ASSERT_EQ(spawned(39).size(), 1u);
  EXPECT_EQ(spawned(39)[0].record.parent_model, gun_);
  EXPECT_EQ(spawned(39)[0].record.parent_node, 1);
  EXPECT_EQ(std::bit_cast<uint32_t>(spawned(39)[0].record.magnitude), 0u);
  EXPECT_EQ(spawned(39)[0].record.box_max.y, -std::numeric_limits<float>::max());  // no bounds
  // With a player object whose view record holds the eye.
  const uint32_t player = create(PLAYER_GROUP, 0);
  GuestStackFrame f;
  const uint32_t view = f.alloc(64);
  guest_write(view, Vec3{7, 8, 9});
  guest_write<uint32_t>(resolve_handle(player) + player_field::VIEW, view);
  body(owner_).player_object = player;
  ASSERT_EQ(request(w, now() + 500, Request{.velocity = {-2, 3, 4}, .second = {0, 0, 1}}), 1);
  const Particle p = live(w)[0];
  EXPECT_EQ(p.position.x, 7.0f);
  EXPECT_EQ(p.position.z, 9.0f);
  // Moving along the shot: the whole velocity is carried.
  EXPECT_EQ(p.velocity.x, -2.0f);
  EXPECT_EQ(p.velocity.y, 3.0f);
  EXPECT_EQ(p.velocity.z, 54.0f);
  // Along a slanted vector every axis takes its share of the speed.
  ASSERT_EQ(request(w, now() + 1000, Request{.second = {0.48f, 0.6f, 0.64f}}), 1);
  const Particle slanted = live(w)[0];  // the newest first
  EXPECT_FLOAT_EQ(slanted.velocity.x, 24.0f);
  EXPECT_FLOAT_EQ(slanted.velocity.y, 30.0f);
  EXPECT_FLOAT_EQ(slanted.velocity.z, 32.0f);
  // Against the vector on one axis but along it over all three: the velocity is carried.
  ASSERT_EQ(request(w, now() + 1500, Request{.velocity = {0, 3, -1}, .second = {0, 0.6f, 0.8f}}), 1);
  const Particle mixed = live(w)[0];
  EXPECT_FLOAT_EQ(mixed.velocity.y, 3 + 30.0f);
  EXPECT_FLOAT_EQ(mixed.velocity.z, -1 + 40.0f);
  // The same across x and y: along x, against y, along over both.
  ASSERT_EQ(request(w, now() + 2000, Request{.velocity = {5, -1, 0}, .second = {0.6f, 0.8f, 0}}), 1);
  const Particle across = live(w)[0];
  EXPECT_FLOAT_EQ(across.velocity.x, 5 + 30.0f);
  EXPECT_FLOAT_EQ(across.velocity.y, -1 + 40.0f);
  // Square to the shot (a dot of exactly 0 is not greater): no share of the velocity either.
  ASSERT_EQ(request(w, now() + 2500, Request{.velocity = {6, 0, 0}, .second = {0, 0, 1}}), 1);
  const Particle square = live(w)[0];
  EXPECT_EQ(square.velocity.x, 0.0f);
  EXPECT_EQ(square.velocity.z, 50.0f);
  // An owner that is gone fires nothing.
  const uint32_t gone = spawn({{3, 0, 0}});
  const uint32_t orphan = weapon(2, -1, gone);
  destroy_object(gone);
  EXPECT_EQ(request(orphan, now() + 1000, Request{.second = {0, 0, 1}}), 0);
  EXPECT_TRUE(live(orphan).empty());
  // A message the class does not know is not answered.
  EXPECT_EQ(send_message(MSG_SALVO_REQUEST, 0, w, view, 4), 0u);
}

// Each slot's bolts take the particle colour of its own: slots 23 and 24 theirs, the rest one.
TEST_F(WeaponKindE, EachSlotsBoltsTakeTheirColour) {
  for (const auto& [cls, colour] : {std::pair{0u, weapon_k::KIND_E_COLOUR}, std::pair{23u, weapon_k::KIND_E_COLOUR_23},
                                   std::pair{24u, weapon_k::KIND_E_COLOUR_24}, std::pair{34u, weapon_k::KIND_E_COLOUR}}) {
    SCOPED_TRACE(cls);
    const uint32_t w = weapon(cls);
    EXPECT_EQ(particles(w).colours[0], colour);
    destroy_object(w);
  }
}

// The hits: the aimed flags 0x4 and the class's damage, the directed 0x1 and the shot's damage,
// capped by the two-player rule when it is on; the cheat flag gives a player's hits 100000.
TEST_F(WeaponKindE, TheHitsCarryTheirFlagsAndTheDamageRules) {
  const uint32_t target = spawn({{0, 0, 30}});
  const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {0, 0, 30});
  scene_instance_set_user_word(box, target);
  GuestStackFrame f;
  const uint32_t hit = f.alloc(sizeof(RayHit)), point = f.alloc(12), normal = f.alloc(12);
  guest_ref<RayHit>(hit).hit_handle = box;
  guest_write(normal, Vec3{0, 1, 0});
  const uint32_t aimed = weapon(0), directed = weapon(2);
  const entity_test::TestEntityBody& t = entity_test::test_body(target);
  struct Case {
    const char* what;
    uint32_t weapon;
    float shot_damage;
    int32_t players;
    uint32_t option, flags;
    float amount;
    uint32_t payload_flags;
  };
  for (const Case c : {Case{"aimed", aimed, 0, 1, 0, 0, 8, 0x4}, Case{"directed", directed, 15, 2, 0, 0, 15, 0x1},
                       Case{"two players, below the cap", directed, 5.9f, 2, 1, 0, 5.9f, 0x1},
                       Case{"two players, capped", directed, 6, 2, 1, 0, 25, 0x1},
                       Case{"cheat on a player's hit", aimed, 0, 1, 0, 0x400, 100000, 0x4}}) {
    SCOPED_TRACE(c.what);
    e_body(directed).shot_damage = c.shot_damage;
    player_count() = c.players;
    guest_write<uint32_t>(MATCH_OPTION_DAMAGE_ADDR, c.option);
    game_flags_clear();
    game_flags_set(c.flags);
    body(owner_).player_object = c.flags ? create(PLAYER_GROUP, 0) : 0;
    const uint32_t callback = c.weapon == aimed ? weapon_e_aimed_hit(0, hit, point, normal, 1, c.weapon)
                                                : weapon_e_directed_hit(0, hit, point, normal, 1, c.weapon);
    EXPECT_EQ(callback, 0u);
    EXPECT_EQ(t.last_payload.amount, c.amount);
    EXPECT_EQ(t.last_payload.flags, c.payload_flags);
    EXPECT_EQ(t.last_payload.hit_vector.y, -1.0f);
  }
  game_flags_clear();
  player_count() = 1;
  // A bolt whose owner has gone since it left damages nothing and answers 0.
  const uint32_t gone = spawn({{5, 0, 0}});
  const uint32_t orphan = weapon(2, -1, gone);
  destroy_object(gone);
  const uint32_t damage_before = t.damage_messages;
  EXPECT_EQ(weapon_e_directed_hit(0, hit, point, normal, 1, orphan), 0u);
  EXPECT_EQ(t.damage_messages, damage_before);
  // A live weapon's bolt flies on through water; once its weapon has gone, the bolt ends there.
  guest_ref<RayHit>(hit).hit_handle = WAT_TYPE << 16 | 1;
  EXPECT_EQ(weapon_e_aimed_hit(0, hit, point, normal, 1, aimed), 1u);
  destroy_object(aimed);
  EXPECT_EQ(weapon_e_aimed_hit(0, hit, point, normal, 1, aimed), 0u);
}

// The directed shot does half its damage to the entities of classes 41 and 55 and the whole of
// it to those of any other class.
TEST_F(WeaponKindE, TheDirectedShotHalvesItsDamageOnClassesFortyOneAndFiftyFive) {
  for (const uint32_t cls : {41u, 55u}) add_test_class(cls, {});
  owner_ = spawn({OWNER_AT});  // installing the classes emptied the entity pools
  body(owner_).model = gun_;
  const uint32_t directed = weapon(2);
  e_body(directed).shot_damage = 15.0f;
  GuestStackFrame f;
  const uint32_t hit = f.alloc(sizeof(RayHit)), point = f.alloc(12), normal = f.alloc(12);
  guest_write(normal, Vec3{0, 1, 0});
  for (const auto& [cls, amount] :
       {std::pair{41u, 7.5f}, std::pair{55u, 7.5f}, std::pair{entity_test::TEST_CLASS, 15.0f}}) {
    SCOPED_TRACE(cls);
    const uint32_t target = spawn({{0, 0, 30}}, cls);
    const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {0, 0, 30});
    scene_instance_set_user_word(box, target);
    guest_ref<RayHit>(hit).hit_handle = box;
    EXPECT_EQ(weapon_e_directed_hit(0, hit, point, normal, 1, directed), 0u);
    EXPECT_EQ(entity_test::test_body(target).damage_messages, 1u);
    EXPECT_EQ(entity_test::test_body(target).last_payload.amount, amount);
  }
}

// A fire command that comes with no record, to either fire, fires nothing and writes nothing.
TEST_F(WeaponKindE, AFireCommandWithoutItsRecordFiresNothing) {
  for (const uint32_t cls : {0u, 2u}) {
    SCOPED_TRACE(cls);
    const uint32_t w = weapon(cls);
    fill_low_guest_page();
    EXPECT_EQ(send_message(MSG_LINK, 0, w, 0, 0), 1u);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_TRUE(live(w).empty());
    EXPECT_EQ(energy(), 100.0f);
  }
}

}  // namespace
}  // namespace weapon_test
