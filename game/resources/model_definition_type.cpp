// Resource system: the model definition type: pose nodes, parts with their resources, and the
// two named-node lists.
#include "game/resources/model_definition_type.h"

#include <cstring>
#include <utility>

#include "game/resources/package_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/stream_readers.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"

namespace {

// What the file holds at the least per pose node, per part (its present word and two words) and
// per named node.
constexpr uint32_t POSE_NODE_FILE_BYTES = 60 + 4 + 64;
// This is a lower bound: a part's own resource record and its slot records come on top of it.
constexpr uint32_t PART_FILE_BYTES_MIN = 12;

ModelDefinition& def(uint32_t payload) { return guest_ref<ModelDefinition>(payload); }
// The stride of 44 has to equal sizeof(ModelPart), which vmo_set_parts uses to size the array.
uint32_t part_addr(uint32_t payload, int32_t i) { return def(payload).model_parts + 44u * static_cast<uint32_t>(i); }
ModelPart& part(uint32_t payload, int32_t i) { return guest_ref<ModelPart>(part_addr(payload, i)); }
// Gives the guest address of the slot array, the form the handle-list routines take.
uint32_t slots_of(uint32_t payload, int32_t i) { return part_addr(payload, i) + offsetof(ModelPart, slot_resources); }

// The named-node lists lie inside the definition itself and are filled in place, so a count above
// MODEL_NODE_LIST_MAX would write past the array. A negative count becomes 0.
int32_t limited(int32_t n) { return n <= 0 ? 0 : (n > MODEL_NODE_LIST_MAX ? MODEL_NODE_LIST_MAX : n); }

// A parent index must name a pose node (or be -1); the model type indexes its pose matrices by it.
bool parent_ok(uint32_t stream, int32_t parent, int32_t pose_nodes, const char* what, int32_t i) {
  // With 5 pose nodes the accepted values are -1 to 4. With none, only -1 passes.
  if (parent >= -1 && parent < pose_nodes) return true;
  package_damage(stream, "vmo: %s %d names pose node %d of %d", what, i, parent, pose_nodes);
  return false;
}

// A zeroed array of `count` records of `size` bytes, copied from `source` when it is non-zero.
uint32_t new_array(int32_t count, uint32_t size, uint32_t source) {
  // Callers pass only positive counts, as a negative one would turn into a huge unsigned size. The
  // copy is bytewise and adds no references to handles found in `source`.
  const uint32_t array = crt_calloc(static_cast<uint32_t>(count), size);
  if (array && source) std::memcpy(g2h(array), g2h(source), static_cast<size_t>(count) * size);
  return array;
}

}  // namespace

// Zero fill gives a valid empty definition: no arrays, and counts of 0 that keep the loops in
// destroy and visit from running.
uint32_t vmo_create(uint32_t) { return crt_calloc(1, sizeof(ModelDefinition)); }

// Replaces the whole array. The count is cleared first and set again only once the new array
// exists, so a failed allocation leaves an empty list and not a count without nodes.
void vmo_set_pose_nodes(uint32_t handle, int32_t count, uint32_t source) {
  const uint32_t p = resource_record(handle);
  if (p == 0) return;
  crt_free(def(p).pose_nodes);
  def(p).pose_nodes = 0;
  def(p).pose_node_count = 0;
  if (count <= 0) return;
  def(p).pose_nodes = new_array(count, sizeof(PoseNode), source);
  if (def(p).pose_nodes) def(p).pose_node_count = count;
}

// Replaces the part array, first releasing every resource and slot handle the old parts hold,
// since freeing the array alone would leak those references. As with pose nodes, the count is
// stored only if the allocation succeeded.
void vmo_set_parts(uint32_t handle, int32_t count, uint32_t source) {
  const uint32_t p = resource_record(handle);
  if (p == 0) return;
  if (def(p).model_parts) {
    for (int32_t i = 0; i < def(p).part_count; ++i) {
      release_resource(part(p, i).part_resource);
      release_handles(slots_of(p, i), part(p, i).slot_count);
    }
    crt_free(def(p).model_parts);
    def(p).model_parts = 0;
    def(p).part_count = 0;
  }
  if (count <= 0) return;
  def(p).model_parts = new_array(count, sizeof(ModelPart), source);
  if (def(p).model_parts) def(p).part_count = count;
}

