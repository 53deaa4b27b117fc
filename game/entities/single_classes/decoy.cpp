// Decoy (entity class 69): launched by a weapon from its owner's model, it flies for about half a
// second under gravity and spin showing a solid piece, then ignites: the piece goes, two particle
// effects start and a hit box enters the query tree; it drifts with damping, absorbs a fixed
// number of hits and burns out after its burn time, leaving a spawned effect. Guided projectiles
// read its side and lure range. It keeps no class block of the common layout (its own four-entry
// block hangs off its first class field), has no hit points, no weapons and no motion routines;
// each of its two states installs a tick of its own.
#include <bit>
#include <cstdio>
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/math/math_x87.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/group_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/game_shell/sound_layer.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/entities/single_classes/decoy.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entities/single_classes/single_classes_state.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t SLOT = 69;
constexpr uint32_t HIDDEN = SCENE_NOT_DRAWN | SCENE_NOT_QUERIED;
constexpr uint32_t HIDDEN_UNLIT = 0x16;  // hidden, and no lights

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
DecoyBody& decoy(uint32_t body) { return guest_ref<DecoyBody>(body); }
uint32_t class_data() { return single_classes_state().decoy_data; }
// Valid only once the class data is allocated; callers test class_data() first.
DecoyClassData& cd() { return guest_ref<DecoyClassData>(class_data()); }

// The block holds guest addresses, not values: entry 3 is the word at block + 12, which points to
// the hit count. A missing block or entry gives a zero value.
template <class T>
T block_value(uint32_t body, uint32_t k) {
  const uint32_t block = decoy(body).block;
  const uint32_t at = block ? guest_read<uint32_t>(block + 4 * k) : 0;
  return at ? guest_read<T>(at) : T{};
}

// The names are rows of fixed width: row 0 is the piece, rows 1 and 2 the two effects, row 3 the
// sound set.
uint32_t name_at(uint32_t k) {
  return class_data() + static_cast<uint32_t>(offsetof(DecoyClassData, names)) + k * SINGLE_NAME_BYTES;
}

// The orientation from the three angles.
void orient(uint32_t body) {
  const DecoyBody& d = decoy(body);
  mat3_from_euler(guest_field(body, &EntityBase::orientation), d.angles[0], d.angles[1], d.angles[2]);
}

// Gives the position one fixed step ahead without storing it, so a tick can place its instances
// first and then commit the same point to the body.
Vec3 stepped(uint32_t body) {
  const EntityBase& e = entity_at(body);
  const F87 t = F87(decoy_k::STEP_SECONDS);
  return {(F87(e.position.x) + F87(e.velocity.x) * t).to_float(), (F87(e.position.y) + F87(e.velocity.y) * t).to_float(),
          (F87(e.position.z) + F87(e.velocity.z) * t).to_float()};
}

// The drift tick applies this every time, so the damping compounds: a factor of 0.9 leaves 0.81 of
// the speed after two ticks.
void scale_velocity(uint32_t body, float f) {
  Vec3& v = entity_at(body).velocity;
  v = {(F87(v.x) * F87(f)).to_float(), (F87(v.y) * F87(f)).to_float(), (F87(v.z) * F87(f)).to_float()};
}

void place(uint32_t instance, uint32_t body) {
  scene_instance_set_transform(instance, entity_at(body).orientation, entity_at(body).position);
}

// A draw of one of two factors by the sign of a first draw.
F87 signed_draw(float upper, float lower) {
  // The first draw only picks the range and the second sets the size within it. A first draw of
  // exactly zero falls to the lower factor.
  const F87 s = random_float_b();
  return s > F87(K_FLOAT_ZERO()) ? random_float() * F87(upper) : random_float() * F87(lower);
}

