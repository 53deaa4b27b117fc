// The level type: its record read by version, what loading applies to the running game (fog,
// lights, projection, world box with its slabs and scene-tree size, motion factor, music, the
// root object and the classes the level needs), the checks on level data, the music control and
// the level kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "game/control_pipelines/control_pipelines.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lights.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_records.h"
#include "game/level/level_routines.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/players.h"
#include "game/render_front_end/sky.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace {

using world_test::WorldTest;


class LevelType : public WorldTest {
 protected:
  LevelRecord& record(uint32_t level) { return guest_ref<LevelRecord>(resource_record(level)); }
  // Expects v to be the direction of (x, y, z): the light setters keep it normalised.
  static void expect_direction(const Vec3& v, float x, float y, float z) {
    const float n = std::sqrt(x * x + y * y + z * z);
    EXPECT_FLOAT_EQ(v.x, x / n);
    EXPECT_FLOAT_EQ(v.y, y / n);
    EXPECT_FLOAT_EQ(v.z, z / n);
  }
  // The level's last reference given back and its record destroyed now.
  void unload(uint32_t level) {
    release_resource(level);
    update_timed_resources();
  }
  int32_t acquired(uint32_t group, uint32_t cls) {
    const uint32_t d = class_descriptor_of(group, cls);
    return d ? guest_ref<ClassDescriptor>(d).acquire_count : -1;
  }
  float draw_tree_extent() {
    const SceneQuadtree t = guest_read<SceneQuadtree>(scene_state().draw_tree);
    return guest_read<QuadtreeNode>(t.nodes).bounds.radius;
  }
  static level::Entry root(const std::string& name, const Vec3& at = {}) {
    return level::data_block({.name = name, .head_position = at}, {7, 8, 9});
  }
};

