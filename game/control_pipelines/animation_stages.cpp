// Animation stages
//
// The last stage of pipelines 1, 2 and 4: a base channel playing the class's base animation and
// a boost overlay faded in when the boost starts and out when it ends, with the boost bit of the
// motion flags as the memory of the previous tick. Stage a also banks the entity by its turn
// rate, stage b rumbles a player's pad while the boost lasts, stage d picks its base animation
// from the forward speed.
#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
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

// Runs one shared routine for three pipeline stages, with a variant tag selecting the differences.
// Each tick it picks a base animation, compares the drive value with the previous tick's flag to
// find the start or end of a boost, then edits the model's channels, the overlay before the base.
// Last it raises this tick's flag, which motion_flags_hand_over moves to the previous-tick word,
// so that hand-over has to run once per tick ahead of this stage.
enum class AnimVariant { a, b, d };

// The animation table's entries the stages read.
constexpr uint32_t ANIM_BASE = 0, ANIM_BOOST = 1, ANIM_BASE_D = 2, ANIM_FAST_D = 3, ANIM_BASE_MODE_1 = 6;
constexpr uint32_t SWITCHED_BASE_FADE_MS = 250;

// A class without a table yields 0; entries are four-byte words, so index 3 is read at table + 12.
uint32_t table_entry(uint32_t table, uint32_t i) { return table ? guest_read<uint32_t>(table + 4 * i) : 0; }

void anim_stage(uint32_t body, uint32_t class_block, uint32_t axes, AnimVariant v) {
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const uint32_t table = cb.motion_anim_set;
  const F87 zero(K_FLOAT_ZERO()), one(K_FLOAT_ONE());
  uint32_t base_anim;
  if (v == AnimVariant::d) {
    // Row 2 is the forward axis, so vz is signed. All three tests must hold: a vz of 0.8 is not
    // fast however low the class's top speed is.
    const F87 vz = motion_axis_speed(e.velocity, motion_axes_read(axes).row[2]);
    const bool fast = abs87(vz) > one && F87(e.drive_forward) < one &&
                      vz > F87(K_ANIM_FAST_FACTOR()) * class_value(cb.forward_speed_max);
    base_anim = table_entry(table, fast ? ANIM_FAST_D : ANIM_BASE_D);
  } else {
    base_anim = table_entry(table, e.mode == 1 ? ANIM_BASE_MODE_1 : ANIM_BASE);
  }
  const bool player = v == AnimVariant::b && handle_group(e.player_object) == PLAYER_GROUP;
  // Port 0 for a non-player is only a filler, since the vibration calls below all test player
  // first.
  const uint32_t port = player ? camera_get_port(e.player_object) : 0;
  const bool boost = F87(e.full_drive) > zero;
  if (!(e.flags & ENTITY_FLAG_ANIM_HOLD) && table) {
    const uint32_t model = e.model;
    const bool was = e.motion_flags_prev & MOTION_FLAG_FULL_DRIVE;
    // Only the rising edge starts the overlay; while the boost lasts, the previous-tick bit keeps
    // a second one from being stacked on it.
    if (boost && !was) {
      if (const uint32_t ch = model_play_anim(model, FULL_DRIVE_OVERLAY_PRIORITY)) {
        AnimChannel& c = guest_ref<AnimChannel>(ch);
        c.animation = table_entry(table, ANIM_BOOST);
        c.flags = OVERLAY_CHANNEL_FLAGS;
        c.blend_in = FULL_DRIVE_FADE_MS;
      }
    }
    // Tested on every boosted tick, not just the first, so an effect that runs out is started
    // again.
    if (boost && player && !vibration_is_playing(port))
      vibration_play(port, VIBRATION_EFFECT_FULL_DRIVE,
                     static_cast<int32_t>((F87(guest_ref<EntityBase>(body).full_drive) * F87(K_RUMBLE_SCALE())).v));
    if (was && !boost) {
      if (const uint32_t ch = model_find_anim_channel(model, table_entry(table, ANIM_BOOST))) {
        AnimChannel& c = guest_ref<AnimChannel>(ch);
        c.flags |= CHANNEL_FADE_OUT_BITS;
        c.blend_out = FULL_DRIVE_FADE_MS;
        // The end time matches the blend-out length, so the channel lasts until its fade is
        // complete.
        c.end_time = now + FULL_DRIVE_FADE_MS;
        if (player) vibration_stop(port);
      }
    }
    uint32_t base = model_get_base_channel(model);
    if (!base) {
      base = model_play_anim(model, LOCOMOTION_PRIORITY);
      if (base) {
        AnimChannel& c = guest_ref<AnimChannel>(base);
        c.animation = c.second_animation = base_anim;
        c.flags = LOCOMOTION_CHANNEL_FLAGS;
        c.weight = 1.0f;
      }
    }
    EntityBase& b = guest_ref<EntityBase>(body);
    const F87 rate(b.angular_velocity.y);
    const bool banks = v == AnimVariant::a && abs87(rate) > F87(K_FLOAT_EPSILON());
    // At a yaw rate equal to yaw_rate_max the bank equals the entry_ac value, at half that rate
    // half of it. A rate within epsilon of zero leaves the old bank in place.
    if (banks) b.bank = ((rate * class_value(cb.entry_ac)) / class_value(cb.yaw_rate_max)).to_float();
    // Stage d never switches an existing channel here, so its speed-based choice counts only when
    // the channel is created.
    if (base && !banks && v != AnimVariant::d) {
      const AnimChannel& c = guest_ref<AnimChannel>(base);
      // Both slots are checked so that a blend already involving the wanted animation is not
      // restarted each tick.
      if (c.animation != base_anim && c.second_animation != base_anim) {
        base = model_play_anim_ex(model, base_anim, base_anim, SWITCHED_BASE_FADE_MS, LOCOMOTION_CHANNEL_FLAGS, 0);
        if (base) {
          guest_ref<AnimChannel>(base).speed = 1.0f;
          guest_ref<AnimChannel>(base).mix = 0.0f;
        }
      }
    }
    if (base) {
      AnimChannel& c = guest_ref<AnimChannel>(base);
      if (F87(c.mix) < zero) c.mix = K_FLOAT_ZERO();
      else if (F87(c.mix) > one) c.mix = K_FLOAT_ONE();
    }
  }
  // Outside the hold test, so the bit also tracks a boost while animations are held; one that
  // began during the hold is no rising edge afterwards.
  if (boost) locked_or32(body + offsetof(EntityBase, motion_flags), MOTION_FLAG_FULL_DRIVE);
}

}  // namespace

void motion_anim_stage_a(uint32_t body, uint32_t, uint32_t class_block, uint32_t axes) {
  anim_stage(body, class_block, axes, AnimVariant::a);
}
void motion_anim_stage_b(uint32_t body, uint32_t class_block, uint32_t, uint32_t axes) {
  anim_stage(body, class_block, axes, AnimVariant::b);
}
// Register inputs come first, in the order of the routine table's convention: here the class block
// precedes the body, the reverse of stage b. Both are plain uint32_t, so the compiler will not
// catch a swap.
void motion_anim_stage_d(uint32_t class_block, uint32_t body, uint32_t, uint32_t axes) {
  anim_stage(body, class_block, axes, AnimVariant::d);
}
