// bps operations and particle pool
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_state.h"
#include "game/effect_kinds/point_pool.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

// Carries out the game's calls on a particle system. Handles are resolved to a guest-memory record
// through bps_of, and except in bps_set_flag20 an unknown handle is logged at a limited rate and
// ignored. Starting and single emission also register the handle as a timed resource, so that
// bps_timed_update can move the particles. A restart is a pool resize to the present size followed
// by a trigger, in that order.
ParticleSystem& system_at(uint32_t record) { return guest_ref<ParticleSystem>(record); }

// The record of a handle the operations are given, or 0 with one log line (a fault that does
// nothing).
uint32_t system_or_report(uint32_t handle, const char* who) {
  const uint32_t record = bps_of(handle);
  if (record == 0 && rate_first_then_pow2(effect_kinds_state().logs.bad_handle, 4))
    log_line("[EFFECT] %s: handle 0x%08X names no particle system; ignored", who, handle);
  return record;
}

}  // namespace

void bps_set_definition(uint32_t handle, uint32_t material) {
  const uint32_t record = system_or_report(handle, "bps_set_definition");
  if (record == 0) return;
  // The new reference is taken before the old one is released, so setting the material already
  // held cannot drop its last reference in between.
  add_ref_resource(material);
  release_resource(system_at(record).material);
  system_at(record).material = material;
}

void bps_set_max_particles(uint32_t handle, int32_t count) {
  const uint32_t record = system_or_report(handle, "bps_set_max_particles");
  if (record == 0) return;
  if (count < 1 && rate_first_then_pow2(effect_kinds_state().logs.bad_count, 4))
    log_line("[EFFECT] bps 0x%08X: a pool of %d particles has no room; it holds one", handle, count);
  ParticleSystem& s = system_at(record);
  pool_resize<Particle>(s.particles, s.max_particles, s.free_list, s.live_count, count);
  // A zero age also makes the next bps_trigger of a burst system restamp its clocks.
  s.age_ms = 0;
}

void bps_rebuild_free_list(uint32_t record) {
  ParticleSystem& s = system_at(record);
  if (s.particles == 0) return;
  int32_t capacity = s.max_particles;
  pool_resize<Particle>(s.particles, capacity, s.free_list, s.live_count, s.max_particles);
}

// A continuous system starts afresh on each trigger. A burst system is only armed here;
// bps_timed_update emits the burst and clears the pending flag.
void bps_trigger(uint32_t handle) {
  const uint32_t record = system_or_report(handle, "bps_trigger");
  if (record == 0) return;
  ParticleSystem& s = system_at(record);
  s.flags &= ~PS_STOPPED;
  const uint32_t now = guest_read<uint32_t>(GAME_CLOCK_MS_ADDR);
  if (!(s.flags & PS_BURST)) {
    s.age_ms = 0;
    s.last_update_ms = s.last_emit_ms = now;
  } else {
    s.flags |= PS_BURST_PENDING;
    // A burst triggered again while its age runs keeps its age and clocks, and only gains another
    // pending burst.
    if (s.age_ms == 0) s.last_update_ms = s.last_emit_ms = now;
  }
  s.last_position = s.head.position;
  // Systems that track their bounds are skipped because bps_timed_update refits theirs from the
  // live particles.
  if (!(s.flags & PS_TRACK_BOUNDS)) bps_static_bounds(handle);
  register_timed_resource(handle, 0);
}

void bps_restart(uint32_t handle) {
  const uint32_t record = system_or_report(handle, "bps_restart");
  if (record == 0) return;
  bps_set_max_particles(handle, system_at(record).max_particles);
  bps_trigger(handle);
}

// Stops emission but not the system: particles already live keep moving until their time runs out,
// and bps_trigger clears the flag.
void bps_set_flag20(uint32_t handle) {
  if (const uint32_t record = bps_of(handle)) system_at(record).flags |= PS_STOPPED;
}

void bps_set_collision_callback(uint32_t handle, uint32_t callback, uint32_t data) {
  const uint32_t record = system_or_report(handle, "bps_set_collision_callback");
  if (record == 0) return;
  system_at(record).collision_callback = callback;
  system_at(record).callback_data = data;
}

// Position and velocity are guest addresses of Vec3 values. The result is the system's record, not
// the particle's, whatever bps_emit_particle returns.
uint32_t bps_emit(uint32_t handle, uint32_t unused, uint32_t position, uint32_t velocity, float size) {
  const uint32_t record = system_or_report(handle, "bps_emit");
  if (record == 0) return 0;
  bps_emit_particle(record, guest_read<Vec3>(position), unused, guest_read<Vec3>(velocity), size);
  register_timed_resource(handle, 0);
  return record;
}

void particle_min_max(const Vec3& point, Box& box) {
  const float p[3] = {point.x, point.y, point.z};
  for (int i = 0; i < 3; ++i) {
    // The two tests are independent, so one point can set both limits of a box that starts
    // inverted.
    if (p[i] < box.min[i]) box.min[i] = p[i];
    if (p[i] > box.max[i]) box.max[i] = p[i];
  }
}
