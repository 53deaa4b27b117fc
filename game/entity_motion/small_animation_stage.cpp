// Small animation stage
//
// The small motion routine's last stage: a looping locomotion channel that blends a base
// animation with the side steps, and three overlays on top of it (full drive, turning, vertical
// movement), each faded in when its movement starts and faded out when it stops; for a player's
// entity, the full-drive vibration.
#include <atomic>

#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "runtime/locked_rmw.h"

namespace {

AnimChannel& channel(uint32_t c) { return guest_ref<AnimChannel>(c); }

// Fades an overlay out over `ms` and removes it at the end time, unless it is already going.
void retire(uint32_t c, uint32_t ms, uint32_t clock) {
  if (!c || (channel(c).flags & CHANNEL_BLEND_OUT)) return;
  channel(c).flags |= CHANNEL_FADE_OUT_BITS;
  channel(c).blend_out = ms;
  channel(c).end_time = clock + ms;
}

// The overlay's strength: x over the scale, held to [NEUTRAL_VALUE, BASE_FACTOR].
float overlay_strength(F87 x, F87 scale) {
  F87 s = x / scale;
  if (s < F87(K_FLOAT_ZERO())) s = F87(K_FLOAT_ZERO());
  else if (s > F87(K_FLOAT_ONE())) s = F87(K_FLOAT_ONE());
  return s.to_float();
}

// An overlay that follows a signed rate: found again by either of its animations, created (fading
// in) when missing, kept (its retire bits cleared) while the rate is not neutral.
void signed_overlay(uint32_t model, F87 rate, F87 scale, uint32_t neg_anim, uint32_t pos_anim, bool atomic_keep,
                    uint32_t clock) {
  const F87 n(K_FLOAT_ZERO());
  uint32_t c = model_find_anim_channel(model, neg_anim);
  if (!c) c = model_find_anim_channel(model, pos_anim);
  if (rate == n) return retire(c, OVERLAY_FADE_MS, clock);
  if (!c) {
    c = model_play_anim(model, MOTION_OVERLAY_PRIORITY);
    if (!c) return;
    channel(c).flags = OVERLAY_CHANNEL_FLAGS;
    channel(c).blend_in = OVERLAY_FADE_MS;
  }
  if (atomic_keep) std::atomic_ref<uint32_t>(channel(c).flags).fetch_and(~CHANNEL_FADE_OUT_BITS);
  else channel(c).flags &= ~CHANNEL_FADE_OUT_BITS;
  channel(c).weight = 1.0f;
  channel(c).animation = rate > n ? pos_anim : neg_anim;
  channel(c).weight_scale = overlay_strength(abs87(rate), scale);
}

}  // namespace

