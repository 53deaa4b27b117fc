// Destructible object: group 5's slot 1, a level-placed intact model that takes damage; once its
// hit points are gone it plays a first effect where it stands, then swaps the intact model for
// the destroyed one and plays a second effect. The effects are named particle effects shared by
// every object of the class through a table of at most two instances per name.
#include <strings.h>

#include <cstring>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/level_script/level_script_state.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sky.h"
#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// The reference points straight into guest memory at the given body address. Code that creates or
// instantiates something resolves the handle again afterwards instead of keeping an earlier
// address or reference.
DestructibleObject& object(uint32_t body) { return guest_ref<DestructibleObject>(body); }

// Names are compared up to their terminator or the field's 64 bytes, case aside.
bool same_name(uint32_t a, uint32_t b) {
  return strncasecmp(reinterpret_cast<const char*>(g2h(a)), reinterpret_cast<const char*>(g2h(b)), DESTRUCTIBLE_NAME_BYTES) == 0;
}
bool empty_name(uint32_t a) { return guest_read<char>(a) == 0; }
// Stores a name in a 64-byte field, the rest zero. The last byte always stays 0, so that the
// field can be handed to the resource lookups as a text (a name from level data may fill all 64).
void store_name(uint32_t field, uint32_t name) {
  const char* src = reinterpret_cast<const char*>(g2h(name));
  char* dst = reinterpret_cast<char*>(g2h(field));
  // At most 63 characters are copied and the rest of the field is cleared: a 5-letter name is
  // followed by 59 zeros, a name filling all 64 bytes loses its last one and gets 1 zero.
  const size_t n = strnlen(src, DESTRUCTIBLE_NAME_BYTES - 1);
  std::memmove(dst, src, n);
  std::memset(dst + n, 0, DESTRUCTIBLE_NAME_BYTES - n);
}
uint32_t field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

// Instance 0 is accepted and ignored, so callers can pass a model field without checking whether
// its model was loaded.
void place(uint32_t instance, uint32_t body) {
  if (instance) scene_instance_set_transform(instance, object(body).head.orientation, object(body).head.position);
}

// The intact model (owner word set, drawn) or the destroyed one (hidden until the second phase).
void set_model(uint32_t handle, uint32_t name, size_t name_offset, size_t instance_offset, bool intact) {
  uint32_t body = resolve_handle(handle);
  // Setting the name already held does nothing. As the name is stored before the load, a model
  // that failed to load is not tried again by a second call with the same name.
  if (!body || same_name(field(body, name_offset), name)) return;
  store_name(field(body, name_offset), name);
  // The old instance goes before the new name is looked at, so an empty name simply removes the
  // model.
  if (const uint32_t old = guest_read<uint32_t>(field(body, instance_offset))) {
    release_resource(old);
    guest_write<uint32_t>(field(body, instance_offset), 0);
  }
  if (empty_name(field(body, name_offset))) return;
  const uint32_t src = vxo_load_first_member(field(body, name_offset));
  if (!src) return;
  const uint32_t m = instantiate_resource(src);
  // The body is looked up again after the loading and instantiation, and the new instance is
  // stored only if the object still resolves.
  body = resolve_handle(handle);
  if (m && body) {
    guest_write<uint32_t>(field(body, instance_offset), m);
    // The second argument holds the flags to set and the third the flags to clear: the intact
    // model has its hidden flags cleared, the destroyed one has them set until enter_second_phase
    // clears them.
    if (intact) instance_modify_flags(m, 0, DESTRUCTIBLE_HIDDEN_FLAGS);
    else instance_modify_flags(m, DESTRUCTIBLE_HIDDEN_FLAGS, 0);
    scene_instance_set_category_mask(m, DESTRUCTIBLE_CATEGORY);
    place(m, body);
    if (intact) scene_instance_set_user_word(m, handle);
  }
  // This gives back the loaded source, not the instance made from it; it is reached whether or not
  // the instantiation succeeded.
  release_resource(src);
}

// Setting an effect only claims a use of it in the shared table. The object gets an actual
// instance later, when it enters the phase that plays it.
void set_effect(uint32_t handle, uint32_t name, size_t name_offset) {
  const uint32_t body = resolve_handle(handle);
  if (!body || same_name(field(body, name_offset), name)) return;
  store_name(field(body, name_offset), name);
  // The name held before is not released.
  if (!empty_name(field(body, name_offset))) g5class1_effect_acquire(field(body, name_offset));
}