// Gives one part a new resource and an empty set of slots; the caller fills the slots afterwards,
// as vmo_load does. An index outside the array is ignored. With a zero resource the part ends with
// no slots and part_value keeps its old content.
void vmo_set_part(uint32_t handle, int32_t index, uint32_t value, int32_t slots, uint32_t resource) {
  const uint32_t p = resource_record(handle);
  if (p == 0 || index < 0 || index >= def(p).part_count) return;
  // More slots than a part holds would run past it; the count is cut to what the part holds.
  const int32_t n = slots < 0 ? 0 : (slots > MODEL_PART_SLOTS ? MODEL_PART_SLOTS : slots);
  // The new reference is taken before the old one is dropped. If the same resource is set again
  // and the part held its last reference, the other order would let it be freed in between.
  add_ref_resource(resource);
  ModelPart& m = part(p, index);
  release_resource(m.part_resource);
  release_handles(slots_of(p, index), m.slot_count);
  // The released handles must be cleared before the new count is stored: going from 3 slots to 2
  // would otherwise leave two released handles that a later release would drop again.
  for (uint32_t& s : m.slot_resources) s = 0;
  m.part_resource = resource;
  if (resource) {
    m.part_value = value;
    m.slot_count = n;
  } else {
    m.slot_count = 0;
  }
}

// Drops the references held by the parts before freeing the array that stores them, and frees the
// payload last because it holds both array addresses.
void vmo_destroy(uint32_t, uint32_t payload) {
  for (int32_t i = 0; i < def(payload).part_count && def(payload).model_parts; ++i) {
    release_resource(part(payload, i).part_resource);
    release_handles(slots_of(payload, i), part(payload, i).slot_count);
  }
  crt_free(def(payload).pose_nodes);
  crt_free(def(payload).model_parts);
  crt_free(payload);
}

// Passes the visit on to each part's resource and slots and merges their results into the incoming
// flags, so bits already set are kept.
uint32_t vmo_visit(uint32_t, uint32_t payload, uint32_t flags, uint32_t record) {
  for (int32_t i = 0; i < def(payload).part_count && def(payload).model_parts; ++i) {
    flags |= visit_resource(part(payload, i).part_resource, record);
    flags |= visit_handles(slots_of(payload, i), part(payload, i).slot_count, 0, record);
  }
  return flags;
}

uint32_t vmo_memory_size(uint32_t, uint32_t payload, uint32_t argument) {
  const ModelDefinition& d = def(payload);
  uint32_t size = static_cast<uint32_t>(sizeof(ModelDefinition)) + 128u * static_cast<uint32_t>(d.pose_node_count) +
                  4u * static_cast<uint32_t>(d.part_count);
  // A zero argument asks for the definition's own size only; otherwise it is handed on to size the
  // referenced resources too.
  if (argument == 0) return size;
  for (int32_t i = 0; i < d.part_count && d.model_parts; ++i) {
    size += resource_memory_size(part(payload, i).part_resource, argument);
    size += handles_memory_size(slots_of(payload, i), part(payload, i).slot_count, argument);
  }
  return size;
}

