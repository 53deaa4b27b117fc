// A synthetic level stream through the group bases' loaders: player objects, entities of record
// versions 0, 8 and 10 with their unit records, a world object whose third child fails, a record
// of a newer version that is skipped, a script action with back-referenced targets, a child that
// refers back to its ancestor, and damaged group, class and index values.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/level_builder.h"

namespace {

constexpr uint32_t ENTITY_BODY = 0x300;
constexpr uint32_t INIT_COPY = 0x270;  // where the test entity keeps its creation record
// The unit records the entities take: the gameplay services' table.
constexpr uint32_t g_units = ACTOR_INFO_TABLE_ADDR;
uint32_t test_player_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) { return camera_load_record(stream, cls); }
GUEST_ROUTINE_SYNTHETIC(test_player_load, cdecl);

HandlerBehaviour g_base_behaviour;
uint32_t level_behaviour(uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) {
  const uint32_t handle = guest_read<uint32_t>(record);
  if (handle_group(handle) == PLAYER_GROUP && m.id == MSG_INIT)
    std::memcpy(g2h(record + 28), g2h(data), sizeof(PlayerObjectInitRecord));
  if (handle_group(handle) == ENTITY_GROUP && m.id == MSG_INIT) {
    std::memcpy(g2h(record + 28 + INIT_COPY), g2h(data), sizeof(EntityInitRecord));
    guest_write<uint32_t>(record + 28 + offsetof(EntityBase, actor_info_index), 0xFFFFFFFFu);
  }
  return g_base_behaviour(record, state, m, data);
}

class LevelWorld : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    g_base_behaviour = g_handler_behaviour;
    g_handler_behaviour = level_behaviour;
    actor_info_table_init(ACTOR_INFO_TABLE_ADDR);
    add_registry(PLAYER_GROUP, 1, 0);
    ClassTraits player;
    player.stream_load = test_player_load_routine_word();
    add_class(PLAYER_GROUP, 0, 1024, player);
    add_registry(ENTITY_GROUP, 78, 10);
    ClassTraits entity;
    entity.stream_load = guest_addr::entity_base_load;
    entity.visit = entity_visit_routine_word();
    add_class(ENTITY_GROUP, 3, ENTITY_BODY, entity);
    add_class(ENTITY_GROUP, 38, ENTITY_BODY, entity);
    add_world_class(1);
    add_world_class(2, false);  // no loader: its records yield 0
    add_registry(ACTION_GROUP, 37, 0);
    ClassTraits action;
    action.stream_load = group9_base_load_routine_word();
    action.visit = action_link_routine_word();
    add_class(ACTION_GROUP, 1, 80, action);
    player_count() = 0;
  }
  uint32_t unit(uint32_t i, uint32_t offset) { return guest_read<uint32_t>(g_units + sizeof(ActorInfoRecord) * i + offset); }
  uint32_t word(uint32_t handle, uint32_t offset) { return guest_read<uint32_t>(resolve_handle(handle) + offset); }
  const WorldObjectHead& world(uint32_t handle) { return guest_ref<WorldObjectHead>(resolve_handle(handle)); }
};

void write_player(LevelStreamWriter& w, uint32_t tag) {
  const size_t t = w.begin_record(PLAYER_GROUP, 0, 0, 0);
  for (int i = 0; i < 16; ++i) w.u32(tag);
  w.u32(0x68);
  w.u32(0x03);
  w.end_record(t);
}

// The entity part up to the side; `link` writes the nested record of the player object.
template <class Link>
void write_entity_head(LevelStreamWriter& w, int32_t v, Link link, uint32_t side) {
  w.u32(fbits(1)), w.u32(fbits(2)), w.u32(fbits(3));
  w.u32(0xDEAD);  // dropped
  w.u32(0x64);
  link();
  if (v >= 1) w.u32(side);
}

// A unit part: fields 2..31 as version v reads them; field values are 100 + field number.
void write_unit(LevelStreamWriter& w, int32_t v, uint32_t field30, uint32_t flags_field25) {
  w.u32(1);   // has a unit
  w.u32(7);   // definition
  for (uint32_t f = 3; f <= 8; ++f) w.u32(100 + f);
  for (int i = 0; i < 6; ++i) w.u32(fbits(0.5f));
  for (uint32_t f = 11; f <= 14; ++f) w.u32(100 + f);
  if (v == 0) w.u32(115);  // side
  w.u32(116);
  w.u32(117), w.u32(118), w.u32(0xFFFFFFFFu), w.u32(120), w.u32(121);  // 732 = -1: no template
  w.u32(1);  // flag: bit 2
  w.u32(0);  // rec +40: 0 becomes 1000
  w.u32(124);
  w.u32(flags_field25);
  w.absent();  // rec +112
  if (v >= 2) {
    w.absent();
    w.u32(128);
  }
  if (v >= 3) w.u32(129);
  if (v >= 4) w.u32(field30);
  if (v >= 6) w.u32(131);
}

}  // namespace

