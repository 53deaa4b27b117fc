// Lit meshes: the package record, references, the batch stride, the baked lighting, the level of
// detail and fade of terrain features, and the draw pass.
#include <gtest/gtest.h>

#include <cstring>

#include "game/drawable_kinds/meshes.h"
#include "game/drawable_kinds/render_state_stacks.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

class LitMeshTest : public EnvironmentTest {
 protected:
  // A package whose members are a lit mesh record (stored word 7, the count word given, the mesh
  // and `materials` material records, all naming resources already loaded) and a probe record.
  uint32_t load_lit(const std::string& mesh_name, uint32_t count_word, uint32_t materials) {
    return load_with_probe([&](PackageWriter& w) { write_lit(w, mesh_name, count_word, materials); });
  }
  static void write_lit(PackageWriter& w, const std::string& mesh_name, uint32_t count_word, uint32_t materials) {
    const size_t r = w.begin_record(LIT_MESH_TYPE, "lit", 1);
    w.u32(7);
    w.u32(count_word);
    w.external(MSH_TYPE, mesh_name);
    for (uint32_t i = 0; i < materials; ++i) w.external(MTL_TYPE, "mat" + std::to_string(i));
    w.end_record(r);
  }
  uint32_t named_material(int i) {
    const uint32_t h = material();
    set_resource_name(h, text("mat" + std::to_string(i)));
    return h;
  }
};

