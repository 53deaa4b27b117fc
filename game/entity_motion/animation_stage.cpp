// Animation and controller stage
//
// The general motion callback's last stage: one looping locomotion channel whose pair of
// animations and blend follow the entity's speeds along its axes, its yaw rate, its drive inputs
// and its ground contact (climbing, full drive, landing, walking to sprinting, side steps,
// turning on the spot, falling, rising), a one-shot landing animation on a hard touch-down, and
// for a player's entity the vibration of the pad and footstep sounds in step with the walk.
#include <atomic>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/sound_set_type.h"
#include "runtime/locked_rmw.h"

namespace {

// Holds what one pass of the animation stage needs: the model, the class's animation set, the
// clock, the player's pad and the one looping channel that every branch steers. That channel
// carries a pair of animations and a mix, where 0 shows the first alone and 1 the second alone.
// The main routine picks a pair from the entity's motion, and the helpers change the pair only
// when it differs, then set the mix. c() looks the channel up from ch at each use, so writes after
// a switch reach the new channel.
struct Stage {
  uint32_t body, model, set;
  uint32_t clock;
  uint32_t ch;  // the locomotion channel
  bool player;
  uint32_t port;
  F87 n, bf;
  AnimChannel& c() const { return guest_ref<AnimChannel>(ch); }
  const MotionAnimSet& s() const { return guest_ref<MotionAnimSet>(set); }
  EntityBase& e() const { return guest_ref<EntityBase>(body); }

