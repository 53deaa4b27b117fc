// Animation channels of a model instance (up to six, in descending priority), the clip sampler
// that reads a clip track by track at a fractional frame, and the pose update that advances the
// channels and blends them into the node poses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/quat.h"
#include "game/math/vec3.h"

struct AnimChannel {
  uint32_t animation;         // ResourceHandle of an animation clip
  uint32_t second_animation;  // used with CHANNEL_TWO_ANIMATIONS
  float position;             // frames
  float second_position;
  float previous_position;
  float previous_second_position;
  float mix;
  float speed;
  uint32_t start_time;
  uint32_t blend_in;
  uint32_t blend_out;
  uint32_t end_time;
  uint32_t priority;
  uint32_t loop_count;
  uint32_t flags;
  float weight;
  float weight_scale;
};
static_assert(sizeof(AnimChannel) == 68);

constexpr uint32_t CHANNEL_BASE = 0x01;
constexpr uint32_t CHANNEL_PARTIAL = 0x02;
constexpr uint32_t CHANNEL_TWO_ANIMATIONS = 0x04;
constexpr uint32_t CHANNEL_BLEND_IN = 0x08;
constexpr uint32_t CHANNEL_BLEND_OUT = 0x10;
constexpr uint32_t CHANNEL_LOOPING = 0x20;
constexpr uint32_t CHANNEL_TIMED = 0x40;
constexpr uint32_t CHANNEL_COUNTED = 0x80;

// A cursor over one clip at one position; the tracks must be read in order, one per node.
struct AnimSample {
  uint32_t clip;
  uint32_t frame0_key;
  uint32_t frame_key;  // 0 when the frame is 0
  uint32_t next_key;   // 0 when the next frame is 0
  uint32_t map;
  int32_t frame;
  int32_t next_frame;
  float fraction;
};
static_assert(sizeof(AnimSample) == 32);

// ---------------------------------------------------------------- channel interface
// Each returns the guest address of the claimed channel.
uint32_t model_play_anim(uint32_t model, uint32_t priority);
uint32_t model_play_anim_ex(uint32_t model, uint32_t animation, uint32_t second, uint32_t blend_in, uint32_t flags,
                            uint32_t priority);
void model_play_anim_once(uint32_t model, uint32_t animation, uint32_t blend, uint32_t priority);
void model_play_anim_once_partial(uint32_t model, uint32_t animation, uint32_t blend, uint32_t priority);
void model_play_anim_pair(uint32_t model, uint32_t animation, uint32_t second, float mix, uint32_t blend,
                          uint32_t priority);
uint32_t model_find_anim_channel(uint32_t model, uint32_t animation);  // 0 when none
uint32_t model_get_base_channel(uint32_t model);                       // 0 when none
int32_t model_base_channel_index(uint32_t model);
void model_reset_anims(uint32_t model);
void model_stop_anims_hold_pose(uint32_t model);
void model_demote_first_channel(uint32_t model);
void anim_channel_push_second(uint32_t channel, uint32_t animation);
void anim_channel_push_first(uint32_t channel, uint32_t animation);

// ---------------------------------------------------------------- pose update and evaluation
void model_update_pose(uint32_t model);
void model_remove_channel(uint32_t instance, int32_t i);
void model_evaluate_channels(uint32_t instance);

// ---------------------------------------------------------------- clip sampling
// `position` outside 0 .. frame count is brought into that range first (a backward looping
// channel can reach negative positions), so no key before the clip is read.
void anim_sample_begin(uint32_t clip_handle, AnimSample& sample, float position);
void anim_sample_track(AnimSample& sample, Quat& rotation, Vec3& position);
uint32_t anim_sample_track_partial(AnimSample& sample, Quat& rotation, Vec3& position);
// The outputs of the track readers must lie in guest memory (the rotation is interpolated there).
void anim_sample_track_mixed(AnimSample& first, AnimSample& second, float mix, Quat& rotation, Vec3& position);
// out = a + t (b - a), per component; out may be a or b.
void anim_lerp_position(Vec3& out, const Vec3& a, const Vec3& b, float t);