TEST_F(LevelType, LoadingALevelAppliesItsRecordToTheGame) {
  res_test::put_file(level::music_path("theme_a"), level::music_package("theme_a"));
  level::Level l;
  l.name = "harbour";
  l.light_direction_b[0] = 0.5f, l.light_direction_b[1] = -1, l.light_direction_b[2] = 0.25f;
  l.light_direction[0] = 1, l.light_direction[1] = 2, l.light_direction[2] = 3, l.light_direction[3] = 0;
  l.light_colour[0] = 0.25f, l.light_colour[1] = 0.5f, l.light_colour[2] = 0.75f;
  l.fog_enabled = 1, l.fog_start = 100, l.fog_end = 900, l.fog_colour = 0xFF405060;
  l.projection_a = 2, l.projection_b = 8000;
  l.box_min = {-3000, -500, -2000}, l.box_max = {4000, 1500, 2500};
  l.class_rows = {{WORLD_GROUP, SKY_CLASS}, {WORLD_GROUP, LIGHT_CLASS}};
  l.music_track = 2;
  l.select_value_a = 7, l.select_value_b = 900;
  l.element_value = 1500;
  l.end_stream_index = 3;
  l.music_name = "theme_a";
  l.root = root("quay", {10, 20, 30});
  guest_write<int32_t>(PLAYER_COUNT_ADDR, 2);
  const int32_t sky_before = acquired(WORLD_GROUP, SKY_CLASS);
  // The two player-match values of the last level, which the load clears.
  slot_table_set(PLAYER_MATCH_SLOT_A, 5, 3);
  slot_table_set(PLAYER_MATCH_SLOT_B, 6, 4);

  const uint32_t level = load_level(l);
  ASSERT_NE(level, 0u);
  EXPECT_EQ(current_level(), level);
  EXPECT_EQ(guest_read<int32_t>(PLAYER_COUNT_ADDR), 0);
  for (const int32_t slot : {PLAYER_MATCH_SLOT_A, PLAYER_MATCH_SLOT_B}) {
    ASSERT_NE(slot_table_entry(slot), 0u) << slot;
    EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(slot)).value, 0u) << slot;
    EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(slot)).count, 0) << slot;
  }
  // Fog and projection into the words the render and camera state read.
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_ENABLED_ADDR), 1u);
  EXPECT_EQ(guest_read<float>(FOG_STATE_START_ADDR), 100.0f);
  EXPECT_EQ(guest_read<float>(FOG_STATE_END_ADDR), 900.0f);
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_COLOUR_ADDR), 0xFF405060u);
  EXPECT_EQ(camera_projection_a(), 2.0f);
  EXPECT_EQ(camera_projection_b(), 8000.0f);
  // The three light vectors become the global light directions and colour.
  expect_direction(drawable_kinds_state().colours.light_direction_b, 0.5f, -1, 0.25f);
  GuestStackFrame lf;
  const uint32_t direction = lf.alloc<Vec3>();
  get_light_direction(direction);
  expect_direction(guest_read<Vec3>(direction), 1, 2, 3);
  EXPECT_EQ(light_color_now().x, 0.25f);
  EXPECT_EQ(light_color_now().y, 0.5f);
  EXPECT_EQ(light_color_now().z, 0.75f);
  // The world box: in the record, as the last loaded box, and the scene trees sized by the
  // corner farther from the origin.
  GuestStackFrame f;
  const uint32_t box = f.alloc(24);
  level_get_world_box(level, box);
  EXPECT_EQ(guest_read<Box>(box).min[0], -3000.0f);
  EXPECT_EQ(guest_read<Box>(box).max[2], 2500.0f);
  EXPECT_EQ(std::memcmp(g2h(LEVEL_DEFAULT_BOX_ADDR), g2h(box), 24), 0);
  EXPECT_FLOAT_EQ(draw_tree_extent(), std::sqrt(4000.0f * 4000 + 1500 * 1500 + 2500 * 2500));
  EXPECT_EQ(get_global_factor(), -50.0f);
  // The values the level sets aside.
  EXPECT_EQ(record(level).music_track, 2);
  EXPECT_EQ(guest_read<float>(LEVEL_DEFAULT_PAIR_ADDR), 900.0f);
  EXPECT_EQ(guest_read<float>(LEVEL_DEFAULT_PAIR_ADDR + 4), 7.0f);
  EXPECT_EQ(record(level).element_value, 1500.0f);
  // Asked with the level's handle, the pair comes from its record, not from the last loaded one.
  guest_write(LEVEL_DEFAULT_PAIR_ADDR, 1.0f);
  guest_write(LEVEL_DEFAULT_PAIR_ADDR + 4, 2.0f);
  const uint32_t pick_a = f.alloc(4), pick_b = f.alloc(4);
  level_get_select_values(level, pick_a, pick_b);
  EXPECT_EQ(guest_read<float>(pick_a), 7.0f);
  EXPECT_EQ(guest_read<float>(pick_b), 900.0f);
  EXPECT_EQ(guest_read<int32_t>(LEVEL_STREAM_INDEX_ADDR), 3);
  EXPECT_STREQ(record(level).extra_name, level::P_EXTRA_NAME_DEFAULT);  // none in the record
  // The music named by the record.
  ASSERT_NE(level_music(), 0u);
  EXPECT_EQ(name_of(level_music()), "theme_a");
  // The root object, placed where its record put it, and the classes held while the level lives.
  const uint32_t quay = record(level).root_object;
  ASSERT_EQ(handle_group(quay), WORLD_GROUP);
  EXPECT_STREQ(head(quay).name, "quay");
  EXPECT_EQ(head(quay).position[1], 20.0f);
  EXPECT_EQ(at<DataBlockObject>(quay).data_block[2], 9);
  EXPECT_EQ(acquired(WORLD_GROUP, SKY_CLASS), sky_before + 1);

  unload(level);
  EXPECT_EQ(current_level(), 0u);
  EXPECT_EQ(body(quay), 0u);
  EXPECT_EQ(acquired(WORLD_GROUP, SKY_CLASS), sky_before);
}

