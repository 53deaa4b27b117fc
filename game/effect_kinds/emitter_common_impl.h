// Effect kinds: the templates of emitter_common.h (emission geometry and static bounds over either
// record type).
#pragma once
#include "game/effect_kinds/effect_kinds.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/math/random.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace emitter {

// Carries either kind of effect record through creation, reuse, emission, the end-of-step test and
// destruction, and works out a bounding box without running the emitter. PoolOf<R> supplies the
// pool fields and point type that differ between the records, so each template is written once.
// Records and pools live in guest memory and are reached by address; a record owns its pool and
// holds a reference on its material. emit_points works out only how a point starts and leaves
// storing it to the caller's emit.
template <class R>
bool make_pool(uint32_t handle, uint32_t record, uint32_t count, const char* what) {
  PoolOf<R>::set_count(handle, static_cast<int32_t>(count));
  if (PoolOf<R>::array(guest_ref<R>(record)) != 0) return true;
  log_line("[EFFECT] %s 0x%08X: no memory for a pool of %u; refused", what, handle, count);
  return false;
}

template <class R>
void destroy_record(uint32_t handle, uint32_t record) {
  if (record == 0) return;
  R& r = guest_ref<R>(record);
  // The material and the pool address are read out of the record, so both are released before the
  // record itself is freed.
  release_resource(r.material);
  crt_free(PoolOf<R>::array(r));
  scene_instance_release(handle, record);
  crt_free(record);
}

template <class R>
uint32_t reuse_record(uint32_t handle, uint32_t stream, uint32_t record) {
  stream_skip(stream, 12);
  reread_record(stream, guest_ref<R>(record).material);
  // Asking for the capacity it already has lets pool_resize keep the allocation while every point
  // returns to the free list, so a reused record starts empty.
  PoolOf<R>::set_count(handle, PoolOf<R>::capacity(guest_ref<R>(record)));
  return 1;
}

template <class R>
uint32_t instantiate_record(uint32_t handle, uint32_t source) {
  const uint32_t record = resource_record(handle);
  if (record == 0 || source == 0) return record;
  guest_write<R>(record, guest_read<R>(source));
  R& r = guest_ref<R>(record);
  // The whole-record copy duplicated the material, so the new record takes its own reference to
  // match the release in destroy_record.
  add_ref_resource(r.material);
  r.collision_callback = r.callback_data = 0;
  // The copied pool address still belongs to the source. It is cleared before set_count, since
  // pool_resize would keep that pool for an equal count and free it for a different one. The count
  // is then read from the source because the copy's capacity is zero by now.
  r.free_list = PoolOf<R>::array(r) = 0;
  PoolOf<R>::capacity(r) = r.live_count = 0;
  r.age_ms = 0;
  PoolOf<R>::set_count(handle, PoolOf<R>::capacity(guest_ref<R>(source)));
  scene_instance_copy(handle, source);
  return record;
}

template <class R>
uint32_t footprint_of(uint32_t record, uint32_t deep) {
  R& r = guest_ref<R>(record);
  // The extra record is the list head: a capacity of 100 counts 101 points.
  uint32_t bytes = sizeof(R) + static_cast<uint32_t>(PoolOf<R>::capacity(r) + 1) * sizeof(typename PoolOf<R>::Point);
  if (deep != 0) bytes += resource_memory_size(r.material, deep);
  return bytes;
}

template <class R>
uint32_t finish_step(uint32_t record, uint32_t now_ms, uint32_t external_flag) {
  R& r = guest_ref<R>(record);
  r.last_position = r.head.position;
  r.last_update_ms = now_ms;
  // Waits for the longest-lived point of the last emission. With 2000 ms of emission, a life base
  // of 1000 and a range of 500, an age of 3500 still runs and 3501 ends it. A duration of 0 turns
  // this test off.
  if (r.emit_duration_ms != 0 && r.life_range_ms + static_cast<uint32_t>(r.life_base_ms) + r.emit_duration_ms < r.age_ms) {
    empty_bounds(record);
    return 0;
  }
  if ((r.flags & external_flag) && r.live_count == 0) return 0;
  return 1;
}

