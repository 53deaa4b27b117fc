// The spawner's own script actions on real unit spawners read from level records: the entry of
// its list the actions walk, the reset that lets a spawner spawn again, spawning now, and the
// spawn ahead of the first player's entity (its record versions, the spawner switched off at
// load, the point ahead kept inside the level's box); and a level script whose event, once the
// player is in a region and a unit has taken three hits, spawns an ambush ahead and wins the level,
// run through the frame loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "generated/behaviours/script_condition_records.h"
#include "generated/behaviours/script_condition_rows.h"
#include "generated/control_pipelines/control_pipelines_constants.h"
#include "generated/entity_base/entity_services.h"
#include "generated/front_end_flow/front_end_flow.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/front_end_flow/front_end_records.h"
#include "generated/level_script/level_script.h"
#include "generated/level_script/script_records.h"
#include "generated/object_framework/damage_payload.h"
#include "generated/object_framework/game_tables.h"
#include "generated/resources/byte_stream.h"
#include "generated/screens_1/screens_1_constants.h"
#include "generated/screens_1/status_notice.h"
#include "generated/game_shell/frame_loop.h"
#include "generated/math/mat3.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/object_records.h"
#include "generated/object_framework/players.h"
#include "generated/world_objects/script_action_records.h"
#include "generated/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/generated/level_script/scripted_frames.h"
#include "tests/generated/world_objects/world_entity_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

constexpr uint32_t UNIT = 0;        // the spawner record's default unit class, made a test class
constexpr uint32_t NOT_A_SPAWNER = 15;  // an entity class with the spawner's class number

class SpawnerActions : public world_test::WorldEntityTest {
 protected:
  void SetUp() override {
    WorldEntityTest::SetUp();
    add_test_class(UNIT, {});
    add_test_class(NOT_A_SPAWNER, {});
    box({-1000, -1000, -1000}, {1000, 1000, 1000});
    guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
    const uint32_t actions = add_registry(ACTION_GROUP, 37, 0);
    register_group9_body(actions);
    install_class_registry(ACTION_GROUP, actions);
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
  }
  static void box(const Vec3& lo, const Vec3& hi) {
    guest_write(WORLD_BOUNDS_ADDR, lo);
    guest_write(WORLD_BOUNDS_ADDR + 12, hi);
  }
  // A spawner of `count` units a step up to `limit`, with one spawn point at `point`.
  static level::Entry spawner_record(int32_t count, int32_t limit, const Vec3& point = {}, uint32_t state = 1,
                                     const Vec3& at = {}) {
    return level::unit_spawner({.position = at, .head_position = at, .switch_state = state},
                               {.unit_count = {count, 0, 0}, .limit = limit, .points = {{point}}});
  }
  // An action record of class `cls` whose first target is `target` (a record or a reference; an
  // empty entry writes none), then its own fields.
  uint32_t action(uint32_t cls, int32_t version, const level::Entry& target,
                  const std::function<void(LevelStreamWriter&)>& fields = {}) {
    LevelStreamWriter w;
    const size_t t = w.begin_record(ACTION_GROUP, cls, 0, version);
    w.name64("act");
    level::write_entry(w, target);
    w.absent();
    w.absent();
    if (fields) fields(w);
    w.end_object(t);
    return load_first_record(w.bytes());
  }
  ScriptActionHead& action_head(uint32_t a) { return guest_ref<ScriptActionHead>(resolve_handle(a)); }
  uint32_t target_of(uint32_t a) { return action_head(a).target_a; }
  UnitSpawner& sp(uint32_t h) { return guest_ref<UnitSpawner>(resolve_handle(h)); }
  static uint32_t execute(uint32_t a) { return send_message(MSG_ACTION_EXECUTE, 0, a, 0, 0); }
  // The first player's object controlling `entity`.
  void player_controls(uint32_t entity) {
    if (!player_object_handle(0)) player_object_handle(0) = create(PLAYER_GROUP, 0);
    guest_write<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET, entity);
  }
  Vec3 position_of(uint32_t world_object) {
    const float* p = guest_ref<WorldObjectHead>(resolve_handle(world_object)).position;
    return {p[0], p[1], p[2]};
  }
};