// Each data version reads the fields it has: a misread field would move the root object's record.
// Every version is tried, so that each field's first version is seen with and without the one
// before it.
TEST_F(LevelType, EveryRecordVersionReadsItsFieldsAndDefaultsTheRest) {
  for (uint32_t version = 0; version <= 15; ++version) {
    SCOPED_TRACE(version);
    level::Level l;
    l.name = "v" + std::to_string(version);
    l.version = version;
    l.box_min = {-100, -100, -100}, l.box_max = {200, 300, 400};
    // A direction whose words have low bytes of their own: the world box read after it leaves it
    // bit for bit as the file gave it.
    l.light_direction_b[0] = 0.3f, l.light_direction_b[1] = -0.7f, l.light_direction_b[2] = 0.1f;
    l.motion_factor_flag = 0;
    l.class_rows = {{WORLD_GROUP, SKY_CLASS}};
    l.music_track = 1;
    l.end_stream_index = 5;
    // One version gives a one-letter name: only an empty name's first byte brings the default.
    const std::string extra = version == 15 ? "q" : "special";
    l.extra_name = extra;
    l.root = root("r" + std::to_string(version));
    const uint32_t level = load_level(l);
    ASSERT_NE(level, 0u);
    const uint32_t r = record(level).root_object;
    ASSERT_NE(body(r), 0u);
    EXPECT_EQ(std::string(head(r).name), "r" + std::to_string(version));
    EXPECT_EQ(record(level).box_max[1], version >= 1 ? 300.0f : 100000.0f);
    EXPECT_EQ(record(level).light_direction_b[0], 0.3f);
    EXPECT_EQ(record(level).light_direction_b[1], -0.7f);
    EXPECT_EQ(get_global_factor(), version >= 3 ? 0.0f : -50.0f);
    EXPECT_EQ(record(level).class_list[0], version >= 5 ? (WORLD_GROUP << 16 | SKY_CLASS) : 0u);
    EXPECT_EQ(record(level).music_track, version >= 9 ? 1 : 0);
    EXPECT_STREQ(record(level).extra_name, version >= 13 ? extra.c_str() : level::P_EXTRA_NAME_DEFAULT);
    EXPECT_EQ(record(level).end_stream_index, version >= 15 ? 5 : -1);
    EXPECT_EQ(guest_read<int32_t>(LEVEL_STREAM_INDEX_ADDR), version >= 15 ? 5 : -1);
    unload(level);
  }
}

// From version 4 a level holds one resource record of its own, loaded with it and given back when
// the level goes; an older level holds none (its handle word stays 0, so destroying the level
// releases nothing).
TEST_F(LevelType, ALevelFromVersionFourHoldsItsOwnResourceUntilItGoes) {
  for (const uint32_t version : {3u, 4u, 9u}) {
    SCOPED_TRACE(version);
    level::Level l;
    l.name = "held" + std::to_string(version);
    l.version = version;
    const std::string inner = "inner" + std::to_string(version);
    l.embedded = [inner](LevelStreamWriter& w) { world_test::write_part_record(w, inner); };
    l.root = root("r");
    const uint32_t level = load_level(l);
    ASSERT_NE(level, 0u);
    const uint32_t held = record(level).embedded_resource;
    if (version < 4) {
      EXPECT_EQ(held, 0u);
    } else {
      ASSERT_NE(held, 0u);
      EXPECT_EQ(find_resource_by_name(world_test::PART_TYPE, text(inner), 0), held);
    }
    unload(level);
    EXPECT_EQ(find_resource_by_name(world_test::PART_TYPE, text(inner), 0), 0u);
  }
}

TEST_F(LevelType, TheSceneTreesTakeTheFartherCornerWithinTheTwoThresholds) {
  struct Case {
    Vec3 min, max;
    float extent;
  };
  const Case cases[] = {
      {{-100000, -100000, -100000}, {100000, 100000, 100000}, 16000},  // the default box
      {{-300, 0, -400}, {300, 0, 400}, 16000},                         // within the lower threshold
      {{-6000, 0, -8000}, {30, 40, 0}, 10000},                         // the minimum is farther
      {{0, 0, 0}, {30000, 0, 40000}, 30000},                           // beyond the upper threshold
      // One corner of the default box alone is no default box: beyond the upper threshold.
      {{-100000, -100000, -100000}, {3000, 0, 4000}, 30000},
      {{-3000, 0, -4000}, {100000, 100000, 100000}, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent);
    level::Level l;
    l.name = "trees";
    l.box_min = c.min, l.box_max = c.max;
    l.root = root("r");
    const uint32_t level = load_level(l);
    ASSERT_NE(level, 0u);
    EXPECT_FLOAT_EQ(draw_tree_extent(), c.extent);
    unload(level);
  }
}

