/*
 * Builds a small world of game resources in guest memory so that tests can run model, mesh and
 * animation code on known data. ModelWorld::start sets up the resource manager and registers the
 * resource types, and must run before the builders, which allocate slots of those types; stop ends
 * the session. Each resource builder takes a slot, names it, fills its record and returns the
 * handle. Handles from mesh and material feed into definition, while model refers to a definition
 * by name. The free functions prepare matrices and sweep queries, and collect the handles a
 * resource reports when visited.
 */
#include "tests/game/models/model_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_game_data.h"
#include "tests/support/resource_stand_ins.h"

namespace model_test {

Mat4 identity4() {
  Mat4 m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// The offset sits in row 3, not column 3, so these matrices suit row vectors: a point p is moved
// by p * M.
Mat4 translation(float x, float y, float z) {
  Mat4 m = identity4();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Motion and direction must agree: a length of 10 gives motion {0, 0, -10} along the unit
// direction {0, 0, -1}. A negative length would make them point opposite ways. The best distance
// starts at the largest finite float, so a real hit compares as nearer.
SphereSweepQuery down_z_sweep(const Vec3& start, float radius, float length) {
  SphereSweepQuery q{};
  q.start = start;
  q.radius = radius;
  q.motion = {0, 0, -length};
  q.direction = {0, 0, -1};
  q.length = length;
  q.best_distance = 3.4028235e38f;
  q.overlap_depth = -1;
  q.excluded_surface = -1;
  return q;
}

// Returns the handles in the order they were recorded, without the starting handle. An empty
// result means either that nothing else was reached or that the visit record could not be
// allocated.
std::vector<uint32_t> visited(uint32_t handle) {
  constexpr uint32_t ROOM = 14;  // handles after the record's two words in 64 bytes
  const uint32_t visit = crt_calloc(1, 8 + 4 * ROOM);
  if (visit == 0) return {};
  guest_write<VisitRecord>(visit, {1, 0});
  visit_resource(handle, visit);
  std::vector<uint32_t> reached;
  // The clamp keeps the read loop inside the block: 8 bytes of header plus 14 handles of 4 bytes
  // is 64.
  const uint32_t count = std::min(guest_read<VisitRecord>(visit).count, ROOM);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t h = guest_read<uint32_t>(visit + 8 + 4 * i);
    if (h != handle) reached.push_back(h);
  }
  crt_free(visit);
  return reached;
}

// The own_scene choice is remembered so that stop resets scene state only when this call set it
// up.
void ModelWorld::start(bool own_scene) {
  own_scene_ = own_scene;
  res_test::install_resource_stand_ins(false);
  init_resource_manager(text(res_test::P_BASE));
  plant_model_game_data();
  if (own_scene) {
    scene_state_reset();
    init_scene_objects();
  }
  register_mtl_type();
  register_msh_type();
  register_vmf_type();
  register_vmo_type();
  register_model_type();
  // A fixed starting time keeps time-dependent results repeatable; tests move it with set_clock.
  set_clock(0);
}

void ModelWorld::stop() {
  if (own_scene_) scene_state_reset();
  pending_routines_reset();
  res_test::remove_resource_stand_ins();
}

// Copies the string with its terminator into the guest heap, so "abc" takes 4 bytes. Returns 0 if
// the allocation fails.
uint32_t ModelWorld::text(const std::string& s) {
  const uint32_t at = crt_malloc(static_cast<uint32_t>(s.size() + 1));
  if (at) std::memcpy(g2h(at), s.c_str(), s.size() + 1);
  return at;
}

void ModelWorld::set_clock(int32_t ms) { game_clock_ms() = ms; }

// Parts and boxes name their node by its index in nodes, so the order of that vector matters.
// Empty node or part lists skip their allocation.
uint32_t ModelWorld::definition(const std::string& name, const std::vector<NodeShape>& nodes,
                                const std::vector<PartShape>& parts, const std::vector<BoxShape>& boxes) {
  const uint32_t h = alloc_resource_slot(VMO_TYPE);
  set_resource_name(h, text(name));
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(h));
  d.pose_node_count = static_cast<int32_t>(nodes.size());
  if (!nodes.empty()) d.pose_nodes = crt_calloc(static_cast<uint32_t>(nodes.size()), sizeof(PoseNode));
  for (size_t i = 0; i < nodes.size(); ++i) {
    PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i * sizeof(PoseNode)));
    // Names follow the index, so the third node is "node2".
    std::snprintf(n.pose_name, sizeof n.pose_name, "node%zu", i);
    n.pose_parent = nodes[i].parent;
    std::memcpy(n.pose_matrix, &nodes[i].local, 64);
  }
  d.part_count = static_cast<int32_t>(parts.size());
  if (!parts.empty()) d.model_parts = crt_calloc(static_cast<uint32_t>(parts.size()), sizeof(ModelPart));
  for (size_t i = 0; i < parts.size(); ++i) {
    ModelPart& p = guest_ref<ModelPart>(d.model_parts + static_cast<uint32_t>(i * sizeof(ModelPart)));
    p.part_resource = add_ref_resource(parts[i].mesh);
    p.part_value = static_cast<uint32_t>(parts[i].node);
    // At most 8 slots are kept: given 10 materials, the first 8 are stored and the last two get no
    // reference.
    p.slot_count = static_cast<int32_t>(parts[i].slots.size() < 8 ? parts[i].slots.size() : 8);
    for (int32_t j = 0; j < p.slot_count; ++j) p.slot_resources[j] = add_ref_resource(parts[i].slots[j]);
  }
  d.second_node_count = static_cast<int32_t>(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    ModelNode& b = d.second_node_list[i];
    b.parent = boxes[i].node;
    b.node_bounds = boxes[i].box;
    std::memcpy(b.node_matrix, &boxes[i].local, 64);
  }
  return h;
}

