/*
 * Builds resource packages in memory for coloured meshes, either as groups, as models or as single
 * materials, and hands the bytes to res_test::put_file where a file is wanted. Group members and
 * model parts share the same mesh and material writers, which nest their records inside whichever
 * record the caller has open. Every record or block that is begun must be ended in reverse order,
 * between the package's header and its trailer. The materials refer to their texture by name only,
 * so the default one needs put_white_texture to have stored its file.
 */
#include "tests/support/vxo_writer.h"

#include <algorithm>
#include <cstring>

#include "game/drawable_kinds/meshes.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/texture_type.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"

namespace vxo_files {
namespace {

constexpr uint32_t GROUP_RECORD_VERSION = 2, MATERIAL_RECORD_VERSION = 10, MESH_DATA_VERSION = 3;
constexpr uint32_t MATERIAL_DOUBLE_SIDED = 0x10;
constexpr uint32_t GROUP_HEADER_BYTES = 260;

// Writes the mesh record with one level and one part, deriving bounds, counts and the vertex
// stream from the corners and triangles. The caller must have its own record open, as the mesh is
// nested there.
void write_mesh(PackageWriter& w, const ColouredMesh& m) {
  MshRecord r;
  r.info_a = 1;  // one part a level, one level
  r.part_count = 1;
  // The bounds start inverted so that the first corner replaces both ends. A mesh without corners
  // keeps them inverted.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const Vec3& c : m.corners) {
    const float v[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
  }
  for (int a = 0; a < 3; ++a) {
    r.bounds[a] = r.second_bounds[a] = lo[a];
    r.bounds[3 + a] = r.second_bounds[3 + a] = hi[a];
  }
  if (m.solid) {
    MshNode piece;
    piece.name = m.name + "_piece";
    for (int a = 0; a < 3; ++a) piece.bounds[a] = lo[a], piece.bounds[3 + a] = hi[a];
    r.nodes.push_back(piece);
  }
  MshData d;
  d.vertex_flags = MSH_VERTEX_COLOURS;
  d.vertex_count = static_cast<int32_t>(m.corners.size());
  d.index_triangles = static_cast<int32_t>(m.triangles.size() / 3);
  d.indices = m.triangles;
  // The single part covers all vertices and indices; for a box_mesh that is 8 vertices and 36
  // indices, making 12 triangles.
  d.parts = {{0, 0, static_cast<uint32_t>(m.corners.size()), 0, static_cast<uint32_t>(m.triangles.size())}};
  // The coloured stream vertex: position, colour, texture coordinates.
  for (size_t i = 0; i < m.corners.size(); ++i) {
    const Vec3& c = m.corners[i];
    // A corner past the end of `uv` takes the middle of the picture, so a short or empty list
    // still gives every vertex coordinates.
    const std::array<float, 2> t = i < m.uv.size() ? m.uv[i] : std::array<float, 2>{0.5f, 0.5f};
    // The 0.0f only holds the place of the colour: bytes 0-11 are the position, 12-15 are
    // overwritten with the colour's raw bits, and 16-23 are the texture coordinates.
    const float f[6] = {c.x, c.y, c.z, 0.0f, t[0], t[1]};
    uint8_t bytes[24];
    std::memcpy(bytes, f, sizeof bytes);
    std::memcpy(bytes + 12, &m.colour, 4);
    d.stream_vertices.insert(d.stream_vertices.end(), bytes, bytes + sizeof bytes);
  }
  const size_t rec = w.begin_record(MSH_TYPE, m.name + "_mesh", 18);
  write_msh_record(w, r);
  const size_t b = w.begin_block(res_test::P_BLOCK, MESH_DATA_VERSION);
  write_msh_block(w, r.mesh_flags, d);
  w.end_block(b);
  w.end_record(rec);
}

void write_material(PackageWriter& w, const std::string& name, const std::string& texture = WHITE_TEXTURE,
                    uint32_t flags = 0) {
  const size_t rec = w.begin_record(MTL_TYPE, name, MATERIAL_RECORD_VERSION);
  MtlColours c;
  // The caller's flags are added to the double-sided one and cannot remove it.
  c.material_flags = MATERIAL_DOUBLE_SIDED | flags;
  write_mtl_head(w, MATERIAL_RECORD_VERSION, c);
  w.external(TXR_TYPE, texture);
  // The first texture slot names the picture. The others must still be written as absent, as many
  // as the record version calls for, or what follows would be out of place.
  for (uint32_t i = 1; i < mtl_texture_count(MATERIAL_RECORD_VERSION); ++i) w.absent();
  write_mtl_tail(w, MATERIAL_RECORD_VERSION, MtlStages{});
  w.end_record(rec);
}

}  // namespace

void put_white_texture() {
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  // Both stripe colours are the same opaque white, so the stripes vanish.
  level::striped_texture(w, WHITE_TEXTURE, 0xFFFFFFFFu, 0xFFFFFFFFu);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_TXR, WHITE_TEXTURE, "txr"), w.data());
}