// The six slabs lie against the box's faces outside it, grown by the slab thickness: a box at the
// origin and one away from it, its three corners' coordinates all different.
TEST_F(LevelType, TheWorldBoxIsWalledBySixCollisionSlabs) {
  const uint32_t level = alloc_resource_slot(LEVEL_TYPE);
  GuestStackFrame f;
  const uint32_t min = f.alloc(12), max = f.alloc(12);
  constexpr float t = level::P_BOUNDARY_SLAB;
  const struct { Vec3 lo, hi; } boxes[] = {{{0, 0, 0}, {100, 50, 80}}, {{-30, 5, 12}, {70, 45, 90}}};
  for (const auto& [lo, hi] : boxes) {
    SCOPED_TRACE(lo.x);
    guest_write(min, lo);
    guest_write(max, hi);
    level_apply_world_box(level, min, max);
    const float x0 = lo.x - t, y0 = lo.y - t, z0 = lo.z - t, x1 = hi.x + t, y1 = hi.y + t, z1 = hi.z + t;
    const Box want[LEVEL_BOUNDARY_BOX_COUNT] = {{{x0, hi.y, z0}, {x1, y1, z1}}, {{x0, y0, z0}, {x1, lo.y, z1}},
                                                {{x0, y0, z0}, {lo.x, y1, z1}}, {{hi.x, y0, z0}, {x1, y1, z1}},
                                                {{x0, y0, hi.z}, {x1, y1, z1}}, {{x0, y0, z0}, {x1, y1, lo.z}}};
    for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i) {
      SCOPED_TRACE(i);
      const uint32_t slab = level_boundary_box(i);
      ASSERT_NE(slab, 0u);
      const SceneInstance& h = guest_ref<SceneInstance>(resource_record(slab));
      EXPECT_EQ(std::memcmp(&h.query_box, &want[i], sizeof(Box)), 0);
      EXPECT_EQ(h.flags & SCENE_NOT_QUERIED, 0u);
      EXPECT_EQ(h.category_mask, 1u);
    }
  }
  // Without a record the queries answer the last loaded level's box and pair.
  guest_write(LEVEL_DEFAULT_PAIR_ADDR, 11.0f);
  guest_write(LEVEL_DEFAULT_PAIR_ADDR + 4, 22.0f);
  const uint32_t a = f.alloc(4), b = f.alloc(4), out = f.alloc(24);
  level_get_select_values(0, a, b);
  EXPECT_EQ(guest_read<float>(a), 22.0f);
  EXPECT_EQ(guest_read<float>(b), 11.0f);
  guest_write(LEVEL_DEFAULT_BOX_ADDR + 20, 66.0f);
  EXPECT_EQ(level_get_world_box(0, out), std::bit_cast<uint32_t>(66.0f));
  release_resource(level);
}

// Level files can name classes that do not exist: those words are dropped with a line, so the
// level acquires and releases only real classes, the same ones.
TEST_F(LevelType, ClassListWordsThatNameNoClassAreDropped) {
  level::Level l;
  l.name = "classes";
  const uint32_t slots = static_cast<uint32_t>(GROUP_REGISTRY_SHAPES[WORLD_GROUP].slot_count);
  l.class_rows = {{WORLD_GROUP, LIGHT_CLASS}, {14, 0}, {WORLD_GROUP, slots}, {0, 3}, {0xFFFF, 0xFFFF}};
  l.root = root("r");
  const int32_t light = acquired(WORLD_GROUP, LIGHT_CLASS);
  LogCapture log;
  const uint32_t level = load_level(l);
  ASSERT_NE(level, 0u);
  EXPECT_EQ(log.count("names no class; dropped"), 4u);
  const LevelRecord& r = record(level);
  EXPECT_EQ(r.class_list[0], WORLD_GROUP << 16 | LIGHT_CLASS);
  for (uint32_t i = 1; i < LEVEL_CLASS_LIST_WORDS; ++i) EXPECT_EQ(r.class_list[i], 0u) << i;
  EXPECT_EQ(acquired(WORLD_GROUP, LIGHT_CLASS), light + 1);
  unload(level);
  EXPECT_EQ(acquired(WORLD_GROUP, LIGHT_CLASS), light);
}

