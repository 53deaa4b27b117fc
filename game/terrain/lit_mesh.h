// Terrain and environment: the lit mesh (resource type 16): a mesh with up to eight material
// references, a bounding sphere, and a private copy of the mesh's vertices whose colours are
// baked from a list of lights. The terrain's features, the sky's layers and a menu element draw
// through it; it has no scene presence of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/resources/mesh_type.h"

inline constexpr int32_t LIT_MESH_MATERIALS = 8;
// The render front end's streams: the mesh's own 32-byte vertices and the 24-byte lit copies.
inline constexpr int32_t LIT_MESH_SOURCE_STREAM = 4;
inline constexpr int32_t LIT_MESH_COPY_STREAM = 3;
// Material flags the lighting and the fade read.
inline constexpr uint32_t MTL_FIXED_COLOUR = 0x40;
inline constexpr uint32_t MTL_KEEP_VERTEX_COLOURS = 0x400;

struct LitMesh {
  uint32_t stored_word;
  int32_t material_count;  // min(batches per level of the mesh, 8); 0 without a mesh
  uint32_t mesh;           // msh handle, one reference
  MaterialRef materials[LIT_MESH_MATERIALS];
  Vec3 sphere_centre;  // mesh coordinates
  float sphere_radius;  // -1 without a mesh
  int32_t vertex_stream;  // -1: no copy yet
  uint32_t vertex_offset;
};
static_assert(offsetof(LitMesh, sphere_centre) == 300 && sizeof(LitMesh) == 324);

// A 24-byte lit vertex (stream 3) and the mesh's own 32-byte vertex (stream 4).
struct LitVertex {
  Vec3 position;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(LitVertex) == 24);
struct MeshVertex {
  Vec3 position, normal;
  float u, v;
};
static_assert(sizeof(MeshVertex) == 32);

void register_type_16();
uint32_t lit_mesh_create(uint32_t handle);
void lit_mesh_destroy(uint32_t handle, uint32_t payload);
uint32_t lit_mesh_visit(uint32_t handle, uint32_t payload, uint32_t slot_flags, uint32_t argument);
uint32_t lit_mesh_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t lit_mesh_reuse(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t lit_mesh_instantiate(uint32_t handle, uint32_t source);
uint32_t lit_mesh_timed_update(uint32_t handle, uint32_t payload, uint32_t time_ms);
uint32_t lit_mesh_footprint(uint32_t handle, uint32_t payload, uint32_t argument);

// The lit mesh record of a handle (guest address), 0 when it names no live lit mesh.
uint32_t lit_mesh_of(uint32_t handle);
void lit_mesh_set_mesh(uint32_t handle, uint32_t mesh);
void lit_mesh_set_material(uint32_t handle, int32_t index, uint32_t material);
// A new lit mesh from a placeable mesh instance (type 7): its mesh, materials and name.
uint32_t lit_mesh_from_instance(uint32_t instance);
void lit_mesh_prepare_vertices(uint32_t handle);
// Bakes the vertex colours of the copy from `count` light records (guest addresses).
void lit_mesh_build_geometry(uint32_t handle, const uint32_t* lights, uint32_t count);
// Batch l x (batches per level of the mesh) + m, or null when the mesh has no such batch. The
// stride is the mesh's own batches per level, so a mesh with more than eight materials a level
// still finds the batches of later levels where the mesh keeps them.
const MeshPart* lit_mesh_batch(const MeshResource& mesh, int32_t level, int32_t material);

// ---------------------------------------------------------------- drawing
// One lit mesh at a rotation (Mat3, guest address) and position (Vec3, guest address).
void lit_mesh_draw_pass(uint32_t handle, uint32_t view, uint32_t rotation, uint32_t position);
// The level of detail of a placement at view depth `depth`: the first level whose threshold is
// negative or beyond the depth; -1 past the last threshold. A mesh without thresholds has level 0.
int32_t lit_mesh_feature_level(const MeshResource& mesh, float depth);
// The depth at which placements start to fade (0: they never fade).
float lit_mesh_fade_start(const MeshResource& mesh);
// The texture factor of a placement: the faded alpha in the top byte, or 0xFFFFFFFF unfaded.
uint32_t lit_mesh_fade_factor(float depth, float fade_start, float far, float alpha);
// The draw routine of the terrain's feature records.
void lit_mesh_draw_terrain_features(uint32_t view, uint32_t record);
// Texture stages through which the texture factor's alpha scales the material's; the states it
// changes are pushed on the render-state save stacks (render_state_restore_stack puts them back).
uint32_t lit_mesh_fade_states(uint32_t material, float fade);
