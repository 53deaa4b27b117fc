// Model instances: the resource type's registration and routines, and the building of an
// instance from its model definition (parts, material slots, material list, bind pose, boxes).
#include <atomic>
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/models/model_constants.h"
#include "game/models/model_draw.h"
#include "game/models/model_instance.h"
#include "game/models/model_routines.h"
#include "game/models/model_services.h"
#include "game/resources/byte_stream.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

GUEST_ROUTINE_ROWS(MODEL_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(MODEL_ROUTINE_WORDS)

namespace {

// Walks no further than the slot array, whatever slot_count says; the other walks over a part's
// slots use the same double bound.
void release_part_slots(InstancePart& p) {
  for (int32_t j = 0; j < p.slot_count && j < PART_SLOTS; ++j) release_resource(p.slots[j].material);
}

// The lists are filled from the front, so the first zero handle ends the list and nothing behind
// it is looked at.
void release_lights(uint32_t (&list)[MODEL_LIGHTS]) {
  for (uint32_t& h : list) {
    if (!h) break;
    release_resource(h);
  }
}

// An empty box: minimum at the largest finite float, maximum at its negation.
void set_empty(Box& b) {
  constexpr float F = 3.40282347e38f;
  for (int a = 0; a < 3; ++a) {
    b.min[a] = F;
    b.max[a] = -F;
  }
}

// Empty means inverted on all three axes. A flat box or a single point, where minimum equals
// maximum, still counts as a real box.
bool box_empty(const Box& b) { return b.min[0] > b.max[0] && b.min[1] > b.max[1] && b.min[2] > b.max[2]; }

// Scales about the origin, not about the centre of the box: an extent of 1 to 3 scaled by 2
// becomes 2 to 6, so an off-centre box also moves.
void scale_box(Box& b, float s) {
  for (int a = 0; a < 3; ++a) {
    b.min[a] = (F87(b.min[a]) * F87(s)).to_float();
    b.max[a] = (F87(b.max[a]) * F87(s)).to_float();
  }
}

}  // namespace

// A handle of another resource type (a level file may name any resource where a model belongs)
// resolves to nothing: its record is no model instance, and reading it as one would index the
// channel and node arrays with whatever counts that record holds.
uint32_t model_resolve(uint32_t handle) {
  // The upper 16 bits of a handle hold the resource type, which is compared before the record is
  // looked up.
  return handle && (handle >> 16) == MODEL_TYPE ? resource_record(handle) : 0;
}

// Builds the model-to-world matrix from the instance head. The rotation is transposed on the way,
// since Mat3 and Mat4 store their axes the other way round, and the position goes into the last
// row.
void model_placement_matrix(const ModelInstance& m, Mat4& out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[r][c] = m.head.rotation.m[c][r];
    out.m[r][3] = 0.0f;
  }
  out.m[3][0] = m.head.position.x;
  out.m[3][1] = m.head.position.y;
  out.m[3][2] = m.head.position.z;
  out.m[3][3] = 1.0f;
}

// The inverse of the layout change in model_placement_matrix: transposes the upper 3x3 part back
// and takes the position from the last row. The fourth column is ignored.
void mat4_to_rotation_position(const Mat4& in, Mat3& rotation, Vec3& position) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rotation.m[r][c] = in.m[c][r];
  position = {in.m[3][0], in.m[3][1], in.m[3][2]};
}

// ---------------------------------------------------------------- registration

void register_model_type() {
  GuestStackFrame frame;
  const uint32_t at = frame.alloc<ResourceTypeDescriptor>();
  ResourceTypeDescriptor& d = guest_ref<ResourceTypeDescriptor>(at);
  d.type_index = MODEL_TYPE;
  std::memcpy(d.folder, MODEL_TYPE_NAME, sizeof MODEL_TYPE_NAME);
  d.record_version = MODEL_RECORD_VERSION;
  d.type_flags = TYPE_INSTANCED;
  d.create = model_type_create_routine_word();
  d.destroy = model_type_destroy_routine_word();
  d.visit = model_type_visit_routine_word();
  d.load = model_type_load_routine_word();
  d.reload = model_type_reuse_routine_word();
  d.instantiate = model_type_instantiate_routine_word();
  d.memory_size = model_type_footprint_routine_word();
  register_resource_type(at, MODEL_TYPE_SLOTS);
  // The instance interface: the payload is the instance, whose head comes first, so the
  // resolver is the payload lookup; both light-list slots hand out the same routine.
  InstanceInterface slots{};
  slots.transform_hook = model_transform_changed_routine_word();
  slots.draw_submit = model_draw_submit_routine_word();
  slots.sphere_test = model_sphere_test_routine_word();
  slots.light_touch = model_light_touch_routine_word();
  slots.light_list_a = slots.light_list_b = model_light_list_routine_word();
  slots.ray_test = model_ray_test_routine_word();
  slots.resolver = model_resolve_routine_word();
  slots.attach_transform = model_attach_transform_routine_word();
  register_instance_interface(static_cast<int32_t>(MODEL_TYPE), slots);
}

