// Model instances: lookups of nodes, attach points and parts by name, pose access, world
// transforms of nodes and attach points, aim records (and the aim step of the channel
// evaluation) and fades.
#include <atomic>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/quat.h"
#include "game/models/model_constants.h"
#include "game/models/model_instance.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// The instance of a handle and whether node i is one of its pose nodes; a handle that resolves to
// nothing, or a node outside the skeleton, gives null (and a log line) instead of a stray write.
ModelInstance* posed(uint32_t model, int32_t i) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  if (!d || !model_at(p).poses || i < 0 || i >= d->pose_node_count) {
    log_line("[MODEL] %08X has no pose node %d", model, i);
    return nullptr;
  }
  return &model_at(p);
}

// The instance of a handle with aim record i, or null.
ModelInstance* aimed(uint32_t model, int32_t i) {
  const uint32_t p = model_resolve(model);
  if (!p || i < 0 || i >= MODEL_AIMS) {
    log_line("[MODEL] %08X has no aim record %d", model, i);
    return nullptr;
  }
  return &model_at(p);
}

// Compares a fixed-size name field with a guest text, byte for byte up to the terminator.
bool same_name(const char* field, size_t size, uint32_t name) {
  const char* text = reinterpret_cast<const char*>(g2h(name));
  for (size_t i = 0; i < size; ++i) {
    if (field[i] != text[i]) return false;
    if (!field[i]) return true;
  }
  return text[size] == 0;
}

// Writes the world transform of `local` (0: none) * pose[node] (node -1: none) * placement.
void world_of(const ModelInstance& m, uint32_t local, int32_t node, uint32_t rotation_out, uint32_t position_out) {
  GuestStackFrame frame;
  const uint32_t w = frame.alloc<Mat4>(), t = frame.alloc<Mat4>(), u = frame.alloc<Mat4>();
  // Without room for the three matrices nothing is written (the allocator has logged it).
  if (frame.refused()) return;
  model_placement_matrix(m, guest_ref<Mat4>(w));
  uint32_t result = w;
  if (node >= 0) {
    mat_compose(t, pose_addr(m, node), w);
    result = t;
  }
  if (local) {
    mat_compose(u, local, result);
    result = u;
  }
  mat4_to_rotation_position(guest_ref<Mat4>(result), guest_ref<Mat3>(rotation_out), guest_ref<Vec3>(position_out));
}

}  // namespace

// ---------------------------------------------------------------- lookups

int32_t model_find_node(uint32_t model, uint32_t name) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  if (!d) return -1;
  for (int32_t i = 0; i < d->pose_node_count; ++i) {
    const PoseNode& n = guest_ref<PoseNode>(d->pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
    if (same_name(n.pose_name, sizeof n.pose_name, name)) return i;
  }
  return -1;
}

int32_t model_find_attach_point(uint32_t model, uint32_t name) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  if (!d) return -1;
  for (int32_t i = 0; i < d->node_count && i < MODEL_NODE_LIST_MAX; ++i)
    if (same_name(d->node_list[i].node_name, sizeof d->node_list[i].node_name, name)) return i;
  return -1;
}

int32_t model_find_part(uint32_t model, uint32_t name) {
  const uint32_t p = model_resolve(model);
  if (!p) return -1;
  const ModelInstance& m = model_at(p);
  const ModelDefinition* d = model_definition_of(m);
  if (!d) return -1;
  for (int32_t i = 0; i < m.part_count; ++i) {
    const InstancePart& part = part_at(m, i);
    if (!part.mesh || part.node < 0 || part.node >= d->pose_node_count) continue;
    const PoseNode& n = guest_ref<PoseNode>(d->pose_nodes + static_cast<uint32_t>(part.node) * sizeof(PoseNode));
    if (same_name(n.pose_name, sizeof n.pose_name, name)) return i;
  }
  return -1;
}

