// The unit spawner (world class 15): its level record by class version and the damaged records it
// refuses, one spawn step's units (types, grid slots, points, limit, modes, the unit records they
// get), the messages it passes on to its units and the placement query, its point proxies, the
// queries the level script asks and a destroyed unit leaving every list.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/entity_base/unit_template.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_records.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/world_objects/world_entity_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using entity_test::ClassValues;
using entity_test::make_class_block;
using entity_test::test_body;

constexpr uint32_t A = 0, B = 6, C = 7;  // unit classes (A, the record's default, is made a test class)

// A unit class that notes the messages its units receive: (receiver, id, sender, first data word).
constexpr uint32_t NOTING = 9;
struct Noted {
  uint32_t to, id, sender, word, length;
  bool operator==(const Noted&) const = default;
};
std::vector<Noted> g_noted;
uint32_t noting_handler(uint32_t header, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t to = guest_read<InstanceHeader>(header).handle;
  if (m.id == MSG_INIT) {
    guest_ref<EntityBase>(body).position = guest_read<EntityInitRecord>(data).position;
    guest_ref<EntityBase>(body).actor_info_index = -1;
    return 1;
  }
  g_noted.push_back({to, m.id, m.sender, data ? guest_read<uint32_t>(data) : 0, m.length});
  return 1;
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(noting_handler, cdecl);

namespace {

class UnitSpawnerTest : public world_test::WorldEntityTest {
 protected:
  void SetUp() override {
    WorldEntityTest::SetUp();
    add_test_class(A, {});
    add_test_class(B, {.block = make_class_block({.hit_points_max = 50})});
    add_test_class(C, {.block = make_class_block({.hit_points_max = 80})});
    bounds({-1000, -1000, -1000}, {1000, 1000, 1000});
    world_pause() = 0;
  }
  static uint32_t& world_pause() { return guest_ref<uint32_t>(WORLD_PAUSE_WORD_ADDR); }
  static void bounds(const Vec3& lo, const Vec3& hi) {
    guest_write(WORLD_BOUNDS_ADDR, lo);
    guest_write(WORLD_BOUNDS_ADDR + 12, hi);
  }
  // A spawner read from its level record (memory stream: the record holds no resource record).
  uint32_t load(const level::UnitSpawnerRecord& r, level::WorldObject head = {}) {
    LevelStreamWriter w;
    level::write_entry(w, level::unit_spawner(std::move(head), r));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t h = load_object_record(stream);
    after_load_ = stream_remaining(stream);
    free_memory_stream(stream);
    return h;
  }
  UnitSpawner& sp(uint32_t h) { return guest_ref<UnitSpawner>(resolve_handle(h)); }
  std::vector<uint32_t> listed(uint32_t h) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < sp(h).units_made; ++i) out.push_back(sp(h).units[i]);
    return out;
  }
  static std::vector<level::SpawnPointRecord> points(std::initializer_list<Vec3> at) {
    std::vector<level::SpawnPointRecord> out;
    for (const Vec3& p : at) out.push_back({p});
    return out;
  }
  const ActorInfoRecord& record_of(uint32_t unit) {
    return guest_ref<ActorInfoRecord>(actor_info_at_index(static_cast<uint32_t>(body(unit).actor_info_index)));
  }
  // A spawner made at run time (the defaults) under an entity owner whose entity, of class B, has
  // a box model; `owned` is set to that entity.
  uint32_t owned_spawner(uint32_t& owned) {
    add_test_class(B, {.block = make_class_block({}), .make_model = [this] {
                         return box_model({{-1, -1, -1}, {1, 1, 1}});
                       }});
    GuestStackFrame frame;
    const uint32_t owner_record = frame.alloc(sizeof(WorldObjectInitRecord));
    guest_ref<WorldObjectInitRecord>(owner_record).resource = static_cast<int32_t>(ENTITY_GROUP << 16 | B);
    const uint32_t owner = create_object(WORLD_GROUP, ENTITY_OWNER_CLASS, owner_record, sizeof(WorldObjectInitRecord));
    owned = handle_field_d0(owner);
    const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
    guest_ref<WorldObjectInitRecord>(record).parent = owner;
    guest_ref<WorldObjectInitRecord>(record).resource = 0;
    return create_object(WORLD_GROUP, UNIT_SPAWNER_CLASS, record, sizeof(WorldObjectInitRecord));
  }
  // An owned spawner of unit B, one unit an event, up to `limit` units, switched on.
  uint32_t running_owned_spawner(uint32_t& owned, int32_t limit) {
    const uint32_t h = owned_spawner(owned);
    if (!resolve_handle(h)) return h;
    sp(h).unit_class[0] = static_cast<int32_t>(B);
    sp(h).unit_limit = limit;
    sp(h).spawn_mode = 1;
    send_msg_11002(h, 1);
    return h;
  }
  uint32_t after_load_ = 0;
};

// ---------------------------------------------------------------- the level record
TEST_F(UnitSpawnerTest, ALevelRecordIsReadByItsClassVersion) {
  struct Case {
    int32_t version;
    uint32_t word_8;       // as read (1 below version 5)
    float float_152;       // the version 10-13 flag turned into 1.0, or the float itself
    uint32_t word_144;     // version 12 and later
    uint32_t route_flags;  // version 4 and later
  };
  // The fields a version does not carry take the run-time defaults, never what the pool entry's
  // last spawner held (the newest version is read first).
  for (const Case c : {Case{14, 7, 2.5f, 0x44, 0x200},
                       {12, 7, 1.0f, 0x44, 0x200},
                       {11, 7, 1.0f, 0, 0x200},
                       {10, 7, 1.0f, 0, 0x200},
                       {9, 7, 0.0f, 0, 0x200},
                       {8, 7, 0.0f, 0, 0x200},
                       {5, 7, 0.0f, 0, 0x200},
                       {4, 1, 0.0f, 0, 0x200},
                       {3, 1, 0.0f, 0, 0},
                       {2, 1, 0.0f, 0, 0}}) {
    SCOPED_TRACE(c.version);
    const uint32_t h = load({.class_version = c.version,
                             .first_range = 300,
                             .unit_class = {A, B, -1},
                             .unit_count = {2, 3, 0},
                             .limit = 9,
                             .units_made = 4,
                             .spawn_mode = 3,
                             .cap_base = 2.9f,
                             .points = points({{1, 2, 3}, {4, 5, 6}}),
                             .point_capacity = 5,
                             .interval = 10,
                             .unit_template = 7,
                             .point_choice = 0,
                             .second_range = 0,
                             .unit_flags = 0x18,
                             .order_object = level::label_object({.name = "order"}, 3),
                             .route_object = level::label_object({.name = "road"}, 4),
                             .route_flags = 0x200,
                             .unit_word_8 = 7,
                             .order_bit_8 = 1,
                             .order_param = 33,
                             .entity_float_flag = 3,
                             .unit_word_168 = 0x66,
                             .entity_word_144 = 0x44,
                             .order_bit_20 = 1,
                             .entity_float_152 = 2.5f});
    ASSERT_NE(resolve_handle(h), 0u);
    const UnitSpawner& s = sp(h);
    EXPECT_EQ(s.first_range, 300u);
    EXPECT_EQ(s.unit_class[1], static_cast<int32_t>(B));
    EXPECT_EQ(s.unit_count[1], 3);
    EXPECT_EQ(s.unit_limit, 9);
    EXPECT_EQ(s.units_made, 4);  // a record can start a spawner with part of its limit used
    EXPECT_EQ(s.live_count, 0);
    EXPECT_EQ(s.spawn_mode, 3u);
    EXPECT_EQ(s.unit_cap, 2);  // 2.9 truncated, no random part
    ASSERT_EQ(s.point_count, 2);
    EXPECT_EQ(s.point_capacity, 5);
    const SpawnPoint p1 = guest_read<SpawnPoint>(s.points + sizeof(SpawnPoint));
    EXPECT_EQ(p1.position.z, 6.0f);
    EXPECT_EQ(p1.rotation.m[1][1], 1.0f);
    EXPECT_EQ(s.interval, 10u);
    EXPECT_EQ(s.unit_template, 7);
    EXPECT_EQ(s.unit_flags, 0x18u);
    EXPECT_EQ(s.current_point, -1);
    EXPECT_EQ(s.enabled, 1u);
    EXPECT_EQ(s.next_spawn_time, static_cast<uint32_t>(game_clock_ms()));
    EXPECT_EQ(s.unit_word_8, c.word_8);
    EXPECT_EQ(s.entity_float_152, c.float_152);
    EXPECT_EQ(s.entity_word_144, c.word_144);
    EXPECT_EQ(s.unit_word_168, c.version >= 11 ? 0x66u : 0u);
    EXPECT_EQ(s.route_flags, c.route_flags);
    EXPECT_EQ(s.order_param, c.version >= 9 ? 33 : -1);
    EXPECT_EQ(s.order_bit_8, c.version >= 6 ? 1u : 0u);
    EXPECT_EQ(s.order_bit_20, c.version >= 13 ? 1u : 0u);
    // Every version here carries the order and route objects (version 2 and later).
    EXPECT_EQ(handle_class(s.order_object), LABEL_CLASS);
    EXPECT_EQ(handle_class(s.route_object), LABEL_CLASS);
    EXPECT_NE(s.order_object, s.route_object);
    EXPECT_EQ(after_load_, 0u);  // the whole record was read
    destroy_object(h);
    tick(33);
  }
}

