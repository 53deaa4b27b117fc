// Resource system: the animation clip type: record versions 5 to 7, clip length and frame
// count, and the pose of one frame as node matrices.
#include "game/resources/anim_clip_type.h"

#include <cstring>

#include "game/math/mat4.h"
#include "game/math/quat.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/resources_state.h"
#include "game/resources/stream_readers.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_math.h"

namespace {

AnimClip& clip_of(uint32_t payload) { return guest_ref<AnimClip>(payload); }

// The model definition fields the pose needs (resource type 10): its pose-node count and the
// 128-byte pose nodes, whose i32 at +60 is the parent index.
constexpr uint32_t VMO_TYPE_INDEX = 10;
constexpr uint32_t DEF_POSE_NODE_COUNT = 0;
constexpr uint32_t DEF_POSE_NODES = 20;
constexpr uint32_t POSE_NODE_BYTES = 128;
constexpr uint32_t POSE_NODE_PARENT = 60;

// quat_to_matrix takes the output, the quaternion and the position in eax, ecx and edx.

// Payload of a live handle of `type`, else 0.
uint32_t payload_of(uint32_t handle, uint32_t type) {
  if (handle == 0 || (handle >> 16) != type) return 0;
  return resource_record(handle);
}

void report_bad_call(const char* what, uint32_t handle, const char* why) {
  if (rate_first_then_pow2(resources_logs().bad_clip_call, 8)) log_line("[RES] %s 0x%08X: %s (ignored)", what, handle, why);
}

// Builds `node_map` from the animated-node list of a version 5 or 6 record. An index outside the
// clip's nodes marks the record damaged.
bool build_node_map(uint32_t clip, uint32_t stream) {
  const AnimClip& c = clip_of(clip);
  for (int32_t k = 0; k < c.node_count; ++k) guest_write<int32_t>(c.node_map + 4 * k, -1);
  for (int32_t j = 0; j < c.animated_count; ++j) {
    uint32_t index = 0;
    if (!package_read_u32(stream, index)) return false;
    if (index >= static_cast<uint32_t>(c.node_count)) {
      package_damage(stream, "vmf: animated node %u outside the clip's %d nodes", index, c.node_count);
      return false;
    }
    guest_write<int32_t>(c.node_map + 4 * index, j);
  }
  return true;
}

bool read_keys(uint32_t stream, int32_t count, uint32_t dest, uint32_t version) {
  if (static_cast<int32_t>(version) >= 7) {
    stream_read_bytes(stream, dest, static_cast<uint32_t>(count) * sizeof(AnimKey));
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t key = dest + i * static_cast<uint32_t>(sizeof(AnimKey));
      stream_read_vec4_array(stream, key, 1);
      if (version < 6) {
        const uint32_t x = guest_read<uint32_t>(key);
        guest_write<uint32_t>(key, guest_read<uint32_t>(key + 8));
        guest_write<uint32_t>(key + 8, x);
      }
      stream_read_vec4_array(stream, key + 16, 1);
    }
  }
  if (stream_overrun(stream)) {
    package_damage(stream, "vmf: %d keys run past the end of the file", count);
    return false;
  }
  return true;
}

}  // namespace

uint32_t vmf_create(uint32_t) { return crt_calloc(1, sizeof(AnimClip)); }

void vmf_destroy(uint32_t, uint32_t clip) {
  crt_free(clip_of(clip).keys);
  crt_free(clip_of(clip).node_map);
  crt_free(clip);
}

uint32_t vmf_memory_size(uint32_t, uint32_t clip, uint32_t) {
  const AnimClip& c = clip_of(clip);
  return static_cast<uint32_t>(sizeof(AnimClip)) + 4u * static_cast<uint32_t>(c.node_count) +
         static_cast<uint32_t>(sizeof(AnimKey)) * static_cast<uint32_t>(c.key_count);
}

