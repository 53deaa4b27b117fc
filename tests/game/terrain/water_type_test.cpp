// Water surfaces: the package record's versions, the mesh's height keys and pattern indices,
// the shared normal table, the footprint and the shapes a surface refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/terrain/water_type.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

using res_test::PROBE_TYPE;

class WaterTest : public res_test::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_probe();
    register_water_type();
    water_tables_reset();
  }
  // Loads a surface record of `version` (materials are probe records) under `name`.
  uint32_t load(uint32_t version, uint32_t columns, uint32_t rows, const std::string& name = "lake") {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    write_record(w, version, columns, rows, name);
    w.trailer();
    put_package("", name, "wat", w);
    return find_or_load_resource(WAT_TYPE, text(name));
  }
  // The surface record `load` puts in its package.
  void write_record(PackageWriter& w, uint32_t version, uint32_t columns, uint32_t rows, const std::string& name) {
    const size_t r = w.begin_record(WAT_TYPE, name, version);
    if (version >= 2) {
      probe_record(w, name + "_m", 1);
      w.words({columns, rows});
      w.floats({8, 4, 0.5f});
      if (version >= 3) w.u32(99);
      if (version >= 4) {
        probe_record(w, name + "_s", 2);
        w.u32(2);
      }
      if (version == 5) {
        probe_record(w, name + "_x", 3);
        probe_record(w, name + "_y", 4);
      }
    }
    w.end_record(r);
  }
  WaterSurface& s(uint32_t h) { return guest_ref<WaterSurface>(resource_payload(h)); }
  // The vertex of grid point (i, j) in the strips.
  WaterVertex vertex(uint32_t h, uint32_t i, uint32_t j) {
    const uint32_t data = d3d_lock_buffer(s(h).vertex_buffer, 0);
    const uint32_t row = j < s(h).rows ? j : j - 1, second = j < s(h).rows ? 0 : 1;
    return guest_read<WaterVertex>(data + ((row * (s(h).columns + 1) + i) * 2 + second) * sizeof(WaterVertex));
  }
};