TEST_F(UnitSpawnerTest, ARecordBeforeVersionThreeDropsTheChildrenItsHeadLoaded) {
  for (const int32_t version : {2, 3}) {
    SCOPED_TRACE(version);
    const uint32_t h = load({.class_version = version, .points = points({{0, 0, 0}})},
                            {.children = {level::label_object({}, 5)}});
    ASSERT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(guest_ref<WorldObjectHead>(resolve_handle(h)).first_child != 0, version == 3);
    destroy_object(h);
    tick(33);
  }
}

// Counts and indexes from level data are checked: a point count the record cannot hold refuses the
// rest of the level; a capacity below the count takes the count; a limit beyond the 100-entry list
// and a count of units made outside it are brought into it.
TEST_F(UnitSpawnerTest, DamagedCountsAreBroughtIntoTheSpawnersLists) {
  const uint32_t bad = load({.points = points({{0, 0, 0}}), .point_count = 1000000});
  ASSERT_NE(resolve_handle(bad), 0u);
  EXPECT_EQ(sp(bad).point_count, 0);
  EXPECT_EQ(sp(bad).points, 0u) << "no list left for the destroy to free";
  EXPECT_EQ(sp(bad).enabled, 0u);
  EXPECT_EQ(after_load_, 0u);  // nothing more is read from this level
  world15_spawn_units(bad);
  EXPECT_EQ(sp(bad).units_made, 0);
  // No spawn points at all is no damage: the spawner is read whole and stays enabled.
  const uint32_t bare = load({.points = points({})});
  ASSERT_NE(resolve_handle(bare), 0u);
  EXPECT_EQ(sp(bare).point_count, 0);
  EXPECT_EQ(sp(bare).enabled, 1u);
  EXPECT_EQ(after_load_, 0u);

  for (const int32_t capacity : {1, 1000000}) {  // below the count, and beyond any level's need
    const uint32_t tight = load({.points = points({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), .point_capacity = capacity});
    EXPECT_EQ(sp(tight).point_count, 3);
    EXPECT_EQ(sp(tight).point_capacity, 3);
    EXPECT_EQ(guest_read<SpawnPoint>(sp(tight).points + 2 * sizeof(SpawnPoint)).position.x, 3.0f);
  }

  struct Case {
    int32_t limit, made, limit_after, made_after;
  };
  for (const Case c : {Case{150, 0, 100, 0}, {5, -3, 5, 0}, {100, 400, 100, 100}}) {
    SCOPED_TRACE(c.made);
    const uint32_t h = load({.limit = c.limit, .units_made = c.made, .points = points({{0, 0, 0}})});
    EXPECT_EQ(sp(h).unit_limit, c.limit_after);
    EXPECT_EQ(sp(h).units_made, c.made_after);
    world15_spawn_units(h);  // never writes past the list
    EXPECT_LE(sp(h).units_made, 100);
  }
}

// ---------------------------------------------------------------- the spawn step
TEST_F(UnitSpawnerTest, AnEventMakesItsTypesInTurnOnTheGrid) {
  struct Case {
    int32_t count[3];
    std::vector<uint32_t> classes;
    std::vector<float> x, z;  // the grid offsets from the point
  };
  const Case cases[] = {
      {{2, 3, 0}, {A, A, B, B, B}, {0, 40, 80, 40, 80}, {0, 0, 0, 0, 0}},
      // The second type has no count: the third is never reached, the first goes on (its run
      // starting again at 0 each time it passes the count, after the grid slot was taken).
      {{1, 0, 5}, {A, A, A, A, A, A}, {0, 40, 40, 40, 40, 40}, {0, 0, 0, 0, 0, 0}},
      {{4, 0, 0}, {A, A, A, A}, {0, 40, 80, 0}, {0, 0, 0, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classes.size());
    const uint32_t h = load({.unit_class = {A, B, C},
                             .unit_count = {c.count[0], c.count[1], c.count[2]},
                             .limit = 20,
                             .points = points({{100, 5, 200}}),
                             .point_choice = 0});
    world15_spawn_units(h);
    const std::vector<uint32_t> units = listed(h);
    ASSERT_EQ(units.size(), c.classes.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(handle_class(units[i]), c.classes[i]);
      EXPECT_EQ(body(units[i]).position.x, 100 + c.x[i]);
      EXPECT_EQ(body(units[i]).position.y, 5.0f);
      EXPECT_EQ(body(units[i]).position.z, 200 + c.z[i]);
      EXPECT_EQ(sp(h).unit_listed[i], 1u);
    }
    EXPECT_EQ(sp(h).live_count, static_cast<int32_t>(units.size()));
    destroy_object(h);
    for (uint32_t u : units) destroy_object(u);
    tick(33);
  }
}

TEST_F(UnitSpawnerTest, PointsTakenInTurnAndTheLimitEndsTheEventAndThenTheSpawner) {
  const uint32_t h = load({.unit_count = {4, 0, 0},
                           .limit = 5,
                           .units_made = 1,
                           .points = points({{10, 0, 0}, {20, 0, 0}, {30, 0, 0}}),
                           .point_choice = 1});
  world15_spawn_units(h);
  ASSERT_EQ(sp(h).units_made, 5);
  std::vector<float> xs;
  for (int i = 1; i < 5; ++i) xs.push_back(body(sp(h).units[i]).position.x);
  EXPECT_EQ(xs, (std::vector<float>{10, 20, 30, 10}));  // from current point -1: 0, 1, 2, 0
  // At the limit: the next step makes nothing and switches the spawner off.
  const uint32_t last = sp(h).units[4];
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 5);
  EXPECT_EQ(sp(h).units[4], last);
  EXPECT_EQ(sp(h).base.head.switch_state, 2u);
  // A limit reached within an event ends it: 3 made of 5, an event of 4 makes 2.
  const uint32_t g = load({.unit_count = {4, 0, 0}, .limit = 5, .units_made = 3, .points = points({{0, 0, 0}})});
  world15_spawn_units(g);
  EXPECT_EQ(sp(g).units_made, 5);
  EXPECT_EQ(sp(g).live_count, 2);
  EXPECT_EQ(sp(g).base.head.switch_state, 1u);
}

TEST_F(UnitSpawnerTest, SpawnModesDecideWhenAnEventHappens) {
  // Mode 3, 10 s apart: the first event at the first step after loading.
  const uint32_t timed = load({.limit = 50, .spawn_mode = 3, .points = points({{0, 0, 0}}), .interval = 10});
  world15_spawn_units(timed);
  EXPECT_EQ(sp(timed).units_made, 1);
  EXPECT_EQ(sp(timed).next_spawn_time, static_cast<uint32_t>(game_clock_ms()) + 10000u);
  game_clock_ms() += 9999;
  world15_spawn_units(timed);
  EXPECT_EQ(sp(timed).units_made, 1);
  game_clock_ms() += 1;
  world15_spawn_units(timed);
  EXPECT_EQ(sp(timed).units_made, 2);

  // Mode 2 at its cap makes nothing until a unit is forgotten.
  const uint32_t capped = load({.limit = 50, .spawn_mode = 2, .cap_base = 2.0f, .points = points({{0, 0, 0}})});
  for (int i = 0; i < 4; ++i) world15_spawn_units(capped);
  EXPECT_EQ(sp(capped).live_count, 2);
  world15_forget_unit(sp(capped).units[0]);
  world15_spawn_units(capped);
  EXPECT_EQ(sp(capped).units_made, 3);
  EXPECT_EQ(sp(capped).live_count, 2);

  // Mode 6 counts the units of every spawner against its cap (4 above: 2 + 2).
  const uint32_t shared = load({.limit = 50, .spawn_mode = 6, .cap_base = 5.0f, .points = points({{0, 0, 0}})});
  world15_spawn_units(shared);
  EXPECT_EQ(sp(shared).units_made, 1);  // 4 < 5
  world15_spawn_units(shared);
  EXPECT_EQ(sp(shared).units_made, 1);  // 5 is not below 5

  // Undefined modes never spawn; nor does a spawner switched off, disabled or under the pause.
  const uint32_t odd = load({.limit = 50, .spawn_mode = 7, .points = points({{0, 0, 0}})});
  world15_spawn_units(odd);
  EXPECT_EQ(sp(odd).units_made, 0);
  const uint32_t on = load({.limit = 50, .points = points({{0, 0, 0}})});
  sp(on).enabled = 0;
  world15_spawn_units(on);
  sp(on).enabled = 1;
  world_pause() = 1;
  world15_spawn_units(on);
  world_pause() = 0;
  EXPECT_EQ(sp(on).units_made, 0);
  world15_spawn_units(on);
  EXPECT_EQ(sp(on).units_made, 1);
}

// Mode 4 asks for room under the cap first, then for the time; an event then schedules the next
// (drawing the interval's random part first) and refreshes the cap (drawing its random part
// second). A step that finds no room draws nothing.
TEST_F(UnitSpawnerTest, TimedUnderACapDrawsTheIntervalThenTheCap) {
  const uint32_t h = load({.limit = 50,
                           .spawn_mode = 4,
                           .cap_base = 1.5f,
                           .points = points({{0, 0, 0}}),
                           .interval = 3,
                           .interval_random = 7,
                           .cap_random = 5});
  random_reset();
  const uint32_t first = random_int(), second = random_int();
  random_reset();
  sp(h).unit_cap = 1;
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  world15_spawn_units(h);
  ASSERT_EQ(sp(h).units_made, 1);
  EXPECT_EQ(sp(h).next_spawn_time, now + 3000u + first % 7000u);
  EXPECT_EQ(sp(h).unit_cap, 1 + static_cast<int32_t>(second % 5u));
  // No room (the cap put back at 1 with one unit live): nothing made and nothing drawn, though
  // the time has come.
  random_reset();
  sp(h).unit_cap = 1;
  game_clock_ms() += 20000;
  const uint32_t due = sp(h).next_spawn_time;
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 1);
  EXPECT_EQ(sp(h).next_spawn_time, due);
  EXPECT_EQ(random_int(), first);
  // Room but not yet time: nothing made.
  sp(h).unit_cap = 2;
  sp(h).next_spawn_time = static_cast<uint32_t>(game_clock_ms()) + 1;
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 1);
}