uint32_t entry(uint32_t i) {
  // Gives 0 while the table is not allocated. The effect routines test entry(0) once before they
  // use entry_ref, which makes no such test; the index is not checked either, so callers stay
  // below DESTRUCTIBLE_EFFECT_ENTRIES.
  const uint32_t table = level_script_state().destructible_effects;
  return table ? table + i * sizeof(DestructibleEffectEntry) : 0;
}
DestructibleEffectEntry& entry_ref(uint32_t i) { return guest_ref<DestructibleEffectEntry>(entry(i)); }
bool carries(uint32_t instance, uint32_t name) { return instance && same_name(resource_name(instance), name); }
// An empty slot, or an instance with no effect behind it, counts as not stopped, so
// g5class1_effect_idle_instance does not hand it out.
bool stopped(uint32_t instance) {
  const uint32_t e = instance ? effect_of(instance) : 0;
  return e && (guest_ref<EffectInstance>(e).flags & EFFECT_STOPPED);
}

// A new instance of the named effect, hidden, in the category, stopped (0 when it does not load).
uint32_t load_effect(uint32_t name) {
  const uint32_t h = find_or_load_resource(EFFECT_TYPE, name);
  if (!h) return 0;
  instance_modify_flags(h, DESTRUCTIBLE_HIDDEN_FLAGS, 0);
  scene_instance_set_category_mask(h, DESTRUCTIBLE_CATEGORY);
  effect_set_flag20(h);
  return h;
}

// Places, draws and restarts a phase's effect (its points made again at their own count).
void start_effect(uint32_t instance, uint32_t body) {
  // The instance may last have played for another object, so it is moved to this one before it is
  // drawn.
  place(instance, body);
  instance_modify_flags(instance, 0, SCENE_NOT_DRAWN);
  effect_restart(instance);
  const uint32_t e = effect_of(instance);
  effect_set_point_count(instance, e ? guest_ref<EffectInstance>(e).point_capacity : 0);
}

// The instance is stopped and forgotten but not released: it belongs to the shared table, where
// another object can then pick it up.
void stop_effect(uint32_t body, size_t offset) {
  if (const uint32_t fx = guest_read<uint32_t>(field(body, offset))) {
    effect_set_flag20(fx);
    guest_write<uint32_t>(field(body, offset), 0);
  }
}

// Nothing switches here. The wanted state is left in the header with the pending flag, and the
// work of a phase is done when MSG_STATE_ENTER arrives in that state.
void request_state(uint32_t header, int16_t next) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = next;
  h.flags |= INSTANCE_STATE_PENDING;
}

void init(uint32_t header, uint32_t body, uint32_t data) {
  DestructibleObject& o = object(body);
  // Without a record the placement and hit points are left as they stand; everything below is set
  // either way.
  if (data) {
    const Group5InitRecord r = guest_read<Group5InitRecord>(data);
    o.head.position = r.position;
    o.head.orientation = r.orientation;
    o.head.hit_points = r.hit_points;
    o.head.second_value = r.second_value;
  }
  o.head.class_words[0] = 1;
  o.head.class_words[1] = 0;
  // Names and instances must be empty before the setters run: set_model compares against the held
  // name and releases whatever instance the field holds.
  o.intact_model_name[0] = o.destroyed_model_name[0] = o.first_effect_name[0] = o.second_effect_name[0] = 0;
  o.intact_model = o.destroyed_model = 0;
  // Both phases start with the default length; g5class1_stream_load and clone overwrite it with
  // the level's or the original's values.
  o.first_phase_ms = o.second_phase_ms = DESTRUCTIBLE_PHASE_MS;
  guest_ref<InstanceHeader>(header).timer_ms = -1;
}