// The walk over a spawner's list: an entry's unit while it is listed, and nothing for a forgotten
// entry, an entry past the units made, an index past the list, or a handle that is no spawner.
TEST_F(SpawnerActions, TheListedUnitIsAnEntrysUnitWhileItIsListed) {
  LevelStreamWriter w;
  level::write_entry(w, spawner_record(3, 3));
  const uint32_t h = load_first_record(w.bytes());
  world15_spawn_units(h);
  ASSERT_EQ(sp(h).units_made, 3);
  const uint32_t u0 = sp(h).units[0], u1 = sp(h).units[1], u2 = sp(h).units[2];
  world15_forget_unit(u1);
  sp(h).units[SPAWNER_UNIT_SLOTS - 1] = u0;  // a handle left in an entry not listed
  const uint32_t entity = spawn({}, NOT_A_SPAWNER);
  struct Case {
    uint32_t handle, index, want;
  };
  for (const Case& c : {Case{h, 0, u0}, Case{h, 1, 0}, Case{h, 2, u2}, Case{h, 3, 0}, Case{h, SPAWNER_UNIT_SLOTS - 1, 0},
                        Case{h, SPAWNER_UNIT_SLOTS, 0}, Case{entity, 0, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.handle << " " << c.index);
    EXPECT_EQ(world15_listed_unit(c.handle, c.index), c.want);
  }
}

// The reset forgets every unit (which live on), starts the spawner's clock now, and lets a
// spawner that had reached its limit spawn again; it waits while its target is none, or is an
// object of another group that has the spawner's class number (whose body it leaves alone).
TEST_F(SpawnerActions, TheResetLetsASpawnerAtItsLimitSpawnAgain) {
  const uint32_t a = action(24, 1, spawner_record(2, 2));
  const uint32_t h = target_of(a);
  ASSERT_NE(h, 0u);
  world15_spawn_units(h);
  const uint32_t first = sp(h).units[0], second = sp(h).units[1];
  ASSERT_EQ(world15_limit_reached(h), 1u);
  game_clock_ms() = 4321;
  EXPECT_EQ(execute(a), 1u);
  EXPECT_EQ(action_head(a).action_word, 1u);
  EXPECT_EQ(sp(h).units_made, 0);
  EXPECT_EQ(sp(h).live_count, 0);
  EXPECT_EQ(sp(h).next_spawn_time, 4321u);
  EXPECT_EQ(world15_count_used(h), 0);
  for (uint32_t i = 0; i < SPAWNER_UNIT_SLOTS; ++i) ASSERT_EQ(sp(h).units[i] | sp(h).unit_listed[i], 0u) << i;
  EXPECT_NE(resolve_handle(first), 0u);
  EXPECT_NE(resolve_handle(second), 0u);
  // The spawner was switched off at its limit; switched on, it makes its two units again.
  send_msg_11002(h, WORLD_STATE_ON);
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 2);
  EXPECT_NE(sp(h).units[0], first);

  const uint32_t entity = spawn({.position = {5, 6, 7}}, NOT_A_SPAWNER);
  const EntityBase before = body(entity);
  const uint32_t none = action(24, 1, {});
  const uint32_t wrong = action(24, 1, {});
  action_head(wrong).target_a = entity;
  for (const uint32_t waiting : {none, wrong}) {
    EXPECT_EQ(execute(waiting), 1u);
    EXPECT_EQ(action_head(waiting).action_word, 0u);
  }
  EXPECT_EQ(std::memcmp(&before, &body(entity), sizeof before), 0);
}

// Spawning now runs one step whatever the spawner's state: a spawner switched on or off is
// switched on for it and left off, one whose state was never set gets no switch message and
// keeps its state; spawning is left disabled, so the spawner's own ticks make nothing more, and
// the done action does not spawn again.
TEST_F(SpawnerActions, SpawnNowSpawnsOnceAndLeavesSpawningDisabled) {
  struct Case {
    uint32_t state, state_after;
  };
  for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.state);
    const uint32_t a = action(17, 1, spawner_record(2, 9, {10, 0, 20}));
    const uint32_t h = target_of(a);
    ASSERT_NE(h, 0u);
    guest_ref<WorldObjectHead>(resolve_handle(h)).switch_state = c.state;
    sp(h).enabled = 0;  // refused on its own
    EXPECT_EQ(execute(a), 1u);
    EXPECT_EQ(sp(h).units_made, 2);
    EXPECT_EQ(body(sp(h).units[1]).position.z, 20.0f);
    EXPECT_EQ(guest_ref<WorldObjectHead>(resolve_handle(h)).switch_state, c.state_after);
    EXPECT_EQ(sp(h).enabled, 0u);
    EXPECT_EQ(action_head(a).action_word, 1u);
    world15_spawn_units(h);
    execute(a);
    EXPECT_EQ(sp(h).units_made, 2);
  }
  const uint32_t none = action(17, 1, {});
  execute(none);
  EXPECT_EQ(action_head(none).action_word, 0u);
}