// The random part's span is the level's seconds times 1000 in 32 bits: 0x20000000 s wraps to
// 0 ms, which adds no random part (instead of dividing by zero) and says so.
TEST_F(UnitSpawnerTest, ARandomIntervalThatWrapsToZeroAddsNothing) {
  const uint32_t h = load({.limit = 50, .spawn_mode = 3, .points = points({{0, 0, 0}}), .interval = 3,
                           .interval_random = 0x20000000u});
  random_reset();
  const uint32_t first = random_int();
  random_reset();
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  LogCapture log;
  world15_spawn_units(h);
  ASSERT_EQ(sp(h).units_made, 1);
  EXPECT_EQ(sp(h).next_spawn_time, now + 3000u);
  EXPECT_EQ(random_int(), first);  // nothing drawn
  EXPECT_EQ(log.count("a random interval of 536870912 s is 0 ms in 32 bits"), 1u);
}

// With point choice 0 the spawner takes the last point the player's entity cannot see, else the
// farthest; while the player is not alive it keeps the point it had.
TEST_F(UnitSpawnerTest, ThePointAwayFromThePlayerIsTheLastHiddenOneElseTheFarthest) {
  add_registry(PLAYER_GROUP, 1, 0);
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t seen_by = spawn({.position = {0, 0, 0}});
  player_object_handle(0) = create(PLAYER_GROUP, 0);
  guest_write<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET, seen_by);
  const uint32_t h = load({.unit_count = {1, 0, 0},
                           .limit = 10,
                           .points = points({{10, 0, 0}, {-60, 0, 0}, {0, 0, 30}, {20, 0, 0}}),
                           .point_choice = 0});
  auto spawn_at = [&] {
    world15_spawn_units(h);
    return body(sp(h).units[sp(h).units_made - 1]).position;
  };
  EXPECT_EQ(spawn_at().x, -60.0f);  // nothing hidden: the farthest
  EXPECT_EQ(sp(h).current_point, 1);
  auto wall = [&](const Box& b, const Vec3& at) {
    const uint32_t m = box_model(b, at);
    instance_modify_flags(m, 0, 0x14);
    head(m).category_mask = 1;
  };
  wall({{-5, -5, -1}, {5, 5, 1}}, {0, 0, 15});  // hides point 2
  EXPECT_EQ(spawn_at().z, 30.0f);
  wall({{-1, -5, -5}, {1, 5, 5}}, {5, 0, 0});  // hides points 0 and 3 too: the last of them
  EXPECT_EQ(spawn_at().x, 20.0f);
  guest_write<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET, 0);
  sp(h).current_point = 1;
  EXPECT_EQ(spawn_at().x, -60.0f);  // no live player: the point stays
}

