// The terrain resource type: loading versions 8 and 9, the sizes the grid accepts, refusal of
// damaged records, copies and footprints.
#include <gtest/gtest.h>

#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_heap.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

using res_test::PROBE_TYPE;

// A flat 9 x 9 terrain with one placement of each of two feature kinds.
VhmTerrain flat_with_two_feature_kinds() {
  VhmTerrain t = flat(9, 4);
  t.features = {{{0, 0, 0}, 0}, {{0, 0, 0}, 1}};
  t.runs = {2u};
  return t;
}

TEST_F(TerrainTest, LoadsVersionsEightAndNineAtEverySize) {
  struct Case {
    uint32_t version, width;
    int32_t patches, shift, tree_levels;
  } cases[] = {{8, 5, 1, 2, 1}, {9, 5, 1, 2, 1}, {9, 3, 0, 1, 1}, {9, 65, 16, 6, 5}, {8, 257, 64, 8, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " width " << c.width);
    VhmTerrain t = flat(c.width, 0);
    t.heights.back() = 77;
    t.origin[0] = 10;
    t.texture_scale = 3;
    t.palette = {0xFF112233};
    const int32_t last_node = ((1 << (2 * c.tree_levels)) - 1) / 3 - 1;
    t.node_bounds.assign(2 * (last_node + 1), 0);
    t.node_bounds.back() = 9;
    if (c.version >= 9 && c.width >= 5) {
      t.features = {{{1, 2, 3}, 0}, {{4, 5, 6}, 0}};
      t.runs = {2u};  // patch 0: features 0 and 1
    }
    const uint32_t h = load(t, c.version);
    ASSERT_NE(h, 0u);
    const TerrainGrid& g = grid(h);
    EXPECT_EQ(g.columns, static_cast<int32_t>(c.width));
    EXPECT_EQ(g.patch_count, c.patches);
    EXPECT_EQ(g.shift, c.shift);
    EXPECT_EQ(g.tree_levels, c.tree_levels);
    EXPECT_EQ(g.height_map[c.width * c.width - 1], 77);
    EXPECT_EQ(g.palette[0], 0xFF112233u);
    EXPECT_EQ(g.node_bounds[2 * last_node + 1], 9);
    EXPECT_EQ(g.texture_scale, 3.0f);
    EXPECT_EQ(g.head.draw_box.min[0], 10.0f);
    EXPECT_EQ(g.head.draw_box.max[0], 10.0f + 2.0f * (c.width - 1));
    EXPECT_EQ(g.grid_box_max.z, static_cast<float>(c.width - 1));
    EXPECT_EQ(g.patch_texture_count, 2);
    EXPECT_EQ(probe_value(g.patch_textures[1]), 101u);
    EXPECT_EQ(probe_value(g.layer_texture), 102u);
    const bool features = c.version >= 9 && c.width >= 5;
    EXPECT_EQ(g.feature_kind_count, c.version >= 9 ? 1 : 0);
    EXPECT_EQ(g.feature_count, features ? 2 : 0);
    EXPECT_EQ(g.kind_lists[0] != 0, features);
    if (features) {
      EXPECT_EQ(guest_read<FeatureRecord>(g.features + 16).position.z, 6.0f);
    }
    release_package();
    EXPECT_EQ(live(VHM_TYPE), 0);
    EXPECT_EQ(live(PROBE_TYPE), 0);
  }
}