// A mesh of ten batches a level: exactly eight material records follow whatever the stored count
// word says, and the record after the lit mesh still reads right.
TEST_F(LitMeshTest, TheMeshDecidesHowManyMaterialRecordsFollow) {
  const uint32_t m = mesh(10, 1);
  set_resource_name(m, text("wide"));
  std::vector<uint32_t> mats;
  for (int i = 0; i < 8; ++i) mats.push_back(named_material(i));
  for (uint32_t count_word : {3u, 20u}) {
    SCOPED_TRACE(count_word);
    const uint32_t h = load_lit("wide", count_word, 8);
    ASSERT_NE(h, 0u);
    const LitMesh& l = lit_of(h);
    EXPECT_EQ(l.stored_word, 7u);
    EXPECT_EQ(l.material_count, 8);
    EXPECT_EQ(l.mesh, m);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(l.materials[i].material, mats[static_cast<size_t>(i)]);
    EXPECT_EQ(probe_value(after_), 0x5EEDu);
    // Sphere: the centre of the box (-1,-2,-3)-(1,2,3), SIZE_FACTOR times its diagonal.
    EXPECT_EQ(l.sphere_centre.x, 0.0f);
    EXPECT_EQ(l.sphere_centre.y, 0.0f);
    EXPECT_EQ(l.sphere_centre.z, 0.0f);
    EXPECT_FLOAT_EQ(l.sphere_radius, terrain_k::SIZE_FACTOR * std::sqrt(56.0f));
    release_package();
  }
  // A mesh record that yields nothing: no materials, radius -1, no material records read.
  const uint32_t h = load_lit("missing", 2, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(lit_of(h).material_count, 0);
  EXPECT_EQ(lit_of(h).sphere_radius, -1.0f);
  EXPECT_EQ(probe_value(after_), 0x5EEDu);
}

// A mesh of no materials gives a lit mesh of none; setting a mesh that does not resolve lets go
// of every material and leaves no slot set.
TEST_F(LitMeshTest, AMeshThatGoesAwayTakesTheMaterialsWithIt) {
  const uint32_t none = lit_mesh(mesh(0, 1), {});
  EXPECT_EQ(lit_of(none).material_count, 0);
  const uint32_t a = material(), b = material();
  const int32_t a_refs = refs(a), b_refs = refs(b);
  const uint32_t h = lit_mesh(mesh(2, 1), {a, b});
  EXPECT_EQ(refs(a), a_refs + 1);
  lit_mesh_set_mesh(h, 0);
  EXPECT_EQ(lit_of(h).material_count, 0);
  EXPECT_EQ(lit_of(h).materials[0].material, 0u);
  EXPECT_EQ(lit_of(h).materials[1].material, 0u);
  EXPECT_EQ(lit_of(h).sphere_radius, -1.0f);
  EXPECT_EQ(refs(a), a_refs);
  EXPECT_EQ(refs(b), b_refs);
  // A mesh of fewer batches lets go of the materials past its count and keeps the ones below it.
  const uint32_t c = material();
  const int32_t c_refs = refs(c);
  const uint32_t three = lit_mesh(mesh(3, 1), {a, b, c});
  lit_mesh_set_mesh(three, mesh(1, 1));
  EXPECT_EQ(lit_of(three).material_count, 1);
  EXPECT_EQ(lit_of(three).materials[1].material, 0u);
  EXPECT_EQ(lit_of(three).materials[2].material, 0u);
  EXPECT_EQ(refs(a), a_refs + 1);
  EXPECT_EQ(refs(b), b_refs);
  EXPECT_EQ(refs(c), c_refs);
  release_resource(three);
  // Setting a mesh through a handle of no lit mesh (none, or a slot that holds nothing) takes no
  // reference and writes nothing, not at guest 0 either.
  const uint32_t m = mesh(2, 1);
  const int32_t m_refs = refs(m);
  fill_low_guest_page();
  for (const uint32_t no_lit_mesh : {0u, LIT_MESH_TYPE << 16 | 0x3FFu}) lit_mesh_set_mesh(no_lit_mesh, m);
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(refs(m), m_refs);
}

// Reading the record again into the loaded lit mesh passes the mesh and every material record
// through the stream, so each keeps its place in the stream's list (after the lit mesh's own).
TEST_F(LitMeshTest, RereadingTheRecordListsTheMeshAndEveryMaterial) {
  const uint32_t m = mesh(2, 1);
  set_resource_name(m, text("pair"));
  const uint32_t mats[2] = {named_material(0), named_material(1)};
  const uint32_t h = load_lit("pair", 2, 2);
  ASSERT_NE(h, 0u);
  PackageWriter w;
  write_lit(w, "pair", 2, 2);
  std::vector<uint32_t> listed;
  EXPECT_EQ(res_test::reread_in_place(h, w.data(), &listed), "");
  EXPECT_EQ(listed, (std::vector<uint32_t>{h, m, mats[0], mats[1]}));
  release_resource(h);
}

TEST_F(LitMeshTest, CopiesHoldTheirOwnReferences) {
  const uint32_t m = mesh(2, 1);
  const uint32_t a = material(), b = material();
  const uint32_t src = lit_mesh(m, {a, b});
  update_timed_resources();
  const int32_t mesh_refs = refs(m), a_refs = refs(a);
  const uint32_t copy = instantiate_resource(src);
  ASSERT_NE(copy, 0u);
  update_timed_resources();  // the copy leaves the timed list with its vertices prepared
  EXPECT_EQ(refs(m), mesh_refs + 1);
  EXPECT_EQ(refs(a), a_refs + 1);
  EXPECT_EQ(lit_of(copy).vertex_offset, lit_of(src).vertex_offset);
  release_resource(copy);
  EXPECT_EQ(refs(m), mesh_refs);
  EXPECT_EQ(refs(a), a_refs);
  EXPECT_NE(resource_record(src), 0u);
  // Material indices at or past the count are ignored; a set takes the new reference first.
  lit_mesh_set_material(src, 2, a);
  EXPECT_EQ(refs(a), a_refs);
  lit_mesh_set_material(src, 1, a);
  EXPECT_EQ(lit_of(src).materials[1].material, a);
  EXPECT_EQ(refs(a), a_refs + 1);
  // Footprint: the record alone for argument 0.
  EXPECT_EQ(lit_mesh_footprint(src, resource_record(src), 0), sizeof(LitMesh));
  EXPECT_GT(lit_mesh_footprint(src, resource_record(src), 1), sizeof(LitMesh));
}

// A lit mesh made from a placeable mesh instance takes the instance's mesh and the materials of
// its parts in use, whatever the instance's own flag word (which lies between the materials and
// their count) holds, and its name.
TEST_F(LitMeshTest, FromAMeshInstanceTakesItsMeshMaterialsAndName) {
  register_type_7();
  const uint32_t m = mesh(2, 1);
  const uint32_t a = material(), b = material();
  for (uint32_t flags : {0u, MESH_FACE_CAMERA | MESH_KEEP_UPRIGHT}) {
    SCOPED_TRACE(flags);
    const uint32_t inst = alloc_resource_slot(MESH_INSTANCE_TYPE);
    ASSERT_NE(inst, 0u);
    set_resource_name(inst, text("placed"));
    mesh_instance_set_mesh(inst, m);
    mesh_instance_set_part_material(inst, 0, b);
    mesh_instance_set_part_material(inst, 1, a);
    guest_ref<MeshInstance>(resource_record(inst)).flags = flags;
    const uint32_t h = lit_mesh_from_instance(inst);
    ASSERT_NE(h, 0u);
    const LitMesh& l = lit_of(h);
    EXPECT_EQ(l.mesh, m);
    EXPECT_EQ(l.material_count, 2);
    EXPECT_EQ(l.materials[0].material, b);
    EXPECT_EQ(l.materials[1].material, a);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(resource_name(h))), "placed");
    release_resource(h);
    release_resource(inst);
  }
  EXPECT_EQ(lit_mesh_from_instance(m), 0u) << "a handle of another type";
  // A mesh instance handle that no longer resolves (its slot was released) makes no lit mesh.
  const uint32_t gone = alloc_resource_slot(MESH_INSTANCE_TYPE);
  ASSERT_NE(gone, 0u);
  release_resource(gone);
  EXPECT_EQ(lit_mesh_from_instance(gone), 0u) << "a released instance";
  // With every lit mesh slot taken and no memory to add more there is none to make: no handle
  // either.
  const uint32_t inst = alloc_resource_slot(MESH_INSTANCE_TYPE);
  ASSERT_NE(inst, 0u);
  mesh_instance_set_mesh(inst, m);
  std::vector<uint32_t> taken;
  {
    FailingGuestAllocation no_memory(1, FailingGuestAllocation::Kind::Heap, UINT32_MAX);
    for (uint32_t t = 0; taken.size() < 1024 && (t = alloc_resource_slot(LIT_MESH_TYPE)) != 0;) taken.push_back(t);
    EXPECT_EQ(lit_mesh_from_instance(inst), 0u);
  }
  for (const uint32_t t : taken) release_resource(t);
}