// ---------------------------------------------------------------- type routines

uint32_t model_type_create(uint32_t handle) {
  // The zero fill matters: null array pointers, zero counts and empty light lists are what the
  // other routines read as "nothing here", so an instance can be destroyed before a definition is
  // attached.
  const uint32_t p = crt_calloc(1, sizeof(ModelInstance));
  if (!p) {
    log_line("[MODEL] no room for a model instance");
    return 0;
  }
  scene_instance_init(handle, p, MODEL_SCENE_FLAGS);
  return p;
}

void model_type_destroy(uint32_t handle, uint32_t instance) {
  ModelInstance& m = model_at(instance);
  for (int32_t i = 0; i < m.part_count && m.parts; ++i) {
    InstancePart& p = part_at(m, i);
    // A part without a mesh holds no materials either, because its slot_count stayed 0 and
    // model_part_set_handle refuses such slots.
    if (!p.mesh) continue;
    release_resource(p.mesh);
    release_part_slots(p);
    model_free_part(instance, i);
  }
  crt_free(m.poses);
  crt_free(m.collision_matrices);
  crt_free(m.parts);
  // The addresses are cleared right after the frees, so nothing that still looks at the instance
  // during the releases below finds a freed array.
  m.poses = m.collision_matrices = m.parts = 0;
  release_resource(m.definition);
  scene_instance_release(handle, instance);
  release_lights(m.lights_b);
  release_lights(m.lights_a);
  // The instance goes last, since the light lists and the definition handle released above are
  // stored inside it.
  crt_free(instance);
}

// Passes each resource the instance refers to on to visit_resource and combines the answers with
// OR, so one nonzero result is enough to make the total nonzero.
uint32_t model_type_visit(uint32_t, uint32_t instance, uint32_t, uint32_t context) {
  const ModelInstance& m = model_at(instance);
  uint32_t result = visit_resource(m.definition, context);
  for (int32_t i = 0; i < m.part_count && m.parts; ++i) {
    const InstancePart& p = part_at(m, i);
    result |= visit_resource(p.mesh, context);
    for (int32_t j = 0; j < p.slot_count && j < PART_SLOTS; ++j) result |= visit_resource(p.slots[j].material, context);
  }
  return result;
}

uint32_t model_type_footprint(uint32_t, uint32_t instance, uint32_t flag) {
  const ModelInstance& m = model_at(instance);
  const ModelDefinition* d = model_definition_of(m);
  if (!d) return 0;
  // Both matrix arrays use 64 bytes per node, matching the allocations in model_copy_definition.
  uint32_t size = sizeof(ModelInstance) + sizeof(InstancePart) * static_cast<uint32_t>(m.part_count) +
                  64u * static_cast<uint32_t>(d->pose_node_count) + 64u * static_cast<uint32_t>(d->second_node_count);
  // With the flag set the referenced resources are added, slot by slot: a material used in two
  // slots is counted twice.
  if (flag) {
    size += resource_memory_size(m.definition, flag);
    for (int32_t i = 0; i < m.part_count && m.parts; ++i) {
      const InstancePart& p = part_at(m, i);
      size += resource_memory_size(p.mesh, flag);
      for (int32_t j = 0; j < p.slot_count && j < PART_SLOTS; ++j)
        size += resource_memory_size(p.slots[j].material, flag);
    }
  }
  return size;
}

