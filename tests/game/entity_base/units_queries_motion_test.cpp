// The unit record table (allocation, iteration, release in its order, reset, the kind index and
// the binding of an entity), the object queries that answer for a handle of any group, and the
// motion frame's hand-over, body basis and servo form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/control_pipelines/motion_frame.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/players.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::string> g_release;
// Kind 2's last pattern slot: the release below gives it up.
constexpr uint32_t KIND2_SLOT5 = PATTERN_SLOT_COUNTS_2_ADDR + 5 * 4;
void free_hook(uint32_t record) {
  // The group's hook runs while the record still holds its pattern slot and its route.
  g_release.push_back("hook " + std::to_string(guest_read<int32_t>(KIND2_SLOT5)) +
                      (guest_ref<ActorInfoRecord>(record).route ? " routed" : ""));
  guest_ref<ActorInfoRecord>(record).group = 0;
}
constexpr uint32_t ROUTE = 0x1234;  // a path handle that names no object

class UnitTable : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_release.clear();
    guest_write<uint32_t>(ACTOR_INFO_FREE_HOOK_ADDR,
                          dispatch_register_synthetic(&guest_adapter<&free_hook, guest_conv_cdecl>, "free hook"));
  }
  uint32_t table() const { return ACTOR_INFO_TABLE_ADDR; }
  // Allocates from a template of `kind`; the slot, or -1.
  int32_t alloc(int32_t kind = 3) {
    GuestStackFrame f;
    const uint32_t t = f.alloc(sizeof(ActorInfoRecord));
    actor_info_init(t);
    guest_ref<ActorInfoRecord>(t).kind = kind;
    guest_ref<ActorInfoRecord>(t).owner = 0x1000 + static_cast<uint32_t>(kind);
    const uint32_t made = actor_info_alloc_slot(table(), t);
    EXPECT_TRUE(made == 0 || made == 1) << made;  // the answer is 1 or 0
    return made ? guest_ref<ActorInfoRecord>(t).own_index : -1;
  }
  ActorInfoRecord& rec(int32_t slot) { return units().records[slot]; }
};

TEST_F(UnitTable, AllocationTakesTheLowestFreeSlotUntilTheTableIsFull) {
  for (int32_t i = 0; i < 38; ++i) ASSERT_EQ(alloc(), i);
  EXPECT_EQ(units().live_count, 38);
  EXPECT_EQ(rec(24).think_offset, 24u);
  EXPECT_EQ(rec(25).think_offset, 0u);
  EXPECT_EQ(rec(30).think_offset, 5u);
  EXPECT_EQ(rec(30).owner, 0x1003u);  // the template's words, copied
  // Full: 0, and the template keeps its own index and think offset.
  GuestStackFrame f;
  const uint32_t t = f.alloc(sizeof(ActorInfoRecord));
  actor_info_init(t);
  guest_ref<ActorInfoRecord>(t).own_index = 77;
  guest_ref<ActorInfoRecord>(t).think_offset = 9;
  EXPECT_EQ(actor_info_alloc_slot(table(), t), 0u);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(t).own_index, 77);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(t).think_offset, 9u);
  // A freed slot is the next one taken; the target lists are rebuilt on the next frame.
  guest_write<uint32_t>(TARGET_REBUILD_REQUEST_ADDR, 0);
  EXPECT_EQ(actor_info_free(table(), 12), 1u);
  EXPECT_EQ(guest_read<uint32_t>(TARGET_REBUILD_REQUEST_ADDR), 1u);
  EXPECT_EQ(units().live_count, 37);
  EXPECT_EQ(alloc(), 12);
}

