// Weapon kind A: object life and firing control
// The handler of the sixteen particle-projectile classes: the slot's particle system made at
// construction and restarted at every creation, the acceptance of a fire request (a target named,
// no burst running, the rest over, the owner's energy enough) and the burst that the tick callback
// fires shot by shot, each shot planned from the last one's planned time.
#include <cstring>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "runtime/locked_rmw.h"

namespace {

// After creation the weapon moves between these two states. IDLE takes fire requests, and entering
// BURST arms the tick callback that fires the shots.
constexpr int16_t IDLE = 0;
constexpr int16_t BURST = 1;

WeaponABody& body_at(uint32_t body) { return guest_ref<WeaponABody>(body); }
const WeaponAClassData& data_at(uint32_t data) { return guest_ref<WeaponAClassData>(data); }
template <class T>
T value(uint32_t reference) {
  return guest_read<T>(reference);
}

// Only records the wanted state and marks it pending; the burst itself is armed later, when the
// handler gets MSG_STATE_ENTER in the new state.
void request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}

// A slot without a row answers false, the same as a slot of another kind.
bool is_kind_a_slot(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  return row && row->kind == WeaponKind::A;
}

// The low byte of a colour float truncated toward zero.
uint32_t colour_byte(float v) { return static_cast<uint32_t>(math87::x87_to_int_trunc(F87(v))) & 0xFF; }

void make_particle_system(uint32_t body) {
  const uint32_t data = body_at(body).class_data;
  if (!data) {  // a slot of no kind-A class: the body keeps what it held, with a bare system
    body_at(body).particles = alloc_resource_slot(BPS_TYPE);
    return;
  }
  const WeaponAClassData& d = data_at(data);
  const uint32_t colour = d.main[11];
  // Three consecutive floats fill bits 16-23, 8-15 and 0-7: 255.0, 128.0, 0.0 add 0xFF8000 to the
  // opaque base. Values wrap instead of clamping, so 300.7 truncates to 300 and leaves 44.
  const uint32_t argb = weapon_k::OPAQUE + (colour_byte(value<float>(colour)) << 16) +
                        (colour_byte(value<float>(colour + 4)) << 8) + colour_byte(value<float>(colour + 8));
  body_at(body).particles =
      weapon_particle_system(d.material, value<int32_t>(d.main[7]), argb, value<float>(d.main[9]), value<int32_t>(d.main[6]));
}

}  // namespace

// The caller owns the returned handle. If the system has no record, the settings are skipped but
// the handle is still returned.
uint32_t weapon_particle_system(uint32_t material, int32_t life_ms, uint32_t colour, float step, int32_t count) {
  const uint32_t system = alloc_resource_slot(BPS_TYPE);
  bps_set_definition(system, material);
  if (const uint32_t rec = bps_of(system)) {
    ParticleSystem& s = guest_ref<ParticleSystem>(rec);
    s.flags = weapon_k::PARTICLE_FLAGS;
    s.acceleration = {0.0f, 0.0f, 0.0f};
    s.collide_chance = K_FLOAT_ONE();
    // The update settings: no timed emission of the system's own.
    s.emit_duration_ms = 0;
    s.emit_rate = 0.0f;
    s.size_base = s.size_range = 0.0f;
    // With a zero range every particle gets the same life; the particles themselves come from the
    // bps_emit call of each shot.
    s.life_base_ms = life_ms;
    s.life_range_ms = 0;
    s.fade_out_ms = weapon_k::PARTICLE_FADE_MS;
    s.colour_count = 1;
    s.colours[0] = colour;
    s.atlas_columns = s.atlas_rows = 1;
    s.trail_length = step;
  }
  bps_set_max_particles(system, count);
  bps_trigger(system);
  instance_modify_flags(system, 0, SCENE_NOT_DRAWN);
  return system;
}

// Makes the particles ignore the owner's model and hands the weapon's handle to the hit callback,
// which resolves it to find the class data and owner. If the system or the owner does not resolve,
// nothing changes.
void weapon_particle_hits(uint32_t particles, uint32_t owner, uint32_t mask, uint32_t handle) {
  const uint32_t system = bps_of(particles);
  const uint32_t o = resolve_cached(owner);
  if (!system || !o) return;
  ParticleSystem& s = guest_ref<ParticleSystem>(system);
  s.collide_ignore_handle = guest_ref<EntityBase>(o).model;
  s.collide_ignore_mask = mask;
  s.callback_data = handle;
}

