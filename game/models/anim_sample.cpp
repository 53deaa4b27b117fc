// Model instances: animation clip sampling (cursors over a clip at a fractional frame, read
// track by track in node order) and the pose matrix of a rotation and a position.
#include <cmath>

#include "game/math/quat.h"
#include "game/math/vec3.h"
#include "game/models/anim_channel.h"
#include "game/models/model_constants.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

constexpr uint32_t KEY_BYTES = sizeof(AnimKey);
// A key starts with its rotation, and the position follows 16 bytes in.
constexpr uint32_t KEY_POSITION = 16;

// Frame 0 holds a key for each node, while later frames hold keys for the animated nodes only.
// With 20 nodes, 12 of them animated, frame 3 starts at key 20 + 12 * 2 = 44. The frame must be 1
// or more; callers use frame0_key for frame 0.
uint32_t block_key(const AnimClip& c, int32_t frame) {
  return c.keys + KEY_BYTES * static_cast<uint32_t>(c.node_count + c.animated_count * (frame - 1));
}

// A position brought into 0 .. frame count: a negative one (a backward looping channel) wraps
// forward by whole clip lengths; one at or past the end wraps back; one that is not a number is 0.
float clip_position(float position, int32_t frames) {
  const float n = static_cast<float>(frames);
  if (position >= 0.0f && position < n) return position;
  if (!std::isfinite(position) || frames <= 0) return 0.0f;
  // fmod keeps the sign of the position: in a clip of 30 frames, -5 gives -5 and becomes 25, and
  // 64 gives 4.
  float p = std::fmod(position, n);
  if (p < 0.0f) p += n;
  // Adding n to a tiny negative remainder can round up to n itself, which would be a frame past
  // the end, so that case becomes 0.
  return p < n ? p : 0.0f;
}

void take_key(uint32_t key, Quat& rotation, Vec3& position) {
  rotation = guest_ref<Quat>(key);
  position = guest_ref<Vec3>(key + KEY_POSITION);
}

// Chooses the two keys of the next track and moves the cursors on; false for a still track.
bool next_keys(AnimSample& s, uint32_t& k0, uint32_t& k1) {
  // A map entry of -1 marks a track whose one key is in frame 0. The later frames have no key for
  // it, so their cursors must stay put or every following node would read its neighbour's key.
  const bool still = guest_read<int32_t>(s.map) == -1;
  k0 = s.frame0_key;
  k1 = s.frame0_key;
  if (!still) {
    if (s.frame != 0) {
      k0 = s.frame_key;
      s.frame_key += KEY_BYTES;
    }
    if (s.next_frame != 0) {
      k1 = s.next_key;
      s.next_key += KEY_BYTES;
    }
  }
  // The map and the frame 0 cursor have an entry for every node, so they move on for still tracks
  // too.
  s.map += 4;
  s.frame0_key += KEY_BYTES;
  return !still;
}

}  // namespace

void anim_lerp_position(Vec3& out, const Vec3& a, const Vec3& b, float t) {
  const F87 f(t);
  // Both inputs are copied first because out may be one of them.
  const Vec3 from = a, to = b;
  out.x = (F87(from.x) + f * (F87(to.x) - F87(from.x))).to_float();
  out.y = (F87(from.y) + f * (F87(to.y) - F87(from.y))).to_float();
  out.z = (F87(from.z) + f * (F87(to.z) - F87(from.z))).to_float();
}

void anim_sample_begin(uint32_t clip_handle, AnimSample& s, float position) {
  const uint32_t p = clip_handle ? resource_record(clip_handle) : 0;
  if (!p) {
    // A cleared sample has clip 0, which the mixed reader takes as having no second animation.
    s = AnimSample{};
    return;
  }
  const AnimClip& c = guest_ref<AnimClip>(p);
  const float at = clip_position(position, c.frame_count);
  s.clip = p;
  s.frame = static_cast<int32_t>(at);
  s.fraction = (F87(at) - F87(std::floor(at))).to_float();
  s.frame0_key = c.keys;
  s.map = c.node_map;
  s.frame_key = s.frame == 0 ? 0 : block_key(c, s.frame);
  // The last frame blends towards frame 0: in a clip of 30 frames, position 29.25 gives frame 29,
  // next frame 0 and fraction 0.25.
  s.next_frame = s.frame + 1 < c.frame_count ? s.frame + 1 : 0;
  s.next_key = s.next_frame == 0 ? 0 : block_key(c, s.next_frame);
}

