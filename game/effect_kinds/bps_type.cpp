// bps resource type and particle system record
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_kinds_routines.h"
#include "game/effect_kinds/effect_kinds_state.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Registers the particle system as a resource type and supplies the routines for its life:
// creation with defaults, loading from a package stream, reuse, copying, footprint, drawing and
// destruction. Creation makes only the record; loading fills it and makes the particle pool last,
// once the capacity has been read. Much of the work goes to the emitter templates, instantiated
// here for ParticleSystem.
constexpr uint32_t BPS_SCENE_FLAGS = 0x12;  // drawn, out of the collision tree, no lights

ParticleSystem& system_at(uint32_t record) { return guest_ref<ParticleSystem>(record); }
uint32_t field(uint32_t record, size_t offset) { return record + static_cast<uint32_t>(offset); }

}  // namespace

uint32_t bps_of(uint32_t handle) { return emitter::record_of(handle, BPS_TYPE); }

void register_bps_type() {
  register_type_from({BPS_TYPE, 0, BPS_TAG, BPS_RECORD_VERSION, 0, TYPE_INSTANCED, bps_create_routine_word(),
                      bps_destroy_routine_word(), particle_visit_material_routine_word(), bps_load_routine_word(),
                      bps_reuse_routine_word(), 0, bps_instantiate_routine_word(), bps_timed_update_routine_word(),
                      bps_footprint_routine_word(), BPS_SLOTS});
  register_interface(BPS_TYPE, {{SLOT_TRANSFORM_HOOK, bps_transform_hook_routine_word()},
                                {SLOT_DRAW_SUBMIT, bps_draw_submit_routine_word()},
                                {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

// The record comes zeroed from crt_calloc, so fields not set here start at zero, the pool address
// among them. A failed allocation returns 0 before anything is initialised.
uint32_t bps_create(uint32_t handle) {
  const uint32_t record = crt_calloc(1, sizeof(ParticleSystem));
  if (record == 0) return 0;
  ParticleSystem& s = system_at(record);
  s.acceleration = {0.0f, -9.8f, 0.0f};
  s.material = 0;
  scene_instance_init(handle, record, BPS_SCENE_FLAGS);
  s.collide_ignore_mask = 0;
  s.fade_in_ms = 0;
  s.atlas_columns = s.atlas_rows = 1;
  s.trail_length = 0.05f;
  s.end_size = 1.0f;
  s.max_particles = 50;
  return record;
}

void bps_destroy(uint32_t handle, uint32_t record) { emitter::destroy_record<ParticleSystem>(handle, record); }

// Returns 1 only when every field was read and the pool was made. The reads must keep this order
// because it is the order of the stream, which does not name its fields; each offset is the first
// of a run of consecutive words in the record.
uint32_t bps_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t record) {
  using S = ParticleSystem;
  if (!package_read_words(stream, field(record, offsetof(S, acceleration)), 3)) return 0;
  system_at(record).material = emitter::load_material(handle, stream, "bps");
  // The capacity goes into a local and is handed to make_pool, rather than being written to the
  // record as if a pool of that size existed.
  uint32_t capacity = 0;
  // load_material returns a handle rather than a status, so damage is checked here; the chain then
  // stops at the first read that fails.
  const bool ok = !package_damaged(stream) && package_read_u32(stream, capacity) &&
                  package_read_words(stream, field(record, offsetof(S, flags)), 12) &&  // flags .. fade-out
                  package_read_words(stream, field(record, offsetof(S, speed_base)), 2) &&
                  package_read_words(stream, field(record, offsetof(S, cone_angle)), 11) &&  // cone .. colours
                  package_read_words(stream, field(record, offsetof(S, atlas_columns)), 4) &&  // .. end size
                  package_read_words(stream, field(record, offsetof(S, fade_in_ms)), 1);
  if (!ok) return 0;  // the stream is marked damaged; the resource system drops the system
  // The colour count comes straight from the stream, so it is clamped before the system can be
  // used.
  emitter::clamp_palette(system_at(record).colour_count, handle, "bps");
  return emitter::make_pool<ParticleSystem>(handle, record, capacity, "bps") ? 1 : 0;
}

uint32_t bps_reuse(uint32_t handle, uint32_t stream, uint32_t, uint32_t record) {
  return emitter::reuse_record<ParticleSystem>(handle, stream, record);
}

uint32_t bps_instantiate(uint32_t handle, uint32_t source) {
  return emitter::instantiate_record<ParticleSystem>(handle, source);
}

uint32_t bps_footprint(uint32_t, uint32_t record, uint32_t deep) {
  return emitter::footprint_of<ParticleSystem>(record, deep);
}

// Bounds that do not follow the particles are recomputed when the transform changes; tracked
// bounds are left to the timed update.
void bps_transform_hook(uint32_t handle, uint32_t, uint32_t) {
  const uint32_t record = bps_of(handle);
  if (record != 0 && !(system_at(record).flags & PS_TRACK_BOUNDS)) bps_static_bounds(handle);
}

void bps_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t) {
  const uint32_t record = bps_of(handle);
  if (record != 0)
    emitter::submit_record(handle, record, system_at(record).live_count, view, inside, bps_draw_routine_word(), true);
}