// The record by version (none, an unused vector and the distance, the turn and the distance); the
// spawner it names stops spawning by itself as the action loads.
TEST_F(SpawnerActions, SpawnAheadReadsItsVersionsAndSwitchesItsSpawnerOffAtLoad) {
  struct Case {
    int32_t version;
    std::vector<float> words;
    float angle, distance;
  };
  for (const Case& c : {Case{0, {}, 0.0f, 2000.0f}, Case{1, {7, 8, 9, 300}, 0.0f, 300.0f},
                        Case{2, {45, 500}, 45.0f, 500.0f}}) {
    SCOPED_TRACE(c.version);
    const uint32_t a = action(4, c.version, spawner_record(1, 5), [&](LevelStreamWriter& w) {
      for (const float f : c.words) w.f32(f);
    });
    ASSERT_NE(a, 0u);
    const SpawnAheadActionBody& b = guest_ref<SpawnAheadActionBody>(resolve_handle(a));
    EXPECT_EQ(b.angle_offset, c.angle);
    EXPECT_EQ(b.distance, c.distance);
    EXPECT_EQ(sp(target_of(a)).enabled, 0u);
    world15_spawn_units(target_of(a));
    EXPECT_EQ(sp(target_of(a)).units_made, 0);
  }
}

// The spawner goes the distance along the player entity's forward axis (turned by the action's
// angle), inside the level's box shrunk by the margin (the lower face winning where the margin
// leaves no room, a coordinate that is not a number kept); its spawn point moves with it, and it
// spawns there once, left off with spawning disabled.
TEST_F(SpawnerActions, SpawnAheadMovesTheSpawnerAheadOfThePlayerAndSpawnsThereOnce) {
  const ScopedChosenValue<float> margin(SPAWN_AHEAD_BOUNDS_MARGIN, 25.0f);
  GuestStackFrame frame;
  const uint32_t turned = frame.alloc<Mat3>();
  mat3_from_euler(turned, 90.0f, 0.0f, 0.0f);
  const Mat3 t = guest_read<Mat3>(turned);
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    Vec3 player;
    float angle, distance;
    Vec3 lo, hi, want;
  };
  const Vec3 lo{-1000, -1000, -1000}, hi{1000, 1000, 1000};
  const std::vector<Case> cases = {
      {"straight ahead", {100, -30, 50}, 0, 400, lo, hi, {100, -30, 450}},
      {"turned", {0, 0, 0}, 90, 400, lo, hi, {t.m[0][2] * 400, t.m[1][2] * 400, t.m[2][2] * 400}},
      {"past the far face and under the floor", {300, -1200, 500}, 0, 2000, lo, hi, {300, -975, 975}},
      {"behind, no room across", {10, 0, -500}, 0, -800, {0, -100, -1000}, {30, 100, 1000}, {25, 0, -975}},
      {"not a number", {nan, 0, 0}, 0, 100, lo, hi, {nan, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box(c.lo, c.hi);
    const uint32_t a = action(4, 2, spawner_record(1, 5, {-90, 0, 0}, 2, {-100, 0, 0}), [&](LevelStreamWriter& w) {
      w.f32(c.angle);
      w.f32(c.distance);
    });
    const uint32_t h = target_of(a);
    ASSERT_NE(h, 0u);
    player_controls(spawn({.position = c.player}));
    EXPECT_EQ(execute(a), 1u);
    const Vec3 at = position_of(h);
    for (int i = 0; i < 3; ++i) {
      const float got = (&at.x)[i], want = (&c.want.x)[i];
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << i;
      } else {
        EXPECT_NEAR(got, want, 1e-3f) << i;
      }
    }
    const SpawnPoint point = guest_read<SpawnPoint>(sp(h).points);
    if (!std::isnan(at.x)) EXPECT_NEAR(point.position.x, at.x + 10, 1e-3f);
    EXPECT_NEAR(point.position.z, at.z, 1e-3f);
    EXPECT_EQ(sp(h).units_made, 1);
    EXPECT_EQ(guest_ref<WorldObjectHead>(resolve_handle(h)).switch_state, 2u);
    EXPECT_EQ(sp(h).enabled, 0u);
    EXPECT_EQ(action_head(a).action_word, 1u);
    execute(a);
    EXPECT_EQ(sp(h).units_made, 1);
  }
  // Without a player's entity the action waits, the spawner where it was.
  box(lo, hi);
  const uint32_t a = action(4, 2, spawner_record(1, 5, {}, 2, {-100, 0, 0}), [](LevelStreamWriter& w) {
    w.f32(0);
    w.f32(100);
  });
  player_controls(0);
  execute(a);
  EXPECT_EQ(action_head(a).action_word, 0u);
  EXPECT_EQ(position_of(target_of(a)).x, -100.0f);
  EXPECT_EQ(sp(target_of(a)).units_made, 0);
}

