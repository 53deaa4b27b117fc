// The radar's choice of markers: which entities and props get one, with which mesh, line colour
// and halo, for entities made by set-up and entities read from a level.
#include <gtest/gtest.h>

#include <vector>

#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/screens/elements/screen_elements.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace entity_test;

class RadarMarkers : public EntityTest {
 protected:
  // Loads one entity record of the test class from a level stream and returns its handle.
  uint32_t load(const level::Entity& e) {
    LevelStreamWriter w;
    level::entity(e)(w);
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t handle = load_object_record(stream);
    free_memory_stream(stream);
    return handle;
  }
};

void expect_marker(const RadarMarker& m, int32_t mesh, uint32_t colour, int32_t halo) {
  EXPECT_EQ(m.mesh, mesh);
  if (mesh < 0) return;
  EXPECT_EQ(m.colour, colour);
  EXPECT_EQ(m.halo, halo);
}

TEST_F(RadarMarkers, EntitiesByTheirSideWithTheHaloOnTheLinkedOne) {
  const uint32_t player = spawn({.side = 1, .player_flag = 1});
  const uint32_t hostile = spawn({.side = -1});
  const uint32_t friendly = spawn({.side = 1});
  const uint32_t other = spawn({.side = 7});
  const uint32_t hidden = spawn({.side = -1, .extra = 0x20});  // the spawner's level word
  const uint32_t dead = spawn({.side = -1});
  destroy_object(dead);
  expect_marker(radar_entity_marker(hostile, player, friendly), 4, 0xFFFF0000u, -1);
  expect_marker(radar_entity_marker(friendly, player, friendly), 5, 0xFF0000FFu, 9);
  expect_marker(radar_entity_marker(other, player, friendly), 5, 0xFFFFFF00u, -1);
  expect_marker(radar_entity_marker(hostile, player, hostile), 4, 0xFFFF0000u, 9);
  expect_marker(radar_entity_marker(player, player, friendly), -1, 0, 0);
  expect_marker(radar_entity_marker(player, 0, friendly), 5, 0xFF0000FFu, -1);  // another player's radar
  expect_marker(radar_entity_marker(hidden, player, 0), -1, 0, 0);
  expect_marker(radar_entity_marker(dead, player, 0), -1, 0, 0);
}

TEST_F(RadarMarkers, ClassesNeverMarked) {
  for (const uint32_t slot : {33u, 34u, 49u, 50u, 51u, 52u, 69u, 70u, 73u, 77u, 78u}) {
    add_test_class(slot, {});
    const uint32_t e = spawn({.side = -1}, slot);
    ASSERT_NE(e, 0u) << slot;
    const bool never = slot == 34 || slot == 49 || slot == 50 || slot == 51 || (slot >= 70 && slot <= 77);
    EXPECT_EQ(radar_entity_marker(e, 0, 0).mesh, never ? -1 : 4) << "class slot " << slot;
  }
}

// The level record's last word (version 10) is the word that hides an entity from the radar; the
// version-7 word does not, and a record older than 10 leaves the entity shown.
TEST_F(RadarMarkers, TheLevelWordHidesALoadedEntityTheVersionSevenWordDoesNot) {
  const uint32_t a_only = load({.cls = TEST_CLASS, .version = 10, .side = -1, .level_extra_a = 5});
  const uint32_t b_set = load({.cls = TEST_CLASS, .version = 10, .side = -1, .level_extra_a = 0, .level_extra_b = 3});
  const uint32_t old = load({.cls = TEST_CLASS, .version = 9, .side = 1, .level_extra_a = 5, .level_extra_b = 3});
  ASSERT_TRUE(a_only && b_set && old);
  EXPECT_EQ(body(a_only).level_extra_a, 5u);
  expect_marker(radar_entity_marker(a_only, 0, 0), 4, 0xFFFF0000u, -1);
  expect_marker(radar_entity_marker(b_set, 0, 0), -1, 0, 0);
  expect_marker(radar_entity_marker(old, 0, 0), 5, 0xFF0000FFu, -1);
}

TEST_F(RadarMarkers, PropsByTheirClass) {
  const struct {
    uint32_t slot;
    int32_t mesh;
    uint32_t colour;
  } cases[] = {{3, 4, 0xFFFF0000u}, {2, 6, 0xFF00FF00u}, {4, 6, 0xFF00FF00u}};
  for (const auto& c : cases)
    expect_marker(radar_prop_marker(make_handle(1, 6, c.slot, 2)), c.mesh, c.colour, -1);
}

}  // namespace
