// Guided projectile groups: a launcher's salvo through the real frame loop (one group per target,
// ignition, launch, homing, hits, a decoy's lure, the budget up and back down), the reading of the
// decoy's lure range and scan timing, and the incoming table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>

#include "game/control_pipelines/control_pipelines.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entities/family_b/guided_projectiles_state.h"
#include "game/entities/single_classes/decoy.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/system_services.h"
#include "game/level/level_constants.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/object_framework/weapons.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/water_type.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

uint64_t g_reads = 0;
uint64_t counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }
std::function<bool(int)> g_script;
int g_frames = 0;
void salvo_update() { update_all_objects(); }
void salvo_frame() {
  if (g_script(++g_frames)) quit_requested() = 1;
}
void salvo_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(salvo_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(salvo_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(salvo_render, cdecl);

namespace {

using namespace weapon_test;

constexpr uint32_t LAUNCHER_CLASS = 5;  // kind B: launches entity class 70
constexpr uint32_t GROUP_CLASS = 70;
constexpr uint32_t TARGET_CLASS = 60;
constexpr uint32_t DECOY_CLASS = 69;
constexpr uint32_t HITTABLE = 0x10;  // a category no side's ray leaves out
constexpr uint32_t EFFECT_GROUP_ID = 4;

class GuidedProjectiles : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    register_type_26();
    for (uint32_t cls : {25u, 23u, 0u, 57u, 6u}) add_effect_class(cls);
    const uint32_t registry = group_table_entry(ENTITY_GROUP);
    register_family_b(registry);
    entity_slot69_register(registry);
    add_test_class(TARGET_CLASS, {});  // installs the registry, which empties the entity pools
    owner_ = spawn({OWNER_AT, {}, 0, 0, 1});
    body(owner_).model = gun_;
    energy() = 100.0f;
    init_counter_limits();
    game_clock_ms() = 1000;
  }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)); }
  FamilyBBody& group(uint32_t h) { return guest_ref<FamilyBBody>(resolve_handle(h)); }
  // A kind-B launcher on the owner's model node 1, one tube, ignition after `ignition_ms`.
  uint32_t launcher(int32_t ignition_ms, uint32_t cls = LAUNCHER_CLASS) {
    const uint32_t w = weapon(cls);
    WeaponBBody& b = guest_ref<WeaponBBody>(resolve_handle(w));
    b.params.launcher_nodes[0] = 1;
    b.params.random_base = ignition_ms;
    b.params.random_span = 0;
    guest_ref<WeaponCommonTuning>(weapon_tuning(cls)).interval = 0;
    return w;
  }
  // A salvo request of `per_target` sub-projectiles at each of the targets.
  uint32_t salvo(uint32_t w, int32_t per_target, std::initializer_list<uint32_t> targets) {
    GuestStackFrame f;
    const uint32_t list = f.alloc(32);
    int32_t n = 0;
    for (uint32_t t : targets) guest_write<uint32_t>(list + 4 * static_cast<uint32_t>(n++), t);
    message_clock_ms() = static_cast<uint32_t>(game_clock_ms());  // the launcher's ready test reads it
    return weapon_fire_request_limited(w, per_target, 0, 0, 0.0f, 0.0f, n, list);
  }
  // Makes a target hittable: a box model at its position whose user word names it.
  void hittable(uint32_t t, float half) {
    const uint32_t m = alloc_resource_slot(COLLISION_BOX_TYPE);
    scene_instance_set_query_box(m, Box{{-half, -half, -half}, {half, half, half}});
    scene_instance_set_transform(m, body(t).orientation, body(t).position);
    scene_instance_set_user_word(m, t);
    scene_instance_set_flags(m, 0);  // drawn (it has nothing to draw) and found by queries
    scene_instance_set_category_mask(m, HITTABLE);
    body(t).model = m;
    body(t).reference_point = body(t).position;
  }
  std::vector<uint32_t> groups(uint32_t cls = GROUP_CLASS) {
    std::vector<uint32_t> g;
    for_each_live_instance(ENTITY_GROUP, cls, [&](uint32_t h) { g.push_back(h); });
    return g;
  }
  // A decoy of `side` standing still at `at` (its flight held).
  uint32_t decoy(int32_t side, const Vec3& at) {
    const uint32_t thrower = spawn({at, {}, 0, 0, side});
    GuestStackFrame g;
    const uint32_t r = g.alloc(sizeof(EntityInitRecord));
    guest_ref<EntityInitRecord>(r).position = at;
    guest_ref<EntityInitRecord>(r).owner = thrower;
    const uint32_t d = create_object(ENTITY_GROUP, DECOY_CLASS, r, sizeof(EntityInitRecord));
    hold(d, at);
    return d;
  }
  void hold(uint32_t d, const Vec3& at) {
    if (!resolve_handle(d)) return;
    body(d).position = body(d).reference_point = at;
    body(d).velocity = {0, 0, 0};
  }
};

class GuidedSalvoLevel : public GuidedProjectiles {
 protected:
  void SetUp() override {
    GuidedProjectiles::SetUp();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&counter);
    init_system_services();
    g_reads = 0;
    g_frames = 0;
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    GuidedProjectiles::TearDown();
  }
};

// Two targets come from a level stream made by the level builder; a kind-B launcher on the owner
// fires one salvo of two sub-projectiles at each: one group per target, counted by the budget.
// The groups ignite at the launch tube, launch and home; a decoy of the targets' side ahead of the
// right group lures it away (its sub-projectiles end on the decoy), while the left group hits its
// target twice (direct damage, the explosions) and ends. Every unit goes back to the budget.
TEST_F(GuidedSalvoLevel, ASalvoFliesHomesHitsAndIsLuredThroughTheFrameLoop) {
  LevelStreamWriter w;
  const Vec3 at[] = {{-40, 10, 60}, {40, 10, 60}};
  for (const Vec3& p : at) level::write_entry(w, level::entity({.cls = TARGET_CLASS, .position = p, .side = -1}));
  const uint32_t stream = make_memory_stream(w.bytes());
  uint32_t targets[2] = {};
  for (uint32_t& t : targets) t = load_object_record(stream);
  free_memory_stream(stream);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_NE(resolve_handle(targets[i]), 0u);
    hittable(targets[i], 2.0f);
  }
  const uint32_t w5 = launcher(66);
  const Vec3 lure_at = {60, 10, 35};
  uint32_t lure = 0;

  struct Seen {
    uint32_t fired = 0, budget_after_fire = 0;
    std::vector<uint32_t> made;
    int16_t state_after_init[2] = {-1, -1};
    bool ignition_tick = false, flying = false;
    uint32_t max_speed_exceeded = 0;
    uint32_t lured_to = 0, left_target = 0;
    int hit_frame = -1;
    uint32_t budget_after_hits = 99;
  } seen;
  constexpr int FIRE = 2, LURE = 25, FRAMES = 330;
  g_script = [&](int frame) {
    if (frame == FIRE) {
      seen.fired = salvo(w5, 2, {targets[0], targets[1]});
      seen.budget_after_fire = projectile_budget().live;
      seen.made = groups();
    }
    if (frame == FIRE + 1)
      for (size_t i = 0; i < seen.made.size() && i < 2; ++i) seen.state_after_init[i] = header(seen.made[i]).state;
    if (frame == FIRE + 1 && !seen.made.empty())
      seen.ignition_tick = header(seen.made[0]).tick == family_b_tick_ignition_routine_word();
    if (frame == LURE) lure = decoy(-1, lure_at);
    if (frame > LURE) hold(lure, lure_at);
    for (uint32_t g : seen.made) {
      if (!resolve_handle(g)) continue;
      if (header(g).state == 2) seen.flying = true;
      const Vec3 v = group(g).head.velocity;
      if (header(g).state == 2 && std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > 60.001f) ++seen.max_speed_exceeded;
      if (seen.made.size() == 2 && g == seen.made[1] && group(g).target_handle == lure && lure) seen.lured_to = lure;
      if (g == seen.made[0]) seen.left_target = group(g).target_handle;
    }
    if (seen.hit_frame < 0 && guest_ref<entity_test::TestEntityBody>(resolve_handle(targets[0])).damage_messages >= 2)
      seen.hit_frame = frame;
    if (!seen.made.empty() && !resolve_handle(seen.made[0]) && seen.budget_after_hits == 99)
      seen.budget_after_hits = projectile_budget().live;
    return frame == FRAMES;
  };
  run_frame_loop(salvo_update_routine_word(), salvo_frame_routine_word(), salvo_render_routine_word());
  ASSERT_EQ(g_frames, FRAMES);

  EXPECT_EQ(seen.fired, 1u);
  ASSERT_EQ(seen.made.size(), 2u);  // one group per target
  EXPECT_EQ(seen.budget_after_fire, 4u);  // two targets x two sub-projectiles
  for (int16_t s : seen.state_after_init) EXPECT_EQ(s, 1);  // no wait: straight to ignition
  EXPECT_TRUE(seen.ignition_tick);
  EXPECT_TRUE(seen.flying);
  EXPECT_EQ(seen.max_speed_exceeded, 0u);
  // The left group homed on its target and both of its sub-projectiles hit it.
  EXPECT_EQ(seen.left_target, targets[0]);
  ASSERT_GE(seen.hit_frame, 0);
  const auto& hit = guest_ref<entity_test::TestEntityBody>(resolve_handle(targets[0]));
  EXPECT_EQ(hit.damage_messages, 2u);
  EXPECT_EQ(hit.last_amount, family_b_k::PARAM_FLOATS[4]);
  EXPECT_EQ(hit.last_attacker, owner_);
  EXPECT_EQ(spawned(0).size(), 4u);  // one explosion per hit: two at the target, two at the decoy
  EXPECT_EQ(seen.budget_after_hits, 2u);  // the left group's two units are back
  // The right group was lured by the decoy and never reached its target.
  EXPECT_EQ(seen.lured_to, lure);
  EXPECT_NE(lure, 0u);
  EXPECT_EQ(guest_ref<entity_test::TestEntityBody>(resolve_handle(targets[1])).damage_messages, 0u);
  // Both groups are gone and every unit is back.
  for (uint32_t g : seen.made) EXPECT_EQ(resolve_handle(g), 0u);
  EXPECT_EQ(projectile_budget().live, 0u);
  EXPECT_EQ(spawned(25).size(), 4u);  // one accompanying effect per sub-projectile
  EXPECT_EQ(spawned(57).size(), 4u);  // two smoke puffs behind each group
}

