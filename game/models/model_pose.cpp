// Model instances: the per-tick pose update (channel positions, loops, blend weights, timed
// ends) and the channel evaluation that blends the visible channels into the node poses.
#include <atomic>
#include <cmath>

#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/math/quat.h"
#include "game/models/model_constants.h"
#include "game/models/model_instance.h"
#include "game/models/model_services.h"
#include "game/models/models_state.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

F87 unsigned_float(uint32_t v) { return F87(static_cast<double>(v)); }

// One wrap of a looping channel used up: the counted loops run down and stop the looping at 0.
void count_loop(AnimChannel& c) {
  if (!(c.flags & CHANNEL_COUNTED)) return;
  if (std::atomic_ref<uint32_t>(c.loop_count).fetch_sub(1) - 1 == 0) c.flags &= ~(CHANNEL_COUNTED | CHANNEL_LOOPING);
}

// Advances one animation of a channel by `step` seconds and keeps its position on the clip.
void advance(AnimChannel& c, uint32_t clip_handle, float& position, float& previous, F87 step) {
  const uint32_t p = resource_record(clip_handle);
  if (!p) return;
  const AnimClip& clip = guest_ref<AnimClip>(p);
  previous = position;
  const float at = (F87(position) + F87(clip.frame_rate) * step).to_float();
  position = at;
  const float zero = ZERO_REF();
  const float n = static_cast<float>(clip.frame_count);
  if (clip.frame_rate > zero) {
    if (!(c.flags & CHANNEL_LOOPING)) {
      const float last = static_cast<float>(clip.frame_count - 1);
      if (at >= last) position = last;
    } else if (at >= n) {
      position = std::fmod(at, n);
      count_loop(c);
    }
  } else if (clip.frame_rate < zero) {
    if (!(c.flags & CHANNEL_LOOPING)) {
      if (at < zero) position = 0.0f;
    } else if (at < zero) {
      // The remainder keeps the sign of the position: a backward loop lands that far before the
      // end of the clip, not before its start.
      const float r = std::fmod(at, n);
      position = r < 0.0f ? (F87(r) + F87(n)).to_float() : r;
      if (!(position < n)) position = 0.0f;
      count_loop(c);
    }
  }
}

float effective_weight(const AnimChannel& c) { return (F87(c.weight) * F87(c.weight_scale)).to_float(); }

}  // namespace

void model_remove_channel(uint32_t instance, int32_t i) {
  ModelInstance& m = model_at(instance);
  if (i < 0 || i >= m.channel_count) return;
  for (int32_t k = i; k + 1 < m.channel_count; ++k) m.channels[k] = m.channels[k + 1];
  std::atomic_ref<int32_t>(m.channel_count).fetch_sub(1);
}

void model_update_pose(uint32_t model) {
  const uint32_t inst = model_resolve(model);
  if (!inst) return;
  ModelInstance& m = model_at(inst);
  m.mode_flags &= ~MODEL_POSE_EVALUATED;
  if (m.channel_count < 1) return;
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  if (m.animation_time == now) return;

  const int32_t b = model_base_channel_index(model);
  if (m.channel_count > 1 && b != -1 && m.channel_count - 1 > b)
    for (int32_t i = m.channel_count - 1; i > b; --i)
      if ((m.channels[i].flags & CHANNEL_BASE) && m.channels[i].weight == ZERO_REF()) model_remove_channel(inst, i);

  for (int32_t i = m.channel_count - 1; i >= 0; --i) {
    AnimChannel& c = m.channels[i];
    if ((c.flags & CHANNEL_TIMED) && now >= c.end_time) {
      model_remove_channel(inst, i);
      continue;
    }
    const F87 step = F87(SECONDS_PER_MS) * (F87(c.speed) * unsigned_float(now - m.animation_time));
    if (c.animation) advance(c, c.animation, c.position, c.previous_position, step);
    if ((c.flags & CHANNEL_TWO_ANIMATIONS) && c.second_animation)
      advance(c, c.second_animation, c.second_position, c.previous_second_position, step);
    if (c.flags & CHANNEL_BLEND_IN) {
      if (now >= c.start_time + c.blend_in) {
        c.flags &= ~CHANNEL_BLEND_IN;
        c.weight = 1.0f;
        if ((c.flags & CHANNEL_LOOPING) && (c.flags & CHANNEL_BASE)) m.channel_count = i + 1;
      } else {
        c.weight = (unsigned_float(now - c.start_time) / unsigned_float(c.blend_in)).to_float();
      }
    }
    if ((c.flags & CHANNEL_BLEND_OUT) && now > c.end_time - c.blend_out)
      c.weight = (unsigned_float(c.end_time - now) / unsigned_float(c.blend_out)).to_float();
  }
  m.mode_flags |= MODEL_POSE_EVALUATED;
  m.animation_time = now;
  model_evaluate_channels(inst);
  scene_instance_refresh(model, 1, 0);
}