void anim_sample_track(AnimSample& s, Quat& rotation, Vec3& position) {
  uint32_t k0, k1;
  // The cursors move before the fraction is looked at, so a copied key uses up its track just as
  // an interpolated one does.
  const bool moving = next_keys(s, k0, k1);
  if (!moving || s.fraction <= SAMPLE_EPSILON()) {
    take_key(k0, rotation, position);
    return;
  }
  quat_slerp(h2g(&rotation), k0, k1, s.fraction);
  anim_lerp_position(position, guest_ref<Vec3>(k0 + KEY_POSITION), guest_ref<Vec3>(k1 + KEY_POSITION), s.fraction);
}

uint32_t anim_sample_track_partial(AnimSample& s, Quat& rotation, Vec3& position) {
  uint32_t k0, k1;
  // For a still track the outputs are left as they were and 0 is returned, but the cursors have
  // moved on to the next node.
  if (!next_keys(s, k0, k1)) return 0;
  if (SAMPLE_EPSILON_LOW() < s.fraction && s.fraction < SAMPLE_EPSILON()) {
    take_key(k0, rotation, position);
    return 1;
  }
  quat_slerp(h2g(&rotation), k0, k1, s.fraction);
  vec3_lerp(h2g(&position), k0 + KEY_POSITION, k1 + KEY_POSITION, s.fraction);
  return 1;
}

void anim_sample_track_mixed(AnimSample& first, AnimSample& second, float mix, Quat& rotation, Vec3& position) {
  // Only the sample that is read moves its cursors here and in the next case, so the mix has to
  // keep to one case throughout a walk over the nodes. A missing second clip is tested first, so
  // it falls back to the first even at a mix of one.
  if (mix == ZERO_REF() || !second.clip) {
    anim_sample_track(first, rotation, position);
    return;
  }
  if (mix == ONE_REF()) {
    anim_sample_track(second, rotation, position);
    return;
  }
  // quat_slerp takes guest addresses, so the two intermediate rotations are placed in a guest
  // stack frame.
  GuestStackFrame frame;
  const uint32_t qa = frame.alloc<Quat>(), pa = frame.alloc<Vec3>(), qb = frame.alloc<Quat>(), pb = frame.alloc<Vec3>();
  anim_sample_track(first, guest_ref<Quat>(qa), guest_ref<Vec3>(pa));
  anim_sample_track(second, guest_ref<Quat>(qb), guest_ref<Vec3>(pb));
  quat_slerp(h2g(&rotation), qa, qb, mix);
  anim_lerp_position(position, guest_ref<Vec3>(pa), guest_ref<Vec3>(pb), mix);
}

uint32_t quat_to_matrix(uint32_t out, uint32_t quat, uint32_t position) {
  // The inputs are copied and the matrix is finished before anything is written, so out may
  // overlap them. The quaternion is used as given, without normalising. The layout is for row
  // vectors, with the translation in the last row: a quarter turn about z (z = w = 0.7071) gives a
  // first row of 0, 1, 0, 0.
  const Quat q = guest_ref<Quat>(quat);
  const Vec3 p = guest_ref<Vec3>(position);
  const F87 one(ONE_REF()), x(q.x), y(q.y), z(q.z), w(q.w);
  const F87 x2 = x + x, y2 = y + y, z2 = z + z;
  const float m[16] = {(one - (y * y2 + z * z2)).to_float(),
                       (x * y2 + w * z2).to_float(),
                       (x * z2 - w * y2).to_float(),
                       0.0f,
                       (x * y2 - w * z2).to_float(),
                       (one - (x * x2 + z * z2)).to_float(),
                       (y * z2 + w * x2).to_float(),
                       0.0f,
                       (x * z2 + w * y2).to_float(),
                       (y * z2 - w * x2).to_float(),
                       (one - (x * x2 + y * y2)).to_float(),
                       0.0f,
                       p.x,
                       p.y,
                       p.z,
                       1.0f};
  for (int i = 0; i < 16; ++i) guest_write<float>(out + 4u * static_cast<uint32_t>(i), m[i]);
  return out;
}
