// The entity base behaviour and the gameplay services in a level: the outer flow loads a level
// made by the level builder whose entity records (92-byte init records, each with its unit block)
// make three test entities and a player controller; gameplay then runs frame by frame through the
// real frame loop: the entities are set up and tick in their fixed order, a shooter aims at a
// moving target with decaying scatter and lead, damage meets the shield first, a blast reaches
// everyone in range, a kill passes a damage stage that spawns a data-driven object from its
// creation record and ends in the death state with the kill counted, and the clock, the timed
// lists, the event slots, the target lists, the link records and the object queries answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/slot_table.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/test_entity.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;
using namespace entity_test;

constexpr uint32_t SHOOTER = 5, TARGET = 6, VICTIM = 7;  // entity class slots
constexpr uint32_t EFFECT = 8;  // a debris class of group 4 whose handler the test replaces with a recorder
constexpr float SHOT_SPEED = 20;

struct MathPool : math_test::MathTest {
  using MathTest::plant_constants;
};

// ---------------------------------------------------------------- what the level's routines do
struct LevelRun {
  uint32_t shooter = 0, target = 0, victim = 0, controller = 0;
  int frame = 0;
  std::function<bool(int)> script;  // one step per frame; true ends the level
  std::vector<Vec3> aims;           // the shooter's aim point at each of its ticks
  std::vector<float> scatter;       // its first scatter coefficient after each aim
  std::vector<Vec3> target_points;  // where the target stood at each aim
  std::vector<CreationRecord> spawned;
  uint32_t block = 0, victim_block = 0;
};
LevelRun* g_run = nullptr;

EntityBase& at(uint32_t handle) { return guest_ref<EntityBase>(resolve_handle(handle)); }

// The shooter's motion routine: aims at the target at every tick.
void shooter_motion(uint32_t handle) {
  g_slot_calls.push_back("motion");
  const uint32_t s = resolve_handle(handle), t = resolve_handle(g_run->target);
  if (!s || !t) return;
  GuestStackFrame f;
  const uint32_t out = f.alloc(sizeof(Vec3));
  entity_compute_aim_point(s, t, SHOT_SPEED, out);
  g_run->aims.push_back(guest_read<Vec3>(out));
  g_run->scatter.push_back(guest_ref<EntityBase>(s).aim_scatter[0]);
  g_run->target_points.push_back(guest_ref<EntityBase>(t).reference_point);
}
// The target's motion routine: moves by its velocity over one step.
void mover_motion(uint32_t handle) {
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  EntityBase& e = guest_ref<EntityBase>(b);
  e.position.x = (F87(e.position.x) + F87(e.velocity.x) * F87(0.033f)).to_float();
  e.position.z = (F87(e.position.z) + F87(e.velocity.z) * F87(0.033f)).to_float();
  e.reference_point = e.position;
}
uint32_t effect_handler(uint32_t record, uint32_t, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_INIT && data && m.length == sizeof(CreationRecord) && g_run)
    g_run->spawned.push_back(guest_read<CreationRecord>(data));
  (void)record;
  return 1;
}

uint32_t level_frame() {
  if (!g_run) return 1;
  return g_run->script(++g_run->frame) ? 1 : 0;
}
}  // namespace
uint32_t effect_handler_routine_word();
GUEST_ROUTINE_SYNTHETIC(shooter_motion, cdecl);
GUEST_ROUTINE_SYNTHETIC(mover_motion, cdecl);
GUEST_ROUTINE_SYNTHETIC(effect_handler, cdecl);