TEST_F(UnitTable, IterationVisitsTheLiveRecordsAndStaysAtTheEnd) {
  for (int32_t i = 0; i < 38; ++i) alloc();
  for (int32_t i = 0; i < 38; ++i)
    if (i != 3 && i != 37) actor_info_free(table(), static_cast<uint32_t>(i));
  std::vector<int32_t> seen;
  for (uint32_t r = actor_info_first(table()); r; r = actor_info_next(table()))
    seen.push_back(guest_ref<ActorInfoRecord>(r).own_index);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 37}));
  EXPECT_EQ(units().cursor, 38);
  EXPECT_EQ(actor_info_next(table()), 0u);
  // The cursor past the end names no record: releasing the current one releases nothing.
  EXPECT_EQ(actor_info_release_current(table()), 0u);
  EXPECT_EQ(units().live_count, 2);
  actor_info_free(table(), 3);
  EXPECT_EQ(actor_info_first(table()), table() + 37 * sizeof(ActorInfoRecord));
  EXPECT_EQ(units().cursor, 37);
  // After the table init every record is free but keeps its other words.
  actor_info_table_init(table());
  EXPECT_EQ(actor_info_first(table()), 0u);
  EXPECT_EQ(rec(37).owner, 0x1003u);
  // Slots outside 0..37, unsigned.
  EXPECT_EQ(actor_info_by_index(table(), static_cast<uint32_t>(-1)), 0u);
  EXPECT_EQ(actor_info_by_index(table(), 38), 0u);
  guest_ref<ActorInfoTable>(table()).cursor = 5;
  EXPECT_EQ(actor_info_free(table(), 38), 0u);
  EXPECT_EQ(guest_ref<ActorInfoTable>(table()).cursor, 5);  // a slot outside the table moves nothing
  // No table: nothing is found, freed or released.
  EXPECT_EQ(actor_info_first(0), 0u);
  EXPECT_EQ(actor_info_next(0), 0u);
  EXPECT_EQ(actor_info_free(0, 3), 0u);
  EXPECT_EQ(actor_info_release_current(0), 0u);
}

TEST_F(UnitTable, ReleaseGivesBackTheDefinitionThenTheGroupThenThePatternSlotThenTheRoute) {
  const int32_t s = alloc();
  ASSERT_EQ(actor_def_alloc(h2g(&rec(s))), 1u);
  const int32_t definition = rec(s).definition;
  rec(s).group = 0x5000;
  rec(s).usage_set = 2;
  rec(s).usage_index = 5;
  rec(s).route = ROUTE;
  guest_write<int32_t>(KIND2_SLOT5, 1);
  EXPECT_EQ(actor_info_free(table(), static_cast<uint32_t>(s)), 1u);
  // The definition goes first: the group's hook already sees the record without one.
  EXPECT_EQ(g_release, (std::vector<std::string>{"hook 1 routed"}));
  EXPECT_EQ(guest_read<int32_t>(KIND2_SLOT5), 0);
  EXPECT_EQ(rec(s).usage_set, -1);
  EXPECT_EQ(rec(s).route, 0u);
  EXPECT_EQ(rec(s).previous_route, ROUTE);
  EXPECT_EQ(rec(s).own_index, -1);
  EXPECT_EQ(rec(s).definition, -1);
  EXPECT_EQ(actor_definition(static_cast<uint32_t>(definition)).in_use, 0u);
  EXPECT_EQ(guest_read<int32_t>(ACTOR_DEF_USED_COUNT_ADDR), 0);
  EXPECT_EQ(rec(s).usage_index, 0);
  EXPECT_EQ(units().live_count, 0);
  // Releasing the free slot again gives back only what it still holds and leaves the count.
  g_release.clear();
  alloc();  // slot 0 live again; the freed record below is slot 1
  const int32_t t = alloc();
  actor_info_free(table(), static_cast<uint32_t>(t));
  const int32_t live = units().live_count;
  g_release.clear();
  rec(t).definition = -1;
  rec(t).route = ROUTE;
  guest_write<int32_t>(KIND2_SLOT5, 1);
  EXPECT_EQ(actor_info_free(table(), static_cast<uint32_t>(t)), 1u);
  EXPECT_EQ(units().live_count, live);
  EXPECT_EQ(guest_read<int32_t>(KIND2_SLOT5), 1);  // it held no slot any more
  EXPECT_EQ(rec(t).route, 0u);
}