// Fills the body from the launch record. Everything launch reads (position, velocity, angles,
// owner, flight time) has to be in place before the state request at the end, because entering
// state 0 runs launch.
void set_up(uint32_t header, uint32_t body, uint32_t record) {
  const EntityInitRecord& r = guest_ref<EntityInitRecord>(record);
  const uint32_t launcher = resolve_handle(r.owner);
  EntityBase& e = entity_at(body);
  e.position = r.position;
  for (uint32_t k = 0; k < 3; ++k) decoy(body).angles[k] = r.angles[k];
  orient(body);
  // The launching weapon puts the decoy's velocity in the three words other classes clear.
  e.velocity = guest_read<Vec3>(record + static_cast<uint32_t>(offsetof(EntityInitRecord, cleared_18)));
  e.player_object = r.owner;
  e.flags = 0;
  e.hit_points = 0.0f;
  // The decoy moves by its own ticks, so the shared routine slots and the common class block are
  // emptied and no other entity's routines run on it.
  e.behaviour_handles[0] = e.behaviour_handles[1] = 0;
  e.motion_routine = e.after_motion_routine = e.flagged_routine = e.fire_routine = 0;
  e.class_block = 0;
  // Entry 3 is the hit count. This relies on construct having set the block pointer, and with no
  // block the count is 0.
  decoy(body).hits_left = block_value<int32_t>(body, 3);
  decoy(body).spin[0] = signed_draw(decoy_k::UPPER_SPIN, decoy_k::LOWER_SPIN).to_float();
  decoy(body).spin[1] = (random_float() * F87(decoy_k::SECOND_SPIN) - F87(decoy_k::SPIN_OFFSET)).to_float();
  // The random share is added before truncation to whole milliseconds. A result of 0 is allowed,
  // and launch then ignites at once.
  decoy(body).flight_ms =
      math87::x87_to_int_trunc(F87(decoy_k::FLIGHT_MS) + F87(decoy_k::FLIGHT_SPAN_MS) * random_float_b());
  // A launcher already gone gives side 0: the decoy ends on entering its flight.
  decoy(body).side = launcher ? entity_at(launcher).side : 0;
  // The category mask follows the launcher's side; for a side other than 1 or -1 the box keeps the
  // mask it has.
  if (decoy(body).side == 1) scene_instance_set_category_mask(e.model, decoy_k::SIDE_A_MASK);
  if (decoy(body).side == -1) scene_instance_set_category_mask(e.model, decoy_k::SIDE_B_MASK);
  place(e.model, body);
  single_class_request_state(header, 0);
}

// Ends the decoy from either path, the last hit or the end of the burn time. The effect is spawned
// before the destruction because it is given addresses inside this body. The speed travels as the
// bit pattern of a float in an integer parameter, and is 0 once the drift has stopped.
void burn_out(uint32_t handle, uint32_t body) {
  const Vec3 v = entity_at(body).velocity;
  const float speed = sqrt87(F87(v.x) * F87(v.x) + F87(v.y) * F87(v.y) + F87(v.z) * F87(v.z)).to_float();
  const uint32_t bits = std::bit_cast<uint32_t>(speed);
  spawn_with_params(decoy_k::BURN_OUT_CLASS, 0, -1, bits, guest_field(body, &EntityBase::position),
                    guest_field(body, &EntityBase::orientation), 0);
  destroy_object(handle);
}

// Runs on entering state 0. The launcher is resolved again because it may have gone since set_up,
// and its velocity is needed below.
void launch(uint32_t header, uint32_t handle, uint32_t body) {
  const uint32_t launcher = resolve_handle(entity_at(body).player_object);
  if (!launcher) return destroy_object(handle);
  GuestStackFrame frame;
  const uint32_t kick = frame.alloc<Vec3>(), out = frame.alloc<Vec3>();
  if (!kick || !out) return;
  // The kick is in the decoy's own axes: a random sideways part, nothing on y and a fixed part on
  // z. The orientation turns it into world axes before it is added to the velocity.
  guest_write(kick, Vec3{signed_draw(decoy_k::UPPER_KICK, decoy_k::LOWER_KICK).to_float(), 0.0f,
                         decoy_k::LAUNCH_KICK_Z});
  mat3_transform_vec3(out, guest_field(body, &EntityBase::orientation), kick);
  const Vec3 k = guest_read<Vec3>(out), lv = entity_at(launcher).velocity;
  EntityBase& e = entity_at(body);
  // The start is moved back by one step of the launcher's movement. With a step of 0.05 s and a
  // launcher doing 100 along x, the decoy starts 5 units further back on x.
  const F87 back = F87(-decoy_k::STEP_SECONDS);
  e.velocity = {(F87(e.velocity.x) + F87(k.x)).to_float(), (F87(e.velocity.y) + F87(k.y)).to_float(),
                (F87(e.velocity.z) + F87(k.z)).to_float()};
  e.position = {(F87(e.position.x) + F87(lv.x) * back).to_float(), (F87(e.position.y) + F87(lv.y) * back).to_float(),
                (F87(e.position.z) + F87(lv.z) * back).to_float()};
  place(e.model, body);
  // The piece is placed before its hidden flag is cleared, so it never shows at an old position.
  place(decoy(body).piece, body);
  instance_modify_flags(decoy(body).piece, 0, SCENE_NOT_DRAWN);
  // Normally the flight tick moves the decoy until the timer message ignites it. With a flight
  // time of 0 no timer is set and the ignition happens here, still inside the entry to state 0.
  if (decoy(body).flight_ms) {
    guest_ref<InstanceHeader>(header).tick = entity_slot69_flight_tick_routine_word();
    guest_ref<InstanceHeader>(header).timer_ms = decoy(body).flight_ms;
  } else {
    entity_slot69_ignite(header, body);
  }
  if (class_data())
    play_sound_set(round_robin_pick(class_data() + static_cast<uint32_t>(offsetof(DecoyClassData, sounds))),
                   guest_field(body, &EntityBase::position));
}