// Ten materials a level: the batch of level 1, material 0 is batch 10, where the mesh keeps it.
TEST_F(LitMeshTest, BatchesOfLaterLevelsAreFoundWithTheMeshsStride) {
  const uint32_t m = mesh(10, 2, {10, 20});
  const MeshPart* b = lit_mesh_batch(mesh_of(m), 1, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->first_vertex, 20u);
  EXPECT_EQ(lit_mesh_batch(mesh_of(m), 2, 0), nullptr);
  // Lighting level 1 with a fixed-colour material 0 colours batch 10 (vertices 20, 21) only.
  const uint32_t fixed = material(MTL_FIXED_COLOUR);
  material_of(fixed).diffuse[1] = 0.5f;
  material_of(fixed).diffuse[2] = 0.0f;
  const uint32_t h = lit_mesh(m, {fixed});
  lit_mesh_build_geometry(h, nullptr, 0);
  EXPECT_EQ(lit_colour(h, 20), 0xFFFF8000u);  // 127.5 rounds to even 128
  EXPECT_EQ(lit_colour(h, 21), 0xFFFF8000u);
  EXPECT_EQ(lit_colour(h, 16), 0xFFFFFFFFu);
  EXPECT_EQ(lit_colour(h, 18), 0xFFFFFFFFu);
}