TEST_F(UnitTable, TheResetReleasesEverySlotWithoutDetachingRoutes) {
  // A record never taken holds zeros, definition 0 among them: every slot names none here.
  for (ActorInfoRecord& r : units().records) r.definition = -1;
  alloc();
  alloc();
  ASSERT_EQ(actor_def_alloc(h2g(&rec(0))), 1u);
  units().active_groups = 0x3;
  rec(1).route = ROUTE;
  actor_info_reset_all(table());
  EXPECT_EQ(rec(1).route, ROUTE);
  for (const ActorInfoRecord& r : units().records) EXPECT_EQ(r.usage_set, -1);  // every slot given up
  EXPECT_EQ(rec(0).definition, -1);
  EXPECT_EQ(guest_read<int32_t>(ACTOR_DEF_USED_COUNT_ADDR), 0);
  EXPECT_EQ(units().live_count, 0);
  EXPECT_EQ(units().cursor, 0);
  EXPECT_EQ(units().active_groups, 0xFFFFFFFFu);
  // The guard is down again: a later release detaches.
  alloc();
  g_release.clear();
  rec(0).definition = -1;
  rec(0).route = ROUTE;
  actor_info_free(table(), 0);
  EXPECT_EQ(rec(0).route, 0u);
}

// The release detaches a record only when it is on a route or has a walk bit (reverse, the
// 0x400 mode, bounce, loop, hold) set: only then is its marker route emptied.
TEST_F(UnitTable, ReleaseEmptiesTheMarkerRouteOnlyOfARecordOnARouteOrWalking) {
  const struct {
    uint32_t status, route;
    bool emptied;
  } cases[] = {{0, 0, false},    {0x40, 0, false},  {0x200, 0, true},   {0x400, 0, true},
               {0x800, 0, true}, {0x1000, 0, true}, {0x20000, 0, true}, {0, ROUTE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.route);
    const int32_t s = alloc();
    rec(s).status = c.status;
    rec(s).route = c.route;
    rec(s).path.entry_count = 3;
    rec(s).path.destination = {4, -5, 6};
    ASSERT_EQ(actor_info_free(table(), static_cast<uint32_t>(s)), 1u);
    EXPECT_EQ(rec(s).path.entry_count, c.emptied ? 0u : 3u);
    EXPECT_EQ(rec(s).path.destination.y, c.emptied ? 0.0f : -5.0f);
  }
}

// A fresh record over old bytes: zeroed, with the defaults its fields start from (a free slot's
// own index, no definition, template, usage or command place, side 2, kind 3).
TEST_F(UnitTable, InitGivesEveryDefaultWhateverTheRecordHeld) {
  GuestStackFrame f;
  const uint32_t r = f.alloc(sizeof(ActorInfoRecord));
  std::memset(g2h(r), 0xA5, sizeof(ActorInfoRecord));
  actor_info_init(r);
  const ActorInfoRecord& x = guest_ref<ActorInfoRecord>(r);
  const struct {
    const char* field;
    int64_t have, want;
  } cases[] = {
      {"flags", x.flags, 1},
      {"activity_groups", x.activity_groups, 1},
      {"kind", x.kind, 3},
      {"kind_index", x.kind_index, 2},
      {"own_index", x.own_index, -1},
      {"target_class_slot", x.target_class_slot, -1},
      {"definition", x.definition, -1},
      {"side", x.side, 2},
      {"usage_index", x.usage_index, -1},
      {"command_row", x.command_row, -1},
      {"command_column", x.command_column, -1},
      {"template_index", x.template_index, -1},
      {"owner", x.owner, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.have, c.want) << c.field;
}

TEST_F(UnitTable, TheKindIndexRunsFromZeroToFourAndIsDerivedNotCopied) {
  // Kinds 1..5 give the indices 0..4 (the offset +0x38 is an index, not a selector from 1).
  const int32_t want[] = {0, 0, 1, 2, 3, 4};
  for (int32_t kind = 0; kind <= 5; ++kind) {
    const int32_t s = alloc(kind);
    EXPECT_EQ(rec(s).kind_index, want[kind]) << kind;
  }
  // Outside 0..5 the index stays.
  GuestStackFrame f;
  const uint32_t r = f.alloc(sizeof(ActorInfoRecord));
  actor_info_init(r);
  ActorInfoRecord& x = guest_ref<ActorInfoRecord>(r);
  x.kind_index = 9;
  for (int32_t kind : {-1, 6}) {
    x.kind = kind;
    unit_set_kind_index(r);
    EXPECT_EQ(x.kind_index, 9) << kind;
  }
  // The copy derives the destination's index from the copied kind.
  x.kind = 5;
  x.kind_index = 0;
  const uint32_t d = f.alloc(sizeof(ActorInfoRecord));
  actor_info_copy_template(d, r);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(d).kind_index, 4);
  // Without a source the destination stays as it was.
  actor_info_copy_template(d, 0);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(d).kind, 5);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(d).kind_index, 4);
}