// Every damaged record is refused: no terrain stays, nothing it loaded leaks, and a line says why.
TEST_F(TerrainTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    uint32_t width, height, version, textures, kinds, feature_word;
    int32_t feature_kind, run;
    int64_t cut;  // > 0: bytes of the terrain record kept; < 0: bytes cut from its end; 0: whole
  } cases[] = {
      {"width 258", 258, 258, 9, 2, 1, UINT32_MAX, 0, 2, 0},
      {"width 256", 256, 256, 9, 2, 1, UINT32_MAX, 0, 2, 0},
      {"rows differ", 5, 9, 9, 2, 1, UINT32_MAX, 0, 2, 0},
      {"version 7", 5, 5, 7, 2, 1, UINT32_MAX, 0, 2, 0},
      {"65 patch textures", 5, 5, 9, 65, 1, UINT32_MAX, 0, 2, 0},
      {"65 feature kinds", 5, 5, 9, 2, 65, UINT32_MAX, 0, 2, 0},
      {"feature kind without a mesh", 5, 5, 9, 2, 1, UINT32_MAX, 1, 2, 0},
      {"run past the features", 5, 5, 9, 2, 1, UINT32_MAX, 0, 3, 0},
      {"run starting past the features", 5, 5, 9, 2, 1, UINT32_MAX, 0, (2 << 16) | 1, 0},
      {"more features than the file holds", 5, 5, 9, 2, 1, 0x7FFFFFFF, 0, 2, 0},
      {"cut in the head", 5, 5, 9, 2, 1, UINT32_MAX, 0, 2, 20},
      {"cut in the heights", 5, 5, 9, 2, 1, UINT32_MAX, 0, 2, 140},
      {"cut in the features", 5, 5, 9, 2, 1, UINT32_MAX, 0, 2, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VhmTerrain t = flat(c.width, 1);
    t.height = c.height;
    t.features = {{{0, 0, 0}, 0}, {{0, 0, 0}, static_cast<uint32_t>(c.feature_kind)}};
    t.runs = {static_cast<uint32_t>(c.run)};
    LogCapture log;
    const uint32_t h = load(t, c.version, c.textures, c.kinds, c.feature_word, c.cut);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(live(VHM_TYPE), 0);
    release_package();
    EXPECT_EQ(live(PROBE_TYPE), 0);
    EXPECT_TRUE(log.contains("vhm") || log.contains("damaged"));
  }
  // 64 patch textures, the most a terrain holds, still load.
  {
    VhmTerrain t = flat(5, 1);
    t.features = {{{0, 0, 0}, 0}, {{0, 0, 0}, 0}};
    t.runs = {2u};
    const uint32_t h = load(t, 9, 64, 1, UINT32_MAX, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(grid(h).patch_texture_count, 64);
    release_package();
  }
  // A record newer than the type's version 9 is passed over.
  EXPECT_EQ(load(flat(5, 1), 10), 0u);
  EXPECT_EQ(live(VHM_TYPE), 0);
}

TEST_F(TerrainTest, CopiesOwnTheirArraysAndReferencesAndFootprintsCountFeatures) {
  const uint32_t h = with_features(100, VhmFeature{{0, 0, 0}, 0});
  ASSERT_NE(h, 0u);
  EXPECT_EQ(resource_memory_size(h, 0), sizeof(TerrainGrid) + 1600u);
  const uint32_t texture = grid(h).patch_textures[0];
  // A copy builds kind lists of its own: it frees none it does not hold (the source's, or
  // addresses the heap never handed out).
  const uint32_t bad_frees = guest_heap_stats().bad_frees;
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    const uint32_t a = instantiate_resource(h), b = instantiate_resource(h);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(grid(a).features, grid(h).features);
    EXPECT_NE(grid(a).kind_lists[0], grid(b).kind_lists[0]);
    EXPECT_NE(grid(a).dcm, grid(h).dcm);
    EXPECT_EQ(refs(texture), 3);  // the source and two copies
    release_resource(order ? b : a);
    EXPECT_EQ(guest_read<FeatureRecord>(grid(order ? a : b).features + 16 * 99).kind, 0u);
    release_resource(order ? a : b);
    EXPECT_EQ(refs(texture), 1);
  }
  EXPECT_EQ(guest_heap_stats().bad_frees, bad_frees);
  // The source's list of 100 placements is still a live block of its size.
  const uint32_t list_bytes = xbox_HeapSize(grid(h).kind_lists[0]);
  EXPECT_NE(list_bytes, GUEST_HEAP_BAD_SIZE);
  EXPECT_GE(list_bytes, 200u);
  release_package();
  EXPECT_EQ(live(PROBE_TYPE), 0);
}

// A copy made without memory at any one of its allocations is refused, or is whole, or (its
// feature array refused) holds no features at all: no count of features it does not have, no
// kind list, and a footprint of the grid alone.
TEST_F(TerrainTest, ACopyWithoutRoomForItsFeaturesHoldsNone) {
  const uint32_t h = with_features(3, VhmFeature{{1, 0, 1}, 0});
  ASSERT_NE(h, 0u);
  bool featureless = false;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t c = instantiate_resource(h);
    if (c == 0) return;
    const TerrainGrid& g = grid(c);
    if (g.features == 0) {
      featureless = true;
      EXPECT_EQ(g.feature_count, 0);
      EXPECT_EQ(g.kind_list_counts[0], 0);
      EXPECT_EQ(resource_memory_size(c, 0), sizeof(TerrainGrid));
    } else {
      EXPECT_EQ(g.feature_count, 3);
    }
    release_resource(c);
  });
  EXPECT_TRUE(featureless);
}

