// The entity group's shared routines, regeneration, the start of death and entity records.
#include "game/object_framework/entities.h"

#include <cstring>

#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/players.h"
#include "game/object_framework/upper_calls.h"
#include "game/system_library/game_clock.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/group_storage.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;

namespace {

uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }
void put(uint32_t addr, uint32_t v) { guest_write<uint32_t>(addr, v); }
// The reference points straight into guest memory and holds only while the body stays where it is.
// Calls that create, destroy or message objects may move or free a body, so the routines below
// resolve the handle again after them instead of keeping the reference.
EntityBase& entity(uint32_t body) { return guest_ref<EntityBase>(body); }

// Destroys the two owned objects and clears their words, so that a later destroy or a later
// occupant of those slots never meets the old handles.
void destroy_owned(uint32_t handle) {
  // The handle is resolved on each pass because destroying the first owned object may already have
  // moved or ended this one.
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t body = resolve_cached(handle);
    if (!body) return;
    const uint32_t owned = entity(body).behaviour_handles[i];
    if (!owned) continue;
    entity(body).behaviour_handles[i] = 0;
    destroy_object(owned);
  }
}

// A negative index means the entity has no unit record. Writing -1 after the free makes a second
// call harmless, which matters because both the start of death and the final tear-down come
// through here.
void release_actor_info(uint32_t body) {
  const int32_t index = entity(body).actor_info_index;
  if (index < 0) return;
  actor_info_free(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(index));
  entity(body).actor_info_index = -1;
}

// The float that a class block entry points to.
using ClassEntry = uint32_t EntityClassBlock::*;
F87 class_value(uint32_t block, ClassEntry entry) { return ld(guest_ref<EntityClassBlock>(block).*entry); }

// x += factor * rate; then x is clamped to max.
void regenerate(uint32_t x, F87 factor, uint32_t block, ClassEntry rate, ClassEntry max) {
  // The sum is stored first and read back for the comparison, so the clamp sees the value as
  // memory holds it. With x at 98, a step of 5 and a maximum of 100, x becomes 103 and then 100.
  // There is no lower clamp.
  st(x, ld(x) + factor * class_value(block, rate));
  if (ld(x) > class_value(block, max)) st(x, class_value(block, max));
}

