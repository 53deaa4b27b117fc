/*
 * Builds scene pieces for tests by mixing the game's own calls with direct writes into guest
 * records. Most builders return a resource handle, and the record behind it is reached through
 * guest_ref; no handle is released here. The mesh builders share one order: make the mesh, fill
 * its vertices, store its indices, then describe each part with one_square_part. walking_crowd
 * builds on skinned_square and plain_material, while put_rails returns nothing and writes a
 * package stream to a file.
 */
#include "tests/game/drawable_kinds/drawable_scene.h"

#include <algorithm>
#include <cmath>

#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/meshes.h"
#include "game/drawable_kinds/trails.h"
#include "game/models/model_draw.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/material_type.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/scene_objects/scene_instances.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"

namespace drawable_test {

uint32_t slot_without_record(uint32_t type) {
  // The slot is made before this local is destroyed, so the refusal covers the whole creation and
  // ends on return.
  FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::Heap, 1000);
  return alloc_resource_slot(type);
}
namespace {

// A nested definition record of the given points (positions; each with its controls and kind).
level::Resource spl(const std::string& name, uint32_t segments, uint32_t closed, const std::vector<SplPointData>& pts) {
  // Captures by value: the writer calls this later, when the name and the points passed in may be
  // gone.
  return [=](LevelStreamWriter& w) {
    // Starts inside out so that the first point sets both ends. Minima are in 0 to 2 and maxima in
    // 3 to 5. Controls count as well as positions; the loop of put_rails at size 1 gives x and z
    // from -10 to 10 and y from -4 to 4.
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const SplPointData& p : pts)
      for (int a = 0; a < 3; ++a)
        for (const float v : {p.position[a], p.control_in[a], p.control_out[a]}) {
          box[a] = std::min(box[a], v);
          box[3 + a] = std::max(box[3 + a], v);
        }
    const size_t r = w.begin_record(SPL_TYPE, name, 1);
    write_spl_body(w, static_cast<int32_t>(pts.size()), segments, closed, 0, box, pts);
    w.end_record(r);
  };
}

// A point `s` times (x, y, z), its controls a fixed offset along x and z on either side of it.
SplPointData pt(float s, float x, float y, float z, uint32_t kind = 0, float cx = 0, float cz = 0) {
  // The control offsets scale with the position, so the shape keeps its proportions: s 2, x -10
  // and cz 6 give x -20 with controls 12 either side in z. With no offsets both controls lie on
  // the point.
  x *= s, y *= s, z *= s, cx *= s, cz *= s;
  SplPointData p;
  p.position[0] = x, p.position[1] = y, p.position[2] = z;
  p.control_in[0] = x - cx, p.control_in[1] = y, p.control_in[2] = z - cz;
  p.control_out[0] = x + cx, p.control_out[1] = y, p.control_out[2] = z + cz;
  p.segment_kind = kind;
  return p;
}

// Gives the first mesh part of `h` four vertices from `first` and the mesh's six indices.
void one_square_part(model_test::ModelWorld& w, uint32_t h, int32_t part, uint32_t first) {
  // The mesh's indices must already be stored, because their address is copied into the part here.
  // Indices count from first_vertex, so two parts can share one list: with first 4, index 2 means
  // vertex 6.
  MeshPart& p = w.batch_of(h, part);
  p.first_vertex = first;
  p.part_vertex_count = 4;
  p.part_index_count = 6;
  p.part_indices = w.mesh_of(h).indices;
}

// Six guest indices of the two triangles of a square.
uint32_t square_indices() {
  const uint32_t at = crt_calloc(6, 2);
  // The two triangles share the diagonal from corner 0 to corner 2.
  const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  for (uint32_t i = 0; i < 6; ++i) guest_write<uint16_t>(at + 2 * i, quad[i]);
  return at;
}

}  // namespace

uint32_t plain_material(model_test::ModelWorld& w, const std::string& name, float emissive) {
  const uint32_t h = w.material(name, 0, 10, 0x10);  // double-sided
  MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
  for (float& c : m.diffuse) c = 1.0f;
  for (float& c : m.emissive) c = emissive;
  m.opacity = 1.0f;
  return h;
}

uint32_t make_trail(uint32_t material, uint32_t colour, float half_width, float growth) {
  const uint32_t h = alloc_resource_slot(TRAIL_TYPE);
  trail_set_definition(h, material);
  TrailInstance& t = guest_ref<TrailInstance>(resource_record(h));
  t.lifetime_ms = 500, t.fade_ms = 250, t.update_interval_ms = 0, t.half_width = half_width, t.emit_distance = 0.5f;
  t.colour = colour;
  t.width_growth = growth;
  // The second argument sets flags and the third clears them; show_trail later clears the one that
  // hides the trail.
  instance_modify_flags(h, 0x12006, 0);
  trail_set_points(h, 24);
  return h;
}

