// A level's load through the level type with each guest allocation it makes (heap blocks and stack
// frames) refused in turn: the load gives no level or a level with its record, and stores nothing
// at guest page 0, whichever allocation finds no room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/level.h"
#include "game/level/level_constants.h"
#include "game/level/level_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/world_objects/world_objects.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/world_objects/world_fixture.h"

namespace {

class RefusedLevelLoads : public world_test::WorldTest {
 protected:
  // Loads the level with each allocation refused in turn, unloading it after each run.
  refused_loads::Tally each_refused(const level::Level& l) {
    res_test::put_file(level::package_path(l.name), level::package(l));
    const uint32_t name = text(l.name);
    return refused_loads::each_allocation_refused(
        {.run = [name](uint32_t) { return find_or_load_resource(LEVEL_TYPE, name); },
         .live = [this](uint32_t level) { return resource_record(level) != 0 && current_level() == level; },
         .clear =
             [](uint32_t, uint32_t level) {
               if (level) release_resource(level);
               update_timed_resources();
             }});
  }
};

// Cases: a level of the current version with its music, its own resource, class rows and a data
// block root; one whose root is a key path (its instance and the world object's re-arming), each
// of some 340 allocations, all refused in turn; the world level the level-frame tests load
// (terrain, layered sky, lamp and player object) and two levels that need entity, prop, group-5
// and world classes (their class data loads with the level), of 560 to 1200 allocations, refused
// as a spread (the first and last ten and every k-th of about 400).
TEST_F(RefusedLevelLoads, ALevelLoadGivesNoLevelOrALiveOneWhicheverAllocationIsRefused) {
  res_test::put_file(level::music_path("theme_a"), level::music_package("theme_a"));
  level::Level plain;
  plain.name = "harbour";
  plain.music_name = "theme_a";
  plain.embedded = [](LevelStreamWriter& w) { world_test::write_part_record(w, "harbour_part"); };
  plain.class_rows = {{WORLD_GROUP, SKY_CLASS}, {WORLD_GROUP, LIGHT_CLASS}, {WORLD_GROUP, DATA_BLOCK_CLASS}};
  plain.root = level::data_block({.name = "quay", .head_position = {10, 20, 30}}, {7, 8, 9});

  level::Level moor;
  moor.name = "moor";
  moor.version = 9;
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  moor.root = level::key_path({.name = level::P_WORLD_OBJECT_NAME}, {.range_max = 10, .step = 1, .instance = track});

  const level::Level world = level::world_level("valley");

  // A level that needs the classes of the first family (whose class load installs its models'
  // aim records), and one that needs classes of other groups.
  level::Level garrison;
  garrison.name = "garrison";
  garrison.class_rows = {{ENTITY_GROUP, 0}};
  garrison.root = level::data_block({.name = "yard"}, {1});
  level::Level depot = garrison;
  depot.name = "depot";
  depot.class_rows = {
      {ENTITY_GROUP, 2},          {ENTITY_GROUP, 38}, {PROP_GROUP, 0}, {GROUP5, 0}, {WORLD_GROUP, UNIT_SPAWNER_CLASS},
      {WORLD_GROUP, WANDER_CLASS}};

  struct Case {
    const char* what;
    const level::Level* level;
    bool no_world;
  } cases[] = {{"plain", &plain, false},
               {"key path root", &moor, true},
               {"world", &world, false},
               {"first family", &garrison, false},
               {"other classes", &depot, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.no_world) level_set_has_world(0);
    const refused_loads::Tally t = each_refused(*c.level);
    EXPECT_GT(t.allocations, 3u);
    EXPECT_GT(t.empty, 0u) << "some refusal fails the load";
  }
}

}  // namespace