uint32_t ModelWorld::material(const std::string& name, uint32_t blend, uint32_t sort_key, uint32_t flags,
                              uint32_t options) {
  const uint32_t h = alloc_resource_slot(MTL_TYPE);
  set_resource_name(h, text(name));
  MaterialResource& m = guest_ref<MaterialResource>(resource_record(h));
  m.translucent = blend;
  m.extra_a = sort_key;
  m.material_flags = flags;
  m.material_options = options;
  return h;
}

uint32_t ModelWorld::mesh(const std::string& name, int32_t per_level, int32_t total, std::vector<float> thresholds,
                          int32_t vertices) {
  const uint32_t h = alloc_resource_slot(MSH_TYPE);
  set_resource_name(h, text(name));
  MeshResource& m = guest_ref<MeshResource>(resource_record(h));
  m.mesh_info_a = static_cast<uint32_t>(per_level);
  m.mesh_info_b = static_cast<uint32_t>(thresholds.size());
  // Copies the bits of each float unchanged, with no numeric conversion, and stops after four
  // thresholds.
  for (size_t i = 0; i < thresholds.size() && i < 4; ++i) std::memcpy(&m.mesh_info_words[i], &thresholds[i], 4);
  m.part_count = total;
  m.vertex_count = vertices;
  m.bounds = {{0, 0, 0}, {0, 0, 0}};
  // Asks for at least one zeroed part, so a mesh with a total of 0 still requests a real array.
  m.parts = crt_calloc(static_cast<uint32_t>(total > 0 ? total : 1), sizeof(MeshPart));
  return h;
}

// Leaves vertex_count alone, so the count given to mesh should match the vertices passed here. If
// the stream has no room it returns false before writing vertices or indices, though the flags and
// stream number are already set.
bool ModelWorld::put_stream_vertices(uint32_t handle, const std::vector<StreamVertex>& vertices,
                                     const std::vector<uint16_t>& indices) {
  MeshResource& m = mesh_of(handle);
  m.vertex_flags = MSH_VERTEX_COLOURS;
  m.vertex_stream = 3;
  GuestStackFrame frame;
  // The allocator reports the first vertex index through a guest address, so the result needs a
  // guest stack slot, not a host local.
  const uint32_t first = frame.alloc<uint32_t>();
  const uint32_t at = vertex_stream_alloc(3, static_cast<uint32_t>(vertices.size()), first);
  if (at == 0) return false;
  mesh_of(handle).stream_first_vertex = guest_read<int32_t>(first);
  for (size_t i = 0; i < vertices.size(); ++i) {
    // Each vertex takes 24 bytes: position at 0, colour at 12 and two zeroed floats at 16. Vertex
    // 2 therefore starts 48 bytes in.
    const uint32_t v = at + 24 * static_cast<uint32_t>(i);
    guest_write<float>(v, vertices[i].x);
    guest_write<float>(v + 4, vertices[i].y);
    guest_write<float>(v + 8, vertices[i].z);
    guest_write<uint32_t>(v + 12, vertices[i].colour);
    guest_write<float>(v + 16, 0.0f);
    guest_write<float>(v + 20, 0.0f);
  }
  const uint32_t list = crt_calloc(static_cast<uint32_t>(indices.size()), 2);
  mesh_of(handle).indices = list;
  for (size_t i = 0; i < indices.size(); ++i) guest_write<uint16_t>(list + 2 * static_cast<uint32_t>(i), indices[i]);
  return true;
}

uint32_t ModelWorld::clip(const std::string& name, int32_t frames, float rate, const std::vector<int32_t>& map,
                          const std::vector<Key>& keys) {
  const uint32_t h = alloc_resource_slot(VMF_TYPE);
  set_resource_name(h, text(name));
  AnimClip& c = guest_ref<AnimClip>(resource_record(h));
  int32_t moving = 0;
  // An entry of -1 marks a node without animation. A map of {0, -1, 1} gives a node_count of 3 but
  // an animated_count of 2.
  for (int32_t w : map) moving += w != -1;
  c.frame_count = frames;
  c.frame_rate = rate;
  c.node_count = static_cast<int32_t>(map.size());
  c.animated_count = moving;
  c.key_count = static_cast<int32_t>(keys.size());
  c.node_map = crt_calloc(static_cast<uint32_t>(map.size()), 4);
  for (size_t i = 0; i < map.size(); ++i) guest_write<int32_t>(c.node_map + 4 * static_cast<uint32_t>(i), map[i]);
  c.keys = crt_calloc(static_cast<uint32_t>(keys.size()), sizeof(AnimKey));
  for (size_t i = 0; i < keys.size(); ++i) {
    AnimKey& k = guest_ref<AnimKey>(c.keys + static_cast<uint32_t>(i * sizeof(AnimKey)));
    std::memcpy(k.rotation, keys[i].q, 16);
    std::memcpy(k.position, keys[i].p, 12);
  }
  return h;
}

uint32_t ModelWorld::model(const std::string& definition_name) {
  const uint32_t h = model_instance_create(text(definition_name));
  // The transform is set only once the instance resolves, placing it unrotated at the origin. The
  // handle is returned either way, so a test can also examine a model that failed to resolve.
  if (model_resolve(h)) {
    SceneInstance& head = inst(h).head;
    head.rotation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    head.position = {0, 0, 0};
  }
  return h;
}

}  // namespace model_test