// ---------------------------------------------------------------- classes, guidance, table
class GuidedGroups : public GuidedProjectiles {
 protected:
  // Fires `salvos` salvos of `per_target` at the target and runs until every group flies.
  std::vector<uint32_t> flying(uint32_t target, int32_t per_target, int salvos = 1) {
    const uint32_t w = launcher(0);
    for (int i = 0; i < salvos; ++i) {
      EXPECT_EQ(salvo(w, per_target, {target}), 1u);
      tick(33);
    }
    tick(33);
    const std::vector<uint32_t> g = groups();
    for (uint32_t h : g) EXPECT_EQ(header(h).state, 2);
    return g;
  }
  // Turns the owner's model about a slanted axis, so that the launch node's rotation is not
  // symmetric and every row of it mixes all three axes; `distinct` turns it so that no two of the
  // nine entries are equal (a row or column read in place of another shows).
  void slant_gun(bool distinct = false) {
    constexpr float T = 1.0f / 3.0f, N = 1.0f / 39.0f;
    const Mat3 slanted{{{2 * T, -T, 2 * T}, {2 * T, 2 * T, -T}, {-T, 2 * T, 2 * T}}};
    const Mat3 apart{{{-19 * N, -26 * N, 22 * N}, {34 * N, -13 * N, 14 * N}, {-2 * N, 26 * N, 29 * N}}};
    scene_instance_set_transform(gun_, distinct ? apart : slanted, Vec3{0.5f, 2, 1});
  }
  // Gives the group class a part list of `n` box models and loads the class again to find it.
  uint32_t part_list(uint32_t n) {
    register_vxo_type();
    GuestStackFrame f;
    const uint32_t members = f.alloc(n * sizeof(GroupMember));
    for (uint32_t i = 0; i < n; ++i) guest_write(members + 8 * i, GroupMember{box_model({{-1, -1, -1}, {1, 1, 1}}), 0});
    const uint32_t list = alloc_resource_slot(VXO_TYPE);
    set_resource_name(list, models_.text("gproj70"));
    vxo_set_members(list, n, members);
    release_class(ENTITY_GROUP, GROUP_CLASS);
    acquire_class(ENTITY_GROUP, GROUP_CLASS);
    return list;
  }
};

// Every class registers the shared handler over its own block; acquiring one loads its effect
// classes (23 first for 71, 73 and 75, else 25; then 0, 57 and 6) and releasing it lets them go.
TEST_F(GuidedGroups, EachClassRegistersItsBlockAndHoldsItsEffectClassesWhileAcquired) {
  // Slots outside the family have no block.
  for (const uint32_t other : {0u, FAMILY_B_FIRST_SLOT - 1, FAMILY_B_LAST_SLOT + 1, 127u})
    EXPECT_EQ(family_b_class_block(other), 0u) << other;
  for (uint32_t slot = FAMILY_B_FIRST_SLOT; slot <= FAMILY_B_LAST_SLOT; ++slot) {
    SCOPED_TRACE(slot);
    const ClassDescriptor& d = desc(ENTITY_GROUP, slot);
    EXPECT_EQ(d.body_size, sizeof(FamilyBBody));
    EXPECT_EQ(d.handler, family_b_handle_message_routine_word());
    EXPECT_EQ(d.class_flags, 0u);
    const uint32_t block = family_b_class_block(slot);
    ASSERT_NE(block, 0u);
    const FamilyBClassBlock& b = guest_ref<FamilyBClassBlock>(block);
    EXPECT_EQ(guest_read<float>(b.params[0]), 60.0f);
    EXPECT_EQ(guest_read<int32_t>(b.params[6]), 100);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&b.block);
    for (uint32_t k = 0; k < 65; ++k) EXPECT_EQ(words[k] != 0, k == 0 || k == 1 || k == 12 || k == 58) << k;
    const bool alt = slot == 71 || slot == 73 || slot == 75;
    const int32_t before[2] = {desc(EFFECT_GROUP_ID, 23).acquire_count, desc(EFFECT_GROUP_ID, 25).acquire_count};
    const int32_t shared = desc(EFFECT_GROUP_ID, 57).acquire_count;
    acquire_class(ENTITY_GROUP, slot);
    EXPECT_EQ(desc(EFFECT_GROUP_ID, 23).acquire_count - before[0], alt ? 1 : 0);
    EXPECT_EQ(desc(EFFECT_GROUP_ID, 25).acquire_count - before[1], alt ? 0 : 1);
    EXPECT_EQ(desc(EFFECT_GROUP_ID, 57).acquire_count - shared, 1);
    release_class(ENTITY_GROUP, slot);
    EXPECT_EQ(b.vxo, 0u);  // the unload lets go of its part list and clears the spare word
    EXPECT_EQ(b.spare, 0u);
    EXPECT_EQ(desc(EFFECT_GROUP_ID, 23).acquire_count, before[0]);
    EXPECT_EQ(desc(EFFECT_GROUP_ID, 25).acquire_count, before[1]);
    EXPECT_EQ(desc(EFFECT_GROUP_ID, 57).acquire_count, shared);
  }
}

// A class part list of three parts: each of a group's four sub-projectiles holds its own
// instances of the first two (the third is left out, said once); they stay hidden until the
// sub-projectile is armed (its first part shows) and launched (its second part shows, its
// accompanying effect rides the first);
// in flight the parts stand at the sub-projectile's shown position; the group's end hides them
// and the class's pool releases them.
TEST_F(GuidedGroups, EachSubProjectileHoldsTheClassListsFirstTwoPartsShownFromLaunchAndReleasedWithTheGroup) {
  const uint32_t list = part_list(3);
  ASSERT_EQ(guest_ref<FamilyBClassBlock>(family_b_class_block(GROUP_CLASS)).vxo, list);
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  LogCapture log;
  const std::vector<uint32_t> g = flying(target, 2);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(log.count("its part list holds 3 parts; the first 2 are used"), 1u);
  const FamilyBBody& b = group(g[0]);
  EXPECT_EQ(b.part_count, 2);
  std::vector<uint32_t> parts;
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t j = 0; j < 2; ++j) {
      SCOPED_TRACE(testing::Message() << "sub " << k << " part " << j);
      const uint32_t part = b.subs[k].parts[j];
      ASSERT_EQ(resource_ref_count(part), 1);
      for (uint32_t other : parts) EXPECT_NE(part, other);
      parts.push_back(part);
      const bool drawn = !(scene_instance_get_flags(part) & SCENE_NOT_DRAWN);
      EXPECT_EQ(drawn, k < 2);  // armed: the first part shows; launched: the second
      if (k >= 2) continue;
      EXPECT_EQ(scene_instance_get_flags(part), scene_instance_get_flags(b.subs[k].parts[0]));  // no other flag
      const Vec3 at = head(part).position, shown = b.subs[k].shown_position;
      EXPECT_EQ(at.x, shown.x);
      EXPECT_EQ(at.y, shown.y);
      EXPECT_EQ(at.z, shown.z);
    }
  const std::vector<entity_test::SpawnedEffect> rides = spawned(25);
  ASSERT_EQ(rides.size(), 2u);
  for (uint32_t k = 0; k < 2; ++k) {  // each on its first part's own origin, with no amount
    const CreationRecord r = rides[k].record;
    EXPECT_EQ(r.parent_model, b.subs[k].parts[0]) << k;
    EXPECT_EQ(r.parent_node, -1) << k;
    EXPECT_EQ(r.magnitude, 0u) << k;
    // No bounds of its own: the box keeps its empty start.
    EXPECT_EQ(std::bit_cast<uint32_t>(r.box_min.x), 0x7F7FFFFFu) << k;
    EXPECT_EQ(std::bit_cast<uint32_t>(r.box_max.z), 0xFF7FFFFFu) << k;
  }
  // The group's end hides the parts; its pool slot keeps them until the pools go.
  destroy_object(g[0]);
  tick(33);
  for (uint32_t part : parts) EXPECT_NE(scene_instance_get_flags(part) & SCENE_NOT_DRAWN, 0u);
  for (uint32_t part : parts) EXPECT_EQ(resource_ref_count(part), 1);
  release_all_class_pools(ENTITY_GROUP);
  for (uint32_t part : parts) EXPECT_EQ(resource_ref_count(part), 0);
}

// Ignition arms the group's sub-projectiles on the launch node: both parts of each armed one stand
// at the group's new placement (off the origin, turned), only its first part shows; the parts of
// the sub-projectiles not armed stay where they were made, hidden.
TEST_F(GuidedGroups, IgnitionMovesBothPartsOfEachArmedSubProjectileOntoTheGroup) {
  part_list(2);
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  body(owner_).position = {2, 1, -3};
  slant_gun();
  ASSERT_EQ(salvo(launcher(500), 2, {target}), 1u);
  const uint32_t g = groups().back();
  ASSERT_EQ(header(g).tick, family_b_tick_ignition_routine_word());
  const FamilyBBody& b = group(g);
  ASSERT_EQ(b.part_count, 2);
  ASSERT_GT(std::fabs(b.head.position.x) + std::fabs(b.head.position.z), 1.0f);
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t j = 0; j < 2; ++j) {
      SCOPED_TRACE(testing::Message() << "sub " << k << " part " << j);
      const SceneInstance& part = head(b.subs[k].parts[j]);
      const bool drawn = !(scene_instance_get_flags(b.subs[k].parts[j]) & SCENE_NOT_DRAWN);
      EXPECT_EQ(drawn, k < 2 && j == 0);
      const Vec3 want = k < 2 ? b.head.position : Vec3{0, 0, 0};
      EXPECT_EQ(part.position.x, want.x);
      EXPECT_EQ(part.position.y, want.y);
      EXPECT_EQ(part.position.z, want.z);
      EXPECT_EQ(part.rotation.m[0][2], k < 2 ? b.head.orientation.m[0][2] : 0.0f);
    }
  // Each ignition tick moves the group and carries every part of the armed ones along with it.
  const Vec3 before = b.head.position;
  group(g).head.velocity = {30, 10, -20};
  tick(33);
  ASSERT_EQ(header(g).tick, family_b_tick_ignition_routine_word());
  const Vec3 now = group(g).head.position;
  ASSERT_NE(now.x, before.x);
  for (uint32_t k = 0; k < 2; ++k)
    for (uint32_t j = 0; j < 2; ++j) {
      SCOPED_TRACE(testing::Message() << "ticked: sub " << k << " part " << j);
      const SceneInstance& part = head(group(g).subs[k].parts[j]);
      EXPECT_EQ(part.position.x, now.x);
      EXPECT_EQ(part.position.y, now.y);
      EXPECT_EQ(part.position.z, now.z);
      EXPECT_EQ(part.rotation.m[2][0], group(g).head.orientation.m[2][0]);
    }
}

// A group takes its owner's side as its query category (side 1 or side -1); classes 72 and 73
// take the wide category whatever the side, the versus one for side -1 with more than one player.
TEST_F(GuidedGroups, EachClassTakesItsQueryCategoryFromTheOwnersSideAndThePlayerCount) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const uint32_t w = launcher(0);
  GuestStackFrame f;
  const uint32_t launch = f.alloc(sizeof(WeaponLaunchRecord)), init = f.alloc(sizeof(EntityInitRecord));
  guest_write(launch, WeaponLaunchRecord{w, 1, 5000, 1, 0, {}});  // the group waits: nothing flies
  const int32_t players = player_count();
  for (uint32_t cls = FAMILY_B_FIRST_SLOT; cls <= FAMILY_B_LAST_SLOT; ++cls)
    for (const int32_t side : {1, -1})
      for (const int32_t n : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "class " << cls << " side " << side << " players " << n);
        player_count() = n;
        body(owner_).side = side;
        guest_write(init, EntityInitRecord{});
        guest_ref<EntityInitRecord>(init).owner = owner_;
        guest_ref<EntityInitRecord>(init).family_data = launch;
        guest_ref<EntityInitRecord>(init).family_word = target;
        const uint32_t g = create_object(ENTITY_GROUP, cls, init, sizeof(EntityInitRecord));
        ASSERT_NE(resolve_handle(g), 0u);
        ASSERT_EQ(header(g).state, 0);
        const bool wide = cls == 72 || cls == 73;
        using namespace family_b_k;
        const uint32_t want = wide        ? (n > 1 && side == -1 ? CATEGORY_WIDE_VERSUS : CATEGORY_WIDE)
                              : side == 1 ? CATEGORY_SIDE_1
                                          : CATEGORY_SIDE_MINUS_1;
        EXPECT_EQ(head(group(g).head.model).category_mask, want);
        destroy_object(g);
        tick(33);
      }
  player_count() = players;
}