TEST_F(UnitSpawnerTest, SpawnPositionsAreClampedIntoTheLevelBox) {
  bounds({-50, 0, -50}, {50, 100, 50});
  const uint32_t h = load({.unit_count = {3, 0, 0},
                           .limit = 10,
                           .points = points({{40, -20, 300}}),
                           .point_choice = 0});
  world15_spawn_units(h);
  ASSERT_EQ(sp(h).units_made, 3);
  const Vec3 at[3] = {body(sp(h).units[0]).position, body(sp(h).units[1]).position, body(sp(h).units[2]).position};
  EXPECT_EQ(at[0].x, 40.0f);  // 40 + 0
  EXPECT_EQ(at[1].x, 50.0f);  // 40 + 40 onto the face
  EXPECT_EQ(at[0].y, 0.0f);
  EXPECT_EQ(at[2].z, 50.0f);
  // A box whose minimum exceeds its maximum on an axis yields the minimum.
  bounds({10, -1000, -1000}, {0, 1000, 1000});
  world15_spawn_units(h);
  EXPECT_EQ(body(sp(h).units[3]).position.x, 10.0f);
}

TEST_F(UnitSpawnerTest, EachUnitsRecordTakesTheSpawnersValues) {
  const uint32_t h = load({.first_range = 300,
                           .kind = 2,
                           .float_range = 12.5f,
                           .unit_word_11 = {11, 0, 0},
                           .unit_word_15 = {15, 0, 0},
                           .side = 2,
                           .unit_word_12 = 0x12,
                           .limit = 3,
                           .points = points({{7, 8, 9}}),
                           .point_choice = 0,
                           .unit_word_171_173 = {171, 0, 173},
                           .unit_word_184 = 184,
                           .unit_word_185 = 185,
                           .second_range = 0,
                           .unit_flags = 0x10 | 0x100 | 0x1,
                           .order_bits = {1, 0, 1},
                           .unit_word_8 = 5,
                           .order_bit_8 = 1,
                           .order_param = 33,
                           .unit_word_168 = 168,
                           .entity_word_144 = 0x144,
                           .entity_float_152 = 1.5f});
  world15_spawn_units(h);
  const uint32_t u = sp(h).units[0];
  ASSERT_GE(body(u).actor_info_index, 0);
  const ActorInfoRecord& r = record_of(u);
  EXPECT_EQ(r.owner, u);
  EXPECT_EQ(r.radius, 300);
  EXPECT_EQ(r.range, 1000);  // 0 stands for 1000
  EXPECT_EQ(r.rank, 11);
  EXPECT_EQ(r.definition_template, 15);
  EXPECT_EQ(r.unit_word_30, 0x12u);
  EXPECT_EQ(r.goal.x, 7.0f);
  EXPECT_EQ(r.placement_point.z, 9.0f);
  EXPECT_EQ(r.template_word_2a0, 168u);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.margin_bound, 12.5f);
  EXPECT_EQ(r.recruit_mode, 184u);
  EXPECT_EQ(r.squad_id, 185u);
  EXPECT_EQ(r.routine_set, 171);
  EXPECT_EQ(r.formation_kind, 173);
  EXPECT_EQ(r.activity_groups, 5u);
  EXPECT_EQ(r.target_class_slot, 33);
  EXPECT_EQ(r.options & 0x2F, 0x1u | 0x2u | 0x8u);  // 0x1, 0x2 and 0x8 set; 0x4 and 0x20 clear
  EXPECT_EQ(r.flags & (SPAWNER_UNIT_FLAG_BITS | SPAWNED_UNIT_FLAG), 0x10u | 0x100u | SPAWNED_UNIT_FLAG);
  EXPECT_EQ(r.side, -1);  // side 2 stands for none
  EXPECT_EQ(body(u).side, -1);
  EXPECT_EQ(body(u).level_extra_a, 0x144u);
  EXPECT_EQ(body(u).launch_request, 1.5f);
  EXPECT_EQ(r.template_index, -1);
  // A spawner naming a unit template applies it over what the spawner wrote.
  const uint32_t table = unit_template_table();
  ASSERT_NE(table, 0u);
  UnitTemplate& t = guest_ref<UnitTemplate>(table + 3 * sizeof(UnitTemplate));
  t.own_index = 3;
  t.unit.radius = 555;
  t.unit.side = 1;
  const uint32_t g = load({.first_range = 300, .limit = 1, .points = points({{0, 0, 0}}), .unit_template = 3});
  world15_spawn_units(g);
  const ActorInfoRecord& rt = record_of(sp(g).units[0]);
  EXPECT_EQ(rt.template_index, 3);
  EXPECT_EQ(rt.radius, 555);
  EXPECT_EQ(body(sp(g).units[0]).side, 1);
}

