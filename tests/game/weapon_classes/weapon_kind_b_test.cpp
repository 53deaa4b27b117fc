// Kind-B launchers: a salvo request creates the class's launched entity per target and launcher,
// each with its launch record, within the interval and the energy of the whole request.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/object_framework/message_record.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace weapon_test {
namespace {

constexpr uint32_t LAUNCHER = 5, LAUNCHED = 70;  // slot 5 launches entity class 70

struct Launched {
  uint32_t target, owner;
  WeaponLaunchRecord launch;
};
std::vector<Launched> g_launched;

class WeaponKindB : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    g_launched.clear();
    // The launched entities (a stand-in for the guided projectiles) note what they were handed.
    add_class(ENTITY_GROUP, LAUNCHED, sizeof(EntityBase));
    // Installing the class emptied the entity pools: the owner is made again.
    owner_ = spawn({OWNER_AT});
    body(owner_).model = gun_;
    energy() = 100.0f;
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_INIT && handle_group(guest_read<uint32_t>(record)) == ENTITY_GROUP) {
        const EntityInitRecord e = guest_read<EntityInitRecord>(data);
        g_launched.push_back({e.family_word, e.owner, guest_read<WeaponLaunchRecord>(e.family_data)});
      }
      return 1;
    };
    WeaponCommonTuning& t = guest_ref<WeaponCommonTuning>(weapon_tuning(LAUNCHER));
    t.cost = 2.0f;
    t.interval = 100;
    game_clock_ms() = 1000;
  }
  // Message 1001 with `targets` targets, a per-target count and a cost factor, at `now`.
  int32_t salvo(uint32_t w, uint32_t now, const std::vector<uint32_t>& targets, int32_t per_target, float cost) {
    GuestStackFrame f;
    const uint32_t r = f.alloc(sizeof(LimitedFireRequestRecord));
    LimitedFireRequestRecord& q = guest_ref<LimitedFireRequestRecord>(r);
    q.quantity = per_target;
    q.count = static_cast<int32_t>(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) q.list[i] = targets[i];
    q.factor_b = cost;  // the fourteenth word: the cost factor
    q.factor_a = 9.0f;  // not read
    message_clock_ms() = now;
    send_message(MSG_SALVO_REQUEST, 0, w, r, sizeof(LimitedFireRequestRecord));
    return static_cast<int32_t>(guest_read<LimitedFireRequestRecord>(r).reply);
  }
};

TEST_F(WeaponKindB, ASalvoLaunchesOneEntityPerTargetAndLauncher) {
  const uint32_t w = weapon(LAUNCHER);
  // A new launcher: one launcher of one, no launch nodes, every direction forward, no offsets.
  {
    const WeaponBParams& p = guest_ref<WeaponBBody>(resolve_handle(w)).params;
    EXPECT_EQ(p.launcher_count, 1);
    EXPECT_EQ(p.second_count, 1);
    for (int32_t node : p.launcher_nodes) EXPECT_EQ(node, -1);
    for (const Vec3& o : p.offsets) EXPECT_EQ(o.x, 0.0f);
    EXPECT_EQ(p.directions[0].z, 1.0f);
    // Its counter block starts at one launch for the one launcher.
    const WeaponBBody& b = guest_ref<WeaponBBody>(resolve_handle(w));
    for (int i = 0; i < WEAPON_B_COUNTERS; ++i) EXPECT_EQ(b.counters[i], i == 0 ? 1 : 0) << i;
  }
  // The launcher's class load acquired the class it launches.
  EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, LAUNCHED)).acquire_count, 1);

  GuestStackFrame f;
  const uint32_t block = f.alloc(sizeof(WeaponBParams));
  guest_ref<WeaponBParams>(block).launcher_count = 3;
  guest_ref<WeaponBParams>(block).second_count = 1;
  guest_ref<WeaponBParams>(block).target_stagger = 200;
  weapon_set_param_block(w, block);
  const std::vector<uint32_t> targets{0x11, 0x22, 0x33};
  ASSERT_EQ(salvo(w, 1000, targets, 8, 0.5f), 1);
  ASSERT_EQ(g_launched.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const Launched& l = g_launched[k];
    EXPECT_EQ(l.target, targets[k / 3]);
    EXPECT_EQ(l.owner, owner_);
    EXPECT_EQ(l.launch.weapon, w);
    EXPECT_EQ(l.launch.share, 2);  // 8 over 3 launchers
    EXPECT_EQ(l.launch.stagger, static_cast<int32_t>(200 * (k / 3)));
    EXPECT_EQ(l.launch.launcher, static_cast<int32_t>(k % 3));
    EXPECT_EQ(l.launch.one, 1u);
    EXPECT_EQ(l.launch.zero[0] | l.launch.zero[1] | l.launch.zero[2], 0u);
  }
  EXPECT_EQ(energy(), 97.0f);  // three targets at 2 x 0.5
  // Inside the interval: nothing; another launch mode: no launch, but the shot is stamped.
  EXPECT_EQ(salvo(w, 1100, targets, 8, 0.5f), 0);
  guest_ref<WeaponBBody>(resolve_handle(w)).params.launch_mode = 2;
  EXPECT_EQ(salvo(w, 1101, targets, 8, 0.5f), 1);
  EXPECT_EQ(g_launched.size(), 9u);
  EXPECT_EQ(energy(), 97.0f);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(w)).head.last_shot, 1101u);
}