void weapon_a_bind_class_data(uint32_t header, uint32_t body) {
  const uint32_t slot = handle_class(guest_read<uint32_t>(header));
  // Starting from the body's present pointer lets a slot that is not kind A keep the data it
  // already had.
  uint32_t data = body_at(body).head.class_data;
  if (is_kind_a_slot(slot)) data = weapon_class_data(slot);
  body_at(body).head.class_data = data;
  // The particle system is built from this second copy of the pointer, so it must be written
  // before make_particle_system runs.
  body_at(body).class_data = data;
  make_particle_system(body);
  bps_set_collision_callback(body_at(body).particles, weapon_a_particle_callback_routine_word(),
                             guest_read<uint32_t>(header));
}

void weapon_a_init(uint32_t header, uint32_t body, uint32_t record) {
  const uint32_t self = guest_read<uint32_t>(header);
  // Comes before the owner is read from the head, since the collision mask below depends on that
  // owner's side.
  weapon_take_creation_record(body, record);
  if (const uint32_t owner = resolve_cached(body_at(body).head.owner)) {
    uint32_t mask = guest_ref<EntityBase>(owner).side == -1 ? weapon_k::KIND_A_HIT_NO_SIDE : weapon_k::KIND_A_HIT_SIDED;
    if (handle_class(self) != weapon_k::KIND_A_OWN_SIDE_SLOT) mask |= weapon_k::KIND_A_HIT_SIDE_BIT;
    weapon_particle_hits(body_at(body).particles, body_at(body).head.owner, mask | weapon_k::KIND_A_HIT_BASE, self);
  }
  bps_restart(body_at(body).particles);
  WeaponABody& b = body_at(body);
  // Zero times mean a newly created weapon has no rest to wait out, whatever an earlier life left
  // in the body.
  b.spare = b.rest_until = b.next_shot = 0;
  b.shots_left = 0;
  request_state(header, IDLE);
}

void weapon_a_on_link(uint32_t header, uint32_t body, uint32_t request, uint32_t now) {
  FireRequestRecord& r = guest_ref<FireRequestRecord>(request);
  const WeaponABody& b = body_at(body);
  const F87 cost = F87(r.quantity) * F87(r.factor_a) * F87(value<float>(data_at(b.class_data).common[0]));
  // Refusal is the default answer: each early return below leaves 0, and only an accepted request
  // sets 1.
  r.reply = 0;
  if (b.shots_left > 0 || r.count == 0 || now < b.rest_until) return;
  // A weapon given no energy reference draws none.
  const uint32_t energy = b.head.energy;
  // The whole burst is priced here. Quantity 2, factor 1.5 and a class cost of 10 make 30: energy
  // 25 leaves -5 and is refused, energy 30 leaves 0 and is accepted.
  const F87 left = energy ? F87(guest_read<float>(energy)) - cost : F87(K_FLOAT_ONE());
  // Written as a negated comparison so that a NaN result is refused too.
  if (!(left >= F87(K_FLOAT_ZERO()))) {
    if (const uint32_t owner = resolve_cached(b.head.owner))
      locked_or32(guest_field(owner, &EntityBase::flags), ENTITY_FLAG_FIRE_ACCEPTED);
    return;
  }
  WeaponABody& w = body_at(body);
  // Matters until the first pattern call that completes: that call sets free_fire to 1, so later
  // shots of the burst leave even when their aim is refused.
  w.free_fire = r.mode;
  // Copies the raw four bytes, so the bits reach scatter without a numeric conversion.
  std::memcpy(&w.scatter, &r.extra, 4);
  request_state(header, BURST);
  if (energy) guest_write<float>(energy, left.to_float());
  w.head.last_shot = now;
  guest_ref<FireRequestRecord>(request).reply = 1;
}