// A batch that ends on the mesh's last vertex is lit; one that reaches past it (damaged data) is
// passed over and nothing past the mesh is written.
TEST_F(LitMeshTest, LightingKeepsToTheMeshsVertices) {
  const uint32_t m = mesh(3, 1, {100}, 6);  // batch 2: vertices 4 and 5, the last two
  const uint32_t fixed = material(MTL_FIXED_COLOUR);
  material_of(fixed).diffuse[2] = 0.0f;
  const uint32_t h = lit_mesh(m, {fixed, fixed, fixed});
  lit_mesh_build_geometry(h, nullptr, 0);
  EXPECT_EQ(lit_colour(h, 5), 0xFFFFFF00u);
  EXPECT_EQ(lit_colour(h, 4), 0xFFFFFF00u);
  material_of(fixed).diffuse[1] = 0.0f;
  batch_of(m, 2).part_vertex_count = 3;  // vertices 4 .. 6 of a mesh of 6
  lit_mesh_build_geometry(h, nullptr, 0);
  EXPECT_EQ(lit_colour(h, 1), 0xFFFF0000u);  // the whole batches take the new colour
  EXPECT_EQ(lit_colour(h, 4), 0xFFFFFF00u);  // the damaged one keeps its last
  EXPECT_EQ(lit_colour(h, 5), 0xFFFFFF00u);
  // A mesh whose vertex count reads negative (damaged) holds no vertices: not even a batch of its
  // first vertex alone is lit.
  material_of(fixed).diffuse[0] = 0.0f;
  batch_of(m, 0).part_vertex_count = 1;
  mesh_of(m).vertex_count = -1;
  lit_mesh_build_geometry(h, nullptr, 0);
  EXPECT_EQ(lit_colour(h, 0), 0xFFFF0000u);
  // Nor is one whose vertices start past the end of its vertex stream (damaged): there is nothing
  // to read them from.
  mesh_of(m).vertex_count = 6;
  mesh_of(m).stream_first_vertex = 0x7FFFFFFF;
  lit_mesh_build_geometry(h, nullptr, 0);
  EXPECT_EQ(lit_colour(h, 0), 0xFFFF0000u);
}