// File order is four counts, pose nodes, parts with their resources, then the two named-node
// lists. `handle` and `payload` must belong to the same resource, because the setters look the
// record up by handle while the rest writes through the payload. On failure, what was read stays
// in the payload for vmo_destroy.
uint32_t vmo_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  uint32_t counts[4] = {};
  for (uint32_t& c : counts)
    if (!package_read_u32(stream, c)) return 0;
  const int32_t a = static_cast<int32_t>(counts[0]), b = static_cast<int32_t>(counts[1]);
  // The size checks come before allocation, so a damaged count cannot request a huge array. Zero
  // or negative counts skip them and the setters leave an empty list.
  if ((a > 0 && !package_count_fits(stream, static_cast<uint32_t>(a), POSE_NODE_FILE_BYTES, "vmo pose nodes")) ||
      (b > 0 && !package_count_fits(stream, static_cast<uint32_t>(b), PART_FILE_BYTES_MIN, "vmo parts")))
    return 0;
  vmo_set_pose_nodes(handle, a, 0);
  vmo_set_parts(handle, b, 0);
  ModelDefinition& d = def(payload);
  if ((a > 0 && d.pose_nodes == 0) || (b > 0 && d.model_parts == 0)) {
    package_damage(stream, "vmo: no memory for %d pose nodes and %d parts", a, b);
    return 0;
  }
  d.node_count = limited(static_cast<int32_t>(counts[2]));
  d.second_node_count = limited(static_cast<int32_t>(counts[3]));
  for (int32_t i = 0; i < d.pose_node_count; ++i) {
    const uint32_t node = d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode);
    stream_read_exact(stream, node, 60);
    stream_read_u32(stream, node + offsetof(PoseNode, pose_parent));
    stream_read_mat4(stream, node + offsetof(PoseNode, pose_matrix));
    if (stream_overrun(stream)) {
      package_damage(stream, "vmo: pose node %d past the end of the file", i);
      return 0;
    }
    // The test uses the full node count, so a node may name a parent that is read later.
    if (!parent_ok(stream, guest_ref<PoseNode>(node).pose_parent, d.pose_node_count, "pose node", i)) return 0;
  }
  for (int32_t i = 0; i < d.part_count; ++i) {
    const uint32_t h = load_resource(stream);
    uint32_t value = 0, n = 0;
    if (package_damaged(stream) || !package_read_u32(stream, value) || !package_read_u32(stream, n)) {
      release_resource(h);
      return 0;
    }
    // Too many slots are refused here and not left to the cut in vmo_set_part: the surplus slot
    // records would stay unread and the next part would start in the middle of them. The unsigned
    // comparison also catches 0xFFFFFFFF.
    if (n > static_cast<uint32_t>(MODEL_PART_SLOTS)) {
      release_resource(h);
      package_damage(stream, "vmo: part %d names %u resources, more than its %d slots", i, n, MODEL_PART_SLOTS);
      return 0;
    }
    vmo_set_part(handle, i, value, static_cast<int32_t>(n), h);
    // vmo_set_part took its own reference, so the one from load_resource is given back, leaving
    // the part with exactly one.
    release_resource(h);
    ModelPart& m = part(payload, i);
    for (int32_t j = 0; j < m.slot_count; ++j) {
      // Here the loaded reference stays in the slot, with no extra one added, and is dropped later
      // by release_handles. If loading stops midway the remaining slots are still 0 from
      // vmo_set_part.
      m.slot_resources[j] = load_resource(stream);
      if (package_damaged(stream)) return 0;
    }
  }
  const std::pair<size_t, int32_t> lists[2] = {{offsetof(ModelDefinition, node_list), d.node_count},
                                               {offsetof(ModelDefinition, second_node_list), d.second_node_count}};
  for (const auto& [offset, count] : lists) {
    const uint32_t array = payload + static_cast<uint32_t>(offset);
    if (!read_msh_nodes(stream, array, count)) {
      package_damage(stream, "vmo: %d named nodes past the end of the file", count);
      return 0;
    }
    for (int32_t i = 0; i < count; ++i)
      if (!parent_ok(stream, guest_ref<ModelNode>(array + 128u * static_cast<uint32_t>(i)).parent, d.pose_node_count,
                     "named node", i))
        return 0;
  }
  return 1;
}

// Walks the same file layout as vmo_load, but only rereads the referenced resources; the
// definition's own values are kept. Its counts steer the walk, so the stream must hold the same
// numbers of nodes, parts and slots.
uint32_t vmo_reload(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  const ModelDefinition& d = def(payload);
  // Skips the four counts and the pose nodes: 3 nodes make 16 + 384 = 400 bytes.
  stream_skip(stream, static_cast<int32_t>(16 + 128u * static_cast<uint32_t>(d.pose_node_count)));
  for (int32_t i = 0; i < d.part_count && d.model_parts && !package_damaged(stream); ++i) {
    reread_record(stream, part(payload, i).part_resource);
    // These 8 bytes are the part's value and slot count, which lie between its resource and its
    // slots.
    stream_skip(stream, 8);
    for (int32_t j = 0; j < part(payload, i).slot_count && !package_damaged(stream); ++j)
      reread_record(stream, part(payload, i).slot_resources[j]);
  }
  return 1;
}

// Unlike the mesh type, this one registers a visit and a reload routine, as its parts refer to
// other resources, and has 0 in the data reader's slot because vmo_load reads everything.
void register_vmo_type() {
  register_type_from({VMO_TYPE, VMO_FOLDER_TEXT_ADDR, "vmo", 1, 0, TYPE_UNIQUE_NAMES, guest_addr::vmo_create,
                      guest_addr::vmo_destroy, guest_addr::vmo_visit, guest_addr::vmo_load, guest_addr::vmo_reload, 0,
                      guest_addr::return_zero_callback, 0, guest_addr::vmo_memory_size, 64});
}