// Each kind-B class acquires the entity class it launches at its load and launches that class.
TEST_F(WeaponKindB, EachLauncherClassLaunchesItsOwnEntityClass) {
  const struct {
    uint32_t slot, launched;
  } classes[] = {{5, 70}, {6, 71}, {7, 74}, {8, 75}, {9, 72}, {10, 73}, {11, 76}, {14, 77}};
  for (const auto& c : classes) add_class(ENTITY_GROUP, c.launched, sizeof(EntityBase));
  owner_ = spawn({OWNER_AT});
  body(owner_).model = gun_;
  std::vector<uint32_t> made;
  g_handler_behaviour = [&made](uint32_t record, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id == MSG_INIT && handle_group(guest_read<uint32_t>(record)) == ENTITY_GROUP)
      made.push_back(handle_class(guest_read<uint32_t>(record)));
    return 1;
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    WeaponCommonTuning& t = guest_ref<WeaponCommonTuning>(weapon_tuning(c.slot));
    t.cost = 1.0f;
    t.interval = 0;
    energy() = 100.0f;
    made.clear();
    const uint32_t w = weapon(c.slot);
    EXPECT_EQ(guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, c.launched)).acquire_count, 1);
    ASSERT_EQ(salvo(w, 1000, {0x11}, 1, 1.0f), 1);
    EXPECT_EQ(made, std::vector<uint32_t>{c.launched});
    destroy_object(w);
  }
}

// A launcher of the flash owner's class shows one flash at each of its first two launch nodes at
// every salvo; a launcher of any other class shows none.
TEST_F(WeaponKindB, OnlyTheFlashOwnersLaunchersShowAFlashAtTheirLaunchNodes) {
  add_effect_class(weapon_k::KIND_B_FLASH_CLASS);
  add_class(ENTITY_GROUP, weapon_k::KIND_B_FLASH_OWNER, sizeof(EntityBase));
  // Installing the class emptied the entity pools: both owners are made anew.
  owner_ = spawn({OWNER_AT});
  const uint32_t flashing = spawn({OWNER_AT}, weapon_k::KIND_B_FLASH_OWNER);
  GuestStackFrame f;
  const uint32_t block = f.alloc(sizeof(WeaponBParams));
  WeaponBParams& p = guest_ref<WeaponBParams>(block);
  p.launcher_count = 2;
  p.second_count = 1;
  p.launcher_nodes[0] = 2;
  p.launcher_nodes[1] = 1;
  p.launcher_nodes[2] = p.launcher_nodes[3] = -1;
  for (const uint32_t owner : {owner_, flashing}) {
    SCOPED_TRACE(owner == flashing ? "flash owner" : "another class");
    body(owner).model = gun_;
    body(owner).primary_supply = 100.0f;
    const uint32_t w = weapon(LAUNCHER, -1, owner);
    weapon_set_param_block(w, block);
    ASSERT_EQ(salvo(w, 1000, {0x11}, 2, 1.0f), 1);
    const std::vector<entity_test::SpawnedEffect> flashes = spawned(weapon_k::KIND_B_FLASH_CLASS);
    if (owner != flashing) {
      EXPECT_TRUE(flashes.empty());
      continue;
    }
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_EQ(flashes[0].record.position.x, NODE_2_AT.x);
    EXPECT_EQ(flashes[1].record.position.x, NODE_1_AT.x);
    EXPECT_EQ(flashes[1].record.position.y, NODE_1_AT.y);
    for (const entity_test::SpawnedEffect& f : flashes) {  // on the node, with no magnitude and no bounds
      EXPECT_EQ(std::bit_cast<uint32_t>(f.record.magnitude), 0u);
      EXPECT_EQ(f.record.parent_model, body(owner).model);
      EXPECT_EQ(f.record.box_min.y, std::numeric_limits<float>::max());
      EXPECT_EQ(f.record.box_max.y, -std::numeric_limits<float>::max());
    }
  }
}