uint32_t read_u32(uint32_t stream, uint32_t fallback = 0) {
  uint32_t v = fallback;
  stream_take_u32(stream, v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------- shared routines
void acquire_entity_base_types() {
  acquire_class(EFFECT_GROUP, 58);
  acquire_class(EFFECT_GROUP, 65);
}

// Lets the two classes go in the order they were taken, as the class lists do. Each call must pair
// with one acquire_entity_base_types, since classes are counted.
void release_entity_base_types() {
  release_class(EFFECT_GROUP, 58);
  release_class(EFFECT_GROUP, 65);
}

// Takes apart what the entity owns in a fixed order: line-of-sight cache, unit record, the two
// owned objects, the model's flags, then the damage effects. Any step may end the entity, so each
// later one resolves the handle afresh.
void entity_destroy_members(uint32_t handle, uint32_t body) {
  if (!body) return;
  const uint32_t block = entity(body).class_block;
  // The table address is taken now, while the body is known to be there; it belongs to the class
  // block, so the loops below can use it after the body has moved.
  const uint32_t table = block ? guest_ref<EntityClassBlock>(block).damage_effects : 0;
  upper_calls().line_of_sight_cache_release(handle, body);
  if (const uint32_t b = resolve_cached(handle)) release_actor_info(b);
  destroy_owned(handle);
  if (const uint32_t b = resolve_cached(handle)) instance_modify_flags(entity(b).model, 0x14, 0);
  if (!table) return;
  const int32_t rows = guest_ref<DamageEffectList>(table).entry_count;
  // The counts come from class data, so the indices are held to 0..9 here and 0..3 below whatever
  // the table says. A count of zero or less runs no pass.
  for (int32_t i = 0; i < rows && i < 10; ++i) {
    const int16_t parts = guest_ref<DamageEffectList>(table).entries[i].effect_count;
    for (int16_t k = 0; k < parts && k < 4; ++k) {
      const uint32_t b = resolve_cached(handle);
      if (!b) return;
      uint32_t& slot = entity(b).damage_effect_handles[i][k];
      if (const uint32_t part = slot) {
        // The slot is cleared before the destroy and not touched after it, because the reference
        // may no longer point into this body once destroy_object returns.
        slot = 0;
        destroy_object(part);
      }
    }
  }
}

uint32_t handle_is_valid(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  // A dying entity still resolves, so the dead flag set by entity_on_state_enter has to be tested
  // as well.
  return body && !(entity(body).flags & ENTITY_FLAG_DEAD) ? 1 : 0;
}

bool entity_player_controlled(uint32_t body) { return handle_group(entity(body).player_object) == PLAYER_GROUP; }

void entity_on_1000_link(uint32_t own, uint32_t other, uint32_t value) {
  if (const uint32_t body = resolve_cached(own)) entity(body).player_object = other;
  // Only a player object holds a view record at +80; any other sender keeps its body.
  constexpr uint32_t VIEW_RECORD = 80, VIEW_RECORD_BYTES = 848;
  const uint32_t descriptor = class_descriptor_of(handle_group(other), handle_class(other));
  const uint32_t ob = resolve_cached(other);
  // The descriptor is read only once the sender is known to resolve and to be of the player group.
  // Its body must reach 80 + 848 = 928 bytes, or the clear would run into a neighbouring object.
  if (ob && handle_group(other) == PLAYER_GROUP &&
      guest_ref<ClassDescriptor>(descriptor).body_size >= VIEW_RECORD + VIEW_RECORD_BYTES) {
    std::memset(g2h(ob + VIEW_RECORD), 0, VIEW_RECORD_BYTES);
  } else if (ob && rate_first_then_pow2(object_framework_state().logs.entity, 8)) {
    log_line("[OBJ] entity_on_1000_link: sender %08X is no player object; its body is left alone", other);
  }
  // The link message goes out in every case, even when `own` did not resolve or the view record
  // was left alone.
  send_message_word(MSG_LINK, own, other, value);
}

void entity_set_placement(uint32_t handle, uint32_t placement) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !placement) return;
  EntityBase& e = entity(body);
  std::memcpy(&e.position, g2h(placement + offsetof(EntityPlacement, position)), 12);
  std::memcpy(&e.orientation, g2h(placement), 36);
  // The scene instance keeps its own transform, so it must be told of the new placement after the
  // body's copy changes.
  scene_instance_set_transform(e.model, e.orientation, e.position);
}

void entity_get_placement(uint32_t handle, uint32_t placement) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !placement) return;
  std::memcpy(g2h(placement + offsetof(EntityPlacement, position)), &entity(body).position, 12);
  std::memcpy(g2h(placement), &entity(body).orientation, 36);
}

// Writes the linked objects to `out` and returns how many words were written. The first word is
// written whatever `maximum` is, so `out` needs room for at least one.
uint32_t entity_linked_query(uint32_t handle, uint32_t body, int32_t maximum, uint32_t out) {
  put(out, linked_object_lookup(handle, body));
  if (maximum < 2) return 1;
  int32_t n = entity(body).link.count;
  if (maximum < n) n = maximum;
  if (n < 2) return 1;
  // With a maximum of 5 and a link count of 3, n is 3: entries 0 and 1 go to words 1 and 2 after
  // the lookup result in word 0, and 3 is returned.
  for (int32_t k = 0; k <= n - 2; ++k)
    put(out + 4 * static_cast<uint32_t>(1 + k), link_entry(handle, body, static_cast<uint32_t>(k)));
  reset_link_record(handle, body);
  return static_cast<uint32_t>(n);
}

