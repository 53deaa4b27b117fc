// An entity's life on the entity base: set-up from its init record, the per-tick update in its
// fixed order, and damage (the rules on the amount, shield before hit points, the damage stages,
// death with its statistics, the unit told of a hit, destruction, vibration and the hit force).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_class_kit.h"
#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/vibration.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/players.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

std::vector<std::string> g_calls;
// A motion routine that destroys its own entity.
void self_destroying_motion(uint32_t handle) {
  g_calls.push_back("motion");
  destroy_object(handle);
}

class EntityLife : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_calls.clear();
    screen2_set_word(0);
    game_flags_clear();
    // The unit spawner class, whose lists a destroyed unit leaves.
    const uint32_t world = add_registry(WORLD_GROUP, 26, 0);
    world15_register(world);
    install_class_registry(WORLD_GROUP, world);
    plant(ALLIED_DAMAGE_FACTOR_ADDR, 0.25f);
    plant(DAMAGE_FACTOR_LEVEL0_ADDR, 0.5f);
    plant(DAMAGE_FACTOR_LEVEL2_ADDR, 2.0f);
    plant(TIMER_DAMAGE_FACTOR_ADDR, 0.1f);
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
  }
  // A damage message: kind, attacker, amount, hit vector.
  uint32_t hit(uint32_t target, float amount, uint32_t kind = 0, uint32_t attacker = 0, Vec3 vector = {}) {
    GuestStackFrame f;
    const uint32_t p = f.alloc(sizeof(DamagePayload));
    guest_write(p, DamagePayload{kind, attacker, amount, 0, {}, vector});
    send_message(MSG_DAMAGE, attacker, target, p, sizeof(DamagePayload));
    last_payload_ = guest_read<DamagePayload>(p);
    return resolve_handle(target);
  }
  // Player n's object, controlling `entity`.
  uint32_t player(uint32_t n, uint32_t entity) {
    if (!player_objects_[n]) player_objects_[n] = create(PLAYER_GROUP, 0);
    guest_write<uint32_t>(resolve_handle(player_objects_[n]) + player_field::TARGET, entity);
    player_object_handle(n) = player_objects_[n];
    if (entity) body(entity).player_object = player_objects_[n];
    return player_objects_[n];
  }
  DamagePayload last_payload_{};
  uint32_t player_objects_[2] = {};
};