TEST_F(UnitTable, BindingAndTheTimer) {
  const uint32_t e = spawn({.side = 3});
  const int32_t s = alloc();
  rec(s).side = -1;
  entity_bind_actor_info(e, resolve_handle(e), table() + static_cast<uint32_t>(s) * sizeof(ActorInfoRecord));
  EXPECT_EQ(body(e).actor_info_index, s);
  EXPECT_EQ(body(e).side, -1);
  EXPECT_EQ(actor_info_record(e, resolve_handle(e)), table() + static_cast<uint32_t>(s) * sizeof(ActorInfoRecord));
  EXPECT_EQ(actor_info_record(e, 0), 0u);  // a handle without a body has no record
  entity_bind_actor_info(e, resolve_handle(e), 0);
  EXPECT_EQ(body(e).actor_info_index, -1);
  EXPECT_EQ(body(e).side, 0);
  EXPECT_EQ(actor_info_record(e, resolve_handle(e)), 0u);
  rec(s).steps_a = 4;
  rec(s).status = 0x7;
  game_clock_ms() = 1234;
  reset_object_timer(table() + static_cast<uint32_t>(s) * sizeof(ActorInfoRecord));
  EXPECT_EQ(rec(s).steps_a, 0u);
  EXPECT_EQ(rec(s).status, 0x5u);
  EXPECT_EQ(rec(s).stamp_ms, 1234u);
  uint32_t word = 0x0F;
  const uint32_t w = crt_calloc(1, 4);
  guest_write(w, word);
  EXPECT_EQ(set_or_clear_bits(w, 0x30, 1), w);
  EXPECT_EQ(guest_read<uint32_t>(w), 0x3Fu);
  set_or_clear_bits(w, 0x11, 0);
  EXPECT_EQ(guest_read<uint32_t>(w), 0x2Eu);
  EXPECT_EQ(set_or_clear_bits(0, 1, 1), 0u);
}

// ---------------------------------------------------------------- object queries
class Queries : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    add_test_class(TEST_CLASS, {.block = make_class_block({.hit_points_max = 100, .class_value = 0x77}),
                                .make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
    entity_ = spawn({.position = {1, 2, 3}, .hit_points = 40, .side = 3});
    body(entity_).reference_point = {5, 5, 5};
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
    controller_ = create(PLAYER_GROUP, 0);
    guest_write<uint32_t>(resolve_handle(controller_) + player_field::TARGET, entity_);
    add_registry(5, 2, 0);
    add_class(5, 0, 0x100);
    group5_ = create(5, 0);
    const uint32_t g = resolve_handle(group5_);
    guest_write(g + 0x00, Vec3{7, 0, 0});
    guest_write(g + 0x34, 10.0f);
    guest_write(g + 0x38, 50.0f);
    guest_write<int32_t>(g + 0x3C, 3);
    add_registry(6, 2, 0);
    add_class(6, 0, 0x100);
    prop_ = create(6, 0);
    const uint32_t p = resolve_handle(prop_);
    const uint32_t data = crt_calloc(1, 8), base = data + 4;
    guest_write(base, 80.0f);
    guest_write(data, base);
    guest_write(p + 0x00, data);
    guest_write(p + 0x0C, Vec3{8, 0, 0});
    guest_write(p + 0x48, 30.0f);
    guest_write<uint32_t>(p + 0x54, 0xABC);
    add_world_class(2);
    world_ = make_world_object(2, "post", 9, 0, 0);
  }
  Vec3 position(uint32_t h, uint32_t* found) {
    GuestStackFrame f;
    const uint32_t out = f.alloc(sizeof(Vec3));
    guest_write(out, Vec3{-7, -7, -7});
    *found = object_get_position(h, out);
    return guest_read<Vec3>(out);
  }
  Vec3 placement(uint32_t h, uint32_t* found) {
    GuestStackFrame f;
    const uint32_t out = f.alloc(sizeof(Vec3));
    guest_write(out, Vec3{-7, -7, -7});
    *found = object_get_placement(h, out);
    return guest_read<Vec3>(out);
  }
  Vec3 forward(uint32_t h) {
    GuestStackFrame f;
    const uint32_t out = f.alloc(sizeof(Vec3));
    guest_write(out, Vec3{-7, -7, -7});
    EXPECT_EQ(object_forward_vector(h, out), 0u);
    return guest_read<Vec3>(out);
  }
  uint32_t entity_ = 0, controller_ = 0, group5_ = 0, prop_ = 0, world_ = 0;
};