TEST_F(LevelWorld, ASyntheticLevelGivesTheExpectedHandlesTreesAndUnitWords) {
  LevelStreamWriter w;
  write_player(w, 0x11);  // list 0
  // Entity of version 0 (list 1): no side field, side read in the unit part.
  size_t t = w.begin_record(ENTITY_GROUP, 3, 0, 0);
  write_entity_head(w, 0, [&] { w.reference(0); }, 0);
  write_unit(w, 0, 0, 0x202);
  w.end_record(t);
  // Entity of version 8 (list 2): fields 6 and 7, no unit.
  t = w.begin_record(ENTITY_GROUP, 3, 8, 0);
  write_entity_head(w, 8, [&] { w.absent(); }, 1);
  w.u32(0x240), w.u32(0x260);
  w.u32(0);
  w.end_record(t);
  // Entity of version 10, class 38 (list 3): fields 6-8 and a unit of version 10.
  t = w.begin_record(ENTITY_GROUP, 38, 10, 0);
  write_entity_head(w, 10, [&] { w.reference(0); }, 0xFFFFFFFFu);
  w.u32(0x1240), w.u32(0x1260), w.u32(0x1244);
  write_unit(w, 10, 31, 0);
  w.end_record(t);
  // A world object (list 4) with three children: two world objects (list 5, 6) and a record of
  // a class without loader, which fails the parent's load after the first two are attached.
  t = w.begin_record(WORLD_GROUP, 1, 0, 0);
  write_world_body(w, "Parent", WORLD_FLAGS_DEFAULT, 3);
  for (const char* name : {"ChildA", "ChildB"}) {
    const size_t c = w.begin_record(WORLD_GROUP, 1, 0, 0);
    write_world_body(w, name, WORLD_FLAGS_DEFAULT, 0);
    w.end_record(c);
  }
  const size_t bad = w.begin_record(WORLD_GROUP, 2, 0, 0);
  w.end_record(bad);
  w.end_record(t);
  // An entity record of a newer group version: skipped whole.
  t = w.begin_record(ENTITY_GROUP, 3, 11, 0);
  write_entity_head(w, 10, [&] { w.absent(); }, 0);
  w.end_record(t);
  // A script action (list 7): targets a = the first entity, b = the player object, c none.
  t = w.begin_record(ACTION_GROUP, 1, 0, 0);
  for (int i = 0; i < 16; ++i) w.u32(0x41414141);
  w.reference(1);
  w.reference(0);
  w.absent();
  w.end_record(t);

  const uint32_t stream = make_memory_stream(w.bytes());
  std::vector<uint32_t> results;
  for (int i = 0; i < 7; ++i) results.push_back(load_object_record(stream));
  EXPECT_EQ(stream_remaining(stream), 0u);
  const uint32_t count = guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_COUNT_OFFSET);
  ASSERT_EQ(count, 8u);
  std::vector<uint32_t> list(count);
  std::memcpy(list.data(), g2h(guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET)), 4 * count);
  free_memory_stream(stream);

  // Handles: what each top-level record returned, and the stream's list in creation order.
  const uint32_t player = list[0], e0 = list[1], e8 = list[2], e10 = list[3], parent = list[4];
  EXPECT_EQ(results, (std::vector<uint32_t>{player, e0, e8, e10, 0, 0, list[7]}));
  EXPECT_EQ(handle_group(player), PLAYER_GROUP);
  EXPECT_EQ(handle_class(e10), 38u);
  EXPECT_EQ(handle_group(list[7]), ACTION_GROUP);
  EXPECT_EQ(player_count(), 1);

  // Player object: its creation record in stream order 64 bytes, then +68, then +0.
  const PlayerObjectInitRecord pr = guest_read<PlayerObjectInitRecord>(resolve_handle(player));
  EXPECT_EQ(pr.port, 0x03u);
  EXPECT_EQ(pr.record_word, 0x68u);
  EXPECT_EQ(pr.block[0], 0x11u);
  EXPECT_EQ(pr.block[63], 0u);

  // Entities: init records and the words read after creation.
  const EntityInitRecord i0 = guest_read<EntityInitRecord>(resolve_handle(e0) + INIT_COPY);
  EXPECT_EQ(i0.owner, player);
  EXPECT_EQ(i0.side, -1);
  EXPECT_EQ(i0.initial_state, 0x64u);
  EXPECT_EQ(i0.hit_points, 0.0f);
  EXPECT_EQ(i0.position.z, 3.0f);
  EXPECT_EQ(guest_read<EntityInitRecord>(resolve_handle(e8) + INIT_COPY).side, 1);
  EXPECT_EQ(guest_read<EntityInitRecord>(resolve_handle(e8) + INIT_COPY).owner, 0u);
  const std::vector<uint32_t> loaded = {offsetof(EntityBase, level_extra_a), offsetof(EntityBase, launch_request),
                                        offsetof(EntityBase, level_extra_b)};
  const std::vector<std::vector<uint32_t>> want = {{0, 0, 0}, {0x240, 0x260, 0}, {0x1240, 0x1260, 0x1244}};
  for (int e = 0; e < 3; ++e)
    for (int f = 0; f < 3; ++f) EXPECT_EQ(word(list[1 + e], loaded[f]), want[e][f]) << e << " " << f;

  // Unit words: version 0 takes the side from field 15 into the entity, defaults the later fields.
  EXPECT_EQ(guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).live_count, 2);
  EXPECT_EQ(word(e0, offsetof(EntityBase, actor_info_index)), 0u);
  EXPECT_EQ(word(e8, offsetof(EntityBase, actor_info_index)), 0xFFFFFFFFu);  // no unit: MSG_INIT's value stays
  EXPECT_EQ(word(e10, offsetof(EntityBase, actor_info_index)), 1u);
  EXPECT_EQ(unit(0, 68), e0);
  EXPECT_EQ(unit(0, 60), 7u);
  EXPECT_EQ(unit(1, 60), 7u);
  EXPECT_EQ(unit(0, 644), 0xFFFFFFFFu);
  EXPECT_EQ((std::vector<uint32_t>{unit(0, 56), unit(0, 52), unit(0, 44), unit(0, 36), unit(0, 48), unit(0, 80)}),
            (std::vector<uint32_t>{103, 104, 105, 106, 107, 108}));
  EXPECT_EQ(unit(0, 664), 115u);
  EXPECT_EQ(word(e0, offsetof(EntityBase, side)), 115u);
  EXPECT_EQ(unit(0, 40), 1000u);
  EXPECT_EQ(unit(0, 0), 0x4u);  // bit 1 cleared, bit 2 from the flag, bit 9 cleared (class 3)
  EXPECT_EQ(unit(0, 32), 1u);
  EXPECT_EQ(unit(0, 132), 0xFFFFFFFFu);
  EXPECT_EQ(unit(0, 672), 0u);
  EXPECT_EQ(unit(1, 132), 31u);  // version 10: 31 stays 31
  EXPECT_EQ(unit(1, 0), 0x204u);  // class 38 gets bit 9
  EXPECT_EQ(unit(1, 4), 128u);
  EXPECT_EQ(unit(1, 32), 129u);
  EXPECT_EQ(unit(1, 672), 131u);

  // The tree: the failing third child leaves the first two attached.
  const WorldObjectHead& p = world(parent);
  EXPECT_EQ(std::string(p.name), "Parent");
  EXPECT_EQ(p.position[2], 30.0f);  // the body's position overwrote the seed
  EXPECT_EQ(p.switch_state, 1u);
  EXPECT_EQ(p.first_child, list[5]);
  EXPECT_EQ(world(list[5]).next_sibling, list[6]);
  EXPECT_EQ(world(list[6]).prev_sibling, list[5]);
  EXPECT_EQ(world(list[6]).next_sibling, 0u);
  EXPECT_EQ(world(list[6]).parent, parent);
  EXPECT_EQ(group11_find_by_name([&] {
              GuestStackFrame f;
              const uint32_t n = f.alloc(8);
              std::memcpy(g2h(n), "childb", 7);
              return n;
            }()),
            list[6]);

  // The action's targets and its visit of them.
  const ScriptActionHead& a = guest_ref<ScriptActionHead>(resolve_handle(list[7]));
  EXPECT_EQ(a.target_a, e0);
  EXPECT_EQ(a.target_b, player);
  EXPECT_EQ(a.target_c, 0u);
}