uint32_t entity_visit(uint32_t handle, uint32_t arg) {
  const uint32_t body = resolve_cached(handle);
  return body ? visit_object(entity(body).player_object, arg) : 0;
}

// The order of the tests decides the answer: no viewer gives 0, no target handle gives 1, and a
// target handle that no longer resolves gives 0.
uint32_t entity_line_of_sight(uint32_t handle_a, uint32_t body_a, uint32_t handle_b) {
  if (!handle_a || !body_a) return 0;
  if (!handle_b) return 1;
  const uint32_t body_b = resolve_cached(handle_b);
  if (!body_b) return 0;
  return upper_calls().line_of_sight_cached(handle_a, body_a, handle_b, body_b, 0, 0);
}

// One word of group storage, shared by all entities, remembers the animation last started here.
// The previous one is looked up on this `model` and given an end time before the new one starts.
uint32_t entity_anim_start(uint32_t model, uint32_t animation, uint32_t duration) {
  const uint32_t current_word = group_block(GroupBlock::entity_anim_current);
  if (!current_word) return 0;
  if (const uint32_t current = word(current_word))
    if (const uint32_t channel = model_find_anim_channel(model, current)) {
      locked_or32(channel + 56, 0x50);
      put(channel + 40, duration);
      // The end time is the clock plus the duration: at clock 10000 a duration of 250 gives 10250.
      put(channel + 44, static_cast<uint32_t>(game_clock_ms()) + duration);
    }
  // Stored before the null test, so a call with animation 0 just ends the current one and leaves
  // the word empty.
  put(current_word, animation);
  if (!animation) return 0;
  const uint32_t channel = model_play_anim(model, 20);  // the animation is stored below
  if (!channel) {
    // Without a channel nothing is playing, so the word must not name this animation for the next
    // call to look up.
    put(current_word, 0);
    return 0;
  }
  put(channel + 36, duration);
  put(channel + 0, animation);
  put(channel + 56, 0x29);
  return channel;
}

// ---------------------------------------------------------------- regeneration and death
void entity_regenerate(uint32_t handle) {
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  const uint32_t c = entity(b).class_block;
  if (!c) return;
  const uint32_t flags = entity(b).flags;
  const bool player = entity_player_controlled(b);
  using E = EntityBase;
  using C = EntityClassBlock;
  // Hit points come back only with at most one player; the supplies below regenerate for any
  // number.
  if (player_count() <= 1)
    regenerate(guest_field(b, &E::hit_points), F87(REGEN_FACTOR), c, &C::hit_point_regen, &C::hit_points_max);
  const uint32_t fire_both = ENTITY_FLAG_FAMILY_A_STATE | ENTITY_FLAG_FIRE_SECONDARY;
  // The primary supply waits while the primary fires, or while both bits of fire_both are set. One
  // of those two bits alone does not stop it.
  if (!(flags & ENTITY_FLAG_FIRE_PRIMARY) && (flags & fire_both) != fire_both) {
    const uint32_t supply = guest_field(b, &E::primary_supply);
    regenerate(supply, F87(REGEN_FACTOR), c, &C::primary_supply_regen, &C::primary_supply_max);
    if (player && game_flag_test(8)) st(supply, class_value(c, &C::primary_supply_max));
  }
  if (!(flags & ENTITY_FLAG_FIRE_SECONDARY)) {
    const F87 factor = player && game_flag_test(16) ? F87(REGEN_FACTOR_FAST) : F87(REGEN_FACTOR);
    regenerate(guest_field(b, &E::secondary_supply), factor, c, &C::secondary_supply_regen, &C::secondary_supply_max);
  }
  const F87 baseline = F87(K_FLOAT_ZERO());
  const uint32_t reserve = guest_field(b, &E::full_drive_reserve);
  // The reserve is refilled here only while full_drive differs from the baseline and the reserve
  // is not above it; once it rises above, this block leaves it alone.
  if (ld(guest_field(b, &E::full_drive)) != baseline && !(ld(reserve) > baseline)) {
    const F87 old = ld(reserve);
    st(reserve, old + F87(REGEN_FACTOR) * class_value(c, &C::full_drive_reserve_regen));
    // Crossing from strictly below the baseline to above it lifts the reserve to a share of its
    // maximum. A reserve of -0.5 with a step of 1 reaches 0.5 and is replaced by that share; one
    // that starts exactly at the baseline keeps its small step.
    if (old < baseline && ld(reserve) > baseline)
      st(reserve, F87(RECHARGE_RESTART_FACTOR) * class_value(c, &C::full_drive_reserve_max));
    if (ld(reserve) > class_value(c, &C::full_drive_reserve_max))
      st(reserve, class_value(c, &C::full_drive_reserve_max));
  }
}