// Copies take a reference on every handle the terrain holds: each patch texture, the layer
// texture and each feature kind's mesh; the footprint past argument 0 counts them all.
TEST_F(TerrainTest, CopiesReferenceEveryTextureAndFeatureMesh) {
  const VhmTerrain t = flat_with_two_feature_kinds();
  const uint32_t h = load(t, 9, 2, 2);
  ASSERT_NE(h, 0u);
  const TerrainGrid& g = grid(h);
  const uint32_t held[] = {g.patch_textures[0], g.patch_textures[1], g.layer_texture, g.feature_meshes[0],
                           g.feature_meshes[1]};
  uint32_t sum = 0;
  for (uint32_t x : held) {
    ASSERT_NE(x, 0u);
    EXPECT_EQ(refs(x), 1);
    sum += resource_memory_size(x, 1);
  }
  EXPECT_EQ(resource_memory_size(h, 1), sizeof(TerrainGrid) + 32u + sum);
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  for (uint32_t x : held) EXPECT_EQ(refs(x), 2) << probe_value(x);
  EXPECT_EQ(guest_read<FeatureRecord>(grid(copy).features + 16).kind, 1u);  // the placements are copied
  release_resource(copy);
  for (uint32_t x : held) EXPECT_EQ(refs(x), 1) << probe_value(x);
  // Fewer feature kinds: the meshes past the new count are let go and their slots cleared.
  const int32_t live_probes = live(PROBE_TYPE);
  terrain_set_feature_kind_count(h, 1);
  EXPECT_EQ(grid(h).feature_kind_count, 1);
  EXPECT_EQ(grid(h).feature_meshes[0], held[3]);
  EXPECT_EQ(grid(h).feature_meshes[1], 0u);
  EXPECT_EQ(live(PROBE_TYPE), live_probes - 1);
  // A count below zero is taken as none: the last mesh goes too.
  terrain_set_feature_kind_count(h, -3);
  EXPECT_EQ(grid(h).feature_kind_count, 0);
  EXPECT_EQ(grid(h).feature_meshes[0], 0u);
  EXPECT_EQ(live(PROBE_TYPE), live_probes - 2);
}

// Counts raised to the full 64 entries leave the new slots empty: the footprint and a copy's
// references stay those of the handles held, with nothing read past either array.
TEST_F(TerrainTest, FullHandleArraysHoldNothingPastTheirEnd) {
  const VhmTerrain t = flat_with_two_feature_kinds();
  const uint32_t h = load(t, 9, 2, 2);
  ASSERT_NE(h, 0u);
  const uint32_t bytes = resource_memory_size(h, 1);
  terrain_set_patch_texture_count(h, TERRAIN_MAX_TEXTURES);
  terrain_set_feature_kind_count(h, TERRAIN_MAX_FEATURE_KINDS);
  ASSERT_EQ(grid(h).patch_texture_count, TERRAIN_MAX_TEXTURES);
  ASSERT_EQ(grid(h).feature_kind_count, TERRAIN_MAX_FEATURE_KINDS);
  EXPECT_EQ(resource_memory_size(h, 1), bytes);
  const uint32_t layer = grid(h).layer_texture, mesh = grid(h).feature_meshes[1];
  const uint32_t copy = instantiate_resource(h);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(refs(layer), 2);
  EXPECT_EQ(refs(mesh), 2);
  release_resource(copy);
  EXPECT_EQ(refs(layer), 1);
  release_resource(h);
  EXPECT_EQ(live(PROBE_TYPE), 0);
}

// Reading the record again into the loaded terrain passes over its head and maps and re-reads
// each texture and (version 9) each feature mesh in place: each is reloaded once and the stream
// ends whole, at the record's end.
TEST_F(TerrainTest, RereadingTheRecordReloadsItsTexturesAndMeshesInPlace) {
  const VhmTerrain t = flat_with_two_feature_kinds();
  for (uint32_t version : {8u, 9u}) {
    SCOPED_TRACE(version);
    const uint32_t h = load(t, version, 2, 2);
    ASSERT_NE(h, 0u);
    PackageWriter w;
    write_terrain_record(w, t, version, 2, 2);
    EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
    const TerrainGrid& g = grid(h);
    std::vector<uint32_t> held = {g.patch_textures[0], g.patch_textures[1], g.layer_texture};
    if (version == 9) held.insert(held.end(), {g.feature_meshes[0], g.feature_meshes[1]});
    for (uint32_t x : held) EXPECT_EQ(guest_ref<res_test::Probe>(resource_record(x)).reloads, 1u) << probe_value(x);
    release_package();
    EXPECT_EQ(live(VHM_TYPE), 0);
    EXPECT_EQ(live(PROBE_TYPE), 0);
  }
}