// A spawner under an entity owner spawns one unit an event from its owner's entity, out of the
// collision queries until it has left the owner's reach (the owner class's height value, 2), and
// makes nothing while it is in reach; once the owner's entity is gone the spawner is disabled.
TEST_F(UnitSpawnerTest, AnOwnedSpawnerWaitsForItsLastUnitToLeaveTheOwner) {
  uint32_t owned = 0;
  const uint32_t h = owned_spawner(owned);
  ASSERT_EQ(handle_group(owned), ENTITY_GROUP);
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(world15_owner_entity(0, resolve_handle(h)), owned);
  {
    // Under a world object of another class the spawner has no owner entity, whatever that
    // object's first class field holds.
    const uint32_t parent = sp(h).base.head.parent;
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
    const uint32_t other = create_object(WORLD_GROUP, DATA_BLOCK_CLASS, record, sizeof(WorldObjectInitRecord));
    ASSERT_NE(resolve_handle(other), 0u);
    guest_write<uint32_t>(resolve_handle(other) + offsetof(DataBlockObject, data_block), owned);
    sp(h).base.head.parent = other;
    EXPECT_EQ(world15_owner_entity(0, resolve_handle(h)), 0u);
    sp(h).base.head.parent = parent;
    destroy_object(other);
  }
  EXPECT_EQ(sp(h).point_capacity, 3);
  sp(h).point_capacity = 1;           // room for one point is enough: the owner's spawn point is the only one
  EXPECT_EQ(sp(h).unit_class[0], 4);  // the run-time defaults, then this test's unit
  EXPECT_EQ(sp(h).unit_class[1], -1);
  EXPECT_EQ(sp(h).unit_class[2], -1);
  EXPECT_EQ(sp(h).unit_template, -1) << "no unit template";
  EXPECT_EQ(sp(h).current_point, -1);
  EXPECT_EQ(sp(h).order_param, -1);
  sp(h).unit_class[0] = static_cast<int32_t>(B);
  sp(h).unit_count[0] = 3;  // an owned event is one unit whatever the counts
  sp(h).unit_limit = 10;
  sp(h).spawn_mode = 1;
  EXPECT_EQ(sp(h).base.head.switch_state, 2u);  // made at run time: off until switched on
  send_msg_11002(h, 1);
  // The owner's model turned (it has no spawn-point node: its placement is the point): the unit
  // faces the way the placement does, turned about all three axes.
  const uint32_t owner_model = body(owned).model;
  ASSERT_NE(owner_model, 0u);
  mat3_from_euler(h2g(&head(owner_model).rotation), 30.0f, 20.0f, 10.0f);
  const Mat3 turned = head(owner_model).rotation;
  world15_spawn_units(h);
  ASSERT_EQ(sp(h).units_made, 1);
  EXPECT_EQ(sp(h).point_count, 1);
  const uint32_t first = sp(h).units[0];
  ASSERT_GE(body(first).actor_info_index, 0);
  EXPECT_EQ(record_of(first).kind, 3) << "the run-time default kind";
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(body(first).orientation.m[r][c], turned.m[r][c], 1e-4f) << r << c;
  EXPECT_EQ(sp(h).leaving_unit, first);
  const uint32_t model = body(first).model;
  ASSERT_NE(model, 0u);
  EXPECT_EQ(head(model).flags & SCENE_NOT_QUERIED, SCENE_NOT_QUERIED);
  const uint32_t flags_near = head(model).flags;
  body(owned).position = {6, 1, -3};  // off the origin, so that the distance is a difference
  body(first).position = body(owned).position;
  body(first).position.x += 1.5f;  // within reach
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 1);
  body(first).position.x += 1.0f;  // 2.5 away
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 2);
  EXPECT_EQ(head(model).flags, flags_near & ~SCENE_NOT_QUERIED) << "only the query flag changes";
  EXPECT_EQ(head(model).category_mask, OWNED_UNIT_COLLISION_MASK);
  EXPECT_EQ(sp(h).leaving_unit, sp(h).units[1]);
  // The owner's entity gone: the spawner gives its last unit back to the queries and stops.
  const uint32_t second_model = body(sp(h).units[1]).model;
  destroy_object(owned);
  tick(33);  // the update step runs the spawner once: it finds the owner gone while a unit leaves
  EXPECT_EQ(sp(h).enabled, 0u);
  EXPECT_EQ(sp(h).leaving_unit, 0u);
  EXPECT_EQ(head(second_model).flags & SCENE_NOT_QUERIED, 0u);
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 2);
  EXPECT_EQ(sp(h).enabled, 0u);
}

// An owned spawner at its limit: once its last unit has left the owner's reach, or been destroyed
// within it, it keeps no leaving unit and makes no more.
TEST_F(UnitSpawnerTest, AnOwnedSpawnerAtItsLimitKeepsNoLeavingUnit) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed);
    uint32_t owned = 0;
    const uint32_t h = running_owned_spawner(owned, 1);
    ASSERT_NE(resolve_handle(h), 0u);
    world15_spawn_units(h);
    ASSERT_EQ(sp(h).units_made, 1);
    const uint32_t first = sp(h).units[0];
    EXPECT_EQ(sp(h).leaving_unit, first);
    body(first).position = body(owned).position;
    if (destroyed) {
      destroy_object(first);  // within reach
      ASSERT_EQ(resolve_handle(first), 0u);
    } else {
      body(first).position.z -= 3.0f;  // out of reach
    }
    world15_spawn_units(h);
    EXPECT_EQ(sp(h).leaving_unit, 0u);
    EXPECT_EQ(sp(h).units_made, 1);
    EXPECT_NE(sp(h).enabled, 0u) << "the owner is still there";
    destroy_object(h);
    destroy_object(owned);
  }
}

// An owned spawner whose owner's entity is gone while no unit is leaving it: it makes nothing, is
// disabled and names no leaving unit.
TEST_F(UnitSpawnerTest, AnOwnedSpawnerWithoutItsOwnersEntityStopsWithNoLeavingUnit) {
  uint32_t owned = 0;
  const uint32_t h = running_owned_spawner(owned, 4);
  ASSERT_NE(resolve_handle(h), 0u);
  ASSERT_EQ(sp(h).leaving_unit, 0u);
  destroy_object(owned);
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 0);
  EXPECT_EQ(sp(h).enabled, 0u);
  EXPECT_EQ(sp(h).leaving_unit, 0u);
}

// An owned spawner without room for a spawn point makes nothing; room for one is enough.
TEST_F(UnitSpawnerTest, AnOwnedSpawnerWithoutAPointMakesNothing) {
  uint32_t owned = 0;
  const uint32_t h = running_owned_spawner(owned, 4);
  ASSERT_NE(resolve_handle(h), 0u);
  sp(h).point_capacity = 0;
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 0);
  sp(h).point_capacity = 1;
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 1);
}

// A spawner from level data with units to make but no spawn point makes none, each step, and says
// why in a log line (one a step for the first steps).
TEST_F(UnitSpawnerTest, ASpawnerWithoutPointsMakesNothing) {
  LogCapture log;
  const uint32_t h = load({.unit_count = {3, 0, 0}, .limit = 10, .point_choice = 1});
  ASSERT_NE(resolve_handle(h), 0u);
  for (int step = 0; step < 2; ++step) {
    world15_spawn_units(h);
    EXPECT_EQ(sp(h).units_made, 0) << step;
    EXPECT_EQ(sp(h).live_count, 0) << step;
    EXPECT_EQ(log.count("has no spawn point to use"), static_cast<size_t>(step + 1));
  }
}

// A spawner naming a point list attaches each unit to it (walking backwards with route bit 0x200);
// a route object of another class is not attached to.
TEST_F(UnitSpawnerTest, UnitsAreAttachedToTheSpawnersRoute) {
  struct Case {
    uint32_t route_class;
    uint32_t route_flags;
    bool attached;
  };
  for (const Case c : {Case{POINT_LIST_CLASS, 0, true}, {POINT_LIST_CLASS, SPAWNER_ROUTE_REVERSE, true},
                       {LABEL_CLASS, 0, false}}) {
    SCOPED_TRACE(c.route_flags);
    const level::Entry route =
        c.route_class == POINT_LIST_CLASS
            ? level::point_list({.name = "road"}, {.points = {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}}})
            : level::label_object({.name = "not a road"}, 1);
    const uint32_t h = load({.limit = 1, .points = points({{48, 0, 0}}), .route_object = route,
                             .route_flags = c.route_flags});
    ASSERT_NE(sp(h).route_object, 0u);
    world15_spawn_units(h);
    const ActorInfoRecord& r = record_of(sp(h).units[0]);
    EXPECT_EQ(r.route, c.attached ? sp(h).route_object : 0u);
    EXPECT_EQ((r.status & 0x200u) != 0, (c.route_flags & SPAWNER_ROUTE_REVERSE) != 0);  // walking backwards
  }
}

// A unit made without a unit record (every record in use) has nothing to attach to the route: the
// spawner leaves it unattached and touches no memory for it.
TEST_F(UnitSpawnerTest, AUnitWithoutAUnitRecordIsNotAttachedToTheRoute) {
  while (actor_info_create(0, 0) >= 0) {
  }
  const uint32_t h = load({.limit = 1,
                           .points = points({{48, 0, 0}}),
                           .route_object = level::point_list({.name = "road"}, {.points = {{0, 0, 0}, {50, 0, 0}}})});
  ASSERT_NE(sp(h).route_object, 0u);
  fill_low_guest_page();
  world15_spawn_units(h);
  ASSERT_NE(resolve_handle(sp(h).units[0]), 0u);
  EXPECT_LT(body(sp(h).units[0]).actor_info_index, 0);
  EXPECT_TRUE(low_guest_page_kept());
}