// Words the request and the parameter block carry outside their ranges: a target count above the
// list's eight launches the eight it holds (each paid), and a launcher count outside 1-4 is held
// at the nearer end, so the share never divides by zero.
TEST_F(WeaponKindB, CountsOutsideTheirRangesAreHeldInsideThem) {
  struct Case {
    int32_t launcher_count, targets;
    int32_t launched_per_target, share, targets_launched;
  };
  const Case cases[] = {
      {0, 2, 1, 12, 2}, {-2, 1, 1, 12, 1}, {9, 2, 4, 3, 2}, {3, 12, 3, 4, 8},
  };
  uint32_t now = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher_count * 100 + c.targets);
    g_launched.clear();
    energy() = 100.0f;
    const uint32_t w = weapon(LAUNCHER);
    GuestStackFrame f;
    const uint32_t block = f.alloc(sizeof(WeaponBParams));
    guest_ref<WeaponBParams>(block).launcher_count = c.launcher_count;
    guest_ref<WeaponBParams>(block).second_count = 1;
    weapon_set_param_block(w, block);
    const uint32_t r = f.alloc(sizeof(LimitedFireRequestRecord));
    LimitedFireRequestRecord& q = guest_ref<LimitedFireRequestRecord>(r);
    q.quantity = 12;
    q.count = c.targets;
    for (int32_t i = 0; i < FIRE_LIST_MAX; ++i) q.list[i] = 0x40u + static_cast<uint32_t>(i);
    q.factor_b = 0.25f;
    message_clock_ms() = now;
    send_message(MSG_SALVO_REQUEST, 0, w, r, sizeof(LimitedFireRequestRecord));
    EXPECT_EQ(guest_read<LimitedFireRequestRecord>(r).reply, 1u);
    ASSERT_EQ(g_launched.size(), static_cast<size_t>(c.targets_launched * c.launched_per_target));
    for (size_t k = 0; k < g_launched.size(); ++k) {
      EXPECT_EQ(g_launched[k].target, 0x40u + k / c.launched_per_target);
      EXPECT_EQ(g_launched[k].launch.share, c.share);
      EXPECT_EQ(g_launched[k].launch.launcher, static_cast<int32_t>(k % c.launched_per_target));
    }
    EXPECT_EQ(energy(), 100.0f - 0.5f * static_cast<float>(c.targets_launched));  // 2 x 0.25 a target
    destroy_object(w);
    now += 1000;
  }
}

}  // namespace
}  // namespace weapon_test

namespace weapon_test {
namespace {

constexpr uint32_t ENTITY_LAUNCHER = 4, LAUNCHED_BY_IT = 69;
std::vector<EntityInitRecord> g_made;

class EntityLauncher : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    g_made.clear();
    add_class(ENTITY_GROUP, LAUNCHED_BY_IT, sizeof(EntityBase));
    owner_ = spawn({OWNER_AT});  // installing the class emptied the entity pools
    body(owner_).model = gun_;
    energy() = 100.0f;
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_INIT && handle_group(guest_read<uint32_t>(record)) == ENTITY_GROUP)
        g_made.push_back(guest_read<EntityInitRecord>(data));
      return 1;
    };
    guest_ref<WeaponCommonTuning>(weapon_tuning(ENTITY_LAUNCHER)).cost = 4.0f;
    guest_ref<WeaponCommonTuning>(weapon_tuning(ENTITY_LAUNCHER)).interval = 0;
  }
};