// An entity whose class's pool has no room yields no object, and the stream goes on at the next
// record.
TEST_F(LevelWorld, AnEntityOfAFullPoolYieldsNoObjectAndTheNextRecordLoads) {
  desc(ENTITY_GROUP, 38).pool_limit = 0;  // an array that never grows: every create fails
  LevelStreamWriter w;
  const size_t t = w.begin_record(ENTITY_GROUP, 38, 8, 0);
  write_entity_head(w, 8, [&] { w.absent(); }, 1);
  w.u32(0x240), w.u32(0x260);
  w.u32(0);
  w.end_record(t);
  write_player(w, 0x22);
  const uint32_t stream = make_memory_stream(w.bytes());
  EXPECT_EQ(load_object_record(stream), 0u);
  const uint32_t player = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(player, 0u);
  EXPECT_EQ(handle_group(player), PLAYER_GROUP);
  EXPECT_EQ(guest_read<PlayerObjectInitRecord>(resolve_handle(player)).block[0], 0x22u);
}

TEST_F(LevelWorld, AChildReferringBackToItsAncestorIsRefusedAndWalksEnd) {
  // A (list 0) holds B (list 1), whose only child is a reference back to A.
  LevelStreamWriter w;
  size_t t = w.begin_record(WORLD_GROUP, 1, 0, 0);
  write_world_body(w, "A", WORLD_FLAGS_DEFAULT, 1);
  const size_t b = w.begin_record(WORLD_GROUP, 1, 0, 0);
  write_world_body(w, "B", WORLD_FLAGS_DEFAULT, 1);
  w.reference(0);
  w.end_record(b);
  w.end_record(t);
  const uint32_t stream = make_memory_stream(w.bytes());
  LogCapture log;
  const uint32_t a = load_object_record(stream);
  const uint32_t bh = guest_read<uint32_t>(guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET) + 4);
  free_memory_stream(stream);
  ASSERT_NE(a, 0u);
  // B took A as its child first; A's attach of B would then close the loop and is refused.
  EXPECT_EQ(world(bh).first_child, a);
  EXPECT_EQ(world(a).parent, bh);
  EXPECT_EQ(world(a).first_child, 0u);
  EXPECT_TRUE(log.contains("ancestor is refused"));
  EXPECT_EQ(group11_visit(bh, 0), 0u);
  destroy_object(bh);
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_EQ(resolve_handle(bh), 0u);
}