// ---------------------------------------------------------------- set-up
TEST_F(EntityLife, SetUpTurnsTheInitRecordIntoTheHeadOfTheBody) {
  add_test_class(1, {.make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); },
                     .before_init = [](uint32_t b) {
                       EntityBase& e = guest_ref<EntityBase>(b);
                       e.flags = 0x7;
                       e.primary_supply_word = 0xACAC;
                       e.phase_routine = 0x9C9C;
                       e.reference_point = {9, 9, 9};
                       // A reused slot's motion state, all of it cleared by the set-up.
                       e.velocity = e.angular_velocity = e.push = e.angular_demand = {4, 5, 6};
                       e.push_ticks = 3;
                       e.full_drive = e.drive_lateral = e.drive_vertical = 0.5f;
                       e.motion_flags = e.motion_flags_prev = 0x9;
                       e.bank_target = 12;
                       e.notify_target = 0x55;
                       e.aim_scatter[0] = e.aim_scatter[1] = 0.5f;
                       for (uint32_t& a : e.attacker_handles) a = 0x66;
                       // And its aim and launch fields: a half turn still pending, watched
                       // conditions, an aim point, a launch under way.
                       e.orient_word = 1;
                       for (uint32_t& w : e.watch_conditions) w = 0x77;
                       e.targeted_time = 0x3F;
                       e.level_extra_a = 0x22;
                       e.aim_last_point = {7, 8, 9};
                       e.launch_request = 0.25f;
                       e.cleared_19c = 0x88;
                       e.cleared_1fc = 0x99;
                     }});
  add_test_class(2, {.make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
  // The line-of-sight cache hands out its next free row: 9 here, 10 after it.
  line_of_sight_cache_clear();
  guest_write<int32_t>(LOS_NEXT_INDEX_ADDR, 9);
  const uint32_t e = spawn({.position = {1, 2, 3}, .angles = {0, 0, 30}, .hit_points = 150, .shield = 0, .side = -1,
                            .mode = 2, .player_flag = 1, .extra = 0x44},
                           1);
  const EntityBase& b = body(e);
  EXPECT_EQ(b.position.z, 3.0f);
  EXPECT_EQ(b.bank, 30.0f);
  EXPECT_EQ(b.hit_points, 150.0f);  // above the class maximum and still taken
  EXPECT_EQ(b.shield, 0.0f);
  EXPECT_EQ(b.side, -1);
  EXPECT_EQ(b.mode, 2u);
  EXPECT_EQ(b.flags, ENTITY_FLAG_PLAYER);  // replaced, not merged
  EXPECT_EQ(b.level_extra_b, 0x44u);
  EXPECT_EQ(b.cleared_19c, 0u);
  EXPECT_EQ(b.cleared_1fc, 0u);
  EXPECT_EQ(b.primary_supply, 10.0f);
  EXPECT_EQ(b.primary_supply_word, 0xACACu);  // the middle of the triple keeps its value
  EXPECT_EQ(b.secondary_supply, 20.0f);
  EXPECT_EQ(b.full_drive_reserve, 30.0f);
  EXPECT_EQ(b.drive_forward, 0.2f);  // base speed / forward speed maximum
  for (const Vec3& v : {b.velocity, b.angular_velocity, b.push, b.angular_demand}) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_EQ(b.push_ticks, 0);
  EXPECT_EQ(b.full_drive, 0.0f);
  EXPECT_EQ(b.drive_lateral, 0.0f);
  EXPECT_EQ(b.drive_vertical, 0.0f);
  EXPECT_EQ(b.motion_flags, 0u);
  EXPECT_EQ(b.motion_flags_prev, 0u);
  EXPECT_EQ(b.bank_target, 0.0f);
  EXPECT_EQ(b.notify_target, 0u);
  EXPECT_EQ(b.aim_scatter[0], 0.0f);
  EXPECT_EQ(b.aim_scatter[1], 0.0f);
  for (uint32_t a : b.attacker_handles) EXPECT_EQ(a, 0u);
  EXPECT_EQ(b.phase_routine, 0u);    // the class's role wrote it after set-up, with 0
  EXPECT_EQ(b.actor_info_index, -1);
  EXPECT_EQ(b.link.active, 1u);
  EXPECT_EQ(b.link.owner, e);
  EXPECT_EQ(b.preferred_direction.z, 1.0f);
  EXPECT_EQ(b.orient_word, 0u);  // no half turn for the camera to follow
  for (uint32_t w : b.watch_conditions) EXPECT_EQ(w, 0u);
  EXPECT_EQ(b.targeted_time, 0u);
  EXPECT_EQ(b.level_extra_a, 0u);
  EXPECT_EQ(b.aim_last_point.x, 0.0f);
  EXPECT_EQ(b.aim_last_point.z, 0.0f);
  EXPECT_EQ(b.launch_request, 0.0f);
  EXPECT_EQ(b.secondary_count_max, 1);
  EXPECT_EQ(b.los_cache_index, 9);
  EXPECT_EQ(guest_read<uint32_t>(los_word_address(9, 9)), e);  // the row's owner
  // The scene instance: placed, in the trees, owned, and of the class-slot-1 categories.
  const SceneInstance& h = head(b.model);
  EXPECT_EQ(h.position.y, 2.0f);
  EXPECT_EQ(h.flags & 0x14, 0u);
  EXPECT_EQ(h.user_word, e);
  EXPECT_EQ(h.category_mask, 0x3010u);
  EXPECT_EQ(models_.inst(b.model).collision_radius, 2.0f);  // the class size
  EXPECT_EQ(b.reference_point.x, 1.0f);  // node 0 sits where the instance is
  EXPECT_EQ(b.reference_offset.x, 0.0f);
  // Hit points at or below the level give the class maximum; another class slot, 0x1010.
  const uint32_t other = spawn({.hit_points = 0, .shield = 5}, 2);
  EXPECT_EQ(body(other).hit_points, 100.0f);
  EXPECT_EQ(body(other).shield, 5.0f);
  EXPECT_EQ(body(other).flags, 0u);
  EXPECT_EQ(head(body(other).model).category_mask, 0x1010u);
  EXPECT_EQ(body(other).los_cache_index, 10);
}

TEST_F(EntityLife, ASmallClassSizeLeavesTheModelButTakesTheReferenceNode) {
  models_.definition("ref", {{-1, model_test::translation(0.5f, 1, -0.25f)}});
  const uint32_t small = make_class_block({.collision_radius = 0});
  add_test_class(6, {.block = small, .make_model = [this] {
                       const uint32_t m = models_.model("ref");
                       models_.inst(m).collision_radius = 7;
                       return m;
                     }});
  const uint32_t e = spawn({.position = {5, -2, 3}}, 6);
  EXPECT_EQ(models_.inst(body(e).model).collision_radius, 7.0f);
  EXPECT_EQ(body(e).reference_point.x, 5.5f);
  EXPECT_EQ(body(e).reference_point.y, -1.0f);
  EXPECT_EQ(body(e).reference_point.z, 2.75f);
  // The offset is the node's from the entity's own position, on each axis.
  EXPECT_EQ(body(e).reference_offset.x, 0.5f);
  EXPECT_EQ(body(e).reference_offset.y, 1.0f);
  EXPECT_EQ(body(e).reference_offset.z, -0.25f);
}

// A body without a class block: set-up reads no class entry (the low guest words hold values that
// would show one), so the reference point is node 0's, and the hit points and supplies are 0.
TEST_F(EntityLife, SetUpWithoutAClassBlockTakesNodeZeroAndNoClassValues) {
  models_.definition("three", {{-1, model_test::translation(0, 1, 0)},
                               {0, model_test::translation(0, 2, 0)},
                               {0, model_test::translation(0, 4, 0)}});
  add_test_class(6, {.make_model = [this] { return models_.model("three"); }});
  const uint32_t e = spawn({}, 6);
  const uint32_t b = resolve_handle(e);
  const float radius = models_.inst(body(e).model).collision_radius;
  body(e).class_block = 0;
  const uint64_t low = guest_read<uint64_t>(0);
  guest_write<uint64_t>(0, 0x200ull);  // the word at 1 is 2, the float at 1 is not 0
  GuestStackFrame f;
  const uint32_t record = f.alloc(sizeof(EntityInitRecord));
  guest_write(record, init_record({.position = {3, -2, 8}}));
  entity_init_model(e, b, record);
  guest_write<uint64_t>(0, low);
  EXPECT_EQ(body(e).reference_point.y, -1.0f);  // node 0, one above the position
  EXPECT_EQ(body(e).hit_points, 0.0f);
  EXPECT_EQ(body(e).full_drive_reserve, 0.0f);
  EXPECT_EQ(body(e).primary_supply, 0.0f);
  EXPECT_EQ(models_.inst(body(e).model).collision_radius, radius);
  // Without an init record nothing is set up.
  EXPECT_EQ(entity_init_model(e, b, 0), 0u);
  EXPECT_EQ(body(e).position.z, 8.0f);
  EXPECT_EQ(body(e).reference_point.y, -1.0f);
}

// ---------------------------------------------------------------- per-tick update
// Each tick puts the reference point on the node the class names, or on node 0 when the class
// names none (its entry is empty).
TEST_F(EntityLife, TheTickTakesTheReferencePointFromTheClassNodeOrNodeZero) {
  models_.definition("three", {{-1, model_test::translation(0, 1, 0)},
                               {0, model_test::translation(0, 2, 0)},
                               {0, model_test::translation(0, 4, 0)}});
  const uint32_t block = make_class_block({.reference_node = 2});
  add_test_class(6, {.block = block, .make_model = [this] { return models_.model("three"); }});
  const uint32_t e = spawn({}, 6);
  entity_base_tick(e);
  EXPECT_EQ(body(e).reference_point.y, 5.0f);  // node 2
  guest_ref<EntityClassBlock>(block).reference_node = 0;
  body(e).reference_point = {9, 9, 9};
  entity_base_tick(e);
  EXPECT_EQ(body(e).reference_point.y, 1.0f);  // node 0
  // Without a class block it is node 0 too, whatever the low guest words hold.
  const uint64_t low = guest_read<uint64_t>(0);
  guest_write<uint64_t>(0, 0x200ull);  // the word at 1 is 2, an entry would name node 2
  body(e).class_block = 0;
  body(e).reference_point = {9, 9, 9};
  entity_base_tick(e);
  guest_write<uint64_t>(0, low);
  EXPECT_EQ(body(e).reference_point.y, 1.0f);
}

TEST_F(EntityLife, TheTickRunsTheSlotsInItsFixedOrder) {
  add_test_class(7, {.motion = recording_slot_word("motion"), .after_motion = recording_slot_word("after"),
                     .flagged = recording_slot_word("flagged"), .fire = recording_slot_word("fire"),
                     .phase = recording_phase_word()});
  const uint32_t e = spawn({}, 7);
  struct Case {
    uint32_t flags;
    std::vector<std::string> calls;
    uint32_t after;
  } cases[] = {
      {0x20 | 0x100 | 0x4, {"phase0", "motion", "after", "flagged", "phase1", "fire"}, 0x120},
      {0x40 | 0x8 | 0x2000, {"motion", "after", "phase1", "fire"}, 0x40},
      {0, {"motion", "after"}, 0},
  };
  for (const Case& c : cases) {
    g_slot_calls.clear();
    body(e).flags = c.flags;
    entity_base_tick(e);
    EXPECT_EQ(g_slot_calls, c.calls) << c.flags;
    EXPECT_EQ(body(e).flags, c.after) << c.flags;
  }
  // Without a fire routine the request bits stay.
  body(e).fire_routine = 0;
  body(e).flags = 0xC;
  entity_base_tick(e);
  EXPECT_EQ(body(e).flags, 0xCu);
}

TEST_F(EntityLife, AMotionRoutineThatDestroysItsEntityEndsTheUpdate) {
  add_test_class(8, {.motion = dispatch_register_synthetic(&guest_adapter<&self_destroying_motion, guest_conv_cdecl>, "m"),
                     .after_motion = recording_slot_word("after")});
  const uint32_t e = spawn({}, 8);
  entity_base_tick(e);
  EXPECT_EQ(g_calls, std::vector<std::string>{"motion"});
  EXPECT_TRUE(g_slot_calls.empty());
}

TEST_F(EntityLife, TheThinkStepRunsWhenDueAndSchedulesTheNext) {
  const uint32_t e = spawn();
  const uint32_t record = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  // A kind-1 unit whose kind thinks every 10 steps.
  ASSERT_EQ(actor_def_alloc(record), 1u);
  actor_definition(static_cast<uint32_t>(r.definition)).kind = 1;
  const ScopedChosenValue ten(KIND_VALUE_CASES, KindValueCases{{0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}});
  r.think_offset = 7;
  r.next_think_ms = 1000;
  r.flags |= 1;  // active, in a group the table has on
  r.activity_groups = 1;
  r.steps_a = 4;
  message_clock_ms() = 999;
  entity_base_tick(e);
  EXPECT_EQ(r.steps_a, 4u);
  message_clock_ms() = 1000;  // due exactly now
  entity_base_tick(e);
  EXPECT_EQ(r.steps_a, 5u);  // the think step counted itself
  EXPECT_NE(r.behaviour_enabled, 0u);  // and left awareness state 0
  EXPECT_EQ(r.next_think_ms, 1000u + 33 * 17);
}

TEST_F(EntityLife, ALaunchGivesAtLeastTheBaseSpeedAlongTheForwardAxis) {
  const uint32_t e = spawn();
  body(e).orientation = Mat3{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};  // forward along -x
  body(e).launch_request = 0.05f;  // x 10 is 0.5, below the base speed 2
  entity_base_tick(e);
  EXPECT_EQ(body(e).velocity.x, -2.0f);
  EXPECT_EQ(body(e).velocity.z, 0.0f);
  EXPECT_EQ(body(e).drive_forward, 0.2f);
  EXPECT_EQ(body(e).launch_request, 0.0f);
  body(e).launch_request = 0.5f;
  entity_base_tick(e);
  EXPECT_EQ(body(e).velocity.x, -5.0f);
  body(e).velocity = {};
  body(e).launch_request = 0.0f;  // at the level: nothing
  entity_base_tick(e);
  EXPECT_EQ(body(e).velocity.x, 0.0f);
  // Along a tilted forward axis each component takes its own row.
  body(e).orientation = Mat3{{{1, 0, 0}, {0, 0.8f, 0.6f}, {0, -0.6f, 0.8f}}};
  body(e).launch_request = 0.5f;
  entity_base_tick(e);
  EXPECT_EQ(body(e).velocity.x, 0.0f);
  EXPECT_FLOAT_EQ(body(e).velocity.y, 3.0f);
  EXPECT_FLOAT_EQ(body(e).velocity.z, 4.0f);
  // Without a class block both speeds are 0: the request is served at speed 0, and nothing is
  // read through the missing block.
  body(e).class_block = 0;
  body(e).velocity = {3, 3, 3};
  body(e).launch_request = 0.5f;
  entity_base_tick(e);
  EXPECT_EQ(body(e).velocity.x, 0.0f);
  EXPECT_EQ(body(e).velocity.z, 0.0f);
  EXPECT_EQ(body(e).launch_request, 0.0f);
}

TEST_F(EntityLife, TheHitForceHalvesWhileTicksRemainAndEndsAfterThem) {
  const uint32_t e = spawn();
  body(e).push = {8, 0, -16};
  body(e).push_ticks = 3;
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    entity_base_tick(e);
    seen.push_back(body(e).push.x);
  }
  EXPECT_EQ(seen, (std::vector<float>{4, 2, 1, 0, 0}));
  EXPECT_EQ(body(e).push.z, 0.0f);
  body(e).push = {8, 0, 0};
  body(e).push_ticks = 0;
  entity_base_tick(e);
  EXPECT_EQ(body(e).push.x, 0.0f);
}