TEST_F(LevelType, DamagedRecordsLoadWithoutTheirRootAndNamesStayTerminated) {
  level::Level l;
  l.name = "names";
  l.music_name = std::string(64, 'm');
  l.extra_name = std::string(64, 'x');
  l.alt_music_name = std::string(64, 'a');
  l.root = root("r");
  // The writer ends each name with a zero; the level file fills the fields to the last byte.
  std::vector<uint8_t> full = level::package(l);
  for (const char c : {'m', 'x', 'a'}) {
    std::string cut(64, c);
    cut.back() = '\0';
    auto at = std::search(full.begin(), full.end(), cut.begin(), cut.end());
    ASSERT_NE(at, full.end());
    at[63] = static_cast<uint8_t>(c);
  }
  res_test::put_file(level::package_path(l.name), full);
  uint32_t level = find_or_load_resource(LEVEL_TYPE, text(l.name));
  ASSERT_NE(level, 0u);
  EXPECT_EQ(std::strlen(record(level).music_name), 63u);
  EXPECT_EQ(std::strlen(record(level).extra_name), 63u);
  EXPECT_EQ(std::strlen(record(level).alt_music_name), 63u);
  unload(level);

  // A record that ends inside its class rows: no root object is read from what follows it.
  l.name = "cut";
  LevelStreamWriter whole;
  whole.header(res_test::P_SIGNATURE);
  level::write_level_record(whole, l);
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(level::LEVEL_TYPE, l.name, l.version);
  w.bytes(whole.data().data() + w.size(), 200);
  w.end_record(r);
  w.trailer();
  res_test::put_file(level::package_path("cut"), w.data());
  LogCapture log;
  level = find_or_load_resource(LEVEL_TYPE, text("cut"));
  EXPECT_EQ(log.count("the level record ends early"), 1u);
  EXPECT_TRUE(live_objects(DATA_BLOCK_CLASS).empty());
  release_resource(level);
}

TEST_F(LevelType, MusicFallsBackOnTheLevelsOwnNameCutAtTheMarker) {
  res_test::put_file(level::music_path("marsh"), level::music_package("marsh"));
  res_test::put_file(level::music_path("night"), level::music_package("night"));
  level::Level l;
  l.name = std::string("marsh") + res_test::P_SFB_NAME_MARKER + "2";
  l.music_name = "missing";
  l.alt_music_name = "night";
  l.root = root("r");
  uint32_t level = load_level(l);
  ASSERT_NE(level_music(), 0u);
  EXPECT_EQ(name_of(level_music()), "marsh");
  unload(level);
  // The alternate flag takes the second name; the first level's music went with the new load.
  guest_write<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR, 1);
  level = load_level(l);
  ASSERT_NE(level_music(), 0u);
  EXPECT_EQ(name_of(level_music()), "night");
  EXPECT_EQ(live(MUSIC_TYPE), 1);
  level_release();
  EXPECT_EQ(level_music(), 0u);
  EXPECT_EQ(level_boundary_box(0), 0u);
  release_resource(level);
  // A level from before version 11 names no music of its own: it takes its own name's.
  guest_write<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR, 0);
  l.version = 10;
  level = load_level(l);
  ASSERT_NE(level_music(), 0u);
  EXPECT_EQ(name_of(level_music()), "marsh");
  EXPECT_EQ(record(level).music_name[0], 0);
  unload(level);
}

