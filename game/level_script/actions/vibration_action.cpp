// Vibration action: switches controller vibration off, or, when the player's setting allows it,
// on with one effect on its port; it never becomes done, so it acts on every execution.
#include "game/game_shell/vibration.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

namespace {
VibrationActionBody& action(uint32_t body) { return guest_ref<VibrationActionBody>(body); }
}  // namespace

void action34_init_fields(uint32_t body) { action(body).enabled = 1; }

void action34_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  uint32_t w[3] = {};
  for (uint32_t& v : w) stream_take_u32(stream, v);
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  action(body).effect = w[0];
  action(body).effect_param = w[1];
  action(body).enabled = w[2];
}

void action34_execute(uint32_t, uint32_t body) {
  const VibrationActionBody a = guest_read<VibrationActionBody>(body);
  if (!a.enabled) {
    set_vibration_enabled(0);
  } else if (guest_read<uint32_t>(VIBRATION_OPTION_ADDR)) {
    set_vibration_enabled(1);
    if (a.effect) vibration_play(static_cast<uint32_t>(a.port), a.effect, static_cast<int32_t>(a.effect_param));
  }
}

void action34_describe(uint32_t, uint32_t body, uint32_t buffer) {
  const VibrationActionBody& a = action(body);
  if (a.enabled)
    action_describe_line(buffer, "effect %u on port %d, %u", a.effect, a.port, a.effect_param);
  else
    action_describe_line(buffer, "Vibration is off");
}
