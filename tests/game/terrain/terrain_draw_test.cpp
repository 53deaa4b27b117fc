// The terrain on screen: the draw-submit's feature records, the feature lighting of the timed
// update, the textured and wireframe passes, the redraw under a box, the patch strip and the
// ground marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "game/drawable_kinds/lights.h"
#include "game/game_shell/frame_loop.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain_passes.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/terrain_selection.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/nv2a_methods.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/pushed_draws.h"

namespace terrain_test {
namespace {

constexpr uint32_t STRIP = 6;

class TerrainDraw : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    register_txr_type();
  }
  // A 9 x 9 terrain (2 x 2 patches) with one feature kind and the given features; its patch
  // textures are plain textures of the texture type.
  uint32_t terrain(const std::vector<VhmFeature>& features = {}, uint32_t version = 9) {
    VhmTerrain t = flat(9, 0);
    t.features = features;
    t.runs.assign(4, 0);
    // Features listed in patch order: count | first << 16.
    for (uint32_t p = 0, first = 0; p < 4; ++p) {
      uint32_t n = 0;
      for (const VhmFeature& f : features) n += patch_of(f) == p;
      t.runs[p] = n | first << 16;
      first += n;
    }
    const uint32_t h = load(t, version, 2, 1);
    if (h == 0) return 0;
    TerrainGrid& g = grid(h);
    for (int i = 0; i < 2; ++i) hold(g.patch_textures[i], alloc_resource_slot(TXR_TYPE));
    hold(g.layer_texture, alloc_resource_slot(TXR_TYPE));
    return h;
  }
  // The terrain selected in a view that sees all of it, without ground marks, its second layer
  // scrolling.
  uint32_t scrolling_in_view() {
    const uint32_t h = terrain();
    if (h == 0) return 0;
    view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
    select(h);
    grid(h).dcm = 0;
    grid(h).flags |= 0x1;
    return h;
  }
  // Puts `handle` (its reference passes to the record) in place of the handle the record held.
  // A scene light of the first list shining straight down with `colour`.
  static uint32_t sun(const Vec3& colour) {
    const uint32_t l = alloc_resource_slot(3);  // the light type
    Light& r = guest_ref<Light>(light_of(l));
    r.kind = LIGHT_KIND_DIRECTIONAL;
    r.list_flags = LIGHT_FLAG_FIRST_LIST;
    r.position = {0, -1, 0};
    r.color = colour;
    light_set_position(l, 0);
    return l;
  }
  static void hold(uint32_t& slot, uint32_t handle) {
    std::swap(slot, handle);
    release_resource(handle);
  }
  static uint32_t patch_of(const VhmFeature& f) {
    return (static_cast<uint32_t>(f.position[2] / 8) << 1) + static_cast<uint32_t>(f.position[0] / 8);
  }
  void select(uint32_t h) { terrain_draw_submit(h, view_, 0, 0); }
  // The scene and its light tree started, then a terrain of `features` (0 when either fails);
  // lights_end() stops them again.
  uint32_t terrain_under_lights(const std::vector<VhmFeature>& features) {
    init_scene_objects();
    register_light_type();
    EXPECT_NE(light_tree(), 0u);
    return light_tree() ? terrain(features) : 0;
  }
  static void lights_end() {
    light_tree_destroy();
    shutdown_scene_objects();
  }
  // The ground-mark set of `h`, the clock at 100000 ms and no kind listing a run.
  DecalSet& marks_with_no_run_listed(uint32_t h) {
    DecalSet& b = guest_ref<DecalSet>(resource_record(grid(h).dcm));
    game_clock_ms() = 100000;
    for (int32_t i = 0; i < b.kind_count; ++i)
      guest_ref<DecalKind>(b.kinds + static_cast<uint32_t>(i) * sizeof(DecalKind)).visible_count = 0;
    return b;
  }
  // Draws the ground marks of `h` once: the vertices of the one draw they make (0 when they make
  // any other number of draws, which fails the test).
  uint32_t ground_mark_vertices_drawn(uint32_t h) {
    const uint32_t from = put();
    terrain_draw_ground_marks(grid(h).dcm, view_);
    const auto draws = draws_since(from);
    EXPECT_EQ(draws.size(), 1u);
    uint32_t drawn = 0;
    if (draws.size() == 1)
      for (const auto& run : draws[0].runs) drawn += run.second;
    return drawn;
  }
  std::vector<uint32_t> patch_bases(const std::vector<PushedDraw>& draws) {
    std::vector<uint32_t> bases;
    for (const PushedDraw& d : draws) {
      EXPECT_EQ(d.primitive, STRIP);
      EXPECT_EQ(d.indices.size(), PATCH_STRIP_INDEX_COUNT);
      if (!d.indices.empty()) bases.push_back(d.indices[0]);
    }
    std::sort(bases.begin(), bases.end());
    return bases;
  }
  const RenderGlobals& rg() { return render_globals(); }
};

// The strip covers the 16 cells of a patch with two triangles each, split along the diagonal
// from (c, r + 1) to (c + 1, r); the joins between rows are degenerate.
TEST(TerrainPatchStrip, CoversEveryCellAlongItsDiagonal) {
  std::set<std::array<uint16_t, 3>> got;
  for (uint32_t i = 2; i < PATCH_STRIP_INDEX_COUNT; ++i) {
    std::array<uint16_t, 3> t{PATCH_STRIP_INDICES[i - 2], PATCH_STRIP_INDICES[i - 1], PATCH_STRIP_INDICES[i]};
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    std::sort(t.begin(), t.end());
    EXPECT_TRUE(got.insert(t).second);
  }
  std::set<std::array<uint16_t, 3>> want;
  for (uint16_t r = 0; r < 4; ++r)
    for (uint16_t c = 0; c < 4; ++c) {
      const uint16_t a = static_cast<uint16_t>(r * 5 + c), b = static_cast<uint16_t>(a + 1),
                     d = static_cast<uint16_t>(a + 5), e = static_cast<uint16_t>(a + 6);
      want.insert({a, b, d});  // (c, r), (c + 1, r), (c, r + 1)
      want.insert({b, d, e});  // (c + 1, r), (c, r + 1), (c + 1, r + 1)
    }
  EXPECT_EQ(got, want);
}