// The decoy's lure range is already a squared distance (2500: 50 units): a decoy 49.5 ahead lures,
// one 50.5 ahead does not (squaring the range again would let both lure); one of the group's own
// side, one behind or one square to the group's forward axis never lures; and decoys are looked
// for on re-aim ticks only. A lured group leaves its old target's incoming table.
TEST_F(GuidedGroups, ADecoyLuresOnReaimTicksInsideTheSquaredRangeAheadOfTheGroup) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(slot69_float_constant(), 2500.0f);
  struct Case {
    const char* what;
    Vec3 offset;
    int32_t side;
    bool reaim_due, lured;
    uint32_t own_entry = 1;  // the group's entry in the target's incoming table; the other's is the other of 0 and 1
  };
  for (const Case c :
       {Case{"inside", {0, 0, 49.5f}, -1, true, true}, Case{"inside, entered first", {0, 0, 30}, -1, true, true, 0},
        Case{"outside", {0, 0, 50.5f}, -1, true, false}, Case{"own side", {0, 0, 10}, 1, true, false},
        Case{"behind", {0, 0, -10}, -1, true, false}, Case{"abeam: not ahead", {10, 0, 0}, -1, true, false},
        Case{"no re-aim due", {0, 0, 10}, -1, false, false}}) {
    SCOPED_TRACE(c.what);
    group(g[0]).target_handle = target;
    group(g[0]).head.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // forward (0, 0, 1)
    const Vec3 p = group(g[0]).head.position;
    const Vec3 at = {p.x + c.offset.x, p.y + c.offset.y, p.z + c.offset.z};
    const uint32_t d = decoy(c.side, at);
    group(g[0]).next_reaim_ms = c.reaim_due ? static_cast<uint32_t>(game_clock_ms()) : 0xFFFFFFF0u;
    // The group and another stand in the target's incoming table's first two entries.
    const uint32_t other = g[0] ^ 0x100u, own = c.own_entry, others = 1 - own;
    for (uint32_t i = 0; i < 4; ++i) body(target).attacker_handles[i] = i == others ? other : i == own ? g[0] : 0;
    body(target).attacker_values[others] = 7;
    body(target).attacker_values[own] = 9;
    tick(33);
    EXPECT_EQ(group(g[0]).target_handle, c.lured ? d : target);
    // A lured group leaves the table (its slot and time cleared); the other entry stays.
    EXPECT_EQ(body(target).attacker_handles[others], other);
    EXPECT_EQ(body(target).attacker_values[others], 7u);
    EXPECT_EQ(body(target).attacker_handles[own], c.lured ? 0u : g[0]);
    EXPECT_EQ(body(target).attacker_values[own], c.lured ? 0u : 9u);
    if (!c.reaim_due) {  // the same decoy lures at the next re-aim
      hold(d, at);
      group(g[0]).next_reaim_ms = static_cast<uint32_t>(game_clock_ms());
      tick(33);
      EXPECT_EQ(group(g[0]).target_handle, d);
    }
    destroy_object(d);
    tick(33);
  }
  // A lured group that is in none of its old target's four entries leaves the table as it was,
  // the times after the entries included (the first of them holds the group's own handle).
  group(g[0]).target_handle = target;
  const Vec3 p = group(g[0]).head.position;
  const Vec3 at = {p.x, p.y, p.z + 10.0f};
  const uint32_t d = decoy(-1, at);
  group(g[0]).next_reaim_ms = static_cast<uint32_t>(game_clock_ms());
  const uint32_t others[4] = {g[0] ^ 0x100u, g[0] ^ 0x200u, g[0] ^ 0x300u, g[0] ^ 0x400u};
  for (uint32_t i = 0; i < 4; ++i) {
    body(target).attacker_handles[i] = others[i];
    body(target).attacker_values[i] = 0;
  }
  body(target).attacker_values[0] = g[0];
  tick(33);
  EXPECT_EQ(group(g[0]).target_handle, d);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(body(target).attacker_handles[i], others[i]) << i;
  EXPECT_EQ(body(target).attacker_values[0], g[0]);
  destroy_object(d);
}

// Of two decoys ahead the nearer lures, whichever was made first; of two at one squared distance
// (mirrored about the group's path) the one in the lower pool slot.
TEST_F(GuidedGroups, OfTwoDecoysTheNearerLuresAndOfTwoAtOneDistanceTheLowerSlot) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  struct Case {
    const char* what;
    Vec3 first, second;
    int nearer;  // 0 or 1; -1 at one distance
  };
  for (const Case c : {Case{"nearer second", {0, 0, 30}, {0, 0, 20}, 1}, Case{"nearer first", {0, 0, 20}, {0, 0, 30}, 0},
                       Case{"one distance", {-3, 0, 20}, {3, 0, 20}, -1},
                       Case{"one distance, made the other way", {3, 0, 20}, {-3, 0, 20}, -1}}) {
    SCOPED_TRACE(c.what);
    FamilyBBody& b = group(g[0]);
    b.head.position.x = 0.0f;  // on the path's line: the mirrored decoys stand at one distance
    b.head.velocity = {0, 0, 30};
    b.target_handle = target;
    b.next_reaim_ms = static_cast<uint32_t>(game_clock_ms());
    const Vec3 p = b.head.position;
    const Vec3 at[2] = {{p.x + c.first.x, p.y + c.first.y, p.z + c.first.z},
                        {p.x + c.second.x, p.y + c.second.y, p.z + c.second.z}};
    const uint32_t d[2] = {decoy(-1, at[0]), decoy(-1, at[1])};
    const uint32_t lower = handle_index(d[0]) < handle_index(d[1]) ? d[0] : d[1];
    tick(33);
    EXPECT_EQ(group(g[0]).target_handle, c.nearer < 0 ? lower : d[c.nearer]);
    for (const uint32_t h : d) destroy_object(h);
    tick(33);
  }
}

// Four groups fill a target's incoming table; a fifth is refused until one goes, and one already
// there is never entered twice; the query names the oldest (the lower slot on equal times) and
// clears slots whose group is gone, spent, or homes on something else.
TEST_F(GuidedGroups, TheIncomingTableHoldsFourGroupsAndForgetsTheGoneOnes) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  EXPECT_EQ(family_b_oldest_incoming(target, 0), -1);  // an empty table
  const std::vector<uint32_t> g = flying(target, 1, 5);
  ASSERT_EQ(g.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(body(target).attacker_handles[i], g[static_cast<size_t>(i)]) << i;
  const uint32_t fifth = g[4];
  EXPECT_EQ(family_b_register_incoming(target, 0, fifth), 0u);
  EXPECT_EQ(family_b_register_incoming(target, 0, g[2]), 0u);  // already in: nothing changes
  EXPECT_EQ(family_b_register_incoming(0, 0, fifth), 0u);      // no target: nothing entered
  body(target).attacker_values[0] = 500;
  body(target).attacker_values[1] = 200;
  body(target).attacker_values[2] = 300;
  body(target).attacker_values[3] = 200;
  EXPECT_EQ(family_b_oldest_incoming(target, 0), 1);  // 200 twice: the lower slot
  // Spent, though its object still flies: its slot is free. Only the first records up to the
  // live count are read: one still active past them (an earlier record went first) is not.
  group(g[0]).subs[0].active = 0;
  group(g[0]).subs[1].active = 1;
  ASSERT_EQ(group(g[0]).live_sub_projectiles, 1);
  EXPECT_EQ(family_b_register_incoming(target, 0, fifth), 1u);
  group(g[0]).subs[1].active = 0;
  EXPECT_EQ(body(target).attacker_handles[0], fifth);
  body(target).attacker_values[0] = 900;
  destroy_object(g[0]);  // a group that holds no slot leaves the table as it was
  tick(33);
  EXPECT_EQ(body(target).attacker_handles[0], fifth);
  EXPECT_EQ(body(target).attacker_values[0], 900u);
  EXPECT_EQ(body(target).attacker_handles[1], g[1]);
  destroy_object(g[1]);
  tick(33);
  EXPECT_EQ(body(target).attacker_handles[1], 0u);  // the group left the table as it went
  body(target).attacker_handles[1] = target;  // an object that homes on nothing
  body(target).attacker_values[1] = 100;
  EXPECT_EQ(family_b_oldest_incoming(target, 0), 3);
  EXPECT_EQ(body(target).attacker_handles[1], 0u);
  EXPECT_EQ(body(target).attacker_values[1], 0u);
  destroy_object(fifth);  // the group in the first slot leaves it as it goes
  tick(33);
  EXPECT_EQ(body(target).attacker_handles[0], 0u);
  EXPECT_EQ(body(target).attacker_values[0], 0u);
  destroy_object(target);
  tick(33);
  EXPECT_EQ(family_b_oldest_incoming(target, 0), -1);
}

// A group that waits (the second target's, 5000 ms) ignites when its wait runs out while its owner
// lives; when the owner has gone by then, the group ends there without igniting.
TEST_F(GuidedGroups, AWaitingGroupIgnitesAtTheEndOfItsWaitOnlyWhileItsOwnerLives) {
  for (const bool owner_lives : {true, false}) {
    SCOPED_TRACE(owner_lives);
    const uint32_t near_target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
    const uint32_t far_target = spawn({{0, 10, 500}, {}, 0, 0, -1}, TARGET_CLASS);
    const uint32_t w = launcher(0);
    guest_ref<WeaponBBody>(resolve_handle(w)).params.target_stagger = 5000;
    ASSERT_EQ(salvo(w, 1, {near_target, far_target}), 1u);
    tick(33);
    uint32_t wait = 0;
    for (uint32_t h : groups())
      if (header(h).state == 0) wait = h;
    ASSERT_NE(wait, 0u);
    if (!owner_lives) destroy_object(owner_);
    int ticks = 0;
    while (resolve_handle(wait) && header(wait).state == 0 && ticks < 200) tick(33), ++ticks;
    EXPECT_GT(ticks * 33, 4900);  // the wait ran its course either way
    if (owner_lives) {
      ASSERT_NE(resolve_handle(wait), 0u);
      EXPECT_NE(header(wait).state, 0);
    } else {
      EXPECT_EQ(resolve_handle(wait), 0u);
    }
    for (uint32_t h : groups()) destroy_object(h);
    destroy_object(w);
    destroy_object(near_target);
    destroy_object(far_target);
    tick(33);
  }
}

// A group of every guided class, the first (70) to the last (77), enters its target's table and
// stays there as the oldest group homing on it.
TEST_F(GuidedGroups, GroupsOfTheFirstToTheLastClassCountInTheIncomingTable) {
  for (const auto& [launcher_class, group_class] : {std::pair{5u, 70u}, {6u, 71u}, {14u, 77u}}) {
    SCOPED_TRACE(group_class);
    const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
    ASSERT_EQ(salvo(launcher(0, launcher_class), 1, {target}), 1u);
    tick(33);
    tick(33);
    const std::vector<uint32_t> g = groups(group_class);
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(header(g[0]).state, 2);
    EXPECT_EQ(body(target).attacker_handles[0], g[0]);
    EXPECT_EQ(family_b_oldest_incoming(target, 0), 0);
    EXPECT_EQ(body(target).attacker_handles[0], g[0]);
    destroy_object(g[0]);
    destroy_object(target);
    tick(33);
  }
}

