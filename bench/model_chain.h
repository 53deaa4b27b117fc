// The benchmarks' model definitions: a chain of nodes, each a quarter unit along one axis from its
// parent, under a name in a new resource slot of the model definition type (which must be
// registered).
#pragma once
#include <cstdint>
#include <cstring>

#include "game/models/model_instance.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace bench_models {

inline uint32_t guest_text(const char* s) {
  const uint32_t at = crt_malloc(static_cast<uint32_t>(std::strlen(s) + 1));
  std::memcpy(g2h(at), s, std::strlen(s) + 1);
  return at;
}

inline uint32_t named_slot(uint32_t type, const char* name) {
  const uint32_t h = alloc_resource_slot(type);
  set_resource_name(h, guest_text(name));
  return h;
}

// `axis` is the pose matrix's translation entry: 12 x, 13 y, 14 z.
inline uint32_t chain_definition(const char* name, int32_t nodes, int axis) {
  const uint32_t h = named_slot(VMO_TYPE, name);
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(h));
  d.pose_node_count = nodes;
  d.pose_nodes = crt_calloc(static_cast<uint32_t>(nodes), sizeof(PoseNode));
  for (int32_t i = 0; i < nodes; ++i) {
    PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
    n.pose_parent = i - 1;
    for (int r = 0; r < 4; ++r) n.pose_matrix[r * 5] = 1.0f;
    n.pose_matrix[axis] = 0.25f;
  }
  return h;
}

}  // namespace bench_models