template <class R, class Emit>
void emit_points(uint32_t record, int32_t n, const Vec3& inherited, Emit emit) {
  for (int32_t i = 0; i < n; ++i) {
    // The copy is taken anew for each point, so it holds whatever the previous emit changed in the
    // record.
    const R r = guest_read<R>(record);
    const F87 box_scale = F87(K_BOX_SCALE());
    // Each draw has its own statement, which fixes the order x, y, z, azimuth, polar, speed, size.
    // Reordering them gives different points from the same random sequence.
    const F87 sx = random_float_b();
    const float ox = (sx * F87(r.emit_box_extent.x) * box_scale).to_float();
    const F87 sy = random_float_b();
    const float oy = (sy * F87(r.emit_box_extent.y) * box_scale).to_float();
    const F87 sz = random_float_b();
    const float oz = (sz * F87(r.emit_box_extent.z) * box_scale).to_float();
    const Vec3 offset = rotate(r.head.rotation, {ox, oy, oz});
    const Vec3 spawn = vec(F87(offset.x) + F87(r.head.position.x), F87(offset.y) + F87(r.head.position.y),
                           F87(offset.z) + F87(r.head.position.z));
    const float azimuth = (random_float() * F87(K_FULL_TURN())).to_float();
    const float polar = (random_float_b() * F87(r.cone_angle) * F87(K_ANGLE_UNIT())).to_float();
    const float speed = (F87(r.speed_base) + random_float_b() * F87(r.speed_range)).to_float();
    const F87 sp = sin87(F87(polar)), cp = cos87(F87(polar));
    const F87 sa = sin87(F87(azimuth)), ca = cos87(F87(azimuth));
    // Polar is measured from the local z axis: a cone angle of 0 gives (0, 0, speed), which the
    // head's rotation then turns. The inherited velocity is added after that turn and is not
    // rotated.
    const Vec3 local = vec(F87(speed) * sp * ca, F87(speed) * sp * sa, F87(speed) * cp);
    const Vec3 turned = rotate(r.head.rotation, local);
    const Vec3 velocity = vec(F87(turned.x) + F87(inherited.x), F87(turned.y) + F87(inherited.y),
                              F87(turned.z) + F87(inherited.z));
    const float size = (F87(r.size_base) + random_float_b() * F87(r.size_range)).to_float();
    if (emit(spawn, velocity, size) == 0) return;  // the pool is exhausted: the rest is dropped
  }
}