bool vmf_alloc_keys(uint32_t handle, int32_t nodes, int32_t animated, int32_t frames, uint32_t source) {
  const uint32_t clip = resource_record(handle);
  if (clip == 0) return false;
  const int64_t total = int64_t{nodes} + (int64_t{frames} - 1) * animated;
  if (total <= 0 || total > INT32_MAX / static_cast<int64_t>(sizeof(AnimKey)) || nodes < 0 ||
      nodes > INT32_MAX / 4)
    return false;
  const uint32_t keys = crt_malloc(static_cast<uint32_t>(total) * sizeof(AnimKey));
  const uint32_t map = crt_malloc(4u * static_cast<uint32_t>(nodes) + (nodes == 0 ? 4u : 0u));
  if (keys == 0 || map == 0) {
    crt_free(keys);
    crt_free(map);
    return false;
  }
  if (source) std::memcpy(g2h(keys), g2h(source), static_cast<size_t>(total) * sizeof(AnimKey));
  AnimClip& c = clip_of(clip);
  crt_free(c.keys);
  crt_free(c.node_map);
  c.keys = keys;
  c.node_map = map;
  c.key_count = static_cast<int32_t>(total);
  c.frame_count = frames;
  c.node_count = nodes;
  c.animated_count = animated;
  return true;
}

uint32_t vmf_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t clip) {
  if (version < 5) return 0;
  // Record order: frames, nodes, rate, clip word, animated count, stored key count.
  const size_t fields[6] = {offsetof(AnimClip, frame_count), offsetof(AnimClip, node_count),
                            offsetof(AnimClip, frame_rate), offsetof(AnimClip, clip_word),
                            offsetof(AnimClip, animated_count), offsetof(AnimClip, key_count)};
  for (size_t off : fields) {
    uint32_t w = 0;
    if (!package_read_u32(stream, w)) return 0;
    guest_write<uint32_t>(clip + static_cast<uint32_t>(off), w);
  }
  AnimClip& c = clip_of(clip);
  const int32_t n = c.node_count, a = c.animated_count, f = c.frame_count;
  // Every later frame takes its keys from the animated nodes, so there can be no more of them
  // than nodes; a clip without frames has only its frame-0 keys.
  if (n < 0 || a < 0 || a > n || f < 0 || (f == 0 && a != 0)) {
    package_damage(stream, "vmf: %d frames of %d nodes with %d animated make no clip", f, n, a);
    return 0;
  }
  const int64_t total = int64_t{n} + (int64_t{f} - 1) * a;
  c.key_count = 0;
  if (n == 0) return 1;  // no nodes: no keys, no map, nothing more in the record
  const uint64_t map_words = version < 7 ? static_cast<uint64_t>(a) : static_cast<uint64_t>(n);
  if (!package_count_fits(stream, map_words, 4, "vmf node map") ||
      !package_count_fits(stream, static_cast<uint64_t>(total), sizeof(AnimKey), "vmf keys"))
    return 0;
  if (!vmf_alloc_keys(handle, n, a, f, 0)) {
    package_damage(stream, "vmf: no memory for %lld keys", static_cast<long long>(total));
    return 0;
  }
  if (version < 7) {
    if (!build_node_map(clip, stream)) return 0;
  } else {
    stream_read_u32_array(stream, c.node_map, static_cast<uint32_t>(n));
    int32_t moving = 0;
    for (int32_t k = 0; k < n; ++k) moving += guest_read<int32_t>(c.node_map + 4 * k) != -1;
    // Each moving node takes one key of a frame's run; more of them than the run holds would read
    // past the keys.
    if (moving > a) {
      package_damage(stream, "vmf: %d moving nodes but %d keys per frame", moving, a);
      return 0;
    }
  }
  return read_keys(stream, c.key_count, c.keys, version) ? 1 : 0;
}

uint32_t vmf_instantiate(uint32_t fresh, uint32_t source) {
  const uint32_t target = resource_record(fresh);
  if (target == 0 || source == 0) return 0;
  std::memmove(g2h(target), g2h(source), sizeof(AnimClip));
  AnimClip& c = clip_of(target);
  const uint32_t src_keys = c.keys, src_map = c.node_map;
  c.keys = c.node_map = 0;
  if (src_keys && c.key_count > 0) {
    const uint32_t bytes = static_cast<uint32_t>(c.key_count) * sizeof(AnimKey);
    c.keys = crt_malloc(bytes);
    if (c.keys) std::memcpy(g2h(c.keys), g2h(src_keys), bytes);
  }
  if (src_map && c.node_count > 0) {
    const uint32_t bytes = 4u * static_cast<uint32_t>(c.node_count);
    c.node_map = crt_malloc(bytes);
    if (c.node_map) std::memcpy(g2h(c.node_map), g2h(src_map), bytes);
  }
  if ((src_keys && c.keys == 0) || (src_map && c.node_map == 0)) {
    // No memory for the copy: an empty clip rather than one sharing the source's arrays.
    crt_free(c.keys);
    crt_free(c.node_map);
    c.keys = c.node_map = 0;
    c.key_count = c.node_count = c.animated_count = c.frame_count = 0;
  }
  return target;
}

