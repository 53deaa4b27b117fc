// Vibration effects.
#include "game/game_shell/vibration.h"

#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/math/random.h"
#include "game/usb_stack/usb_stack.h"
#include "runtime/log.h"

namespace {

uint32_t step_addr(uint32_t effect, uint32_t step) {
  return VIBRATION_EFFECT_TABLE_ADDR + (effect * VIBRATION_STEPS_PER_EFFECT + step) * sizeof(VibrationStep);
}
VibrationStep read_step(uint32_t effect, uint32_t step) { return guest_read<VibrationStep>(step_addr(effect, step)); }

// Effect ids and step indices come from game data: out of range, the effect is not run. An effect
// that runs off its table's end does so at each play: the line is kept from flooding the log.
bool valid(uint32_t effect, uint32_t step) {
  if (effect != 0 && effect < VIBRATION_EFFECT_COUNT && step < VIBRATION_STEPS_PER_EFFECT) return true;
  RateLimit& limit = game_shell_state().vibration_step_log;
  if (rate_first_then_pow2(limit, 1))
    log_line("[SHELL] vibration: effect %u step %u is outside the effect table; the effect stops (%llu times)", effect,
             step, static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
  return false;
}

// A motor setting: the value itself, or (negative) a random value in [min, max) drawn from the
// second random stream.
uint32_t motor_setting_value(int32_t setting) {
  if (setting >= 0) return static_cast<uint32_t>(setting);
  const uint32_t n = static_cast<uint32_t>(-static_cast<int64_t>(setting));
  const uint32_t lo = n & 0xFF, hi = (n >> 8) & 0xFF;
  const uint32_t r = random_int_b();
  // A row whose range is empty (max <= min) would divide by zero: it gives its minimum.
  if (hi <= lo) return lo;
  return lo + r % (hi - lo);
}

uint16_t motor_speed(uint32_t value, uint32_t scale, uint16_t floor) {
  const uint16_t v = static_cast<uint16_t>(value * scale);
  return v != 0 && v < floor ? floor : v;
}

void send(uint32_t port) {
  usb_input_set_state(pad_device_handle(port), vibration_port_addr(port) + offsetof(VibrationPort, feedback_status));
}

}  // namespace

VibrationState& vibration_state() { return game_shell_state().vibration; }

void vibration_start_effect(uint32_t port, uint32_t effect, uint32_t step, int32_t scale) {
  VibrationPort& p = vibration_port(port);
  p.effect = effect;
  p.scale = static_cast<uint32_t>(scale);
  p.effect_steps = step_addr(effect, 0);
  p.step = step;
  const int32_t d = read_step(effect, step).duration;
  p.countdown = d >= 0 ? d + 1 : d;
}

void vibration_apply_step(uint32_t port, uint32_t step, uint32_t effect, int32_t scale) {
  VibrationPort& p = vibration_port(port);
  if (scale >= 255) scale = 255;
  p.scale = scale > 0 ? static_cast<uint32_t>(scale) : 0;
  const VibrationStep e = read_step(effect, step);
  const uint16_t left = motor_speed(motor_setting_value(e.left_setting), p.scale, LEFT_MOTOR_FLOOR);
  const uint16_t right = motor_speed(motor_setting_value(e.right_setting), p.scale, RIGHT_MOTOR_FLOOR);
  if (!p.rumble_supported) return;
  p.left_motor = left;
  p.right_motor = right;
  p.send_pending = p.feedback_status == USB_STATUS_PENDING ? 1 : 0;
  if (pad_device_handle(port) && p.feedback_status != USB_STATUS_PENDING) send(port);
}

void vibration_rescale(uint32_t port, int32_t scale) {
  const VibrationPort& p = vibration_port(port);
  if (vibration_enabled_flag() && p.effect) vibration_apply_step(port, p.step, p.effect, scale);
}

void vibration_update_all() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) {
    VibrationPort& p = vibration_port(port);
    if (p.effect == 0) {
      if (vibration_state().stop_pending[port]) vibration_stop(port);
      continue;
    }
    bool again = true;
    for (;;) {
      if (!valid(p.effect, p.step)) {
        vibration_stop(port);
        break;
      }
      const VibrationStep e = read_step(p.effect, p.step);
      int64_t next = -1;
      switch (p.countdown) {
        case VIBRATION_LOOP:
          if (p.loop_count <= 0) {
            p.loop_count = e.left_setting;
            next = e.right_setting;
          } else if (--p.loop_count == 0) {
            next = p.step + 1;
          } else {
            next = e.right_setting;
          }
          break;
        case VIBRATION_STOP:
          vibration_stop(port);
          again = false;
          break;
        case VIBRATION_HOLD:
          again = false;
          break;
        default:
          if (--p.countdown != 0) again = false;
          else next = p.step + 1;
          break;
      }
      if (p.send_pending && p.feedback_status != USB_STATUS_PENDING && pad_device_handle(port)) {
        send(port);
        p.send_pending = 0;
      }
      if (next < 0) break;
      const uint32_t effect = p.effect;
      if (!valid(effect, static_cast<uint32_t>(next))) {
        vibration_stop(port);
        break;
      }
      vibration_start_effect(port, effect, static_cast<uint32_t>(next), static_cast<int32_t>(p.scale));
      if (p.countdown >= 0) {
        vibration_apply_step(port, static_cast<uint32_t>(next), effect, static_cast<int32_t>(p.scale));
        break;
      }
      if (!again) break;
    }
  }
}