TEST_F(LevelWorld, DamagedGroupClassAndIndexValuesCreateNothingWrongAndLog) {
  LevelStreamWriter w;
  // Entity whose player-object record names group 31; one whose record names class 127 of the
  // world group; one whose reference lies beyond the object list.
  const std::vector<std::pair<int, int>> links = {{31, 0}, {WORLD_GROUP, 127}, {-1, 99}};
  for (const auto& [g, c] : links) {
    const size_t t = w.begin_record(ENTITY_GROUP, 3, 1, 0);
    write_entity_head(w, 1, [&, g = g, c = c] {
      if (g < 0) return w.reference(c);
      w.end_record(w.begin_record(static_cast<uint32_t>(g), static_cast<uint32_t>(c), 0, 0));
    }, 1);
    w.u32(0);
    w.end_record(t);
  }
  // A world object whose child count is far beyond the stream.
  size_t t = w.begin_record(WORLD_GROUP, 1, 0, 0);
  write_world_body(w, "Many", WORLD_FLAGS_DEFAULT, 0x7FFFFFFF);
  w.end_record(t);
  // Records of an unknown entity class and of group 0.
  w.end_record(w.begin_record(ENTITY_GROUP, 77, 0, 0));
  w.end_record(w.begin_record(0, 0, 0, 0));
  const uint32_t stream = make_memory_stream(w.bytes());
  LogCapture log;
  std::vector<uint32_t> results;
  while (stream_remaining(stream) > 0) results.push_back(load_object_record(stream));
  free_memory_stream(stream);
  ASSERT_EQ(results.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(results[i], 0u);
    EXPECT_EQ(guest_read<EntityInitRecord>(resolve_handle(results[i]) + INIT_COPY).owner, 0u) << i;
  }
  EXPECT_EQ(results[3], 0u);  // the world object exists, its load failed at the missing children
  EXPECT_EQ(results[4], 0u);
  EXPECT_EQ(results[5], 0u);
  // Only the three entities and the one world object were made.
  EXPECT_EQ(desc(ENTITY_GROUP, 3).live_count, 3);
  EXPECT_EQ(desc(WORLD_GROUP, 1).live_count, 1);
  // (The framework's log lines are rate-limited per process: each kind shows at least once.)
  EXPECT_TRUE(log.contains("unknown group"));
  EXPECT_TRUE(log.contains("unknown class"));
  EXPECT_TRUE(log.contains("reference beyond the object list"));
}