// ---------------------------------------------------------------- damage
TEST_F(EntityLife, TheShieldTakesDamageFirstAndItsOverflowReachesTheHitPoints) {
  struct Case {
    float shield, amount, shield_after, hp_after;
  } cases[] = {{20, 30, 0, 90}, {20, 10, 10, 100}, {0, 10, 0, 90}, {-1, 5, -1, 95}};
  for (const Case& c : cases) {
    const uint32_t e = spawn({.shield = c.shield});
    hit(e, c.amount);
    EXPECT_EQ(body(e).shield, c.shield_after) << c.shield << " " << c.amount;
    EXPECT_EQ(body(e).hit_points, c.hp_after) << c.shield << " " << c.amount;
  }
}

// The shield and its overflow are measured against the image's zero level, not against 0: with
// the level at 2, a shield of exactly 2 is spent and the hit goes to the hit points, and a shield
// left at 1 passes that 1 on to the hit points.
TEST_F(EntityLife, TheShieldCountsAsSpentAtTheZeroLevel) {
  plant(FLOAT_ZERO_ADDR, 2.0f);
  struct Case {
    float shield, amount, shield_after, hp_after;
  } cases[] = {{2, 10, 2, 90}, {20, 19, 0, 101}, {20, 17, 3, 100}};
  for (const Case& c : cases) {
    const uint32_t e = spawn({.shield = c.shield});
    hit(e, c.amount);
    EXPECT_EQ(body(e).shield, c.shield_after) << c.shield << " " << c.amount;
    EXPECT_EQ(body(e).hit_points, c.hp_after) << c.shield << " " << c.amount;
  }
}