// The render front end's vertex-stream set-up makes the terrain patches' buffer (102400 vertices of
// 36 bytes) and its release gives it back.
TEST_F(TerrainDraw, TheVertexStreamsMakeAndReleaseThePatchBuffer) {
  const uint32_t buffer = terrain_vertex_buffer();
  ASSERT_NE(buffer, 0u);
  vertex_streams_release();
  EXPECT_EQ(terrain_vertex_buffer(), 0u);
  vertex_streams_init();
  EXPECT_NE(terrain_vertex_buffer(), 0u);
}

TEST_F(TerrainDraw, SubmitAppendsOneRecordPerFeatureKindAndMaterial) {
  // Two features in patch 0 (x, z < 8), one in patch 3.
  const uint32_t h = terrain({{{1, 0, 1}, 0}, {{2, 0, 2}, 0}, {{12, 0, 12}, 0}});
  ASSERT_NE(h, 0u);
  const uint32_t a = material(), b = material();
  const uint32_t lm = lit_mesh(mesh(3, 1, {100}), {a, 0, b});
  // Material 1 does not resolve: a material handle whose slot holds nothing.
  lit_of(lm).materials[1].material = MTL_TYPE << 16 | 0x3FF;
  TerrainGrid& g = grid(h);
  hold(g.feature_meshes[0], lm);
  // A material handle in the slot past the lit mesh's count is none of its materials.
  lit_of(lm).materials[3].material = a;
  select(h);
  lit_of(lm).materials[1].material = 0;
  lit_of(lm).materials[3].material = 0;
  ASSERT_EQ(view().counts[1], 2);
  EXPECT_EQ(view().counts[0], 0);
  for (int i = 0; i < 2; ++i) {
    const RenderListRecord& r = record(1, i);
    EXPECT_EQ(r.instance, h);
    EXPECT_EQ(r.definition, i == 0 ? a : b);
    EXPECT_EQ(r.sub_index, i == 0 ? 0u : 2u << 16);
    EXPECT_EQ(r.key, 0x31u);
    EXPECT_EQ(r.depth, 0.0f);
    EXPECT_EQ(r.draw, lit_mesh_draw_terrain_features_routine_word());
  }
  EXPECT_EQ(g.kind_list_counts[0], 3);
  // Only patch 0 in view: its two features are listed, and the record draws each at its place.
  view_box({{0, -10, 0}, {7, 10, 7}});
  view().counts[1] = 0;
  select(h);
  ASSERT_EQ(g.kind_list_counts[0], 2);
  const uint32_t from = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  const auto draws = draws_since(from);
  ASSERT_EQ(draws.size(), 2u);
  const uint32_t base = lit_of(g.feature_meshes[0]).vertex_offset;
  EXPECT_EQ(draws[0].indices, (std::vector<uint32_t>{base, base + 1, base}));
  // The second record names material 2 in its high half: it draws that material's batch.
  const uint32_t second_from = put();
  lit_mesh_draw_terrain_features(view_, view().records[1] + sizeof(RenderListRecord));
  const auto second = draws_since(second_from);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].indices, (std::vector<uint32_t>{base + 4, base + 5, base + 4}));
  EXPECT_EQ(render_front_end_state().binding.bound_material, b);  // and binds that material
  // No feature in view: no record.
  view_box({{0, -10, 9}, {7, 10, 15}});
  view().counts[1] = 0;
  select(h);
  EXPECT_EQ(view().counts[1], 0);
}

// The largest terrain (64 x 64 patches, every patch record in use): the submit walks its patches
// and no further, so the words stored after the patch records (the node bounds, the kinds' mesh
// handles) are never taken for a patch's marks or feature run: its kind list holds exactly the
// features of its patches.
TEST_F(TerrainDraw, TheLargestTerrainListsOnlyTheFeaturesOfItsPatches) {
  VhmTerrain t = flat(257, 4);
  t.node_bounds.assign(2 * TERRAIN_MAX_NODES, 4);
  t.features.assign(48, VhmFeature{{1, 0, 1}, 0});
  t.runs.assign(TERRAIN_MAX_PATCHES, 0);
  t.runs[0] = 48;
  const uint32_t h = load(t, 9, 2, 1);
  ASSERT_NE(h, 0u);
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  select(h);
  EXPECT_EQ(grid(h).kind_list_counts[0], 48);
}

// A full feature list that cannot grow (the heap refuses) files no record: nothing is written at
// guest 0's page and the list keeps its records.
TEST_F(TerrainDraw, ASubmitToAFeatureListThatCannotGrowFilesNothing) {
  const uint32_t h = terrain({{{1, 0, 1}, 0}, {{12, 0, 12}, 0}});
  ASSERT_NE(h, 0u);
  hold(grid(h).feature_meshes[0], lit_mesh(mesh(3, 1, {100}), {material(), material()}));
  while (view().counts[1] < view().capacities[1] || view().counts[1] == 0) select(h);
  const int32_t filed = view().counts[1];
  std::vector<uint8_t> low(256);
  std::memcpy(low.data(), g2h(0), low.size());
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  select(h);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(view().counts[1], filed);
  EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
}

// A kind whose placements are listed but whose lit mesh is gone files no record: nothing is read
// as a lit mesh from guest address 0 (a material planted there would be filed otherwise).
TEST_F(TerrainDraw, AKindWithoutALitMeshFilesNoRecord) {
  const uint32_t h = terrain({{{1, 0, 1}, 0}});
  ASSERT_NE(h, 0u);
  hold(grid(h).feature_meshes[0], 0);
  const uint32_t a = material();
  guest_write<int32_t>(offsetof(LitMesh, material_count), 1);
  guest_write<uint32_t>(offsetof(LitMesh, materials) + offsetof(MaterialRef, material), a);
  select(h);
  std::memset(g2h(0), 0, sizeof(LitMesh));
  EXPECT_EQ(grid(h).kind_list_counts[0], 1);
  EXPECT_EQ(view().counts[1], 0);
}