namespace {

// The level builder's object records through the group bases' own readers: a world tree, an
// entity of version 10 whose owner is a nested player object and whose unit block names a route,
// and an entity of version 0 whose unit block carries the side.
TEST_F(LevelWorld, TheLevelBuildersRecordsReadBackThroughTheGroupBases) {
  level::UnitBlock unit;
  unit.definition = 9;
  unit.kind = 4;
  unit.radius = 55;
  unit.placement_point = {1.5f, -2, 8};
  unit.group_value = 0.75f;
  unit.template_word_29c = 0x29C;
  unit.squad_id = 0x2E4;
  unit.flag = 1;
  unit.options = 0x20;
  unit.route = level::reference(0);  // the root world object
  unit.status = 0x40;
  unit.target_class_slot = 12;
  unit.template_word_2a0 = 0x2A0;
  level::UnitBlock old_unit;
  old_unit.side = -1;
  old_unit.range = 250;
  level::WorldObject root{.cls = 1, .name = "Root", .head_position = {0, 4, 0}};
  root.children = {level::world_object({.cls = 1, .name = "Leaf"})};
  const std::vector<level::Entry> records = {
      level::world_object(root),
      level::entity({.cls = 38, .position = {5, 6, 7}, .initial_state = 2,
                     .owner = level::player_object({.port = 1, .record_word = 0x77, .class_version = 0}), .side = 1,
                     .level_extra_a = 0xA, .launch_request = 0.5f, .level_extra_b = 0xB, .unit = unit}),
      level::entity({.cls = 3, .version = 0, .unit = old_unit}),
  };
  LevelStreamWriter w;
  for (const level::Entry& r : records) r(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  std::vector<uint32_t> results;
  for (size_t i = 0; i < records.size(); ++i) results.push_back(load_object_record(stream));
  EXPECT_EQ(stream_remaining(stream), 0u);
  std::vector<uint32_t> list(guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_COUNT_OFFSET));
  std::memcpy(list.data(), g2h(guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET)), 4 * list.size());
  free_memory_stream(stream);
  ASSERT_EQ(list.size(), 5u);  // root, leaf, player, the two entities
  const uint32_t tree = list[0], leaf = list[1], player = list[2], e10 = list[3], e0 = list[4];
  EXPECT_EQ(results, (std::vector<uint32_t>{tree, e10, e0}));

  EXPECT_EQ(std::string(world(tree).name), "Root");
  EXPECT_EQ(world(tree).position[1], 4.0f);
  EXPECT_EQ(world(tree).first_child, leaf);
  EXPECT_EQ(guest_read<PlayerObjectInitRecord>(resolve_handle(player)).record_word, 0x77u);
  EXPECT_EQ(guest_read<PlayerObjectInitRecord>(resolve_handle(player)).port, 1u);

  const EntityInitRecord init = guest_read<EntityInitRecord>(resolve_handle(e10) + INIT_COPY);
  EXPECT_EQ(init.owner, player);
  EXPECT_EQ(init.initial_state, 2u);
  EXPECT_EQ(init.side, 1);
  EXPECT_EQ(init.position.y, 6.0f);
  const EntityBase& b10 = guest_ref<EntityBase>(resolve_handle(e10));
  EXPECT_EQ(b10.level_extra_a, 0xAu);
  EXPECT_EQ(b10.launch_request, 0.5f);
  EXPECT_EQ(b10.level_extra_b, 0xBu);
  const ActorInfoRecord& u = guest_ref<ActorInfoRecord>(g_units);
  EXPECT_EQ(u.owner, e10);
  EXPECT_EQ(u.definition_template, 9);
  EXPECT_EQ(u.kind, 4);
  EXPECT_EQ(u.radius, 55);
  EXPECT_EQ(u.placement_point.x, 1.5f);
  EXPECT_EQ(u.group_value, 0.75f);
  EXPECT_EQ(u.template_word_29c, 0x29Cu);
  EXPECT_EQ(u.squad_id, 0x2E4u);
  EXPECT_EQ(u.options, 0x20u);
  EXPECT_EQ(u.range, 1000);  // 0 in unit data
  EXPECT_EQ(u.flags, 0x205u);  // the default 1, bit 2 from the flag, bit 9 for class 38
  EXPECT_EQ(u.route, tree);
  EXPECT_EQ(u.status, 0x40u);
  EXPECT_EQ(u.target_class_slot, 12);
  EXPECT_EQ(u.template_word_2a0, 0x2A0u);
  const ActorInfoRecord& old = guest_ref<ActorInfoRecord>(g_units + sizeof(ActorInfoRecord));
  EXPECT_EQ(old.owner, e0);
  EXPECT_EQ(old.side, -1);  // version 0: the side from the unit block, into the entity too
  EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(e0)).side, -1);
  EXPECT_EQ(old.range, 250);
  EXPECT_EQ(old.activity_groups, 1u);     // absent before version 3
  EXPECT_EQ(old.target_class_slot, -1);  // absent before version 4
}