// The conditions an entity's watch slots name hear of each hit of a kind, once per filled slot
// with the hit's kind; the words after the eight slots are not slots.
std::vector<std::pair<uint32_t, uint32_t>> g_signals;
void note_signal(uint32_t condition, uint32_t kind) { g_signals.emplace_back(condition, kind); }

TEST_F(EntityLife, AHitOfAKindSignalsTheWatchConditionsOfItsFilledSlots) {
  auto& calls = entity_base_state().entity_upper_calls;
  const auto saved = calls.condition12_signal;
  calls.condition12_signal = &note_signal;
  g_signals.clear();
  const uint32_t e = spawn();
  const uint32_t slots[8] = {0x31, 0x32, 0, 0x34, 0x35, 0x36, 0x37, 0x38};
  std::copy(std::begin(slots), std::end(slots), body(e).watch_conditions);
  body(e).level_extra_a = 0x99;
  body(e).level_extra_b = 0x9A;
  hit(e, 5, 0x04);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{0x31, 4}, {0x32, 4}, {0x34, 4}, {0x35, 4},
                                                           {0x36, 4}, {0x37, 4}, {0x38, 4}};
  EXPECT_EQ(g_signals, want);
  g_signals.clear();
  hit(e, 5, 0);  // a hit of no kind signals nothing
  EXPECT_TRUE(g_signals.empty());
  body(e).watch_conditions[0] = 0;  // nor does one on an entity whose first slot is empty
  hit(e, 5, 0x04);
  EXPECT_TRUE(g_signals.empty());
  calls.condition12_signal = saved;
}

TEST_F(EntityLife, AKillIsTheMessageThatTakesTheFractionBelowTheLevel) {
  const uint32_t e = spawn();
  hit(e, 100);  // exactly at the level: alive by the fraction, no kill
  EXPECT_EQ(test_body(e).kills, 0u);
  hit(e, 5);  // already at the level: never a kill
  EXPECT_EQ(test_body(e).kills, 0u);
  const uint32_t f = spawn();
  const uint32_t fu = unit(f);
  // A spawner lists both: only the kill takes f off its list.
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  const uint32_t spawner = create_object(WORLD_GROUP, UNIT_SPAWNER_CLASS, record, sizeof(WorldObjectInitRecord));
  auto list = [&]() -> UnitSpawner& { return guest_ref<UnitSpawner>(resolve_handle(spawner)); };
  ASSERT_NE(resolve_handle(spawner), 0u);
  list().units[0] = e, list().units[1] = f;
  list().unit_listed[0] = list().unit_listed[1] = 1;
  list().units_made = list().live_count = 2;
  // A squad that f's unit follows forgets it when f dies.
  const uint32_t leader = unit(spawn());
  ASSERT_EQ(squad_alloc(leader), 1u);
  UnitSquad& squad = guest_ref<UnitSquad>(guest_ref<ActorInfoRecord>(leader).group);
  squad.routine_set = 1;
  squad_join(h2g(&squad), leader);
  squad_join(h2g(&squad), fu);
  squad.independent = 1;
  // Player 0's entity holds f as its primary lock.
  const uint32_t p = spawn();
  player(0, p);
  body(p).link.active = 1;
  body(p).link.count = 1;
  body(p).link.entries[0] = f;
  hit(f, 60);
  EXPECT_EQ(g_unit_events.size(), 1u);  // a hit that does not kill: the unit hears of it
  EXPECT_EQ(g_unit_events[0].kind, 4u);
  hit(f, 41);
  EXPECT_EQ(test_body(f).kills, 1u);
  EXPECT_EQ(list().units[0], e);
  EXPECT_EQ(list().units[1], 0u);
  EXPECT_EQ(list().unit_listed[1], 0u);
  EXPECT_EQ(list().live_count, 1);
  EXPECT_NE(body(p).link.entries[0], f);  // the players' locks were looked after: f's went
  EXPECT_EQ(squad.slots[1], 0u);
  EXPECT_EQ(squad.count, 1);
  EXPECT_EQ(guest_read<uint32_t>(TARGET_REBUILD_REQUEST_ADDR), 1u);
  EXPECT_EQ(g_unit_events.size(), 1u);
  // The death state: the entity is dead and its unit record freed.
  EXPECT_TRUE(body(f).flags & ENTITY_FLAG_DEAD);
  EXPECT_EQ(body(f).actor_info_index, -1);
  EXPECT_EQ(is_object_alive(f), 0u);
}

TEST_F(EntityLife, TheAmountRules) {
  const uint32_t e = spawn({.side = 2}), attacker = spawn({.side = 2});
  hit(e, 40, 0, attacker);  // an allied attacker deals a quarter; the payload keeps the amount
  EXPECT_EQ(body(e).hit_points, 90.0f);
  EXPECT_EQ(last_payload_.amount, 40.0f);
  // Two players with the damage option: doubled, and the difficulty rule does not apply.
  player_count() = 2;
  guest_ref<uint32_t>(MATCH_OPTION_DAMAGE_ADDR) = 1;
  body(e).flags |= ENTITY_FLAG_PLAYER;
  screen2_set_word(2);
  hit(e, 10);
  EXPECT_EQ(body(e).hit_points, 70.0f);
  EXPECT_EQ(last_payload_.amount, 20.0f);
  guest_ref<uint32_t>(DIFFICULTY_LEVEL_ADDR) = 1;
  hit(e, 10, 0, e);  // the entity's own damage is not doubled
  EXPECT_EQ(body(e).hit_points, 67.5f);  // itself allied: a quarter
  // One player: the difficulty factors of levels 0 and 2; level 1 leaves the amount.
  player_count() = 1;
  for (const auto& [level, taken] : std::vector<std::pair<uint32_t, float>>{{0, 5}, {2, 20}, {1, 10}}) {
    guest_ref<uint32_t>(DIFFICULTY_LEVEL_ADDR) = level;
    const float before = body(e).hit_points;
    hit(e, 10);
    EXPECT_EQ(before - body(e).hit_points, taken) << level;
  }
  // A player's entity in a one-player game is invulnerable while statistic 1 counts or flag 1 holds.
  const uint32_t mine = spawn();
  player(0, mine);
  slot_table_add(1, 0.0f, 1);
  hit(mine, 50);
  EXPECT_EQ(body(mine).hit_points, 100.0f);
  EXPECT_EQ(last_payload_.amount, 0.0f);
  // A statistics table of one entry has no statistic 1, whatever lies after that entry.
  SlotTableState& stats = slot_table_state();
  const int32_t entries = stats.count;
  stats.count = 1;
  hit(mine, 25);
  stats.count = entries;
  EXPECT_EQ(body(mine).hit_points, 75.0f);
  // In a game of two players it is not (the damage option off: the amount as sent).
  guest_ref<uint32_t>(MATCH_OPTION_DAMAGE_ADDR) = 0;
  player_count() = 2;
  hit(mine, 50);
  EXPECT_EQ(body(mine).hit_points, 25.0f);
  player_count() = 1;
  // Without statistic 1 it is flag 1 that counts, among others or not; another flag alone does not.
  stats.count = 1;
  game_flag_word() = 2;
  hit(mine, 5);
  EXPECT_EQ(body(mine).hit_points, 20.0f);
  game_flag_word() = 3;
  hit(mine, 5);
  EXPECT_EQ(body(mine).hit_points, 20.0f);
  game_flag_word() = 0;
  stats.count = entries;
}

