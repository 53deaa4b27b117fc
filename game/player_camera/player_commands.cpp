// The command input that every pad-mapping mode routine runs before it writes the entity's
// control slots from the sticks.
#include "game/player_camera/player_commands.h"

#include <cmath>

#include "game/game_shell/frame_loop.h"
#include "game/math/float_pool.h"
#include "game/object_framework/message_record.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/x87.h"

namespace {
// Entity offsets the command input reads and writes.
constexpr uint32_t ENTITY_CONTROL_FIRST = offsetof(EntityBase, drive_forward), ENTITY_CONTROL_SLOTS = 4;
// The command input's action check reads the notify target word.
constexpr uint32_t ENTITY_HIT_POINTS = offsetof(EntityBase, hit_points),
                   ENTITY_ACTION_CHECK = offsetof(EntityBase, notify_target);

// Analog inputs and the converted 0/1 flags are compared with the image's rest value.

// The first request button that applies, in the order 0, 1 (on), 1 (off), 2; -1 for none. The
// two value-1 buttons also set the entity's first control slot.
int32_t request_pressed(const PadInputs& in, uint32_t entity) {
  if (!in.locked(5) && in.button(pad::REQ_0)) return 0;
  if (!in.locked(6) && in.button(pad::REQ_1_ON)) {
    guest_write<float>(entity + ENTITY_CONTROL_FIRST, 1.0f);
    return 1;
  }
  if (!in.locked(6) && in.button(pad::REQ_1_OFF)) {
    guest_write<float>(entity + ENTITY_CONTROL_FIRST, 0.0f);
    return 1;
  }
  if (!in.locked(7) && in.button(pad::REQ_2)) return 2;
  return -1;
}

void clear_control_slots(uint32_t entity) {
  for (uint32_t i = 0; i < ENTITY_CONTROL_SLOTS; ++i) guest_write<float>(entity + ENTITY_CONTROL_FIRST + 4 * i, 0.0f);
}

bool locked_control_used(const PadInputs& in) {
  const float x = in.f(pad::STICK_X), y = in.f(pad::STICK_Y);
  return (in.locked(5) && in.button(pad::REQ_0)) || (in.locked(6) && in.button(pad::REQ_1_ON)) ||
         (in.locked(7) && in.button(pad::REQ_2)) || (in.locked(0) && above(in.f(pad::CMD_A))) ||
         (in.locked(1) && above(in.f(pad::CMD_B))) || (in.locked(2) && in.button(pad::ACTION)) ||
         (in.locked(9) && above(in.f(pad::LOCKED_9))) || (in.locked(3) && in.deflected()) ||
         (in.locked(4) && (below(x) || above(x) || below(y) || above(y)));
}
}  // namespace

float neutral() { return K_FLOAT_ZERO(); }
bool above(float v) { return v > neutral(); }
bool below(float v) { return v < neutral(); }
float signed_square(float v) { return (F87(v) * F87(v < 0.0f ? -v : v)).to_float(); }
void fall_request_check(uint32_t handle, uint32_t entity, uint32_t mode_filter) {
  const F87 floor = F87(camera_class_statics().bounds_box[1]) + F87(AIM_TUNING.fall_margin);
  if (floor >= F87(guest_read<float>(entity + offsetof(EntityBase, position.y))))
    camera_send_1005(handle, FALL_REQUEST_VALUE, mode_filter);
}
void or_bits(uint32_t entity, uint32_t bits) { locked_or32(entity + ENTITY_FLAGS, bits); }

bool PadInputs::locked(uint32_t word) const {
  return locks && word < CONTROL_LOCK_WORDS && guest_read<uint32_t>(locks + 4 * word);
}
bool PadInputs::deflected() const {
  return std::fabs(f(pad::STICK_X)) > COMBO_THRESHOLD || std::fabs(f(pad::STICK_Y)) > COMBO_THRESHOLD;
}

void awareness_input(uint32_t& last_ms, const PadInputs& in, uint32_t camera, uint32_t entity, uint32_t now) {
  if (in.locked(3)) {
    last_ms = 0;
    return;
  }
  const bool held = above(in.f(pad::AUTO_A)) || above(in.f(pad::AUTO_B)) || above(in.f(pad::AUTO_C));
  if (!above(held ? 1.0f : 0.0f)) {
    last_ms = 0;
  } else if (now - last_ms > AWARENESS_INTERVAL_MS) {
    player_lock_cycle(camera, entity);
    last_ms = now;
  }
}