uint32_t handle_of_group(uint32_t group) { return group << 18 | 0x00800000u; }

TEST_F(Queries, EachGroupAnswersFromItsOwnRecord) {
  struct Case {
    const char* what;
    uint32_t handle;
    uint32_t alive;
    uint32_t found;
    float x;  // the position's x when found
    float now, most;
    int32_t side;
  } cases[] = {
      {"entity", entity_, 1, 1, 1, 40, 100, 3},
      {"controller: its entity", controller_, 1, 1, 1, 40, 100, 3},
      {"group 5", group5_, 1, 1, 7, 10, 150, 1},
      {"prop", prop_, 1, 1, 8, 30, 80, 0},
      {"world object", world_, 1, 1, 9, 1, 1, 0},
      {"weapon", handle_of_group(3), 1, 0, -7, 1, 1, 0},
      {"handle 0", 0, 0, 0, -7, 0, 0, 0},
      {"group 12", handle_of_group(12), 0, 0, -7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_object_alive(c.handle), c.alive);
    uint32_t found = 9;
    EXPECT_EQ(position(c.handle, &found).x, c.x);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(object_group_value_b(c.handle).to_float(), c.now);
    EXPECT_EQ(object_group_value_a(c.handle).to_float(), c.most);
    EXPECT_EQ(object_side(c.handle), c.side);
  }
  // The groups that keep no liveness all count as alive, whatever the handle; groups 0 and 12
  // are no groups.
  for (const uint32_t g : {0u, 3u, 4u, 7u, 8u, 9u, 10u, 12u}) {
    const uint32_t alive = g == 0 || g == 12 ? 0 : 1;
    EXPECT_EQ(is_object_alive(handle_of_group(g) | 0x1234u), alive) << g;
  }
  EXPECT_EQ(object_class_value(entity_), 0x77u);
  EXPECT_EQ(object_class_value(controller_), 0x77u);
  EXPECT_EQ(object_class_value(prop_), 0u);
  // A class block without the class value's entry gives 0.
  EntityClassBlock& cb = guest_ref<EntityClassBlock>(body(entity_).class_block);
  const uint32_t entry = cb.class_value;
  cb.class_value = 0;
  EXPECT_EQ(object_class_value(entity_), 0u);
  cb.class_value = entry;
  // An entity without a class block gives 0 too, whatever the low guest words hold.
  const uint32_t block = body(entity_).class_block;
  const uint32_t low = guest_read<uint32_t>(1);
  guest_write<uint32_t>(1, 0x5Au);
  body(entity_).class_block = 0;
  EXPECT_EQ(object_class_value(entity_), 0u);
  body(entity_).class_block = block;
  guest_write<uint32_t>(1, low);
  EXPECT_EQ(object_get_scene_instance(entity_), body(entity_).model);
  EXPECT_EQ(object_get_scene_instance(prop_), 0xABCu);
  EXPECT_EQ(object_get_scene_instance(0), 0u);
  // Placement and orientation serve groups 1 to 6 only.
  uint32_t found = 9;
  EXPECT_EQ(placement(world_, &found).x, -7.0f);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(placement(group5_, &found).x, 7.0f);
  EXPECT_EQ(placement(prop_, &found).x, 8.0f);
}