void show_trail(uint32_t trail, const Vec3& at) {
  scene_instance_set_transform(trail, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, at);
  instance_modify_flags(trail, 0, SCENE_NOT_DRAWN);
  // Comes after the move, so that the trail starts at the new place and not at the old one.
  trail_restart(trail);
}

uint32_t placed_mesh(uint32_t mesh, uint32_t material, const Vec3& at, const Mat3& rotation) {
  const uint32_t h = alloc_resource_slot(MESH_INSTANCE_TYPE);
  mesh_instance_set_mesh(h, mesh);
  mesh_instance_set_part_material(h, 0, material);
  scene_instance_set_transform(h, rotation, at);
  instance_modify_flags(h, 0x2, 0x14);
  return h;
}

Vec3 on_circle(int step, const Vec3& centre, float radius) {
  // In radians: 18 steps make 6.3, just over a full turn. Step 0 lies on the +x side of the
  // centre.
  const double a = 0.35 * step;
  return {static_cast<float>(centre.x + radius * std::cos(a)), centre.y,
          static_cast<float>(centre.z + radius * std::sin(a))};
}

Vec3 on_helix(int step, const Vec3& base, float radius, float rise) {
  // The negative angle sends the first steps towards -z, where on_circle goes towards +z; a turn
  // takes nearly 16 steps.
  const double a = -0.4 * step;
  return {static_cast<float>(base.x + radius * std::cos(a)), static_cast<float>(base.y + rise * step),
          static_cast<float>(base.z + radius * std::sin(a))};
}

uint32_t two_level_mesh(model_test::ModelWorld& w, float near_end) {
  const uint32_t h = w.mesh("square", 1, 2, {near_end}, 8);
  MeshResource& m = w.mesh_of(h);
  m.bounds = m.second_bounds = {{-2, -2, -0.1f}, {2, 2, 0.1f}};
  const float corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  std::vector<model_test::ModelWorld::StreamVertex> vertices;
  // Level by level, so vertices 0 to 3 are the near square and 4 to 7 the far one.
  for (uint32_t level = 0; level < 2; ++level)
    for (uint32_t c = 0; c < 4; ++c)
      vertices.push_back({corners[c][0], corners[c][1], 0.0f, level == 0 ? 0xFFE02010u : 0xFF1040E0u});
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_TRUE(w.put_stream_vertices(h, vertices, {0, 1, 2, 0, 2, 3}));
  // With one part to a level, the part number equals the level, and the parts start at vertices 0
  // and 4.
  for (int32_t level = 0; level < 2; ++level) one_square_part(w, h, level, 4 * static_cast<uint32_t>(level));
  return h;
}

uint32_t key_frame_mesh(model_test::ModelWorld& w) {
  const uint32_t h = w.mesh("morph", 1, 1, {}, 4);
  MeshResource& m = w.mesh_of(h);
  m.bounds = m.second_bounds = {{-3, -3, -0.1f}, {3, 3, 0.1f}};
  m.mesh_flags = MSH_BUFFERS;
  m.vertex_stream = -1;
  m.vertex_set_count = 2;
  m.buffer_words[0] = 4;
  // Two frames of four vertices, 24 bytes each: a position, then a normal from byte 12. What does
  // not change between frames is kept once, in the shared buffer.
  m.set_buffer = d3d_buffer_alloc(8, 24, 18, 1);
  m.shared_buffer = d3d_buffer_alloc(4, 12, 0x140, 1);
  const uint32_t frames = d3d_lock_buffer(m.set_buffer, 0), shared = d3d_lock_buffer(m.shared_buffer, 0);
  EXPECT_NE(frames, 0u);
  EXPECT_NE(shared, 0u);
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (uint32_t f = 0; f < 2; ++f)
    for (uint32_t c = 0; c < 4; ++c) {
      // Frames follow one another whole: corner 2 of frame 1 is at 24 * 6 = 144.
      const uint32_t v = frames + 24 * (4 * f + c);
      const float size = f == 0 ? 1.0f : 3.0f;
      guest_write<float>(v, corners[c][0] * size);
      guest_write<float>(v + 4, corners[c][1] * size);
      guest_write<float>(v + 8, 0.0f);
      guest_write<float>(v + 20, 1.0f);  // the normal (0, 0, 1)
    }
  for (uint32_t c = 0; c < 4; ++c) guest_write<uint32_t>(shared + 12 * c, 0xFFFFFFFFu);
  w.mesh_of(h).indices = square_indices();
  one_square_part(w, h, 0, 0);
  return h;
}