  // When no new channel comes back, ch keeps the old one, so the writes that follow still have a
  // valid target.
  void play(uint32_t a, uint32_t b, uint32_t fade) {
    if (const uint32_t fresh = model_play_anim_ex(model, a, b, fade, LOCOMOTION_CHANNEL_FLAGS, 0)) ch = fresh;
  }
  void set_rate_blend(F87 blend) {
    c().speed = 1.0f;
    c().mix = blend.to_float();
  }
  // The unsigned difference stays right when the millisecond clock wraps past zero.
  uint32_t age() const { return clock - c().start_time; }
  // The line (neg, centre, pos) placed by x over the scale s.
  void pair(uint32_t neg, uint32_t centre, uint32_t pos, F87 x, F87 scale, uint32_t fade) {
    // Both halves of the line share the centre animation. When the channel already holds the other
    // half, a push brings in just the new end; otherwise a new pair is started with a fade.
    if (x < n) {
      if (c().animation != neg) {
        if (c().second_animation == pos) anim_channel_push_first(ch, neg);
        else play(neg, centre, fade);
      }
      // Adding one turns the negative half round: with scale 4, x = -1 gives 0.75, mostly centre,
      // and x = -4 gives 0, all neg. On the positive half x = 1 gives 0.25.
      set_rate_blend(x / scale + bf);
    } else {
      if (c().second_animation != pos) {
        if (c().animation == neg) anim_channel_push_second(ch, pos);
        else play(centre, pos, fade);
      }
      set_rate_blend(x / scale);
    }
  }
  // Switch to (a, b) when `when` holds and the channel is older than `after` (0: no age test).
  bool switch_to(bool when, uint32_t a, uint32_t b, uint32_t after, uint32_t fade, F87 blend) {
    // The age must be strictly greater than the limit. Callers use it to keep quickly changing
    // input from restarting the channel each tick. The blend is written on a switch alone, so a
    // refused switch leaves the mix untouched.
    if (!when || (after && !(age() > after))) return false;
    play(a, b, fade);
    set_rate_blend(blend);
    return true;
  }
  // The strength loses its fraction here, towards zero. Entities without a player never reach the
  // pad, which is why port may stay 0 for them.
  void rumble(uint32_t effect, F87 strength) const {
    if (player) vibration_play(port, effect, static_cast<int32_t>(strength.v));
  }
  // Ends the current effect only if it is marked; other effects run to their own end.
  void stop_check() const {
    if (player && vibration_effect_marked(vibration_current_effect(port)) == 1) vibration_stop(port);
  }
  // Does nothing while any effect plays on the port, so a held full drive does not restart its
  // rumble each tick.
  void full_drive_rumble() const {
    if (player && !vibration_is_playing(port) && F87(e().full_drive) > n)
      rumble(VIBRATION_EFFECT_FULL_DRIVE, F87(e().full_drive) * F87(K_RUMBLE_SCALE()));
  }
  // The climb and airborne sets: one procedure over their animations and scales.
  void axis_set(F87 fwd, F87 side, F87 yaw, uint32_t centre, uint32_t reverse, uint32_t forward, uint32_t side_neg,
                uint32_t side_pos, F87 fwd_scale, F87 side_scale, F87 yaw_scale, bool airborne) {
    // The larger of forward and side speed picks the axis, and a tie goes to the side: forward 2
    // with side -3 blends side_neg with centre. Yaw counts only when neither axis moves, and
    // borrows the side animations. With no motion at all the channel settles on the centre, at
    // once when climbing but after an age test in the air.
    if (abs87(fwd) > abs87(side)) pair(reverse, centre, forward, fwd, fwd_scale, CLIMB_FADE_MS);
    else if (abs87(side) > n) pair(side_neg, centre, side_pos, side, side_scale, CLIMB_FADE_MS);
    else if (abs87(yaw) > n) pair(side_neg, centre, side_pos, yaw, yaw_scale, CLIMB_FADE_MS);
    else if (airborne) switch_to(c().animation != centre, centre, centre, AIR_SWITCH_AGE_MS, CLIMB_FADE_MS, F87(0.0f));
    else if (c().animation != centre) {
      play(centre, centre, SWITCH_AGE_MS);  // the climbing set's settle fades over 250 ms
      set_rate_blend(F87(0.0f));
    }
  }
};

// Plays a step when the leading animation passes its footstep frame during this tick. An animation
// that has no entry in the set's footstep list makes no sound.
void play_footstep_sound_impl(uint32_t body, uint32_t ch, uint32_t set_addr) {
  const MotionAnimSet& set = guest_ref<MotionAnimSet>(set_addr);
  if (!set.footsteps_enabled || !ch || set.footstep_sounds.count <= 0) return;
  const AnimChannel& c = guest_ref<AnimChannel>(ch);
  // Only the animation that dominates the mix is heard; a mix equal to the threshold still counts
  // as the first.
  const bool second = F87(c.mix) > F87(TIMED_LENGTH_SCALE());
  const int32_t i = footstep_anim_index(set_addr, second ? c.second_animation : c.animation);
  if (i < 0) return;
  const F87 cur(second ? c.second_position : c.position), prev(second ? c.previous_second_position : c.previous_position);
  const F87 frame(set.footstep_frames[i]);
  // Positions moving from 10 to 13 play a step at frame 12, while 13 to 16 do not. A previous
  // position above the current one means the clip has looped, and then the frame is not compared.
  if (!(prev > cur) && !(prev <= frame && frame <= cur)) return;
  play_sound_set(round_robin_pick(set_addr + offsetof(MotionAnimSet, footstep_sounds)),
                 body + offsetof(EntityBase, position));
}

}  // namespace

void play_footstep_sound(uint32_t body, uint32_t ch, uint32_t set) { play_footstep_sound_impl(body, ch, set); }