// A weapon (group 3) or effect (group 4) that resolves to a record of its own still has no
// position, placement, orientation or scene instance: every query answers 0 and leaves its output.
TEST_F(Queries, AResolvingWeaponOrEffectAnswersNoPointOrOrientation) {
  for (const uint32_t g : {3u, 4u}) {
    SCOPED_TRACE(g);
    add_registry(g, 2, 0);
    add_class(g, 0, 0x100);
    const uint32_t h = create(g, 0);
    ASSERT_NE(resolve_handle(h), 0u);
    guest_write(resolve_handle(h), Vec3{4, 5, 6});
    EXPECT_EQ(is_object_alive(h), 1u);
    uint32_t found = 9;
    EXPECT_EQ(position(h, &found).x, -7.0f);
    EXPECT_EQ(found, 0u);
    found = 9;
    EXPECT_EQ(placement(h, &found).x, -7.0f);
    EXPECT_EQ(found, 0u);
    GuestStackFrame f;
    const uint32_t m = f.alloc(sizeof(Mat3));
    guest_write<float>(m, -7.0f);
    EXPECT_EQ(object_get_orientation(h, m), 0u);
    EXPECT_EQ(guest_read<float>(m), -7.0f);
    EXPECT_EQ(object_get_scene_instance(h), 0u);
  }
}

// A point list (world classes 14 and 15) answers the first of its points, read from the list at
// +0xD0 (a count, then the array's address at +8); a list without points or without an array
// answers nothing. Another world class answers its own position.
TEST_F(Queries, APointListAnswersItsFirstPoint) {
  const uint32_t points = crt_calloc(2, sizeof(Vec3));
  guest_write(points, Vec3{11, -12, 13});
  guest_write(points + sizeof(Vec3), Vec3{21, 22, 23});
  for (const uint32_t cls : {14u, 15u}) {
    add_world_class(cls);
    const uint32_t list = make_world_object(cls, "route", 40, 50, 60);
    const uint32_t body = resolve_handle(list);
    const struct {
      int32_t count;
      uint32_t array;
      uint32_t found;
      Vec3 want;
    } cases[] = {
        {2, points, 1, {11, -12, 13}},
        {1, points + 12u, 1, {21, 22, 23}},  // an array that starts at the second point
        {0, points, 0, {-7, -7, -7}},
        {2, 0, 0, {-7, -7, -7}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << cls << " " << c.count << " " << c.array);
      guest_write<int32_t>(body + 0xD0, c.count);
      guest_write<uint32_t>(body + 0xD8, c.array);
      uint32_t found = 9;
      const Vec3 got = position(list, &found);
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(got.x, c.want.x);
      EXPECT_EQ(got.y, c.want.y);
      EXPECT_EQ(got.z, c.want.z);
    }
  }
}

// The orientation comes from each group's own record: the entity's (a controller's through its
// entity), a group-5 object's and a prop's; groups past 6 and objects without one answer nothing.
TEST_F(Queries, OrientationIsCopiedFromEachGroupsOwnRecord) {
  const auto matrix = [](float base) {
    Mat3 m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] = base + static_cast<float>(3 * r + c);
    return m;
  };
  body(entity_).orientation = matrix(10);
  guest_write(resolve_handle(group5_) + 0x0C, matrix(20));
  guest_write(resolve_handle(prop_) + 0x18, matrix(30));
  // An effect object resolves but keeps no orientation (nor position) a query reads.
  add_effect_class(3);
  const uint32_t effect = spawn_with_params(3, 0, -1, 0, 0, 0, 0);
  ASSERT_NE(resolve_handle(effect), 0u);
  {
    GuestStackFrame f;
    const uint32_t out = f.alloc(sizeof(Vec3));
    guest_write(out, Vec3{-7, -7, -7});
    EXPECT_EQ(object_get_position(effect, out), 0u);
    EXPECT_EQ(guest_read<Vec3>(out).y, -7.0f);
  }
  const struct {
    const char* what;
    uint32_t handle;
    uint32_t found;
    float base;  // the first element read back (-7: untouched)
  } cases[] = {
      {"entity", entity_, 1, 10},      {"controller", controller_, 1, 10},
      {"group 5", group5_, 1, 20},     {"prop", prop_, 1, 30},
      {"world object", world_, 0, -7}, {"weapon", handle_of_group(3), 0, -7},
      {"effect", effect, 0, -7},       {"handle 0", 0, 0, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuestStackFrame f;
    const uint32_t out = f.alloc(sizeof(Mat3));
    Mat3 untouched;
    for (auto& row : untouched.m)
      for (float& v : row) v = -7;
    guest_write(out, untouched);
    EXPECT_EQ(object_get_orientation(c.handle, out), c.found);
    const Mat3 got = guest_read<Mat3>(out);
    const Mat3 want = c.found ? matrix(c.base) : untouched;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(got.m[r][k], want.m[r][k]) << r << " " << k;
  }
}

