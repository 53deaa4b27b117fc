// Kind-A weapons: the particle system of a slot, the acceptance of a fire request, the burst's
// timing, the five fire patterns and the particles' hit callback.
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/message_record.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/failing_allocation.h"

namespace weapon_test {
namespace {

using entity_test::SpawnedEffect;

class WeaponKindA : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    WeaponATuning& t = a_tuning();
    t.common.cost = 2.0f;
    t.common.speed = 100.0f;
    t.burst_count = 3;
    t.burst_jitter = 0;
    t.shot_interval_ms = 100;
    t.shot_jitter_ms = 0;
    t.rest_ms = 500;
    t.rest_jitter_ms = 0;
  }
  uint32_t now() const { return static_cast<uint32_t>(game_clock_ms()); }
  ParticleSystem& particles(uint32_t w) { return guest_ref<ParticleSystem>(bps_of(a_body(w).particles)); }
  const WeaponAClassData& data() { return guest_ref<WeaponAClassData>(weapon_class_data(KIND_A_SLOT)); }
  // The newest live particle of a weapon's system.
  Particle newest(uint32_t w) {
    const uint32_t first = guest_read<Particle>(particles(w).particles).next;
    return first ? guest_read<Particle>(first) : Particle{};
  }
  int16_t state(uint32_t w) { return guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE).state; }
  size_t muzzles() const { return spawned(41).size(); }
  // A unit at (0, 0, 30) that owns a box instance around it: a hit on the box damages the unit.
  struct OwnedBox {
    uint32_t target, box;
  };
  OwnedBox owned_box() {
    const uint32_t target = spawn({{0, 0, 30}});
    const uint32_t box = box_model({{-1, -1, -1}, {1, 1, 1}}, {0, 0, 30});
    scene_instance_set_user_word(box, target);
    return {target, box};
  }
};

// The hit record, point and normal a particle's hit hands its callback: the point on the box's
// underside, a normal of two unequal components so that a swapped or unnegated one shows.
struct SurfaceHit {
  GuestStackFrame frame;
  uint32_t hit = frame.alloc(sizeof(RayHit)), point = frame.alloc(12), normal = frame.alloc(12);
  SurfaceHit() {
    guest_write(point, Vec3{0.5f, 0.25f, 29.0f});
    guest_write(normal, Vec3{0, 0.6f, -0.8f});
  }
};

// The particle system a slot makes at its construction takes the class's values, and its hit
// mask follows the owner's side; the class in slot 26 leaves out 0x8000.
TEST_F(WeaponKindA, TheSlotsParticleSystemTakesTheClassValuesAndTheOwnersSideMask) {
  for (uint32_t cls : {15u, 26u}) {
    WeaponATuning& t = a_tuning(cls);
    t.colour[0] = 12.7f, t.colour[1] = 300.0f, t.colour[2] = 7.9f;
    t.particle_life_ms = 1234;
    t.max_particles = 7;
    t.step = 0.25f;
  }
  const uint32_t sideless = spawn({{5, 0, 0}, {0, 0, 0}, 0, 0, -1});
  struct Case {
    uint32_t cls, owner, mask;
  };
  for (const Case c : {Case{15, owner_, 0xCF41}, Case{15, sideless, 0xCF81}, Case{26, owner_, 0xCF41},
                       Case{26, sideless, 0x4F81}}) {
    SCOPED_TRACE(testing::Message() << c.cls << " " << c.mask);
    const uint32_t w = weapon(c.cls, -1, c.owner);
    const ParticleSystem& s = particles(w);
    EXPECT_EQ(s.flags, 0x93u);
    EXPECT_EQ(s.colours[0], 0xFF0C2C07u);
    EXPECT_EQ(s.colour_count, 1u);
    EXPECT_EQ(s.life_base_ms, 1234);
    EXPECT_EQ(s.max_particles, 7);
    EXPECT_EQ(s.trail_length, 0.25f);
    EXPECT_EQ(s.acceleration.y, 0.0f);
    EXPECT_EQ(s.collide_ignore_mask, c.mask);
    EXPECT_EQ(s.collide_ignore_handle, body(c.owner).model);
    EXPECT_EQ(s.callback_data, w);
    EXPECT_EQ(s.collision_callback, weapon_a_particle_callback_routine_word());
    EXPECT_EQ(scene_instance_get_flags(a_body(w).particles) & SCENE_NOT_DRAWN, 0u);
    destroy_object(w);
  }
}