TEST_F(LitMeshTest, LightingBakesTheBatchColours) {
  const uint32_t m = mesh(3, 1, {100});
  const uint32_t lit = material(0, 0.5f), fixed = material(MTL_FIXED_COLOUR), kept = material(MTL_FIXED_COLOUR | MTL_KEEP_VERTEX_COLOURS);
  MaterialResource& lm = material_of(lit);
  lm.diffuse[0] = 1.0f, lm.diffuse[1] = 0.5f, lm.diffuse[2] = 0.0f;
  material_of(fixed).diffuse[0] = material_of(fixed).diffuse[2] = 0.0f;
  lm.emissive[0] = 0.2f, lm.emissive[1] = 0.0f, lm.emissive[2] = 0.0f;
  const uint32_t h = lit_mesh(m, {lit, fixed, kept});
  // The copy starts white with the mesh's positions and coordinates.
  EXPECT_EQ(lit_colour(h, 0), 0xFFFFFFFFu);
  // No lights: the emissive colour (the ambient colour is 0 here), alpha from the material.
  lit_mesh_build_geometry(h, nullptr, 0);
  EXPECT_EQ(lit_colour(h, 0), 0x80330000u);  // alpha 127.5 rounds to even 128
  EXPECT_EQ(lit_colour(h, 1), 0x80330000u);
  EXPECT_EQ(lit_colour(h, 2), 0xFF00FF00u);  // fixed colour
  EXPECT_EQ(lit_colour(h, 4), 0xFFFFFFFFu);  // left alone
  // A white light straight down on the +y normals adds the diffuse colour.
  const uint32_t sun = crt_calloc(1, sizeof(Light));
  Light& s = guest_ref<Light>(sun);
  s.kind = LIGHT_KIND_DIRECTIONAL;
  s.position = s.local_vector = {0, -1, 0};
  s.color = {0.4f, 0.4f, 0.4f};
  const uint32_t lights[] = {sun};
  lit_mesh_build_geometry(h, lights, 1);
  EXPECT_EQ(lit_colour(h, 1), 0x80993300u);  // 0.2 + 0.4, 0.5 x 0.4, 0 of 255
  EXPECT_EQ(lit_colour(h, 3), 0xFF00FF00u);
  // A lit batch lights its own vertices alone: the kept batch after it stays white.
  const uint32_t middle = lit_mesh(m, {kept, lit, kept});
  lit_mesh_build_geometry(middle, nullptr, 0);
  EXPECT_EQ(lit_colour(middle, 3), 0x80330000u);
  EXPECT_EQ(lit_colour(middle, 4), 0xFFFFFFFFu);
  // A lit mesh whose vertices are not copied yet (its timed update has not run) copies them when
  // it is first lit.
  const uint32_t fresh = alloc_resource_slot(LIT_MESH_TYPE);
  lit_mesh_set_mesh(fresh, m);
  lit_mesh_set_material(fresh, 0, fixed);
  ASSERT_EQ(lit_of(fresh).vertex_stream, -1);
  lit_mesh_build_geometry(fresh, nullptr, 0);
  ASSERT_NE(lit_of(fresh).vertex_stream, -1);
  EXPECT_EQ(lit_colour(fresh, 0), 0xFF00FF00u);
  EXPECT_EQ(lit_colour(fresh, 1), 0xFF00FF00u);
  // A mesh with coloured vertices draws its own and is not lit.
  const uint32_t own = mesh(1, 1);
  mesh_of(own).vertex_flags = MSH_VERTEX_COLOURS;
  mesh_of(own).vertex_stream = 2;
  const uint32_t c = lit_mesh(own, {lit});
  EXPECT_EQ(lit_of(c).vertex_stream, 2);
  EXPECT_EQ(lit_of(c).vertex_offset, static_cast<uint32_t>(mesh_of(own).stream_first_vertex));
  // A mesh without vertices gets no copy: its lit mesh stays unprepared.
  const uint32_t empty = lit_mesh(mesh(1, 1, {}, 0), {lit});
  EXPECT_EQ(lit_of(empty).vertex_stream, -1);
  // A mesh of a single vertex is copied like any other, and its one vertex is lit.
  const uint32_t single = mesh(1, 1, {100}, 1);
  batch_of(single, 0).part_vertex_count = 1;
  const uint32_t one = lit_mesh(single, {fixed});
  ASSERT_NE(lit_of(one).vertex_stream, -1);
  lit_mesh_build_geometry(one, nullptr, 0);
  EXPECT_EQ(lit_colour(one, 0), 0xFF00FF00u);
}