int32_t model_get_attach_node(uint32_t model, int32_t i) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  if (!d || i < 0 || i >= d->node_count || i >= MODEL_NODE_LIST_MAX) return -1;
  return d->node_list[i].parent;
}

void model_get_attach_box(uint32_t model, int32_t i, uint32_t out) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  if (d && i >= 0 && i < d->node_count && i < MODEL_NODE_LIST_MAX) guest_ref<Box>(out) = d->node_list[i].node_bounds;
}

// ---------------------------------------------------------------- pose access

void model_get_node_matrix(uint32_t model, int32_t i, uint32_t rotation_out, uint32_t position_out) {
  const ModelInstance* m = posed(model, i);
  if (!m) return;
  mat4_to_rotation_position(guest_ref<Mat4>(pose_addr(*m, i)), guest_ref<Mat3>(rotation_out),
                            guest_ref<Vec3>(position_out));
}

void model_set_node_matrix(uint32_t model, int32_t i, uint32_t rotation, uint32_t position) {
  const ModelInstance* m = posed(model, i);
  if (!m) return;
  Mat4& pose = guest_ref<Mat4>(pose_addr(*m, i));
  const Mat3& r = guest_ref<Mat3>(rotation);
  const Vec3& v = guest_ref<Vec3>(position);
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) pose.m[row][c] = r.m[c][row];
    pose.m[row][3] = 0.0f;
  }
  pose.m[3][0] = v.x;
  pose.m[3][1] = v.y;
  pose.m[3][2] = v.z;
  pose.m[3][3] = 1.0f;
}

void model_get_node_world(uint32_t model, int32_t i, uint32_t rotation_out, uint32_t position_out) {
  if (i == -1) {
    if (const uint32_t p = model_resolve(model)) world_of(model_at(p), 0, -1, rotation_out, position_out);
    return;
  }
  if (const ModelInstance* m = posed(model, i)) world_of(*m, 0, i, rotation_out, position_out);
}

int32_t model_get_node_parent(uint32_t model, int32_t i) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  // A handle that is no model, or an index that names none of its nodes, has no parent to give.
  if (!d || i < 0 || i >= d->pose_node_count || !d->pose_nodes) return -1;
  return guest_ref<PoseNode>(d->pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode)).pose_parent;
}

void model_get_attach_transform(uint32_t model, int32_t i, uint32_t rotation_out, uint32_t position_out) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  const ModelInstance& m = model_at(p);
  const ModelDefinition* d = model_definition_of(m);
  if (!d || i < 0 || i >= d->node_count || i >= MODEL_NODE_LIST_MAX) {
    guest_ref<Mat3>(rotation_out) = m.head.rotation;
    guest_ref<Vec3>(position_out) = m.head.position;
    return;
  }
  const ModelNode& a = d->node_list[i];
  // A point on no node hangs on the placement alone; one on a node needs that node's pose.
  if (a.parent >= d->pose_node_count || (a.parent >= 0 && !m.poses)) return;
  world_of(m, guest_addr_of(a.node_matrix), a.parent, rotation_out, position_out);
}

// ---------------------------------------------------------------- aim records

void model_set_aim_records(uint32_t model, int32_t n, uint32_t records) {
  if (n <= 0) return;
  // The instance has room for eight records: a longer list would overwrite the fade and the
  // material list behind them, so it is refused whole.
  if (n > MODEL_AIMS) {
    log_line("[MODEL] %d aim records refused: an instance holds %d", n, MODEL_AIMS);
    return;
  }
  const uint32_t p = model_resolve(model);
  if (!p) return;
  ModelInstance& m = model_at(p);
  if (records) std::memmove(m.aims, g2h(records), static_cast<size_t>(n) * sizeof(NodeAimRecord));
  m.aim_count = n;
}

void model_set_aim_target(uint32_t model, int32_t i, uint32_t target) {
  if (ModelInstance* m = aimed(model, i)) m->aims[i].target = guest_ref<Vec3>(target);
}