TEST_F(Queries, GroupFiveAndWorldObjectsAnswerTheirSceneInstanceByMessage) {
  // Their handlers report an instance word of their own (the group and slot index in it); an
  // entity or a prop is read from its record without a message.
  std::vector<uint32_t> asked;
  g_handler_behaviour = [&asked](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    const uint32_t h = guest_read<uint32_t>(record);
    if (m.id != MSG_GET_INSTANCE) return 1;
    asked.push_back(h);
    guest_write<uint32_t>(data, 0x5100000u | handle_group(h) << 8 | handle_index(h));
    return 1;
  };
  EXPECT_EQ(object_get_scene_instance(group5_), 0x5100500u | handle_index(group5_));
  EXPECT_EQ(object_get_scene_instance(world_), 0x5100B00u | handle_index(world_));
  EXPECT_EQ(asked, (std::vector<uint32_t>{group5_, world_}));
  EXPECT_EQ(object_get_scene_instance(prop_), 0xABCu);
  EXPECT_EQ(object_get_scene_instance(handle_of_group(3)), 0u);  // a weapon has none
  // A handler that leaves the message unanswered: no instance.
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord&, uint32_t) -> uint32_t { return 0; };
  EXPECT_EQ(object_get_scene_instance(world_), 0u);
}

TEST_F(Queries, AnEntityIsAliveOnlyAboveTheNeutralLevelAndNotFlaggedDead) {
  const struct {
    float hit_points;
    uint32_t flags;
    uint32_t alive;
  } cases[] = {{40, 0, 1}, {1e-30f, 0, 1}, {0, 0, 0}, {-1, 0, 0}, {NaN, 0, 0}, {50, 1, 0}};
  for (const auto& c : cases) {
    body(entity_).hit_points = c.hit_points;
    body(entity_).flags = c.flags;
    EXPECT_EQ(is_object_alive(entity_), c.alive) << c.hit_points << " " << c.flags;
    EXPECT_EQ(is_object_alive(controller_), c.alive) << c.hit_points;
  }
  // A dead entity and a controller of a dead one answer nothing.
  uint32_t found = 9;
  EXPECT_EQ(position(controller_, &found).x, -7.0f);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(object_group_value_b(controller_).to_float(), 0.0f);
  EXPECT_EQ(object_side(entity_), 0);
  // A group-5 object with NaN hit points is alive; a destroyed prop is not.
  guest_write(resolve_handle(group5_) + 0x34, NaN);
  EXPECT_EQ(is_object_alive(group5_), 1u);
  guest_write<uint32_t>(resolve_handle(prop_) + 0x08, 1);
  EXPECT_EQ(is_object_alive(prop_), 0u);
  EXPECT_EQ(position(prop_, &found).x, -7.0f);
  // A controller that follows nobody.
  guest_write<uint32_t>(resolve_handle(controller_) + player_field::TARGET, 0);
  EXPECT_EQ(is_object_alive(controller_), 0u);
}

TEST_F(Queries, PlacementPrefersTheReferencePointOutsideTheBandAroundZero) {
  uint32_t found = 0;
  EXPECT_EQ(placement(entity_, &found).x, 5.0f);
  body(entity_).reference_point = {0, 0, 0};
  EXPECT_EQ(placement(entity_, &found).x, 1.0f);  // a reference point never set: the position
  body(entity_).reference_point = {0, K_FLOAT_EPSILON(), 0};  // on the band's edge
  EXPECT_EQ(placement(entity_, &found).y, K_FLOAT_EPSILON());
  EXPECT_EQ(found, 1u);
  body(entity_).reference_point = {0, 0, K_FLOAT_NEG_EPSILON()};  // and on its lower edge
  EXPECT_EQ(placement(entity_, &found).z, K_FLOAT_NEG_EPSILON());
}