// Marks the entity dead, strips what it owns, and starts its death animation. Returns the play
// time of that animation less 66, or 0 when there is nothing to play. The class block, player and
// control state are read first because the calls that follow may change or move the body.
int32_t entity_on_state_enter(uint32_t handle, uint32_t b, uint32_t animation, int32_t repeats) {
  if (!b) return 0;
  const uint32_t c = entity(b).class_block;
  const uint32_t player = entity(b).player_object;
  const bool controlled = entity_player_controlled(b);
  if (controlled) vibration_play(upper_calls().camera_get_port(player), 9, 255);
  if (!(b = resolve_cached(handle))) return 0;
  // From here handle_is_valid answers 0, so whatever the calls below run already sees the entity
  // as dead.
  entity(b).flags |= ENTITY_FLAG_DEAD;
  release_actor_info(b);
  entity(b).phase_routine = 0;
  entity(b).flagged_routine = 0;
  entity(b).fire_routine = 0;
  destroy_owned(handle);
  if (controlled) send_message_word(MSG_LINK, handle, player, 0);
  if (!(b = resolve_cached(handle))) return 0;
  clear_motion_words(handle, b);
  if (!(b = resolve_cached(handle))) return 0;
  if (c) {
    const F87 top = class_value(c, &EntityClassBlock::forward_speed_max);
    const F87 v = F87(DEATH_VALUE_FACTOR) * class_value(c, &EntityClassBlock::base_drive_speed) / top;
    const F87 baseline = F87(K_FLOAT_ZERO());
    // The quotient is held between the baseline and the top speed: a product of 6 over a top of 2
    // gives 3, stored as 2.
    st(guest_field(b, &EntityBase::drive_forward), v < baseline ? baseline : (v > top ? top : v));
  }
  uint32_t play = animation;
  // Only the caller's repeat count is raised to 1; a count taken from the table below is used as
  // it stands.
  int32_t times = repeats < 1 ? 1 : repeats;
  if (!animation) {
    const uint32_t table = c ? guest_ref<EntityClassBlock>(c).damage_effects : 0;
    if (!table) return 0;
    const DamageEffectList& t = guest_ref<DamageEffectList>(table);
    // Each list holds two entries; a larger count from class data must not read past it.
    auto pick = [](const DeathAnimEntry (&list)[2], int32_t count) {
      // Callers pass only counts above zero, so the modulus is never 0; a count of 5 is treated as
      // 2.
      return list[random_int() % (count > 2 ? 2u : static_cast<uint32_t>(count))];
    };
    DeathAnimEntry entry;
    // The alternative list needs both an entity off the ground and at least one entry. An airborne
    // entity whose class has none falls back to the ordinary list.
    if (t.alt_death_anim_count > 0 && !(entity(b).motion_flags & MOTION_FLAG_GROUND_CONTACT)) {
      entry = pick(t.alt_death_anims, t.alt_death_anim_count);
    } else {
      if (t.death_anim_count <= 0) return 0;
      entry = pick(t.death_anims, t.death_anim_count);
    }
    play = entry.animation;
    times = entry.repeats;
    if (!play) return 0;
  }
  const uint32_t model = entity(b).model;
  model_play_anim_ex(model, play, 0, 250, 33, 50);
  upper_calls().model_set_base_loops(model, static_cast<uint32_t>(times));  // plays `times` times
  // Worked in 64 bits so that a large repeat count cannot overflow the product. A duration of 1000
  // played 3 times gives 3000 - 66 = 2934; a repeat count of 0 gives -66, returned as 0.
  const int64_t d = static_cast<int64_t>(vmf_duration(play)) * times - 66;
  return d < 0 ? 0 : static_cast<int32_t>(d);
}