uint32_t model_type_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance) {
  if (version < MODEL_RECORD_OLDEST) return 0;
  ModelInstance& m = model_at(instance);
  // The record starts with the position (three floats), the rotation (nine floats) and the flag
  // word. The order of these reads is the stream layout, and model_type_reuse skips the same part.
  if (!stream_read_bytes(stream, guest_addr_of(m.head.position), 12) ||
      !stream_read_bytes(stream, guest_addr_of(m.head.rotation), 36) ||
      !stream_read_u32(stream, guest_addr_of(m.mode_flags)))
    return 0;
  // Older records carry an extra box here. It has to be skipped, or the definition reference that
  // follows would be read from the wrong place.
  if (version < MODEL_RECORD_VERSION) stream_skip(stream, MODEL_RECORD_OLD_BOX);
  const uint32_t definition = load_resource(stream);
  if (!definition) return 0;
  model_copy_definition(handle, definition);
  // model_copy_definition took a reference of its own, so the one from load_resource is given back
  // here.
  release_resource(definition);
  // The flag word came from the stream and may have had any bits. Building the poses sets
  // MODEL_COLLISION_STALE, so the first test after loading rebuilds the collision matrices.
  model_init_node_poses(handle);
  model_compute_bounds(handle);
  // The scaling has to follow model_compute_bounds, which writes both boxes afresh. A later call
  // of that routine replaces the scaled boxes with unscaled ones.
  scale_box(m.head.draw_box, LOADED_DRAW_BOX_SCALE);
  scale_box(m.head.query_box, LOADED_COLLISION_BOX_SCALE);
  scene_instance_set_transform(handle, m.head.rotation, m.head.position);
  return 1;
}

// Leaves the placement and flags of the existing instance alone: the fixed part of the record is
// skipped and only the definition is read again. The skips must stay in step with the layout
// model_type_load reads.
uint32_t model_type_reuse(uint32_t, uint32_t stream, uint32_t version, uint32_t instance) {
  stream_skip(stream, MODEL_RECORD_FIXED);
  if (version < MODEL_RECORD_VERSION) stream_skip(stream, MODEL_RECORD_OLD_BOX);
  reread_record(stream, model_at(instance).definition);
  return 1;
}

uint32_t model_type_instantiate(uint32_t fresh, uint32_t source) {
  const uint32_t p = model_resolve(fresh);
  if (!p) return 0;
  ModelInstance& m = model_at(p);
  const ModelInstance& s = model_at(source);
  // The radius has to be in place before the definition is copied, because that call ends in
  // model_compute_bounds, which derives the query box from it.
  m.collision_radius = s.collision_radius;
  model_copy_definition(fresh, s.definition);
  model_set_aim_records(fresh, s.aim_count, guest_addr_of(s.aims));
  for (int32_t i = 0; i < s.part_count && i < m.part_count && s.parts; ++i) {
    const InstancePart& sp = part_at(s, i);
    for (int32_t j = 0; j < sp.slot_count && j < PART_SLOTS; ++j)
      if (part_at(m, i).slots[j].material != sp.slots[j].material)
        model_part_set_handle(fresh, i, j, sp.slots[j].material);
  }
  // The new instance starts with no lights. Destruction releases one reference per listed light,
  // so handles must not be taken over from the source without references of their own.
  for (int k = 0; k < MODEL_LIGHTS; ++k) m.lights_a[k] = m.lights_b[k] = 0;
  model_init_node_poses(fresh);
  scene_instance_copy(fresh, source);
  return p;
}

// ---------------------------------------------------------------- creation

uint32_t model_instance_create(uint32_t name) {
  const uint32_t definition = find_or_load_resource(VMO_TYPE, name);
  if (!definition) return 0;
  const uint32_t model = alloc_resource_slot(MODEL_TYPE);
  if (!model) {
    // The reference from the lookup is given up on this path as well, or the definition would
    // never be freed.
    release_resource(definition);
    return 0;
  }
  set_resource_name(model, resource_name(definition));
  model_copy_definition(model, definition);
  release_resource(definition);
  model_init_node_poses(model);
  model_compute_bounds(model);
  ModelInstance& m = model_at(model_resolve(model));
  scene_instance_set_transform(model, m.head.rotation, m.head.position);
  return model;
}

