// A key path loaded over an unnamed path instance names that instance from the game's format with
// the definition's name and the key path's instance index; a named instance keeps its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/resources/path_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_object_bodies.h"
#include "runtime/guest_memory.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tools/package_writer.h"

namespace {

using world_test::WorldTest;

class KeyPathNaming : public WorldTest {};

TEST_F(KeyPathNaming, AnUnnamedInstanceIsNamedFromItsDefinitionAndTheIndex) {
  // The format lives in the game image's data; the test puts one of its own there.
  const char format[] = "%s@%d";
  std::memcpy(g2h(KEY_PATH_NAME_FORMAT_ADDR), format, sizeof format);
  const level::Resource definition = [](LevelStreamWriter& w) {
    std::vector<SplPointData> points(2);
    points[1].position[0] = 4.0f;
    const float box[6] = {0, 0, 0, 4, 0, 0};
    const size_t r = w.begin_record(SPL_TYPE, "keys", 1);
    write_spl_body(w, 2, 1, 0, 0, box, points);
    w.end_record(r);
  };
  // The named one first, so that the unnamed one's index is not 0.
  for (const std::string name : {"track", ""}) {
    SCOPED_TRACE(name);
    const level::Resource track = [name](LevelStreamWriter& w) { level::write_path_instance(w, name, 1, {}); };
    const uint32_t h =
        load_object(level::key_path({.name = "route"}, {.range_max = 10, .instance = track, .definition = definition}));
    ASSERT_NE(body(h), 0u);
    if (name.empty()) {
      ASSERT_NE(h & 0x7FF, 0u);
    }
    const uint32_t text = resource_name(at<KeyPathObject>(h).instance);
    ASSERT_NE(text, 0u);
    const std::string expected = name.empty() ? "keys@" + std::to_string(h & 0x7FF) : name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(text))), expected);
  }
}

}  // namespace