// Answers the destroy message by taking the instances out of sight and out of queries and stopping
// the effects. The handles stay in the body, since the destruct message releases them later.
void hide(uint32_t body) {
  DecoyBody& d = decoy(body);
  instance_modify_flags(entity_at(body).model, SCENE_NOT_QUERIED, 0);
  instance_modify_flags(d.piece, SCENE_NOT_DRAWN, 0);
  for (uint32_t effect : d.effects) instance_modify_flags(effect, SCENE_NOT_DRAWN, 0);
  for (uint32_t effect : d.effects) effect_set_flag20(effect);
}

// Builds the instances in a hidden state; launch later shows the piece, and ignition shows the
// effects and opens the box to queries. Without class data nothing is built.
void construct(uint32_t handle, uint32_t body) {
  if (!class_data()) return;
  DecoyBody& d = decoy(body);
  d.block = class_data() + static_cast<uint32_t>(offsetof(DecoyClassData, block));
  d.piece = instantiate_resource(cd().piece_template);
  scene_instance_set_flags(decoy(body).piece, HIDDEN);
  for (uint32_t k = 0; k < 2; ++k) {
    decoy(body).effects[k] = instantiate_resource(cd().effect_templates[k]);
    scene_instance_set_flags(decoy(body).effects[k], HIDDEN_UNLIT);
  }
  // The entity's model is a bare collision box, not a drawn mesh; the visible parts are separate
  // instances that the ticks have to move along with it.
  const uint32_t box = alloc_resource_slot(COLLISION_BOX_TYPE);
  entity_at(body).model = box;
  // Entry 2 is half the edge: a value of 2 gives a cube from -2 to 2 on each axis.
  const float r = block_value<float>(body, 2);
  scene_instance_set_query_box(box, Box{{-r, -r, -r}, {r, r, r}});
  scene_instance_set_flags(box, HIDDEN_UNLIT);
  // Lets a ray that strikes the box find this entity, which is how a sub-projectile knows where to
  // send its damage message.
  scene_instance_set_user_word(box, handle);
}

}  // namespace

void entity_slot69_register(uint32_t registry) {
  single_class_descriptor(registry, SLOT, sizeof(DecoyBody), entity_slot69_class_load_routine_word(),
                          entity_slot69_class_unload_routine_word(), entity_slot69_handle_message_routine_word());
  SingleClassesState& s = single_classes_state();
  // A repeated registration reuses the allocation, and the memset below returns it to its starting
  // state. If the allocation fails the class stays registered, so the other routines have to cope
  // with class data 0.
  if (!s.decoy_data) s.decoy_data = crt_calloc(1, sizeof(DecoyClassData));
  if (!s.decoy_data) {
    if (rate_first(s.no_memory, 4)) log_line("[SINGLE] no memory for the decoy's class data");
    return;
  }
  std::memset(g2h(s.decoy_data), 0, sizeof(DecoyClassData));
  DecoyClassData& d = cd();
  d.burn_ms = decoy_k::BURN_MS;
  d.lure_range_squared = decoy_k::LURE_RANGE_SQUARED;
  d.half_size = decoy_k::HALF_SIZE;
  d.hit_count = decoy_k::HIT_COUNT;
  const uint32_t at = s.decoy_data;
  // The entries point at fields of this same record, so they are written after the memset and stay
  // valid as long as the allocation does.
  d.block[0] = at + static_cast<uint32_t>(offsetof(DecoyClassData, burn_ms));
  d.block[1] = at + static_cast<uint32_t>(offsetof(DecoyClassData, lure_range_squared));
  d.block[2] = at + static_cast<uint32_t>(offsetof(DecoyClassData, half_size));
  d.block[3] = at + static_cast<uint32_t>(offsetof(DecoyClassData, hit_count));
  for (uint32_t k = 0; k < 4; ++k) std::snprintf(d.names[k], SINGLE_NAME_BYTES, "%s", decoy_k::NAMES[k]);
}