namespace {

uint32_t class_block_for(uint32_t cls) {
  if (cls != VICTIM) {
    if (!g_run->block) g_run->block = make_class_block({});
    return g_run->block;
  }
  if (!g_run->victim_block) {
    // The victim's damage stages: one effect object when it falls below half, and a stage it
    // never reaches (so that a kill leaves it to its death state rather than destroying it).
    g_run->victim_block = make_class_block(
        {.damage_effects = make_damage_table({{0.5f, static_cast<int16_t>(EFFECT), 1, 0}, {-1000, 0, 0, 0}})});
  }
  return g_run->victim_block;
}

void register_classes(uint32_t registry) {
  for (uint32_t cls : {SHOOTER, TARGET, VICTIM}) register_test_entity_class(registry, cls);
}

class EntityLevel : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    MathPool::plant_constants();
    plant(FLOAT_FOUR_ADDR, 4.0f);
    plant(AIM_SCATTER_FACTOR_ADDR, 0.5f);
    plant<int32_t>(SOUND_CUE_STATE_ADDR, -1);
    plant<uint32_t>(DIFFICULTY_LEVEL_ADDR, 1);
    guest_write<uint8_t>(HIT_REACTION_BYTES_ADDR + (4 - 4), 3);  // kind 4: reaction D, one tick
    level::prepare_level_type_start_up();  // the real level type registers at the start-up
    g_level_frame = [] { return level_frame() != 0; };
    plug_scripted_pad(0);  // the player's port: without a pad the level pauses for it
    entity_classes_for_tests(&register_classes);
    reset_roles();
    g_slot_calls.clear();
    g_unit_events.clear();
    auto block = [](uint32_t cls) {
      return [cls](uint32_t body) { guest_ref<EntityBase>(body).class_block = class_block_for(cls); };
    };
    set_role(SHOOTER, {.motion = shooter_motion_routine_word(), .after_motion = recording_slot_word("after"),
                       .flagged = recording_slot_word("flagged"), .fire = recording_slot_word("fire"),
                       .phase = recording_phase_word(), .flags = 0x20 | 0x100 | 0x4, .before_init = block(SHOOTER)});
    set_role(TARGET, {.motion = mover_motion_routine_word(), .before_init = block(TARGET)});
    set_role(VICTIM, {.before_init = block(VICTIM)});
    g_run = &run_;
  }
  void TearDown() override {
    g_run = nullptr;
    reset_roles();
    table_class_routines_reset_for_tests();
    OuterFlowTest::TearDown();
  }
  // The level: the shooter at the origin (side 1) whose record holds the target's, whose record
  // holds the victim's, whose record holds the player controller; each entity with a unit block.
  level::Level build() {
    level::Level l;
    l.name = "range";
    l.class_rows = {{PLAYER_GROUP, 0}, {ENTITY_GROUP, SHOOTER}, {ENTITY_GROUP, TARGET}, {ENTITY_GROUP, VICTIM},
                    {4, EFFECT}};
    level::UnitBlock unit;
    const level::Entry controller = level::player_object({.port = 0});
    const level::Entry victim =
        level::entity({.cls = VICTIM, .position = {0, 0, 10}, .owner = controller, .side = -1, .unit = unit});
    const level::Entry target =
        level::entity({.cls = TARGET, .position = {10, 0, 0}, .owner = victim, .side = -1, .unit = unit});
    l.root = level::entity({.cls = SHOOTER, .position = {0, 0, 0}, .owner = target, .side = 1, .unit = unit});
    return l;
  }
  static uint32_t first_of(uint32_t group, uint32_t cls) {
    const uint32_t d = class_descriptor_of(group, cls);
    if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
    return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
  }
  static uint32_t damage(uint32_t attacker, uint32_t target, float amount, uint32_t kind, Vec3 vector = {}) {
    GuestStackFrame f;
    const uint32_t p = f.alloc(sizeof(DamagePayload));
    guest_write(p, DamagePayload{kind, attacker, amount, 0, {}, vector});
    return send_message(MSG_DAMAGE, attacker, target, p, sizeof(DamagePayload));
  }
  static ActorInfoRecord* unit_of(uint32_t handle) {
    const uint32_t b = resolve_handle(handle);
    const uint32_t r = b ? actor_info_record(handle, b) : 0;
    return r ? &guest_ref<ActorInfoRecord>(r) : nullptr;
  }
  LevelRun run_;
};