// Slot 4 launches one entity at its muzzle moving with the owner's velocity, for one class cost
// whatever the shot count, also with no target named.
TEST_F(EntityLauncher, ACommandLaunchesOneEntityAtTheMuzzle) {
  const uint32_t w = weapon(ENTITY_LAUNCHER);
  ASSERT_EQ(request(w, 1000, Request{.shots = 3, .targets = 0, .velocity = {0, 0, 7}}), 1);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].position.x, NODE_1_AT.x);
  EXPECT_EQ(g_made[0].position.y, NODE_1_AT.y);
  EXPECT_EQ(std::bit_cast<float>(g_made[0].cleared_18[2]), 7.0f);
  EXPECT_EQ(g_made[0].owner, owner_);
  EXPECT_EQ(energy(), 96.0f);
}

// The launched entity faces the way the muzzle does: its angles are the muzzle's rotation's.
TEST_F(EntityLauncher, TheLaunchedEntityTakesTheMuzzlesAngles) {
  GuestStackFrame f;
  const uint32_t turn = f.alloc(sizeof(Mat3));
  mat3_from_euler(turn, 30.0f, 10.0f, 20.0f);
  scene_instance_set_transform(gun_, guest_read<Mat3>(turn), OWNER_AT);
  const uint32_t w = weapon(ENTITY_LAUNCHER);
  ASSERT_EQ(request(w, 1000, Request{.targets = 0}), 1);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_NEAR(g_made[0].angles[0], 30.0f, 1e-3f);
  EXPECT_NEAR(g_made[0].angles[1], 10.0f, 1e-3f);
  EXPECT_NEAR(g_made[0].angles[2], 20.0f, 1e-3f);
}

// A launch the readiness check refuses replies 0, launches nothing and spends nothing: an owner
// short of the class cost (also flagged for it), then a request inside the minimum interval of
// the launch before it; one past the interval launches again.
TEST_F(EntityLauncher, ARefusedLaunchRepliesNoneAndLaunchesNothing) {
  guest_ref<WeaponCommonTuning>(weapon_tuning(ENTITY_LAUNCHER)).interval = 500;
  const uint32_t w = weapon(ENTITY_LAUNCHER);
  energy() = 3.0f;
  ASSERT_EQ(body(owner_).flags & ENTITY_FLAG_FIRE_ACCEPTED, 0u);
  EXPECT_EQ(request(w, 1000, Request{.targets = 0}), 0);
  EXPECT_TRUE(g_made.empty());
  EXPECT_EQ(energy(), 3.0f);
  EXPECT_NE(body(owner_).flags & ENTITY_FLAG_FIRE_ACCEPTED, 0u);
  energy() = 10.0f;
  EXPECT_EQ(request(w, 1000, Request{.targets = 0}), 1);
  EXPECT_EQ(request(w, 1300, Request{.targets = 0}), 0);
  EXPECT_EQ(g_made.size(), 1u);
  EXPECT_EQ(energy(), 6.0f);
  EXPECT_EQ(request(w, 1600, Request{.targets = 0}), 1);
  EXPECT_EQ(g_made.size(), 2u);
  EXPECT_EQ(energy(), 2.0f);
}

// The launcher answers only the messages it acts on: others go unanswered (0) and launch nothing.
TEST_F(EntityLauncher, MessagesItDoesNotActOnAreUnanswered) {
  const uint32_t w = weapon(ENTITY_LAUNCHER);
  for (const uint32_t id : {MSG_ACTIVATE, MSG_TIMER, MSG_SALVO_REQUEST, 12345u})
    EXPECT_EQ(send_message(id, 0, w, 0, 0), 0u) << id;
  EXPECT_TRUE(g_made.empty());
  EXPECT_EQ(energy(), 100.0f);
}

// The binder stores a class data block only for the launcher slots: the mount slots (12, 13) given
// the kind's handler store nothing, while a launcher slot binds its own class's block.
TEST_F(WeaponKindB, OnlyALauncherSlotBindsItsClassData) {
  ClassTraits traits;
  traits.handler = weapon_b_handle_message_routine_word();
  for (const uint32_t slot : {12u, 13u}) {
    SCOPED_TRACE(slot);
    add_class(WEAPON_GROUP, slot, sizeof(WeaponBBody), traits);
    const uint32_t w = spawn_group3_object(slot, owner_, gun_, -1, -1, 0);
    ASSERT_NE(resolve_handle(w), 0u);
    EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(w)).head.class_data, 0u);
  }
  const uint32_t l = weapon(LAUNCHER);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(l)).head.class_data, weapon_class_data(LAUNCHER));
}

}  // namespace
}  // namespace weapon_test