// Every kind with at least one feature gets a list; a kind with none gets none.
TEST_F(TerrainTest, EveryKindWithAFeatureGetsAList) {
  VhmTerrain t = flat(9, 4);
  t.features = {{{0, 0, 0}, 0}, {{0, 0, 0}, 2}, {{0, 0, 0}, 0}};
  t.runs = {3u};
  const uint32_t h = load(t, 9, 2, 3);
  ASSERT_NE(h, 0u);
  EXPECT_NE(grid(h).kind_lists[0], 0u);
  EXPECT_EQ(grid(h).kind_lists[1], 0u);
  EXPECT_NE(grid(h).kind_lists[2], 0u);
}

// A new size starts the grid over: the maps cleared, the texture scale back to 8, the boxes of
// the new size.
TEST_F(TerrainTest, SettingTheSizeClearsTheMaps) {
  VhmTerrain t = flat(9, 4);
  t.origin[2] = -50;
  t.colours.assign(81, 3);
  t.palette = {0xFF112233};
  t.texture_scale = 3;
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  ASSERT_EQ(g.colour_index_map[80], 3);
  g.patch_words[0] = 7;
  g.patch_marks[0] = 1;
  g.node_bounds[1] = 9;
  EXPECT_EQ(terrain_set_size(h, 6, 6), 0u);
  EXPECT_EQ(terrain_set_size(h, 5, 5), 1u);
  EXPECT_EQ(g.columns, 5);
  EXPECT_EQ(g.height_map[0], 0);
  EXPECT_EQ(g.colour_index_map[80], 0);
  EXPECT_EQ(g.palette[0], 0u);
  EXPECT_EQ(g.patch_words[0], 0);
  EXPECT_EQ(g.patch_marks[0], 0);
  EXPECT_EQ(g.node_bounds[1], 0);
  EXPECT_EQ(g.texture_scale, 8.0f);
  EXPECT_EQ(g.head.query_box.min[2], -50.0f);
  EXPECT_EQ(g.head.query_box.max[2], -42.0f);  // four cells of two units from the origin
  // One point a side (no cell) and two are sizes too; none is not.
  EXPECT_EQ(terrain_set_size(h, 1, 1), 1u);
  EXPECT_EQ(g.columns, 1);
  EXPECT_EQ(terrain_set_size(h, 2, 2), 1u);
  EXPECT_EQ(terrain_set_size(h, 0, 0), 0u);
  EXPECT_EQ(g.columns, 2);
  EXPECT_EQ(terrain_set_size(0, 5, 5), 0u);
}

// The terrain's decal set holds the three ground-mark kinds with their own timings and sizes.
TEST_F(TerrainTest, TheDecalSetHoldsTheThreeGroundMarkKinds) {
  const uint32_t h = load(flat(5, 0), 8);
  ASSERT_NE(h, 0u);
  const DecalSet& set = guest_ref<DecalSet>(resource_record(grid(h).dcm));
  ASSERT_GE(set.kind_count, 3);
  struct Want {
    int32_t lifetime, fade_out, fade_in;
    float half_size;
  } want[3] = {{10000, 3000, 50, 4.5f}, {15000, 5000, 1000, 20.0f}, {10000, 3000, 50, 6.0f}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DecalKind& k = guest_ref<DecalKind>(set.kinds + static_cast<uint32_t>(i) * sizeof(DecalKind));
    EXPECT_EQ(k.lifetime, want[i].lifetime);
    EXPECT_EQ(k.fade_out, want[i].fade_out);
    EXPECT_EQ(k.fade_in, want[i].fade_in);
    EXPECT_EQ(k.colour, 0xFFFFFFu);
    EXPECT_EQ(k.half_size, want[i].half_size);
  }
}

TEST_F(TerrainTest, TransformHookKeepsTheIdentityPlacement) {
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(36), position = frame.alloc(12);
  for (int i = 0; i < 9; ++i) guest_write<float>(rotation + 4 * i, 7.0f);
  guest_ref<Vec3>(position) = {1, 2, 3};
  terrain_transform_hook(0, rotation, position);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(guest_read<float>(rotation + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(guest_read<Vec3>(position).y, 0.0f);
}

}  // namespace
}  // namespace terrain_test