// Each placement of a kind's list draws the level its own depth picks (depth = z here), in the
// list's order, and the last one leaves the world placed at its position.
TEST_F(TerrainDraw, EachFeatureDrawsTheLevelOfItsOwnDepth) {
  const uint32_t h = terrain({{{1, 0, 1}, 0}, {{2, 3, 6}, 0}});  // both in patch 0, the second raised
  ASSERT_NE(h, 0u);
  const uint32_t a = material();
  const uint32_t m = mesh(1, 2, {3, 100});
  const uint32_t lm = lit_mesh(m, {a});  // level l's batch starts at vertex 2l
  TerrainGrid& g = grid(h);
  hold(g.feature_meshes[0], lm);
  select(h);
  ASSERT_EQ(view().counts[1], 1);
  ASSERT_EQ(g.kind_list_counts[0], 2);
  const uint32_t from = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  const auto draws = draws_since(from);
  ASSERT_EQ(draws.size(), 2u);
  const uint32_t base = lit_of(lm).vertex_offset;
  EXPECT_EQ(draws[0].indices, (std::vector<uint32_t>{base, base + 1, base}));          // z 1: level 0
  EXPECT_EQ(draws[1].indices, (std::vector<uint32_t>{base + 2, base + 3, base + 2}));  // z 6: level 1
  for (const PushedDraw& d : draws) EXPECT_EQ(d.primitive, 5u);                        // triangle lists
  const float(&world)[16] = d3d_device_record()->transforms[6];
  EXPECT_EQ(world[12], 2.0f);
  EXPECT_EQ(world[13], 3.0f);
  EXPECT_EQ(world[14], 6.0f);
  EXPECT_EQ(world[15], 1.0f);
  EXPECT_EQ(world[0], 1.0f);
  // A level whose batch has no vertices is not drawn: only the near placement is.
  const uint32_t level_one = batch_of(m, 1).part_vertex_count;
  batch_of(m, 1).part_vertex_count = 0;
  const uint32_t empty_far = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  const auto near_only = draws_since(empty_far);
  ASSERT_EQ(near_only.size(), 1u);
  EXPECT_EQ(near_only[0].indices, (std::vector<uint32_t>{base, base + 1, base}));
  batch_of(m, 1).part_vertex_count = level_one;
  // A record naming a material at or past the lit mesh's count (1 here) draws nothing, not the
  // batches of a later level that lie where that material's would.
  RenderListRecord& named = guest_ref<RenderListRecord>(view().records[1]);
  for (const uint32_t past : {1u, 2u}) {
    named.sub_index = past << 16;
    const uint32_t past_from = put();
    lit_mesh_draw_terrain_features(view_, view().records[1]);
    EXPECT_TRUE(draws_since(past_from).empty()) << past;
  }
  named.sub_index = 0;
  // A view looking down at a slant, its eye one unit behind the plane through the origin: the
  // raised placement's height counts towards its depth (0.8 x 3 + 0.6 x 6 + 1 = 7: level 1), the
  // near one's (0.6 + 1) keeps level 0.
  view().eye_plane = {0, 0.8f, 0.6f, -1};
  const uint32_t slanted = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  const auto levels = draws_since(slanted);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].indices, (std::vector<uint32_t>{base, base + 1, base}));
  EXPECT_EQ(levels[1].indices, (std::vector<uint32_t>{base + 2, base + 3, base + 2}));
  view().eye_plane = {0, 0, 1, 0};
  // A kind whose lit mesh has no vertex copy yet draws nothing.
  const int32_t stream = lit_of(lm).vertex_stream;
  lit_of(lm).vertex_stream = -1;
  const uint32_t unprepared = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  EXPECT_EQ(put(), unprepared);
  // Nor does one whose mesh handle names no mesh.
  lit_of(lm).vertex_stream = stream;
  const uint32_t mesh_handle = lit_of(lm).mesh;
  lit_of(lm).mesh = 0;
  const uint32_t meshless = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  EXPECT_EQ(put(), meshless);
  lit_of(lm).mesh = mesh_handle;
}

// A mesh of one level fades from half its one threshold towards that threshold: a placement at
// depth 7.5 of 10 is drawn with half the material's alpha in the texture factor, a near one
// (depth 1) whole.
TEST_F(TerrainDraw, AOneLevelMeshFadesTowardsItsThreshold) {
  const uint32_t h = terrain({{{1, 0, 1}, 0}, {{2, 0, 7.5f}, 0}});
  ASSERT_NE(h, 0u);
  hold(grid(h).feature_meshes[0], lit_mesh(mesh(1, 1, {10}), {material()}));
  select(h);
  ASSERT_EQ(view().counts[1], 1);
  const uint32_t from = put();
  lit_mesh_draw_terrain_features(view_, view().records[1]);
  // The texture factor each draw is made with: the last one sent before it.
  std::vector<uint32_t> factors;
  uint32_t factor = 0;
  for (const auto& [method, value] : pushed_methods(from, put())) {
    if (method == nv2a_methods::SET_COMBINER_FACTOR0) factor = value;
    if (method == nv2a_methods::SET_BEGIN_END && value != 0) factors.push_back(factor);
  }
  EXPECT_EQ(factors, (std::vector<uint32_t>{0xFFFFFFFFu, 0x7FFFFFFFu}));
}

// The timed update rebuilds the node bounds with each placement's lit mesh: the top of its sphere
// (centre 0, radius 0.5 x |(2, 4, 6)| = 3.74 above the placement), taken above the terrain's origin
// (world y 2) at 4 grid units a world unit, raises the highest bound of its own patch's leaf
// alone, above the flat ground at 0.
TEST_F(TerrainDraw, PlacementsRaiseTheBoundsOfTheirOwnPatch) {
  const uint32_t h = terrain({{{1, 2, 1}, 0}, {{12, 12, 1}, 0}});  // patches (0, 0) and (1, 0)
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  g.origin.y = 2;
  hold(g.feature_meshes[0], lit_mesh(mesh(1, 1, {100}), {material()}));
  ASSERT_EQ(g.tree_levels, 2);
  terrain_timed_update(h, resource_payload(h), 0);
  // Nodes: 0 the root, 1 + (z << 1) + x the leaves.
  const uint8_t highest[5] = {54, 14, 54, 0, 0};
  for (int node = 0; node < 5; ++node) {
    SCOPED_TRACE(node);
    EXPECT_EQ(g.node_bounds[2 * node], 0);
    EXPECT_EQ(g.node_bounds[2 * node + 1], highest[node]);
  }
}