TEST_F(EntityLife, DamageStagesSpawnOnTheHitThatCrossesThemAndTheLastDestroys) {
  add_effect_class(30);
  add_effect_class(31);
  const uint32_t table = make_damage_table({{0.75f, 30, 2, 4}, {0.5f, -1, 3, 0}, {0.5f, 31, 1, 5}, {0.25f, 30, 1, 0}});
  add_test_class(9, {.block = make_class_block({.collision_radius = 4, .damage_effects = table})});
  const uint32_t e = spawn({.position = {10, 0, 0}}, 9);
  hit(e, 20);  // 1.0 -> 0.8: above the first threshold, nothing
  EXPECT_TRUE(g_spawned.empty());
  hit(e, 40);  // 0.8 -> 0.4: the first and the third stage
  ASSERT_EQ(g_spawned.size(), 3u);
  EXPECT_EQ(g_spawned[0].cls, 30u);
  EXPECT_EQ(g_spawned[0].record.parent_node, 4);
  EXPECT_EQ(g_spawned[0].record.box_min.x, 8.0f);  // position +- half the class size
  EXPECT_EQ(g_spawned[0].record.box_max.x, 12.0f);
  EXPECT_EQ(g_spawned[2].cls, 31u);
  EXPECT_EQ(body(e).damage_effect_handles[0][1], g_spawned[1].handle);
  EXPECT_EQ(body(e).damage_effect_handles[1][0], 0u);  // the negative class keeps its place
  EXPECT_EQ(body(e).damage_effect_handles[2][0], g_spawned[2].handle);
  hit(e, 5);  // 0.4 -> 0.35: nothing again
  EXPECT_EQ(g_spawned.size(), 3u);
  {
    // Destroyed at once (the handle names no body afterwards), so the death is seen in the log.
    LogCapture log;
    hit(e, 10);  // 0.35 -> 0.25: the last stage, every entry passed: destroyed, though not killed
    EXPECT_EQ(g_spawned.size(), 4u);
    EXPECT_EQ(log.count("is destroyed by"), 0u);
  }
  EXPECT_EQ(resolve_handle(e), 0u);
  update_all_objects();
  EXPECT_EQ(resolve_handle(e), 0u);
}

TEST_F(EntityLife, AStageMakesAtMostFourObjectsAndAtMostTenStagesAreWalked) {
  add_effect_class(30);
  // A stage that asks for six objects makes four, all in its own row of handles.
  add_test_class(
      9, {.block = make_class_block({.damage_effects = make_damage_table({{0.5f, 30, 6, 0}, {0.25f, 30, 1, 0}})})});
  const uint32_t e = spawn({}, 9);
  hit(e, 60);  // 1.0 -> 0.4: the first stage only
  ASSERT_EQ(g_spawned.size(), 4u);
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(body(e).damage_effect_handles[0][j], g_spawned[j].handle) << j;
  EXPECT_EQ(body(e).damage_effect_handles[1][0], 0u);
  EXPECT_EQ(body(e).damage_effect_handles[1][1], 0u);
  // A table that claims twelve stages has room for ten (0.9 down to 0.45): a hit that passes
  // those ten destroys, one that stops above the tenth does not.
  std::vector<Stage> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({0.9f - 0.05f * static_cast<float>(i), -1, 0, 0});
  add_test_class(10, {.block = make_class_block({.damage_effects = make_damage_table(twelve)})});
  const uint32_t passed = spawn({}, 10), short_of = spawn({}, 10);
  hit(passed, 60);    // 1.0 -> 0.4
  hit(short_of, 50);  // 1.0 -> 0.5
  update_all_objects();
  EXPECT_EQ(resolve_handle(passed), 0u);
  EXPECT_NE(resolve_handle(short_of), 0u);
}

// Each death list has room for two animations; a third is refused with a line and the other list
// keeps what it had.
TEST_F(EntityLife, ADeathListTakesTwoAnimationsAndRefusesMore) {
  DamageEffectList t{};
  LogCapture log;
  damage_table_add_alt_death(t, 0x900, 7);
  for (uint32_t a : {0x901u, 0x902u, 0x903u}) damage_table_add_death(t, a, static_cast<int32_t>(a & 0xF));
  EXPECT_EQ(t.death_anim_count, 2);
  EXPECT_EQ(t.death_anims[1].animation, 0x902u);
  EXPECT_EQ(t.death_anims[1].repeats, 2);
  EXPECT_EQ(log.count("death list full"), 1u);
  ASSERT_EQ(t.alt_death_anim_count, 1);
  EXPECT_EQ(t.alt_death_anims[0].animation, 0x900u);
  EXPECT_EQ(t.alt_death_anims[0].repeats, 7);
  damage_table_add_alt_death(t, 0x904, 1);
  damage_table_add_alt_death(t, 0x905, 1);
  EXPECT_EQ(t.alt_death_anim_count, 2);
  EXPECT_EQ(t.alt_death_anims[1].animation, 0x904u);
  EXPECT_EQ(log.count("airborne death list full"), 1u);
}