void entity_slot69_class_load() {
  if (!class_data()) return;
  cd().piece_template = vxo_load_first_member(name_at(0));
  for (uint32_t k = 0; k < 2; ++k) {
    cd().effect_templates[k] = find_or_load_resource(EFFECT_TYPE, name_at(1 + k));
    effect_set_flag20(cd().effect_templates[k]);  // stopped
  }
  // The templates serve only as sources for construct's instances, so they stay hidden themselves.
  scene_instance_set_flags(cd().piece_template, HIDDEN_UNLIT);
  for (uint32_t k = 0; k < 2; ++k) scene_instance_set_flags(cd().effect_templates[k], HIDDEN_UNLIT);
  load_sound_set(class_data() + static_cast<uint32_t>(offsetof(DecoyClassData, sounds)), decoy_k::SOUNDS, name_at(3),
                 decoy_k::SOUND_NEAR, decoy_k::SOUND_FAR);
  // Keeps the burn-out effect's class loaded for burn_out to spawn from; the unload gives it back.
  acquire_class(EFFECT_GROUP, decoy_k::BURN_OUT_CLASS);
}

// Undoes the class load. The allocation, the block and the names stay, so a later load can fill
// the templates again.
void entity_slot69_class_unload() {
  if (!class_data()) return;
  release_resource(cd().piece_template);
  cd().piece_template = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    release_resource(cd().effect_templates[k]);
    cd().effect_templates[k] = 0;
  }
  release_resource_list(class_data() + static_cast<uint32_t>(offsetof(DecoyClassData, sounds)));
  release_class(EFFECT_GROUP, decoy_k::BURN_OUT_CLASS);
}

// Called by the flight timer, or directly by launch when the flight time is 0. The effects are
// placed and restarted before they are shown, so they do not appear at an old position. Only from
// here on can queries find the box, so the decoy is not hit by rays during its flight.
void entity_slot69_ignite(uint32_t header, uint32_t body) {
  scale_velocity(body, decoy_k::IGNITION_DAMPING);
  for (uint32_t effect : decoy(body).effects) {
    place(effect, body);
    effect_restart(effect);
  }
  for (uint32_t effect : decoy(body).effects) instance_modify_flags(effect, 0, SCENE_NOT_DRAWN);
  instance_modify_flags(decoy(body).piece, SCENE_NOT_DRAWN, 0);
  instance_modify_flags(entity_at(body).model, 0, SCENE_NOT_QUERIED);
  single_class_request_state(header, 1);
}

uint32_t entity_slot69_flight_tick(uint32_t, uint32_t body, uint32_t, uint32_t, float) {
  const F87 g = F87(get_global_factor());
  if (!(g == F87(K_FLOAT_ZERO())))
    entity_at(body).velocity.y = (F87(entity_at(body).velocity.y) + F87(decoy_k::GRAVITY) * g).to_float();
  // The step uses the velocity gravity has just changed, so this tick's fall already counts in the
  // new position.
  const Vec3 p = stepped(body);
  DecoyBody& d = decoy(body);
  // The spin is added whole on each tick and not scaled by the step, so it is an angle per tick.
  for (uint32_t k = 0; k < 3; ++k) d.angles[k] = (F87(d.angles[k]) + F87(d.spin[k])).to_float();
  orient(body);
  scene_instance_set_transform(entity_at(body).model, entity_at(body).orientation, p);
  scene_instance_set_transform(decoy(body).piece, entity_at(body).orientation, p);
  entity_at(body).position = p;
  entity_at(body).reference_point = p;
  return 0;
}

