// Menu direction input
// The direction reading that the menu screens share: behind a 24 ms input gate, a direction is
// taken on its press edge at once and, while it stays held, again each time a 495 ms repeat time
// has passed. The screens differ only in what they do around it (whether a closed gate ends their
// update, and whether their time runs on while the game is paused), which their callers decide.
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/screens/chooser_menus/chooser_menus.h"

namespace {

constexpr uint32_t INPUT_GATE_MS = 24, REPEAT_MS = 495, PAUSED_STEP_MS = 33;
constexpr uint32_t PORTS = 4;

struct Directions {
  bool up, down, left, right;
};

// The press edges of one pad: a D-pad edge, or a stick leaving its dead zone with the sign of its
// value against the threshold.
Directions fresh(const PadRecord& p, float t) {
  return {p.pressed[PAD_DPAD_UP] || (p.pressed[PAD_LEFT_Y] && p.value[PAD_LEFT_Y] > t),
          p.pressed[PAD_DPAD_DOWN] || (p.pressed[PAD_LEFT_Y] && p.value[PAD_LEFT_Y] < t),
          p.pressed[PAD_DPAD_LEFT] || (p.pressed[PAD_LEFT_X] && p.value[PAD_LEFT_X] < t),
          p.pressed[PAD_DPAD_RIGHT] || (p.pressed[PAD_LEFT_X] && p.value[PAD_LEFT_X] > t)};
}

// The held state of one pad: the D-pad byte of the previous poll, the stick's value of this one.
Directions held(const PadRecord& p, float t) {
  return {p.prev_raw.b[PAD_DPAD_UP] != 0 || p.value[PAD_LEFT_Y] > t,
          p.prev_raw.b[PAD_DPAD_DOWN] != 0 || p.value[PAD_LEFT_Y] < t,
          p.prev_raw.b[PAD_DPAD_LEFT] != 0 || p.value[PAD_LEFT_X] < t,
          p.prev_raw.b[PAD_DPAD_RIGHT] != 0 || p.value[PAD_LEFT_X] > t};
}

// One test over the controlling port, or over each of the four when it is negative.
template <class Test>
Directions over_ports(int32_t port, Test test) {
  Directions d{};
  const uint32_t first = port < 0 ? 0 : static_cast<uint32_t>(port);
  const uint32_t last = port < 0 ? PORTS : first + 1;
  if (last > PORTS) return d;
  for (uint32_t k = first; k < last; ++k) {
    const Directions one = test(pad_record_ref(k));
    d.up |= one.up;
    d.down |= one.down;
    d.left |= one.left;
    d.right |= one.right;
  }
  return d;
}

}  // namespace

bool menu_pad_pressed(int32_t port, uint32_t channel) {
  if (channel >= PAD_CHANNELS) return false;
  const uint32_t first = port < 0 ? 0 : static_cast<uint32_t>(port);
  const uint32_t last = port < 0 ? PORTS : first + 1;
  if (last > PORTS) return false;
  for (uint32_t k = first; k < last; ++k)
    if (pad_record_ref(k).pressed[channel]) return true;
  return false;
}

MenuDirections read_menu_directions(int32_t port, uint32_t now, const MenuDirectionWords& words, bool vertical_only) {
  MenuDirections out;
  uint32_t& gate = guest_ref<uint32_t>(words.input_gate);
  if (gate >= now) return out;
  gate = now + INPUT_GATE_MS;
  out.gate_open = true;
  const float t = K_FLOAT_ZERO();
  uint32_t& repeat = guest_ref<uint32_t>(words.repeat_time);
  auto axes = [vertical_only](Directions d) {
    if (vertical_only) d.left = d.right = false;
    return d;
  };
  Directions d = axes(over_ports(port, [t](const PadRecord& p) { return fresh(p, t); }));
  if (d.up || d.down || d.left || d.right || (words.unarmed_repeat_waits && repeat == 0)) {
    repeat = now + REPEAT_MS;
  } else if (repeat < now) {
    // Renewed whether or not anything is held.
    repeat = now + REPEAT_MS;
    d = axes(over_ports(port, [t](const PadRecord& p) { return held(p, t); }));
    out.repeated = true;
  }
  out.up = d.up;
  out.down = d.down;
  out.left = d.left;
  out.right = d.right;
  return out;
}

uint32_t menu_time(uint32_t time, uint32_t paused_updates, bool reset_when_running) {
  return menu_time_counted(time, guest_ref<uint32_t>(paused_updates), reset_when_running);
}

uint32_t menu_time_counted(uint32_t time, uint32_t& count, bool reset_when_running) {
  if (!is_game_paused()) {
    if (reset_when_running) count = 0;
    return time;
  }
  count += 1;
  return time + PAUSED_STEP_MS * count;
}