// A placement whose kind lies beyond the kind table (a record changed since the load) is passed
// over: the listed kinds keep their lists and the grid's fields after the table stay as they were.
TEST_F(TerrainDraw, AFeatureOfAKindBeyondTheTableIsPassedOver) {
  const uint32_t h = terrain({{{1, 0, 1}, 0}, {{2, 0, 2}, 0}, {{3, 0, 3}, 0}});
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  const uint32_t features = g.features;
  guest_write<uint32_t>(features + 16 + 12, TERRAIN_MAX_FEATURE_KINDS);
  select(h);
  EXPECT_EQ(g.kind_list_counts[0], 2);
  EXPECT_EQ(guest_read<uint16_t>(g.kind_lists[0]), 0);
  EXPECT_EQ(guest_read<uint16_t>(g.kind_lists[0] + 2), 2);
  EXPECT_EQ(g.features, features);
}

TEST_F(TerrainDraw, VersionEightTerrainSubmitsNoRecords) {
  const uint32_t h = terrain({}, 8);
  ASSERT_NE(h, 0u);
  select(h);
  EXPECT_EQ(view().counts[0] + view().counts[1], 0);
  EXPECT_GT(terrain_selection().next_node, 0);
}

// The timed update lights every feature kind's lit mesh (here with no lights and no ambient
// colour: the material's emissive colour).
TEST_F(TerrainDraw, TimedUpdateLightsTheFeatureMeshes) {
  const uint32_t h = terrain({{{1, 0, 1}, 0}});
  ASSERT_NE(h, 0u);
  const uint32_t a = material();
  material_of(a).emissive[2] = 1.0f;
  material_of(a).diffuse[0] = 0.0f;
  const uint32_t lm = lit_mesh(mesh(1, 1, {100}), {a});
  TerrainGrid& g = grid(h);
  hold(g.feature_meshes[0], lm);
  EXPECT_EQ(lit_colour(g.feature_meshes[0], 0), 0xFFFFFFFFu);
  // The light query asks for one list and its count: nothing is written through a null
  // address (the guest's first words are marked and read back).
  guest_write<uint32_t>(0, 0xA5A5A5A5u);
  guest_write<uint32_t>(4, 0xA5A5A5A5u);
  terrain_timed_update(h, resource_record(h), 0);
  const uint32_t low[2] = {guest_read<uint32_t>(0), guest_read<uint32_t>(4)};
  guest_write<uint32_t>(0, 0);
  guest_write<uint32_t>(4, 0);
  EXPECT_EQ(low[0], 0xA5A5A5A5u);
  EXPECT_EQ(low[1], 0xA5A5A5A5u);
  EXPECT_EQ(lit_colour(g.feature_meshes[0], 0), 0xFF0000FFu);
}

// The timed update relights the ground's patches with every light the query finds, each added
// to the vertex colour (a flat patch under two suns: a quarter red and a half green).
TEST_F(TerrainDraw, TimedUpdateLightsThePatchesWithEachLight) {
  init_scene_objects();
  register_light_type();
  ASSERT_NE(light_tree(), 0u);
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  std::vector<uint32_t> suns;
  for (const Vec3& colour : {Vec3{0.25f, 0, 0}, Vec3{0, 0.5f, 0}}) suns.push_back(sun(colour));
  terrain_timed_update(h, resource_record(h), 0);
  const TerrainVertex v = guest_read<TerrainVertex>(d3d_lock_buffer(terrain_vertex_buffer(), 0));
  EXPECT_EQ(v.diffuse, 0xFF408000u);
  for (uint32_t l : suns) release_resource(l);
  light_tree_destroy();
  shutdown_scene_objects();
}

// More lights over the terrain than a feature mesh takes: the first eight light it (each adds
// its colour), and each reference the query took is handed back.
TEST_F(TerrainDraw, TimedUpdateLightsTheFeatureMeshesWithAtMostEightLights) {
  init_scene_objects();
  register_light_type();
  ASSERT_NE(light_tree(), 0u);
  const uint32_t h = terrain({{{1, 0, 1}, 0}});
  ASSERT_NE(h, 0u);
  const uint32_t a = material();
  for (float& c : material_of(a).diffuse) c = 1.0f;
  const uint32_t lm = lit_mesh(mesh(1, 1, {100}), {a});
  TerrainGrid& g = grid(h);
  hold(g.feature_meshes[0], lm);
  std::vector<uint32_t> suns;
  for (int i = 0; i < 9; ++i) suns.push_back(sun({0.0625f, 0, 0}));
  std::vector<int32_t> refs_before;
  for (uint32_t l : suns) refs_before.push_back(refs(l));
  const int32_t material_refs = refs(a);
  {
    // The caller's guest stack holds a handle in the word just above the block the lighting
    // takes for the eight it finds: only the found lights are handed back, that one is not.
    GuestStackFrame caller;
    const uint32_t word = caller.alloc(4);
    ASSERT_NE(word, 0u);
    guest_write<uint32_t>(word, a);
    terrain_timed_update(h, resource_record(h), 0);
  }
  EXPECT_EQ(refs(a), material_refs);
  // Eight lights of 1/16 red each: half red (127.5, rounded up); nine would give 143.
  EXPECT_EQ(lit_colour(g.feature_meshes[0], 0), 0xFF800000u);
  for (size_t i = 0; i < suns.size(); ++i) EXPECT_EQ(refs(suns[i]), refs_before[i]) << i;
  for (uint32_t l : suns) release_resource(l);
  light_tree_destroy();
  shutdown_scene_objects();
}