// A request is accepted only with a target named, no burst running, the rest over and the
// energy left at the floor or above; it costs shots x cost factor x the class's cost.
TEST_F(WeaponKindA, ARequestIsAcceptedOnlyWhenReadyAndItsCostIsTakenFromTheOwner) {
  struct Case {
    const char* what;
    float energy;
    int32_t shots, targets;
    float cost_factor;
    int32_t result;
    float energy_after;
    bool flagged;
  };
  for (const Case c : {Case{"accepted", 100, 3, 1, 0.5f, 1, 97, false}, Case{"no target", 100, 1, 0, 1, 0, 100, false},
                       Case{"no energy", 4, 3, 1, 1, 0, 4, true}, Case{"exactly enough", 6, 3, 1, 1, 1, 0, false}}) {
    SCOPED_TRACE(c.what);
    body(owner_).flags &= ~ENTITY_FLAG_FIRE_ACCEPTED;
    energy() = c.energy;
    const uint32_t w = weapon();
    EXPECT_EQ(request(w, now(), c.shots, c.targets, c.cost_factor), c.result);
    EXPECT_EQ(energy(), c.energy_after);
    EXPECT_EQ((body(owner_).flags & ENTITY_FLAG_FIRE_ACCEPTED) != 0, c.flagged);
    EXPECT_EQ(state(w), c.result ? 1 : 0);
    if (c.result) {
      EXPECT_EQ(a_body(w).head.last_shot, now());
      // During the burst a request is answered by nobody.
      EXPECT_EQ(request(w, now()), 0);
    }
    // A message the kind does not know goes unanswered, ready or bursting.
    EXPECT_EQ(send_message(MSG_SALVO_REQUEST, 0, w, 0, 0), 0u);
    destroy_object(w);
  }
}

// The burst fires its count from the first tick on, each shot planned from the last one's planned
// time, then rests: a request at the rest's end is accepted, one a millisecond before is not.
TEST_F(WeaponKindA, ABurstFiresItsShotsOnPlanAndThenRests) {
  const uint32_t w = weapon();
  const uint32_t t0 = now();
  ASSERT_EQ(request(w, t0), 1);
  EXPECT_EQ(a_body(w).shots_left, 3);
  tick(30);  // the first shot, 30 ms late
  EXPECT_EQ(muzzles(), 1u);
  EXPECT_EQ(a_body(w).next_shot, t0 + 100);
  tick(69);
  EXPECT_EQ(muzzles(), 1u);
  tick(1);  // 70 ms after the late tick
  EXPECT_EQ(muzzles(), 2u);
  tick(100);
  EXPECT_EQ(muzzles(), 3u);
  EXPECT_EQ(state(w), 0);
  const uint32_t rest_until = now() + 500;
  EXPECT_EQ(a_body(w).rest_until, rest_until);
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(w) - INSTANCE_HEADER_SIZE).tick, 0u);
  tick(1000);
  EXPECT_EQ(muzzles(), 3u);
  EXPECT_EQ(request(w, rest_until - 1), 0);
  EXPECT_EQ(request(w, rest_until), 1);
}

