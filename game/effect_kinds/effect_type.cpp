// Effect resource type
#include <cstring>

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

// Binds the effect type to the resource and scene systems, mostly by forwarding to the templates
// shared with the particle system. A record starts in effect_create with defaults, and effect_load
// then overwrites them from the stream in a fixed field order and finishes by building the point
// pool. The remaining entry points work on that record: some are handed its address, while the
// transform and draw hooks get just a handle and look it up first. Load and create report failure
// by returning 0.
GUEST_ROUTINE_ROWS(EFFECT_KINDS_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(EFFECT_KINDS_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t EFFECT_SCENE_FLAGS = 0x16;  // out of both trees, no lights

EffectInstance& effect_at(uint32_t record) { return guest_ref<EffectInstance>(record); }
// Gives the guest address of a member, so the stream readers can write straight into the record.
uint32_t field(uint32_t record, size_t offset) { return record + static_cast<uint32_t>(offset); }

}  // namespace

uint32_t effect_of(uint32_t handle) { return emitter::record_of(handle, EFFECT_TYPE); }

// The type row carries the life-cycle routines and the interface rows carry the scene hooks; both
// are keyed by EFFECT_TYPE.
void register_effect_type() {
  register_type_from({EFFECT_TYPE, 0, EFFECT_TAG, EFFECT_RECORD_VERSION, 0, TYPE_INSTANCED,
                      effect_create_routine_word(), effect_destroy_routine_word(),
                      particle_visit_material_routine_word(), effect_load_routine_word(),
                      effect_reuse_routine_word(), 0, effect_instantiate_routine_word(),
                      effect_update_routine_word(), effect_footprint_routine_word(), EFFECT_SLOTS});
  register_interface(EFFECT_TYPE, {{SLOT_TRANSFORM_HOOK, effect_transform_hook_routine_word()},
                                   {SLOT_DRAW_SUBMIT, effect_draw_submit_routine_word()},
                                   {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

// The memory comes zeroed, so just the fields whose default is not zero need a value, and 0 is
// returned before anything is set up when the allocation fails.
uint32_t effect_create(uint32_t handle) {
  const uint32_t record = crt_calloc(1, sizeof(EffectInstance));
  if (record == 0) return 0;
  EffectInstance& e = effect_at(record);
  e.acceleration = {0.0f, -9.8f, 0.0f};
  e.material = 0;
  e.atlas_columns = e.atlas_rows = 1;
  // This default and atlas_animate stay in force for streams too old to carry the fields: a
  // version 5 effect keeps frame -1 and animation on.
  e.atlas_frame = -1;
  e.atlas_animate = 1;
  e.trail_length = 0.05f;
  e.end_size = 1.0f;
  e.point_capacity = 50;
  scene_instance_init(handle, record, EFFECT_SCENE_FLAGS);
  return record;
}

void effect_destroy(uint32_t handle, uint32_t record) { emitter::destroy_record<EffectInstance>(handle, record); }

// The caller's slot flags are merged into the result, so they survive whatever the material visit
// returns.
uint32_t particle_visit_material(uint32_t, uint32_t record, uint32_t slot_flags, uint32_t visit_list) {
  // Both types keep their material in the same place.
  return visit_resource(effect_at(record).material, visit_list) | slot_flags;
}

uint32_t effect_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record) {
  // Older layouts are refused before a single word is consumed.
  if (version < 3) return 0;
  using E = EffectInstance;
  if (!package_read_words(stream, field(record, offsetof(E, acceleration)), 3)) return 0;
  // The handle goes into the record at once, so the record already holds the material if a later
  // read fails.
  effect_at(record).material = emitter::load_material(handle, stream, "effect");
  uint32_t count = 0;
  // The chain reads in stream order and stops at the first failure. Each multi-word read fills
  // consecutive members, so the order of the members in EffectInstance is part of the stream
  // format and must not change.
  const bool ok =
      !package_damaged(stream) && package_read_u32(stream, count) &&
      package_read_words(stream, field(record, offsetof(E, flags)), 12) &&  // flags .. fade-out
      package_read_words(stream, field(record, offsetof(E, speed_base)), 2) &&
      package_read_words(stream, field(record, offsetof(E, cone_angle)), 11) &&  // cone .. colours
      package_read_words(stream, field(record, offsetof(E, atlas_columns)), 2) &&
      package_read_words(stream, field(record, offsetof(E, trail_length)), 1) &&
      (version < 4 || (package_read_words(stream, field(record, offsetof(E, end_size)), 1) &&
                       package_read_words(stream, field(record, offsetof(E, fade_in_ms)), 1))) &&
      (version < 5 || package_read_words(stream, field(record, offsetof(E, collide_ignore_mask)), 1)) &&
      (version < 6 || package_read_words(stream, field(record, offsetof(E, atlas_frame)), 1)) &&
      (version < 7 || package_read_words(stream, field(record, offsetof(E, atlas_animate)), 1));
  if (!ok) return 0;  // the stream is marked damaged; the resource system drops the effect
  EffectInstance& e = effect_at(record);
  if (version < 4) {
    e.end_size = 1.0f;
    e.fade_in_ms = 0;
  }
  // The count was read raw from the stream, so it is bounded here before the effect can emit.
  emitter::clamp_palette(e.colour_count, handle, "effect");
  return emitter::make_pool<EffectInstance>(handle, record, count, "effect") ? 1 : 0;
}

uint32_t effect_reuse(uint32_t handle, uint32_t stream, uint32_t, uint32_t record) {
  return emitter::reuse_record<EffectInstance>(handle, stream, record);
}

uint32_t effect_instantiate(uint32_t handle, uint32_t source) {
  return emitter::instantiate_record<EffectInstance>(handle, source);
}

uint32_t effect_footprint(uint32_t, uint32_t record, uint32_t deep) {
  return emitter::footprint_of<EffectInstance>(record, deep);
}

// With EFFECT_TRACK_BOUNDS set, effect_update refits the box from the live points, so a move needs
// the parameter-based box just for the other effects.
void effect_transform_hook(uint32_t handle, uint32_t, uint32_t) {
  const uint32_t record = effect_of(handle);
  if (record != 0 && !(effect_at(record).flags & EFFECT_TRACK_BOUNDS)) effect_static_bounds(handle);
}

// Passing false leaves the render record's world matrix unwritten by submit_record.
void effect_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t) {
  const uint32_t record = effect_of(handle);
  if (record != 0)
    emitter::submit_record(handle, record, effect_at(record).live_count, view, inside, effect_draw_routine_word(),
                           false);
}