// ---------------------------------------------------------------- level-stream records
uint32_t entity_base_load(uint32_t stream, uint32_t class_slot, uint32_t group_version, uint32_t) {
  const int32_t v = static_cast<int32_t>(group_version);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(EntityInitRecord));
  if (!record) return 0;
  stream_read_u32_array(stream, record, 3);
  // The word must still be taken, or every later read would be one word out of step.
  read_u32(stream);  // not used: the init record's hit points stay 0
  put(record + offsetof(EntityInitRecord, initial_state), read_u32(stream));
  const uint32_t linked = load_object_record(stream);
  put(record + offsetof(EntityInitRecord, owner), linked);
  // Version 0 streams carry no side here; entity_load_actor_info reads it from the unit record and
  // writes it to the entity.
  put(record + offsetof(EntityInitRecord, side), v >= 1 ? read_u32(stream) : 0xFFFFFFFFu);
  const uint32_t handle = create_loaded_object(stream, ENTITY_GROUP, class_slot, record, sizeof(EntityInitRecord));
  // No entity (its class's pool is full): the caller steps over the rest of the record.
  if (!handle) return 0;
  // Each word exists only from its version on: a version 8 stream holds the first two but not the
  // third. They are read before the body is resolved, so the stream advances even if the object
  // has gone.
  const uint32_t extra_a = v >= 7 ? read_u32(stream) : 0;
  const uint32_t launch = v >= 8 ? read_u32(stream) : 0;
  const uint32_t extra_b = v >= 10 ? read_u32(stream) : 0;
  if (const uint32_t body = resolve_cached(handle)) {
    EntityBase& e = entity(body);
    e.level_extra_a = extra_a;
    std::memcpy(&e.launch_request, &launch, 4);  // the stream's bits
    e.level_extra_b = extra_b;
  }
  entity_load_actor_info(stream, handle, group_version);
  if (const uint32_t body = resolve_cached(handle))
    if (const uint32_t block = entity(body).class_block)
      set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, handle, body, guest_ref<EntityClassBlock>(block).actor_info_word);
  return handle;
}