void on_damage(uint32_t header, uint32_t body, uint32_t data) {
  if (!data) return;
  Group5Head& h = object(body).head;
  // Damage arriving at or below the floor is ignored.
  if (!(F87(h.hit_points) > F87(GROUP5_HIT_POINT_FLOOR))) return;
  const DamagePayload& d = guest_ref<DamagePayload>(data);
  // Example: an object 30 points above the floor takes 10 and stays 20 above, so nothing more
  // happens; a further 25 brings it below, and the first phase is requested. The test that follows
  // reads the stored, rounded float.
  h.hit_points = (F87(h.hit_points) - F87(d.amount)).to_float();
  if (F87(h.hit_points) > F87(GROUP5_HIT_POINT_FLOOR)) return;
  // Told once for each object: its hit points cross the floor only once.
  log_line("[OBJECT] %08X (group 5 class %u) is destroyed by %08X (group %u class %u)",
           guest_ref<InstanceHeader>(header).handle, handle_class(guest_ref<InstanceHeader>(header).handle), d.attacker,
           handle_group(d.attacker), handle_class(d.attacker));
  request_state(header, 0);
}

// Both models follow the object, the hidden one too. Effects are placed only when they start, so
// one that is already playing stays where it began.
void set_placement(uint32_t body, uint32_t data) {
  if (!data) return;
  group5_store_placement(body, data);
  place(object(body).intact_model, body);
  place(object(body).destroyed_model, body);
}

void destroy(uint32_t body) {
  DestructibleObject& o = object(body);
  for (uint32_t* model : {&o.intact_model, &o.destroyed_model}) {
    if (*model) release_resource(*model);
    *model = 0;
  }
  o.intact_model_name[0] = o.destroyed_model_name[0] = 0;
  for (size_t offset : {offsetof(DestructibleObject, first_effect_name), offsetof(DestructibleObject, second_effect_name)}) {
    // An empty name claimed no use, so there is none to give back. For the others the release must
    // come before the name is cleared, because the table is searched by that name.
    if (empty_name(field(body, offset))) continue;
    g5class1_effect_release(field(body, offset));
    guest_write<char>(field(body, offset), 0);
  }
}

// The copy's handle is returned through the second word of the data, as 0 when creation fails. The
// record carries the current hit points, so an object worn down from 100 to 40 yields a copy with
// 40.
void clone(uint32_t handle, uint32_t data) {
  if (!data) return;
  uint32_t body = resolve_handle(handle);
  const DestructibleObject& o = object(body);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(Group5InitRecord));
  if (!record) return;
  guest_write(record, Group5InitRecord{o.head.position, o.head.orientation, o.head.hit_points, o.head.second_value});
  const uint32_t copy = create_object(handle_group(handle), handle_class(handle), record, sizeof(Group5InitRecord));
  guest_write<uint32_t>(data + 4, copy);
  if (!copy) return;
  // Creating an object and loading its models can outdate the body address, so the original is
  // resolved again after the creation and for the later names.
  body = resolve_handle(handle);
  if (!body || !resolve_handle(copy)) return;
  g5class1_set_destroyed_model(copy, field(body, offsetof(DestructibleObject, destroyed_model_name)));
  g5class1_set_intact_model(copy, field(resolve_handle(handle), offsetof(DestructibleObject, intact_model_name)));
  g5class1_set_first_effect(copy, field(resolve_handle(handle), offsetof(DestructibleObject, first_effect_name)));
  g5class1_set_second_effect(copy, field(resolve_handle(handle), offsetof(DestructibleObject, second_effect_name)));
  body = resolve_handle(handle);
  const uint32_t copy_body = resolve_handle(copy);
  // The phase lengths are not part of the init record; without this step the copy would keep the
  // defaults from init.
  if (body && copy_body) {
    object(copy_body).first_phase_ms = object(body).first_phase_ms;
    object(copy_body).second_phase_ms = object(body).second_phase_ms;
  }
}

void enter_first_phase(uint32_t header, uint32_t body) {
  DestructibleObject& o = object(body);
  // This is 0 when the effect is not in the table or its instances are all playing. The phase then
  // runs without an effect, but the timer is still set, so the destroyed model appears on time.
  o.first_effect = g5class1_effect_idle_instance(field(body, offsetof(DestructibleObject, first_effect_name)));
  if (o.first_effect) start_effect(o.first_effect, body);
  guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(object(body).first_phase_ms);
}