// The timed update made without a guest stack frame at any one of its frames lights what it
// can: the lights found are never listed through guest 0, nor is the sun's handle planted there
// read back as one found (its references stay as they were).
TEST_F(TerrainDraw, TimedUpdateWithoutAStackFrameListsNoLightsAtGuestZero) {
  const uint32_t h = terrain_under_lights({{{1, 0, 1}, 0}});
  ASSERT_NE(h, 0u);
  hold(grid(h).feature_meshes[0], lit_mesh(mesh(1, 1, {100}), {material()}));
  const uint32_t l = sun({0.25f, 0, 0});
  const int32_t sun_refs = refs(l);
  fill_low_guest_page();
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    plant(0, l);
    terrain_timed_update(h, resource_record(h), 0);
    EXPECT_EQ(refs(l), sun_refs);
    EXPECT_EQ(guest_read<uint32_t>(0), l);
    plant(0, 0xC7C7C7C7u);
    EXPECT_TRUE(low_guest_page_kept());
  });
  release_resource(l);
  lights_end();
}

TEST_F(TerrainDraw, PassesDrawTheSelectedPatches) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  // Nothing selected: neither pass draws or changes anything.
  view_box({{500, 500, 500}, {600, 600, 600}});
  select(h);
  ASSERT_EQ(terrain_selection().next_node, 0);
  uint32_t from = put();
  terrain_draw_pass(h, view_, 0);
  terrain_draw_wireframe_pass(h, view_, TERRAIN_WIREFRAME_COLOUR);
  EXPECT_EQ(put(), from);

  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  select(h);
  from = put();
  terrain_draw_pass(h, view_, TERRAIN_PASS_NOTHING);
  EXPECT_EQ(put(), from);
  from = put();
  terrain_draw_pass(h, view_, 0);
  EXPECT_EQ(patch_bases(draws_since(from)), (std::vector<uint32_t>{0, 25, 50, 75}));
  EXPECT_EQ(rg().render_states[60], 1u);    // alpha test back on
  EXPECT_EQ(rg().render_states[103], 0u);   // specular off
  EXPECT_EQ(rg().render_states[92], 0u);    // fog off
  EXPECT_EQ(rg().render_states[59], 1u);    // the ground marks leave blending on
  EXPECT_EQ(rg().stage_states[0][12], 4u);  // modulate
  EXPECT_EQ(rg().stage_states[0][4], 2u);   // linear filters
  // Without ground marks (whose material binding sets its own stages) select arg 2 stays.
  TerrainGrid& gm = grid(h);
  const uint32_t dcm = gm.dcm;
  gm.dcm = 0;
  terrain_draw_pass(h, view_, TERRAIN_PASS_VERTEX_ONLY);
  EXPECT_EQ(rg().stage_states[0][12], 3u);
  gm.dcm = dcm;

  // A patch texture of none: its list is skipped by the textured pass, not by the wireframe.
  TerrainGrid& g = grid(h);
  const uint32_t tex = g.patch_textures[0];
  g.patch_textures[0] = 0;
  from = put();
  terrain_draw_pass(h, view_, 0);
  EXPECT_TRUE(draws_since(from).empty());
  from = put();
  terrain_draw_wireframe_pass(h, view_, TERRAIN_WIREFRAME_COLOUR);
  EXPECT_EQ(patch_bases(draws_since(from)), (std::vector<uint32_t>{0, 25, 50, 75}));
  g.patch_textures[0] = tex;
  EXPECT_EQ(rg().render_states[139], 0x1B02u);  // solid
  EXPECT_EQ(rg().render_states[149], 0u);       // no z-bias
  EXPECT_EQ(rg().render_states[64], 1u);        // depth writes
  EXPECT_EQ(rg().render_states[148], TERRAIN_WIREFRAME_COLOUR);
}

// A draw-submit for a handle that names no terrain (none, another type's, a terrain slot that
// holds nothing) leaves the selection alone, and neither pass draws for such a handle: the
// terrain selected before still draws all its patches.
TEST_F(TerrainDraw, ASubmitForNoTerrainKeepsTheSelection) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  select(h);
  const auto bytes = [] {
    const auto* p = reinterpret_cast<const uint8_t*>(&terrain_selection());
    return std::vector<uint8_t>(p, p + sizeof(TerrainSelection));
  };
  const std::vector<uint8_t> selected = bytes();
  for (const uint32_t none : {0u, TXR_TYPE << 16 | 1u, VHM_TYPE << 16 | 0x3FFu}) {
    SCOPED_TRACE(none);
    select(none);
    EXPECT_EQ(terrain_selection().selected_terrain, terrain_of(h));
    EXPECT_TRUE(bytes() == selected);
    // Nor does a pass for that handle draw the selection, or set a state, from a record it lacks.
    const uint32_t unnamed = put();
    terrain_draw_pass(none, view_, 0);
    terrain_draw_wireframe_pass(none, view_, TERRAIN_WIREFRAME_COLOUR);
    EXPECT_EQ(put(), unnamed);
    const uint32_t from = put();
    terrain_draw_pass(h, view_, 0);
    EXPECT_EQ(patch_bases(draws_since(from)), (std::vector<uint32_t>{0, 25, 50, 75}));
  }
}

