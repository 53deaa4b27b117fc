// The aiming mode: the triggers zoom, one stick pitches the view and turns the entity, two
// inputs charge a shot that recoils on release, and the shared awareness, target-stepping,
// pause and command-bit inputs; a fall below the level box sets the entity's command bit.
#include <cmath>

#include "game/game_shell/frame_loop.h"
#include "game/math/random.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/invert_options.h"
#include "game/player_camera/player_camera_state.h"
#include "game/player_camera/player_commands.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {
// Turns pad input into a zoom, a view pitch and an entity turn by way of rates that are kept from
// step to step, clamped, added to their value and then damped. Zoom is worked out first because it
// weakens the gain of the pitch and yaw that follow. Charging builds a value on the entity; its
// release sets command bits and stores two kicks, which the pitch and yaw of later steps add and
// let decay. The level box that the fall check reads is kept here too, in statics shared by all
// controllers.
constexpr uint32_t ENTITY_POSITION_Y = offsetof(EntityBase, position.y),
                   ENTITY_TURN = offsetof(EntityBase, angular_demand);
constexpr uint32_t ENTITY_CHARGE_LIMIT = offsetof(EntityBase, primary_supply),
                   ENTITY_HIT_POINTS = offsetof(EntityBase, hit_points);
constexpr uint32_t ENTITY_SHOT_CHARGE = offsetof(EntityBase, charge);
constexpr uint32_t CLASS_CHARGE_NORMALISER = offsetof(EntityClassBlock, primary_supply_max);
// Byte offsets of floats in the pad record.
constexpr uint32_t PAD_YAW = 0x00, PAD_PITCH = 0x08, PAD_ZOOM_OUT = 0x28, PAD_ZOOM_IN = 0x30;
constexpr uint32_t AIM_CONTROL_SLOTS = 3;

F87 magnitude(F87 v) { return v < F87(0.0f) ? -v : v; }
// A rate, kick or turn below the threshold in magnitude becomes 0.
float settle(F87 v) { return magnitude(v) < F87(AIM_TUNING.press_threshold) ? 0.0f : v.to_float(); }
// Both limits are themselves allowed results.
F87 clamp(F87 v, float low, float high) {
  if (v < F87(low)) return F87(low);
  if (v > F87(high)) return F87(high);
  return v;
}
// (1 - k x zoom): how much of an input's gain is left at the current zoom.
F87 falloff(float k, float zoom) { return F87(AIM_TUNING.full_press) - F87(k) * F87(zoom); }

// The charge as a share of the class's normaliser; a normaliser that is 0 or not finite gives 0
// (with a line), where the division would send an infinity or NaN on into the vibration.
F87 charge_share(uint32_t entity, float charge) {
  const uint32_t block = guest_read<uint32_t>(entity + ENTITY_CLASS);
  // The class block's field holds the address of the normaliser, not the number, hence the two
  // reads. A missing block counts as a normaliser of 0.
  const float n = block ? guest_read<float>(guest_read<uint32_t>(block + CLASS_CHARGE_NORMALISER)) : 0.0f;
  if (n == 0.0f || !std::isfinite(n)) {
    if (rate_first_then_pow2(player_camera_state().logs.bad_normaliser, 4))
      log_line("[CAMERA] aiming: the entity class's charge normaliser is %g; the charge counts as 0", double(n));
    return F87(0.0f);
  }
  return F87(charge) / F87(n);
}

// Truncation toward zero into the vibration parameter; out-of-range values are pinned.
int32_t vibration_parameter(F87 v) {
  const double d = static_cast<double>(v.to_float());
  // Written as a negated test so that NaN lands here as well and becomes 0. Both range tests must
  // come before the cast, which is undefined for a value an int32_t can't hold. In range, 12.9
  // gives 12 and -12.9 gives -12.
  if (!(d > -2147483648.0)) return d != d ? 0 : INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

// Only the gain part shrinks with charge, chance and zoom; the base is applied in full even for a
// tiny charge.
F87 kick(float base, float gain, float share_times_random, float zoom) {
  return F87(base) + F87(gain) * (F87(share_times_random) * falloff(AIM_TUNING.kick_falloff, zoom));
}
// Compares with COMBO_THRESHOLD, which also caps the yaw rate and sets the combination mode's
// limits, so changing that constant shifts the odds of the sign too.
F87 random_sign() { return random_float() >= F87(COMBO_THRESHOLD) ? F87(1.0f) : F87(-1.0f); }
}  // namespace