// ---------------------------------------------------------------- messages and queries
TEST_F(UnitSpawnerTest, DamageReachesEveryListedUnitAndThePlacementQueryFindsTheNearest) {
  const uint32_t h = load({.unit_count = {3, 0, 0}, .limit = 3, .points = points({{0, 0, 0}}), .point_choice = 0});
  GuestStackFrame frame;
  const uint32_t placement = frame.alloc(48);
  // No unit: the three float maxima.
  guest_write(placement + 36, Vec3{1, 2, 3});
  send_message(MSG_GET_PLACEMENT, 0, h, placement, 48);
  EXPECT_EQ(std::bit_cast<uint32_t>(guest_read<Vec3>(placement + 36).y), 0x7F7FFFFFu);
  world15_spawn_units(h);  // units at x 0, 40, 80
  guest_write(placement + 36, Vec3{70, 0, 0});
  send_message(MSG_GET_PLACEMENT, 0, h, placement, 48);
  EXPECT_EQ(guest_read<Vec3>(placement + 36).x, 80.0f);
  guest_write(placement + 36, Vec3{19, 0, 0});
  send_message(MSG_GET_PLACEMENT, 0, h, placement, 48);
  EXPECT_EQ(guest_read<Vec3>(placement + 36).x, 0.0f);
  guest_write(placement + 36, Vec3{60, 0, 0});  // as near to 40 as to 80: the first in the list
  send_message(MSG_GET_PLACEMENT, 0, h, placement, 48);
  EXPECT_EQ(guest_read<Vec3>(placement + 36).x, 40.0f);

  const uint32_t payload = frame.alloc(sizeof(DamagePayload));
  guest_write(payload, DamagePayload{0, 0, 10.0f, 0, {}, {}});
  sp(h).units[1] = 0;  // a forgotten entry gets nothing
  const std::vector<uint32_t> units = {sp(h).units[0], sp(h).units[2]};
  send_message(MSG_DAMAGE, 0, h, payload, sizeof(DamagePayload));
  for (const uint32_t u : units) {
    EXPECT_EQ(test_body(u).damage_messages, 1u);
    EXPECT_EQ(body(u).hit_points, 90.0f);
  }
}

// Damage, switching and the two entity messages go on to every unit entry in use, in list order,
// with the spawner as sender and the sender's data at its length; a forgotten entry gets nothing.
TEST_F(UnitSpawnerTest, ItsUnitsHearWhatIsSentToTheSpawner) {
  camera_test::add_class(ENTITY_GROUP, NOTING, sizeof(EntityBase), noting_handler_routine_word());
  const uint32_t h = load({.unit_class = {NOTING, -1, -1}, .unit_count = {3, 0, 0}, .limit = 3,
                           .points = points({{0, 0, 0}})});
  world15_spawn_units(h);
  const std::vector<uint32_t> u = listed(h);
  ASSERT_EQ(u.size(), 3u);
  world15_forget_unit(u[1]);
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(sizeof(DamagePayload));
  for (const uint32_t id : {uint32_t{MSG_DAMAGE}, uint32_t{MSG_SET_WEAPON_MODE}, uint32_t{MSG_MODE_REQUEST},
                            uint32_t{MSG_WORLD_SWITCH}}) {
    SCOPED_TRACE(id);
    g_noted.clear();
    guest_write<uint32_t>(data, 40 + id);
    const uint32_t length = id == MSG_DAMAGE ? sizeof(DamagePayload) : 4;
    EXPECT_EQ(send_message(id, 0, h, data, length), 1u);
    EXPECT_EQ(g_noted, (std::vector<Noted>{{u[0], id, h, 40 + id, length}, {u[2], id, h, 40 + id, length}}));
  }
  g_noted.clear();
  EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, h, data, 4), 0u);  // not the spawner's
  EXPECT_TRUE(g_noted.empty());
}

// The spawn request (11150) switches a spawner on for one step and leaves it off.
TEST_F(UnitSpawnerTest, ASpawnRequestRunsOneStepOfASwitchedOffSpawner) {
  const uint32_t h = load({.unit_count = {2, 0, 0}, .limit = 9, .spawn_mode = 5, .points = points({{0, 0, 0}})},
                          {.switch_state = 2});
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 0);
  send_message(MSG_SPAWN_REQUEST, 0, h, 0, 0);
  EXPECT_EQ(sp(h).units_made, 2);
  EXPECT_EQ(sp(h).base.head.switch_state, 2u);
  world15_spawn_units(h);
  EXPECT_EQ(sp(h).units_made, 2);
}

TEST_F(UnitSpawnerTest, TheQueriesCountTheListedUnitsAndADestroyedUnitLeavesEveryList) {
  const uint32_t h = load({.unit_class = {A, B, -1}, .unit_count = {1, 2, 0}, .limit = 3, .points = points({{0, 0, 0}})});
  const uint32_t other = load({.limit = 3, .points = points({{0, 0, 0}})});
  // Nothing made yet.
  EXPECT_EQ(world15_count_used(h), 0);
  EXPECT_EQ(world15_query_c(h), 1u);
  EXPECT_EQ(world15_limit_reached(h), 0u);
  // Before any unit is made both averages are the image's float.
  guest_write(NO_UNITS_AVERAGE_ADDR, 7.5f);
  EXPECT_EQ(world15_query_a(h), 7.5f);
  EXPECT_EQ(world15_query_b(h), 7.5f);
  world15_spawn_units(h);
  const std::vector<uint32_t> u = listed(h);
  ASSERT_EQ(u.size(), 3u);
  // The other spawner lists one of them too (as a script may leave it).
  sp(other).units[0] = u[1];
  sp(other).unit_listed[0] = 1;
  sp(other).units_made = sp(other).live_count = 1;
  body(u[0]).hit_points = 40;
  EXPECT_EQ(world15_count_used(h), 3);
  EXPECT_EQ(world15_query_c(h), 0u);
  EXPECT_EQ(world15_limit_reached(h), 1u);
  EXPECT_FLOAT_EQ(world15_query_a(h), (100.0f + 50 + 50) / 3);  // class starting hit points
  EXPECT_FLOAT_EQ(world15_query_b(h), (40.0f + 50 + 50) / 3);   // current hit points
  // A destroyed unit leaves every list at once; twice changes nothing; a handle no one holds
  // neither. units_made stays: it counts against the limit.
  world15_forget_unit(u[1]);
  world15_forget_unit(u[1]);
  world15_forget_unit(0x0200ABCDu);
  EXPECT_EQ(listed(h), (std::vector<uint32_t>{u[0], 0, u[2]}));
  EXPECT_EQ(sp(h).live_count, 2);
  EXPECT_EQ(sp(other).units[0], 0u);
  EXPECT_EQ(sp(other).live_count, 0);
  EXPECT_EQ(sp(h).units_made, 3);
  EXPECT_FLOAT_EQ(world15_query_b(h), (40.0f + 50) / 2);
  // live_count already 0 stays 0.
  sp(h).live_count = 0;
  world15_forget_unit(u[2]);
  EXPECT_EQ(sp(h).live_count, 0);
  // Only the first entry listed: one is left, and the average is its own value.
  EXPECT_EQ(world15_count_used(h), 1);
  EXPECT_FLOAT_EQ(world15_query_b(h), 40.0f);
  EXPECT_EQ(world15_query_c(h), 0u);
  world15_forget_unit(u[0]);
  EXPECT_EQ(world15_count_used(h), 0);
  EXPECT_EQ(world15_query_c(h), 1u);
  EXPECT_EQ(world15_query_a(h), 0.0f);  // made, none left: no average
  // Another class of the family is no spawner: the queries answer as for none.
  uint32_t block = 0;
  {
    GuestStackFrame frame;
    block = create_object(WORLD_GROUP, DATA_BLOCK_CLASS, world_creation_record(frame, "data", 0, 0, 0, 0),
                          sizeof(WorldObjectInitRecord));
  }
  ASSERT_NE(resolve_handle(block), 0u);
  EXPECT_EQ(world15_limit_reached(block), 0u);
  EXPECT_EQ(world15_count_used(block), 0);
  EXPECT_EQ(world15_query_c(block), 1u);
  EXPECT_EQ(world15_query_b(block), 7.5f);
  EXPECT_EQ(world15_listed_unit(block, 0), 0u);
}

