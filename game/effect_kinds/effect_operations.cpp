// Effect instance operations
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_state.h"
#include "game/effect_kinds/point_pool.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/resources/package_records.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

// Sizes, restarts, stops, pauses and feeds a live effect by editing its guest record. The
// operations share the flags, the age and the two time stamps; those that set an effect going
// finish by registering its handle as a timed resource, after the record is ready.
EffectInstance& effect_at(uint32_t record) { return guest_ref<EffectInstance>(record); }
uint32_t now_ms() { return guest_read<uint32_t>(GAME_CLOCK_MS_ADDR); }

// The record of a handle the operations are given, or 0 with one log line: every caller is to
// pass a live effect, so another handle is a fault that does nothing.
uint32_t effect_or_report(uint32_t handle, const char* who) {
  const uint32_t record = effect_of(handle);
  if (record == 0 && rate_first_then_pow2(effect_kinds_state().logs.bad_handle, 4))
    log_line("[EFFECT] %s: handle 0x%08X names no effect; ignored", who, handle);
  return record;
}

}  // namespace

void effect_set_point_count(uint32_t handle, int32_t count) {
  const uint32_t record = effect_or_report(handle, "effect_set_point_count");
  if (record == 0) return;
  if (count < 1 && rate_first_then_pow2(effect_kinds_state().logs.bad_count, 4))
    log_line("[EFFECT] effect 0x%08X: a pool of %d points has no room; it holds one", handle, count);
  EffectInstance& e = effect_at(record);
  pool_resize<EffectPoint>(e.points, e.point_capacity, e.free_list, e.live_count, count);
  // effect_restart stamps the clock for a burst effect only at age 0, so this reset makes a
  // following restart begin afresh.
  e.age_ms = 0;
}

void effect_restart(uint32_t handle) {
  const uint32_t record = effect_or_report(handle, "effect_restart");
  if (record == 0) return;
  EffectInstance& e = effect_at(record);
  e.flags &= ~EFFECT_STOPPED;
  if (!(e.flags & EFFECT_BURST)) {
    e.age_ms = 0;
    e.last_update_ms = e.last_emit_ms = now_ms();
  } else {
    // A burst that has already aged keeps its age and time stamps and just gets another burst
    // pending.
    e.flags |= EFFECT_BURST_PENDING;
    if (e.age_ms == 0) e.last_update_ms = e.last_emit_ms = now_ms();
  }
  // Displacement measured from last_position starts at zero, whatever the effect moved before the
  // restart.
  e.last_position = e.head.position;
  if (!(e.flags & EFFECT_TRACK_BOUNDS)) effect_static_bounds(handle);
  register_timed_resource(handle, 0);
}

// Unlike its neighbours, ignores a dead handle without logging. The flag holds until
// effect_restart clears it.
void effect_set_flag20(uint32_t handle) {
  if (const uint32_t record = effect_of(handle)) effect_at(record).flags |= EFFECT_STOPPED;
}

void effect_reset_points(uint32_t handle) {
  const uint32_t record = effect_or_report(handle, "effect_reset_points");
  if (record == 0) return;
  // Resizing to the same capacity comes first because it zeroes the age that effect_restart tests.
  effect_set_point_count(handle, effect_at(record).point_capacity);
  effect_restart(handle);
}

void effect_trigger(uint32_t handle, int32_t pause) {
  const uint32_t record = effect_or_report(handle, "effect_trigger");
  if (record == 0) return;
  EffectInstance& e = effect_at(record);
  if (pause != 0) {
    // last_update_ms does not move on a pause, so a second pause would add the same span to the
    // age again.
    if (e.flags & EFFECT_PAUSED) return;
    e.flags |= EFFECT_PAUSED;
    // Banks the time since the last update: age 1000, last update 5000, now 5020 gives 1020.
    e.age_ms += now_ms() - e.last_update_ms;
    return;
  }
  if (!(e.flags & EFFECT_PAUSED)) return;
  e.flags &= ~EFFECT_PAUSED;
  // Restamping leaves the paused interval out of the age.
  e.last_update_ms = e.last_emit_ms = now_ms();
  register_timed_resource(handle, 0);
}

void effect_emit(uint32_t handle, uint32_t unused, uint32_t position, uint32_t velocity, float size) {
  const uint32_t record = effect_or_report(handle, "effect_emit");
  if (record == 0) return;
  effect_emit_point(record, guest_read<Vec3>(position), unused, guest_read<Vec3>(velocity), size);
  register_timed_resource(handle, 0);
}