TEST_F(EntityLevel, EntitiesOfALevelLiveFightAndDieThroughTheFrameLoop) {
  const level::Level l = build();
  res_test::put_file(level::package_path(l.name), level::package(l));

  // What the steps saw, checked after the run.
  struct Seen {
    uint32_t shooter_unit_owner = 0, shooter_link_active = 0;
    int32_t target_side = 0, target_unit = -2;
    float target_hp = 0;
    Vec3 target_position{};
    float shield_after = -1, hp_after = -1, push_after_hit = 0;
    uint32_t blast_target = 0, blast_victim = 0, blast_shooter = 0;
    uint32_t victim_kills = 0;
    uint32_t victim_dead_flag = 0, victim_alive = 1;
    int32_t victim_unit_before = -1, victim_record_after = 0;
    int32_t minus_before = 0, minus_after = 0, plus = 0;
    uint32_t linked_before = 0, linked_after = 0;
    uint32_t clock_start = 0, clock_end = 0;
    int32_t slot_value_start = 0, slot_value_end = 0, slot_start_ms = 0, slot_end_ms = 0;
    int32_t kill_stat = 0;
    size_t events_at_due = 0;
    uint32_t due_ms = 0;
    Vec3 controller_position{};
    uint32_t controller_found = 0;
    int32_t controller_side = 0;
    uint32_t target_steps = 0, target_awareness = 0;
  } seen;
  constexpr int FRAMES = 24;
  int32_t kills_before = 0;
  run_.script = [&](int frame) {
    switch (frame) {
      case 1: {
        run_.shooter = first_of(ENTITY_GROUP, SHOOTER);
        run_.target = first_of(ENTITY_GROUP, TARGET);
        run_.victim = first_of(ENTITY_GROUP, VICTIM);
        run_.controller = first_of(PLAYER_GROUP, 0);
        if (!run_.shooter || !run_.target || !run_.victim || !run_.controller) return true;
        // The classes are registered by now: the effect class's objects record their creation.
        if (const uint32_t d = class_descriptor_of(4, EFFECT))
          guest_ref<ClassDescriptor>(d).handler = effect_handler_routine_word();
        // The player's controller follows the shooter.
        player_object_handle(0) = run_.controller;
        guest_write<uint32_t>(resolve_handle(run_.controller) + player_field::TARGET, run_.shooter);
        at(run_.shooter).player_object = run_.controller;
        seen.shooter_unit_owner = unit_of(run_.shooter) ? unit_of(run_.shooter)->owner : 0;
        seen.shooter_link_active = at(run_.shooter).link.active;
        seen.target_side = at(run_.target).side;
        seen.target_unit = at(run_.target).actor_info_index;
        seen.target_hp = at(run_.target).hit_points;
        seen.target_position = at(run_.target).position;
        // The target moves across the shooter's line; the shooter's unit scatters by 2.
        at(run_.target).velocity = {0, 0, 3};
        if (ActorInfoRecord* u = unit_of(run_.shooter)) {
          u->preset = 2;
          u->target = run_.target;
        }
        link_set_target(run_.shooter, resolve_handle(run_.shooter), run_.victim, 0);
        seen.linked_before = linked_object_lookup(run_.shooter, resolve_handle(run_.shooter));
        // An event for the target's unit, due in 200 ms, seen by a recording event routine in
        // place of the one its installation gave it; an event slot counting down from 1 s.
        if (ActorInfoRecord* u = unit_of(run_.target)) u->message_callback = unit_event_routine_word();
        seen.clock_start = global_clock();
        seen.due_ms = global_clock() + 200;
        const int32_t list = at(run_.target).actor_info_index;
        const uint32_t event = post_timed_event(6, 0, 0, 0x66, 0, 0, 0, list);
        take_timed_event(event, 0x51, run_.target, seen.due_ms, list);
        event_slot_set(5, 1000, -1, 0);
        seen.slot_start_ms = game_clock_ms();
        seen.minus_before = target_count_minus();
        seen.plus = target_count_plus();
        return false;
      }
      case 2:
        // 50 against a shield of 30: the shield goes, 20 reach the hit points; the hit pushes.
        at(run_.target).shield = 30;
        damage(run_.shooter, run_.target, 50, 4, {1, 0, 0});
        seen.shield_after = at(run_.target).shield;
        seen.hp_after = at(run_.target).hit_points;
        seen.push_after_hit = at(run_.target).push.x;
        return false;
      case 3: {
        // A blast at the victim's feet reaches all three; the shooter has itself listed.
        GuestStackFrame f;
        const uint32_t c = f.alloc(sizeof(Vec3)), list = f.alloc(4);
        guest_write(c, Vec3{0, 0, 9});
        guest_write(list, run_.shooter);
        const uint32_t t0 = test_body(run_.target).damage_messages, v0 = test_body(run_.victim).damage_messages;
        damage_entities_in_radius(0, 0, c, 10, 2, 30, list, 1, 0);
        seen.blast_target = test_body(run_.target).damage_messages - t0;
        seen.blast_victim = test_body(run_.victim).damage_messages - v0;
        seen.blast_shooter = test_body(run_.shooter).damage_messages;
        return false;
      }
      case 4:
        // The kill: the shooter (the player's entity) takes the victim below half and below zero.
        kills_before = guest_ref<SlotEntry>(slot_table_entry(STAT_KILLS_BY_CLASS + VICTIM)).count;
        seen.victim_unit_before = at(run_.victim).actor_info_index;
        damage(run_.shooter, run_.victim, 500, 4);
        seen.victim_kills = test_body(run_.victim).kills;
        return false;
      case 6:
        // The death state has been entered; the next module frames freed its record and rebuilt
        // the target lists.
        seen.victim_dead_flag = at(run_.victim).flags & 1;
        seen.victim_alive = is_object_alive(run_.victim);
        seen.victim_record_after =
            guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).records[seen.victim_unit_before].own_index;
        seen.minus_after = target_count_minus();
        seen.linked_after = linked_object_lookup(run_.shooter, resolve_handle(run_.shooter));
        seen.kill_stat = guest_ref<SlotEntry>(slot_table_entry(STAT_KILLS_BY_CLASS + VICTIM)).count - kills_before;
        return false;
      case FRAMES:
        seen.clock_end = global_clock();
        seen.slot_value_end = guest_read<EventSlot>(event_slot_address(5)).value;
        seen.slot_end_ms = game_clock_ms();
        {
          GuestStackFrame f;
          const uint32_t out = f.alloc(sizeof(Vec3));
          seen.controller_found = object_get_position(run_.controller, out);
          seen.controller_position = guest_read<Vec3>(out);
        }
        seen.controller_side = object_side(run_.controller);
        if (const ActorInfoRecord* u = unit_of(run_.target)) {
          seen.target_steps = u->steps_a;
          seen.target_awareness = u->behaviour_enabled;
        }
        return true;
      default:
        if (!seen.events_at_due)
          for (const DeliveredEvent& e : g_unit_events)
            if (e.kind == 6 && e.owner == run_.target) seen.events_at_due = global_clock();
        return false;
    }
  };
  g_script.front_ends_before_exit = 1;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, l.name.c_str());
  EXPECT_EQ(joined(run()), "L56:range A56* F10");
  ASSERT_EQ(run_.frame, FRAMES) << "the level's entities were not all made";

  // Set-up from the level's records, the unit blocks bound.
  EXPECT_EQ(seen.shooter_unit_owner, run_.shooter);
  EXPECT_EQ(seen.shooter_link_active, 1u);
  EXPECT_EQ(seen.target_side, -1);
  EXPECT_GE(seen.target_unit, 0);
  EXPECT_EQ(seen.target_hp, 100.0f);  // the class maximum
  EXPECT_EQ(seen.target_position.x, 10.0f);
  // The fixed order of the shooter's first tick (the one before the first frame).
  ASSERT_GE(g_slot_calls.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(g_slot_calls.begin(), g_slot_calls.begin() + 6),
            (std::vector<std::string>{"phase0", "motion", "after", "flagged", "phase1", "fire"}));
  // The shooter ticked on every frame (it aims from the frame that named its target on).
  EXPECT_EQ(run_.aims.size(), static_cast<size_t>(FRAMES - 1));

  // Damage: the shield first; the hit force of reaction D along the hit.
  EXPECT_EQ(seen.shield_after, 0.0f);
  EXPECT_EQ(seen.hp_after, 80.0f);
  EXPECT_GT(seen.push_after_hit, 0.0f);
  // The blast reached the target and the victim but not the listed shooter.
  EXPECT_EQ(seen.blast_target, 1u);
  EXPECT_EQ(seen.blast_victim, 1u);
  EXPECT_EQ(seen.blast_shooter, 0u);
  // The kill: counted, the stage's effect spawned from its creation record, the death state.
  EXPECT_EQ(seen.victim_kills, 1u);
  EXPECT_EQ(seen.kill_stat, 1);
  ASSERT_EQ(run_.spawned.size(), 1u);
  EXPECT_EQ(run_.spawned[0].position.z, 10.0f);  // at the victim
  EXPECT_EQ(run_.spawned[0].parent_node, 0);
  EXPECT_EQ(seen.victim_dead_flag, 1u);
  EXPECT_EQ(seen.victim_alive, 0u);
  EXPECT_EQ(seen.victim_record_after, -1);
  // Target lists: the victim left the minus list on the rebuild its death requested.
  EXPECT_EQ(seen.plus, 1);
  EXPECT_EQ(seen.minus_before, 2);
  EXPECT_EQ(seen.minus_after, 1);
  // The link answered the victim while it lived, then the unit's own target.
  EXPECT_EQ(seen.linked_before, run_.victim);
  EXPECT_EQ(seen.linked_after, run_.target);

  // Aim: the first aim drew a scatter, which then decayed by half a unit per tick to nothing
  // (the target never moved a whole unit between two ticks); the last aim is the pure lead.
  ASSERT_GE(run_.scatter.size(), 8u);
  EXPECT_NE(run_.scatter[0], 0.0f);
  for (size_t i = 1; i < run_.scatter.size(); ++i)
    EXPECT_LE(std::fabs(run_.scatter[i]), std::fabs(run_.scatter[i - 1])) << i;
  EXPECT_EQ(run_.scatter.back(), 0.0f);
  const Vec3 aim = run_.aims.back(), p = run_.target_points.back();
  const float t = (aim.z - p.z) / 3;  // the target moves along z at 3
  EXPECT_GT(t, 0.0f);
  EXPECT_NEAR(aim.x, p.x, 1e-3f);
  EXPECT_NEAR(std::sqrt(aim.x * aim.x + aim.y * aim.y + aim.z * aim.z), SHOT_SPEED * t, 1e-3f);

  // The clock ran with the frames; the unit's event came due at its time; the slot counted down.
  EXPECT_GE(seen.clock_end - seen.clock_start, static_cast<uint32_t>(FRAMES - 1) * 33u);
  EXPECT_GE(seen.events_at_due, seen.due_ms);
  // The target's unit thought at its interval and left awareness state 0.
  EXPECT_GT(seen.target_steps, 1u);
  EXPECT_NE(seen.target_awareness, 0u);
  EXPECT_EQ(seen.slot_value_end, 1000 - (seen.slot_end_ms - seen.slot_start_ms));
  // The controller answers for the entity it follows.
  EXPECT_EQ(seen.controller_found, 1u);
  EXPECT_EQ(seen.controller_position.x, 0.0f);
  EXPECT_EQ(seen.controller_side, 1);
}

}  // namespace
