// The level builder's terrain object: after the world-object head, the terrain's record is one
// that the terrain type's own loader reads into the grid it describes.
#include <gtest/gtest.h>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/terrain/terrain_grid.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using terrain_test::TerrainTest;

TEST_F(TerrainTest, TheLevelBuildersTerrainObjectCarriesARecordTheTerrainTypeLoads) {
  VhmTerrain t = terrain_test::flat(9, 40);
  t.heights[4 * 9 + 4] = 200;
  const level::WorldObject head{.name = "ground"};
  // The head alone, to find where the terrain's record starts inside the object record.
  LevelStreamWriter alone;
  level::world_object(head)(alone);
  LevelStreamWriter w;
  level::terrain_object(head, t)(w);
  const size_t tail = alone.size();
  ASSERT_GT(w.size(), tail);

  // Resource records are read from files (as levels are), so the record goes into one.
  res_test::put_file("D:/terrain_object", w.data());
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  ASSERT_EQ(stream_open_read(stream, text("D:/terrain_object")), 1u);
  stream_seek(stream, static_cast<uint32_t>(tail));
  const uint32_t terrain = load_resource(stream);
  EXPECT_EQ(stream_remaining(stream), 0u);  // the record ends where the object record ends
  stream_free_object_list(stream);
  stream_close(stream);
  ASSERT_NE(terrain, 0u);
  EXPECT_EQ(grid(terrain).columns, 9);
  EXPECT_EQ(grid(terrain).height_map[4 * 9 + 4], 200u);
  EXPECT_EQ(grid(terrain).height_map[0], 40u);
}

}  // namespace