// Runs one step of the mode. Without a live controller, or an entity with hit points above
// neutral, it returns before writing anything, so the entity's inputs stay as they were.
void camera_mode_aim(uint32_t handle) {
  const AimTuning& k = AIM_TUNING;
  const uint32_t camera = controller_body(handle);
  if (!camera) return;
  const uint32_t entity = controller_at(camera).entity ? resolve_handle(controller_at(camera).entity) : 0;
  if (!entity || !(guest_read<float>(entity + ENTITY_HIT_POINTS) > neutral())) return;
  const uint32_t port = controller_pad_index(controller_at(camera).port);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  // Clears three consecutive floats from drive_forward on, so drive left by another mode doesn't
  // keep moving the entity while it aims.
  for (uint32_t i = 0; i < AIM_CONTROL_SLOTS; ++i) guest_write<float>(entity + offsetof(EntityBase, drive_forward) + 4 * i, 0.0f);
  const PadInputs in{pad_record(port), player_control_block()};
  const uint32_t view = controller_view(camera);

  {  // zoom
    CameraController& c = controller_at(camera);
    // The rate from before this step's input, kept so it can be put back if the zoom runs into a
    // limit.
    const F87 a = c.aim_zoom_rate;
    const F87 r = in.f(PAD_ZOOM_IN), l = in.f(PAD_ZOOM_OUT);
    const F87 u = magnitude(r - l) * r - l;
    const F87 v = clamp(a + F87(k.zoom_gain) * (u * falloff(k.zoom_falloff, c.aim_zoom)), k.zoom_rate_min, k.zoom_rate_max);
    c.aim_zoom_rate = v.to_float();
    const F87 z = F87(c.aim_zoom) + F87(c.aim_zoom_rate);
    c.aim_zoom = z.to_float();
    // Past either end the zoom is pinned to 0 or 1 and the rate drops this step's input, so
    // pushing against the stop does not build up speed.
    if (z < F87(neutral())) {
      c.aim_zoom = 0.0f;
      c.aim_zoom_rate = a.to_float();
    } else if (z > F87(k.full_press)) {
      c.aim_zoom = 1.0f;
      c.aim_zoom_rate = a.to_float();
    }
    // settle turns a small leftover rate into exactly 0, so the zoom comes to rest instead of
    // creeping.
    c.aim_zoom_rate = settle(F87(k.rate_damping) * c.aim_zoom_rate);
  }
  // Squares the stick but keeps its sign, for finer control near the centre: 0.5 gives 0.25 and
  // -0.5 gives -0.25.
  F87 q = F87(in.f(PAD_PITCH)) * magnitude(in.f(PAD_PITCH));
  if (invert_b_option()) q = -q;
  // Uses the zoom just updated: zoom 0 gives fov_wide, zoom 1 gives fov_wide less the whole span.
  camera_set_projection_default(view, (F87(k.fov_wide) - F87(k.fov_zoom_span) * F87(controller_at(camera).aim_zoom)).to_float());
  {  // pitch
    CameraController& c = controller_at(camera);
    const F87 a = c.aim_pitch_rate;
    const F87 v = clamp(a + F87(k.pitch_gain) * (q * falloff(k.turn_falloff, c.aim_zoom)), k.pitch_rate_min, k.pitch_rate_max);
    c.aim_pitch_rate = v.to_float();
    const F87 kick_now = c.aim_pitch_kick;
    // The rate is subtracted while the kick is added, so a positive rate lowers aim_pitch and a
    // positive kick raises it.
    const F87 x = F87(c.aim_pitch) - F87(c.aim_pitch_rate) + kick_now;
    c.aim_pitch = x.to_float();
    // This step has already used the full kick; what is stored is the decayed remainder for the
    // next one, or 0 once the kick is below the threshold.
    c.aim_pitch_kick = magnitude(kick_now) < F87(k.press_threshold) ? 0.0f : (kick_now * F87(c.aim_kick_decay)).to_float();
    if (x < F87(k.combo_factor)) {
      c.aim_pitch = -1.0f;
      c.aim_pitch_rate = a.to_float();
    } else if (x > F87(k.full_press)) {
      c.aim_pitch = 1.0f;
      c.aim_pitch_rate = a.to_float();
    }
    c.aim_pitch_rate = settle(F87(k.rate_damping) * F87(c.aim_pitch_rate));
  }
  // fall_margin scales the tilt here and is also the height margin of the fall check below, so a
  // new value changes both.
  camera_set_tilt(view, (F87(k.fall_margin) * F87(controller_at(camera).aim_pitch)).to_float());
  {  // yaw
    CameraController& c = controller_at(camera);
    // Unlike zoom and pitch, the running yaw value is kept in the entity, not the controller.
    const float y0 = guest_read<float>(entity + ENTITY_TURN);
    const F87 s = F87(in.f(PAD_YAW)) * magnitude(in.f(PAD_YAW));
    const F87 v = clamp(F87(c.aim_yaw_rate) + F87(k.yaw_gain) * (s * falloff(k.turn_falloff, c.aim_zoom)), k.yaw_rate_min,
                        COMBO_THRESHOLD);
    c.aim_yaw_rate = v.to_float();
    const F87 kick_now = c.aim_yaw_kick;
    const F87 w = F87(y0) + F87(c.aim_yaw_rate) + kick_now;
    guest_write<float>(entity + ENTITY_TURN, w.to_float());
    c.aim_yaw_kick = magnitude(kick_now) < F87(k.press_threshold) ? 0.0f : (kick_now * F87(c.aim_kick_decay)).to_float();
    if (w < F87(k.combo_factor)) {
      // At a limit the yaw rate takes the turn this step began with, where zoom and pitch go back
      // to their earlier rate.
      c.aim_yaw_rate = y0;
      guest_write<float>(entity + ENTITY_TURN, -1.0f);
    } else if (w > F87(k.full_press)) {
      c.aim_yaw_rate = y0;
      guest_write<float>(entity + ENTITY_TURN, 1.0f);
    }
    c.aim_yaw_rate = settle(F87(k.yaw_damping) * F87(c.aim_yaw_rate));
    // The turn is damped as well as its rate, after the limits, so it fades to exactly 0 once
    // stick and kick are gone.
    guest_write<float>(entity + ENTITY_TURN, settle(F87(k.yaw_damping) * F87(guest_read<float>(entity + ENTITY_TURN))));
  }
  {  // charge and shot
    // Each of the two inputs has its own lock. Locking the one being held counts as letting go,
    // and so fires the shot.
    const bool charging = (!in.locked(0) && above(in.f(pad::CMD_A))) || (!in.locked(1) && above(in.f(pad::CMD_B)));
    const float charge = guest_read<float>(entity + ENTITY_SHOT_CHARGE);
    if (charging) {
      // The step is added once per call and is not scaled by elapsed time.
      F87 c = F87(charge) + F87(K_AIM_CHARGE_STEP());
      const float limit = guest_read<float>(entity + ENTITY_CHARGE_LIMIT);
      // The entity's primary supply caps the charge. With a supply of 0 the charge stays at 0, and
      // letting go then fires nothing.
      if (c > F87(limit)) c = limit;
      guest_write<float>(entity + ENTITY_SHOT_CHARGE, c.to_float());
      vibration_play(port, AIM_VIBRATION_EFFECT,
                     vibration_parameter(F87(k.vibration_scale) * charge_share(entity, c.to_float())));
    } else if (charge > neutral()) {
      or_bits(entity, CMD_BITS_A);
      const F87 share = charge_share(entity, charge);
      const float zoom = controller_at(camera).aim_zoom;
      // Four draws in a fixed order: pitch sign, pitch amount, yaw sign, yaw amount. Separate
      // statements keep that order; merging them could change which draw goes where.
      const F87 s1 = random_sign();
      const F87 pitch_kick = s1 * kick(k.pitch_kick_base, k.zoom_gain, (random_float() * share).to_float(), zoom);
      const F87 s2 = random_sign();
      const F87 yaw_kick = s2 * kick(k.yaw_kick_base, k.yaw_kick_gain, (random_float() * share).to_float(), zoom);
      CameraController& c = controller_at(camera);
      // Pitch and yaw have already run in this step, so the kicks first show in the next one.
      c.aim_pitch_kick = pitch_kick.to_float();
      c.aim_yaw_kick = yaw_kick.to_float();
      // One decay factor serves both kicks: the base alone at zoom 0, plus yaw_gain at zoom 1.
      // yaw_gain is also the stick's gain in the yaw step.
      c.aim_kick_decay = (F87(k.kick_decay_base) + F87(k.yaw_gain) * F87(zoom)).to_float();
      // The shot has been released: the charge starts again from nothing, or every later step
      // without a charge input would fire again.
      guest_write<float>(entity + ENTITY_SHOT_CHARGE, 0.0f);
    }
  }
  awareness_input(player_command_state(handle).aim_awareness_last_ms, in, camera, entity, now);
  stick_target_input(in, camera, entity, now);
  if (in.button(pad::PAUSE) && !is_game_paused() && !camera_upper_calls().level_has_world())
    set_game_paused(1, port, 0);
  if (above(!in.locked(2) && in.button(pad::ACTION) ? 1.0f : 0.0f)) or_bits(entity, CMD_BITS_ACTION);
  // bounds_box[1] is the box's lowest y. Being at or below that plus the margin sets the same
  // command bits as the action button.
  const F87 floor = F87(k.fall_margin) + F87(camera_class_statics().bounds_box[1]);
  if (F87(guest_read<float>(entity + ENTITY_POSITION_Y)) <= floor) or_bits(entity, CMD_BITS_ACTION);
}

CameraClassStatics& camera_class_statics() { return player_camera_state().class_statics; }
// Called at class load. Entries 0 to 2 are the low corner and 3 to 5 the high one, so the box
// starts at its full extent around the origin.
void camera_class_statics_reset() {
  for (int i = 0; i < 3; ++i) {
    camera_class_statics().bounds_box[i] = -CAMERA_BOUNDS_EXTENT;
    camera_class_statics().bounds_box[3 + i] = CAMERA_BOUNDS_EXTENT;
  }
  camera_class_statics().bounds_margin = 0.0f;
}