// Takes the first matching case in a fixed order: animation hold, vertical drive, full drive with
// a drive input, ground contact, then airborne. Each case steers the same channel, and all of them
// meet again at the end, where the mix is clamped and the footstep is tested.
void motion_anim_stage_main(uint32_t body, uint32_t, uint32_t class_block, uint32_t axes) {
  Stage st{};
  st.body = body;
  st.clock = static_cast<uint32_t>(game_clock_ms());
  st.n = F87(K_FLOAT_ZERO());
  st.bf = F87(K_FLOAT_ONE());
  const F87 g(get_global_factor());
  EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  st.set = cb.motion_anim_set;
  if (!st.set) return;  // a class without its animation record has nothing to drive
  st.model = e.model;
  const MotionAnimSet& s = st.s();
  uint32_t stand = (e.flags & ENTITY_FLAG_ALT_STANCE) ? s.stand_alt : s.stand;
  // Tested after the alternative stance, so this stand animation wins when both flags are set.
  if (e.flags & ENTITY_FLAG_RUN_FLAGGED) stand = s.stand_b;
  const uint32_t walk = e.mode == 2 ? s.walk_mode2 : s.walk;
  st.player = handle_group(e.player_object) == PLAYER_GROUP;
  st.port = st.player ? camera_get_port(e.player_object) : 0;
  st.ch = model_get_base_channel(st.model);
  // The first pass has no channel yet. Filling both slots with the stand animation gives the pair
  // tests below a known start, and any mix then shows the same pose.
  if (!st.ch) {
    st.ch = model_play_anim(st.model, LOCOMOTION_PRIORITY);
    if (!st.ch) return;
    st.c().animation = st.c().second_animation = stand;
    st.c().flags = LOCOMOTION_CHANNEL_FLAGS;
    st.c().weight = 1.0f;
  }
  const MotionAxes f = motion_axes_read(axes);
  // Velocity is measured along the entity's own axes: row 2 is forward, row 0 sideways and row 1
  // vertical.
  const F87 fwd = motion_axis_speed(e.velocity, f.row[2]), side = motion_axis_speed(e.velocity, f.row[0]);
  const F87 vert = motion_axis_speed(e.velocity, f.row[1]);
  const F87 yaw(e.angular_velocity.y);
  const F87 n = st.n, bf = st.bf;
  if (e.flags & ENTITY_FLAG_LANDING) {
    // fetch_sub returns the old value, so the tick is taken off again to get the new one. The flag
    // falls only below zero: a timer of two ticks reaches one tick, then 0, and clears on the
    // third call.
    const int32_t left = std::atomic_ref<int32_t>(e.landing_timer_ms).fetch_sub(LANDING_TICK_MS) - LANDING_TICK_MS;
    if (left < 0) e.flags &= ~ENTITY_FLAG_LANDING;
  }
  const F87 drive_v(e.drive_vertical), drive_f(e.drive_forward), drive_l(e.drive_lateral);
  const uint32_t flags_word = body + offsetof(EntityBase, motion_flags);
  const F87 fwd_max = class_value(cb.forward_speed_max), lat_max = class_value(cb.lateral_speed_max);
  const F87 yaw_max = class_value(cb.yaw_rate_max), vscale = class_value(cb.vertical_anim_scale);
  // A hold leaves the channel's pair alone but still records the vertical drive in the motion
  // flags.
  if (e.flags & ENTITY_FLAG_ANIM_HOLD) {
    if (drive_v > n) locked_or32(flags_word, MOTION_FLAG_VERTICAL_DRIVE);
  } else if (drive_v > n) {
    st.axis_set(fwd, side, yaw, s.climb_centre, s.climb_reverse, s.climb_forward, s.climb_side_neg, s.climb_side_pos,
                fwd_max, lat_max * class_value(cb.full_drive_speed_scale), yaw_max, false);
    locked_or32(flags_word, MOTION_FLAG_VERTICAL_DRIVE);
    st.full_drive_rumble();
  } else if (F87(e.full_drive) > n && (!(drive_f == n) || !(drive_l == n))) {
    // The inputs only open this case; the measured speeds choose the direction, and equal speeds
    // go to the side.
    const bool forward_axis = abs87(side) < abs87(fwd);
    const uint32_t x = forward_axis ? (fwd < n ? s.full_drive_reverse : s.full_drive_forward)
                                    : (side < n ? s.full_drive_side_neg : s.full_drive_side_pos);
    st.switch_to(st.c().animation != x, x, x, SWITCH_AGE_MS, SWITCH_AGE_MS, F87(0.0f));
    st.full_drive_rumble();
  } else if (e.motion_flags & MOTION_FLAG_GROUND_CONTACT) {
    const F87 t1 = vscale * F87(LANDING_SPEED_LOW()), t2 = vscale * F87(LANDING_SPEED_HIGH());
    const F87 slow(LANDING_SLOW_FRACTION()), rise(RISE_LEVEL());
    // A landing needs contact that was absent on the previous tick and a fall faster than t1. The
    // entity must also be slow on both axes, or within its normal speeds with both drive inputs
    // below the rise level.
    const bool lands = !(e.motion_flags_prev & MOTION_FLAG_GROUND_CONTACT) && vert < -t1 &&
                       ((abs87(fwd) < fwd_max * slow && abs87(side) < lat_max * slow) ||
                        (abs87(fwd) <= fwd_max && abs87(side) <= lat_max && drive_f < rise && drive_l < rise));
    if (lands) {
      // A further touch-down while the last landing still runs starts nothing and leaves the
      // locomotion channel as it is.
      if (!(e.flags & ENTITY_FLAG_LANDING)) {
        // Maps the fall speed between the two limits to 0..1: with t1 = 4 and t2 = 12, a vertical
        // speed of -6 gives 0.25. Faster falls are held at 1, the heavy landing alone.
        F87 w = (-vert - t1) / (t2 - t1);
        if (w < n) w = F87(0.0f);
        else if (w > bf) w = F87(1.0f);
        e.flags |= ENTITY_FLAG_LANDING;
        // The landing plays at its own priority and its channel is not stored in ch, so later
        // ticks go on steering the locomotion channel.
        model_play_anim_pair(st.model, s.land_light, s.land_heavy, w.to_float(), LANDING_FADE_MS, LANDING_PRIORITY);
        // The light clip's length sets the timer whatever the blend is.
        guest_ref<EntityBase>(body).landing_timer_ms = vmf_duration(s.land_light);
        if (s.landing_sounds.count > 0)
          play_sound_set(round_robin_pick(st.set + offsetof(MotionAnimSet, landing_sounds)),
                         body + offsetof(EntityBase, position));
        // The product is cut to a whole number before it is taken from the base, so w = 0 passes
        // the base unchanged.
        st.rumble(VIBRATION_EFFECT_LANDING,
                  F87(static_cast<long double>(LANDING_RUMBLE_BASE)) - F87(static_cast<long double>(static_cast<int32_t>(
                                                                            (w * F87(LANDING_RUMBLE_SCALE())).v))));
      }
    } else if (abs87(side) * F87(DOMINANCE_FACTOR()) < abs87(fwd)) {
      // Forward speed now climbs a ladder of pairs: fast reverse, reverse walk to stand, stand to
      // walk, walk to run, run to sprint. Neighbouring pairs share an animation, which is what
      // lets some steps use a push instead of a new start.
      const F87 walk_top = class_value(s.walk_speed_top), run_top = class_value(s.run_speed_top);
      if (fwd < -class_value(cb.reverse_speed_max)) {
        if (st.c().animation != s.reverse_fast) {
          st.play(s.reverse_fast, s.reverse_walk, SWITCH_AGE_MS);
          // Sits inside the animation test, so the rumble is asked for at the change and not on
          // each tick of fast reverse.
          st.rumble(VIBRATION_EFFECT_FAST, fwd * F87(RUMBLE_REVERSE_SCALE()));
        }
        st.set_rate_blend(F87(0.0f));
      } else if (fwd < n) {
        if (st.c().animation != s.reverse_walk) {
          if (st.c().second_animation == walk) anim_channel_push_first(st.ch, s.reverse_walk);
          else st.play(s.reverse_walk, stand, SWITCH_AGE_MS);
        }
        // With a reverse walk speed of 2, a speed of -0.5 gives 0.75, mostly stand. Speeds beyond
        // the reverse walk speed fall below 0 and rely on the clamp at the end.
        st.set_rate_blend(fwd / class_value(s.reverse_walk_speed) + bf);
        st.stop_check();
      } else if (fwd <= walk_top) {
        if (st.c().second_animation != walk) {
          // Coming from reverse, stand is already the second slot; coming down from the run, walk
          // is already the first. Either way only the missing neighbour is pushed in.
          if (st.c().animation == s.reverse_walk) anim_channel_push_second(st.ch, walk);
          else if (st.c().second_animation == s.run) anim_channel_push_first(st.ch, stand);
          else st.play(stand, walk, SWITCH_AGE_MS);
        }
        st.set_rate_blend(fwd / walk_top);
        st.stop_check();
      } else if (fwd <= run_top) {
        if (st.c().second_animation != s.run) {
          if (st.c().second_animation == walk) anim_channel_push_second(st.ch, s.run);
          else st.play(walk, s.run, SWITCH_AGE_MS);
        }
        // The divisor cannot be zero here, since this case is reached only with walk_top < fwd <=
        // run_top. With limits 2 and 6, a speed of 3 gives u = 0.25.
        const F87 u = (fwd - walk_top) / (run_top - walk_top);
        st.c().mix = u.to_float();
        // Playback quickens with the blend: a gain of 0.4 at u = 0.25 gives 1.1. This is why
        // set_rate_blend, which resets the speed to 1, is not used here.
        st.c().speed = (class_value(s.run_rate_gain) * u + bf).to_float();
        st.stop_check();
      } else {
        if (st.c().second_animation != s.sprint) {
          st.play(s.run, s.sprint, SWITCH_AGE_MS);
          st.rumble(VIBRATION_EFFECT_FAST, fwd * F87(K_RUMBLE_SCALE()));
        }
        st.set_rate_blend(F87(1.0f));
      }
    } else if (abs87(side) > n) {
      const uint32_t sw = body + offsetof(EntityBase, motion_flags);
      // At exactly -lat_max the blended step below still applies, with a mix of 0.
      if (side < -lat_max) {
        if (st.switch_to(st.c().animation != s.side_fast_neg, s.side_fast_neg, s.side_neg, SWITCH_AGE_MS, SWITCH_AGE_MS,
                         F87(0.0f)))
          st.rumble(VIBRATION_EFFECT_FAST, side * F87(RUMBLE_REVERSE_SCALE()));
      } else if (side < n) {
        if (st.c().animation != s.side_neg) {
          const uint32_t b = st.c().second_animation;
          // A push fits only when stand holds the first slot and the second is stand or the
          // opposite step; any other pair is replaced with a fade.
          if (st.c().animation == stand && (b == stand || b == s.side_pos)) anim_channel_push_first(st.ch, s.side_neg);
          else st.play(s.side_neg, stand, SWITCH_AGE_MS);
        }
        st.set_rate_blend(side / lat_max + bf);
        guest_ref<uint32_t>(sw) |= MOTION_FLAG_SIDESTEP;
        st.stop_check();
      } else if (side < lat_max) {
        if (st.c().second_animation != s.side_pos) {
          const uint32_t a = st.c().animation;
          if (st.c().second_animation == stand && (a == stand || a == s.side_neg))
            anim_channel_push_second(st.ch, s.side_pos);
          else st.play(stand, s.side_pos, SWITCH_AGE_MS);
        }
        st.set_rate_blend(side / lat_max);
        guest_ref<uint32_t>(sw) |= MOTION_FLAG_SIDESTEP;
        // The fast step is the second slot on this side, so the test looks there and the blend is
        // 1, the mirror of the negative side. The rumble follows only a switch that really took
        // place.
        st.stop_check();
      } else if (st.switch_to(st.c().second_animation != s.side_fast_pos, s.side_pos, s.side_fast_pos, SWITCH_AGE_MS,
                              SWITCH_AGE_MS, F87(1.0f))) {
        st.rumble(VIBRATION_EFFECT_FAST, side * F87(K_RUMBLE_SCALE()));
      }
    } else {
      st.stop_check();
      const bool alt = e.flags & ENTITY_FLAG_ALT_STANCE;
      const uint32_t tn = alt ? s.turn_neg_alt : s.turn_neg, tp = alt ? s.turn_pos_alt : s.turn_pos;
      // Only a channel showing pure stand is pushed into a turn; swinging from one turn straight
      // to the other starts a new pair.
      const bool on_stand = st.c().animation == stand && st.c().second_animation == stand;
      if (yaw < n) {
        if (st.c().animation != tn) {
          if (on_stand) anim_channel_push_first(st.ch, tn);
          else st.play(tn, stand, SWITCH_AGE_MS);
        }
        st.set_rate_blend(yaw / yaw_max + bf);
      } else if (yaw > n) {
        if (st.c().second_animation != tp) {
          if (on_stand) anim_channel_push_second(st.ch, tp);
          else st.play(stand, tp, SWITCH_AGE_MS);
        }
        st.set_rate_blend(yaw / yaw_max);
      } else {
        // Without any yaw the channel returns to stand in both slots. If one slot already holds
        // it, a push replaces the turn; otherwise the pair is started afresh.
        if (st.c().animation == stand) {
          if (st.c().second_animation != stand) anim_channel_push_first(st.ch, stand);
        } else if (st.c().second_animation == stand) {
          anim_channel_push_second(st.ch, stand);
        } else {
          st.play(stand, stand, SWITCH_AGE_MS);
        }
        st.set_rate_blend(F87(0.0f));
      }
    }
  } else {
    // Weightless and not rising, the entity is posed by its lateral drive input rather than its
    // speed, with a small dead band around zero. The side poses wait for the channel's age, while
    // the neutral forward pose is taken at once.
    if ((g == n || (e.flags & ENTITY_FLAG_NO_GRAVITY)) && vert < F87(K_FLOAT_EPSILON())) {
      if (drive_l < F87(K_FLOAT_NEG_EPSILON()))
        st.switch_to(st.c().animation != s.full_drive_side_neg, s.full_drive_side_neg, s.full_drive_side_neg,
                     SWITCH_AGE_MS, SWITCH_AGE_MS, F87(0.0f));
      else if (drive_l > F87(K_FLOAT_EPSILON()))
        st.switch_to(st.c().animation != s.full_drive_side_pos, s.full_drive_side_pos, s.full_drive_side_pos,
                     SWITCH_AGE_MS, SWITCH_AGE_MS, F87(0.0f));
      else
        st.switch_to(st.c().animation != s.full_drive_forward, s.full_drive_forward, s.full_drive_forward, 0,
                     SWITCH_AGE_MS, F87(0.0f));
    } else if (vert < vscale * F87(AIR_BLEND_LEVEL())) {
      const F87 k(AIRBORNE_DRIVE_FACTOR());
      st.axis_set(fwd, side, yaw, s.air_centre, s.air_reverse, s.air_forward, s.air_side_neg, s.air_side_pos, fwd_max * k,
                  lat_max * k, yaw_max * k, true);
    } else if (vert > vscale * F87(RISE_LEVEL())) {
      // A vertical speed that passes neither this test nor the one before leaves the pair and its
      // mix as they were.
      st.switch_to(st.c().animation != s.rise, s.rise, s.rise, AIR_SWITCH_AGE_MS, SWITCH_AGE_MS, F87(0.0f));
    }
    st.stop_check();
  }
  if (F87(guest_ref<EntityBase>(body).full_drive) > n) locked_or32(flags_word, MOTION_FLAG_FULL_DRIVE);
  // The branches divide speeds by class limits without bounding the result, so a yaw at 1.5 times
  // its limit arrives as 1.5 and is held at 1 here.
  if (F87(st.c().mix) < n) st.c().mix = K_FLOAT_ZERO();
  else if (F87(st.c().mix) > bf) st.c().mix = K_FLOAT_ONE();
  // Runs last because it needs the channel finally chosen and its clamped mix to tell which
  // animation leads.
  if (st.player) play_footstep_sound(body, st.ch, st.set);
}
