// Effect kind C
// The one-shot bursts: at its MSG_INIT an object throws its class's burst of points into the
// class's shared effect, each point in a random direction inside the effect's cone around the
// creation orientation at a random speed, plays one of the class's voices in turn at the creation
// position (slot 55 also splashes on the water its record names) and destroys itself.
#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_classes/effect_classes_state.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"

// Does all its work inside one MSG_INIT: the class data address stored at construction leads to
// the shared effect, the points are emitted into it, a sound is played and the object asks for its
// own destruction. Because the effect belongs to the class and is never hidden or released here,
// the points live on after the object is gone. Objects of one class therefore share that effect
// and its definition, and a change made to either reaches later bursts.
void spawnfx_c_bind_class_data(uint32_t handle, uint32_t body) {
  const EffectClassRow* row = effect_row(handle_class(handle));
  if (row && row->kind == EffectKind::C) guest_ref<KindCInstance>(body).class_data = spawnfx_class_data(row->slot);
}

// Without class data or a creation record nothing is emitted or played, but the object still
// destroys itself.
void spawnfx_c_init(uint32_t, uint32_t handle, uint32_t body, uint32_t record, uint32_t, uint32_t) {
  const uint32_t data = guest_ref<KindCInstance>(body).class_data;
  if (data && record) {
    const bool still = F87(get_global_factor()) == F87(K_FLOAT_ZERO());
    const KindCClassData c = guest_read<KindCClassData>(data);
    GuestStackFrame frame;
    const uint32_t direction = frame.alloc(12);
    const uint32_t velocity = frame.alloc(12);
    const uint32_t def = effect_of(c.effect);
    // The emitter and the splash take guest addresses, so the record's field is passed in place,
    // not as a host copy.
    const uint32_t position = record + static_cast<uint32_t>(offsetof(CreationRecord, position));
    const F87 value(guest_read<CreationRecord>(record).magnitude);
    // A missing effect, a refused stack allocation or a count of zero or less makes the loop do
    // nothing, while the sound below can still play.
    for (int32_t i = 0; def && direction && velocity && i < c.burst_count; ++i) {
      // This writes to the class's shared definition and is not undone here, so the setting lasts
      // beyond this burst.
      if (still) guest_ref<EffectInstance>(def).acceleration.y = 0.0f;
      random_cone_dir(direction, record + static_cast<uint32_t>(offsetof(CreationRecord, orientation)),
                      guest_ref<EffectInstance>(def).cone_angle);
      const EffectInstance& e = guest_ref<EffectInstance>(def);
      // The record's magnitude is added to every drawn speed: magnitude 4 and a draw of 10 give
      // 14, so direction (0, 1, 0) becomes velocity (0, 14, 0).
      const F87 speed = value + random_in_range(e.speed_base, e.speed_range);
      const Vec3 d = guest_read<Vec3>(direction);
      guest_write(velocity, Vec3{(F87(d.x) * speed).to_float(), (F87(d.y) * speed).to_float(),
                                 (F87(d.z) * speed).to_float()});
      const float point_value = random_in_range(e.size_base, e.size_range).to_float();
      effect_emit(c.effect, 0, position, velocity, point_value);
    }
    RateLimit& told = effect_classes_state().bursts;
    // The effect and count tests come first, so a burst that threw nothing does not advance the
    // counter.
    if (def && c.burst_count > 0 && rate_first_then_pow2(told, 1)) {
      const Vec3 at = guest_read<Vec3>(position);
      log_line("[SPAWNFX] a burst of effect class %u throws %d points at (%.1f, %.1f, %.1f) (%llu so far)",
               handle_class(handle), c.burst_count, at.x, at.y, at.z,
               static_cast<unsigned long long>(told.count.load(std::memory_order_relaxed)));
    }
    // The count is tested before picking, since an empty set has no voice to choose. The pick gets
    // the address inside the guest class data and not the local copy c, so that the turn can carry
    // over to the class's next object.
    if (c.sounds.count > 0)
      play_sound_set(round_robin_pick(data + static_cast<uint32_t>(offsetof(KindCClassData, sounds))), record);
    // For the splash slot the record's parent_model field names a water instance; other slots of
    // this kind do not use it.
    const uint32_t water = guest_read<CreationRecord>(record).parent_model;
    if (handle_class(handle) == effect_k::KIND_C_SPLASH_SLOT && water) {
      const uint32_t zero = frame.alloc(12);
      if (zero) wat_emit_a(water, position, zero);
    }
  }
  // Outside the test above, so the object ends whether or not it could burst.
  destroy_object(handle);
}

uint32_t spawnfx_c_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  // This kind has no states of its own; messages for other states are left unhandled.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (m.id) {
    case MSG_CONSTRUCT: spawnfx_c_bind_class_data(handle, body); return 1;
    case MSG_INIT: spawnfx_c_init(header, handle, body, data, now, m.sender); return 1;
    case MSG_TIMER: destroy_object(handle); return 1;
    default: return 0;
  }
}
