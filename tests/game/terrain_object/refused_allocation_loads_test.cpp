// The classes beside the terrain object (key paths, the terrain, point lists, timed sequences and
// followers) loaded from level data with each guest allocation of the load (heap blocks and stack
// frames) refused in turn: the load gives no object or a live one of the class, and stores
// nothing at guest page 0.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/object_framework/object_group_ids.h"
#include "game/resources/path_type.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tools/package_writer.h"

namespace {

class RefusedTerrainObjectLoads : public world_test::WorldTest {};

// Cases: a key path with its instance and a two-key definition (marked, each key with its two
// handle markers); the terrain object over a 9 x 9 terrain; a point list of three points in room
// for five; a sequence of a caption, a switch and a fade; a follower linked to a point list.
TEST_F(RefusedTerrainObjectLoads, EachClassLoadsWholeOrNotAtAllWhicheverAllocationIsRefused) {
  std::memcpy(g2h(MARKER_NUMBER_FORMAT_ADDR), "key %d", 7);  // the image's format for a key's number
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const level::Resource keys = [](LevelStreamWriter& w) {
    std::vector<SplPointData> points(2);
    points[0].position[0] = -3, points[1].position[0] = 5, points[1].position[2] = 2;
    points[0].control_out[0] = -2, points[1].control_in[0] = 4;
    const float box[6] = {-3, 0, 0, 5, 0, 2};
    const size_t r = w.begin_record(SPL_TYPE, "keys", 1);
    write_spl_body(w, 2, 1, 0, 0, box, points);
    w.end_record(r);
  };
  level::Sequence intro;
  intro.items = {{.kind = SEQ_CAPTION, .start_ms = 10, .end_ms = 20, .caption = "Ridge", .left = 7, .size = 24},
                 {.kind = SEQ_SWITCH, .start_ms = 30, .end_ms = 41},
                 {.kind = SEQ_FADE, .colour = 0xFF102030, .start_ms = 5, .end_ms = 60}};
  const level::Entry road = level::point_list({.name = "road"}, {.points = {{0, 0, 0}, {40, 0, 10}, {80, 2, 0}}});
  const struct {
    uint32_t cls;
    level::Entry entry;
  } cases[] = {
      {KEY_PATH_CLASS, level::key_path({.name = "marked"}, {.range_max = 10, .instance = track, .definition = keys})},
      {TERRAIN_OBJECT_CLASS, level::terrain_object({.name = "ground"}, terrain_test::flat(9, 40))},
      {POINT_LIST_CLASS,
       level::point_list({.name = "short"}, {.points = {{3, 1, 2}, {7, 1, 2}, {7, 4, 2}}, .capacity = 5})},
      {SEQUENCE_CLASS, level::sequence_object({.name = "intro"}, intro)},
      {FOLLOWER_CLASS, level::follower_object({.name = "rider"}, {.linked = road, .param = 0.5f})},
  };
  refused_loads::expect_each_object_load_refused(cases, WORLD_GROUP, world_test::load_object_entry,
                                                 [this](uint32_t h) { destroy_now(h); });
}

}  // namespace