void weapon_a_arm(uint32_t header, uint32_t body, uint32_t now) {
  WeaponABody& b = body_at(body);
  // The first shot is due at once, and the times of the later ones are counted from this moment.
  b.next_shot = now;
  const WeaponAClassData& d = data_at(b.class_data);
  const int32_t count = value<int32_t>(d.burst[5]);
  // The shot count is drawn anew for each burst. A result of 0 or less still gives one shot,
  // because the callback fires before it counts.
  body_at(body).shots_left = count + weapon_jitter(value<int32_t>(d.burst[6]));
  guest_ref<InstanceHeader>(header).tick = weapon_a_fire_routine_word();
}

// Makes at most one pattern call per tick, so shots that fell due during a long frame go out on
// successive ticks.
uint32_t weapon_a_fire(uint32_t header, uint32_t body, uint32_t now, uint32_t, float) {
  if (now < body_at(body).next_shot) return 0;
  const uint32_t self = guest_read<uint32_t>(header);
  // The stored value is one less than the pattern's number, and 0 or an unknown value selects
  // pattern 1.
  switch (body_at(body).fire_pattern) {
    case 1: weapon_a_fire_pattern_2(self, body); break;
    case 2: weapon_a_fire_pattern_3(self, body); break;
    case 3: weapon_a_fire_pattern_4(self, body); break;
    case 4: weapon_a_fire_pattern_5(self, body); break;
    default: weapon_a_fire_pattern_1(self, body); break;
  }
  WeaponABody& b = body_at(body);
  const WeaponAClassData& d = data_at(b.class_data);
  // A pattern call that was abandoned, for want of an owner or an aim, still uses up its shot.
  b.shots_left -= 1;
  if (b.shots_left > 0) {
    // Adds to the planned time, not to now, so lateness does not build up: a shot planned for 1000
    // but fired at 1030 with interval 100 puts the next at 1100, before jitter.
    b.next_shot = b.next_shot + static_cast<uint32_t>(value<int32_t>(d.burst[1])) +
                  static_cast<uint32_t>(weapon_jitter(value<int32_t>(d.burst[2])));
    return 0;
  }
  const uint32_t rest = static_cast<uint32_t>(value<int32_t>(d.burst[3]));
  // The rest counts from the actual time of the last shot: fired at 1130 with a rest of 500,
  // requests are accepted again from 1630, before jitter.
  body_at(body).rest_until = now + rest + static_cast<uint32_t>(weapon_jitter(value<int32_t>(d.burst[4])));
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  // Removes the fire callback; weapon_a_arm installs it again for the next burst.
  h.tick = 0;
  h.timer_ms = -1;
  request_state(header, IDLE);
  return 0;
}

// Pattern 1 fires from the head's muzzle node and ignores these tables. Choosing pattern 2 or 3
// requires real node indices first, as only patterns 4 and 5 pass over -1.
void weapon_a_default_layout(uint32_t body) {
  WeaponABody& b = body_at(body);
  b.fire_pattern = 0;
  b.muzzle_count = 1;
  for (int32_t m = 0; m < WEAPON_A_MUZZLES; ++m) {
    b.muzzle_nodes[m] = -1;
    b.barrel_counts[m] = 1;
    b.barrel_cursors[m] = 0;
    // A zero offset puts the muzzle point exactly on the node.
    for (Vec3& o : b.barrel_offsets[m]) o = {0.0f, 0.0f, 0.0f};
  }
  b.muzzle_cursor = 0;
}

uint32_t weapon_a_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: weapon_a_bind_class_data(header, body); return 1;
        case MSG_INIT: weapon_a_init(header, body, data); return 1;
        case MSG_DESTROY:
          body_at(body).shots_left = 0;
          // The system is kept here, since the next creation restarts it; only MSG_DESTRUCT
          // releases what construction allocated.
          bps_set_flag20(body_at(body).particles);
          return 1;
        case MSG_DESTRUCT: release_resource(body_at(body).particles); return 1;
        default: return 0;
      }
    case IDLE:
      if (id != MSG_LINK) return 0;  // to a weapon, message 1000 is the fire request
      weapon_a_on_link(header, body, data, now);
      return 1;
    case BURST:
      if (id != MSG_STATE_ENTER) return 0;
      weapon_a_arm(header, body, now);
      return 1;
    default: return 0;
  }
}