TEST_F(Queries, TheForwardVectorAndThePointListsOfWorldObjects) {
  const Vec3 f = forward(entity_);  // set-up gave the identity
  EXPECT_NEAR(f.x, 0, 1e-6f);
  EXPECT_NEAR(f.z, 1, 1e-6f);
  body(entity_).orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};  // forward along x
  const Vec3 g = forward(controller_);
  EXPECT_NEAR(g.x, 1, 1e-5f);
  EXPECT_NEAR(g.z, 0, 1e-5f);
  // Turned and pitched: the forward axis (0.48, 0.64, 0.6), the third column.
  body(entity_).orientation = Mat3{{{0.36f, -0.8f, 0.48f}, {0.48f, 0.6f, 0.64f}, {-0.8f, 0, 0.6f}}};
  const Vec3 h = forward(entity_);
  EXPECT_NEAR(h.x, 0.48f, 1e-5f);
  EXPECT_NEAR(h.y, 0.64f, 1e-5f);
  EXPECT_NEAR(h.z, 0.6f, 1e-5f);
  EXPECT_EQ(forward(world_).x, -7.0f);  // group 11 has no orientation
  EXPECT_EQ(forward(0).x, -7.0f);       // nor handle 0
  // A point-list world object stands at its first point, and nowhere without points.
  add_world_class(14);
  const uint32_t path = make_world_object(14, "path", 4, 4, 4);
  const uint32_t b = resolve_handle(path);
  uint32_t found = 9;
  EXPECT_EQ(position(path, &found).x, -7.0f);
  EXPECT_EQ(found, 0u);
  const uint32_t points = crt_calloc(2, 32);
  guest_write(points, Vec3{6, 6, 6});
  guest_write<uint32_t>(b + 0xD0, 2);
  guest_write<uint32_t>(b + 0xD8, points);
  EXPECT_EQ(position(path, &found).x, 6.0f);
  EXPECT_EQ(found, 1u);
}

// ---------------------------------------------------------------- motion frame
TEST_F(EntityTest, TheMotionFrameHandsOverTheFlagsAndTransposesTheOrientation) {
  const uint32_t e = spawn();
  EntityBase& b = body(e);
  b.motion_flags = 0x9;
  b.motion_flags_prev = 0x20;
  motion_flags_hand_over(resolve_handle(e));
  EXPECT_EQ(body(e).motion_flags_prev, 0x9u);
  EXPECT_EQ(body(e).motion_flags, 0u);
  body(e).orientation = Mat3{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  GuestStackFrame f;
  const uint32_t basis = f.alloc(sizeof(Mat3));
  motion_body_basis(basis, resolve_handle(e));
  const Mat3 t = guest_read<Mat3>(basis);
  EXPECT_EQ(t.m[0][1], 4.0f);  // row 0 is the right axis, column 0 of the orientation
  EXPECT_EQ(t.m[2][0], 3.0f);
  EXPECT_EQ(t.m[1][1], 5.0f);
}

TEST_F(EntityTest, TheServoHoldsToTheAcceleratingOrTheBrakingBound) {
  plant(MOTION_GAIN_ADDR, 2.0f);
  const struct {
    float mass, target, current, accelerate, brake, want;
  } cases[] = {
      {1, 10, 0, 5, 3, 5},    // from rest: accelerating
      {1, 10, 1, 5, 3, 5},    // along the motion
      {1, 4, 3, 5, 3, 2},     // inside the bound
      {1, -10, 2, 5, 3, -3},  // against the motion: braking
      {1, 0, -2, 5, 3, 3},
      {0.5f, -3, -1, 5, 3, -2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(motion_servo(F87(c.mass), F87(c.target), F87(c.current), F87(c.accelerate), F87(c.brake)).to_float(),
              c.want)
        << c.target << " " << c.current;
}

}  // namespace