// Loads `count` records from the writer's stream, each giving an object, to the stream's end.
void load_each(const LevelStreamWriter& w, size_t count) {
  const uint32_t stream = make_memory_stream(w.bytes());
  for (size_t i = 0; i < count; ++i) EXPECT_NE(load_object_record(stream), 0u) << "record " << i;
  EXPECT_EQ(stream_remaining(stream), 0u);
  free_memory_stream(stream);
}
const ActorInfoRecord& unit_record(size_t i) {
  return guest_ref<ActorInfoRecord>(g_units + static_cast<uint32_t>(i * sizeof(ActorInfoRecord)));
}

// Each field of the unit block is read from the version that brought it: the activity groups from
// version 3 (1 before), the template word from version 6 (0 before); every record is read to its end.
TEST_F(LevelWorld, UnitBlockFieldsAreReadFromTheVersionThatBroughtThem) {
  const int32_t versions[] = {2, 3, 4, 5, 6, 7};
  LevelStreamWriter w;
  for (const int32_t v : versions) {
    level::UnitBlock unit;
    unit.activity_groups = 0x30u + static_cast<uint32_t>(v);
    unit.template_word_2a0 = 0x600u + static_cast<uint32_t>(v);
    level::entity({.cls = 3, .version = v, .unit = unit})(w);
  }
  load_each(w, std::size(versions));
  for (size_t i = 0; i < std::size(versions); ++i) {
    const int32_t v = versions[i];
    SCOPED_TRACE(testing::Message() << "version " << v);
    const ActorInfoRecord& u = unit_record(i);
    EXPECT_EQ(u.activity_groups, v >= 3 ? 0x30u + static_cast<uint32_t>(v) : 1u);
    EXPECT_EQ(u.template_word_2a0, v >= 6 ? 0x600u + static_cast<uint32_t>(v) : 0u);
  }
}

// The unit flags as read: bit 1 always cleared, bit 2 set by the unit flag word and cleared
// without it, bit 9 only for class 38; the other bits kept as the record gives them.
TEST_F(LevelWorld, TheUnitFlagWordAndTheClassSetTheUnitFlags) {
  const struct {
    uint32_t cls, flag, flags, want;
  } cases[] = {{3, 0, 0x6, 0x0}, {3, 0, 0x201, 0x1}, {3, 9, 0x3, 0x5}, {38, 0, 0x8, 0x208}, {38, 1, 0x0, 0x204}};
  LevelStreamWriter w;
  for (const auto& c : cases) {
    level::UnitBlock unit;
    unit.flag = c.flag;
    unit.flags = c.flags;
    level::entity({.cls = c.cls, .unit = unit})(w);
  }
  load_each(w, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ActorInfoRecord& u = unit_record(i);
    EXPECT_EQ(u.flags, cases[i].want) << "case " << i;
  }
}

// Records before version 9 number the target classes from 31 on one lower than later ones do:
// such a slot moves up one as it is read.
TEST_F(LevelWorld, OlderRecordsTargetClassSlotsFrom31OnMoveUpOne) {
  const struct {
    int32_t version, slot, want;
  } cases[] = {{8, 30, 30}, {8, 31, 32}, {8, 40, 41}, {4, 31, 32}, {9, 31, 31}, {10, 33, 33}};
  LevelStreamWriter w;
  for (const auto& c : cases) {
    level::UnitBlock unit;
    unit.target_class_slot = c.slot;
    level::entity({.cls = 3, .version = c.version, .unit = unit})(w);
  }
  load_each(w, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ActorInfoRecord& u = unit_record(i);
    EXPECT_EQ(u.target_class_slot, cases[i].want) << "version " << cases[i].version << " slot " << cases[i].slot;
  }
}

}  // namespace