namespace terrain_test {
namespace {

// A terrain package of its own (the type has no folder text): found and loaded by name.
TEST_F(TerrainTest, LoadsAsThePackageOfItsOwnName) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(VHM_TYPE, "hill", 8);
  const VhmTerrain t = flat(5, 3);
  write_vhm_head(w, t, 0);
  w.absent();
  write_vhm_maps(w, t);
  w.end_record(r);
  w.trailer();
  put_package("", "hill", "vhm", w);
  const uint32_t h = find_or_load_resource(VHM_TYPE, text("hill"));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(grid(h).height_map[24], 3);
  EXPECT_EQ(grid(h).layer_texture, 0u);
  release_resource(h);
  EXPECT_EQ(live(VHM_TYPE), 0);
}

}  // namespace
}  // namespace terrain_test

namespace terrain_test {
namespace {

// Leaves take the lowest and highest of their 5 x 5 points (borders shared); parents combine
// their four children; feature meshes of another type than the lit mesh are passed over.
TEST_F(TerrainTest, NodeBoundsAreRebuiltFromTheHeights) {
  VhmTerrain t = flat(9, 50);
  t.heights[4 * 9 + 4] = 10;   // the centre point: on the border of all four patches
  t.heights[8 * 9 + 8] = 200;  // the far corner: patch (1, 1) only
  t.features = {{{0, 9000, 0}, 0}};
  t.runs = {1u};
  const uint32_t h = load(t);
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  terrain_rebuild_node_bounds(g);
  const uint8_t expected[5][2] = {{10, 200}, {10, 50}, {10, 50}, {10, 50}, {10, 200}};
  for (int node = 0; node < 5; ++node) {
    SCOPED_TRACE(node);
    EXPECT_EQ(g.node_bounds[2 * node], expected[node][0]);
    EXPECT_EQ(g.node_bounds[2 * node + 1], expected[node][1]);
  }
}

// Bounds reach both ends of the height range: a leaf all at height 0 keeps 0 as its highest, one
// all at 255 keeps 255 as its lowest. The terrain's box spans the whole height range above its
// origin, whatever heights the map holds.
TEST_F(TerrainTest, NodeBoundsAndTheBoxReachTheEndsOfTheHeightRange) {
  VhmTerrain t = flat(17, 0);
  for (int r = 12; r < 17; ++r)
    for (int c = 12; c < 17; ++c) t.heights[r * 17 + c] = 255;
  t.origin[1] = 3;
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  terrain_rebuild_node_bounds(g);
  const int leaf_00 = 5, leaf_33 = 5 + (3 << 2) + 3;
  EXPECT_EQ(g.node_bounds[2 * leaf_00], 0);
  EXPECT_EQ(g.node_bounds[2 * leaf_00 + 1], 0);
  EXPECT_EQ(g.node_bounds[2 * leaf_33], 255);
  EXPECT_EQ(g.node_bounds[2 * leaf_33 + 1], 255);
  EXPECT_EQ(g.node_bounds[0], 0);
  EXPECT_EQ(g.node_bounds[1], 255);
  EXPECT_EQ(g.head.query_box.min[1], 3.0f);
  EXPECT_EQ(g.head.query_box.max[1], 3.0f + 255 * 0.25f);
}

// Three levels (4 x 4 patches): each leaf takes its own 5 x 5 points and no others, and each
// parent the four children under it, whatever row of the tree it sits in.
TEST_F(TerrainTest, NodeBoundsOfADeeperTreeFollowTheirOwnPatches) {
  VhmTerrain t = flat(17, 50);
  t.heights[9 * 17 + 6] = 10;     // point (6, 9): patch (1, 2) only
  t.heights[14 * 17 + 14] = 200;  // point (14, 14): patch (3, 3) only
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  ASSERT_EQ(g.tree_levels, 3);
  terrain_rebuild_node_bounds(g);
  // Nodes: 0 the root; 1 + (z << 1) + x the quarters; 5 + (z << 2) + x the leaves.
  for (int node = 0; node < 21; ++node) {
    SCOPED_TRACE(node);
    const bool low = node == 0 || node == 3 || node == 5 + (2 << 2) + 1;
    const bool high = node == 0 || node == 4 || node == 5 + (3 << 2) + 3;
    EXPECT_EQ(g.node_bounds[2 * node], low ? 10 : 50);
    EXPECT_EQ(g.node_bounds[2 * node + 1], high ? 200 : 50);
  }
}

}  // namespace
}  // namespace terrain_test
