// The spawner's own script actions on real unit spawners read from level records: the entry of
// its list the actions walk, the reset that lets a spawner spawn again, spawning now, and the
// spawn ahead of the first player's entity (its record versions, the spawner switched off at
// load, the point ahead kept inside the level's box). The level script that uses them runs in
// spawner_action_flow_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/math/mat3.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/world_objects/world_entity_fixture.h"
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
  const int32_t live = sp(h).live_count;
  sp(h).units[3] = u1;  // a stale copy in the entry after the units made: forgetting stops before it
  world15_forget_unit(u1);
  EXPECT_EQ(sp(h).live_count, live - 1);
  EXPECT_EQ(sp(h).units[3], u1);
  sp(h).units[SPAWNER_UNIT_SLOTS - 1] = u0;  // a handle left in an entry not listed
  // The words after the two lists (the leaving unit after the units, the live count after the
  // listed marks) hold a handle and a count: an index past the list must not reach them.
  sp(h).leaving_unit = u2;
  ASSERT_NE(sp(h).live_count, 0);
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
  // A player entity turned about all three axes: the spawner goes along the forward axis of its
  // angles with the action's angle added to the first (the second tilts that axis).
  const uint32_t ahead_turn = frame.alloc<Mat3>();
  mat3_from_euler(ahead_turn, 40.0f + 30.0f, 25.0f, -15.0f);
  const Mat3 at3 = guest_read<Mat3>(ahead_turn);
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    Vec3 player;
    float angle, distance;
    Vec3 lo, hi, want;
    std::array<float, 3> turn{};  // the player entity's angles
  };
  const Vec3 lo{-1000, -1000, -1000}, hi{1000, 1000, 1000};
  const std::vector<Case> cases = {
      {"straight ahead", {100, -30, 50}, 0, 400, lo, hi, {100, -30, 450}},
      {"turned", {0, 0, 0}, 90, 400, lo, hi, {t.m[0][2] * 400, t.m[1][2] * 400, t.m[2][2] * 400}},
      {"past the far face and under the floor", {300, -1200, 500}, 0, 2000, lo, hi, {300, -975, 975}},
      {"above the ceiling of a box deeper than it is high",
       {100, 500, 50},
       0,
       400,
       lo,
       {1000, 200, 3000},
       {100, 175, 450}},
      {"past the side wall of a box higher than it is wide",
       {900, 0, 0},
       90,
       400,
       lo,
       {1000, 5000, 1000},
       {975, t.m[1][2] * 400, t.m[2][2] * 400}},
      {"behind, no room across", {10, 0, -500}, 0, -800, {0, -100, -1000}, {30, 100, 1000}, {25, 0, -975}},
      {"not a number", {nan, 0, 0}, 0, 100, lo, hi, {nan, 0, 100}},
      {"a player turned about every axis",
       {20, 10, -40},
       30,
       300,
       lo,
       hi,
       {20 + at3.m[0][2] * 300, 10 + at3.m[1][2] * 300, -40 + at3.m[2][2] * 300},
       {40, 25, -15}},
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
    player_controls(spawn({.position = c.player, .angles = {c.turn[0], c.turn[1], c.turn[2]}}));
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
    if (!std::isnan(at.x)) {
      EXPECT_NEAR(point.position.x, at.x + 10, 1e-3f);
    }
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
}  // namespace