// Attaches a definition and builds all that depends on it. It expects an instance that holds none
// yet: the definition handle and the three array addresses are overwritten, not released.
void model_copy_definition(uint32_t model, uint32_t definition) {
  const uint32_t p = model_resolve(model);
  const uint32_t dp = resource_record(definition);
  if (!p || !dp) return;
  ModelInstance& m = model_at(p);
  const ModelDefinition& d = guest_ref<ModelDefinition>(dp);
  m.definition = add_ref_resource(definition);
  if (d.pose_node_count > 0) m.poses = crt_calloc(static_cast<uint32_t>(d.pose_node_count), 64);
  if (d.second_node_count > 0) m.collision_matrices = crt_calloc(static_cast<uint32_t>(d.second_node_count), 64);
  m.part_count = d.part_count;
  if (d.part_count > 0) {
    m.parts = crt_calloc(static_cast<uint32_t>(d.part_count), sizeof(InstancePart));
    // With the count set to 0 the loops over parts do nothing, so the model goes on without parts
    // instead of indexing a null array.
    if (!m.parts) {
      log_line("[MODEL] no room for %d parts", d.part_count);
      m.part_count = 0;
    }
  }
  model_init_node_poses(model);
  for (int32_t i = 0; i < m.part_count; ++i) {
    const ModelPart& pd = guest_ref<ModelPart>(d.model_parts + static_cast<uint32_t>(i) * sizeof(ModelPart));
    // The assignment must come before the materials: it sets slot_count, and model_part_set_handle
    // ignores slots at or beyond that count.
    model_part_assign(model, i, static_cast<int32_t>(pd.part_value), pd.part_resource);
    for (int32_t j = 0; j < pd.slot_count && j < MODEL_PART_SLOTS; ++j)
      model_part_set_handle(model, i, j, pd.slot_resources[j]);
  }
  // Runs after the loop because it gathers the materials from the slots just filled; the bounds
  // likewise need the assigned meshes and nodes.
  model_collect_materials(model);
  model_compute_bounds(model);
}

void model_part_assign(uint32_t model, int32_t i, int32_t node, uint32_t mesh) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  InstancePart& part = part_at(model_at(p), i);
  part.mesh = add_ref_resource(mesh);
  if (!mesh) return;
  const uint32_t mp = resource_record(mesh);
  if (!mp) return;
  const MeshResource& mr = guest_ref<MeshResource>(mp);
  const int32_t per_level = static_cast<int32_t>(mr.mesh_info_a);
  // The mesh decides how many material slots the part uses, capped at the size of the slot array.
  part.slot_count = per_level < PART_SLOTS ? per_level : PART_SLOTS;
  part.node = node;
  part.part_flags = 0;
  // Parts whose mesh has this bit go through model_part_alloc, and model_compute_bounds leaves the
  // same parts out of the draw box.
  if (mr.mesh_flags & 1) model_part_alloc(p, i);
}

void model_part_set_handle(uint32_t model, int32_t i, int32_t j, uint32_t material) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  InstancePart& part = part_at(model_at(p), i);
  if (j < 0 || j >= part.slot_count || j >= PART_SLOTS) return;
  // Adding before releasing matters when the slot already holds this material: the other order
  // could drop its last reference and free it.
  add_ref_resource(material);
  release_resource(part.slots[j].material);
  part.slots[j].material = material;
}

// Rebuilds the list of distinct materials in order of first use: slots holding A, B, A, C give A,
// B, C. The entries take no references; the part slots keep the materials alive.
void model_collect_materials(uint32_t model) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  ModelInstance& m = model_at(p);
  std::atomic_ref<int32_t> count(m.material_count);
  count.store(0);
  bool reported = false;
  for (int32_t i = 0; i < m.part_count; ++i) {
    const InstancePart& part = part_at(m, i);
    for (int32_t j = 0; j < part.slot_count && j < PART_SLOTS; ++j) {
      const uint32_t h = part.slots[j].material;
      int32_t k = 0;
      while (k < count.load() && m.materials[k].material != h) ++k;
      if (k < count.load()) continue;
      // The list holds sixteen entries: a further distinct material is left out (its batches are
      // drawn by no record) rather than written past the list.
      if (k >= MODEL_MATERIALS) {
        if (!reported) log_line("[MODEL] more than %d distinct materials: the rest are not drawn", MODEL_MATERIALS);
        reported = true;
        continue;
      }
      // The entry is written before the count grows, so the count never covers an entry that is
      // not filled in.
      m.materials[k].material = h;
      count.fetch_add(1);
    }
  }
}

