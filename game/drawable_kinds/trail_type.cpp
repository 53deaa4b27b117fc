// Trail resource type
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/trails.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Both helpers turn a 32-bit guest address into a reference for work in place, so callers rule out
// address 0 first.
TrailInstance& trail_at(uint32_t payload) { return guest_ref<TrailInstance>(payload); }
TrailPoint& point_at(uint32_t record) { return guest_ref<TrailPoint>(record); }

}  // namespace

// Registers the type in two steps: lifetime, copy, timed-update and size callbacks go in the type
// record, draw submission and handle resolution in the type's interface slots.
void register_type_13() {
  register_type_from({TRAIL_TYPE, 0, "", TRAIL_RECORD_VERSION, 0, 0, trail_create_routine_word(),
                      trail_destroy_routine_word(), definition_op60_forward_routine_word(),
                      guest_addr::return_one_callback, 0, 0, trail_instantiate_routine_word(),
                      trail_timed_update_routine_word(), trail_memory_size_routine_word(), TRAIL_SLOTS});
  register_interface(TRAIL_TYPE, {{SLOT_DRAW_SUBMIT, trail_draw_submit_routine_word()},
                                  {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

// The zeroed block leaves ring, newest and capacity at 0, so a new trail neither updates nor draws
// until trail_set_points gives it a ring.
uint32_t trail_create(uint32_t handle) {
  const uint32_t payload = crt_calloc(1, sizeof(TrailInstance));
  if (payload == 0) return 0;
  TrailInstance& t = trail_at(payload);
  t.material = 0;
  t.colour = TRAIL_INITIAL_COLOUR;
  t.width_growth = 2.0f;
  scene_instance_init(handle, payload, TRAIL_SCENE_FLAGS);
  return payload;
}

void trail_destroy(uint32_t handle, uint32_t payload) {
  if (payload == 0) return;
  // The material and ring words live in the payload, so both are let go before the payload itself
  // is freed.
  release_resource(trail_at(payload).material);
  crt_free(trail_at(payload).ring);
  scene_instance_release(handle, payload);
  crt_free(payload);
}

uint32_t trail_memory_size(uint32_t, uint32_t payload, uint32_t argument) {
  if (payload == 0) return sizeof(TrailInstance);
  const TrailInstance& t = trail_at(payload);
  // The ring has one record more than the capacity: 127 points add 128 * 24 = 3072 bytes to the
  // 280 of the instance.
  uint32_t size = sizeof(TrailInstance) + sizeof(TrailPoint) * static_cast<uint32_t>(t.capacity + 1);
  if (argument != 0) size += resource_memory_size(t.material, argument);
  return size;
}

// Copies the source's settings but gives the new trail its own ring and its own material
// reference. The points themselves are not carried over.
uint32_t trail_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0 || source == 0) return payload;
  std::memcpy(g2h(payload), g2h(source), sizeof(TrailInstance));
  TrailInstance& t = trail_at(payload);
  // After the raw copy these words still belong to the source. Left in place, the setters below
  // would release the source's material reference and free its ring.
  t.ring = t.newest = t.material = 0;
  t.capacity = t.live_count = 0;
  trail_set_definition(handle, trail_at(source).material);
  trail_set_points(handle, trail_at(source).capacity);
  scene_instance_copy(handle, source);
  return resource_record(handle);
}

// Sets the capacity and leaves an empty ring, so even a call with the present capacity drops all
// points.
void trail_set_points(uint32_t handle, int32_t n) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0 || n == 0) return;
  if (n < 0) {
    if (rate_first_then_pow2(drawable_kinds_state().logs.bad_trail, 4))
      log_line("[TRAIL] trail 0x%08X: a capacity of %d points is refused; the trail keeps its %d", handle, n,
               trail_at(payload).capacity);
    return;
  }
  if (n > TRAIL_MAX_POINTS) n = TRAIL_MAX_POINTS;
  TrailInstance& t = trail_at(payload);
  const uint32_t records = static_cast<uint32_t>(n) + 1;
  if (n == t.capacity && t.ring != 0) {
    // With the size unchanged the links are still right, so killing each record is enough to empty
    // the ring.
    for (uint32_t i = 0; i < records; ++i) point_at(t.ring + i * sizeof(TrailPoint)).life = 0;
    t.newest = t.ring;
    return;
  }
  crt_free(t.ring);
  const uint32_t ring = crt_calloc(records, sizeof(TrailPoint));
  TrailInstance& u = trail_at(payload);
  u.ring = ring;
  u.newest = ring;
  // On a failed allocation ring, newest and capacity are all 0, the state that the update and
  // restart test for through newest.
  u.capacity = ring ? n : 0;
  if (ring == 0) return;
  for (uint32_t i = 0; i < records; ++i) {
    TrailPoint& p = point_at(ring + i * sizeof(TrailPoint));
    p.next = ring + ((i + 1) % records) * sizeof(TrailPoint);
    // Adding records before subtracting 1 keeps the unsigned index from wrapping: with 4 records,
    // record 0 gets (0 + 4 - 1) % 4 = 3 as its previous.
    p.previous = ring + ((i + records - 1) % records) * sizeof(TrailPoint);
  }
}