uint32_t skinned_square(model_test::ModelWorld& w) {
  const uint32_t h = w.mesh("walker_square", 1, 1, {}, 4);
  MeshResource& m = w.mesh_of(h);
  m.mesh_flags = MSH_TABLES;
  m.part_table = crt_calloc(1, sizeof(MeshBatchSkin));
  guest_ref<MeshBatchSkin>(m.part_table) = {4, 0, 0, 0};
  m.small_record_count = 4;
  m.small_records = crt_calloc(4, sizeof(RigidSkinGroup));
  m.vertex_words = crt_calloc(4, 4);
  const float corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  // Each corner is a group of its own with a single vertex, so the groups and the vertex words run
  // in step.
  for (uint32_t c = 0; c < 4; ++c) {
    RigidSkinGroup& g = guest_ref<RigidSkinGroup>(m.small_records + c * sizeof(RigidSkinGroup));
    g.position = {corners[c][0], corners[c][1], 0};
    g.node = 0;
    g.vertex_count = 1;
    // Corner 0 fills vertex 3 and corner 3 fills vertex 0. This also reverses the winding of the
    // triangles.
    guest_write<uint32_t>(m.vertex_words + 4 * c, 3 - c);  // the points reference the vertices backwards
  }
  w.mesh_of(h).indices = square_indices();
  one_square_part(w, h, 0, 0);
  return h;
}

Crowd walking_crowd(model_test::ModelWorld& w, const std::vector<Vec3>& at) {
  const uint32_t square = skinned_square(w);
  const uint32_t plain = plain_material(w, "walker_skin");
  // One node a metre up: every item stands on its position lifted by the pose.
  const uint32_t skeleton = w.definition("walker", {{-1, model_test::translation(0, 1, 0)}});
  // An item at height 0 therefore shows its square from y -1 to 3.
  const uint32_t walk = w.clip("walk", 4, 1.0f, {-1}, {{{0, 0, 0, 1}, {0, 1, 0}}});
  Crowd c;
  c.source = alloc_resource_slot(CROWD_TYPE);
  // The settings and items below go to this instance, not to the source.
  c.crowd = instantiate_resource(c.source);
  crowd_reset_items(c.crowd);
  crowd_set_fade_range(c.crowd, 30.0f, 60.0f);
  crowd_set_mesh(c.crowd, square, 0);
  crowd_set_material(c.crowd, plain, 0, 0);
  crowd_set_clip(c.crowd, walk, 0);
  // The same call that gives a trail its material gives the crowd its skeleton.
  trail_set_definition(c.crowd, skeleton);
  for (const Vec3& p : at) {
    CrowdItem& it = guest_ref<CrowdItem>(crowd_alloc_item(c.crowd));
    it.rotation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    it.position = p;
  }
  // Positions are written straight into the items, so the bounds are brought up to date once all
  // are placed, before the crowd is shown.
  crowd_update_bounds(c.crowd);
  instance_modify_flags(c.crowd, 0, 0x4);
  return c;
}

void put_rails(const Vec3& loop_at, const Vec3& zig_at, float s) {
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "rails", 1);
  // Must match the number of path instances written below.
  w.u32(2);
  level::PathInstanceData loop;
  loop.position[0] = loop_at.x, loop.position[1] = loop_at.y, loop.position[2] = loop_at.z;
  loop.colour[0] = 1.0f, loop.colour[1] = 0.6f, loop.colour[2] = 0.1f;
  loop.flags = 0x12;  // drawn, out of the query tree, no lights
  // A closed path has as many segments as points, four here; the open zigzag needs five points for
  // its four.
  loop.definition = spl("loop", 4, 1,
                        {pt(s, -10, 0, 0, 1, 0, 6), pt(s, 0, 4, 10, 1, 6, 0), pt(s, 10, 0, 0, 1, 0, -6),
                         pt(s, 0, -4, -10, 1, -6, 0)});
  level::write_path_instance(w, "loop", 2, loop);
  level::PathInstanceData zig;
  zig.position[0] = zig_at.x, zig.position[1] = zig_at.y, zig.position[2] = zig_at.z;
  // The zigzag's points run along x, so after the turn it stretches along z, 12 * s either side of
  // zig_at.
  zig.rotation[0] = 0, zig.rotation[2] = 1, zig.rotation[6] = -1, zig.rotation[8] = 0;  // a quarter turn about y
  zig.colour[0] = 0.2f, zig.colour[1] = 0.9f, zig.colour[2] = 1.0f;
  zig.flags = 0x12;
  zig.definition =
      spl("zig", 4, 0, {pt(s, -12, 0, 0), pt(s, -6, 8, 0), pt(s, 0, 0, 0), pt(s, 6, 8, 0), pt(s, 12, 0, 0)});
  level::write_path_instance(w, "zig", 2, zig);
  // The root record closes only after both instances, which are nested in it.
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "rails", "pak"), w.data());
}

}  // namespace drawable_test