// Damage ends a group in any state: a waiting group leaves no effect; a flying group spawns one
// explosion per active sub-projectile and gives each unit back to the budget. Only a hit by the
// entity of player 1 counts in the statistics.
TEST_F(GuidedGroups, DamageEndsAGroupWithOneExplosionPerActiveSubProjectile) {
  const uint32_t near_target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const uint32_t far_target = spawn({{0, 10, 500}, {}, 0, 0, -1}, TARGET_CLASS);
  const uint32_t w = launcher(0);
  guest_ref<WeaponBBody>(resolve_handle(w)).params.target_stagger = 5000;  // the second target's group waits
  ASSERT_EQ(salvo(w, 3, {near_target, far_target}), 1u);
  EXPECT_EQ(projectile_budget().live, 6u);
  tick(33);
  tick(33);
  uint32_t fly = 0, wait = 0;
  for (uint32_t h : groups()) (header(h).state == 2 ? fly : wait) = h;
  ASSERT_NE(fly, 0u);
  ASSERT_NE(wait, 0u);
  EXPECT_EQ(header(wait).state, 0);
  EXPECT_EQ(group(fly).live_sub_projectiles, 3);
  GuestStackFrame f;
  const uint32_t payload = f.alloc(sizeof(DamagePayload));
  guest_write(payload, DamagePayload{0, near_target, 1.0f, 0, {}, {}});
  const auto kills = [] { return guest_ref<SlotEntry>(slot_table_entry(4)).count; };
  const int32_t before = kills();
  send_message(MSG_DAMAGE, near_target, wait, payload, sizeof(DamagePayload));
  EXPECT_EQ(resolve_handle(wait), 0u);
  EXPECT_EQ(spawned(0).size(), 0u);
  EXPECT_EQ(projectile_budget().live, 6u);  // a waiting group has no active sub-projectile
  EXPECT_EQ(kills(), before);  // no player object: no statistics
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t p1 = create(PLAYER_GROUP, 0);
  guest_write<uint32_t>(resolve_handle(p1) + player_field::TARGET, near_target);
  player_object_handle(0) = p1;
  // Each explosion stands free (on no model) at its own sub-projectile's shown point and carries
  // the group's speed.
  const Vec3 shown[3] = {{1, 2, 3}, {-4, 5, 60}, {7, -8, 90}};
  for (uint32_t k = 0; k < 3; ++k) group(fly).subs[k].shown_position = shown[k];
  group(fly).head.velocity = {3, 4, 12};
  send_message(MSG_DAMAGE, near_target, fly, payload, sizeof(DamagePayload));
  EXPECT_EQ(resolve_handle(fly), 0u);
  const std::vector<entity_test::SpawnedEffect> blasts = spawned(0);
  ASSERT_EQ(blasts.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Vec3 at = blasts[k].record.position;
    EXPECT_EQ(at.x, shown[k].x);
    EXPECT_EQ(at.y, shown[k].y);
    EXPECT_EQ(at.z, shown[k].z);
    EXPECT_FLOAT_EQ(blasts[k].record.magnitude, 13.0f);
    EXPECT_EQ(blasts[k].record.parent_model, 0u);
    EXPECT_EQ(blasts[k].record.parent_node, -1);
  }
  EXPECT_EQ(projectile_budget().live, 3u);
  EXPECT_EQ(kills(), before + 1);
  // A hit by another entity than player 1's, with player 1 present, counts nothing.
  ASSERT_EQ(salvo(w, 1, {near_target}), 1u);
  tick(33);
  tick(33);
  const uint32_t other = groups().back();
  ASSERT_EQ(header(other).state, 2);
  guest_write(payload, DamagePayload{0, far_target, 1.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, far_target, other, payload, sizeof(DamagePayload));
  EXPECT_EQ(resolve_handle(other), 0u);
  EXPECT_EQ(kills(), before + 1);
  // A flight that runs out of time burns out (one burn-out effect per active sub-projectile) with
  // no damage record: no kill is counted, even with low memory naming player 1's entity where a
  // record at guest 0 or 1 would hold its attacker.
  for (const uint32_t base : {0u, 1u}) {
    SCOPED_TRACE(base);
    ASSERT_EQ(salvo(w, 2, {near_target}), 1u);
    tick(33);
    tick(33);
    const uint32_t spent = groups().back();
    ASSERT_EQ(header(spent).state, 2);
    const size_t burnt = spawned(6).size();
    const uint32_t word = base + static_cast<uint32_t>(offsetof(DamagePayload, attacker));
    const uint32_t low = guest_read<uint32_t>(word);
    guest_write<uint32_t>(word, near_target);
    send_message(MSG_TIMER, 0, spent, 0, 0);
    guest_write<uint32_t>(word, low);
    EXPECT_EQ(resolve_handle(spent), 0u);
    EXPECT_EQ(spawned(6).size() - burnt, 2u);
    EXPECT_EQ(kills(), before + 1);
  }
}

// The flight step holds the speed at or below the flight speed (60): a speed of exactly 60 stays,
// one above is brought back along its direction; the group jumps to its advanced path point and
// turns along it; a speed at the small value moves nothing. The ignition step only falls.
TEST_F(GuidedGroups, FlightHoldsTheSpeedAtTheFlightSpeedAndIgnitionOnlyFalls) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  const uint32_t b = resolve_handle(g[0]);
  const float small = K_FLOAT_EPSILON();
  struct Case {
    Vec3 velocity, force, moved_velocity;
    bool moves;
  };
  for (const Case c : {Case{{0, 0, 30}, {0, 0, 0}, {0, 0, 30}, true}, Case{{0, 0, 60}, {0, 0, 0}, {0, 0, 60}, true},
                       Case{{0, 0, 61}, {0, 0, 0}, {0, 0, 60}, true}, Case{{-61, 0, 0}, {0, 0, 0}, {-60, 0, 0}, true},
                       Case{{0, 0, 30}, {0, 0, 1000}, {0, 0, 60}, true}, Case{{0, 0, small}, {0, 0, 0}, {0, 0, small}, false}}) {
    SCOPED_TRACE(c.velocity.x + c.velocity.z);
    FamilyBBody& f = guest_ref<FamilyBBody>(b);
    f.head.position = f.path_position = {1, 2, 3};
    f.head.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    f.head.velocity = c.velocity;
    const Vec3 dir = family_b_flight_motion(b, c.force);
    EXPECT_NEAR(f.head.velocity.x, c.moved_velocity.x, 1e-4);
    EXPECT_NEAR(f.head.velocity.z, c.moved_velocity.z, 1e-4);
    if (!c.moves) {
      EXPECT_EQ(dir.z, 0.0f);
      EXPECT_EQ(f.head.position.z, 3.0f);
      continue;
    }
    EXPECT_NEAR(f.head.position.x, 1 + c.moved_velocity.x * 0.033f, 1e-4);
    EXPECT_NEAR(f.head.position.z, 3 + c.moved_velocity.z * 0.033f, 1e-4);
    EXPECT_EQ(f.head.reference_point.z, f.head.position.z);
    const float sign = c.moved_velocity.x + c.moved_velocity.z > 0 ? 1.0f : -1.0f;
    EXPECT_NEAR(f.head.orientation.m[0][2], c.moved_velocity.x ? sign : 0.0f, 1e-5);  // the forward axis
    EXPECT_NEAR(f.head.orientation.m[2][2], c.moved_velocity.z ? sign : 0.0f, 1e-5);
  }
  {  // A slanted speed of exactly 60 is left as it is, not rebuilt from its direction.
    FamilyBBody& f = guest_ref<FamilyBBody>(b);
    f.head.velocity = {36, 0, 48};
    family_b_flight_motion(b, {0, 0, 0});
    EXPECT_EQ(f.head.velocity.x, 36.0f);
    EXPECT_EQ(f.head.velocity.z, 48.0f);
  }
  // A level's motion factor is the signed fall acceleration (down: negative): an igniting group
  // falls by it; with no factor it keeps its velocity.
  for (const float factor : {0.0f, LEVEL_MOTION_FACTOR}) {
    set_global_factor(factor);
    FamilyBBody& f = guest_ref<FamilyBBody>(b);
    f.head.velocity = {3, 4, 5};
    f.head.orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    family_b_ignition_motion(b);
    EXPECT_EQ(f.head.velocity.x, 3.0f);
    EXPECT_NEAR(f.head.velocity.y, 4.0f + factor * 0.033f, 1e-4);
    if (factor != 0.0f) {
      EXPECT_LT(f.head.velocity.y, 4.0f) << "the group rises in the level";
    }
    EXPECT_EQ(f.head.velocity.z, 5.0f);
    EXPECT_EQ(f.head.orientation.m[2][0], -1.0f);  // unchanged
    EXPECT_EQ(f.path_position.y, f.head.position.y);
  }
  set_global_factor(1.0f);
}

// The draws of the first random stream from a group's set-up to its flight: one for the ignition
// time, five per armed sub-projectile, one for the launch speed and two per smoke puff; and the
// armed values stand in their ranges (the swirl radius up to its spread of 0.5, the swell period
// 200 plus up to 800, the spin period 300 plus up to 200 of either sense) and follow their draws. With no wait and no
// ignition time all of it happens while the launcher creates the group.
TEST_F(GuidedGroups, EachSubProjectileTakesItsDrawsInOrderAndIsArmedInItsRanges) {
  for (const int32_t n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
    const uint32_t w = launcher(0);
    const uint32_t drawn = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    ASSERT_EQ(salvo(w, n, {target}), 1u);
    const uint32_t g = groups().back();
    EXPECT_EQ(header(g).state, 2);
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - drawn, static_cast<uint32_t>(1 + 5 * n + 1 + 2 * n));
    // The draws again, from after the ignition time's.
    const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, drawn + 1);
    std::vector<long double> draws;
    for (int32_t i = 0; i < 5 * n; ++i) draws.push_back(i % 5 == 3 ? random_float_b().v : random_float().v);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after);
    for (int32_t k = 0; k < 4; ++k) {
      const SubProjectile& s = group(g).subs[k];
      EXPECT_EQ(s.active != 0, k < n) << k;
      if (k >= n) continue;
      EXPECT_GE(s.swirl_radius, 0.0f);
      EXPECT_LE(s.swirl_radius, 0.5f);
      EXPECT_GE(s.swell_period, 200.0f);
      EXPECT_LE(s.swell_period, 1000.0f);
      // The swell period from the sub-projectile's first draw, the swirl radius from its second,
      // each scaled by one plus the draw.
      const long double p12 = family_b_param(resolve_handle(g), 12), p13 = family_b_param(resolve_handle(g), 13);
      EXPECT_NEAR(s.swell_period, 200.0L + 1.0L * p13 * (1.0L + draws[5 * k]), 1e-3);
      EXPECT_NEAR(s.swirl_radius, p12 * 0.5L * (1.0L + draws[5 * k + 1]), 1e-6);
      EXPECT_GE(std::fabs(s.spin_period), 300.0f);
      EXPECT_LE(std::fabs(s.spin_period), 500.0f);
      EXPECT_NE(s.effect_object, 0u);
    }
    EXPECT_EQ(spawned(57).size(), static_cast<size_t>(n * (n + 1) / 2));  // the smoke rows so far
    destroy_object(g);
    destroy_object(target);
    tick(33);
  }
}