TEST_F(LitMeshTest, LevelAndFadeOfFeaturePlacements) {
  const uint32_t one = mesh(1, 1, {100});
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(one), 99.0f), 0);
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(one), 100.0f), -1);
  EXPECT_EQ(lit_mesh_fade_start(mesh_of(one)), terrain_k::SIZE_FACTOR * 100.0f);
  const uint32_t three = mesh(1, 3, {10, -1, 50});
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(three), 5.0f), 0);
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(three), 500.0f), 1);  // a negative threshold has no far end
  const uint32_t zero = mesh(1, 3, {10, 0, 50});
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(zero), 20.0f), 2);  // a threshold of 0 is passed like any near one
  EXPECT_EQ(lit_mesh_fade_start(mesh_of(three)), 50.0f + terrain_k::SIZE_FACTOR);
  // A count past the four thresholds a mesh holds reads those four only (not the box after them).
  const uint32_t four = mesh(1, 4, {10, 20, 30, 40});
  mesh_of(four).mesh_info_b = 6;
  mesh_of(four).bounds.min[0] = 1000.0f;
  EXPECT_FLOAT_EQ(lit_mesh_fade_start(mesh_of(four)), 40.0f - terrain_k::SIZE_FACTOR * 30.0f);
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(four), 50.0f), -1);
  // Past its last threshold a placement has no level, whatever the words after the count hold.
  const uint32_t two = mesh(1, 2, {100, 500});
  mesh_of(two).mesh_info_b = 1;
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(two), 200.0f), -1);
  const uint32_t never = mesh(1, 1, {terrain_k::TERRAIN_NO_HEIGHT});
  EXPECT_EQ(lit_mesh_fade_start(mesh_of(never)), 0.0f);
  // A mesh of no levels draws its first at every depth, with no fade (the word before the
  // thresholds, its triangle count, is not read as one).
  mesh_of(one).mesh_info_b = 0;
  mesh_of(one).triangle_count = 1200;
  EXPECT_EQ(lit_mesh_feature_level(mesh_of(one), 500.0f), 0);
  EXPECT_EQ(lit_mesh_fade_start(mesh_of(one)), 0.0f);
  mesh_of(one).mesh_info_b = 1;
  struct Case {
    float depth, start, far, alpha;
    uint32_t factor;
  } cases[] = {
      {40, 50, 100, 1, 0xFFFFFFFF},    {75, 50, 100, 1, 0x7FFFFFFF}, {75, 50, 100, 0.5f, 0x3FFFFFFF},
      {99, 50, 100, 1, 0x05FFFFFF},    {75, 0, 100, 1, 0xFFFFFFFF},  {150, 50, 100, 1, 0x00FFFFFF},
      {50, 50, 100, 0.5f, 0xFFFFFFFF},  // at the fade's start: not faded yet, whatever the alpha
      {60, 50, 100, 2, 0xFFFFFFFF},     // a material alpha past 1: the byte stops at 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    EXPECT_EQ(lit_mesh_fade_factor(c.depth, c.start, c.far, c.alpha), c.factor);
  }
}

// The fade states: the factor's alpha scales the material's, through stage 0 for a fixed-colour
// material and stage 1 otherwise; the restore puts every saved state back.
TEST_F(LitMeshTest, FadeStatesAreSavedAndPutBack) {
  const RenderGlobals& g = render_globals();
  for (uint32_t flags : {0u, MTL_FIXED_COLOUR}) {
    SCOPED_TRACE(flags);
    const uint32_t m = material(flags, 0.5f);
    render_state_set(0x94, 0x00345678);
    render_state_set(0x3B, 0);
    for (uint32_t stage : {0u, 1u})
      for (uint32_t state : {0x0Cu, 0x0Fu, 0x10u, 0x12u, 0x13u}) texture_stage_state_set(stage, state, 1);
    EXPECT_EQ(lit_mesh_fade_states(m, 0.5f), 1u);
    EXPECT_EQ(g.render_states[0x94], 0x3F345678u);  // 0.5 x 255 x 0.5, truncated
    EXPECT_EQ(g.render_states[0x3B], 1u);
    const uint32_t stage = flags ? 0 : 1;
    EXPECT_EQ(g.stage_states[stage][0x10], 4u);  // alpha: modulate
    EXPECT_EQ(g.stage_states[stage][0x13], flags ? 3u : 1u);
    EXPECT_EQ(g.stage_states[1 - stage][0x10], 1u);  // the other stage untouched
    if (!flags) {
      EXPECT_EQ(g.stage_states[1][0x12], 3u);  // alpha: the texture factor by the current alpha
      EXPECT_EQ(g.stage_states[1][0x0C], 3u);  // colour: the current colour passed on
    }
    render_state_restore_stack();
    EXPECT_EQ(g.render_states[0x94], 0x00345678u);
    EXPECT_EQ(g.render_states[0x3B], 0u);
    for (uint32_t state : {0x0Cu, 0x0Fu, 0x10u, 0x12u, 0x13u}) EXPECT_EQ(g.stage_states[stage][state], 1u);
  }
  // A material alpha past 1 gives the whole byte, not one that spills out of it.
  render_state_set(0x94, 0x00345678);
  EXPECT_EQ(lit_mesh_fade_states(material(0, 2.0f), 1.0f), 1u);
  EXPECT_EQ(g.render_states[0x94], 0xFF345678u);
  render_state_restore_stack();
  // A fade of nothing gives an alpha byte of 0 (wholly faded), not one step above it.
  render_state_set(0x94, 0xAB345678);
  EXPECT_EQ(lit_mesh_fade_states(material(0, 0.5f), 0.0f), 1u);
  EXPECT_EQ(g.render_states[0x94], 0x00345678u);
  render_state_restore_stack();
}