// After drawing, each pass puts back the stage states it changed: the layer stage switched off
// (its coordinates and scroll too), stage 0 modulating its texture with the diffuse colour; the
// stages it does not use keep what they held.
TEST_F(TerrainDraw, PassesPutTheStagesBackAfterDrawing) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  select(h);
  TerrainGrid& g = grid(h);
  g.dcm = 0;       // no ground marks: their material binding sets stages of its own
  g.flags |= 0x1;  // the layer scrolls
  hold(g.layer_texture, device_texture());  // a layer with a texture object, so that leaving it bound shows
  constexpr uint32_t MARK = 0x77;
  const uint32_t states[] = {12, 14, 15, 16, 21, 28};
  const auto mark_stages = [&](uint32_t from_stage) {
    for (uint32_t stage = from_stage; stage < 4; ++stage)
      for (uint32_t state : states) texture_stage_state_set(stage, state, MARK);
  };
  const auto untouched = [&](uint32_t from_stage) {
    for (uint32_t stage = from_stage; stage < 4; ++stage)
      for (uint32_t state : states) EXPECT_EQ(rg().stage_states[stage][state], MARK) << stage << "/" << state;
  };
  struct Case {
    uint32_t flags, colour_op;
  } cases[] = {{0, 4}, {TERRAIN_PASS_TEXTURE_ONLY, 4}, {TERRAIN_PASS_VERTEX_ONLY, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    mark_stages(0);
    uint32_t from = put();
    terrain_draw_pass(h, view_, c.flags);
    EXPECT_FALSE(draws_since(from).empty());
    EXPECT_EQ(rg().stage_states[0][12], c.colour_op);
    EXPECT_EQ(rg().stage_states[1][12], 1u);  // colour: disabled
    EXPECT_EQ(rg().stage_states[1][16], 1u);  // alpha: disabled
    EXPECT_EQ(rg().stage_states[1][28], 0u);  // coordinates of set 0
    EXPECT_EQ(rg().stage_states[1][21], 0u);  // no texture transform
    EXPECT_EQ(rg().stage_texture[1], 0u);     // the layer's texture unbound
    untouched(2);
    // The patches are drawn at the identity placement (their vertices are in world space).
    const float(&world)[16] = d3d_device_record()->transforms[6];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  }
  // The wireframe pass: stage 0 back to texture x diffuse; stage 1 is unbound (which sets its
  // own states), the later stages keep theirs.
  mark_stages(0);
  render_state_set(149, 5);       // z-bias
  render_state_set(139, 0x1B00);  // fill mode
  render_state_set(64, 0);        // depth writes
  const uint32_t from = put();
  terrain_draw_wireframe_pass(h, view_, TERRAIN_WIREFRAME_COLOUR);
  EXPECT_EQ(rg().render_states[149], 0u);
  EXPECT_EQ(rg().render_states[139], 0x1B02u);
  EXPECT_EQ(rg().render_states[64], 1u);
  EXPECT_FALSE(draws_since(from).empty());
  EXPECT_EQ(rg().stage_states[0][14], 2u);  // texture
  EXPECT_EQ(rg().stage_states[0][15], 0u);  // diffuse
  EXPECT_EQ(rg().stage_states[0][12], 4u);  // modulate
  untouched(2);
}

// Without a second layer (the terrain has none, or the pass is told to leave it out) stage 1 is
// neither set up nor put back: it keeps what binding no material left it (its own coordinate set
// among them), with no texture and no scroll, though the terrain's layer would scroll.
TEST_F(TerrainDraw, APassWithoutASecondLayerLeavesStageOneAlone) {
  const uint32_t h = scrolling_in_view();
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  const uint32_t states[] = {12, 16, 21, 28};
  bind_draw_resource(0, view_);
  std::vector<uint32_t> unbound;
  for (uint32_t state : states) unbound.push_back(rg().stage_states[1][state]);
  ASSERT_EQ(unbound[3], 1u);  // a coordinate set the layer's restore (set 0) would change
  struct Case {
    bool terrain_layer;
    uint32_t flags;
  } cases[] = {{false, 0}, {false, TERRAIN_PASS_TEXTURE_ONLY}, {true, TERRAIN_PASS_NO_LAYER}};
  uint32_t set_aside = 0;  // the terrain's own layer while a case has none
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    if (!c.terrain_layer) std::swap(g.layer_texture, set_aside);
    const uint32_t from = put();
    terrain_draw_pass(h, view_, c.flags);
    EXPECT_FALSE(draws_since(from).empty());
    EXPECT_EQ(rg().stage_texture[1], 0u);
    for (size_t i = 0; i < std::size(states); ++i) EXPECT_EQ(rg().stage_states[1][states[i]], unbound[i]) << states[i];
    if (!c.terrain_layer) std::swap(g.layer_texture, set_aside);
  }
}

// The patch textures' filters are stage 0's alone: a pass without a second layer ends with stage
// 0's filters back at linear and no anisotropy, and stage 1's filters and anisotropy are those it
// held before the pass.
TEST_F(TerrainDraw, ThePatchFiltersAreSetAndPutBackOnStageZeroOnly) {
  const uint32_t h = scrolling_in_view();
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  uint32_t layer = 0;
  std::swap(g.layer_texture, layer);
  constexpr uint32_t MARK = 0x77;
  const uint32_t filters[] = {3, 4, 8};  // magnification, minification, anisotropy
  for (uint32_t stage = 0; stage < 2; ++stage)
    for (uint32_t state : filters) texture_stage_state_set(stage, state, MARK);
  const uint32_t from = put();
  terrain_draw_pass(h, view_, 0);
  EXPECT_FALSE(draws_since(from).empty());
  for (uint32_t state : filters) EXPECT_EQ(rg().stage_states[1][state], MARK) << state;
  EXPECT_EQ(rg().stage_states[0][3], 2u);
  EXPECT_EQ(rg().stage_states[0][4], 2u);
  EXPECT_EQ(rg().stage_states[0][8], 1u);
  std::swap(g.layer_texture, layer);
}

// A scrolling layer draws through a texture matrix of two coordinates moved by the fraction of
// its scroll over the view's time (milliseconds); the matrix the draws use is the one sent before
// the first of them.
TEST_F(TerrainDraw, ScrollingLayerDrawsThroughATwoCoordinateMatrix) {
  using namespace nv2a_methods;
  const uint32_t h = scrolling_in_view();
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  g.scroll_u = 0.5f;    // 1.5 after 3 s: 0.5
  g.scroll_v = -0.25f;  // -0.75 after 3 s: 0.25
  view().time_stamp = 3000;
  const uint32_t from = put();
  terrain_draw_pass(h, view_, 0);
  ASSERT_FALSE(draws_since(from).empty());
  constexpr uint32_t STAGE1 = SET_TEXTURE_MATRIX + TEXTURE_MATRIX_STRIDE;
  std::array<float, 16> matrix{};
  std::array<bool, 16> sent{};
  bool enabled = false;
  for (const auto& [method, value] : pushed_methods(from, put())) {
    if (method == SET_BEGIN_END && value != 0) break;
    if (method == SET_TEXTURE_MATRIX_ENABLE + 4) enabled = value != 0;
    if (method >= STAGE1 && method < STAGE1 + 64) {
      std::memcpy(&matrix[(method - STAGE1) / 4], &value, 4);
      sent[(method - STAGE1) / 4] = true;
    }
  }
  EXPECT_TRUE(enabled);
  // Rows of the output coordinates: u and v take the scroll; no third coordinate; q is 1.
  const float expect[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(sent[i]) << i;
    EXPECT_NEAR(matrix[i], expect[i], 1e-6f) << i;
  }
}

