// Static emission bounds
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "runtime/guest_memory.h"

// Each entry resolves its handle to a record and hands that record and its pool address to the
// shared bounds template; a handle without a record is ignored.
void effect_static_bounds(uint32_t handle) {
  const uint32_t record = effect_of(handle);
  if (record != 0) emitter::static_bounds<EffectInstance>(record, guest_ref<EffectInstance>(record).points);
}

void bps_static_bounds(uint32_t handle) {
  const uint32_t record = bps_of(handle);
  if (record != 0) emitter::static_bounds<ParticleSystem>(record, guest_ref<ParticleSystem>(record).particles);
}