void stick_target_input(const PadInputs& in, uint32_t camera, uint32_t entity, uint32_t now) {
  if (in.locked(3) || !in.deflected()) {
    controller_at(camera).stick_repeat_active = 0;
    return;
  }
  const float x = in.f(pad::STICK_X), y = in.f(pad::STICK_Y);
  const bool free = !in.locked(4);
  const uint32_t x_neg = free && below(x), x_pos = free && above(x), y_pos = free && above(y), y_neg = free && below(y);
  const auto step = [&] {
    player_lock_choose_by_stick(camera, entity, static_cast<int32_t>(x_neg), static_cast<int32_t>(x_pos),
                                static_cast<int32_t>(y_pos), static_cast<int32_t>(y_neg), 1);
    CameraController& c = controller_at(camera);
    c.stick_step_time = now;
    c.stick_repeat_interval = STICK_REPEAT_MS;
  };
  if (!controller_at(camera).stick_repeat_active) {
    if (link_active(controller_at(camera).entity, entity)) {
      step();
      controller_at(camera).stick_repeat_active = 1;
    }
  } else if (now - controller_at(camera).stick_step_time > controller_at(camera).stick_repeat_interval) {
    step();
  }
}

PlayerCommandState& player_command_state(uint32_t controller_handle) {
  return player_camera_state().players[controller_handle && controller_handle == player_handle(1) ? 1 : 0];
}
SteppedDriveState& stepped_drive_state() { return player_camera_state().stepped; }
void player_commands_reset() {
  for (PlayerCommandState& s : player_camera_state().players) s = {};
  player_camera_state().stepped = {};
}

uint32_t pad_record(uint32_t pad_index) { return PAD_RECORDS_ADDR + PAD_RECORD_STRIDE * pad_index; }

void camera_send_request(uint32_t controller_handle, uint32_t value) {
  const uint32_t body = controller_body(controller_handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  guest_write<uint32_t>(data, value);
  // The entity reads the word as its own kind of request (a steady state, a weapon-mode step, ...).
  send_message(MSG_MODE_REQUEST, controller_handle, controller_at(body).entity, data, 4);
}

void camera_player_commands(uint32_t camera, uint32_t camera_handle, uint32_t entity) {
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  CameraController& c = controller_at(camera);
  const uint32_t port = controller_pad_index(c.port);
  const PadInputs in{pad_record(port), player_control_block()};
  // Hit points at or below the rest value stop everything; a NaN goes on.
  if (guest_read<float>(entity + ENTITY_HIT_POINTS) <= neutral()) return;
  PlayerCommandState& state = player_command_state(camera_handle);
  PendingRequest& latch = state.request;
  const bool latched_mode = c.mode_code == LATCHED_MODE_A || c.mode_code == LATCHED_MODE_B;

  if (!latched_mode) {
    const int32_t v = request_pressed(in, entity);
    if (v >= 0) camera_send_request(camera_handle, static_cast<uint32_t>(v));
  } else if (latch.armed) {
    if (now >= latch.deadline_ms) latch.armed = 0;
    else if (!in.locked(2) && in.button(pad::ACTION) && above(1.0f)) camera_send_request(camera_handle, latch.value);
  } else {
    const int32_t v = request_pressed(in, entity);
    if (v >= 0) latch = {1, now + REQUEST_WINDOW_MS, static_cast<uint32_t>(v)};
  }

  if (!in.locked(0) && above(in.f(pad::CMD_A))) or_bits(entity, CMD_BITS_A);
  if (!in.locked(1) && above(in.f(pad::CMD_B))) or_bits(entity, CMD_BITS_B);

  const float pressed = !in.locked(2) && in.button(pad::ACTION) ? 1.0f : 0.0f;
  if (above(pressed)) {
    if (latched_mode) {
      if (!latch.armed) camera_send_request(camera_handle, 3);
    } else if (!guest_read<uint32_t>(entity + ENTITY_ACTION_CHECK) || camera_target_ground_test(entity)) {
      or_bits(entity, CMD_BITS_ACTION);
    } else {
      sound_set_play_direct(action_refused_sound());
    }
  }

  awareness_input(state.awareness_last_ms, in, camera, entity, now);
  stick_target_input(in, camera, entity, now);

  publish_pad_words(port);
  if (in.button(pad::PAUSE) && !is_game_paused() && !camera_upper_calls().level_has_world() && !level_end_active()) {
    set_game_paused(1, port, 0);
    clear_control_slots(entity);
    return;
  }
  if (locked_control_used(in)) play_sound_set(locked_control_sound_pick(), entity + ENTITY_POSITION);
  clear_control_slots(entity);
}
