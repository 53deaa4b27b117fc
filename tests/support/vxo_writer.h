// Test support: mesh groups as the game's files hold them (resource type 8, "vxo"), for the
// classes that load their models by group name. A group package holds the group record: its
// header, then each member, a placeable mesh instance (type 7) whose mesh (type 6) and material
// (type 2) are nested in it, and the member's word. The meshes are flat-coloured: their vertices
// carry their colour, and the material is white over a white texture, double-sided, so what a
// mesh shows is its own colour from either side, unless it names a picture of its own.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/math/vec3.h"
#include "tools/package_writer.h"

namespace vxo_files {

// The white texture the members' materials name; put_white_texture writes its file.
constexpr const char* WHITE_TEXTURE = "vxo_white";

// A mesh of triangles over `corners`, every vertex of colour `colour` (ARGB).
struct ColouredMesh {
  std::string name;  // the instance's name; its mesh and material are named after it
  std::vector<Vec3> corners;
  std::vector<uint16_t> triangles;  // three corner indices a triangle
  uint32_t colour = 0xFFFFFFFFu;
  // A solid mesh carries its bounds as its one collision piece, which rays and shots meet (a mesh
  // with no piece and no collision triangles is met by nothing).
  bool solid = false;
  // The picture over the colour: the nested material's texture and flags, and each corner's
  // texture coordinates (none: every corner at the picture's middle, a flat colour over white).
  std::string texture = WHITE_TEXTURE;
  uint32_t material_flags = 0;
  std::vector<std::array<float, 2>> uv = {};
};

void put_white_texture();

// The name of the material nested in a mesh's record (a model's part, a group's member).
inline std::string mesh_material_name(const std::string& mesh) { return mesh + "_material"; }
// One member: the mesh instance record with its mesh and material nested in it.
void write_mesh_member(PackageWriter& w, const ColouredMesh& m);
// A model definition (resource type 10, "vmo"), as the entity classes load theirs by name: its
// pose nodes (the first the root, each placed at its offset from its parent; the classes find
// their aim, muzzle and effect nodes among them by name) and its parts, each a coloured mesh on a
// pose node with its material in the part's one slot. A solid part's box (its mesh's bounds, on
// its pose node) is one of the model's collision boxes, which rays and shots meet.
struct ModelPose {
  std::string name;
  int32_t parent = -1;  // a pose node before this one, or -1 for the root
  Vec3 offset{};
};
struct ModelPiece {
  ColouredMesh mesh;
  int32_t node = 0;
  bool solid = false;
};
std::vector<uint8_t> model_package(const std::string& name, const std::vector<ModelPose>& nodes,
                                   const std::vector<ModelPiece>& parts);
// The model's record alone, for a package that holds it among other records.
void write_model_record(PackageWriter& w, const std::string& name, const std::vector<ModelPose>& nodes,
                        const std::vector<ModelPiece>& parts);
void put_model(const std::string& name, const std::vector<ModelPose>& nodes, const std::vector<ModelPiece>& parts);
// A material package (type 2) of that name over the texture named `texture`, double-sided, with
// the material flags `flags` besides (the binding's blend 0x01, no depth write 0x02, ...).
std::vector<uint8_t> material_package(const std::string& name, const std::string& texture, uint32_t flags = 0);
// A closed box of `colour` from `lo` to `hi` (12 triangles), named `name`.
ColouredMesh box_mesh(const std::string& name, const Vec3& lo, const Vec3& hi, uint32_t colour);

// The package of a group of `members` under `name`, and the file find_or_load_resource reads it from.
std::vector<uint8_t> group_package(const std::string& name, const std::vector<ColouredMesh>& members);
void put_group(const std::string& name, const std::vector<ColouredMesh>& members);

}  // namespace vxo_files