// A script action whose loader finds no guest stack room for its creation word, or whose class
// slot holds no class, loads nothing: no handle, no object.
TEST_F(LevelWorld, AScriptActionWithoutStackRoomLoadsNothing) {
  FailingGuestAllocation no_room(1, FailingGuestAllocation::Kind::StackFrame);
  EXPECT_EQ(group9_base_load(0, 1), 0u);
  EXPECT_EQ(no_room.failed(), 1u);
  EXPECT_EQ(desc(ACTION_GROUP, 1).live_count, 0);
  // One of a class slot that holds no class is not created either: no handle, the stream unread.
  LevelStreamWriter w;
  w.name64("stray");
  for (int k = 0; k < 3; ++k) w.absent();
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t left = stream_remaining(stream);
  EXPECT_EQ(group9_base_load(stream, 2), 0u);
  EXPECT_EQ(stream_remaining(stream), left);
  free_memory_stream(stream);
}

// A script action is created with a single creation word (MSG_INIT of four bytes) before its
// name and targets are read from the stream.
TEST_F(LevelWorld, AScriptActionIsCreatedWithOneCreationWord) {
  std::vector<uint32_t> lengths;
  const HandlerBehaviour base = g_base_behaviour;
  g_base_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) {
    if (handle_group(guest_read<uint32_t>(record)) == ACTION_GROUP && m.id == MSG_INIT) lengths.push_back(m.length);
    return base(record, state, m, data);
  };
  LevelStreamWriter w;
  w.name64("act");
  for (int k = 0; k < 3; ++k) w.absent();
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t act = group9_base_load(stream, 1);
  EXPECT_EQ(stream_remaining(stream), 0u);
  free_memory_stream(stream);
  g_base_behaviour = base;
  ASSERT_NE(act, 0u);
  EXPECT_EQ(lengths, std::vector<uint32_t>{4u});
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(resolve_handle(act))), "act");
}

namespace {
// A visit routine for the player class that notes each visit and answers a bit of its own per
// object (the low byte of the object's first init word).
std::vector<std::pair<uint32_t, uint32_t>> g_visits;
uint32_t noting_visit(uint32_t handle, uint32_t arg) {
  g_visits.emplace_back(handle, arg);
  return guest_read<uint32_t>(resolve_handle(handle) + offsetof(PlayerObjectInitRecord, block)) & 0xFF;
}
GUEST_ROUTINE_SYNTHETIC(noting_visit, cdecl);
}  // namespace

// An action's visit visits its second target, then its first (an entity, which passes the visit on
// to its player object), never its third, and answers the two results ORed; a cleared action
// visits nothing.
TEST_F(LevelWorld, AnActionVisitsTargetBThenTargetAAndOrsTheirResults) {
  desc(PLAYER_GROUP, 0).visit = noting_visit_routine_word();
  g_visits.clear();
  GuestStackFrame frame;
  const uint32_t init = frame.alloc(sizeof(EntityInitRecord) + sizeof(PlayerObjectInitRecord));
  ASSERT_NE(init, 0u);
  std::memset(g2h(init), 0, sizeof(EntityInitRecord) + sizeof(PlayerObjectInitRecord));
  auto player = [&](uint32_t bit) {
    guest_write<uint32_t>(init + offsetof(PlayerObjectInitRecord, block), bit);
    return create_object(PLAYER_GROUP, 0, init, sizeof(PlayerObjectInitRecord));
  };
  const uint32_t pa = player(0x01), pb = player(0x04), pc = player(0x10);
  const uint32_t e = create_object(ENTITY_GROUP, 3, init, sizeof(EntityInitRecord));
  const uint32_t act = create_object(ACTION_GROUP, 1, init, 0);
  ASSERT_TRUE(pa && pb && pc && e && act);
  guest_ref<EntityBase>(resolve_handle(e)).player_object = pa;
  ScriptActionHead& h = guest_ref<ScriptActionHead>(resolve_handle(act));
  h.target_a = e, h.target_b = pb, h.target_c = pc, h.action_word = 9;

  EXPECT_EQ(visit_object(act, 0x77), 0x05u);
  EXPECT_EQ(g_visits, (std::vector<std::pair<uint32_t, uint32_t>>{{pb, 0x77}, {pa, 0x77}}));

  // Without a first target only the second answers; a handle that does not resolve answers 0.
  h.target_a = 0;
  EXPECT_EQ(action_link(act, 1), 0x04u);
  EXPECT_EQ(action_link(act ^ (1u << 23), 1), 0u);

  group9_reset_fields(act);
  EXPECT_EQ(h.target_a | h.target_b | h.target_c | h.action_word, 0u);
  g_visits.clear();
  EXPECT_EQ(visit_object(act, 0x77), 0u);
  EXPECT_TRUE(g_visits.empty());
}