uint32_t entity_load_actor_info(uint32_t stream, uint32_t handle, uint32_t group_version) {
  const int32_t v = static_cast<int32_t>(group_version);
  uint32_t body = resolve_cached(handle);
  if (!body) return 1;
  // A zero word means the entity has no unit record, and nothing more is read.
  if (!read_u32(stream)) return 1;
  const uint32_t definition = read_u32(stream);
  const int32_t index = actor_info_create(guest_field(body, &EntityBase::position), definition);
  if (!(body = resolve_cached(handle))) return 1;
  entity(body).actor_info_index = index;
  const uint32_t rec = actor_info_at_index(static_cast<uint32_t>(index));
  if (!rec) {
    if (rate_first_then_pow2(object_framework_state().logs.entity, 8))
      log_line("[OBJ] entity_load_actor_info: no unit record for definition %u of entity %08X", definition, handle);
    return 1;
  }
  // The record is read field by field in the stream's order. It lies in the fixed unit table, not
  // in an object pool, so the nested object records read below cannot move it.
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rec);
  // Copies the raw 32 bits, so the same helper serves integer and float fields without converting
  // them.
  auto take = [&](auto& field) {
    const uint32_t value = read_u32(stream);
    std::memcpy(&field, &value, 4);
  };
  r.owner = handle;
  r.definition = -1;
  r.definition_template = static_cast<int32_t>(definition);
  // The comma operator runs these left to right, which is the stream's order; moving one shifts
  // the meaning of all that follow.
  take(r.kind_index), take(r.kind), take(r.rank), take(r.radius), take(r.unit_word_30), take(r.behaviour_enabled);
  stream_read_u32_array(stream, rec + offsetof(ActorInfoRecord, placement_point), 3);
  stream_read_u32_array(stream, rec + offsetof(ActorInfoRecord, flock_vector), 3);
  take(r.command_set), take(r.margin_bound), take(r.routine_set), take(r.group_value);
  // Version 0 keeps the side in this record and passes it to the entity. Later versions gave it to
  // the entity at creation, so it is copied the other way.
  if (v == 0) {
    const uint32_t side = read_u32(stream);
    r.side = static_cast<int32_t>(side);
    if ((body = resolve_cached(handle))) entity(body).side = static_cast<int32_t>(side);
  } else if ((body = resolve_cached(handle))) {
    r.side = entity(body).side;
  }
  read_u32(stream);  // not used
  take(r.template_word_29c), take(r.formation_kind), take(r.template_index), take(r.recruit_mode), take(r.squad_id);
  // Held back until the template has been applied, since both the flags read next and the template
  // could overwrite its bit.
  const uint32_t flag = read_u32(stream);
  take(r.range), take(r.options), take(r.flags);
  r.fixed_target = load_object_record(stream);
  if (v >= 2) {
    r.route = load_object_record(stream);
    take(r.status);
  }
  r.activity_groups = v >= 3 ? read_u32(stream) : 1;
  if (v >= 4) {
    uint32_t value = read_u32(stream);
    // Class slots from 31 up are numbered one higher since version 9: an older 30 stays 30 and 31
    // becomes 32. The signed comparison leaves -1 as it is.
    if (v < 9 && static_cast<int32_t>(value) >= 31) ++value;
    r.target_class_slot = static_cast<int32_t>(value);
  } else {
    r.target_class_slot = -1;
  }
  r.template_word_2a0 = v >= 6 ? read_u32(stream) : 0;
  r.flags &= ~0x2u;
  // A range of zero is replaced before the template is applied, so a template works on the
  // filled-in value.
  if (!r.range) r.range = 1000;
  if (r.template_index != -1) apply_unit_template(rec, static_cast<uint32_t>(r.template_index));
  r.flags = (r.flags & ~0x4u) | (flag ? 0x4u : 0);
  if (!(body = resolve_cached(handle))) return 1;
  set_link_active(handle, body, 1);
  // The bit follows the class slot alone; whatever the stream or template put there is
  // overwritten.
  r.flags = handle_class(handle) == 38 ? r.flags | 0x200u : r.flags & ~0x200u;
  // Binding comes last, when every field of the record has its final value.
  if ((body = resolve_cached(handle))) entity_bind_actor_info(handle, body, rec);
  return 1;
}

// ---------------------------------------------------------------- registration
namespace {
// The registry routine's own steps: the entity families register their classes
// (register_entity_classes, entities/entity_classes.h), then the tests' classes.
void register_entity_body(uint32_t registry) {
  upper_calls().register_entity_classes(registry);
  if (const auto tests = object_framework_state().entity_test_classes) tests(registry);
  uint32_t filled = 0;
  // The bound of 78 is the entity group's slot count in GROUP_REGISTRY_SHAPES and must change with
  // it. Each non-empty slot adds 1.
  for (uint32_t slot = 0; slot < 78; ++slot) filled += guest_ref<ClassRegistry>(registry).classes[slot] != 0;
  if (!filled) log_line("[OBJ] group 2 (entity): its classes are not built yet; registry left empty");
}
}  // namespace

GROUP_CLASSES(ENTITY_GROUP, &register_entity_body, nullptr, nullptr, nullptr);

// Takes effect only if set before the entity group's registry routine runs, as the pointer is read
// just there.
void entity_classes_for_tests(void (*register_classes)(uint32_t registry)) {
  object_framework_state().entity_test_classes = register_classes;
}
