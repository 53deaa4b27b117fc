#include "tests/support/vxo_writer.h"

#include <algorithm>
#include <cstring>

#include "game/drawable_kinds/meshes.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/texture_type.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"

namespace vxo_files {
namespace {

constexpr uint32_t GROUP_RECORD_VERSION = 2, MATERIAL_RECORD_VERSION = 10, MESH_DATA_VERSION = 3;
constexpr uint32_t MATERIAL_DOUBLE_SIDED = 0x10;
constexpr uint32_t GROUP_HEADER_BYTES = 260;

void write_mesh(PackageWriter& w, const ColouredMesh& m) {
  MshRecord r;
  r.info_a = 1;  // one part a level, one level
  r.part_count = 1;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const Vec3& c : m.corners) {
    const float v[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
  }
  for (int a = 0; a < 3; ++a) {
    r.bounds[a] = r.second_bounds[a] = lo[a];
    r.bounds[3 + a] = r.second_bounds[3 + a] = hi[a];
  }
  MshData d;
  d.vertex_flags = MSH_VERTEX_COLOURS;
  d.vertex_count = static_cast<int32_t>(m.corners.size());
  d.index_triangles = static_cast<int32_t>(m.triangles.size() / 3);
  d.indices = m.triangles;
  d.parts = {{0, 0, static_cast<uint32_t>(m.corners.size()), 0, static_cast<uint32_t>(m.triangles.size())}};
  // The coloured stream vertex: position, colour, texture coordinates.
  for (const Vec3& c : m.corners) {
    const float f[6] = {c.x, c.y, c.z, 0.0f, 0.5f, 0.5f};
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

void write_material(PackageWriter& w, const std::string& name) {
  const size_t rec = w.begin_record(MTL_TYPE, name, MATERIAL_RECORD_VERSION);
  MtlColours c;
  c.material_flags = MATERIAL_DOUBLE_SIDED;
  write_mtl_head(w, MATERIAL_RECORD_VERSION, c);
  w.external(TXR_TYPE, WHITE_TEXTURE);
  for (uint32_t i = 1; i < mtl_texture_count(MATERIAL_RECORD_VERSION); ++i) w.absent();
  write_mtl_tail(w, MATERIAL_RECORD_VERSION, MtlStages{});
  w.end_record(rec);
}

}  // namespace

void put_white_texture() {
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  level::striped_texture(w, WHITE_TEXTURE, 0xFFFFFFFFu, 0xFFFFFFFFu);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_TXR, WHITE_TEXTURE, "txr"), w.data());
}

void write_mesh_member(PackageWriter& w, const ColouredMesh& m) {
  const size_t rec = w.begin_record(MESH_INSTANCE_TYPE, m.name, MESH_RECORD_VERSION);
  for (float f : {0.0f, 0.0f, 0.0f}) w.f32(f);
  for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) w.f32(f);
  w.u32(0);  // the instance's flags
  w.u32(0);  // the head's flags: shown
  write_mesh(w, m);
  w.u32(1);
  write_material(w, m.name + "_material");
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

}  // namespace vxo_files