void motion_anim_stage_small(uint32_t body, uint32_t, uint32_t class_block, uint32_t axes) {
  const uint32_t clock = static_cast<uint32_t>(game_clock_ms());
  EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const MotionAxes f = motion_axes_read(axes);
  const F87 forward = motion_axis_speed(e.velocity, f.row[2]);
  const F87 side = motion_axis_speed(e.velocity, f.row[0]);
  const F87 vertical = motion_axis_speed(e.velocity, f.row[1]);
  const F87 n(K_FLOAT_ZERO()), bf(K_FLOAT_ONE());
  if (!cb.motion_anim_set) return;  // a class without its animation record has nothing to drive
  const SmallMotionAnimSet set = guest_read<SmallMotionAnimSet>(cb.motion_anim_set);
  uint32_t k = set.stand_anim;
  if (abs87(forward) > bf) {
    const bool coasting = F87(e.drive_forward) == n &&
                          !(forward <= class_value(cb.forward_speed_max) * class_value(cb.full_drive_speed_scale));
    k = coasting ? set.coast_anim : set.move_anim;
  }
  const bool player = handle_group(e.player_object) == PLAYER_GROUP;
  const uint32_t port = player ? camera_get_port(e.player_object) : 0;
  const bool full = F87(e.full_drive) > n;
  if (!(e.flags & ENTITY_FLAG_ANIM_HOLD)) {
    const uint32_t model = e.model;
    if (full) {
      if (!(e.motion_flags_prev & MOTION_FLAG_FULL_DRIVE)) {
        if (const uint32_t c = model_play_anim(model, FULL_DRIVE_OVERLAY_PRIORITY)) {
          channel(c).animation = set.full_drive_anim;
          channel(c).flags = OVERLAY_CHANNEL_FLAGS;
          channel(c).blend_in = FULL_DRIVE_FADE_MS;
        }
      }
      if (player && !vibration_is_playing(port))
        vibration_play(port, VIBRATION_EFFECT_FULL_DRIVE,
                       static_cast<int32_t>((F87(K_RUMBLE_SCALE()) * F87(guest_ref<EntityBase>(body).full_drive)).v));
    } else if (e.motion_flags_prev & MOTION_FLAG_FULL_DRIVE) {
      if (const uint32_t c = model_find_anim_channel(model, set.full_drive_anim)) {
        channel(c).flags |= CHANNEL_FADE_OUT_BITS;
        channel(c).blend_out = FULL_DRIVE_FADE_MS;
        channel(c).end_time = clock + FULL_DRIVE_FADE_MS;
        if (player) vibration_stop(port);
      }
    }
    signed_overlay(model, F87(guest_ref<EntityBase>(body).angular_velocity.y), class_value(cb.yaw_rate_max),
                   set.turn_neg_anim, set.turn_pos_anim, true, clock);
    // The vertical overlay keeps a descending channel with an atomic AND, an ascending one with a
    // plain read-modify-write, as the game does.
    signed_overlay(model, vertical, class_value(cb.vertical_speed_max), set.descend_anim, set.ascend_anim,
                   !(vertical > n), clock);
    uint32_t ch = model_get_base_channel(model);
    if (!ch) {
      ch = model_play_anim(model, LOCOMOTION_PRIORITY);
      if (ch) {
        channel(ch).animation = channel(ch).second_animation = k;
        channel(ch).flags = LOCOMOTION_CHANNEL_FLAGS;
        channel(ch).weight = 1.0f;
      }
    }
    if (ch) {
      const F87 lateral_max = class_value(cb.lateral_speed_max);
      if (!(abs87(side) > F87(K_FLOAT_EPSILON()))) {
        if (channel(ch).animation != k && channel(ch).second_animation != k) {
          ch = model_play_anim_ex(model, k, k, SETTLE_FADE_MS, LOCOMOTION_CHANNEL_FLAGS, 0);
          if (ch) channel(ch).speed = 1.0f, channel(ch).mix = 0.0f;
        }
      } else if (side < n) {
        if (channel(ch).animation != set.side_neg_anim) {
          const uint32_t b = channel(ch).second_animation;
          if (channel(ch).animation == k && (b == k || b == set.side_pos_anim)) anim_channel_push_first(ch, set.side_neg_anim);
          else ch = model_play_anim_ex(model, set.side_neg_anim, k, SIDE_STEP_FADE_MS, LOCOMOTION_CHANNEL_FLAGS, 0);
        }
        if (ch) channel(ch).speed = 1.0f, channel(ch).mix = (bf + side / lateral_max).to_float();
      } else {
        if (channel(ch).second_animation != set.side_pos_anim) {
          const uint32_t a = channel(ch).animation;
          if (channel(ch).second_animation == k && (a == k || a == set.side_neg_anim))
            anim_channel_push_second(ch, set.side_pos_anim);
          else ch = model_play_anim_ex(model, k, set.side_pos_anim, SIDE_STEP_FADE_MS, LOCOMOTION_CHANNEL_FLAGS, 0);
        }
        if (ch) channel(ch).speed = 1.0f, channel(ch).mix = (side / lateral_max).to_float();
      }
      if (ch) {
        if (F87(channel(ch).mix) < n) channel(ch).mix = K_FLOAT_ZERO();
        else if (F87(channel(ch).mix) > bf) channel(ch).mix = K_FLOAT_ONE();
      }
    }
  }
  if (full) locked_or32(body + offsetof(EntityBase, motion_flags), MOTION_FLAG_FULL_DRIVE);
}