// The turning sense is -1 only for a draw strictly below one half: a draw of exactly one half
// turns the +1 way. The stream's constants are set so that the sense draw of the first
// sub-projectile is the word K itself (no noise, a divisor of 1), scaled by 2^-31: 0x40000000 is
// one half exactly, with a word either side of it a single float step away.
TEST_F(GuidedGroups, ADrawOfExactlyOneHalfTurnsTheSubProjectileThePositiveWay) {
  const uint32_t a = guest_read<uint32_t>(RANDOM_A_ADDR), b = guest_read<uint32_t>(RANDOM_B_ADDR);
  const uint32_t k = guest_read<uint32_t>(RANDOM_K_ADDR);
  const float scale = guest_read<float>(RANDOM_SCALE_ADDR);
  struct Case {
    uint32_t word;
    float sense;
  };
  for (const Case c : {Case{0x40000000u, 1.0f}, Case{0x3FFFFF80u, -1.0f}, Case{0x40000080u, 1.0f}}) {
    SCOPED_TRACE(c.word);
    const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
    const uint32_t w = launcher(0);
    guest_write<uint32_t>(RANDOM_A_ADDR, 0);
    guest_write<uint32_t>(RANDOM_B_ADDR, 0);
    guest_write<uint32_t>(RANDOM_K_ADDR, c.word);
    guest_write<float>(RANDOM_SCALE_ADDR, 0x1p-31f);
    // The ignition time's draw, then the swell's and the swirl's: the sense draw reads counter
    // 0x100000, whose divisor is 1.
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0x100000u - 3u);
    ASSERT_EQ(salvo(w, 1, {target}), 1u);
    guest_write<uint32_t>(RANDOM_A_ADDR, a);
    guest_write<uint32_t>(RANDOM_B_ADDR, b);
    guest_write<uint32_t>(RANDOM_K_ADDR, k);
    guest_write<float>(RANDOM_SCALE_ADDR, scale);
    const uint32_t g = groups().back();
    const SubProjectile& s = group(g).subs[0];
    ASSERT_NE(s.active, 0u);
    EXPECT_EQ(std::signbit(s.spin_period), std::signbit(c.sense)) << s.spin_period;
    destroy_object(g);
    destroy_object(target);
    tick(33);
  }
}

// The launch lays one smoke puff per sub-projectile in a row ahead along the forward axis, each
// unattached: the first at the group's position with size 1; then two draws per puff set the next
// size (times 1 + 0.2 r) and the next step of the row (the spacing times 1 - 0.1 r). The sizes and
// steps are replayed from the puffs' draws. The first re-aim falls the re-aim interval (100 ms)
// after the launch.
TEST_F(GuidedGroups, TheLaunchLaysAGrowingSmokeRowAheadAndSetsTheFirstReaim) {
  const uint32_t target = spawn({{30, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const uint32_t w = launcher(0);
  game_clock_ms() = 4321;
  ASSERT_EQ(salvo(w, 3, {target}), 1u);
  const uint32_t g = groups().back();
  ASSERT_EQ(header(g).state, 2);
  const FamilyBBody& b = group(g);
  EXPECT_EQ(b.launch_time_ms, 4321u);
  EXPECT_EQ(b.next_reaim_ms, 4321u + static_cast<uint32_t>(family_b_k::REAIM_MS));
  const std::vector<entity_test::SpawnedEffect> puffs = spawned(57);
  ASSERT_EQ(puffs.size(), 3u);
  // The puffs' draws are the last six of the stream; replay them.
  const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after - 6);
  const Mat3& o = b.head.orientation;
  const Vec3 fwd = {o.m[0][2], o.m[1][2], o.m[2][2]};
  const Vec3 p = b.head.position;
  float size = 1.0f, spacing = 1.0f, along = 0.0f;
  for (size_t i = 0; i < puffs.size(); ++i) {
    SCOPED_TRACE(i);
    const CreationRecord& r = puffs[i].record;
    EXPECT_EQ(r.parent_model, 0u);
    EXPECT_EQ(r.parent_node, -1);
    EXPECT_NEAR(r.magnitude, size, 1e-5);
    EXPECT_NEAR(r.position.x, p.x + fwd.x * along, 1e-3);
    EXPECT_NEAR(r.position.y, p.y + fwd.y * along, 1e-3);
    EXPECT_NEAR(r.position.z, p.z + fwd.z * along, 1e-3);
    EXPECT_EQ(std::bit_cast<uint32_t>(r.box_min.y), 0x7F7FFFFFu);  // no bounds of its own
    EXPECT_EQ(std::bit_cast<uint32_t>(r.box_max.x), 0xFF7FFFFFu);
    size *= 1.0f + 0.2f * random_float().to_float();
    spacing *= 1.0f - 0.1f * random_float().to_float();
    along += spacing;
  }
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), after);
  EXPECT_GT(std::fabs(puffs[2].record.magnitude - 1.0f), 0.01f);  // the draws moved the sizes
}

// Through ignition the group's model is left out of queries; the launch lets queries find it
// and changes none of its other flags.
TEST_F(GuidedGroups, TheLaunchLetsQueriesFindTheGroupsModelAndKeepsItsOtherFlags) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  ASSERT_EQ(salvo(launcher(500), 1, {target}), 1u);
  const uint32_t g = groups().back();
  ASSERT_EQ(header(g).tick, family_b_tick_ignition_routine_word());
  const uint32_t model = group(g).head.model;
  const uint32_t before = scene_instance_get_flags(model);
  EXPECT_NE(before & SCENE_NOT_QUERIED, 0u);
  for (int i = 0; i < 40 && header(g).state != 2; ++i) tick(33);
  ASSERT_EQ(header(g).state, 2);
  EXPECT_EQ(scene_instance_get_flags(model), before & ~SCENE_NOT_QUERIED);
}

// A flying group with a target re-aims only once the tick's time has passed its re-aim time, then
// sets the next one a re-aim period on from the old (not from the tick's time).
TEST_F(GuidedGroups, AGroupReaimsOnlyAfterItsReaimTimeAndSetsTheNextOnePeriodOn) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  const uint32_t period = static_cast<uint32_t>(family_b_k::REAIM_MS);
  struct Case {
    uint32_t now;
    uint32_t next_after;
  };
  for (const Case c : {Case{7000, 7000}, Case{7001, 7000 + period}, Case{7250, 7000 + period}}) {
    SCOPED_TRACE(c.now);
    group(g[0]).target_handle = target;
    group(g[0]).next_reaim_ms = 7000;
    family_b_tick_flight(handle_record(g[0]), resolve_handle(g[0]), c.now, 0, 0.0f);
    EXPECT_EQ(group(g[0]).next_reaim_ms, c.next_after);
  }
}

// A group made without its launch record, or whose launcher or owner is gone, ends at once; one
// with all of them lives. A live group answers the instance question with its model (and writes
// nothing when given nowhere to write), and an init message without its record ends it.
TEST_F(GuidedGroups, AGroupWithoutItsLaunchRecordLauncherOrOwnerEndsAtOnce) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const uint32_t w = launcher(500);
  GuestStackFrame f;
  const uint32_t launch = f.alloc<WeaponLaunchRecord>(), init = f.alloc<EntityInitRecord>();
  struct Case {
    const char* what;
    bool with_launch, with_launcher, with_owner, lives;
  };
  for (const Case c :
       {Case{"no launch record", false, true, true, false}, Case{"launcher gone", true, false, true, false},
        Case{"owner gone", true, true, false, false}, Case{"whole", true, true, true, true}}) {
    SCOPED_TRACE(c.what);
    guest_write(launch, WeaponLaunchRecord{c.with_launcher ? w : 0, 1, 0, 1, 0, {}});
    EntityInitRecord e{};
    e.owner = c.with_owner ? owner_ : 0;
    e.family_word = target;
    e.family_data = c.with_launch ? launch : 0;
    guest_write(init, e);
    const uint32_t h = create_object(ENTITY_GROUP, GROUP_CLASS, init, sizeof(EntityInitRecord));
    EXPECT_EQ(resolve_handle(h) != 0, c.lives);
    if (!c.lives) continue;
    EXPECT_EQ(handle_is_valid(h), 1u);  // set up alive, whatever flags its pool slot held
    const uint32_t out = f.alloc(4);
    guest_write<uint32_t>(out, 0xDEADBEEFu);
    EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, h, out, 4), 1u);
    EXPECT_NE(group(h).head.model, 0u);
    EXPECT_EQ(guest_read<uint32_t>(out), group(h).head.model);
    EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, h, 0, 0), 1u);
    // Without its class data a group reads every class value as 0, never from low memory.
    const uint32_t seven = f.alloc(4);
    guest_write<float>(seven, 7.0f);
    constexpr uint32_t first = offsetof(FamilyBClassBlock, params), words = FAMILY_B_PARAMS;
    std::vector<uint32_t> low(words);
    for (uint32_t k = 0; k < words; ++k)
      low[k] = guest_read<uint32_t>(first + 4 * k), guest_write(first + 4 * k, seven);
    const uint32_t block = group(h).param_block;
    group(h).param_block = 0;
    const float speed = family_b_param(resolve_handle(h), 0);
    const int32_t flight_ms = family_b_param_int(resolve_handle(h), 5);
    group(h).param_block = block;
    for (uint32_t k = 0; k < words; ++k) guest_write(first + 4 * k, low[k]);
    EXPECT_EQ(speed, 0.0f);
    EXPECT_EQ(flight_ms, 0);
    EXPECT_EQ(family_b_param(resolve_handle(h), 0), 60.0f);
    send_message(MSG_INIT, 0, h, 0, 0);
    EXPECT_EQ(resolve_handle(h), 0u);
  }
}

// A group of a class whose data is missing (its registration found no room) is set up with no
// class block at all: the entity's block word is 0, never an address in low memory.
TEST_F(GuidedGroups, AGroupWithoutClassDataHasNoClassBlock) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const uint32_t w = launcher(500);
  GuestStackFrame f;
  const uint32_t launch = f.alloc<WeaponLaunchRecord>(), init = f.alloc<EntityInitRecord>();
  guest_write(launch, WeaponLaunchRecord{w, 1, 0, 1, 0, {}});
  EntityInitRecord e{};
  e.owner = owner_;
  e.family_word = target;
  e.family_data = launch;
  guest_write(init, e);
  uint32_t& data = guided_projectiles_state().class_data[GROUP_CLASS - FAMILY_B_FIRST_SLOT];
  const uint32_t kept = data;
  data = 0;
  const uint32_t h = create_object(ENTITY_GROUP, GROUP_CLASS, init, sizeof(EntityInitRecord));
  data = kept;
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(group(h).param_block, 0u);
  EXPECT_EQ(group(h).head.class_block, 0u);
}