// The shot interval and the rest each take their symmetric jitter, added to the planned time: the
// jitter's two draws are the last ones the shot makes, replayed here. Several bursts, so that both
// signs and non-zero jitters show.
TEST_F(WeaponKindA, TheShotIntervalAndTheRestTakeTheirJitter) {
  a_tuning().burst_count = 2;
  a_tuning().shot_jitter_ms = 30;
  a_tuning().rest_jitter_ms = 40;
  const uint32_t w = weapon();
  // The jitter the two draws before `counter` gave: +-(first mod (j+1)), the sign from the second.
  const auto replayed = [](uint32_t counter, int32_t j) {
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter - 2);
    const int32_t m = static_cast<int32_t>(random_int() % static_cast<uint32_t>(j + 1));
    const bool negative = random_int() & 1;
    return negative ? -m : m;
  };
  std::set<int32_t> shot_jitters, rest_jitters;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    tick(1000);
    const uint32_t t0 = now();
    ASSERT_EQ(request(w, t0), 1);
    tick(1);  // the first shot
    ASSERT_EQ(muzzles(), static_cast<size_t>(2 * i + 1));
    uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const int32_t shot = replayed(counter, 30);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    EXPECT_EQ(a_body(w).next_shot, t0 + 100 + static_cast<uint32_t>(shot));
    tick(200);  // the second shot ends the burst
    ASSERT_EQ(muzzles(), static_cast<size_t>(2 * i + 2));
    counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const int32_t rest = replayed(counter, 40);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    EXPECT_EQ(a_body(w).rest_until, now() + 500 + static_cast<uint32_t>(rest));
    shot_jitters.insert(shot);
    rest_jitters.insert(rest);
  }
  EXPECT_TRUE(*shot_jitters.begin() < 0 && *shot_jitters.rbegin() > 0);
  EXPECT_TRUE(*rest_jitters.begin() < 0 && *rest_jitters.rbegin() > 0);
}

// A count plus jitter of 0 or less still fires one shot; the jitter is +-(first draw mod (j+1)),
// its sign from the second draw's lowest bit.
TEST_F(WeaponKindA, TheBurstCountTakesTheSymmetricJitterAndFiresAtLeastOnce) {
  a_tuning().burst_count = 0;
  const uint32_t w = weapon();
  ASSERT_EQ(request(w, now()), 1);
  tick(1);
  tick(1000);
  EXPECT_EQ(muzzles(), 1u);
  a_tuning().burst_count = 10;
  a_tuning().burst_jitter = 4;
  for (int i = 0; i < 4; ++i) {
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    const uint32_t m = random_int() % 5;
    const bool negative = random_int() & 1;
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    tick(1000);
    ASSERT_EQ(request(w, now()), 1);
    EXPECT_EQ(a_body(w).shots_left, 10 + (negative ? -static_cast<int32_t>(m) : static_cast<int32_t>(m)));
    a_body(w).shots_left = 1;
    tick(1);
  }
}

// A pattern call's muzzle effects, as (node, z offset of the barrel) pairs.
std::vector<std::pair<int32_t, float>> fired(const std::vector<SpawnedEffect>& effects, float node_z) {
  std::vector<std::pair<int32_t, float>> out;
  for (const SpawnedEffect& e : effects) out.emplace_back(e.record.parent_node, e.record.position.z - node_z);
  return out;
}