namespace {

// The guest records of one evaluation: the accumulator, the channel's node sample and the local
// matrix (the slerps and matrix routines work on guest addresses).
struct NodeWork {
  Quat acc_rotation;
  Vec3 acc_position;
  Quat rotation;
  Vec3 position;
  Mat4 local;
};

bool clip_fits(uint32_t clip_handle, int32_t nodes) {
  const uint32_t p = clip_handle ? resource_record(clip_handle) : 0;
  return p && guest_ref<AnimClip>(p).node_count >= nodes && guest_ref<AnimClip>(p).frame_count >= 1;
}

}  // namespace

void model_evaluate_channels(uint32_t instance) {
  ModelInstance& m = model_at(instance);
  const uint32_t dp = resource_record(m.definition);
  if (!dp || m.channel_count < 1) return;
  const ModelDefinition& d = guest_ref<ModelDefinition>(dp);
  const int32_t count = m.channel_count < MODEL_CHANNELS ? m.channel_count : MODEL_CHANNELS;
  const int32_t nodes = m.poses ? d.pose_node_count : 0;

  AnimSample first_samples[MODEL_CHANNELS] = {}, second_samples[MODEL_CHANNELS] = {};
  bool usable[MODEL_CHANNELS] = {};
  float w[MODEL_CHANNELS];
  for (int32_t c = 0; c < count; ++c) {
    const AnimChannel& ch = m.channels[c];
    w[c] = effective_weight(ch);
    if (!ch.animation) continue;
    anim_sample_begin(ch.animation, first_samples[c], ch.position);
    if (ch.flags & CHANNEL_TWO_ANIMATIONS)
      anim_sample_begin(ch.second_animation, second_samples[c], ch.second_position);
    // A clip with fewer tracks than the model has nodes would be read past its keys: such a
    // channel takes no part in the blend.
    usable[c] = clip_fits(ch.animation, nodes) &&
                (!(ch.flags & CHANNEL_TWO_ANIMATIONS) || !ch.second_animation || clip_fits(ch.second_animation, nodes));
    // Every evaluation meets it again: events 1, 2, 4, 8, ...
    if (!usable[c] && rate_pow2(models_logs().short_clip))
      log_line("[MODEL] channel %d: its clip does not cover the model's %d nodes", c, nodes);
  }
  int32_t top = count - 1;
  for (int32_t c = 0; c <= count - 2; ++c)
    if (w[c] == ONE_REF() && (m.channels[c].flags & CHANNEL_BASE)) {
      top = c;
      break;
    }
  int32_t first = 0;
  for (int32_t c = 0; c < top; ++c) {
    first = c;
    if (w[c] > ZERO_REF()) break;
  }
  bool has_base = false;
  for (int32_t c = first; c <= top; ++c) has_base |= (m.channels[c].flags & CHANNEL_BASE) != 0;
  if (!has_base) return;

  GuestStackFrame frame;
  NodeWork& work = guest_ref<NodeWork>(frame.alloc<NodeWork>());
  const uint32_t acc_q = h2g(&work.acc_rotation), sample_q = h2g(&work.rotation), local = h2g(&work.local);
  AimCursor aims{0, m.aim_count < MODEL_AIMS ? m.aim_count : MODEL_AIMS};
  const float zero = ZERO_REF(), one = ONE_REF();

  // Reads channel c's track for this node into `rotation`/`position`; false when nothing was written.
  auto sample = [&](int32_t c, Quat& rotation, Vec3& position) {
    if (!usable[c]) return false;
    const AnimChannel& ch = m.channels[c];
    if (ch.flags & CHANNEL_PARTIAL) return anim_sample_track_partial(first_samples[c], rotation, position) != 0;
    if (ch.flags & CHANNEL_TWO_ANIMATIONS)
      anim_sample_track_mixed(first_samples[c], second_samples[c], ch.mix, rotation, position);
    else
      anim_sample_track(first_samples[c], rotation, position);
    return true;
  };

  for (int32_t n = 0; n < nodes; ++n) {
    const uint32_t node = d.pose_nodes + static_cast<uint32_t>(n) * sizeof(PoseNode);
    bool base_pending = true;
    for (int32_t c = top; c >= first; --c) {
      if (base_pending) {
        base_pending = !sample(c, work.acc_rotation, work.acc_position);
        continue;
      }
      if (w[c] == zero || !sample(c, work.rotation, work.position)) continue;
      if (w[c] == one) {
        work.acc_rotation = work.rotation;
        work.acc_position = work.position;
      } else {
        quat_slerp(acc_q, acc_q, sample_q, w[c]);
        anim_lerp_position(work.acc_position, work.acc_position, work.position, w[c]);
      }
    }
    // No visible channel moves this node: it keeps its own local matrix rather than whatever
    // the accumulator last held.
    if (base_pending)
      mat4_copy(local, node + offsetof(PoseNode, pose_matrix));
    else
      quat_to_matrix(local, acc_q, h2g(&work.acc_position));
    const int32_t parent = guest_ref<PoseNode>(node).pose_parent;
    if (parent < 0 || parent >= n)
      mat4_copy(pose_addr(m, n), local);
    else
      mat_compose(pose_addr(m, n), local, pose_addr(m, parent));
    model_apply_aim(m, dp, n, aims);
  }
  std::atomic_ref<uint32_t>(m.mode_flags).fetch_or(MODEL_COLLISION_STALE);
}