void model_set_aim_active(uint32_t model, int32_t i, uint32_t on) {
  ModelInstance* mp = aimed(model, i);
  if (!mp) return;
  ModelInstance& m = *mp;
  const ModelDefinition* d = model_definition_of(m);
  NodeAimRecord& a = m.aims[i];
  if (!on) {
    if (a.flags & AIM_ACTIVE) {
      a.flags = (a.flags & ~AIM_ACTIVE) | AIM_RELEASING;
      a.release_start = static_cast<uint32_t>(game_clock_ms());
    }
    return;
  }
  if (a.flags & AIM_ACTIVE) return;
  if (a.node >= 0 && d && m.poses && a.node < d->pose_node_count) {
    GuestStackFrame frame;
    const uint32_t r = frame.alloc<Mat3>(), v = frame.alloc<Vec3>();
    // Without room for the node's pose the record keeps its angles.
    if (r && v) {
      mat4_to_rotation_position(guest_ref<Mat4>(pose_addr(m, a.node)), guest_ref<Mat3>(r), guest_ref<Vec3>(v));
      mat3_to_euler_b(r, guest_addr_of(a.heading), guest_addr_of(a.pitch));
    }
  }
  a.flags = (a.flags & ~AIM_RELEASING) | AIM_ACTIVE;
}

void model_aims_release_all(uint32_t model) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  const ModelInstance& m = model_at(p);
  for (int32_t i = 0; i < m.aim_count && i < MODEL_AIMS; ++i) model_set_aim_active(model, i, 0);
}

namespace {

// One angle step: the change clamped to the rate's bounds, the result clamped to the limits.
float aim_step(float current, float target, float rate, float low, float high) {
  const F87 lo = F87(rate) * F87(AIM_STEP_MIN), hi = F87(rate) * F87(AIM_STEP_MAX);
  F87 delta = F87(target) - F87(current);
  if (delta < lo)
    delta = lo;
  else if (delta > hi)
    delta = hi;
  const float next = (F87(current) + delta).to_float();
  if (next < low) return low;
  if (next > high) return high;
  return next;
}

}  // namespace

