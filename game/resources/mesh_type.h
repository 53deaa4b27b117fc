// Resource system: the mesh resource type (type 6, "msh"): a triangle index list split into draw
// parts, two bounding boxes, optional named nodes and collision triangles, and the vertices in
// one of three forms chosen by the flag bits (CPU-side tables, a pair of runtime vertex buffers,
// or space in a shared vertex stream).
#pragma once
#include <cstddef>
#include <cstdint>

struct Box {
  float min[3];
  float max[3];
};
static_assert(sizeof(Box) == 24);

// A named node; also the node record of model definitions.
struct ModelNode {
  char node_name[32];
  int32_t parent;
  uint32_t node_extra;
  Box node_bounds;
  float node_matrix[16];
};
static_assert(sizeof(ModelNode) == 128);

struct MeshPart {
  uint32_t first_vertex;
  uint32_t first_index;
  uint32_t part_extra;
  uint32_t part_vertex_count;
  uint32_t part_index_count;
  uint32_t part_indices;  // indices + 2 x first_index
};
static_assert(sizeof(MeshPart) == 24);

struct MeshResource {
  uint32_t mesh_flags;
  uint32_t mesh_info_a;
  uint32_t mesh_info_b;
  int32_t part_count;
  int32_t node_count;
  int32_t triangle_count;
  uint32_t mesh_info_words[4];
  Box bounds;
  Box second_bounds;
  uint32_t nodes;
  uint32_t triangles;
  int32_t vertex_stream;
  int32_t stream_first_vertex;
  uint32_t vertex_flags;
  int32_t vertex_count;
  int32_t index_triangles;
  int32_t uv_set_count;
  uint32_t indices;
  uint32_t parts;
  uint32_t buffer_word;
  int32_t vertex_set_count;
  uint32_t buffer_words[2];
  uint32_t set_buffer;
  uint32_t shared_buffer;
  int32_t small_record_count;
  int32_t large_record_count;
  uint32_t part_table;
  uint32_t small_records;
  uint32_t large_records;
  uint32_t vertex_words;
  uint32_t vertex_uvs;
  uint32_t vertex_colours;
};
static_assert(sizeof(MeshResource) == 184);
static_assert(offsetof(MeshResource, nodes) == 88 && offsetof(MeshResource, set_buffer) == 144);

constexpr uint32_t MSH_TYPE = 6;
constexpr uint32_t MSH_TABLES = 1;
constexpr uint32_t MSH_BUFFERS = 2;
constexpr uint32_t MSH_VERTEX_FORMS = 7;  // all clear: the vertices go to a shared vertex stream
constexpr uint32_t MSH_VERTEX_COLOURS = 4;
constexpr uint32_t MSH_VERTEX_UVS = 8;
constexpr uint32_t TRIANGLE_RECORD_BYTES = 148;

void register_msh_type();
uint32_t msh_data_version();
uint32_t msh_create(uint32_t handle);
void msh_destroy(uint32_t handle, uint32_t payload);
void msh_free_data(uint32_t handle, uint32_t payload);
uint32_t msh_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
// Reads `count` ModelNodes; false when the stream ran out.
bool read_msh_nodes(uint32_t stream, uint32_t array, int32_t count);
// Its guest entry (no result).
void read_msh_nodes_routine(uint32_t stream, uint32_t array, int32_t count);
uint32_t msh_read_data(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t msh_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t msh_data_size(uint32_t handle, uint32_t payload);
uint32_t msh_buffer_word(uint32_t payload);
