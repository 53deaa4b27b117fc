/*
 * Puts the terrain fixture on a working graphics device and hand-builds the resources that drawing
 * tests need, writing their records straight into guest memory instead of loading them from
 * packages. Meshes and materials come first, a lit mesh is then assembled over them, and draws are
 * checked by what they leave behind: commands between two push buffer positions, and vertices
 * between two write positions of a stream. Those positions must therefore be read before the draw
 * runs.
 */
#include "app/subsystems.h"
#include "tests/game/terrain/environment_fixture.h"

#include <cstring>

#include "game/drawable_kinds/render_state_stacks.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/terrain/terrain_patches.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace terrain_test {

void EnvironmentTest::SetUp() {
  TerrainTest::SetUp();
  reset_subsystem_set({&title_subsystem()});
  render_globals_reset();
  ASSERT_NE(make_test_device(), 0u);
  // Needs the device made just above, and must come before any mesh is built, since mesh() takes
  // its vertices from a stream.
  vertex_streams_init();  // with the terrain's vertex buffer
  register_mtl_type();
  register_msh_type();
  register_type_16();
  register_sky_type();
  view_ = create_render_view();
  ASSERT_NE(view_, 0u);
  view().eye_plane = {0, 0, 1, 0};
  view_box({{-1000, -1000, -1000}, {1000, 1000, 1000}});
}

void EnvironmentTest::TearDown() {
  render_state_restore_stack();
  vertex_streams_release();
  reset_subsystem_set({&title_subsystem()});
  render_globals_reset();
  TerrainTest::TearDown();
}

uint32_t EnvironmentTest::mesh(int32_t per_level, int32_t levels, std::vector<float> thresholds, int32_t vertices) {
  const uint32_t h = alloc_resource_slot(MSH_TYPE);
  MeshResource& m = mesh_of(h);
  m.mesh_info_a = static_cast<uint32_t>(per_level);
  m.mesh_info_b = static_cast<uint32_t>(thresholds.size());
  // A mesh holds four threshold words, so further ones are dropped here although mesh_info_b still
  // counts them. The float's bits are copied unchanged into the word.
  for (size_t i = 0; i < thresholds.size() && i < 4; ++i) std::memcpy(&m.mesh_info_words[i], &thresholds[i], 4);
  const int32_t total = per_level * levels;
  m.part_count = total;
  m.bounds = {{-1, -2, -3}, {1, 2, 3}};
  m.vertex_count = vertices;
  m.vertex_stream = LIT_MESH_SOURCE_STREAM;
  GuestStackFrame frame;
  const uint32_t first = frame.alloc(4);
  // The stream writes the index of the first vertex it gave out to guest address `first`, hence
  // the stack frame; the returned address is where the vertices themselves go.
  const uint32_t data = vertex_stream_alloc(LIT_MESH_SOURCE_STREAM, static_cast<uint32_t>(vertices), first);
  m.stream_first_vertex = guest_read<int32_t>(first);
  for (int32_t i = 0; i < vertices; ++i) {
    const float f = static_cast<float>(i);
    guest_write<MeshVertex>(data + static_cast<uint32_t>(i) * 32u, {{f, 2 * f, 3 * f}, {0, 1, 0}, f / 64, 1 - f / 64});
  }
  // A mesh of no batches still gets a block of one part, so the size asked for is never zero.
  m.parts = crt_calloc(static_cast<uint32_t>(total > 0 ? total : 1), sizeof(MeshPart));
  const uint32_t indices = crt_calloc(3, 2);
  // The zeroed block already reads (0, 0, 0); setting its second 16-bit word gives (0, 1, 0).
  // Every batch shares this one block.
  guest_write<uint16_t>(indices + 2, 1);
  for (int32_t g = 0; g < total; ++g) {
    MeshPart& b = batch_of(h, g);
    // Batches do not overlap: with 10 per level, material 0 of level 1 is batch 10 and owns
    // vertices 20 and 21. The vertex count is not checked against this, so the caller must ask for
    // enough.
    b.first_vertex = 2u * static_cast<uint32_t>(g);
    b.part_vertex_count = 2;
    b.part_index_count = 3;
    b.part_indices = indices;
  }
  return h;
}

uint32_t EnvironmentTest::device_texture() {
  const uint32_t h = alloc_resource_slot(TXR_TYPE);
  if (h != 0) guest_ref<TextureResource>(resource_record(h)).texture = d3d_create_texture(4, 4, 1, 1, 0, 0x06, 3);
  return h;
}