// The creation record the loader hands a world-object class on MSG_INIT: the stream's seed
// position and orientation, no parent, no resource (-1), no second resource and the class word 1.
// The base set-up reads only up to the orientation: the resource word after it never reaches the
// angles, which stay 0 until the stream's own angles are read.
TEST_F(LevelWorld, TheWorldLoaderSeedsItsClassWithNoResourceAndTheSetUpReadsNoFurther) {
  std::vector<WorldObjectInitRecord> seen;
  std::vector<std::array<float, 3>> angles_at_init;
  const HandlerBehaviour base = g_base_behaviour;
  g_base_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) {
    const uint32_t r = base(record, state, m, data);
    const uint32_t handle = guest_read<uint32_t>(record);
    if (handle_group(handle) == WORLD_GROUP && m.id == MSG_INIT) {
      seen.push_back(guest_read<WorldObjectInitRecord>(data));
      std::array<float, 3> a;
      std::memcpy(a.data(), world(handle).angles, 12);
      angles_at_init.push_back(a);
    }
    return r;
  };
  LevelStreamWriter w;
  const size_t t = w.begin_record(WORLD_GROUP, 1, 0, 0);
  write_world_body(w, "Seeded", WORLD_FLAGS_DEFAULT, 0);
  w.end_record(t);
  const uint32_t stream = make_memory_stream(w.bytes());
  const uint32_t loaded = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(loaded, 0u);

  // A hand-made record whose resource words are set: the set-up leaves the angles at 0.
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  for (int i = 0; i < 9; ++i) r.orientation[i] = 0.5f + static_cast<float>(i);
  r.resource = -1;
  r.resource_b = 0x12345678u;
  r.class_word = 7;
  const uint32_t made = create_object(WORLD_GROUP, 1, record, sizeof(WorldObjectInitRecord));
  ASSERT_NE(made, 0u);

  ASSERT_EQ(seen.size(), 2u);
  const WorldObjectInitRecord& s = seen[0];
  EXPECT_EQ(s.parent, 0u);
  EXPECT_EQ(s.resource, -1);
  EXPECT_EQ(s.resource_b, 0u);
  EXPECT_EQ(s.class_word, 1u);
  EXPECT_EQ(s.position[0], 1.0f);
  EXPECT_EQ(s.position[2], 3.0f);
  EXPECT_EQ(s.orientation[4], 1.0f);
  EXPECT_EQ(s.orientation[5], 0.0f);
  for (const auto& a : angles_at_init) EXPECT_EQ(a, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(world(made).orientation[8], 8.5f);
  EXPECT_EQ(world(made).orientation[1], 1.5f);
  EXPECT_EQ(world(made).angles[0], 0.0f);
}

// A stream that ends inside an entity record reads its missing words as 0: an entity whose record
// stops before the unit flag takes no unit record, and one that stops before its initial state
// starts in state 0.
TEST_F(LevelWorld, AnEntityRecordCutShortReadsItsMissingWordsAsZero) {
  for (const bool cut_before_state : {false, true}) {
    SCOPED_TRACE(cut_before_state ? "cut before the initial state" : "cut before the unit flag");
    LevelStreamWriter w;
    const size_t t = w.begin_record(ENTITY_GROUP, 3, 8, 0);
    if (cut_before_state) {
      w.u32(fbits(1)), w.u32(fbits(2)), w.u32(fbits(3));
      w.u32(0xDEAD);
    } else {
      write_entity_head(
          w, 8, [&] { w.absent(); }, 1);
      w.u32(0x240), w.u32(0x260);
    }
    w.end_record(t);
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(unit(0, offsetof(ActorInfoRecord, owner)), 0u);
    const EntityInitRecord init = guest_read<EntityInitRecord>(resolve_handle(h) + INIT_COPY);
    EXPECT_EQ(init.initial_state, cut_before_state ? 0u : 0x64u);
    EXPECT_EQ(init.owner, 0u);
    destroy_object(h);
  }
}

// A stream that ends inside a record's header yields no object: after the group, after the
// reserved word, and after the group version.
TEST_F(LevelWorld, ARecordHeaderCutShortYieldsNoObject) {
  for (const uint32_t words : {3u, 5u, 6u}) {
    SCOPED_TRACE(words);
    const std::vector<uint32_t> header = {1, 0xFFFFFFFFu, WORLD_GROUP, 1, 0, 0};
    std::vector<uint8_t> bytes(4 * words);
    std::memcpy(bytes.data(), header.data(), bytes.size());
    const uint32_t stream = make_memory_stream(bytes);
    EXPECT_EQ(load_object_record(stream), 0u);
    free_memory_stream(stream);
    EXPECT_EQ(desc(WORLD_GROUP, 1).live_count, 0);
  }
}