// Empties the trail and seeds it with one point at the current position, then puts it on the timed
// list. Both clocks start at now, so time spent idle ages nothing.
void trail_restart(uint32_t handle) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0) return;
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  trail_at(payload).last_update_ms = now;
  trail_at(payload).last_emission_ms = now;
  trail_set_points(handle, trail_at(payload).capacity);
  const TrailInstance& t = trail_at(payload);
  if (t.newest == 0) return;  // no capacity set yet: nothing to restart
  point_at(t.newest).position = t.head.position;
  point_at(t.newest).life = static_cast<int32_t>(t.lifetime_ms);
  register_timed_resource(handle, 0);
}

void trail_set_definition(uint32_t handle, uint32_t material) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0) return;
  // The new reference is taken before the old one is dropped, so setting the same material again
  // cannot release its last reference in between.
  add_ref_resource(material);
  release_resource(trail_at(payload).material);
  trail_at(payload).material = material;
}

// One update emits at most one point, drifts the older ones in timed mode, ages them, then
// rebuilds the bounds. It returns 0 when the trail is hidden or has no ring, otherwise 1.
uint32_t trail_timed_update(uint32_t, uint32_t payload, uint32_t now) {
  if (payload == 0) return 0;
  TrailInstance& t = trail_at(payload);
  if ((t.head.flags & SCENE_NOT_DRAWN) != 0 || t.newest == 0) return 0;
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const uint32_t elapsed = now - t.last_update_ms;
  // Leaving last_update_ms alone lets short steps add up: with an interval of 50 and calls 20 ms
  // apart, the third runs with elapsed 60.
  if (elapsed < t.update_interval_ms) return 1;
  Box box = EMPTY_BOX;
  t.last_update_ms = now;
  const bool timed = (t.mode & TRAIL_EMIT_TIMED) != 0;
  bool emit = false;
  if (!timed) {
    GuestStackFrame frame;
    const uint32_t here = frame.alloc<Vec3>();
    if (here) {  // without room for the position (logged) the trail emits nothing this time
      guest_write<Vec3>(here, t.head.position);
      emit = F87(vec3_distance(t.newest + offsetof(TrailPoint, position), here)) > F87(t.emit_distance);
    }
  } else {
    const F87 since = F87(static_cast<long double>(now - t.last_emission_ms)) * F87(TRAIL_TIME_SCALE());
    const F87 period = F87(TRAIL_UNIT()) / F87(t.emission_rate);
    emit = since.to_float() > period.to_float();
    if (emit) t.last_emission_ms = now;
  }
  if (emit) {
    // The record after the newest is the oldest in the ring, so a full trail overwrites its tail.
    const uint32_t next = point_at(t.newest).next;
    point_at(next).position = t.head.position;
    point_at(next).life = static_cast<int32_t>(t.lifetime_ms);
    particle_min_max(point_at(next).position, box);
    t.newest = next;
  }
  if (timed) {
    const F87 dt = F87(TRAIL_TIME_SCALE()) * F87(static_cast<long double>(elapsed));
    const Vec3 d{(dt * F87(t.drift.x)).to_float(), (dt * F87(t.drift.y)).to_float(), (dt * F87(t.drift.z)).to_float()};
    // Goes once round the ring, dead records included, and leaves out the newest, which stays
    // where it was emitted.
    for (uint32_t at = point_at(t.newest).previous; at != t.newest; at = point_at(at).previous) {
      Vec3& p = point_at(at).position;
      p = {(F87(p.x) + F87(d.x)).to_float(), (F87(p.y) + F87(d.y)).to_float(), (F87(p.z) + F87(d.z)).to_float()};
    }
  }
  t.live_count = 0;
  // Walks from newer to older and stops at the first dead record or after a full circle. The
  // newest is neither aged nor counted, so its life starts to run down only once another point
  // replaces it.
  for (uint32_t at = point_at(t.newest).previous; point_at(at).life > 0 && at != t.newest; at = point_at(at).previous) {
    TrailPoint& p = point_at(at);
    p.life = static_cast<int32_t>(static_cast<uint32_t>(p.life) - elapsed);
    if (p.life > 0) {
      ++t.live_count;
      particle_min_max(p.position, box);
    } else {
      // A life of 50 less 60 ms gives -10; storing 0 marks the record dead and ends later walks
      // here.
      p.life = 0;
    }
  }
  // The newest point always joins the box, so the bounds are never left empty even when no other
  // point is alive.
  particle_min_max(point_at(t.newest).position, box);
  const Mat3 rotation = t.head.rotation;
  const Vec3 position = t.head.position;
  box_transform(trail_at(payload).head.draw_box, box, rotation, position);
  scene_instance_update_trees(payload, rotation, position);
  return 1;
}

void trail_draw_submit(uint32_t handle, uint32_t view, uint32_t clip_mask, uint32_t) {
  const uint32_t payload = resource_record(handle);
  // A lone newest point gives a live count of 0 and is not submitted, as a ribbon needs a second
  // point.
  if (payload == 0 || trail_at(payload).live_count == 0) return;
  const uint32_t at = drawable_submit({handle, payload, view, clip_mask, RENDER_LIST_BLENDED, trail_draw_routine_word(),
                                       trail_at(payload).material, TRAIL_RENDER_KEY});
  if (at != 0) render_record_at(at).depth = 0.0f;  // a fixed depth: trails of one key keep their submit order
}