template <class R>
void static_bounds(uint32_t record, uint32_t points) {
  if (record == 0 || points == 0) return;
  const R r = guest_read<R>(record);
  const F87 zero = F87(K_ZERO());
  const F87 t_life = unsigned87(static_cast<uint32_t>(r.life_base_ms) + r.life_range_ms) * F87(K_EMIT_TIME());
  const float life = t_life.to_float();
  const F87 polar_max = F87(K_POLAR_MAX());
  const float angle = F87(r.cone_angle) < polar_max ? r.cone_angle : 180.0f;
  Vec3 a{};
  {
    const Mat3& m = r.head.rotation;
    const Vec3& g = r.acceleration;
    // Component i sums m[j][i] * g[j]. The directions swept below stay unrotated, unlike those in
    // emit_points.
    a = vec(F87(m.m[0][0]) * F87(g.x) + F87(m.m[1][0]) * F87(g.y) + F87(m.m[2][0]) * F87(g.z),
            F87(m.m[0][1]) * F87(g.x) + F87(m.m[1][1]) * F87(g.y) + F87(m.m[2][1]) * F87(g.z),
            F87(m.m[0][2]) * F87(g.x) + F87(m.m[1][2]) * F87(g.y) + F87(m.m[2][2]) * F87(g.z));
  }
  const float lo[3] = {(F87(-0.5f) * F87(r.emit_box_extent.x)).to_float(),
                       (F87(-0.5f) * F87(r.emit_box_extent.y)).to_float(),
                       (F87(-0.5f) * F87(r.emit_box_extent.z)).to_float()};
  const float hi[3] = {(F87(0.5f) * F87(r.emit_box_extent.x)).to_float(),
                       (F87(0.5f) * F87(r.emit_box_extent.y)).to_float(),
                       (F87(0.5f) * F87(r.emit_box_extent.z)).to_float()};
  Box box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
  const float accel[3] = {a.x, a.y, a.z};
  const F87 unit = F87(K_ANGLE_UNIT()), box_scale = F87(K_BOX_SCALE());
  const F87 polar_step = F87(K_POLAR_STEP()), azimuth_step = F87(K_AZIMUTH_STEP()), azimuth_end = F87(K_AZIMUTH_END());
  // The sweeps advance by their steps: a step that is not positive would never end them, and
  // then only the spawn box is kept.
  const bool sweeps = polar_step > zero && azimuth_step > zero;
  // One step past the angle lets the clamp on t reach the cone's edge. For an angle of 25 and a
  // step of 10, theta runs 0, 10, 20, 30, the last used as 25, and 40 exceeds the limit of 35.
  const float limit = (F87(angle) + polar_step).to_float();
  float theta = K_ZERO();
  while (sweeps) {
    if (F87(limit) < F87(theta)) break;
    const float t = F87(angle) > F87(theta) ? theta : angle;
    const F87 s = sin87(F87((F87(t) * unit).to_float())), c = cos87(F87((F87(t) * unit).to_float()));
    float phi = K_ZERO();
    do {
      float speed = (F87(r.speed_base) + F87(r.speed_range)).to_float();
      const F87 ang = F87((F87(phi) * unit).to_float());
      const float d[3] = {(s * cos87(ang)).to_float(), (s * sin87(ang)).to_float(), c.to_float()};
      for (;;) {
        Vec3 low{}, high{};
        for (int i = 0; i < 3; ++i) {
          const F87 v = F87((F87(speed) * F87(d[i])).to_float());
          const F87 ai = F87(accel[i]);
          // Displacement along this axis at the end of life. A path that turns back reaches
          // further before that, so the turning point is also tried.
          const float e_end = (F87(life) * (v + box_scale * (ai * F87(life)))).to_float();
          float e_turn = K_ZERO();
          if (ai > F87(K_STREAK_MIN()) || ai < F87(K_BAND_LOW())) {
            // The time at which v + ai * u is zero. With v 10, ai -5 and a life of 4, u is 2 and
            // counts; outside the lifetime e_turn stays at its starting value.
            const float u = (-(v / ai)).to_float();
            if (F87(u) > zero && F87(u) < F87(life)) e_turn = (F87(u) * (v + box_scale * (ai * F87(u)))).to_float();
          }
          const float m = e_end < e_turn ? e_end : e_turn;
          float lo_i = m;
          // The spawn box's half extent widens the reach: lo -2 with m -5 gives -7. The comparison
          // keeps m itself if the sum is not lower.
          if ((F87(lo[i]) + F87(m)).to_float() < m) lo_i = (F87(lo[i]) + F87(m)).to_float();
          const float n = e_end > e_turn ? e_end : e_turn;
          float hi_i = n;
          if ((F87(hi[i]) + F87(n)).to_float() > n) hi_i = (F87(hi[i]) + F87(n)).to_float();
          (i == 0 ? low.x : i == 1 ? low.y : low.z) = lo_i;
          (i == 0 ? high.x : i == 1 ? high.y : high.z) = hi_i;
        }
        particle_min_max(low, box);
        particle_min_max(high, box);
        // Both speed extremes are tried: base 10 with range 3 gives 13, then 7, which is below the
        // base and ends the loop.
        if (F87(r.speed_range) > zero && F87(speed) > F87(r.speed_base)) {
          speed = (F87(r.speed_base) - F87(r.speed_range)).to_float();
          continue;
        }
        break;
      }
      phi = (F87(phi) + azimuth_step).to_float();
    } while (F87(phi) < azimuth_end);
    theta = (F87(theta) + polar_step).to_float();
    if (!(F87(theta) <= polar_max)) break;
  }
  // Points have a size around their centre, so the largest one is added on every side.
  const F87 margin = F87(r.size_base) + F87(r.size_range);
  Box out{};
  for (int i = 0; i < 3; ++i) {
    out.min[i] = (F87(box.min[i]) - margin).to_float();
    out.max[i] = (F87(box.max[i]) + margin).to_float();
  }
  SceneInstance& head = guest_ref<SceneInstance>(record);
  head.draw_box = head.query_box = out;
  scene_instance_update_trees(record, head.rotation, head.position);
}

}  // namespace emitter