// A class block's words point at the class's values in order, up to its last word and not past
// it (the block sits in guest memory with a guard word after it); the entries that are no values
// are set after.
TEST_F(EntityLife, AClassBlockPointsEachWordAtItsValue) {
  const uint32_t at = crt_calloc(1, sizeof(EntityClassBlock) + 4);
  ASSERT_NE(at, 0u);
  std::memset(g2h(at), 0xEE, sizeof(EntityClassBlock) + 4);
  EntityClassBlock& block = guest_ref<EntityClassBlock>(at);
  const uint32_t values = 0x00213440;
  entity_class_point_block(block, values, 0x1111, 0x2222, 0x3333, 0x4444);
  const std::array<size_t, 5> set = {
      offsetof(EntityClassBlock, motion_params), offsetof(EntityClassBlock, reference_node),
      offsetof(EntityClassBlock, motion_anim_set), offsetof(EntityClassBlock, actor_info_word),
      offsetof(EntityClassBlock, damage_effects)};
  const auto* words = reinterpret_cast<const uint32_t*>(&block);
  for (uint32_t k = 0; k < sizeof(EntityClassBlock) / 4; ++k) {
    if (std::find(set.begin(), set.end(), 4 * k) != set.end()) continue;
    EXPECT_EQ(words[k], values + 4 * k) << k;
  }
  EXPECT_EQ(block.forward_speed_max, values + offsetof(EntityClassBlock, forward_speed_max));
  EXPECT_EQ(block.motion_params, 0x1111u);
  EXPECT_EQ(block.reference_node, 0x2222u);
  EXPECT_EQ(block.motion_anim_set, 0x3333u);
  EXPECT_EQ(block.actor_info_word, 1u);
  EXPECT_EQ(block.damage_effects, 0x4444u);
  EXPECT_EQ(guest_read<uint32_t>(at + sizeof(EntityClassBlock)), 0xEEEEEEEEu);  // the guard word
  crt_free(at);
}

// The cases every entity handler leaves to the kit answer 1 (handled): a placement taken over and
// given back, the model's handle written (or the missing word logged), the model released on
// MSG_DESTRUCT; any other message answers 0, so the handler's own default applies.
TEST_F(EntityLife, TheKitsDefaultCasesAnswerHandledAndOthersNot) {
  add_test_class(60, {.make_model = [this] { return box_model(Box{{-1, -1, -1}, {1, 1, 1}}); }});
  const uint32_t e = spawn({.position = {3, 4, 5}}, 60);
  const uint32_t b = resolve_handle(e);
  GuestStackFrame frame;
  const uint32_t in = frame.alloc<EntityPlacement>(), out = frame.alloc<EntityPlacement>(), word = frame.alloc(4);
  EntityPlacement& p = guest_ref<EntityPlacement>(in);
  const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  std::memcpy(p.orientation, m, sizeof m);
  p.position[0] = -12, p.position[1] = 7.5f, p.position[2] = 31;
  EXPECT_EQ(entity_default_case("ENTITY", e, b, MSG_SET_PLACEMENT, in), 1u);
  EXPECT_EQ(entity_default_case("ENTITY", e, b, MSG_GET_PLACEMENT, out), 1u);
  EXPECT_EQ(guest_ref<EntityPlacement>(out).position[1], 7.5f);
  EXPECT_EQ(guest_ref<EntityPlacement>(out).orientation[6], -1.0f);
  const uint32_t model = body(e).model;
  ASSERT_NE(model, 0u);
  EXPECT_EQ(entity_default_case("ENTITY", e, b, MSG_GET_INSTANCE, word), 1u);
  EXPECT_EQ(guest_read<uint32_t>(word), model);
  LogCapture log;
  EXPECT_EQ(entity_default_case("ENTITY", e, b, MSG_GET_INSTANCE, 0), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(entity_default_case("ENTITY", e, b, MSG_TIMER, 0), 0u);
  EXPECT_EQ(entity_default_case("ENTITY", e, b, MSG_DESTRUCT, 0), 1u);
  EXPECT_EQ(body(e).model, 0u);
}

// Releasing the death lists clears the counted entries of each and nothing past the count (a
// class's later load clears the rest).
TEST_F(EntityLife, ReleasingTheDeathListsClearsOnlyTheirCountedEntries) {
  DamageEffectList t{};
  t.death_anim_count = 1;
  t.death_anims[0].animation = 0xFFF00001u;
  t.death_anims[1].animation = 0xFFF00002u;
  t.alt_death_anim_count = 2;
  t.alt_death_anims[0].animation = 0xFFF00003u;
  t.alt_death_anims[1].animation = 0xFFF00004u;
  damage_table_release_deaths(t);
  EXPECT_EQ(t.death_anims[0].animation, 0u);
  EXPECT_EQ(t.death_anims[1].animation, 0xFFF00002u);
  EXPECT_EQ(t.alt_death_anims[0].animation, 0u);
  EXPECT_EQ(t.alt_death_anims[1].animation, 0u);
  EXPECT_EQ(t.death_anim_count, 1);
  // A count beyond the list's room of two releases only the two: the airborne list that follows
  // keeps its entry.
  DamageEffectList u{};
  u.death_anim_count = 3;
  u.death_anims[0].animation = 0xFFF00005u;
  u.death_anims[1].animation = 0xFFF00006u;
  u.alt_death_anims[0].animation = 0xFFF00007u;
  damage_table_release_deaths(u);
  EXPECT_EQ(u.death_anims[1].animation, 0u);
  EXPECT_EQ(u.alt_death_anims[0].animation, 0xFFF00007u);
}

// A body without a class block reads no class entry when it is hit: the low guest words hold a
// negative maximum there, which would keep the fraction from crossing zero, and the hit through
// its hit points still kills it.
TEST_F(EntityLife, ABodyWithoutAClassBlockDiesOfAHitThroughItsHitPoints) {
  const uint32_t e = spawn({.hit_points = 40});
  body(e).class_block = 0;
  const uint64_t low = guest_read<uint64_t>(0);
  const float negative = -50.0f;
  std::memcpy(g2h(1), &negative, sizeof negative);  // the float a class entry of 1 would name
  hit(e, 50);
  guest_write<uint64_t>(0, low);
  EXPECT_EQ(test_body(e).kills, 1u);
  EXPECT_EQ(test_body(e).last_amount, 50.0f);
}

// Damage named without a body or without a payload is no hit: no kill reported, nothing read or
// written through address 0, the entity and the payload as they were.
TEST_F(EntityLife, DamageWithoutABodyOrAPayloadIsNoHit) {
  const uint32_t e = spawn({.hit_points = 40});
  GuestStackFrame f;
  const uint32_t p = f.alloc(sizeof(DamagePayload));
  guest_write(p, DamagePayload{0, 0, 50.0f, 0, {}, {}});
  LogCapture log;
  EXPECT_EQ(entity_apply_damage(e, 0, p), 0u);
  EXPECT_EQ(entity_apply_damage(e, resolve_handle(e), 0), 0u);
  EXPECT_EQ(entity_timer_damage(e, 0), 0u);
  EXPECT_EQ(body(e).hit_points, 40.0f);
  EXPECT_EQ(guest_read<DamagePayload>(p).amount, 50.0f);
  EXPECT_EQ(log.lines().size(), 0u);
  EXPECT_TRUE(low_guest_page_kept());
}

TEST_F(EntityLife, AnEmptyStageTableDestroysAtOnceUnlessTheKindSaysNoStages) {
  const uint32_t table = make_damage_table({});
  add_test_class(10, {.block = make_class_block({.damage_effects = table})});
  const uint32_t a = spawn({}, 10), b = spawn({}, 10);
  hit(a, 1);
  hit(b, 1, 0x02);
  update_all_objects();
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_NE(resolve_handle(b), 0u);
  hit(b, 200, 0x02);  // a kill with kind bit 0x02: destroyed
  update_all_objects();
  EXPECT_EQ(resolve_handle(b), 0u);
  // A negative stage count (damaged data) is an empty table, whatever its first entry holds.
  const uint32_t damaged = make_damage_table({{0.5f, -1, 0, 0}});
  guest_ref<DamageEffectList>(damaged).entry_count = -1;
  add_test_class(11, {.block = make_class_block({.damage_effects = damaged})});
  const uint32_t c = spawn({}, 11);
  hit(c, 1);
  update_all_objects();
  EXPECT_EQ(resolve_handle(c), 0u);
}

TEST_F(EntityLife, KillsCountForThePlayersAndTheTally) {
  const uint32_t shooter = spawn({.side = 1}), other = spawn({.side = -1});
  player(0, shooter);
  const uint32_t v1 = spawn({.side = -1});
  hit(v1, 200, 0x01, shooter);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(10 + TEST_CLASS)).count, 1);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(65)).count, 0);  // one player: no tally
  EXPECT_EQ(player_stats().pair[2][0], 1);                          // a hit of kind 0x01
  // Two players: the tally, and the score limit's last kill selects the winner.
  player(1, other);
  guest_ref<int32_t>(MATCH_SCORE_LIMIT_ADDR) = 3;
  slot_table_add(66, 0.0f, 2);
  player_stats().selected = -1;
  const uint32_t v2 = spawn({.side = 1});
  hit(v2, 200, 0x08, other);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(66)).count, 3);
  EXPECT_EQ(player_stats().selected, -1);  // player 2's own tally is not the other's
  slot_table_add(66, 0.0f, -1);            // 2 for player 2, 0 for player 1: player 1 may win
  const uint32_t v3 = spawn({.side = -1});
  hit(v3, 200, 0, shooter);
  EXPECT_EQ(player_stats().selected, 0);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(65)).count, 1);
  // Player 1 again, with one kill of its own: the other still at the limit's last kill selects
  // no one, nor does a kill by player 2 with none of its own.
  player_stats().selected = -1;
  hit(spawn({.side = -1}), 200, 0, shooter);
  EXPECT_EQ(player_stats().selected, -1);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(65)).count, 2);
  slot_table_add(66, 0.0f, -2);  // player 2 at 0, player 1 at 1 (not the limit's last kill)
  slot_table_add(65, 0.0f, -1);
  hit(spawn({.side = 1}), 200, 0, other);
  EXPECT_EQ(player_stats().selected, -1);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(66)).count, 1);
  EXPECT_EQ(player_stats().pair[0][1], 1);  // player 2's hit of kind 0x08
  // A kill by an entity that is neither player's counts for neither of them.
  const uint32_t bystander = spawn({.side = -1});
  hit(spawn({.side = 1}), 200, 0, bystander);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(65)).count, 1);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(66)).count, 1);
  // Without the first player's object there is no tally.
  const uint32_t first = player_object_handle(0);
  player_object_handle(0) = 0;
  const uint32_t v4 = spawn({.side = 1});
  const int32_t tally = guest_ref<SlotEntry>(slot_table_entry(66)).count;
  hit(v4, 200, 0x08, other);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(66)).count, tally);
  player_object_handle(0) = first;
}