void model_apply_aim(ModelInstance& m, uint32_t definition, int32_t n, AimCursor& cursor) {
  if (cursor.remaining <= 0 || cursor.next >= MODEL_AIMS) return;
  NodeAimRecord& a = m.aims[cursor.next];
  if (a.node != n) return;
  --cursor.remaining;
  ++cursor.next;
  if (!(a.flags & (AIM_ACTIVE | AIM_RELEASING))) return;
  const ModelDefinition& d = guest_ref<ModelDefinition>(definition);
  const int32_t parent = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(n) * sizeof(PoseNode)).pose_parent;

  GuestStackFrame frame;
  const uint32_t r_anim = frame.alloc<Mat3>(), p = frame.alloc<Vec3>(), r_ref = frame.alloc<Mat3>();
  const uint32_t w = frame.alloc<Mat3>(), q = frame.alloc<Vec3>(), dir = frame.alloc<Vec3>();
  const uint32_t local = frame.alloc<Vec3>(), angles = frame.alloc(8), rot = frame.alloc<Mat3>();
  const uint32_t r_aim = frame.alloc<Mat3>(), qa = frame.alloc<Quat>(), qb = frame.alloc<Quat>();
  const uint32_t r_out = frame.alloc<Mat3>(), scratch = frame.alloc<Vec3>();
  Mat4& pose = guest_ref<Mat4>(pose_addr(m, n));
  mat4_to_rotation_position(pose, guest_ref<Mat3>(r_anim), guest_ref<Vec3>(p));
  // The reference frame: the parent's pose (a root aims in the model's own frame).
  if (parent >= 0 && parent < n)
    mat4_to_rotation_position(guest_ref<Mat4>(pose_addr(m, parent)), guest_ref<Mat3>(r_ref), guest_ref<Vec3>(scratch));
  else
    mat3_identity(r_ref);
  if (a.flags & (AIM_DROP_HEADING | AIM_DROP_PITCH)) {
    mat3_to_euler_b(r_ref, angles, angles + 4);
    if (a.flags & AIM_DROP_HEADING) guest_write<float>(angles, 0.0f);
    if (a.flags & AIM_DROP_PITCH) guest_write<float>(angles + 4, 0.0f);
    mat3_rotation_b(r_ref, guest_read<float>(angles), guest_read<float>(angles + 4));
  }
  mat3_mul(w, guest_addr_of(m.head.rotation), r_ref);
  mat3_transform_vec3(q, guest_addr_of(m.head.rotation), p);
  vec3_add(q, q, guest_addr_of(m.head.position));
  vec3_sub(dir, guest_addr_of(a.target), q);
  const Vec3& dv = guest_ref<Vec3>(dir);
  if ((F87(dv.x) * F87(dv.x) + F87(dv.y) * F87(dv.y) + F87(dv.z) * F87(dv.z)) > F87(0.0f)) vec3_normalize(dir);
  mat3_transform_vec3_t(local, w, dir);
  dir_to_angles(local, angles, angles + 4);
  a.heading = aim_step(a.heading, guest_read<float>(angles), a.heading_rate, a.heading_min, a.heading_max);
  a.pitch = aim_step(a.pitch, guest_read<float>(angles + 4), a.pitch_rate, a.pitch_min, a.pitch_max);
  mat3_rotation_b(rot, a.heading, a.pitch);
  mat3_mul(r_aim, r_ref, rot);
  uint32_t r = r_aim;
  if (a.flags & AIM_RELEASING) {
    const uint32_t now = static_cast<uint32_t>(game_clock_ms());
    const F87 f = F87(static_cast<double>(now - a.release_start)) / F87(static_cast<double>(a.release_time));
    if (!(f < F87(ONE_REF())) || (a.flags & AIM_RELEASE_AT_ONCE)) {
      r = r_anim;
      a.flags &= ~(AIM_RELEASING | AIM_RELEASE_AT_ONCE);
    } else {
      mat3_to_quat(qa, r_aim);
      mat3_to_quat(qb, r_anim);
      quat_slerp(qa, qa, qb, f.to_float());
      quat_to_mat3(r_out, qa);
      r = r_out;
    }
  }
  const Mat3& rm = guest_ref<Mat3>(r);
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) pose.m[row][c] = rm.m[c][row];
    pose.m[row][3] = 0.0f;
  }
  pose.m[3][3] = 1.0f;
}

// ---------------------------------------------------------------- fades

namespace {

// Starts a fade: `on` is set and `off` cleared in the mode flags, from now for `duration` ms.
void start_fade(uint32_t model, uint32_t on, uint32_t off, uint32_t duration) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  ModelInstance& m = model_at(p);
  m.mode_flags = (m.mode_flags | on) & ~off;
  m.fade_start = static_cast<uint32_t>(game_clock_ms());
  m.fade_duration = duration;
}

}  // namespace

NodeAimRecord node_aim_record(int32_t node, uint32_t flags, const Vec3& first, const Vec3& second,
                              uint32_t release_ms) {
  NodeAimRecord r{};
  r.node = node;
  r.flags = flags;
  r.heading_min = first.x;
  r.pitch_min = second.x;
  r.heading_max = first.y;
  r.pitch_max = second.y;
  r.heading_rate = first.z;
  r.pitch_rate = second.z;
  r.release_time = release_ms;
  return r;
}

void model_fade_out(uint32_t model, uint32_t duration) {
  start_fade(model, MODEL_FADING_OUT, MODEL_FADING_IN, duration);
}
void model_fade_in(uint32_t model, uint32_t duration) {
  start_fade(model, MODEL_FADING_IN, MODEL_FADING_OUT, duration);
}

void model_cancel_fade(uint32_t model) {
  if (const uint32_t p = model_resolve(model)) model_at(p).mode_flags &= ~(MODEL_FADING_OUT | MODEL_FADING_IN);
}