// ---------------------------------------------------------------- a level script through the frame loop
class SpawnerActionLevel : public SpawnerActions {
 protected:
  void SetUp() override {
    SpawnerActions::SetUp();
    const uint32_t conditions = add_registry(CONDITION_GROUP, CONDITION_CLASS_SLOTS, 0);
    register_family_8000_body(conditions);
    install_class_registry(CONDITION_GROUP, conditions);
    levelscript_register(add_registry(LEVELSCRIPT_GROUP, 1, 3));
    install_class_registry(LEVELSCRIPT_GROUP, group_table_entry(LEVELSCRIPT_GROUP));
    scripted_frames_start();
  }
  void TearDown() override {
    scripted_frames_stop();
    SpawnerActions::TearDown();
  }
  // One hit on an entity, of the damage kind whose flags word is `flags`.
  static void hit(uint32_t entity, uint32_t flags) {
    GuestStackFrame frame;
    const uint32_t payload = frame.alloc(sizeof(DamagePayload));
    DamagePayload p{};
    p.flags = flags;
    p.amount = 1.0f;
    guest_write(payload, p);
    entity_apply_damage(entity, resolve_handle(entity), payload);
  }
  // An action record of class `cls` with its first target and its own fields.
  static level::Entry action_entry(uint32_t cls, int32_t version, const level::Entry& target,
                                   std::function<void(LevelStreamWriter&)> fields) {
    return [=](LevelStreamWriter& w) {
      const size_t t = w.begin_object(ACTION_GROUP, cls, 0, version);
      w.name64("act");
      level::write_entry(w, target);
      w.absent();
      w.absent();
      fields(w);
      w.end_object(t);
    };
  }
};

