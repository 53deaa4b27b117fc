// Test support: mesh groups as the game's files hold them (resource type 8, "vxo"), for the
// classes that load their models by group name. A group package holds the group record: its
// header, then each member, a placeable mesh instance (type 7) whose mesh (type 6) and material
// (type 2) are nested in it, and the member's word. The meshes are flat-coloured: their vertices
// carry their colour, and the material is white over a white texture, double-sided, so what a
// mesh shows is its own colour from either side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/math/vec3.h"
#include "tools/package_writer.h"

namespace vxo_files {

// A mesh of triangles over `corners`, every vertex of colour `colour` (ARGB).
struct ColouredMesh {
  std::string name;  // the instance's name; its mesh and material are named after it
  std::vector<Vec3> corners;
  std::vector<uint16_t> triangles;  // three corner indices a triangle
  uint32_t colour = 0xFFFFFFFFu;
};

// The white texture the members' materials name; put_white_texture writes its file.
constexpr const char* WHITE_TEXTURE = "vxo_white";
void put_white_texture();

// One member: the mesh instance record with its mesh and material nested in it.
void write_mesh_member(PackageWriter& w, const ColouredMesh& m);
// The package of a group of `members` under `name`, and the file find_or_load_resource reads it from.
std::vector<uint8_t> group_package(const std::string& name, const std::vector<ColouredMesh>& members);
void put_group(const std::string& name, const std::vector<ColouredMesh>& members);

}  // namespace vxo_files