// A patch list that runs in a circle (no selection makes one) is walked for at most as many
// steps as there are patches: one node looping on itself draws that many patches, not one more.
TEST_F(TerrainDraw, APatchListInACircleStopsAfterAsManyStepsAsPatches) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  select(h);
  grid(h).dcm = 0;
  TerrainSelection& s = terrain_selection();
  for (int32_t& list : s.texture_lists) list = -1;
  s.texture_lists[0] = 0;
  const auto patches_drawn = [&](int32_t next) {
    s.next[0] = next;
    const uint32_t from = put();
    terrain_draw_pass(h, view_, TERRAIN_PASS_TEXTURE_ONLY);
    return draws_since(from).size();
  };
  const size_t one = patches_drawn(-1);
  ASSERT_GT(one, 0u);
  EXPECT_EQ(patches_drawn(0) - one, static_cast<size_t>(TERRAIN_MAX_PATCHES - 1));
}

TEST_F(TerrainDraw, RedrawUnderABox) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  select(h);
  struct Case {
    Vec3 min, max;
    std::vector<uint32_t> bases;
  } cases[] = {
      {{0, 0, 0}, {16, 0, 1}, {0, 25}},  // ends at grid x = W - 1: x1 limited to P - 1
      {{9, 0, 9}, {15, 0, 15}, {75}},
      {{-1, 0, 0}, {4, 0, 4}, {}},  // partly off the grid
      {{0, 0, 0}, {4, 0, 19}, {}},
      {{0, 0, 0}, {16, 0, 0}, {0, 25}},  // a box ending on the grid's first row or column
      {{0, 0, 0}, {0, 0, 16}, {0, 50}},  // still lies on the grid
      {{0, 0, 0}, {18, 0, 1}, {0, 25}},  // and so does one ending on the far column or row (grid 9)
      {{0, 0, 0}, {1, 0, 18}, {0, 50}},
      {{0, 0, 0}, {18.5f, 0, 1}, {}},  // past it: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bases.size());
    const uint32_t from = put();
    terrain_draw_patches_under_box(h, c.min, c.max);
    EXPECT_EQ(patch_bases(draws_since(from)), c.bases);
  }
}

TEST(GroundMarks, AlphaOverTheLifetime) {
  struct Case {
    int32_t age, lifetime, fade_out, fade_in;
    uint32_t alpha;
  } cases[] = {
      {25, 10000, 3000, 50, 127},   {5000, 10000, 3000, 50, 255}, {8500, 10000, 3000, 50, 127},
      {7000, 10000, 3000, 50, 255}, {12000, 10000, 3000, 50, 0},  // expired: limited to 0
      {-20, 10000, 3000, 50, 0},                                  // a start in the future
      {10, 10000, 0, 0, 255},       {10000, 10000, 0, 0, 0},      // no fades: no division by 0
      {-20, 10000, 3000, 0, 255},                                 // no fade-in: whole at once
      {0, 10000, 3000, 1, 0},                                     // a fade-in of 1 ms starts at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(ground_mark_alpha(c.age, c.lifetime, c.fade_out, c.fade_in), c.alpha);
  }
}