TEST_F(LevelType, MusicControlStartsPausesAndResumesTheLevelsStream) {
  res_test::put_file(level::music_path("tune"), level::music_package("tune"));
  level::Level l;
  l.name = "tunes";
  l.music_name = "tune";
  l.music_track = 4;  // no such track: the stream says so
  l.root = root("r");
  const uint32_t level = load_level(l);
  ASSERT_NE(level_music(), 0u);
  MusicPayload& m = guest_ref<MusicPayload>(resource_record(level_music()));
  m.started = 1;
  LogCapture log;
  level_music_select(level, MUSIC_SELECT_OWN_TRACK);
  EXPECT_EQ(log.count("track 4 outside"), 1u);
  level_music_select(level, 7);
  EXPECT_EQ(log.count("track 7 outside"), 1u);
  level_music_select(level, MUSIC_SELECT_PAUSE);
  EXPECT_EQ(m.suspended, 1u);
  level_music_resume();
  EXPECT_EQ(m.suspended, 0u);
  level_music_stop();
  EXPECT_EQ(m.suspended, 1u);
  // A start after a pause plays: of another track, of the track the stream holds, and of the
  // level's own track (outside here: the stream goes on with the one it holds). A buffer word
  // lets the start run (the sound calls find no device).
  m.main_buffer = 0x00123400;
  // Each pause of a playing stream and each start says so in the log, with the track the stream
  // holds (the stop above left it paused already: that first pause says nothing).
  for (const int32_t track : {1, 1, 0, MUSIC_SELECT_OWN_TRACK}) {
    SCOPED_TRACE(track);
    const int32_t held = m.current_track, played = track == MUSIC_SELECT_OWN_TRACK ? 0 : track;
    const std::string paused = "music pauses on track " + std::to_string(held);
    const std::string resumed = "music resumes track " + std::to_string(played);
    const size_t pauses = log.count(paused), resumes = log.count(resumed), was_playing = m.suspended ? 0 : 1;
    level_music_select(level, MUSIC_SELECT_PAUSE);
    ASSERT_EQ(m.suspended, 1u);
    EXPECT_EQ(log.count(paused), pauses + was_playing);
    level_music_select(level, track);
    EXPECT_EQ(m.suspended, 0u);
    EXPECT_EQ(m.current_track, played);
    EXPECT_EQ(log.count(resumed), resumes + 1);
  }
  EXPECT_EQ(log.count("stays paused"), 0u);
  // From a playing stream, a start of another track plays it (nothing resumes); a start of the
  // track it plays changes nothing and says nothing.
  ASSERT_EQ(m.current_track, 0);
  const size_t plays = log.count("music plays track 1"), resumes = log.count("music resumes track 1");
  level_music_select(level, 1);
  EXPECT_EQ(m.current_track, 1);
  EXPECT_EQ(log.count("music plays track 1"), plays + 1);
  level_music_select(level, 1);
  EXPECT_EQ(log.count("music plays track 1"), plays + 1);
  EXPECT_EQ(log.count("music resumes track 1"), resumes);
  level_music_stop();
  m.main_buffer = 0;
  // The release gives back the stream and the six boundary slabs; then the controls do nothing.
  for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i) ASSERT_NE(level_boundary_box(i), 0u) << i;
  level_release();
  EXPECT_EQ(level_music(), 0u);
  for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i) EXPECT_EQ(level_boundary_box(i), 0u) << i;
  level_music_select(level, 1);
  level_music_resume();
  release_resource(level);
}