// The launch keeps only the velocity along the forward axis and adds the launch speed along it:
// the flight speed (60) times the launch share (0.5) plus its first draw (0 to 1) times the
// spread (2).
TEST_F(GuidedGroups, TheLaunchKeepsTheForwardVelocityAndAddsTheLaunchSpeed) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  FamilyBBody& b = group(g[0]);
  // Forward (0.6, 0, 0.8); the velocity is 2.2 along it.
  b.head.orientation = Mat3{{{0.8f, 0, 0.6f}, {0, 1, 0}, {-0.6f, 0, 0.8f}}};
  b.head.velocity = {5, 7, -1};
  const uint32_t drawn = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  const size_t rides = spawned(25).size();
  // Low memory that is not zero: an accompanying effect given a position would be read from it.
  uint32_t low[4];
  for (uint32_t i = 0; i < 4; ++i) low[i] = guest_read<uint32_t>(4 * i), guest_write<float>(4 * i, 3.0f + i);
  family_b_launch(handle_record(g[0]), g[0], 5000);
  for (uint32_t i = 0; i < 4; ++i) guest_write<uint32_t>(4 * i, low[i]);
  // The accompanying effect rides its part: no position of its own, the identity rotation.
  ASSERT_EQ(spawned(25).size(), rides + 1);
  const CreationRecord ride = spawned(25).back().record;
  EXPECT_EQ(ride.parent_model, group(g[0]).subs[0].parts[0]);
  EXPECT_EQ(ride.position.x, 0.0f);
  EXPECT_EQ(ride.position.y, 0.0f);
  EXPECT_EQ(ride.position.z, 0.0f);
  EXPECT_EQ(ride.orientation.m[1][1], 1.0f);
  const uint32_t after = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, drawn);
  const float r = random_float_b().to_float();
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, after);
  ASSERT_GT(r, 0.05f);
  const float along = 2.2f + 60.0f * 0.5f + r * 2.0f;
  const Vec3 v = group(g[0]).head.velocity;
  EXPECT_NEAR(v.x, 0.6f * along, 1e-4);
  EXPECT_NEAR(v.y, 0.0f, 1e-5);
  EXPECT_NEAR(v.z, 0.8f * along, 1e-4);
  EXPECT_EQ(group(g[0]).launch_time_ms, 5000u);
}

// Guidance steers toward the aim at the flight speed (60): the velocity error times the gain (10),
// capped at 200. An aim more than 90 degrees off the velocity bends the steer to a side (the right
// for an even handle, the left for an odd one) at the cap; one at exactly 90 degrees is not bent.
// A moving target is led for a shot at the group's speed plus one: crossing at 10 ahead of a group
// at 30, the aim leans 10/31 sideways (10/29 or 10/30 would show another speed).
TEST_F(GuidedGroups, GuidanceSteersAtTheCappedGainAndBendsAnAimBehindToTheHandlesSide) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  const float h = 200.0f / std::sqrt(2.0f), q = 200.0f / std::sqrt(5.0f);
  struct Case {
    const char* what;
    Vec3 to_target, velocity;
    uint32_t parity;
    Vec3 steer;
    bool target_keeps_pace = false;  // the target moves with the group: the aim is its position
    Vec3 target_velocity{};          // else the target's own velocity
  };
  for (const Case c : {Case{"ahead, under the cap", {0, 0, 100}, {0, 0, 55}, 0, {0, 0, 50}},
                       Case{"aside, capped", {40, 0, 30}, {24, 0, 18}, 1, {160, 0, 120}},
                       Case{"square to the velocity: not bent", {100, 0, 0}, {0, 0, 30}, 0, {2 * q, 0, -q}, true},
                       Case{"crossing ahead", {0, 0, 100}, {0, 0, 30}, 0, {117.1167f, 0, 162.1224f}, false, {10, 0, 0}},
                       Case{"behind, even", {0, 0, -100}, {0, 0, 30}, 0, {h, 0, -h}},
                       Case{"behind, odd", {0, 0, -100}, {0, 0, 30}, 1, {-h, 0, -h}}}) {
    SCOPED_TRACE(c.what);
    FamilyBBody& b = group(g[0]);
    b.head.position = {5, 10, 20};
    b.head.velocity = c.velocity;
    b.head.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    b.target_handle = target;
    body(target).position = body(target).reference_point = {5 + c.to_target.x, 10 + c.to_target.y, 20 + c.to_target.z};
    body(target).velocity = c.target_keeps_pace ? c.velocity : c.target_velocity;
    const uint32_t own = (g[0] & ~1u) | c.parity;
    const Vec3 f = family_b_guidance(resolve_handle(g[0]), own, 0);
    EXPECT_NEAR(f.x, c.steer.x, 1e-2);
    EXPECT_NEAR(f.y, c.steer.y, 1e-2);
    EXPECT_NEAR(f.z, c.steer.z, 1e-2);
  }
}

// A steering force no larger than the small value steers not at all (exactly at it included); one
// step above it steers, unbent and uncapped. A guidance call whose target no longer resolves
// forgets it and steers along the forward axis at the steering limit (200).
TEST_F(GuidedGroups, GuidanceDropsAForceAtTheSmallValueAndSteersAheadWithItsTargetGone) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  const float eps = K_FLOAT_EPSILON();
  // The force is ten times the sideways velocity: find the one that rounds to the small value.
  float side = eps / 10;
  while (side * 10.0f < eps) side = std::nextafter(side, 1.0f);
  while (side * 10.0f > eps) side = std::nextafter(side, 0.0f);
  ASSERT_EQ(side * 10.0f, eps);
  float above = side;
  while (above * 10.0f <= eps) above = std::nextafter(above, 1.0f);
  for (const float v : {side, above}) {
    SCOPED_TRACE(v);
    FamilyBBody& b = group(g[0]);
    b.head.position = {5, 10, 20};
    b.head.velocity = {v, 0, 60};  // at the flight speed, straight at the target, but for v
    b.head.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    b.target_handle = target;
    body(target).position = body(target).reference_point = {5, 10, 120};
    body(target).velocity = b.head.velocity;
    const Vec3 f = family_b_guidance(resolve_handle(g[0]), g[0], 0);
    EXPECT_EQ(f.x, v == side ? 0.0f : -above * 10.0f);
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_EQ(f.z, 0.0f);
  }
  FamilyBBody& b = group(g[0]);
  const float r = 1.0f / std::sqrt(2.0f);
  b.head.orientation = Mat3{{{r, 0, r}, {0, 1, 0}, {-r, 0, r}}};  // forward (r, 0, r)
  destroy_object(target);
  const Vec3 f = family_b_guidance(resolve_handle(g[0]), g[0], 0);
  EXPECT_EQ(group(g[0]).target_handle, 0u);
  EXPECT_NEAR(f.x, 200 * r, 1e-3);
  EXPECT_EQ(f.y, 0.0f);
  EXPECT_NEAR(f.z, 200 * r, 1e-3);
}

// Past the swirl delay (300 ms) a sub-projectile stands off the group's path across its flight
// direction: the swirl radius times the sine of pi t / swell period, at the angle 2 pi (spin phase
// + t / spin period), laid along the first two columns of the frame that the flight direction
// gives. Before the delay it stands at the group's position.
TEST_F(GuidedGroups, ASubProjectileSwirlsAcrossTheFlightDirectionPastTheDelay) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  const Vec3 at = {5, -2, 30}, vel = {12, 3, 4};  // off the origin, flying on a slant
  GuestStackFrame f;
  const uint32_t dir = f.alloc<Vec3>(), frame = f.alloc<Mat3>();
  guest_write(dir, Vec3{12.0f / 13, 3.0f / 13, 4.0f / 13});
  mat3_from_direction(frame, dir);
  const Mat3 m = guest_read<Mat3>(frame);
  const struct {
    uint32_t since_launch_ms;
    float along_x, along_y;  // r cos theta, r sin theta
  } cases[] = {
      {250, 0, 0},  // inside the delay
      {800, 3.0f * std::cos(6.28318531f * 0.35f), 3.0f * std::sin(6.28318531f * 0.35f)},
      {550, 3.0f * 0.70710678f * std::cos(6.28318531f * 0.225f), 3.0f * 0.70710678f * std::sin(6.28318531f * 0.225f)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since_launch_ms);
    group(g[0]).head.position = at;
    group(g[0]).head.velocity = vel;
    group(g[0]).target_distance = 1000.0f;  // far: the swirl does not narrow
    group(g[0]).launch_time_ms = 10000;
    group(g[0]).subs[0].shown_position = at;
    group(g[0]).subs[0].spin_phase = 0.1f;
    group(g[0]).subs[0].swirl_radius = 3.0f;
    group(g[0]).subs[0].spin_period = 2000.0f;
    group(g[0]).subs[0].swell_period = 1000.0f;
    family_b_sub_projectile_step(g[0], 1, 10000 + c.since_launch_ms);
    const Vec3 p = group(g[0]).subs[0].shown_position;
    EXPECT_NEAR(p.x, at.x + m.m[0][0] * c.along_x + m.m[0][1] * c.along_y, 1e-4);
    EXPECT_NEAR(p.y, at.y + m.m[1][0] * c.along_x + m.m[1][1] * c.along_y, 1e-4);
    EXPECT_NEAR(p.z, at.z + m.m[2][0] * c.along_x + m.m[2][1] * c.along_y, 1e-4);
    // Across the flight direction.
    EXPECT_NEAR((p.x - at.x) * 12 + (p.y - at.y) * 3 + (p.z - at.z) * 4, 0.0f, 1e-3);
  }
}

// A sub-projectile that strikes an entity detonates there: the entity struck takes the direct
// damage alone, and the blast round the point (inner 2, outer 6) damages a bystander but never the
// group's owner or the entity already struck, even when both stand inside it; its parts are drawn
// no longer while the group flies on. Both the strike and the blast deal the class's hit damage
// (its fifth parameter, here 7 against a flight time of 8000 ms beside it), the blast's falling
// off linearly from the inner radius to the outer.
TEST_F(GuidedGroups, ADetonationDamagesTheEntitiesRoundItButNotTheOwnerOrTheOneStruck) {
  part_list(3);  // each sub-projectile shows two parts
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 2);  // only the first is stepped: the group lives on
  ASSERT_EQ(g.size(), 1u);
  const uint32_t hit_damage = crt_calloc(1, 4);
  guest_write<float>(hit_damage, 7.0f);
  guest_ref<FamilyBClassBlock>(group(g[0]).param_block).params[4] = hit_damage;
  const Vec3 at = {7, -3, 50};  // the group, off the origin, flying along z
  body(target).position = {7, -3, 52.5f};
  hittable(target, 2.0f);  // its near face at z 50.5
  const uint32_t bystander = spawn({{9, -3, 51}, {}, 0, 0, -1}, TARGET_CLASS);
  body(owner_).position = {4, -2, 50.5f};  // 3.2 from the blast
  hittable(owner_, 0.5f);                  // found by queries, off the sub-projectile's way
  FamilyBBody& b = group(g[0]);
  b.head.position = at;
  b.head.velocity = {0, 0, 30};
  b.launch_time_ms = 10000;  // inside the swirl delay: the sub-projectile stands on the group
  b.subs[0].shown_position = {7, -3, 48};
  const auto hits = [](uint32_t h) {
    return guest_ref<entity_test::TestEntityBody>(resolve_handle(h)).damage_messages;
  };
  const uint32_t owner_hits = hits(owner_);
  const int32_t parts = b.part_count;
  ASSERT_GE(parts, 2);
  for (int32_t j = 0; j < parts; ++j) EXPECT_EQ(scene_instance_get_flags(b.subs[0].parts[j]) & SCENE_NOT_DRAWN, 0u);
  // The low page's pattern: a stray box word read from just past guest 0 shows.
  const uint32_t trail = b.subs[0].effect_object;
  ASSERT_NE(resolve_handle(trail), 0u);
  fill_low_guest_page();
  LogCapture log;
  family_b_sub_projectile_step(g[0], 1, 10100);
  char strike[96];  // the run log names the strike with the hit damage dealt
  std::snprintf(strike, sizeof strike, "of %08X strikes %08X for 7.0 of damage", g[0], target);
  EXPECT_EQ(log.count(strike), 1u);
  // The sub-projectile that went off is no longer drawn, every one of its parts.
  ASSERT_NE(resolve_handle(g[0]), 0u);
  EXPECT_EQ(group(g[0]).subs[0].active, 0);
  // Its effect is gone, and its word holds no handle any more.
  EXPECT_EQ(resolve_handle(trail), 0u);
  EXPECT_EQ(group(g[0]).subs[0].effect_object, 0u);
  for (int32_t j = 0; j < parts; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NE(scene_instance_get_flags(group(g[0]).subs[0].parts[j]) & SCENE_NOT_DRAWN, 0u);
  }
  EXPECT_EQ(hits(target), 1u);
  EXPECT_EQ(hits(bystander), 1u);
  EXPECT_EQ(hits(owner_), owner_hits);
  EXPECT_EQ(guest_ref<entity_test::TestEntityBody>(resolve_handle(target)).last_amount, 7.0f);
  const float d = std::sqrt(2.0f * 2.0f + 0.5f * 0.5f);  // the bystander from the point (7, -3, 50.5)
  EXPECT_NEAR(guest_ref<entity_test::TestEntityBody>(resolve_handle(bystander)).last_amount,
              7.0f * (1.0f - (d - 2.0f) / (6.0f - 2.0f)), 1e-5);
  ASSERT_EQ(spawned(0).size(), 1u);
  EXPECT_NEAR(spawned(0)[0].record.position.z, 50.5f, 1e-4);
  EXPECT_EQ(spawned(0)[0].record.parent_model, 0u);  // at the point, on no model
  EXPECT_EQ(spawned(0)[0].record.parent_node, -1);
  // The blast has no box of its own.
  EXPECT_EQ(std::bit_cast<uint32_t>(spawned(0)[0].record.box_min.x), 0x7F7FFFFFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(spawned(0)[0].record.box_max.y), 0xFF7FFFFFu);
}