// A full list (more units made than its 100 entries) ends at its last entry: the owned spawner's
// leaving unit, just past it, is none of the listed units, whatever the live count beside it says.
TEST_F(UnitSpawnerTest, TheQueriesOfAFullListStopAtItsLastEntry) {
  const uint32_t h =
      load({.unit_class = {A, B, -1}, .unit_count = {1, 2, 0}, .limit = 3, .points = points({{0, 0, 0}})});
  world15_spawn_units(h);
  const std::vector<uint32_t> u = listed(h);
  ASSERT_EQ(u.size(), 3u);
  UnitSpawner& s = sp(h);
  s.units_made = 140;
  // u[0] first, u[2] last; u[1] is the leaving unit only.
  s.units[99] = u[2];
  s.unit_listed[99] = 1;
  s.units[1] = s.units[2] = s.unit_listed[1] = s.unit_listed[2] = 0;
  s.leaving_unit = u[1];
  s.live_count = 2;
  body(u[0]).hit_points = 40;
  body(u[1]).hit_points = 90;
  body(u[2]).hit_points = 25;
  EXPECT_EQ(world15_count_used(h), 2);
  EXPECT_EQ(world15_query_c(h), 0u);
  EXPECT_FLOAT_EQ(world15_query_b(h), (40.0f + 25) / 2);
  EXPECT_EQ(world15_listed_unit(h, 99), u[2]);
  EXPECT_EQ(world15_listed_unit(h, 100), 0u);
  // Forgetting the leaving unit touches neither it nor the count; forgetting the last entry's does.
  world15_forget_unit(u[1]);
  EXPECT_EQ(s.leaving_unit, u[1]);
  EXPECT_EQ(s.live_count, 2);
  world15_forget_unit(u[2]);
  EXPECT_EQ(s.units[99], 0u);
  EXPECT_EQ(s.live_count, 1);
  world15_forget_unit(u[0]);
  ASSERT_EQ(s.live_count, 0);
  // No entry listed: none is left, however the leaving unit stands.
  s.live_count = 1;
  EXPECT_EQ(world15_count_used(h), 0);
  EXPECT_EQ(world15_query_c(h), 1u);
  EXPECT_EQ(world15_query_b(h), 0.0f);
}

// With every unit record in use a unit is made without one (logged): it keeps the side its
// creation record gave it, the spawner's side, or -1 for the side value that stands for none.
TEST_F(UnitSpawnerTest, AUnitMadeWithoutAUnitRecordTakesTheSpawnersSide) {
  while (actor_info_create(0, 0) >= 0) {
  }
  LogCapture log;
  for (const auto& [side, want] : {std::pair{2u, -1}, {1u, 1}, {0u, 0}}) {
    SCOPED_TRACE(side);
    const uint32_t h = load({.unit_class = {B, -1, -1}, .side = side, .points = points({{0, 0, 0}})});
    world15_spawn_units(h);
    const uint32_t u = sp(h).units[0];
    ASSERT_NE(resolve_handle(u), 0u);
    EXPECT_EQ(body(u).actor_info_index, -1);
    EXPECT_EQ(body(u).side, want);
  }
  EXPECT_GE(log.count("gets no unit record: all are in use"), 1u);
}

TEST_F(UnitSpawnerTest, HidingASpawnerHidesItsUnitsModels) {
  add_test_class(B, {.block = make_class_block({}), .make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
  const uint32_t h =
      load({.unit_class = {B, -1, -1}, .unit_count = {3, 0, 0}, .limit = 3, .points = points({{0, 0, 0}})});
  world15_spawn_units(h);
  const uint32_t m0 = body(sp(h).units[0]).model, m1 = body(sp(h).units[1]).model, m2 = body(sp(h).units[2]).model;
  ASSERT_NE(m0, 0u);
  ASSERT_NE(m2, 0u);
  for (const uint32_t m : {m0, m1, m2}) head(m).flags &= ~0x14u;
  world15_forget_unit(sp(h).units[1]);  // no longer listed: left alone
  sp(h).unit_listed[2] = 0;             // unlisted with its handle kept (as a spawner read from level data): left alone
  group11_set_hidden(h, 0);             // show: sets 0x14 on the listed units' models
  EXPECT_EQ(head(m0).flags & 0x14u, 0x14u);
  EXPECT_EQ(head(m1).flags & 0x14u, 0u);
  EXPECT_EQ(head(m2).flags & 0x14u, 0u);
  group11_set_hidden(h, 1);
  EXPECT_EQ(head(m0).flags & 0x14u, 0u);
}

TEST_F(UnitSpawnerTest, WhileTheWorldIsPausedEachPointHasAProxyWhoseMovesItTakes) {
  world_pause() = 1;
  const uint32_t h = load({.points = points({{1, 0, 0}, {2, 0, 0}})});
  std::vector<uint32_t> proxies;
  world_for_each_child(h, [&](uint32_t c) { proxies.push_back(c); });
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_STREQ(guest_ref<WorldObjectHead>(resolve_handle(proxies[0])).name, "spawn point 1");
  EXPECT_STREQ(guest_ref<WorldObjectHead>(resolve_handle(proxies[1])).name, "spawn point 2");
  EXPECT_EQ(guest_ref<ProxyObject>(resolve_handle(proxies[1])).mode, 3);
  EXPECT_EQ(guest_ref<ProxyObject>(resolve_handle(proxies[1])).item_index, 1u);
  EXPECT_EQ(guest_ref<WorldObjectHead>(resolve_handle(proxies[1])).position[0], 2.0f);
  GuestStackFrame frame;
  {
    // Each proxy is turned as its own point is (the second point turned a quarter about y).
    const Mat3 quarter = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    const uint32_t turned = load({.points = {{{3, 0, 0}}, {{4, 0, 0}, quarter}}});
    std::vector<uint32_t> two;
    world_for_each_child(turned, [&](uint32_t c) { two.push_back(c); });
    ASSERT_EQ(two.size(), 2u);
    const float* first = guest_ref<WorldObjectHead>(resolve_handle(two[0])).orientation;
    const float* second = guest_ref<WorldObjectHead>(resolve_handle(two[1])).orientation;
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(first[k], level::IDENTITY.m[k / 3][k % 3], 1e-5f) << k;
      EXPECT_NEAR(second[k], quarter.m[k / 3][k % 3], 1e-5f) << k;
    }
  }
  const uint32_t to = frame.alloc(12);
  guest_write(to, Vec3{5, 6, 7});
  group11_move_to_position(proxies[1], to);
  EXPECT_EQ(guest_read<SpawnPoint>(sp(h).points + sizeof(SpawnPoint)).position.y, 6.0f);
  // Moved while not paused: the point stays.
  world_pause() = 0;
  guest_write(to, Vec3{9, 9, 9});
  group11_move_to_position(proxies[1], to);
  EXPECT_EQ(guest_read<SpawnPoint>(sp(h).points + sizeof(SpawnPoint)).position.y, 6.0f);
  // Moving the spawner with its points carries them along.
  guest_write(to, Vec3{10, 0, 0});
  world15_move_with_points(h, resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET, to);
  EXPECT_EQ(guest_read<SpawnPoint>(sp(h).points).position.x, 11.0f);
  EXPECT_EQ(guest_ref<WorldObjectHead>(resolve_handle(h)).position[0], 10.0f);
  // Every point moves by the spawner's own move, on each axis (from a place off every axis).
  guest_write(to, Vec3{12, 1, 6});
  world15_move_with_points(h, resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET, to);
  const Vec3 p0 = guest_read<SpawnPoint>(sp(h).points).position;
  const Vec3 p1 = guest_read<SpawnPoint>(sp(h).points + sizeof(SpawnPoint)).position;
  guest_write(to, Vec3{16, -2, 14});
  world15_move_with_points(h, resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET, to);
  const Vec3 q0 = guest_read<SpawnPoint>(sp(h).points).position;
  const Vec3 q1 = guest_read<SpawnPoint>(sp(h).points + sizeof(SpawnPoint)).position;
  EXPECT_EQ(q0.x, p0.x + 4);
  EXPECT_EQ(q0.y, p0.y - 3);
  EXPECT_EQ(q0.z, p0.z + 8);
  EXPECT_EQ(q1.x, p1.x + 4);
  EXPECT_EQ(q1.y, p1.y - 3);
  EXPECT_EQ(q1.z, p1.z + 8);
}

}  // namespace