// Patterns 2, 3 and 5 walk their nodes and barrels by their cursors; each call plays one sound.
TEST_F(WeaponKindA, ThePatternsWalkTheirNodesAndBarrelsByTheirCursors) {
  using P = std::vector<std::pair<int32_t, float>>;
  struct Case {
    void (*pattern)(uint32_t, uint32_t);
    int32_t barrels0, barrels1, calls;
    P expect;
  };
  const Case cases[] = {
      {&weapon_a_fire_pattern_2, 2, 1, 3, P{{1, 1}, {1, 2}, {2, 1}, {1, 1}, {1, 2}}},
      {&weapon_a_fire_pattern_3, 3, 2, 7, P{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 1}, {1, 1}}},
      {&weapon_a_fire_pattern_5, 3, 2, 4, P{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 1}, {1, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    entity_test::g_spawned.clear();
    const uint32_t w = weapon();
    WeaponABody& b = a_body(w);
    b.muzzle_count = 2;
    b.muzzle_nodes[0] = 1, b.muzzle_nodes[1] = 2;
    b.barrel_counts[0] = c.barrels0, b.barrel_counts[1] = c.barrels1;
    for (int m = 0; m < 2; ++m)
      for (int k = 0; k < 3; ++k) b.barrel_offsets[m][k] = {0, 0, static_cast<float>(k + 1)};
    const int32_t cursor = data().sounds.cursor;
    for (int i = 0; i < c.calls; ++i) c.pattern(w, resolve_handle(w));
    EXPECT_EQ(fired(spawned(41), 0.0f), c.expect);
    EXPECT_EQ(data().sounds.cursor - cursor, c.calls);
    destroy_object(w);
  }
}

// Cursors and counts the owner writes outside the layout are kept inside it: a muzzle or barrel
// cursor outside the two nodes and three barrels is read as the first, a barrel count above three
// fires three, and a count of 0 keeps its cursor at 0.
TEST_F(WeaponKindA, CursorsAndCountsOutsideTheLayoutStayInsideIt) {
  using P = std::vector<std::pair<int32_t, float>>;
  struct Case {
    const char* name;
    void (*pattern)(uint32_t, uint32_t);
    int32_t muzzle_count, muzzle_cursor, barrels[2], barrel_cursors[2], calls;
    P expect;
    int32_t muzzle_cursor_after, barrel_cursors_after[2];
  };
  const Case cases[] = {
      {"no muzzles", &weapon_a_fire_pattern_2, 0, 0, {1, 2}, {0, 0}, 2, P{{1, 1}, {1, 1}}, 0, {0, 0}},
      {"muzzle cursor past the nodes", &weapon_a_fire_pattern_3, 2, 5, {2, 2}, {1, 0}, 1, P{{1, 2}}, 1, {0, 0}},
      {"negative muzzle cursor", &weapon_a_fire_pattern_2, 2, -3, {1, 3}, {0, 0}, 1, P{{1, 1}}, 1, {0, 0}},
      {"barrel cursor past the barrels", &weapon_a_fire_pattern_3, 2, 1, {3, 3}, {0, 7}, 1, P{{2, 1}}, 0, {0, 1}},
      {"negative barrel cursor", &weapon_a_fire_pattern_5, 2, 0, {2, 3}, {-4, 2}, 1, P{{1, 1}, {2, 3}}, 0, {1, 0}},
      {"barrel count above three", &weapon_a_fire_pattern_2, 2, 0, {5, 1}, {0, 0}, 1, P{{1, 1}, {1, 2}, {1, 3}}, 1, {0, 0}},
      {"barrel count 0", &weapon_a_fire_pattern_3, 2, 0, {0, 2}, {0, 0}, 2, P{{1, 1}, {2, 1}}, 0, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entity_test::g_spawned.clear();
    const uint32_t w = weapon();
    WeaponABody& b = a_body(w);
    b.muzzle_count = c.muzzle_count;
    b.muzzle_cursor = c.muzzle_cursor;
    b.muzzle_nodes[0] = 1, b.muzzle_nodes[1] = 2;
    for (int m = 0; m < 2; ++m) {
      b.barrel_counts[m] = c.barrels[m];
      b.barrel_cursors[m] = c.barrel_cursors[m];
      for (int k = 0; k < 3; ++k) b.barrel_offsets[m][k] = {0, 0, static_cast<float>(k + 1)};
    }
    for (int i = 0; i < c.calls; ++i) c.pattern(w, resolve_handle(w));
    EXPECT_EQ(fired(spawned(41), 0.0f), c.expect);
    EXPECT_EQ(a_body(w).muzzle_cursor, c.muzzle_cursor_after);
    EXPECT_EQ(a_body(w).barrel_cursors[0], c.barrel_cursors_after[0]);
    EXPECT_EQ(a_body(w).barrel_cursors[1], c.barrel_cursors_after[1]);
    destroy_object(w);
  }
}

// The default layout the entity families give a kind-A weapon: one muzzle with no node, one barrel
// at the node itself, every cursor at the start. Pattern 4 then fires nothing and pattern 2 fires
// its one barrel from the model's own placement.
TEST_F(WeaponKindA, TheDefaultLayoutHasOneMuzzleWithoutANode) {
  const uint32_t w = weapon();
  WeaponABody& b = a_body(w);
  b.fire_pattern = 3, b.muzzle_count = 2, b.muzzle_cursor = 1;
  for (int m = 0; m < 2; ++m) {
    b.muzzle_nodes[m] = m + 1, b.barrel_counts[m] = 3, b.barrel_cursors[m] = 2;
    for (Vec3& o : b.barrel_offsets[m]) o = {1, 2, 3};
  }
  weapon_a_default_layout(resolve_handle(w));
  EXPECT_EQ(b.fire_pattern, 0);
  EXPECT_EQ(b.muzzle_count, 1);
  EXPECT_EQ(b.muzzle_cursor, 0);
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(b.muzzle_nodes[m], -1);
    EXPECT_EQ(b.barrel_counts[m], 1);
    EXPECT_EQ(b.barrel_cursors[m], 0);
    for (const Vec3& o : b.barrel_offsets[m]) EXPECT_EQ(o.x + o.y + o.z, 0.0f);
  }
  weapon_a_fire_pattern_4(w, resolve_handle(w));
  EXPECT_TRUE(spawned(41).empty());
  weapon_a_fire_pattern_2(w, resolve_handle(w));
  EXPECT_EQ(fired(spawned(41), 0.0f), (std::vector<std::pair<int32_t, float>>{{-1, 0}}));
}

// Patterns 4 and 5 pass over a node that is -1; patterns 2 and 3 fire such a node from the model's
// own placement, the barrel offset turned by its rotation (R o, not its transpose); a pattern
// number outside 1-4 fires the first pattern.
TEST_F(WeaponKindA, NodesOfMinusOneArePassedOverOrFireFromTheModelItself) {
  const uint32_t w = weapon();
  WeaponABody& b = a_body(w);
  b.muzzle_nodes[0] = 2, b.muzzle_nodes[1] = -1;
  b.barrel_counts[0] = b.barrel_counts[1] = 2;
  weapon_a_fire_pattern_4(w, resolve_handle(w));
  b.muzzle_nodes[0] = -1, b.muzzle_nodes[1] = 1;
  weapon_a_fire_pattern_5(w, resolve_handle(w));
  EXPECT_EQ(fired(spawned(41), 0.0f), (std::vector<std::pair<int32_t, float>>{{2, 0}, {2, 0}, {1, 0}}));
  // The model turned: rows (1, 0, 0), (0, 0, 1), (0, -1, 0), at (3, 4, 5).
  Mat3 r{};
  r.m[0][0] = 1, r.m[1][2] = 1, r.m[2][1] = -1;
  scene_instance_set_transform(gun_, r, {3, 4, 5});
  entity_test::g_spawned.clear();
  b.muzzle_nodes[0] = -1;
  b.muzzle_cursor = 0;
  b.barrel_counts[0] = 1;
  b.barrel_offsets[0][0] = {0.25f, 0.5f, 2};
  weapon_a_fire_pattern_2(w, resolve_handle(w));
  ASSERT_EQ(spawned(41).size(), 1u);
  const Vec3 m = spawned(41)[0].record.position;
  EXPECT_EQ(m.x, 3.25f);
  EXPECT_EQ(m.y, 6.0f);
  EXPECT_EQ(m.z, 4.5f);
  EXPECT_EQ(spawned(41)[0].record.parent_node, -1);
  // Pattern 7 is the first pattern: the head's muzzle node (1).
  entity_test::g_spawned.clear();
  b.fire_pattern = 7;
  ASSERT_EQ(request(w, now()), 1);
  tick(1);
  ASSERT_EQ(spawned(41).size(), 1u);
  EXPECT_EQ(spawned(41)[0].record.parent_node, 1);
}

// A shot carries the owner's velocity plus the projectile speed along the aim, and its muzzle
// effect faces the particle's flight; without a target the aim is the node's forward axis.
TEST_F(WeaponKindA, AShotCarriesTheOwnersVelocityAndItsEffectFacesTheFlight) {
  body(owner_).velocity = {10, 0, 0};
  a_tuning().particle_size = 0.75f;
  const uint32_t w = weapon();
  a_body(w).free_fire = 0;
  weapon_a_fire_pattern_1(w, resolve_handle(w));
  const Particle p = newest(w);
  EXPECT_EQ(p.velocity.x, 10.0f);
  EXPECT_EQ(p.velocity.y, 0.0f);
  EXPECT_EQ(p.velocity.z, 100.0f);
  EXPECT_EQ(p.size, 0.75f);
  EXPECT_EQ(p.position.x, NODE_1_AT.x);
  EXPECT_EQ(p.position.y, NODE_1_AT.y);
  ASSERT_EQ(spawned(41).size(), 1u);
  const CreationRecord e = spawned(41)[0].record;
  const float len = std::sqrt(10.0f * 10.0f + 100.0f * 100.0f);
  EXPECT_NEAR(e.orientation.m[0][2], 10.0f / len, 1e-6f);
  EXPECT_NEAR(e.orientation.m[2][2], 100.0f / len, 1e-6f);
  EXPECT_EQ(e.parent_model, gun_);
  EXPECT_EQ(std::bit_cast<uint32_t>(e.magnitude), 0u);  // the muzzle effect carries no amount
  EXPECT_EQ(a_body(w).free_fire, 1u);  // a completed call turns free fire on

  // Aimed at a linked target inside the cone, off to the side and above, from a standing owner:
  // the speed runs along the line to it, (0.48, 0.36, 0.8) from the muzzle.
  a_tuning().aim_cone = 45.0f;
  body(owner_).velocity = {0, 0, 0};
  a_body(w).scatter = 1.0f;  // a steady aim
  const Vec3 aim_at = {NODE_1_AT.x + 6, NODE_1_AT.y + 4.5f, NODE_1_AT.z + 10};
  const uint32_t target = spawn({aim_at});
  body(target).reference_point = aim_at;
  link_to(target);
  weapon_a_fire_pattern_1(w, resolve_handle(w));
  const Particle aimed = newest(w);
  EXPECT_NEAR(aimed.velocity.x, 48.0f, 1e-4f);
  EXPECT_NEAR(aimed.velocity.y, 36.0f, 1e-4f);
  EXPECT_NEAR(aimed.velocity.z, 80.0f, 1e-4f);
}

// A pattern called for a weapon whose owner is gone fires nothing and moves no cursor.
TEST_F(WeaponKindA, APatternWithoutItsOwnerFiresNothing) {
  const uint32_t w = weapon();
  a_body(w).muzzle_count = 2;
  destroy_object(owner_);
  weapon_a_fire_pattern_1(w, resolve_handle(w));
  weapon_a_fire_pattern_2(w, resolve_handle(w));
  EXPECT_EQ(muzzles(), 0u);
  EXPECT_EQ(particles(w).live_count, 0);
  EXPECT_EQ(a_body(w).muzzle_cursor, 0);
}

// With free fire 0, a target behind the muzzle abandons the call: nothing fires, no sound, the
// cursors and free fire stay; with free fire on, the shot goes on along the forward axis.
TEST_F(WeaponKindA, ARefusedAimWithoutFreeFireAbandonsTheCall) {
  const uint32_t target = spawn({{1, 10, -50}});
  link_to(target);
  const uint32_t w = weapon();
  WeaponABody& b = a_body(w);
  b.muzzle_count = 2;
  b.muzzle_nodes[0] = 1, b.muzzle_nodes[1] = 2;
  const int32_t cursor = data().sounds.cursor;
  b.free_fire = 0;
  weapon_a_fire_pattern_2(w, resolve_handle(w));
  EXPECT_EQ(muzzles(), 0u);
  EXPECT_EQ(data().sounds.cursor, cursor);
  EXPECT_EQ(b.muzzle_cursor, 0);
  EXPECT_EQ(b.free_fire, 0u);
  b.free_fire = 1;
  weapon_a_fire_pattern_2(w, resolve_handle(w));
  EXPECT_EQ(muzzles(), 1u);
  EXPECT_EQ(newest(w).velocity.z, 100.0f);
  EXPECT_EQ(b.muzzle_cursor, 1);
}

// A particle's hit damages the object that owns the instance hit (flags 0, the owner as attacker,
// the class's damage, the negated normal) and spawns the impact by the surface: terrain 54 then 56
// and the particle ends, water splashes and it flies on, anything else the class's hit effect; a
// hit reported for a weapon that is gone does nothing.
TEST_F(WeaponKindA, AHitDamagesWhatItHitsAndSpawnsTheImpactOfItsSurface) {
  a_tuning().common.damage = 12.5f;
  const uint32_t w = weapon();
  const auto [target, box] = owned_box();
  const SurfaceHit h;
  const uint32_t hit = h.hit, point = h.point, normal = h.normal;
  struct Case {
    uint32_t instance;
    uint32_t result;
    std::vector<uint32_t> effects;
  };
  for (const Case& c : {Case{box, 0, {53}}, Case{VHM_TYPE << 16 | 1, 0, {54, 56}}, Case{WAT_TYPE << 16 | 1, 1, {}}}) {
    SCOPED_TRACE(c.instance);
    entity_test::g_spawned.clear();
    guest_ref<RayHit>(hit).hit_handle = c.instance;
    EXPECT_EQ(weapon_a_particle_callback(a_body(w).particles, hit, point, normal, 1.0f, w), c.result);
    std::vector<uint32_t> classes;
    for (const SpawnedEffect& e : entity_test::g_spawned) {
      classes.push_back(e.cls);
      EXPECT_EQ(e.record.position.z, 29.0f);
      EXPECT_EQ(e.record.parent_model, 0u);
      EXPECT_EQ(e.record.parent_node, -1);
      EXPECT_EQ(e.record.magnitude, 0.0f);
      EXPECT_EQ(std::bit_cast<uint32_t>(e.record.box_min.x), 0x7F7FFFFFu);  // no box given
      EXPECT_NEAR(e.record.orientation.m[1][2], 0.6f, 1e-6f);  // faces the surface normal
    }
    EXPECT_EQ(classes, c.effects);
  }
  const entity_test::TestEntityBody& t = entity_test::test_body(target);
  EXPECT_EQ(t.damage_messages, 1u);
  EXPECT_EQ(t.last_payload.flags, 0u);
  EXPECT_EQ(t.last_payload.attacker, owner_);
  EXPECT_EQ(t.last_payload.amount, 12.5f);
  EXPECT_EQ(t.last_payload.hit_instance, box);
  EXPECT_EQ(t.last_payload.hit_point.y, 0.25f);
  EXPECT_EQ(t.last_payload.hit_vector.y, -0.6f);
  EXPECT_EQ(t.last_payload.hit_vector.z, 0.8f);
  destroy_object(w);
  entity_test::g_spawned.clear();
  guest_ref<RayHit>(hit).hit_handle = box;
  EXPECT_EQ(weapon_a_particle_callback(0, hit, point, normal, 1.0f, w), 0u);
  EXPECT_TRUE(entity_test::g_spawned.empty());
  EXPECT_EQ(t.damage_messages, 1u);
}

// A hit on terrain or on any other solid instance ends the particle even when a scratch
// allocation of the hit's handling fails (the impact's rotation among them): the impact effect is
// then not spawned, but the particle must not fly on through the surface it struck.
TEST_F(WeaponKindA, AHitOnASolidSurfaceEndsTheParticleWhicheverScratchFails) {
  const uint32_t w = weapon();
  const uint32_t box = owned_box().box;
  const SurfaceHit h;
  const uint32_t hit = h.hit, point = h.point, normal = h.normal;
  for (const uint32_t instance : {box, VHM_TYPE << 16 | 1}) {
    SCOPED_TRACE(instance);
    guest_ref<RayHit>(hit).hit_handle = instance;
    with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
      SCOPED_TRACE(nth);
      EXPECT_EQ(weapon_a_particle_callback(a_body(w).particles, hit, point, normal, 1.0f, w), 0u);
    });
  }
}

// The handler binds the class data of the weapon's own class slot only when that slot holds a
// kind-A class: a slot of none (here the empty slot 3, given the kind's handler) keeps the
// reference its body held, and its object still gets a particle system of its own.
TEST_F(WeaponKindA, ASlotOfNoKindAClassKeepsTheClassDataItsBodyHeld) {
  ClassTraits traits;
  traits.handler = weapon_a_handle_message_routine_word();
  add_class(WEAPON_GROUP, 3, sizeof(WeaponABody), traits);
  const uint32_t w = spawn_group3_object(3, owner_, gun_, 1, -1, 0);
  ASSERT_NE(resolve_handle(w), 0u);
  EXPECT_EQ(a_body(w).head.class_data, 0u);
  EXPECT_EQ(a_body(w).class_data, 0u);
  EXPECT_NE(bps_of(a_body(w).particles), 0u);
  EXPECT_EQ(state(w), 0);
  // A kind-A slot beside it still binds its own class's data.
  const uint32_t a = weapon();
  EXPECT_EQ(a_body(a).head.class_data, weapon_class_data(KIND_A_SLOT));
}

}  // namespace
}  // namespace weapon_test