// Of two things on a sub-projectile's step, the nearer is struck whichever the scene walks first:
// the step's ray keeps looking past the first thing it meets. Both orders of making them are tried.
TEST_F(GuidedGroups, OfTwoThingsOnItsStepASubProjectileStrikesTheNearer) {
  for (const bool near_first : {true, false}) {
    SCOPED_TRACE(near_first);
    const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
    const std::vector<uint32_t> g = flying(target, 2);
    ASSERT_EQ(g.size(), 1u);
    uint32_t near = 0, far = 0;
    for (const bool make_near : {near_first, !near_first}) {
      const uint32_t t = spawn({{7, -3, make_near ? 50.75f : 51.5f}, {}, 0, 0, -1}, TARGET_CLASS);
      hittable(t, 0.25f);  // the near one from z 50.5, the far one from z 51.25
      (make_near ? near : far) = t;
    }
    FamilyBBody& b = group(g[0]);
    b.head.position = {7, -3, 50};
    b.head.velocity = {0, 0, 30};
    b.launch_time_ms = 10000;  // inside the swirl delay: the sub-projectile stands on the group
    b.subs[0].shown_position = {7, -3, 48};
    const size_t blasts = spawned(0).size();
    family_b_sub_projectile_step(g[0], 1, 10100);
    ASSERT_EQ(spawned(0).size(), blasts + 1);
    EXPECT_NEAR(spawned(0).back().record.position.z, 50.5f, 1e-4);
    for (const uint32_t h : {g[0], near, far, target})
      if (resolve_handle(h)) destroy_object(h);
    tick(33);
  }
}

// A sub-projectile that meets a water surface splashes and flies on: it stays active where the
// surface was struck, no explosion goes off, and the group's live count and the budget keep it.
TEST_F(GuidedGroups, AWaterHitSplashesAndTheSubProjectileFliesOn) {
  register_water_type();
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 2);
  ASSERT_EQ(g.size(), 1u);
  const uint32_t water = alloc_resource_slot(WAT_TYPE);
  ASSERT_NE(water, 0u);
  scene_instance_set_query_box(water, Box{{-20, -1, -0.5f}, {20, 1, 0.5f}});
  scene_instance_set_transform(water, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Vec3{7, -3, 51});
  scene_instance_set_flags(water, 0);
  scene_instance_set_category_mask(water, HITTABLE);
  FamilyBBody& b = group(g[0]);
  b.head.position = {7, -3, 50};
  b.head.velocity = {0, 0, 30};
  b.launch_time_ms = 10000;  // inside the swirl delay: the sub-projectile stands on the group
  b.subs[0].shown_position = {7, -3, 48};
  const int32_t live = b.live_sub_projectiles;
  const uint32_t budget = projectile_budget().live;
  family_b_sub_projectile_step(g[0], 1, 10100);
  ASSERT_NE(resolve_handle(g[0]), 0u);
  EXPECT_NE(group(g[0]).subs[0].active, 0u);
  EXPECT_NEAR(group(g[0]).subs[0].shown_position.z, 50.5f, 1e-4);  // the surface's near face
  EXPECT_EQ(group(g[0]).live_sub_projectiles, live);
  EXPECT_EQ(projectile_budget().live, budget);
  EXPECT_TRUE(spawned(0).empty());
}

// A detonation alerts the units hostile to the owner within the alert radius (30) of the point,
// on the group's behalf; a unit just outside it, or of the owner's side, hears nothing.
TEST_F(GuidedGroups, ADetonationAlertsTheOwnersFoesWithinTheAlertRadius) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 2);
  ASSERT_EQ(g.size(), 1u);
  body(target).position = {7, -3, 52.5f};
  hittable(target, 2.0f);                                           // its near face at z 50.5: the blast point
  const uint32_t near = spawn({{7, 17, 50.5f}, {}, 0, 0, -1});      // 20 off
  const uint32_t edge = spawn({{-22.5f, -3, 55.5f}, {}, 0, 0, 2});  // 29.9 off, another foe side
  const uint32_t beyond = spawn({{7, -3, 81}, {}, 0, 0, -1});       // 30.5 off
  const uint32_t friendly = spawn({{7, 7, 50.5f}, {}, 0, 0, 1});    // the owner's side
  for (uint32_t u : {near, edge, beyond, friendly}) unit(u);
  FamilyBBody& b = group(g[0]);
  b.head.position = {7, -3, 50};
  b.head.velocity = {0, 0, 30};
  b.launch_time_ms = 10000;  // inside the swirl delay: the sub-projectile stands on the group
  b.subs[0].shown_position = {7, -3, 48};
  scene_instance_set_transform(b.head.model, b.head.orientation, b.head.position);  // inside the blast
  entity_test::g_unit_events.clear();
  family_b_sub_projectile_step(g[0], 1, 10100);
  // The group is left out of its own blast: it flies on with its second sub-projectile.
  ASSERT_NE(resolve_handle(g[0]), 0u);
  ASSERT_EQ(group(g[0]).subs[0].active, 0);
  EXPECT_NE(group(g[0]).subs[1].active, 0u);
  std::vector<uint32_t> alerted;
  for (const entity_test::DeliveredEvent& e : entity_test::g_unit_events) {
    alerted.push_back(e.owner);
    EXPECT_EQ(e.source, g[0]);
  }
  EXPECT_EQ(alerted, (std::vector<uint32_t>{near, edge}));
}

// Inside the last second of flight to its target (closer than the flight speed, 60) the swirl
// narrows by distance / 60, or by that times (1 - 0.1 x the owner's unit kind) when that is the
// larger; farther off, or with its target gone, it keeps its whole radius (3 here, at the swell's
// peak).
TEST_F(GuidedGroups, TheSwirlNarrowsAsTheGroupClosesOnItsTarget) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  const Vec3 at = {5, -2, 30};
  const struct {
    float distance;
    int32_t kind;
    bool target_lives;
    float radius;
  } cases[] = {{1000, 3, true, 3},    {70, 3, true, 3},     {59, 3, true, 2.95f}, {30, 3, true, 1.5f},
               {30, -5, true, 2.25f}, {45, 3, true, 2.25f}, {30, 3, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " " << c.kind << " " << c.target_lives);
    FamilyBBody& b = group(g[0]);
    b.head.position = at;
    b.head.velocity = {12, 3, 4};
    b.target_handle = c.target_lives ? target : 0;
    b.target_distance = c.distance;
    b.owner_unit_kind = c.kind;
    b.launch_time_ms = 10000;
    b.subs[0].shown_position = at;
    b.subs[0].spin_phase = 0.1f;
    b.subs[0].swirl_radius = 3.0f;
    b.subs[0].spin_period = 2000.0f;
    b.subs[0].swell_period = 1000.0f;
    family_b_sub_projectile_step(g[0], 1, 10800);  // 500 ms past the delay: the swell's peak
    const Vec3 p = group(g[0]).subs[0].shown_position;
    const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), c.radius, 1e-4);
  }
}

// The owner's unit kind is read at the first sub-projectile step (the default kind 3 for an
// owner with no unit record) and kept for the rest of the flight.
TEST_F(GuidedGroups, TheOwnersUnitKindIsReadAtTheFirstStepAndKept) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 2);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(group(g[0]).owner_unit_kind, family_b_k::DEFAULT_UNIT_KIND);
  group(g[0]).owner_unit_kind = 7;
  tick(33);
  ASSERT_NE(resolve_handle(g[0]), 0u);
  EXPECT_EQ(group(g[0]).owner_unit_kind, 7);
}

// With its target gone, a flying group's tick steers it along its own forward axis by the flight
// speed (60): moving across that axis, it comes out where the flight step with that steering
// puts it.
TEST_F(GuidedGroups, WithItsTargetGoneAGroupSteersAlongItsForwardAxisByTheFlightSpeed) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  const std::vector<uint32_t> g = flying(target, 1);
  ASSERT_EQ(g.size(), 1u);
  destroy_object(target);
  tick(33);
  ASSERT_NE(resolve_handle(g[0]), 0u);
  const uint32_t b = resolve_handle(g[0]);
  FamilyBBody& f = guest_ref<FamilyBBody>(b);
  f.head.orientation = Mat3{{{0.8f, 0, 0.6f}, {0, 1, 0}, {-0.6f, 0, 0.8f}}};  // forward (0.6, 0, 0.8)
  f.head.velocity = {5, 1, -2};
  f.head.position = f.path_position = {1, 12, 3};
  const FamilyBBody before = f;
  tick(33);
  const Vec3 ticked = guest_ref<FamilyBBody>(b).head.velocity;
  guest_ref<FamilyBBody>(b) = before;
  const float top = family_b_param(b, 0);
  ASSERT_EQ(top, 60.0f);
  family_b_flight_motion(b, Vec3{0.6f * top, 0, 0.8f * top});
  const Vec3 steered = guest_ref<FamilyBBody>(b).head.velocity;
  EXPECT_EQ(ticked.x, steered.x);
  EXPECT_EQ(ticked.y, steered.y);
  EXPECT_EQ(ticked.z, steered.z);
  EXPECT_NE(ticked.x, before.head.velocity.x);  // the steering moved it
}

}  // namespace