uint32_t entity_slot69_drift_tick(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const Vec3 p = stepped(body);
  // The box and both effects go to the same point that is then stored, so what is seen and what
  // can be hit stay together.
  scene_instance_set_transform(entity_at(body).model, entity_at(body).orientation, p);
  for (uint32_t effect : decoy(body).effects) scene_instance_set_transform(effect, entity_at(body).orientation, p);
  entity_at(body).position = p;
  entity_at(body).reference_point = p;
  // Damping follows the move, so this tick still travels at the undamped speed and the stop test
  // sees the reduced one.
  scale_velocity(body, decoy_k::DRIFT_DAMPING);
  const Vec3 v = entity_at(body).velocity;
  // The squared speed is compared, so DRIFT_STOP is a squared limit: a value of 4 would mean a
  // speed of 2.
  if (F87(v.x) * F87(v.x) + F87(v.y) * F87(v.y) + F87(v.z) * F87(v.z) < F87(decoy_k::DRIFT_STOP)) {
    guest_ref<InstanceHeader>(header).tick = 0;  // it stands still until its burn ends
    entity_at(body).velocity = {0.0f, 0.0f, 0.0f};
  }
  return 0;
}

uint32_t entity_slot69_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  const uint32_t id = m.id, handle = guest_ref<InstanceHeader>(header).handle;
  // The state is compared as a signed 16-bit number, so the upper half of the word does not count.
  // States 0 and 1 take only their entry and timer messages and return 0 for the rest; damage and
  // lifetime messages are answered under DEFAULT_STATE.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: construct(handle, body); return 1;
        case MSG_INIT:
          if (data) set_up(header, body, data);
          return 1;
        // Releases what construct made and zeroes all four handles, so the body keeps none that
        // has been released.
        case MSG_DESTRUCT:
          release_resource(entity_at(body).model);
          release_resource(decoy(body).piece);
          for (uint32_t effect : decoy(body).effects) release_resource(effect);
          entity_at(body).model = decoy(body).piece = decoy(body).effects[0] = decoy(body).effects[1] = 0;
          return 1;
        case MSG_DESTROY: hide(body); return 1;
        case MSG_GET_INSTANCE:
          if (data) guest_write<uint32_t>(data, entity_at(body).model);
          return 1;
        // The amount of damage is not read. With three hits left the old counts are 3, 2 and 1,
        // and the third burns the decoy out. A further message finds 0 and does nothing more, so
        // the burn-out effect is not spawned twice.
        case MSG_DAMAGE:
          // Every message is one hit; the hit that takes the count to exactly 0 burns it out.
          if (locked_add32(body + static_cast<uint32_t>(offsetof(DecoyBody, hits_left)), 0xFFFFFFFFu) == 1)
            burn_out(handle, body);
          return 1;
        default: return 0;
      }
    case 0:
      if (id == MSG_STATE_ENTER) return launch(header, handle, body), 1;
      if (id == MSG_TIMER) return entity_slot69_ignite(header, body), 1;
      return 0;
    case 1:
      if (id == MSG_STATE_ENTER) {
        guest_ref<InstanceHeader>(header).tick = entity_slot69_drift_tick_routine_word();
        // Entry 0 is the burn time. The timer runs on its own, so it still ends the decoy after
        // the drift tick has removed itself.
        guest_ref<InstanceHeader>(header).timer_ms = block_value<int32_t>(body, 0);
        return 1;
      }
      if (id == MSG_TIMER) return burn_out(handle, body), 1;
      return 0;
    default: return 0;
  }
}

// Gives the lure range already squared, for comparison with a squared distance; 0 when the class
// has no data.
float slot69_float_constant() {
  const uint32_t at = class_data() ? cd().block[1] : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

// The side copied from the launcher at set-up, so it outlives the launcher. The handle has to name
// a decoy, because the class is not checked here. 0 stands both for a handle that does not resolve
// and for a decoy without a side.
int32_t entity_slot69_value(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? decoy(body).side : 0;
}

GUEST_ROUTINE_SYNTHETIC(entity_slot69_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot69_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot69_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot69_flight_tick, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot69_drift_tick, cdecl);