// The special kill: an entity of class slot 41 or 55 killed by a player's entity with kind bit
// 0x01; any other class, kind or attacker leaves the statistic alone.
TEST_F(EntityLife, TheSpecialKillIsAPlayersKillOfClass41Or55WithKindBit1) {
  add_test_class(41, {});
  add_test_class(55, {});
  add_test_class(40, {});
  const uint32_t shooter = spawn({.side = 1}), stranger = spawn({.side = 1});
  player(0, shooter);
  const struct {
    uint32_t cls, kind, attacker;
    int32_t special;
  } cases[] = {{41, 0x01, shooter, 1}, {55, 0x05, shooter, 1},  {41, 0x04, shooter, 0},
               {40, 0x01, shooter, 0}, {55, 0x01, stranger, 0}, {41, 0x01, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cls << " " << c.kind << " " << c.attacker);
    const int32_t before = guest_ref<SlotEntry>(slot_table_entry(STAT_SPECIAL_KILLS)).count;
    hit(spawn({.side = -1}, c.cls), 200, c.kind, c.attacker);
    EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(STAT_SPECIAL_KILLS)).count - before, c.special);
  }
}

// A player's entity destroyed in a game of two players leaves its player object without an
// entity; the other player's object keeps its own, and with one player the word stays.
TEST_F(EntityLife, ADestroyedPlayersEntityInATwoPlayerGameLeavesItsPlayerObjectWithoutIt) {
  const uint32_t first = spawn({.side = 1}), second = spawn({.side = 1});
  const uint32_t p1 = player(0, first), p2 = player(1, second);
  const auto entity_of = [&](uint32_t p) { return guest_read<uint32_t>(resolve_handle(p) + player_field::TARGET); };
  hit(second, 200, 0x02);  // one player: destroyed, the word kept
  EXPECT_EQ(entity_of(p2), second);
  player_count() = 2;
  const uint32_t third = spawn({.side = 1});
  player(1, third);
  hit(third, 200, 0x02);
  EXPECT_EQ(entity_of(p2), 0u);
  EXPECT_EQ(entity_of(p1), first);
  // A player object that is neither player's keeps its word.
  const uint32_t fourth = spawn({.side = 1});
  const uint32_t other = create(PLAYER_GROUP, 0);
  guest_write<uint32_t>(resolve_handle(other) + player_field::TARGET, fourth);
  body(fourth).player_object = other;
  hit(fourth, 200, 0x02);
  EXPECT_EQ(entity_of(other), fourth);
  EXPECT_EQ(entity_of(p1), first);
  update_all_objects();
  EXPECT_EQ(resolve_handle(third), 0u);
  hit(first, 200, 0x02);  // the first player's entity is let go alike
  EXPECT_EQ(entity_of(p1), 0u);
  player_count() = 1;
}

