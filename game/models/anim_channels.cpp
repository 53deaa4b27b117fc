// Model instances: the animation channel interface (start, find, demote, clear, swap the
// animations of a two-animation channel keeping its phase).
#include <atomic>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/models/model_instance.h"
#include "game/models/models_state.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/resource_types.h"
#include "runtime/log.h"

namespace {

// Claims the position of a new channel of `priority`: behind every channel of higher priority,
// in front of those of equal or lower priority; the last channel gives way in a full array.
AnimChannel& claim_channel(ModelInstance& m, uint32_t priority) {
  int32_t k = 0;
  while (k < m.channel_count && priority < m.channels[k].priority) ++k;
  if (k == MODEL_CHANNELS) k = MODEL_CHANNELS - 1;
  const int32_t n = m.channel_count < MODEL_CHANNELS - 1 ? m.channel_count : MODEL_CHANNELS - 1;
  if (n > k) std::memmove(&m.channels[k + 1], &m.channels[k], static_cast<size_t>(n - k) * sizeof(AnimChannel));
  if (m.channel_count < MODEL_CHANNELS) ++m.channel_count;
  AnimChannel& c = m.channels[k];
  c = AnimChannel{};
  c.speed = 1.0f;
  c.start_time = static_cast<uint32_t>(game_clock_ms());
  c.priority = priority;
  c.weight_scale = 1.0f;
  return c;
}

// The instance of a handle, or null when the handle resolves to nothing. An entity without a
// model asks every frame: the line is written once, then at the powers of two.
ModelInstance* model_of(uint32_t model) {
  const uint32_t p = model_resolve(model);
  RateLimit& limit = models_logs().no_instance;
  if (!p && rate_first_then_pow2(limit, 1))
    log_line("[MODEL] %08X is no model instance (%llu times)", model,
             static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
  return p ? &model_at(p) : nullptr;
}

// A timed channel of one pass: blend in and out over `blend`, ending after the clip's length.
void play_once(uint32_t model, uint32_t animation, uint32_t second, float mix, uint32_t blend, uint32_t priority,
               uint32_t flags) {
  ModelInstance* m = model_of(model);
  if (!m) return;
  AnimChannel& c = claim_channel(*m, priority);
  c.animation = animation;
  c.second_animation = second;
  c.mix = mix;
  c.blend_in = c.blend_out = blend;
  c.end_time = c.start_time + static_cast<uint32_t>(vmf_duration(animation));
  c.flags = flags;
}

int32_t frame_count_of(uint32_t clip) {
  const uint32_t p = resource_record(clip);
  return p ? guest_ref<AnimClip>(p).frame_count : 0;
}

// The phase of `position` in `from` carried to the frame count of `to`.
float carried_position(float position, uint32_t from, uint32_t to) {
  const F87 phase = F87(position) / F87(frame_count_of(from));
  return (phase * F87(frame_count_of(to))).to_float();
}

}  // namespace

uint32_t model_play_anim(uint32_t model, uint32_t priority) {
  ModelInstance* m = model_of(model);
  return m ? h2g(&claim_channel(*m, priority)) : 0;
}

uint32_t model_play_anim_ex(uint32_t model, uint32_t animation, uint32_t second, uint32_t blend_in, uint32_t flags,
                            uint32_t priority) {
  ModelInstance* m = model_of(model);
  if (!m) return 0;
  AnimChannel& c = claim_channel(*m, priority);
  c.animation = animation;
  c.second_animation = second;
  c.blend_in = blend_in;
  c.flags = flags | CHANNEL_BLEND_IN;
  return h2g(&c);
}

void model_play_anim_once(uint32_t model, uint32_t animation, uint32_t blend, uint32_t priority) {
  play_once(model, animation, 0, 0.0f, blend, priority, CHANNEL_TIMED | CHANNEL_BLEND_OUT | CHANNEL_BLEND_IN);
}

void model_play_anim_once_partial(uint32_t model, uint32_t animation, uint32_t blend, uint32_t priority) {
  play_once(model, animation, 0, 0.0f, blend, priority,
            CHANNEL_TIMED | CHANNEL_BLEND_OUT | CHANNEL_BLEND_IN | CHANNEL_PARTIAL);
}

void model_play_anim_pair(uint32_t model, uint32_t animation, uint32_t second, float mix, uint32_t blend,
                          uint32_t priority) {
  play_once(model, animation, second, mix, blend, priority,
            CHANNEL_TIMED | CHANNEL_BLEND_OUT | CHANNEL_BLEND_IN | CHANNEL_TWO_ANIMATIONS);
}

uint32_t model_find_anim_channel(uint32_t model, uint32_t animation) {
  ModelInstance* mp = model_of(model);
  if (!mp) return 0;
  const ModelInstance& m = *mp;
  for (int32_t k = 0; k < m.channel_count; ++k) {
    const AnimChannel& c = m.channels[k];
    if (c.animation == animation || ((c.flags & CHANNEL_TWO_ANIMATIONS) && c.second_animation == animation))
      return h2g(&c);
  }
  return 0;
}

int32_t model_base_channel_index(uint32_t model) {
  const ModelInstance* mp = model_of(model);
  if (!mp) return -1;
  const ModelInstance& m = *mp;
  for (int32_t k = 0; k < m.channel_count; ++k)
    if (m.channels[k].flags & CHANNEL_BASE) return k;
  return -1;
}

uint32_t model_get_base_channel(uint32_t model) {
  const int32_t k = model_base_channel_index(model);
  return k < 0 ? 0 : h2g(&model_of(model)->channels[k]);
}

void model_reset_anims(uint32_t model) {
  if (ModelInstance* m = model_of(model)) m->channel_count = 0;
}

void model_stop_anims_hold_pose(uint32_t model) {
  ModelInstance* mp = model_of(model);
  if (!mp) return;
  ModelInstance& m = *mp;
  m.channel_count = 0;
  m.animation_time = static_cast<uint32_t>(game_clock_ms());
  m.channels[0].priority = 0;
}

void model_demote_first_channel(uint32_t model) {
  if (ModelInstance* m = model_of(model)) m->channels[0].priority = 0;
}

namespace {

// One animation of a two-animation channel with its position and previous position.
struct Side {
  uint32_t& animation;
  float& position;
  float& previous;
};

// The animation on side `fresh` moves to side `old`, and `animation` takes its place at the moved
// one's phase.
void push(AnimChannel& c, uint32_t animation, bool to_second) {
  if (!animation) return;
  Side first{c.animation, c.position, c.previous_position};
  Side second{c.second_animation, c.second_position, c.previous_second_position};
  Side& fresh = to_second ? second : first;
  Side& old = to_second ? first : second;
  old.animation = fresh.animation;
  old.position = fresh.position;
  old.previous = fresh.previous;
  fresh.animation = animation;
  fresh.position = fresh.previous = carried_position(old.position, old.animation, animation);
}

}  // namespace

void anim_channel_push_second(uint32_t channel, uint32_t animation) {
  push(guest_ref<AnimChannel>(channel), animation, true);
}

void anim_channel_push_first(uint32_t channel, uint32_t animation) {
  push(guest_ref<AnimChannel>(channel), animation, false);
}

void model_set_base_loops(uint32_t model, uint32_t n) {
  const uint32_t c = model_get_base_channel(model);
  if (!c) return;
  AnimChannel& ch = guest_ref<AnimChannel>(c);
  if (n <= 1) {
    std::atomic_ref<uint32_t>(ch.flags).fetch_and(~(CHANNEL_LOOPING | CHANNEL_COUNTED));
    return;
  }
  ch.flags |= CHANNEL_LOOPING | CHANNEL_COUNTED;
  ch.loop_count = n - 1;
}