void enter_second_phase(uint32_t header, uint32_t body) {
  DestructibleObject& o = object(body);
  if (o.intact_model) instance_modify_flags(o.intact_model, DESTRUCTIBLE_HIDDEN_FLAGS, 0);
  if (o.destroyed_model) {
    instance_modify_flags(o.destroyed_model, 0, DESTRUCTIBLE_HIDDEN_FLAGS);
    place(o.destroyed_model, body);
  }
  // The first effect is stopped before the second is looked up, so an object that names the same
  // effect for both phases can get the instance it has just given up.
  stop_effect(body, offsetof(DestructibleObject, first_effect));
  const uint32_t fx = g5class1_effect_idle_instance(field(body, offsetof(DestructibleObject, second_effect_name)));
  object(body).second_effect = fx;
  if (fx) start_effect(fx, body);
  // When this time runs out only the second effect is stopped. No further state is requested, so
  // the object stays in state 1 with its destroyed model shown.
  guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(object(body).second_phase_ms);
  const DestructibleObject& after = object(body);
  log_line("[OBJECT] %08X shows its destroyed model \"%.64s\" at (%.1f, %.1f, %.1f)", guest_ref<InstanceHeader>(header).handle,
           after.destroyed_model ? after.destroyed_model_name : "", after.head.position.x, after.head.position.y,
           after.head.position.z);
}

}  // namespace

// Registers the class in its usual slot; g5class1_register_at does the work for whichever slot it
// is given.
void g5class1_register(uint32_t registry) { g5class1_register_at(registry, G5_DESTRUCTIBLE_CLASS); }

void g5class1_register_at(uint32_t registry, uint32_t slot) {
  register_class(registry, slot, class_descriptor_storage(GROUP5, slot),
                 {.body_size = sizeof(DestructibleObject),
                  .class_load = guest_addr::empty_routine,
                  .class_unload = guest_addr::empty_routine,
                  .handler = g5class1_handle_message_routine_word(),
                  .stream_load = g5class1_stream_load_routine_word(),
                  .visit = guest_addr::return_zero_callback,
                  .data_version = 0,
                  .class_flags = 1});
  // The table lives across levels: made and cleared once, emptied only by releases.
  LevelScriptState& s = level_script_state();
  const uint32_t bytes = DESTRUCTIBLE_EFFECT_ENTRIES * sizeof(DestructibleEffectEntry);
  if (!s.destructible_effects) s.destructible_effects = crt_calloc(1, bytes);
  if (s.destructible_effects) std::memset(g2h(s.destructible_effects), 0, bytes);
}

// After the part read by group5_stream_create the stream holds two 4-byte phase lengths and four
// 64-byte names, 8 + 256 = 264 bytes, which must be read in this order.
uint32_t g5class1_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  const uint32_t handle = group5_stream_create(stream, cls, group_version, class_version);
  if (!handle) return 0;
  GuestStackFrame frame;
  const uint32_t words = frame.alloc(8);
  const uint32_t name = frame.alloc(DESTRUCTIBLE_NAME_BYTES);
  if (frame.refused()) return handle;
  // The lengths are read into scratch words first, so the stream advances past them even if the
  // object no longer resolves.
  stream_read_u32(stream, words);
  stream_read_u32(stream, words + 4);
  if (const uint32_t body = resolve_handle(handle)) {
    object(body).first_phase_ms = guest_read<uint32_t>(words);
    object(body).second_phase_ms = guest_read<uint32_t>(words + 4);
  }
  // The setters stand in the order of the names in the stream; swapping two would give the object
  // the wrong model or effect.
  void (*const setters[4])(uint32_t, uint32_t) = {&g5class1_set_intact_model, &g5class1_set_destroyed_model,
                                                   &g5class1_set_first_effect, &g5class1_set_second_effect};
  for (auto* set : setters) {
    // The buffer is shared by the four names, so it is cleared each time to keep the end of one
    // name out of the next.
    std::memset(g2h(name), 0, DESTRUCTIBLE_NAME_BYTES);
    stream_read_bytes(stream, name, DESTRUCTIBLE_NAME_BYTES);
    set(handle, name);
  }
  return handle;
}