TEST_F(LevelType, TheLevelKindComesFromItsNameTerrainAndMotionFactor) {
  struct Case {
    const char* name;
    uint32_t motion_factor;
    uint32_t flags;
  };
  const Case cases[] = {{"Arena_MP_tut", 1, 8 | 4}, {"plain_menu", 1, 4}, {"plain", 1, 2}, {"plain", 0, 4},
                        {"x_mp", 0, 8 | 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    level::Level l;
    l.name = c.name;
    l.motion_factor_flag = c.motion_factor;
    l.root = root("r");
    const uint32_t level = load_level(l);
    ASSERT_NE(level, 0u);
    EXPECT_EQ(level_kind_flags(), c.flags);
    unload(level);
    EXPECT_EQ(level_kind_flags(), c.flags);  // the last kind, with no level
  }
}

// Two players on one of the listed catalogue entries get the entry's fixed fog.
TEST_F(LevelType, TwoPlayerFogReplacesTheLevelsOwn) {
  level::Level l;
  l.name = "duel";
  l.fog_enabled = 1, l.fog_colour = 0xFF111111;
  l.root = root("r");
  const uint32_t level = load_level(l);
  guest_write<int32_t>(PLAYER_COUNT_ADDR, 2);
  guest_write<float>(SPLIT_FOG_END_ADDR, 700.0f);
  // The selection bytes and the case table as the image holds them.
  for (uint32_t i = 0; i < SPLIT_FOG_ENTRIES; ++i) guest_write<uint8_t>(SPLIT_FOG_SELECT_ADDR + i, i % 6);
  const uint32_t cases[6] = {0x00027325, 0x00027361, 0x00027368, 0x0002736F, 0x00027376, 0x0002737D};
  std::memcpy(g2h(SPLIT_FOG_CASES_ADDR), cases, sizeof cases);
  auto run = [&](int32_t e) {
    set_current_catalogue_index(e);
    guest_write<uint32_t>(FOG_STATE_ENABLED_ADDR, 1);
    guest_write<uint32_t>(FOG_STATE_COLOUR_ADDR, 0xFF111111);
    level_split_fog_setup();
  };
  run(SPLIT_FOG_FIRST_ENTRY + 1);  // case 1
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_COLOUR_ADDR), 0xFF625762u);
  EXPECT_EQ(guest_read<float>(FOG_STATE_START_ADDR), SPLIT_FOG_START);
  EXPECT_EQ(guest_read<float>(FOG_STATE_END_ADDR), 700.0f);
  run(SPLIT_FOG_FIRST_ENTRY + 5);  // case 5: no fog
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_ENABLED_ADDR), 0u);
  run(SPLIT_FOG_FIRST_ENTRY + SPLIT_FOG_ENTRIES);  // outside the table: no fog
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_ENABLED_ADDR), 0u);
  guest_write<float>(SPLIT_FOG_END_ADDR, 0.0f);  // a fixed fog ending at 0 keeps the level's fog
  run(SPLIT_FOG_FIRST_ENTRY + 1);
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_COLOUR_ADDR), 0xFF111111u);
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_ENABLED_ADDR), 1u);
  guest_write<float>(SPLIT_FOG_END_ADDR, 700.0f);
  guest_write<int32_t>(PLAYER_COUNT_ADDR, 1);  // one player keeps the level's fog
  run(SPLIT_FOG_FIRST_ENTRY + 1);
  EXPECT_EQ(guest_read<uint32_t>(FOG_STATE_COLOUR_ADDR), 0xFF111111u);
  release_resource(level);
}

// A level loaded while no world is up re-arms its world object, found by name: it is shown (its
// instance in the draw and query trees, 0x14) and collides (0x10).
TEST_F(LevelType, WithoutAWorldTheLevelsWorldObjectIsShownAndCollides) {
  level_set_has_world(0);
  level::Level l;
  l.name = "moor";
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  l.root = level::key_path({.name = level::P_WORLD_OBJECT_NAME}, {.range_max = 10, .step = 1, .instance = track});
  const uint32_t level = load_level(l);
  ASSERT_NE(level, 0u);
  const uint32_t shell = record(level).root_object;
  ASSERT_NE(body(shell), 0u);
  EXPECT_EQ(guest_ref<SceneInstance>(resource_record(at<KeyPathObject>(shell).instance)).flags & 0x14u, 0x14u);
  unload(level);
}