uint32_t EnvironmentTest::material(uint32_t flags, float alpha, uint32_t blend, uint32_t sort_key) {
  const uint32_t h = alloc_resource_slot(MTL_TYPE);
  MaterialResource& m = material_of(h);
  m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 1.0f;
  m.opacity = alpha;
  m.material_flags = flags;
  m.translucent = blend;
  m.extra_a = sort_key;
  return h;
}

uint32_t EnvironmentTest::lit_mesh(uint32_t mesh_handle, const std::vector<uint32_t>& materials) {
  const uint32_t h = alloc_resource_slot(LIT_MESH_TYPE);
  // The mesh goes first because it fixes the material count, and a material set at or past that
  // count is ignored.
  lit_mesh_set_mesh(h, mesh_handle);
  for (size_t i = 0; i < materials.size(); ++i) lit_mesh_set_material(h, static_cast<int32_t>(i), materials[i]);
  lit_mesh_prepare_vertices(h);
  return h;
}

uint32_t EnvironmentTest::lit_colour(uint32_t h, uint32_t i) {
  const LitMesh& m = lit_of(h);
  const uint32_t data = vertex_stream_lock_range(static_cast<uint32_t>(m.vertex_stream), 1, m.vertex_offset);
  return guest_read<LitVertex>(data + i * sizeof(LitVertex)).colour;
}

void EnvironmentTest::view_box(const Box& b) {
  Plane* p = view().world_planes.planes;
  for (int a = 0; a < 3; ++a) {
    float n[3] = {0, 0, 0};
    n[a] = 1;
    // A point is inside when normal · point is at least the fourth value. For x from 100 to 200
    // the pair is (1, 0, 0, 100) and (-1, 0, 0, -200).
    p[2 * a] = {n[0], n[1], n[2], b.min[a]};
    p[2 * a + 1] = {-n[0], -n[1], -n[2], -b.max[a]};
  }
}

uint32_t EnvironmentTest::load_with_probe(const std::function<void(PackageWriter&)>& write) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "level", 1);
  // The member count: `write` must add exactly one record, as the probe is the second.
  w.u32(2);
  write(w);
  probe_record(w, "after", 0x5EED);
  w.end_record(root);
  w.trailer();
  put_package(res_test::P_FOLDER_PAK, "level", "pak", w);
  package_ = find_or_load_resource(PAK_TYPE, text("level"));
  // A refused package leaves after_ as it was, so it may still hold the handle of an earlier load.
  if (package_ == 0) return 0;
  const uint32_t members = guest_ref<Package>(resource_payload(package_)).members;
  after_ = guest_read<uint32_t>(members + 4);
  return guest_read<uint32_t>(members);
}

uint32_t EnvironmentTest::put() const { return d3d_device_record()->put; }

std::vector<PushedDraw> EnvironmentTest::draws_since(uint32_t from) const { return pushed_draws(from, put()); }

std::vector<emitter::DiffuseTexVertex> EnvironmentTest::stream2_draw(uint32_t h, uint32_t list,
                                                                     void (*draw)(uint32_t, uint32_t),
                                                                     std::vector<PushedDraw>* draws) {
  using emitter::DiffuseTexVertex;
  const VertexStream& s = render_globals().streams[2];
  // The buffer and position are copied out before the draw, because `s` refers to live state that
  // the draw advances.
  const uint32_t buffer = s.buffers[s.current];
  const int32_t first = s.write_position;
  const uint32_t record = render_list_append(view_, list);
  render_record_at(record).instance = h;
  const uint32_t from = put();
  draw(view_, record);
  // Taken before the buffer check below, so the caller gets the pushed draws even when no vertices
  // can be returned.
  if (draws) *draws = draws_since(from);
  std::vector<DiffuseTexVertex> out;
  const VertexStream& after = render_globals().streams[2];
  // `first` counts within the old buffer and means nothing in another one.
  if (after.buffers[after.current] != buffer) return out;
  const uint32_t data = d3d_lock_buffer(buffer, 0x20);
  // Positions 12 before and 18 after give vertices 12 to 17.
  for (int32_t i = first; i < after.write_position; ++i)
    out.push_back(guest_read<DiffuseTexVertex>(data + static_cast<uint32_t>(i) * sizeof(DiffuseTexVertex)));
  return out;
}

}  // namespace terrain_test