// ---------------------------------------------------------------- a level through the frame loop
namespace {

uint64_t g_reads = 0;
uint64_t level_counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }
std::function<bool(int)> g_script;
int g_frame = 0;
void spawner_level_update() { update_all_objects(); }
void spawner_level_frame() {
  if (g_script(++g_frame)) quit_requested() = 1;
}
void spawner_level_render() {}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(spawner_level_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(spawner_level_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(spawner_level_render, cdecl);

namespace {

class UnitSpawnerLevel : public UnitSpawnerTest {
 protected:
  void SetUp() override {
    UnitSpawnerTest::SetUp();
    frame_loop_reset();
    performance_counter_stand_in_for_tests(&level_counter);
    init_system_services();
    g_reads = 0;
    g_frame = 0;
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    UnitSpawnerTest::TearDown();
  }
};

// A level stream made by the level builder holds a timed spawner (one event a second, four units
// in its life) over a flat terrain at height 12. Loaded through the record reader and run by the
// frame loop, each event makes a unit of a class placed on the terrain at the first point (lifted
// to stand its height of 2 above the ground) and one of a class that is not at the second (left
// where the point is); the units get unit records and the spawner's queries count them; a unit
// killed by damage leaves the list at once, and the spawner is switched off at its limit.
TEST_F(UnitSpawnerLevel, ASpawnerFromLevelDataMakesUnitsOnTheTerrainThatLeaveItsListWhenDestroyed) {
  add_test_class(B, {.block = make_class_block({.hit_points_max = 50, .collision_radius = 2, .class_value = 1})});
  add_test_class(C, {.block = make_class_block({.hit_points_max = 80, .collision_radius = 2, .class_value = 0})});
  ASSERT_NE(make_flat_terrain_object(12.0f), 0u);
  LevelStreamWriter w;
  level::write_entry(w, level::unit_spawner({.name = "gate"}, {.unit_class = {B, C, -1},
                                                                .unit_count = {1, 1, 0},
                                                                .side = 1,
                                                                .limit = 4,
                                                                .spawn_mode = 3,
                                                                .points = points({{-4, -10, 2}, {5, -10, -3}}),
                                                                .interval = 1}));
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t h = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(resolve_handle(h), 0u);

  struct Seen {
    size_t first_event = 0, both_events = 0;
    Vec3 at[2]{};
    int32_t used_before = 0, used_after = 0, live_after = 0;
    uint32_t entry_after = 1, other_entry = 0, state_at_end = 0, records = 0;
  } seen;
  constexpr int FIRST = 3, SECOND = 40, KILL = 41, END = 45;
  g_script = [&](int frame) {
    if (frame == FIRST) {
      seen.first_event = listed(h).size();
      for (int i = 0; i < 2; ++i) seen.at[i] = body(sp(h).units[i]).position;
    }
    if (frame == SECOND) {
      seen.both_events = listed(h).size();
      seen.used_before = world15_count_used(h);
      for (const uint32_t u : listed(h)) seen.records += body(u).actor_info_index >= 0 && record_of(u).owner == u;
    }
    if (frame == KILL) {
      GuestStackFrame f;
      const uint32_t payload = f.alloc(sizeof(DamagePayload));
      guest_write(payload, DamagePayload{0, 0, 1000.0f, 0, {}, {}});
      send_message(MSG_DAMAGE, 0, sp(h).units[1], payload, sizeof(DamagePayload));
      seen.used_after = world15_count_used(h);
      seen.live_after = sp(h).live_count;
      seen.entry_after = sp(h).units[1];
      seen.other_entry = sp(h).units[2];
    }
    if (frame == END) seen.state_at_end = sp(h).base.head.switch_state;
    return frame == END;
  };
  run_frame_loop(spawner_level_update_routine_word(), spawner_level_frame_routine_word(),
                 spawner_level_render_routine_word());
  ASSERT_EQ(g_frame, END);

  EXPECT_EQ(seen.first_event, 2u);  // the first event at the first step after loading
  EXPECT_EQ(seen.at[0].x, -4.0f);
  EXPECT_EQ(seen.at[0].y, 14.0f);  // on the terrain
  EXPECT_EQ(seen.at[0].z, 2.0f);
  EXPECT_EQ(seen.at[1].x, 5.0f);
  EXPECT_EQ(seen.at[1].y, -10.0f);  // a class not placed on the terrain keeps the point's height
  EXPECT_EQ(seen.both_events, 4u);  // the second a second later; then the limit
  EXPECT_EQ(seen.used_before, 4);
  EXPECT_EQ(seen.records, 4u);
  EXPECT_EQ(seen.entry_after, 0u);
  EXPECT_EQ(seen.used_after, 3);
  EXPECT_EQ(seen.live_after, 3);
  EXPECT_NE(seen.other_entry, 0u);
  EXPECT_EQ(world15_limit_reached(h), 1u);
  EXPECT_EQ(seen.state_at_end, 2u);
}

}  // namespace