TEST_F(LevelType, TheTwoLevelWordsAndTheTypesRoutines) {
  EXPECT_EQ(level_set_has_world(1), 1u);
  EXPECT_EQ(level_has_world(), 1u);
  EXPECT_EQ(level_set_mode_word(3), 3u);
  EXPECT_EQ(level_mode_word(), 3u);
  const uint32_t level = alloc_resource_slot(LEVEL_TYPE);
  ASSERT_NE(level, 0u);
  EXPECT_EQ(level_mode_word(), 0u);  // a new level clears it
  const LevelRecord& r = record(level);
  EXPECT_EQ(r.motion_factor_flag, 1u);
  EXPECT_EQ(r.aux_scalar, 10.0f);
  EXPECT_EQ(r.projection_a, 3.0f);
  EXPECT_EQ(r.projection_b, 5000.0f);
  EXPECT_EQ(r.end_stream_index, -1);
  EXPECT_EQ(r.box_max[0], 100000.0f);
  // A level never loaded plays track 0 and answers the created pair 0 and 500.
  EXPECT_EQ(r.music_track, 0);
  EXPECT_EQ(r.element_value, 1000.0f);
  {
    GuestStackFrame f;
    const uint32_t a = f.alloc(4), b = f.alloc(4);
    level_get_select_values(level, a, b);
    EXPECT_EQ(guest_read<float>(a), 0.0f);
    EXPECT_EQ(guest_read<float>(b), 500.0f);
  }
  EXPECT_EQ(resource_memory_size(level, 0), sizeof(LevelRecord));
  // Both class-list walks answer -1; each takes the seven fixed classes (the pause and level-end
  // screens among them) once.
  const int32_t pause = acquired(SCREEN_GROUP, 4), level_end = acquired(SCREEN_GROUP, 27);
  EXPECT_EQ(level_acquire_classes(resource_record(level)), -1);
  EXPECT_EQ(acquired(SCREEN_GROUP, 4), pause + 1);
  EXPECT_EQ(acquired(SCREEN_GROUP, 27), level_end + 1);
  EXPECT_EQ(level_release_classes(resource_record(level)), -1);
  EXPECT_EQ(acquired(SCREEN_GROUP, 4), pause);
  EXPECT_EQ(acquired(SCREEN_GROUP, 27), level_end);
  release_resource(level);
  // The type's descriptor: every routine it does not name is 0.
  const ResourceTypeDescriptor& d = guest_ref<ResourceTypeEntry>(resource_type_entry(32)).desc;
  EXPECT_EQ(d.type_index, 32u);
  EXPECT_EQ(std::string(d.tag, 4), std::string("lvl", 4));
  EXPECT_EQ(d.record_version, 15u);
  EXPECT_EQ(d.data_version, 0u);
  EXPECT_EQ(d.type_flags, 9u);
  EXPECT_EQ(d.create, guest_addr::level_create);
  EXPECT_EQ(d.destroy, guest_addr::level_destroy);
  EXPECT_EQ(d.visit, guest_addr::level_visit);
  EXPECT_EQ(d.load, guest_addr::level_load);
  EXPECT_EQ(d.reload, 0u);
  EXPECT_EQ(d.read_data, 0u);
  EXPECT_EQ(d.instantiate, guest_addr::return_zero_callback);
  EXPECT_EQ(d.timed_update, guest_addr::return_zero_callback);
  EXPECT_EQ(d.memory_size, guest_addr::level_record_size);
  EXPECT_EQ(d.reserved, 0u);
}

// The level-end stream lists lie back to back as the image packs them, each ended by a zero word
// straight before the next list's first name: a pick from each list draws only its own names,
// every one of them in turn, and never the word past its terminator.
TEST_F(LevelType, ALevelEndStreamPickDrawsEachNameOfItsOwnListOnly) {
  GuestStackFrame f;
  const uint32_t names = f.alloc(0x80), lists = f.alloc(4 * 9);
  // Names whose addresses have a low byte of their own, packed lists of one, two and three names.
  const uint32_t name[6] = {names + 0x11, names + 0x23, names + 0x35, names + 0x47, names + 0x59, names + 0x6B};
  const uint32_t words[9] = {name[0], 0, name[1], name[2], 0, name[3], name[4], name[5], 0};
  std::memcpy(g2h(lists), words, sizeof words);
  const struct { uint32_t list, first, count; } cases[] = {{lists, 0, 1}, {lists + 8, 1, 2}, {lists + 20, 3, 3}};
  player_object_handle(0) = 0;  // no first player: the first list of the pair
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, 3);
    guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 24, c.list);
    guest_write<uint32_t>(LEVEL_STREAM_LISTS_ADDR + 28, 0);
    uint32_t seen = 0;
    for (int i = 0; i < 24; ++i) {
      // The next draw, seen by drawing it and putting the stream back.
      const uint32_t seed = guest_read<uint32_t>(RANDOM_SEED_1_ADDR),
                     counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
      const uint32_t r = random_int();
      guest_write<uint32_t>(RANDOM_SEED_1_ADDR, seed);
      guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
      const uint32_t k = r % c.count;
      ASSERT_EQ(screen27_pick_stream(), name[c.first + k]) << i;
      seen |= 1u << k;
    }
    EXPECT_EQ(seen, (1u << c.count) - 1);
  }
  guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, -1);
}

}  // namespace