void vibration_play(uint32_t port, uint32_t effect, int32_t scale) {
  if (!vibration_enabled_flag() || port >= PAD_PORTS) return;
  VibrationPort& p = vibration_port(port);
  if (p.effect && p.effect != effect) vibration_stop(port);
  if (effect == 0) return;
  if (p.effect == effect) {
    vibration_rescale(port, scale);
    return;
  }
  if (!valid(effect, 0)) return;
  vibration_start_effect(port, effect, 0, scale);
  vibration_apply_step(port, 0, effect, scale);
}

void vibration_stop(uint32_t port) {
  if (port >= PAD_PORTS) return;
  VibrationPort& p = vibration_port(port);
  p.effect = p.scale = p.step = p.effect_steps = 0;
  p.loop_count = 0;
  p.send_pending = 0;
  p.countdown = VIBRATION_HOLD;
  if (p.rumble_supported && pad_device_handle(port)) {
    if (p.feedback_status == USB_STATUS_PENDING) {
      vibration_state().stop_pending[port] = 1;
    } else {
      p.left_motor = p.right_motor = 0;
      send(port);
      vibration_state().stop_pending[port] = 0;
    }
  }
}

void vibration_stop_all() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) vibration_stop(port);
}

uint32_t set_vibration_enabled(uint32_t flag) {
  // One line per switch (the controller options' choice, a level's start and end set it again).
  if ((vibration_enabled_flag() != 0) != (flag != 0)) log_line("[PAD] vibration %s", flag ? "on" : "off");
  vibration_enabled_flag() = flag;
  if (!flag) vibration_stop_all();
  return flag;
}

uint32_t vibration_enabled() { return vibration_enabled_flag(); }

uint32_t vibration_current_effect(uint32_t port) {
  if (!vibration_enabled_flag() || port >= PAD_PORTS) return 0;
  return vibration_port(port).effect;
}

uint32_t vibration_is_playing(uint32_t port) {
  return vibration_enabled_flag() && port < PAD_PORTS && vibration_port(port).effect ? 1 : 0;
}

uint32_t vibration_effect_marked(uint32_t effect) {
  return effect >= 1 && effect <= 11 ? VIBRATION_MARKED_EFFECTS[effect - 1] : 0;
}

void reset_vibration_ports() {
  std::memset(g2h(VIBRATION_PORTS_ADDR), 0, 4 * sizeof(VibrationPort));
  vibration_enabled_flag() = 1;
}

uint32_t vibration_port_refresh(uint32_t port) {
  const uint32_t h = pad_device_handle(port);
  if (!h) return 0;
  VibrationPort& p = vibration_port(port);
  usb_input_get_capabilities(h, vibration_port_addr(port) + offsetof(VibrationPort, caps_subtype));
  p.rumble_supported = p.caps_left_motor && p.caps_right_motor ? 1 : 0;
  return p.rumble_supported;
}