// The draw pass: clipped by the sphere around the position, then one indexed draw per material
// with a vertex, from level 0, at the copy's offset.
TEST_F(LitMeshTest, DrawPassDrawsLevelZeroOfEveryMaterial) {
  const uint32_t m = mesh(2, 2, {10, 20});
  batch_of(m, 1).part_vertex_count = 0;
  const uint32_t h = lit_mesh(m, {material(), material()});
  GuestStackFrame f;
  const uint32_t rot = f.alloc<Mat3>(), pos = f.alloc<Vec3>();
  guest_ref<Mat3>(rot) = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  guest_ref<Vec3>(pos) = {5, 0, 0};
  uint32_t from = put();
  lit_mesh_draw_pass(h, view_, rot, pos);
  const auto draws = draws_since(from);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, 5u);  // a triangle list
  const uint32_t base = lit_of(h).vertex_offset;
  EXPECT_EQ(draws[0].indices, (std::vector<uint32_t>{base, base + 1, base}));
  // Wholly outside the view: nothing.
  view_box({{100, 100, 100}, {200, 200, 200}});
  from = put();
  lit_mesh_draw_pass(h, view_, rot, pos);
  EXPECT_EQ(put(), from);
  // Placed inside that view (the clip sphere moves with the placement): drawn.
  guest_ref<Vec3>(pos) = {150, 140, 160};
  from = put();
  lit_mesh_draw_pass(h, view_, rot, pos);
  EXPECT_EQ(draws_since(from).size(), 1u);
}

// A handle that names no lit mesh draws nothing, takes no material and prepares or lights no
// vertices, even with a whole lit mesh planted at guest 0: none reads a record through address 0
// nor writes one there.
TEST_F(LitMeshTest, AHandleOfNoLitMeshIsNotReadThroughAddressZero) {
  const uint32_t h = lit_mesh(mesh(2, 2, {10, 20}), {material(), material()});
  // The planted copy's vertices are not prepared, so preparing or lighting it would write.
  LitMesh planted = lit_of(h);
  planted.vertex_stream = -1;
  plant(0, planted);
  GuestStackFrame f;
  const uint32_t rot = f.alloc<Mat3>(), pos = f.alloc<Vec3>();
  guest_ref<Mat3>(rot) = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  guest_ref<Vec3>(pos) = {5, 0, 0};
  for (const uint32_t none : {0u, material()}) {
    SCOPED_TRACE(none);
    const uint32_t from = put();
    lit_mesh_draw_pass(none, view_, rot, pos);
    EXPECT_EQ(put(), from);
    lit_mesh_set_material(none, 1, material());
    lit_mesh_prepare_vertices(none);
    lit_mesh_build_geometry(none, nullptr, 0);
    EXPECT_EQ(std::memcmp(g2h(0), &planted, sizeof(LitMesh)), 0);
  }
  fill_low_guest_page();
  // The lit mesh itself still draws from that placement.
  const uint32_t from = put();
  lit_mesh_draw_pass(h, view_, rot, pos);
  EXPECT_EQ(draws_since(from).size(), 2u);
}

}  // namespace
}  // namespace terrain_test