int32_t vmf_duration(uint32_t handle) {
  const uint32_t clip = payload_of(handle, VMF_TYPE);
  if (clip == 0) return 0;
  const AnimClip& c = clip_of(clip);
  const F87 t = F87(static_cast<double>(c.frame_count)) * F87(K_ANIM_TIME_SCALE()) / F87(c.frame_rate);
  // A zero or damaged rate gives no finite length; such a clip lasts no time at all.
  if (!(t.v > -2147483649.0 && t.v < 2147483648.0)) {
    report_bad_call("vmf_duration", handle, "frame rate gives no finite length");
    return 0;
  }
  return static_cast<int32_t>(crt_truncate(t.v));
}

int32_t vmf_frame_count(uint32_t handle) {
  const uint32_t clip = payload_of(handle, VMF_TYPE);
  return clip ? clip_of(clip).frame_count : 0;
}

void vmf_evaluate(uint32_t clip_handle, uint32_t definition_handle, uint32_t output, int32_t frame) {
  const uint32_t clip = payload_of(clip_handle, VMF_TYPE);
  if (clip == 0) return report_bad_call("vmf_evaluate", clip_handle, "no animation clip");
  const AnimClip c = clip_of(clip);
  const uint32_t def = payload_of(definition_handle, VMO_TYPE_INDEX);
  if (def == 0) return report_bad_call("vmf_evaluate", definition_handle, "no model definition");
  if (c.node_count <= 0 || c.keys == 0 || output == 0) return;
  const uint32_t pose_nodes = guest_read<uint32_t>(def + DEF_POSE_NODES);
  if (pose_nodes == 0 || guest_read<int32_t>(def + DEF_POSE_NODE_COUNT) < c.node_count)
    return report_bad_call("vmf_evaluate", definition_handle, "fewer pose nodes than the clip's nodes");
  if (frame < 0 || (c.frame_count > 0 && frame >= c.frame_count))
    return report_bad_call("vmf_evaluate", clip_handle, "frame outside the clip");

  const bool first = frame == 0 || c.frame_count == 0;
  uint32_t cursor = c.keys + static_cast<uint32_t>(c.node_count + (frame - 1) * c.animated_count) * sizeof(AnimKey);
  GuestStackFrame locals;
  const uint32_t local = locals.alloc(64, 16);
  if (local == 0) return;
  for (int32_t k = 0; k < c.node_count; ++k) {
    uint32_t key = c.keys + static_cast<uint32_t>(k) * sizeof(AnimKey);
    if (!first && guest_read<int32_t>(c.node_map + 4 * k) != -1) {
      key = cursor;
      cursor += sizeof(AnimKey);
    }
    const uint32_t out = output + 64u * static_cast<uint32_t>(k);
    int32_t parent = guest_read<int32_t>(pose_nodes + POSE_NODE_BYTES * k + POSE_NODE_PARENT);
    // A parent must come before its child so that its matrix is final; any other index is
    // taken as a root.
    if (parent != -1 && (parent < 0 || parent >= k)) {
      report_bad_call("vmf_evaluate", definition_handle, "pose node parent not before its child (root taken)");
      parent = -1;
    }
    if (parent == -1) {
      quat_to_matrix(out, key, key + 16);
    } else {
      quat_to_matrix(local, key, key + 16);
      mat_compose(out, local, output + 64u * static_cast<uint32_t>(parent));
    }
  }
}

uint32_t vmf_alloc_keys_routine(uint32_t handle, int32_t nodes, int32_t animated, int32_t frames, uint32_t source) {
  return vmf_alloc_keys(handle, nodes, animated, frames, source) ? 1 : 0;
}

void register_vmf_type() {
  register_type_from({VMF_TYPE, VMF_FOLDER_TEXT_ADDR, "vmf", 7, 0, TYPE_UNIQUE_NAMES, guest_addr::vmf_create,
                      guest_addr::vmf_destroy, guest_addr::return_third_arg_callback, guest_addr::vmf_load, 0, 0,
                      guest_addr::vmf_instantiate, 0, guest_addr::vmf_memory_size, 256});
}