// A run that starts at the last triangle of the ring continues at triangle 0; the vertices carry
// the record's colour with the run's alpha.
TEST_F(TerrainDraw, GroundMarksFollowTheRing) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  const DecalSet& b = guest_ref<DecalSet>(resource_record(grid(h).dcm));
  ASSERT_GT(b.triangle_capacity, 2);
  game_clock_ms() = 100000;
  for (int32_t i = 0; i < b.kind_count; ++i) {
    DecalKind& s = guest_ref<DecalKind>(b.kinds + static_cast<uint32_t>(i) * sizeof(DecalKind));
    s.visible_count = 0;
  }
  // The first kind's marks, then the second's (each kind draws its own list).
  for (uint32_t kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    DecalKind& s = guest_ref<DecalKind>(b.kinds + kind * sizeof(DecalKind));
    s.lifetime = 10000, s.fade_out = 3000, s.fade_in = 50, s.colour = 0x00FF8000;
    s.ring = crt_calloc(2, 16);
    s.ring_capacity = 2;
    guest_write<uint32_t>(s.ring + 16, 100000 - 25);             // run 1: 25 ms old
    guest_write<int32_t>(s.ring + 24, b.triangle_capacity - 1);  // first triangle
    guest_write<int32_t>(s.ring + 28, 3);                        // three triangles
    s.visible_list = crt_calloc(1, 2);
    guest_write<uint16_t>(s.visible_list, 1);
    s.visible_count = 1;
    s.visible_vertex_count = 9;
    hold(s.texture, device_texture());
    const uint32_t object = guest_ref<TextureResource>(resource_record(s.texture)).texture;
    render_state_set_texture_stage(0, 0);
    render_state_set_texture_stage(0, 1);
    const uint32_t cap = static_cast<uint32_t>(b.triangle_capacity);
    for (uint32_t t : {cap - 1, 0u, 1u})
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t tri = b.triangles + t * 60;
        guest_write<float>(tri + 12 * c, static_cast<float>(t * 10 + c));
        guest_write<float>(tri + 36 + 8 * c, static_cast<float>(t * 10 + c) + 0.25f);     // u
        guest_write<float>(tri + 36 + 8 * c + 4, static_cast<float>(t * 10 + c) + 0.5f);  // v
      }
    const VertexStream& st = rg().streams[2];
    const uint32_t first = static_cast<uint32_t>(st.write_position);
    fill_low_guest_page();
    const uint32_t from = put();
    terrain_draw_ground_marks(grid(h).dcm, view_);
    // The marks bind no material (no material reference is read from low memory either).
    EXPECT_EQ(render_front_end_state().binding.bound_material, 0u);
    const auto draws = draws_since(from);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 5u);
    const uint32_t data = d3d_lock_buffer(rg().streams[2].buffers[rg().streams[2].current], 0x20) + first * 24;
    const uint32_t order[] = {cap - 1, 0, 1};
    for (uint32_t v = 0; v < 9; ++v) {
      SCOPED_TRACE(v);
      const float at = static_cast<float>(order[v / 3] * 10 + v % 3);
      EXPECT_EQ(guest_read<float>(data + 24 * v), at);
      EXPECT_EQ(guest_read<float>(data + 24 * v + 16), at + 0.25f);
      EXPECT_EQ(guest_read<float>(data + 24 * v + 20), at + 0.5f);
      EXPECT_EQ(guest_read<uint32_t>(data + 24 * v + 12), 0x7FFF8000u);
    }
    EXPECT_EQ(rg().render_states[64], 0u);  // depth writes stay off
    EXPECT_EQ(rg().render_states[63], 0x303u);
    // The kind's texture is bound to stage 0 (stage 1 is not the marks').
    ASSERT_NE(object, 0u);
    EXPECT_EQ(rg().stage_texture[0], object);
    EXPECT_EQ(rg().stage_texture[1], 0u);

    // A kind that counts runs but has no list of them draws nothing and binds nothing.
    const uint32_t list = s.visible_list;
    s.visible_list = 0;
    render_state_set_texture_stage(0, 0);
    const uint32_t from0 = put();
    terrain_draw_ground_marks(grid(h).dcm, view_);
    EXPECT_TRUE(draws_since(from0).empty());
    EXPECT_EQ(rg().stage_texture[0], 0u);
    s.visible_list = list;

    // A reservation smaller than the listed runs (a writer out of step): nothing is written past
    // it, and only the whole triangles that fit are drawn.
    s.visible_vertex_count = 7;
    const VertexStream& st2 = rg().streams[2];
    const uint32_t first2 = static_cast<uint32_t>(st2.write_position);
    const uint32_t next = d3d_lock_buffer(st2.buffers[st2.current], 0x20) + (first2 + 7) * 24;
    guest_write<uint32_t>(next + 12, 0xDEADBEEF);
    const uint32_t from2 = put();
    terrain_draw_ground_marks(grid(h).dcm, view_);
    const auto short_draws = draws_since(from2);
    ASSERT_EQ(short_draws.size(), 1u);
    uint32_t drawn = 0;
    for (const auto& run : short_draws[0].runs) drawn += run.second;
    EXPECT_EQ(drawn, 6u);
    EXPECT_EQ(guest_read<uint32_t>(next + 12), 0xDEADBEEFu);

    // A reservation larger than the runs: only the runs' triangles are drawn.
    s.visible_vertex_count = 12;
    const uint32_t from3 = put();
    terrain_draw_ground_marks(grid(h).dcm, view_);
    const auto long_draws = draws_since(from3);
    ASSERT_EQ(long_draws.size(), 1u);
    drawn = 0;
    for (const auto& run : long_draws[0].runs) drawn += run.second;
    EXPECT_EQ(drawn, 9u);
    s.visible_count = 0;
  }
}

// A kind's list names its runs in the order they are drawn: the second listed run (ring entry
// 1, the older, whole) follows the first (ring entry 0, fading in), each with its own alpha.
TEST_F(TerrainDraw, GroundMarksDrawEveryListedRunInListOrder) {
  const uint32_t h = terrain();
  ASSERT_NE(h, 0u);
  DecalSet& b = marks_with_no_run_listed(h);
  ASSERT_GT(b.triangle_capacity, 2);
  DecalKind& s = guest_ref<DecalKind>(b.kinds);
  s.lifetime = 10000, s.fade_out = 3000, s.fade_in = 50, s.colour = 0x00FF8000;
  s.ring = crt_calloc(2, 16);
  s.ring_capacity = 2;
  const struct {
    uint32_t age;
    int32_t first;
  } runs[] = {{25, 0}, {5000, 1}};  // one triangle each
  for (uint32_t r = 0; r < 2; ++r) {
    guest_write<uint32_t>(s.ring + 16 * r, 100000 - runs[r].age);
    guest_write<int32_t>(s.ring + 16 * r + 8, runs[r].first);
    guest_write<int32_t>(s.ring + 16 * r + 12, 1);
  }
  s.visible_list = crt_calloc(2, 2);
  guest_write<uint16_t>(s.visible_list, 0);
  guest_write<uint16_t>(s.visible_list + 2, 1);
  s.visible_count = 2;
  s.visible_vertex_count = 6;
  for (uint32_t t : {0u, 1u})
    for (uint32_t c = 0; c < 3; ++c) guest_write<float>(b.triangles + t * 60 + 12 * c, static_cast<float>(t * 10 + c));
  const VertexStream& st = rg().streams[2];
  const uint32_t first = static_cast<uint32_t>(st.write_position);
  EXPECT_EQ(ground_mark_vertices_drawn(h), 6u);
  const uint32_t data = d3d_lock_buffer(st.buffers[st.current], 0x20) + first * 24;
  for (uint32_t v = 0; v < 6; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(guest_read<float>(data + 24 * v), static_cast<float>((v / 3) * 10 + v % 3));
    EXPECT_EQ(guest_read<uint32_t>(data + 24 * v + 12), v < 3 ? 0x7FFF8000u : 0xFFFF8000u);
  }
  // A set of no triangle room (a record out of step) draws none of the listed runs.
  const int32_t capacity = b.triangle_capacity;
  b.triangle_capacity = 0;
  const uint32_t from = put();
  terrain_draw_ground_marks(grid(h).dcm, view_);
  EXPECT_TRUE(draws_since(from).empty());
  b.triangle_capacity = capacity;
  s.visible_count = 0;
}

}  // namespace
}  // namespace terrain_test