void g5class1_set_intact_model(uint32_t handle, uint32_t name) {
  set_model(handle, name, offsetof(DestructibleObject, intact_model_name), offsetof(DestructibleObject, intact_model),
            true);
}
void g5class1_set_destroyed_model(uint32_t handle, uint32_t name) {
  set_model(handle, name, offsetof(DestructibleObject, destroyed_model_name),
            offsetof(DestructibleObject, destroyed_model), false);
}
void g5class1_set_first_effect(uint32_t handle, uint32_t name) {
  set_effect(handle, name, offsetof(DestructibleObject, first_effect_name));
}
void g5class1_set_second_effect(uint32_t handle, uint32_t name) {
  set_effect(handle, name, offsetof(DestructibleObject, second_effect_name));
}

// An entry serves one effect name. The first object to name it loads one instance (uses 1), the
// second adds another (uses 2), and a third only raises the count to 3, so many objects share two
// instances.
void g5class1_effect_acquire(uint32_t name) {
  if (!entry(0)) return;
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) {
    if (!carries(entry_ref(i).first, name)) continue;
    ++entry_ref(i).uses;
    // If the second instance did not load, the slot stays 0 and the next acquire of this name
    // tries again.
    if (!entry_ref(i).second) {
      const uint32_t h = load_effect(name);
      entry_ref(i).second = h;
    }
    return;
  }
  // A free entry is sought only after the whole table was searched for the name, since releases
  // can leave a gap ahead of the entry that carries it. With no free entry, nothing is loaded or
  // counted.
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) {
    if (entry_ref(i).first) continue;
    // An effect that does not load takes no entry (and counts no use in a free one).
    const uint32_t h = load_effect(name);
    if (!h) return;
    entry_ref(i).first = h;
    ++entry_ref(i).uses;
    return;
  }
}

// Works in two passes: the first takes one use from the entry carrying the name, the second
// empties entries with no uses left. With 3 uses, both instances survive two releases and go with
// the third.
void g5class1_effect_release(uint32_t name) {
  if (!entry(0)) return;
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) {
    const DestructibleEffectEntry e = entry_ref(i);
    if (e.first ? carries(e.first, name) : carries(e.second, name)) --entry_ref(i).uses;
  }
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) {
    // Entries that were free all along pass this test too; their handles are 0, so nothing is
    // released for them.
    if (entry_ref(i).uses > 0) continue;
    for (uint32_t DestructibleEffectEntry::*slot : {&DestructibleEffectEntry::first, &DestructibleEffectEntry::second}) {
      const uint32_t h = entry_ref(i).*slot;
      entry_ref(i).*slot = 0;
      if (h) release_resource(h);
    }
  }
}

// The caller borrows the instance and must not release it. When both are playing the answer is 0,
// so a third object destroyed at the same moment shows no effect.
uint32_t g5class1_effect_idle_instance(uint32_t name) {
  if (!entry(0)) return 0;
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) {
    const DestructibleEffectEntry e = entry_ref(i);
    if (!carries(e.first, name)) continue;
    if (stopped(e.first)) return e.first;
    if (stopped(e.second)) return e.second;
    return 0;
  }
  return 0;
}

// Answers 1 for a message it handles and 0 for others. Damage in the default state leads to state
// 0, its timer to state 1, and the timer there ends the second effect.
uint32_t g5class1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // The state arrives as a 32-bit word while the header keeps states as 16-bit signed values, so
  // only the low half is compared.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT:
        // Nothing is needed here: the fields are set up by MSG_INIT, and models and effect uses
        // are given back by MSG_DESTROY.
        case MSG_DESTRUCT: return 1;
        case MSG_INIT: init(header, body, data); return 1;
        case MSG_DAMAGE: on_damage(header, body, data); return 1;
        case MSG_SET_PLACEMENT: set_placement(body, data); return 1;
        case MSG_DESTROY: destroy(body); return 1;
        case MSG_CLONE: clone(handle, data); return 1;
        // Answered, with nothing written: the sender keeps what its record held.
        case MSG_GET_INSTANCE: return 1;
        default: return 0;
      }
    case 0:
      if (id == MSG_STATE_ENTER) {
        enter_first_phase(header, body);
        return 1;
      }
      if (id == MSG_TIMER) {
        request_state(header, 1);
        return 1;
      }
      return 0;
    case 1:
      if (id == MSG_STATE_ENTER) {
        enter_second_phase(header, body);
        return 1;
      }
      if (id == MSG_TIMER) {
        stop_effect(body, offsetof(DestructibleObject, second_effect));
        return 1;
      }
      return 0;
    default: return 0;
  }
}