// The level's script has one event: the player's entity inside a region (near a marker) and a
// unit hit three times. Its actions show a HUD message, set an event slot, spawn the ambush ahead
// of the player (its spawner kept from spawning by itself until then) and record the objective
// that ends and wins the level. Nothing happens while the player is outside the region or the
// unit has taken two hits; the third hit sets everything off at the next evaluation, once.
TEST_F(SpawnerActionLevel, EnteringTheRegionAfterThreeHitsShowsAMessageSpawnsAheadAndWinsTheLevel) {
  constexpr uint32_t SLOT = 12;
  guest_ref<EventSlot>(event_slot_address(SLOT)) = EventSlot{};
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i)
    guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + i * sizeof(StatusNotice)) = StatusNotice{};
  level_end_state() = LevelEndState{};
  level_result_flag() = 0;
  group3_table_clear();
  set_current_catalogue_index(3);

  LevelStreamWriter w;
  // The stream's list: the player's entity and the region's marker (made below), then two
  // spawners read from their records: the guard, whose one unit is the unit the script watches,
  // and the ambush.
  level::write_entry(w, spawner_record(1, 1, {40, 0, 0}, 1, {40, 0, 0}));
  level::write_entry(w, spawner_record(2, 4, {-300, 0, 0}, 1, {-300, 0, 0}));
  const level::Entry region = level::condition({.cls = 13, .class_version = 0, .name = "inside", .fields = [](LevelStreamWriter& x) {
    x.reference(0);
    x.reference(1);
    x.f32(5.0f);
  }});
  const level::Entry hits = level::condition({.cls = 12, .class_version = 0, .name = "hit three times", .fields = [](LevelStreamWriter& x) {
    x.reference(2);  // the guard's units
    x.u32(1);        // the kind whose hits carry flags word 4
    x.u32(3);
  }});
  const level::Entry hud = action_entry(3, 3, {}, [](LevelStreamWriter& x) {
    x.i32(905);
    std::vector<char> speech(260, 0);
    std::memcpy(speech.data(), "ambush_alert", 12);  // a notice is posted with its speech
    x.bytes(speech.data(), speech.size());
    x.absent();
    x.u32(3000);
  });
  const level::Entry set_slot = action_entry(8, 1, {}, [](LevelStreamWriter& x) { x.words({SLOT, 77, 0, 0, 1, 0}); });
  const level::Entry ahead = action_entry(4, 2, level::reference(3), [](LevelStreamWriter& x) {
    x.f32(0.0f);
    x.f32(300.0f);
  });
  const level::Entry win = action_entry(7, 4, {}, [](LevelStreamWriter& x) {
    x.words({0, 0, 1, 1});  // objective 0, no notice, achieved, ends the level
    x.i32(-1);
    x.u32(1);  // wins
    std::vector<char> speech(260, 0);
    x.bytes(speech.data(), speech.size());
    x.absent();
    x.u32(0);
  });
  level::level_script({.name = "ambush", .events = {{.name = "sprung", .conditions = {region, hits},
                                                       .actions = {hud, set_slot, ahead, win}}}})(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  GuestStackFrame frame;
  const uint32_t init = frame.alloc(sizeof(EntityInitRecord));
  const auto made = [&](const Vec3& at) {
    guest_write(init, entity_test::init_record({.position = at}));
    return create_loaded_object(stream, ENTITY_GROUP, UNIT, init, sizeof(EntityInitRecord));
  };
  const uint32_t player = made({0, 0, 0});
  made({20, 0, 0});
  player_controls(player);
  const uint32_t guard = load_object_record(stream);
  const uint32_t spawner = load_object_record(stream);
  const uint32_t script = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_EQ(handle_group(script), LEVELSCRIPT_GROUP);
  ASSERT_TRUE(is_spawner(spawner));
  ASSERT_EQ(sp(spawner).enabled, 0u);
  world15_spawn_units(guard);
  const uint32_t unit = sp(guard).units[0];
  ASSERT_NE(unit, 0u);

  auto fired = [] { return guest_ref<EventSlot>(event_slot_address(SLOT)).running != 0; };
  struct Seen {
    bool after_hits_outside = true, after_two_hits = true;
    int32_t units_before = -1;
    int end_frame = 0;
  } seen;
  run_scripted_frames([&](int f) {
    switch (f) {
      case 10:
        for (int i = 0; i < 3; ++i) hit(unit, 4);
        break;
      case 30:
        seen.after_hits_outside = fired();
        body(player).position = {17, 0, 2};
        hit(unit, 4);
        hit(unit, 1);  // another kind
        hit(unit, 4);
        break;
      case 60:
        seen.after_two_hits = fired();
        seen.units_before = sp(spawner).units_made;
        hit(unit, 4);
        break;
      default: break;
    }
    if (level_end_state().started && !seen.end_frame) seen.end_frame = f;
    return seen.end_frame != 0 || f >= 120;
  });
  EXPECT_FALSE(seen.after_hits_outside);
  EXPECT_FALSE(seen.after_two_hits);
  EXPECT_EQ(seen.units_before, 0);  // the spawner did not spawn by itself
  ASSERT_NE(seen.end_frame, 0);
  EXPECT_GT(seen.end_frame, 60);
  // The message, the slot, the units ahead of the player (300 along its forward axis), the won level.
  EXPECT_EQ(guest_ref<StatusNotice>(STATUS_NOTICES_ADDR).text, 905);
  EXPECT_STREQ(guest_ref<StatusNotice>(STATUS_NOTICES_ADDR).sound, "ambush_alert");
  EXPECT_TRUE(fired());
  EXPECT_EQ(guest_ref<EventSlot>(event_slot_address(SLOT)).value, 77);
  EXPECT_EQ(sp(spawner).units_made, 2);
  EXPECT_NEAR(position_of(spawner).z, 302.0f, 1e-3f);
  EXPECT_NEAR(body(sp(spawner).units[0]).position.z, 302.0f, 1e-3f);
  EXPECT_EQ(sp(spawner).enabled, 0u);
  EXPECT_EQ(level_result_flag(), 1u);
  EXPECT_NE(catalogue_entry_done(3), 0u);
  destroy_object(script);
}
}  // namespace