// Sets the bind pose: each node's own matrix composed with its parent's finished pose, in model
// space.
void model_init_node_poses(uint32_t model) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  ModelInstance& m = model_at(p);
  const ModelDefinition* d = model_definition_of(m);
  if (d && m.poses) {
    for (int32_t k = 0; k < d->pose_node_count; ++k) {
      const uint32_t node = d->pose_nodes + static_cast<uint32_t>(k) * sizeof(PoseNode);
      const PoseNode& n = guest_ref<PoseNode>(node);
      const uint32_t local = node + offsetof(PoseNode, pose_matrix);
      // Parents must come earlier in the list, since only their poses are finished. Node 3 with
      // parent 1 is composed with pose 1; with parent 5, or with -1, it is treated as a root.
      if (n.pose_parent < 0 || n.pose_parent >= k)
        mat4_copy(pose_addr(m, k), local);
      else
        mat_compose(pose_addr(m, k), local, pose_addr(m, n.pose_parent));
    }
  }
  // The collision boxes hang on the node poses, so new poses make their matrices stale even if the
  // model has not moved.
  std::atomic_ref<uint32_t>(m.mode_flags).fetch_or(MODEL_COLLISION_STALE);
}

// Grows the destination to cover the source: 0 to 2 merged with -1 to 1 gives -1 to 2. An empty
// source changes nothing, and an empty destination takes the source as it is.
void model_box_merge(uint32_t source, uint32_t destination) {
  const Box& s = guest_ref<Box>(source);
  Box& d = guest_ref<Box>(destination);
  if (box_empty(s)) return;
  if (box_empty(d)) {
    d = s;
    return;
  }
  for (int a = 0; a < 3; ++a) {
    if (s.min[a] < d.min[a]) d.min[a] = s.min[a];
    if (s.max[a] > d.max[a]) d.max[a] = s.max[a];
  }
}

void model_compute_bounds(uint32_t model) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  ModelInstance& m = model_at(p);
  Box& draw = m.head.draw_box;
  set_empty(draw);
  const ModelDefinition* d = model_definition_of(m);
  // Without poses the draw box stays empty, and neither the query box nor the trees are touched.
  if (!m.poses || !d) return;
  GuestStackFrame frame;
  const uint32_t rot = frame.alloc<Mat3>(), pos = frame.alloc<Vec3>(), box = frame.alloc<Box>();
  // Without stack room for a part's pose and box the parts are left out (the frame logged why);
  // the node origins still fill the draw box.
  const int32_t parts = rot && pos && box ? m.part_count : 0;
  for (int32_t i = 0; i < parts; ++i) {
    const InstancePart& part = part_at(m, i);
    if (!part.mesh || (part.part_flags & PART_HIDDEN)) continue;
    if (part.node < 0 || part.node >= d->pose_node_count) continue;
    const uint32_t mp = resource_record(part.mesh);
    // The box comes from the mesh's stored bounds, moved by the pose of the part's node; meshes
    // with this flag bit are passed over.
    if (!mp || (guest_ref<MeshResource>(mp).mesh_flags & 1)) continue;
    mat4_to_rotation_position(guest_ref<Mat4>(pose_addr(m, part.node)), guest_ref<Mat3>(rot), guest_ref<Vec3>(pos));
    box_transform_b(guest_ref<Box>(box), guest_ref<MeshResource>(mp).bounds, guest_ref<Mat3>(rot),
                    guest_ref<Vec3>(pos));
    model_box_merge(box, guest_addr_of(draw));
  }
  // Node origins, found in the last row of each pose, widen the box too. A model with no visible
  // parts therefore still gets a box around its nodes.
  for (int32_t k = 0; k < d->pose_node_count; ++k) {
    const Mat4& pose = guest_ref<Mat4>(pose_addr(m, k));
    for (int a = 0; a < 3; ++a) {
      const float v = pose.m[3][a];
      if (v < draw.min[a]) draw.min[a] = v;
      if (v > draw.max[a]) draw.max[a] = v;
    }
  }
  const float r = m.collision_radius;
  if (r > ZERO_REF()) {
    // The query box starts as a cube around the model origin and is then widened by the draw box.
    // With a radius of 2 and a draw extent of -1 to 3, the result is -2 to 3.
    Box& c = m.head.query_box;
    for (int a = 0; a < 3; ++a) {
      c.min[a] = -r;
      c.max[a] = r;
    }
    model_box_merge(guest_addr_of(draw), guest_addr_of(c));
  } else {
    m.head.query_box = draw;
  }
  // Comes last so that the trees are updated with both boxes already final.
  scene_instance_update_trees(p, m.head.rotation, m.head.position);
}