// Reading the record again into the loaded surface steps over its shape words and re-reads each
// material in place: each is reloaded once, the stream ends whole at the record's end,
// and no reference is left behind.
TEST_F(WaterTest, RereadingTheRecordReloadsItsMaterialsInPlace) {
  for (uint32_t version : {3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    const uint32_t h = load(version, 4, 2);
    ASSERT_NE(h, 0u);
    PackageWriter w;
    write_record(w, version, 4, 2, "lake");
    EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
    std::vector<uint32_t> held = {s(h).material.material};
    if (version >= 4) held.push_back(s(h).second_material.material);
    // Version 5's two effect records were let go at the load: they are read through, not kept.
    for (uint32_t x : held) EXPECT_EQ(guest_ref<res_test::Probe>(resource_record(x)).reloads, 1u) << probe_value(x);
    release_resource(h);
    EXPECT_EQ(live(WAT_TYPE), 0);
    EXPECT_EQ(live(PROBE_TYPE), 0);
  }
}

TEST_F(WaterTest, RecordVersionsFillTheSurface) {
  struct Case {
    uint32_t version, alpha, mode;
    bool second;
    size_t probes_made;  // version 5 reads two more probe records than version 4
  } cases[] = {
      {2, 170, 0, false, 1}, {3, 99, 0, false, 1}, {4, 99, 2, true, 2}, {5, 99, 2, true, 4}, {6, 99, 2, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const size_t made = res_test::probe_log().created.size();
    const uint32_t h = load(c.version, 4, 4, "v" + std::to_string(c.version));
    EXPECT_EQ(res_test::probe_log().created.size() - made, c.probes_made);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(s(h).alpha, c.alpha);
    EXPECT_EQ(s(h).second_texture_mode, c.mode);
    EXPECT_EQ(s(h).second_material.material != 0, c.second);
    EXPECT_EQ(probe_value(s(h).material.material), 1u);
    EXPECT_EQ(s(h).head.draw_box.max[0], 4.0f);
    EXPECT_EQ(s(h).head.query_box.min[2], -2.0f);
    EXPECT_EQ(live(PROBE_TYPE), c.second ? 2 : 1);  // version 5's two extra records are let go
    release_resource(h);
    EXPECT_EQ(live(PROBE_TYPE), 0);
  }
  EXPECT_EQ(load(1, 4, 4, "old"), 0u);
  EXPECT_EQ(load(7, 4, 4, "new"), 0u) << "a version past the newest is refused";
}

TEST_F(WaterTest, FourByFourMeshKeysAndSharedPatterns) {
  const uint32_t h = load(4, 4, 4);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(vertex(h, 2, 1).position.y, -1.0f);
  EXPECT_EQ(vertex(h, 1, 2).position.y, 1.0f);
  EXPECT_EQ(vertex(h, 3, 2).position.y, -1.0f);
  EXPECT_EQ(vertex(h, 2, 3).position.y, -1.0f);
  EXPECT_EQ(vertex(h, 4, 4).position.x, 4.0f);
  EXPECT_EQ(vertex(h, 3, 4).u, 1.5f);
  const WaterTables& t = water_tables();
  const uint32_t at_11 = static_cast<uint32_t>(vertex(h, 1, 1).pattern), at_22 = static_cast<uint32_t>(vertex(h, 2, 2).pattern);
  ASSERT_GT(at_11, 0u);
  ASSERT_GT(at_22, 0u);
  const float k11[4] = {0, -1, 0, 1}, k22[4] = {1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.keys[at_11 - 1][i], k11[i]);
    EXPECT_EQ(t.keys[at_22 - 1][i], k22[i]);
  }
  EXPECT_EQ(vertex(h, 2, 1).pattern, 0.0f);  // raised points take the flat entry
  const uint32_t keys = t.count;
  const uint32_t again = load(4, 4, 4, "pond");
  EXPECT_EQ(water_tables().count, keys);
  EXPECT_EQ(vertex(again, 2, 2).pattern, vertex(h, 2, 2).pattern);
  water_update_normals(0.0f);
  for (uint32_t k = 0; k <= keys; ++k) EXPECT_EQ(t.normals[k][1], 1.0f);
  water_update_normals(2.0f);
  EXPECT_LT(t.normals[at_22][1], 1.0f);
  EXPECT_EQ(resource_memory_size(load(4, 10, 4, "wide"), 0), 620u);
}

// The height keys lie on inner points only, also on surfaces two cells deep; the border stays flat.
TEST_F(WaterTest, HeightKeysStayOffTheBorder) {
  struct Case {
    uint32_t columns, rows;
  } cases[] = {{4, 4}, {5, 3}, {4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    const uint32_t h = load(4, c.columns, c.rows, "s" + std::to_string(c.columns) + std::to_string(c.rows));
    ASSERT_NE(h, 0u);
    for (uint32_t j = 0; j <= c.rows; ++j)
      for (uint32_t i = 0; i <= c.columns; ++i) {
        const bool border = i == 0 || j == 0 || i == c.columns || j == c.rows;
        // Along a row the raised points alternate, odd rows starting at -1 and even rows at +1.
        const float first = j % 2 == 1 ? -1.0f : 1.0f, nth = static_cast<float>((i - 1) / 2 % 2 == 0 ? 1 : -1);
        const float want = border || (i + j) % 2 == 0 ? 0.0f : first * nth;
        EXPECT_EQ(vertex(h, i, j).position.y, want) << i << "," << j;
      }
  }
}

// A flat point whose four neighbours are all flat has the all-zero key: a pattern of its own,
// stored like any other.
TEST_F(WaterTest, TheAllFlatKeyIsStoredToo) {
  const uint32_t h = load(4, 2, 2);
  ASSERT_NE(h, 0u);
  const WaterTables& t = water_tables();
  EXPECT_EQ(t.count, 1u);
  EXPECT_EQ(vertex(h, 1, 1).pattern, 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.keys[0][i], 0.0f);
  water_update_normals(3.0f);
  EXPECT_EQ(t.normals[1][1], 1.0f);
}

// A key's normal: x from its left and right heights, z from the rows before and after, y 24,
// scaled by the wave height and normalised.
TEST_F(WaterTest, NormalsLeanAwayFromTheHigherNeighbours) {
  ASSERT_NE(load(4, 4, 4), 0u);
  const WaterTables& t = water_tables();
  water_update_normals(2.0f);
  for (uint32_t k = 0; k < t.count; ++k) {
    SCOPED_TRACE(k);
    const float* key = t.keys[k];
    const double x = (key[0] - key[1]) * 2.0, z = (key[2] - key[3]) * 2.0, l = std::sqrt(x * x + 24 * 24 + z * z);
    EXPECT_NEAR(t.normals[k + 1][0], x / l, 1e-6);
    EXPECT_NEAR(t.normals[k + 1][1], 24 / l, 1e-6);
    EXPECT_NEAR(t.normals[k + 1][2], z / l, 1e-6);
  }
}

// A copy has the source's shape and material (a reference of its own) and a mesh of its own.
TEST_F(WaterTest, CopiesTakeTheShapeAndMaterial) {
  const uint32_t h = load(4, 5, 3);
  ASSERT_NE(h, 0u);
  const uint32_t m = s(h).material.material;
  const int32_t before = refs(m);
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(s(copy).columns, 5u);
  EXPECT_EQ(s(copy).rows, 3u);
  EXPECT_EQ(s(copy).width, s(h).width);
  EXPECT_EQ(s(copy).material.material, m);
  EXPECT_EQ(refs(m), before + 1);
  EXPECT_NE(s(copy).vertex_buffer, s(h).vertex_buffer);
  EXPECT_EQ(vertex(copy, 2, 1).position.y, vertex(h, 2, 1).position.y);
  release_resource(copy);
  EXPECT_EQ(refs(m), before);
}

// The footprint: 20 bytes per column, per row and 17 more; asked with a flag, it adds the
// footprint of each material the surface holds (a probe record each here).
TEST_F(WaterTest, TheFootprintCountsTheShapeAndWithAFlagEachMaterial) {
  struct Case {
    uint32_t version, columns, rows, materials;
  } cases[] = {{3, 10, 4, 1}, {4, 10, 4, 2}, {4, 3, 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << ": " << c.columns << " x " << c.rows);
    const uint32_t h = load(c.version, c.columns, c.rows, "f" + std::to_string(c.version) + std::to_string(c.rows));
    ASSERT_NE(h, 0u);
    const uint32_t shape = (c.columns + c.rows + 17) * 20;
    EXPECT_EQ(resource_memory_size(h, 0), shape);
    EXPECT_EQ(resource_memory_size(h, 1), shape + c.materials * sizeof(res_test::Probe));
    release_resource(h);
  }
}

TEST_F(WaterTest, ShapesWithoutCellsOrTooManyAreRefused) {
  const uint32_t one = load(4, 1, 1, "one");
  ASSERT_NE(one, 0u);
  EXPECT_EQ(vertex(one, 1, 1).position.y, 0.0f);
  EXPECT_EQ(vertex(one, 1, 1).pattern, 0.0f);
  struct Case {
    uint32_t columns, rows;
  } cases[] = {{0, 4}, {4, 0}, {0xFFFFFFFF, 4}, {4, 0x80000000}, {257, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    LogCapture log;
    EXPECT_EQ(load(4, c.columns, c.rows, "bad"), 0u);
    EXPECT_TRUE(log.contains("shape refused"));
    EXPECT_EQ(live(WAT_TYPE), 1);
  }
  // A handle that names no surface (none, or a slot of the type that holds nothing) takes no
  // shape and writes nothing: the low guest page keeps its pattern.
  fill_low_guest_page();
  for (const uint32_t none : {0u, WAT_TYPE << 16 | 0x3FFu})
    EXPECT_EQ(water_set_shape(none, 8, 4, 2, 2, 0.5f, 200), 0u) << none;
  EXPECT_TRUE(low_guest_page_kept());
}

}  // namespace
}  // namespace terrain_test