// Ignition: the group stands at its tube's launch node, one step (0.033 s) of the owner's velocity
// back, moving with the owner plus the tube's ejection velocity turned by the node's rotation;
// while the owner's roll rate is below its class's roll limit times the roll demand, the roll
// carries the tube along (-2 pi w times the forward axis crossed with the node's offset from the
// owner). Cases: no roll, a slow roll either way, a roll too fast to carry, and with one tube a
// tube number outside the four (negative or past them) taken as tube 0.
TEST_F(GuidedGroups, IgnitionStandsAtTheTubeWithTheOwnersAndTheTubesVelocity) {
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  // The owner off the origin, turned on a slant (forward (2, -1, 2) / 3), moving; its model slanted.
  constexpr float T = 1.0f / 3.0f;
  body(owner_).position = {2, 1, -3};
  body(owner_).orientation = Mat3{{{2 * T, -T, 2 * T}, {2 * T, 2 * T, -T}, {-T, 2 * T, 2 * T}}};
  slant_gun(true);
  body(owner_).velocity = {1, -2, 3};
  const uint32_t roll_limit = crt_calloc(1, 4);
  guest_write<float>(roll_limit, 2.0f);
  guest_ref<EntityClassBlock>(body(owner_).class_block).roll_rate_max = roll_limit;
  body(owner_).angular_demand = {0, 0, 0.5f};  // the carry limit: 2 x 0.5 = 1
  const uint32_t w = launcher(500);
  WeaponBParams& params = guest_ref<WeaponBBody>(resolve_handle(w)).params;
  params.offsets[0] = {0.5f, -1, 2};  // tube 0's ejection velocity
  params.offsets[4] = {7, 7, 7};      // tube 1's, never taken
  GuestStackFrame f;
  const uint32_t rot = f.alloc<Mat3>(), at = f.alloc<Vec3>();
  model_get_node_world(gun_, 1, rot, at);
  const Mat3 m = guest_read<Mat3>(rot);
  const Vec3 p = guest_read<Vec3>(at), e = params.offsets[0], ov = body(owner_).velocity;
  const Vec3 d = {p.x - 2, p.y - 1, p.z + 3}, fw = {2 * T, -T, 2 * T};
  const Vec3 fxd = {fw.y * d.z - fw.z * d.y, fw.z * d.x - fw.x * d.z, fw.x * d.y - fw.y * d.x};
  ASSERT_GT(std::fabs(d.y), 0.5f);  // the node sits off the forward axis
  for (int i = 0; i < 9; ++i)       // no entry of the rotation stands for another
    for (int j = 0; j < i; ++j) ASSERT_NE(m.m[i / 3][i % 3], m.m[j / 3][j % 3]) << i << " " << j;
  for (const float w : m.m[1]) ASSERT_NE(w, 0.0f);  // the rotation's y row takes all three
  // A wide dead band of the turning sign: a roll exactly at either edge turns nothing.
  guest_write<float>(FLOAT_EPSILON_ADDR, 0.125f);
  guest_write<float>(FLOAT_NEG_EPSILON_ADDR, -0.125f);
  const struct {
    float roll;
    int32_t tube;  // -99: the tube the salvo gives; else the group ignites again on this one
    bool carried;
  } cases[] = {{0.0f, -99, false},   {0.3f, -99, true},     {-0.3f, -99, true}, {1.0f, -99, false}, {1.5f, -99, false},
               {0.125f, -99, false}, {-0.125f, -99, false}, {0.3f, -1, true},   {0.0f, 4, false}};
  Vec3 still{};  // the velocity without a carried speed
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roll << " " << c.tube);
    body(owner_).angular_velocity = {0, 0, c.roll};
    ASSERT_EQ(salvo(w, 1, {target}), 1u);
    const uint32_t g = groups().back();
    ASSERT_EQ(header(g).tick, family_b_tick_ignition_routine_word());
    if (c.tube != -99) {
      group(g).launch.launcher = c.tube;
      group(g).head.position = group(g).head.velocity = {};
      family_b_ignite(handle_record(g), g, 0);
    }
    const float k = c.carried ? -2.0f * 3.14159265f * c.roll : 0.0f;
    const Vec3 v = group(g).head.velocity, pos = group(g).head.position;
    if (c.tube == -99 && c.roll == 0.0f) still = v;
    if (c.tube == -99 && !c.carried) {  // not even the smallest carried speed
      EXPECT_EQ(v.x, still.x);
      EXPECT_EQ(v.y, still.y);
      EXPECT_EQ(v.z, still.z);
    }
    EXPECT_NEAR(v.x, ov.x + m.m[0][0] * e.x + m.m[0][1] * e.y + m.m[0][2] * e.z + k * fxd.x, 1e-4);
    EXPECT_NEAR(v.y, ov.y + m.m[1][0] * e.x + m.m[1][1] * e.y + m.m[1][2] * e.z + k * fxd.y, 1e-4);
    EXPECT_NEAR(v.z, ov.z + m.m[2][0] * e.x + m.m[2][1] * e.y + m.m[2][2] * e.z + k * fxd.z, 1e-4);
    EXPECT_NEAR(pos.x, p.x - 0.033f * ov.x, 1e-5);
    EXPECT_NEAR(pos.y, p.y - 0.033f * ov.y, 1e-5);
    EXPECT_NEAR(pos.z, p.z - 0.033f * ov.z, 1e-5);
    EXPECT_EQ(group(g).path_position.x, pos.x);
    EXPECT_EQ(group(g).path_position.z, pos.z);
    destroy_object(g);
    tick(33);
  }
  // A slow roll about an axis through the launch node turns the node on the spot: it carries no
  // speed, and the velocity stays the uncarried one (the turning axis has no length to divide by).
  body(owner_).orientation = Mat3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};  // forward (0, 1, 0)
  body(owner_).position = {p.x, p.y - 2.5f, p.z};
  body(owner_).angular_velocity = {0, 0, 0.3f};
  ASSERT_EQ(salvo(w, 1, {target}), 1u);
  const Vec3 v = group(groups().back()).head.velocity;
  EXPECT_EQ(v.x, still.x);
  EXPECT_EQ(v.y, still.y);
  EXPECT_EQ(v.z, still.z);
}

// The sub-projectiles' loops stop at the group's part count and at the arrays' ends: an ignition
// tick with a part count of 1 carries only the first part, a flight step with a count past the two
// parts moves nothing past them (the word after the parts holds another instance here), and an
// ignition asked to arm more sub-projectiles than the group holds leaves the words after them, and
// one with a part count of 1 places only the first part of each armed sub-projectile.
TEST_F(GuidedGroups, ThePartAndSubProjectileLoopsStopAtTheirCountsAndArrays) {
  part_list(2);
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  body(owner_).position = {2, 1, -3};
  ASSERT_EQ(salvo(launcher(500), 2, {target}), 1u);
  const uint32_t g = groups().back();
  ASSERT_EQ(header(g).tick, family_b_tick_ignition_routine_word());
  ASSERT_EQ(group(g).part_count, 2);
  const uint32_t spare = group(g).subs[3].parts[0];  // another sub-projectile's part
  // Ignition with more sub-projectiles than the group holds.
  group(g).live_sub_projectiles = static_cast<int32_t>(FAMILY_B_SUBS) + 1;
  const uint32_t after = resolve_handle(g) + static_cast<uint32_t>(offsetof(FamilyBBody, wait_ms));
  const uint32_t tail_words = static_cast<uint32_t>(sizeof(FamilyBBody) - offsetof(FamilyBBody, wait_ms)) / 4;
  std::vector<uint32_t> tail(tail_words);
  for (uint32_t w = 0; w < tail_words; ++w) tail[w] = guest_read<uint32_t>(after + 4 * w);
  family_b_ignite(handle_record(g), g, 0);
  for (uint32_t w = 0; w < tail_words; ++w) EXPECT_EQ(guest_read<uint32_t>(after + 4 * w), tail[w]) << w;
  group(g).live_sub_projectiles = 2;
  // Ignition with one part counted arms each sub-projectile's first part only.
  group(g).part_count = 1;
  const Mat3 turned{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  for (uint32_t k = 0; k < 2; ++k) scene_instance_set_transform(group(g).subs[k].parts[1], turned, Vec3{99, -7, 55});
  family_b_ignite(handle_record(g), g, 0);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(head(group(g).subs[k].parts[0]).position.z, group(g).head.position.z) << k;
    EXPECT_EQ(head(group(g).subs[k].parts[1]).position.x, 99.0f) << k;
    EXPECT_EQ(head(group(g).subs[k].parts[1]).position.z, 55.0f) << k;
  }
  group(g).part_count = 2;
  // An ignition tick with one part counted.
  const Vec3 before = head(group(g).subs[0].parts[1]).position;
  group(g).part_count = 1;
  group(g).head.velocity = {30, 10, -20};
  tick(33);
  ASSERT_EQ(header(g).tick, family_b_tick_ignition_routine_word());
  EXPECT_EQ(head(group(g).subs[0].parts[0]).position.x, group(g).head.position.x);
  EXPECT_EQ(head(group(g).subs[0].parts[1]).position.x, before.x);
  EXPECT_EQ(head(group(g).subs[0].parts[1]).position.z, before.z);
  // A flight step with three parts counted: the spare instance stands in the effect word.
  group(g).part_count = 3;
  const uint32_t effect = group(g).subs[0].effect_object;
  group(g).subs[0].effect_object = spare;
  const Vec3 spare_at = head(spare).position;
  group(g).subs[0].shown_position = group(g).head.position = {5, -2, 30};
  family_b_sub_projectile_step(g, 1, group(g).launch_time_ms + 100);
  group(g).subs[0].effect_object = effect;
  EXPECT_EQ(head(group(g).subs[0].parts[0]).position.z, group(g).subs[0].shown_position.z);
  EXPECT_EQ(head(spare).position.x, spare_at.x);
  EXPECT_EQ(head(spare).position.z, spare_at.z);
  group(g).part_count = 2;
}

// A pool slot's set-up makes the parts of the group's four sub-projectiles only: the words after
// them (the timers and the launch record) keep what they held.
TEST_F(GuidedGroups, TheSlotSetUpMakesPartsForTheFourSubProjectilesOnly) {
  part_list(2);
  const uint32_t target = spawn({{0, 10, 400}, {}, 0, 0, -1}, TARGET_CLASS);
  ASSERT_EQ(salvo(launcher(500), 2, {target}), 1u);
  const uint32_t g = groups().back();  // a handle of the group's class
  const uint32_t body = crt_calloc(1, sizeof(FamilyBBody));
  ASSERT_NE(body, 0u);
  const uint32_t tail = body + static_cast<uint32_t>(offsetof(FamilyBBody, wait_ms));
  const uint32_t words = static_cast<uint32_t>(sizeof(FamilyBBody) - offsetof(FamilyBBody, wait_ms)) / 4;
  for (uint32_t w = 0; w < words; ++w) guest_write<uint32_t>(tail + 4 * w, 0xA5A50000u + w);
  family_b_construct_slot(0, body, g);
  const FamilyBBody& b = guest_ref<FamilyBBody>(body);
  EXPECT_EQ(b.part_count, 2);
  for (uint32_t w = 0; w < words; ++w) EXPECT_EQ(guest_read<uint32_t>(tail + 4 * w), 0xA5A50000u + w) << w;
  for (uint32_t k = 0; k < FAMILY_B_SUBS; ++k)
    for (uint32_t j = 0; j < 2; ++j) {
      EXPECT_EQ(resource_ref_count(b.subs[k].parts[j]), 1) << k << " " << j;
      release_resource(b.subs[k].parts[j]);
    }
  release_resource(b.head.model);
  crt_free(body);
}