// A hit of no rumble kind starts the soft effect (3) unless effect 4 or 9 runs.
TEST_F(EntityLife, APlainHitRumblesSoftlyUnlessEffectFourOrNineRuns) {
  set_vibration_enabled(1);
  const uint32_t e = spawn({.side = 1}), attacker = spawn({.side = -1});
  player(0, e);
  for (const auto& [running, after] : {std::pair{0u, 3u}, {3u, 3u}, {4u, 4u}, {9u, 9u}}) {
    reset_vibration_ports();
    vibration_port(0).effect = running;
    hit(e, 1, 0, attacker);
    EXPECT_EQ(vibration_current_effect(0), after) << running;
  }
}

TEST_F(EntityLife, APlayersEntityFeelsItsHitsAndTakesTheHitForceOfItsReaction) {
  set_vibration_enabled(1);
  reset_vibration_ports();
  const uint32_t e = spawn({.side = 1}), attacker = spawn({.side = -1});
  player(0, e);
  hit(e, 1, 0x40, attacker);
  EXPECT_EQ(vibration_current_effect(0), 3u);
  hit(e, 1, 0x10, attacker);
  EXPECT_EQ(vibration_current_effect(0), 4u);
  hit(e, 1, 0, attacker);  // the default does not replace effect 4
  EXPECT_EQ(vibration_current_effect(0), 4u);
  // A kind with the statistics bit C plays effect 4 before the soft rumble's bit is looked at.
  reset_vibration_ports();
  hit(e, 1, 0x48, attacker);
  EXPECT_EQ(vibration_current_effect(0), 4u);
  // Reactions: kind 6 takes the third row (C: 25000, two ticks, no side push).
  for (uint32_t k = 0; k < 61; ++k) plant<uint8_t>(HIT_REACTION_BYTES_ADDR + k, 7);  // the exit: nothing
  plant<uint8_t>(HIT_REACTION_BYTES_ADDR + (6 - 4), 2);
  plant<uint8_t>(HIT_REACTION_BYTES_ADDR + (5 - 4), 0);
  const uint32_t v = spawn({.side = 1});
  hit(v, 1, 6, attacker, {0.001f, 0, 0});
  EXPECT_EQ(body(v).push.x, 25000.0f * 0.001f);
  EXPECT_EQ(body(v).push_ticks, 2u);
  // The last kind of the span (64) has its reaction too; the kind after it has none.
  plant<uint8_t>(HIT_REACTION_BYTES_ADDR + (64 - 4), 2);
  const uint32_t last = spawn({.side = 1});
  hit(last, 1, 65, attacker, {0.002f, 0, 0});
  EXPECT_EQ(body(last).push.x, 0.0f);
  hit(last, 1, 64, attacker, {0.002f, 0, 0});
  EXPECT_EQ(body(last).push.x, 25000.0f * 0.002f);
  // Kind 5: the first row adds the side push, mirrored when the draw falls below one half.
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  const bool mirrored = random_float_c() < F87(0.5f);
  guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
  // The side is the body's first column (0.36, -0.8, 0.48), not its first row.
  const uint32_t w = spawn({.side = 1});
  body(w).orientation = Mat3{{{0.36f, 0.48f, -0.8f}, {-0.8f, 0.6f, 0}, {0.48f, 0.64f, 0.6f}}};
  hit(w, 1, 5, attacker, {0, 0, 1});
  const float side = mirrored ? -1.0f : 1.0f;
  EXPECT_NEAR(body(w).push.x, 20000.0f * side * 0.36f, 0.01f);
  EXPECT_NEAR(body(w).push.y, 20000.0f * side * -0.8f, 0.01f);
  EXPECT_NEAR(body(w).push.z, 20000.0f * (1 + side * 0.48f), 0.01f);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR) - counter, 1u);
  // No attacker, a zero vector or an exit row: no force.
  const uint32_t z = spawn({.side = 1});
  hit(z, 1, 6, 0, {1, 0, 0});
  hit(z, 1, 6, attacker, {0, 0, 0});
  hit(z, 1, 9, attacker, {1, 0, 0});
  EXPECT_EQ(body(z).push.x, 0.0f);
  // A component on either edge of the near-zero band makes a vector: its force is applied.
  for (const float edge : {K_FLOAT_NEG_EPSILON(), K_FLOAT_EPSILON()}) {
    const uint32_t u = spawn({.side = 1});
    hit(u, 1, 6, attacker, {0, edge, 0});
    EXPECT_EQ(body(u).push.y, 25000.0f * edge) << edge;
    EXPECT_EQ(body(u).push_ticks, 2u) << edge;
  }
}

TEST_F(EntityLife, TimerDamageIsAShareOfTheMaximum) {
  entity_base_state().logs.hits.reset();  // both hits among the first that are logged
  LogCapture log;
  const uint32_t e = spawn(), attacker = spawn();
  hit(e, 4, 0, attacker);  // allied: a quarter
  guest_ref<InstanceHeader>(handle_record(e)).timer_ms = 10;
  game_clock_ms() += 33;
  update_all_objects();
  EXPECT_EQ(body(e).hit_points, 89.0f);
  EXPECT_EQ(body(e).push.x, 0.0f);
  // Its log line says the entity hit itself with its timer damage, not that an attacker of
  // handle 0 hit it; a hit from an attacker names it.
  char line[128];
  std::snprintf(line, sizeof line, "%08X (group 2 class %u) hits itself with its timer damage of 10.0: 89.0", e,
                handle_class(e));
  EXPECT_EQ(log.count(line), 1u);
  std::snprintf(line, sizeof line, "%08X (group 2 class %u) takes 1.0 of damage from %08X: 99.0", e, handle_class(e),
                attacker);
  EXPECT_EQ(log.count(line), 1u);
  EXPECT_EQ(log.count("of damage from 00000000"), 0u);
}

}  // namespace