void write_mesh_member(PackageWriter& w, const ColouredMesh& m) {
  const size_t rec = w.begin_record(MESH_INSTANCE_TYPE, m.name, MESH_RECORD_VERSION);
  // Three zeros and an identity matrix, so the instance adds no offset, turn or scale to the
  // mesh's corners.
  for (float f : {0.0f, 0.0f, 0.0f}) w.f32(f);
  for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) w.f32(f);
  w.u32(0);  // the instance's flags
  w.u32(0);  // the head's flags: shown
  write_mesh(w, m);
  w.u32(1);
  write_material(w, mesh_material_name(m.name), m.texture, m.material_flags);
  w.end_record(rec);
}

std::vector<uint8_t> group_package(const std::string& name, const std::vector<ColouredMesh>& members) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t rec = w.begin_record(VXO_TYPE, name, GROUP_RECORD_VERSION);
  w.zeros(GROUP_HEADER_BYTES);
  w.u32(static_cast<uint32_t>(members.size()));
  for (const ColouredMesh& m : members) {
    write_mesh_member(w, m);
    w.u32(0);  // the member's word
  }
  w.end_record(rec);
  w.trailer();
  return w.data();
}

void put_group(const std::string& name, const std::vector<ColouredMesh>& members) {
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_VXO, name, "vxo"), group_package(name, members));
}

std::vector<uint8_t> material_package(const std::string& name, const std::string& texture, uint32_t flags) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  write_material(w, name, texture, flags);
  w.trailer();
  return w.data();
}

void write_model_record(PackageWriter& w, const std::string& name, const std::vector<ModelPose>& nodes,
                        const std::vector<ModelPiece>& parts) {
  constexpr uint32_t MODEL_RECORD_VERSION = 1;
  std::vector<VmoPose> poses;
  for (const ModelPose& n : nodes) {
    // Only the translation is set here; the other matrix elements keep VmoPose's defaults. An
    // offset of (1, 2, 3) lands in elements 12, 13 and 14.
    VmoPose p{n.name, n.parent};
    // Row-major with the translation in the last row.
    p.matrix[12] = n.offset.x, p.matrix[13] = n.offset.y, p.matrix[14] = n.offset.z;
    poses.push_back(p);
  }
  // The boxes are gathered before the record is begun, because the head states their count while
  // the boxes themselves come after the parts.
  std::vector<MshNode> boxes;
  for (const ModelPiece& p : parts) {
    // This is the piece's own flag. The `solid` inside its mesh is separate and makes write_mesh
    // add a collision piece to the mesh record.
    if (!p.solid) continue;
    MshNode box{p.mesh.name + "_box", p.node};
    for (int a = 0; a < 3; ++a) box.bounds[a] = 1e30f, box.bounds[3 + a] = -1e30f;
    for (const Vec3& c : p.mesh.corners) {
      const float v[3] = {c.x, c.y, c.z};
      for (int a = 0; a < 3; ++a) box.bounds[a] = std::min(box.bounds[a], v[a]), box.bounds[3 + a] = std::max(box.bounds[3 + a], v[a]);
    }
    boxes.push_back(box);
  }
  const size_t rec = w.begin_record(VMO_TYPE, name, MODEL_RECORD_VERSION);
  write_vmo_head(w, static_cast<int32_t>(parts.size()), 0, static_cast<int32_t>(boxes.size()), poses);
  for (const ModelPiece& p : parts) {
    write_mesh(w, p.mesh);
    w.u32(static_cast<uint32_t>(p.node));
    w.u32(1);  // one slot: the material
    write_material(w, mesh_material_name(p.mesh.name), p.mesh.texture, p.mesh.material_flags);
  }
  write_model_nodes(w, boxes);
  w.end_record(rec);
}

std::vector<uint8_t> model_package(const std::string& name, const std::vector<ModelPose>& nodes,
                                   const std::vector<ModelPiece>& parts) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  write_model_record(w, name, nodes, parts);
  w.trailer();
  return w.data();
}

void put_model(const std::string& name, const std::vector<ModelPose>& nodes, const std::vector<ModelPiece>& parts) {
  res_test::put_file(res_test::package_path("", name, "vmo"), model_package(name, nodes, parts));
}

ColouredMesh box_mesh(const std::string& name, const Vec3& lo, const Vec3& hi, uint32_t colour) {
  ColouredMesh m{name, {}, {}, colour};
  // Bits 0, 1 and 2 of the index pick the high x, y and z: corner 5 is (hi.x, lo.y, hi.z). The
  // triangle list below relies on this numbering.
  for (int i = 0; i < 8; ++i) m.corners.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  // Two triangles a face: -x, +x, -y, +y, -z, +z.
  m.triangles = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
  return m;
}

}  // namespace vxo_files
