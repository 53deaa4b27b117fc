// Family G classes and handler: four path followers over one handler; each class's guest record
// holds its block, damage table and model template, and the values its block words point to.
#include <array>
#include <cstdio>
#include <cstring>

#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/math/random.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Init requests ACTIVE and a kill requests WRECK. DYING is answered by the single classes' shared
// wreck case, while WRECK has its own answers in the handler below.
enum : int16_t { ACTIVE = 0, DYING = 1, WRECK = 2 };
constexpr uint32_t PATH_BEHAVIOUR = 14;
constexpr uint32_t TEMPLATE_FLAGS = 0x14;  // out of the draw and query trees
// Here 0 is a real effect class, acquired at class load and spawned by the final burst; it does
// not mean "none".
constexpr uint32_t BURST_EFFECT = 0;

// What differs per class: the damage table's two thresholds, its first and third effect classes
// (every record counts 1 on the reference node) and whether the class takes the path behaviour
// class.
struct FamilyGRow {
  uint32_t slot;
  // Each threshold serves two stages: the first one stages one and two, the last one stages three
  // and four.
  float first_threshold, last_threshold;
  int16_t first_effect, third_effect;
  bool path_class;
};
constexpr int16_t SMOKE_EFFECT = 86, DEBRIS_EFFECT = 87;
// A new slot needs more than a row: FAMILY_G_CLASSES declares and registers the classes, and
// is_family_g_entity tests the slot numbers by hand.
constexpr FamilyGRow ROWS[] = {
    {48, 0.3f, -0.1f, 66, 66, true},
    {37, 0.25f, 0.0f, 68, 0, false},
    {36, 0.3f, -0.1f, 66, 0, true},
    {33, 0.3f, 0.0f, 68, 0, false},
};

// Returns null for a slot outside the family; callers test for it.
const FamilyGRow* row_of(uint32_t slot) {
  for (const FamilyGRow& r : ROWS)
    if (r.slot == slot) return &r;
  return nullptr;
}

// The row's damage stages, every one counting 1 on the reference node.
std::array<DamageStage, FAMILY_G_STAGES> stages_of(const FamilyGRow& r) {
  // For slot 48 this gives effects 66 and 86 at 0.3, then 66 and 87 at -0.1. The two middle fields
  // of the row vary by class, the smoke and debris effects do not.
  return {{{r.first_threshold, r.first_effect, 1, 0},
           {r.first_threshold, SMOKE_EFFECT, 1, 0},
           {r.last_threshold, r.third_effect, 1, 0},
           {r.last_threshold, DEBRIS_EFFECT, 1, 0}}};
}

FamilyGBody& follower(uint32_t body) { return guest_ref<FamilyGBody>(body); }
FamilyGClassData& data_at(uint32_t data) { return guest_ref<FamilyGClassData>(data); }
// Gives a guest address, not a host pointer, because the block's words and the calls that take
// names expect guest addresses.
uint32_t field(uint32_t data, size_t offset) { return data + static_cast<uint32_t>(offset); }

// Stores one class value in the slot of `values` that matches the member's place in the block.
// `value` must point to four bytes, integer or float, which are copied as they are.
void put_value(FamilyGClassData& d, uint32_t EntityClassBlock::*member, const void* value) {
  EntityClassBlock b{};
  // offsetof cannot take a member pointer, so the distance is measured in a dummy block and
  // divided by the word size: a member 44 bytes in gives k = 11 and lands in values[11].
  const size_t k = static_cast<size_t>(reinterpret_cast<const uint8_t*>(&(b.*member)) - reinterpret_cast<const uint8_t*>(&b)) / 4;
  std::memcpy(&d.values[k], value, 4);
}

// The block as registration leaves it: every word at its value, four words the exceptions.
void fill_class_data(uint32_t slot, uint32_t data) {
  // Has to come first: it wipes the names, the template model and the damage table too, and it is
  // what leaves the values not set below at zero.
  std::memset(g2h(data), 0, sizeof(FamilyGClassData));
  FamilyGClassData& d = data_at(data);
  put_value(d, &EntityClassBlock::hit_points_max, &FAMILY_G_HIT_POINTS);
  put_value(d, &EntityClassBlock::collision_radius, &FAMILY_G_MODEL_HEIGHT);
  put_value(d, &EntityClassBlock::push_limit, &FAMILY_G_PUSH_LIMIT);
  put_value(d, &EntityClassBlock::state_timer_ms, &FAMILY_G_DYING_EXTRA_MS);
  // The other fifteen floats stay zero from the clearing.
  d.motion_params[0] = FAMILY_G_MASS;
  d.b.class_constant = field(data, offsetof(FamilyGClassData, values));
  d.b.motion_params = field(data, offsetof(FamilyGClassData, motion_params));
  // The block receives addresses, so what class_load later writes to the node index and damage
  // table is seen through it without pointing it again. FamilyGClassBlock offsets can be added to
  // `data` directly because that block is the record's first member.
  entity_class_point_block(d.b.block, field(data, offsetof(FamilyGClassData, values)), d.b.motion_params,
                            field(data, offsetof(FamilyGClassBlock, reference_node_index)),
                            field(data, offsetof(FamilyGClassBlock, anims)), field(data, offsetof(FamilyGClassBlock, damage)));
  // The slot number makes the model and death names differ per class. A name longer than 23
  // characters would be cut to fit its buffer and the terminator.
  std::snprintf(d.model_name, sizeof d.model_name, FAMILY_G_MODEL_NAME, slot);
  std::snprintf(d.death_name, sizeof d.death_name, FAMILY_G_DEATH_NAME, slot);
  std::snprintf(d.reference_name, sizeof d.reference_name, "%s", single_k::REFERENCE_NODE_NAME);
}

void register_one(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload) {
  ClassTraits t;
  t.body_size = sizeof(FamilyGBody);
  t.class_load = load;
  t.class_unload = unload;
  t.handler = family_g_handle_message_routine_word();
  t.stream_load = family_g_load_routine_word();
  t.visit = entity_visit_routine_word();
  // Version 2 is the one for which the level reader also takes the path holder and the side.
  t.data_version = 2;
  t.class_flags = 1;
  // Registration comes before the allocation, so a class whose record cannot be allocated is still
  // registered; class_load and class_unload then return early for it.
  register_class(registry, slot, class_descriptor_storage(ENTITY_GROUP, slot), t);
  // A reference into the shared table, so the assignment below is what family_g_class_data later
  // finds.
  uint32_t& data = entity_families_state().family_g_data[slot];
  // A second registration reuses the record and only fills it afresh.
  if (!data) data = crt_calloc(1, sizeof(FamilyGClassData));
  if (!data) {
    log_line("[ENTITY] no memory for the class data of entity class %u", slot);
    return;
  }
  fill_class_data(slot, data);
}

// The classes the class load takes, in order (the unload lets them go in the same order).
template <class F>
void each_acquired(const FamilyGRow& r, F&& f) {
  // third_effect is not listed because in each row it equals either first_effect (66 in slot 48)
  // or the burst effect (0 in the others). A row with a different third effect would need it added
  // here.
  for (const int16_t cls : {r.first_effect, static_cast<int16_t>(BURST_EFFECT), SMOKE_EFFECT, DEBRIS_EFFECT})
    f(EFFECT_GROUP, static_cast<uint32_t>(cls));
  if (r.path_class) f(BEHAVIOUR_GROUP, PATH_BEHAVIOUR);
}

// Turns the registered record into a usable one. The template model comes first, since both the
// reference node and the damage table's nodes are looked up in it.
void class_load(uint32_t slot) {
  const FamilyGRow* r = row_of(slot);
  const uint32_t data = family_g_class_data(slot);
  if (!r || !data) return;
  acquire_entity_base_types();
  const uint32_t model = model_instance_create(field(data, offsetof(FamilyGClassData, model_name)));
  data_at(data).b.template_model = model;
  instance_modify_flags(model, TEMPLATE_FLAGS, 0);
  const uint32_t reference = field(data, offsetof(FamilyGClassData, reference_name));
  data_at(data).b.reference_node_index = model_find_node(model, reference);
  const std::array<DamageStage, FAMILY_G_STAGES> stages = stages_of(*r);
  // The callback ignores the stage's code: it is 0 in each stage, and they all sit on the
  // reference node.
  damage_table_build(data_at(data).b.damage, stages, [&](uint8_t) { return model_find_node(model, reference); });
  // Added after the build, which starts the table afresh and would drop an earlier entry.
  damage_table_add_death(data_at(data).b.damage,
                         find_or_load_resource(VMF_TYPE, field(data, offsetof(FamilyGClassData, death_name))), 1);
  each_acquired(*r, [](uint32_t group, uint32_t cls) { acquire_class(group, cls); });
}

void class_unload(uint32_t slot) {
  const FamilyGRow* r = row_of(slot);
  const uint32_t data = family_g_class_data(slot);
  if (!r || !data) return;
  release_entity_base_types();
  release_resource(data_at(data).b.template_model);
  // Cleared so that an entity constructed after the unload does not instantiate a released model.
  data_at(data).b.template_model = 0;
  // The handles go; the counts and the records stay until the next load clears the table.
  damage_table_release_deaths(data_at(data).b.damage);
  // Going through the same list as the load keeps each acquire matched by one release.
  each_acquired(*r, [](uint32_t group, uint32_t cls) { release_class(group, cls); });
}

void destroy(uint32_t header, uint32_t handle, uint32_t body) {
  entity_destroy_members(handle, body);
  // Clears the tick routine that init installed, so the header no longer points to one once the
  // members are gone.
  guest_ref<InstanceHeader>(header).tick = 0;
}

// A hit in the alive state: a kill that leaves the entity standing makes it a wreck.
void alive_damage(uint32_t header, uint32_t handle, uint32_t body, uint32_t data) {
  // The order of the tests matters: the handle is checked after the damage, which may itself have
  // ended the entity, and in that case the header is left alone.
  if (entity_apply_damage(handle, body, data) && resolve_handle(handle)) single_class_request_state(header, WRECK);
}

// Whole numbers from 0 to modulus - 1, so 100 gives 0 to 99. The unsigned modulus keeps the result
// from being negative; it must not be 0.
float draw_mod(uint32_t modulus) { return static_cast<float>(random_int() % modulus); }

}  // namespace

std::array<DamageStage, FAMILY_G_STAGES> family_g_damage_stages(uint32_t slot) {
  const FamilyGRow* r = row_of(slot);
  return r ? stages_of(*r) : std::array<DamageStage, FAMILY_G_STAGES>{};
}

uint32_t family_g_class_data(uint32_t slot) { return slot < 128 ? entity_families_state().family_g_data[slot] : 0; }

uint32_t is_family_g_entity(uint32_t handle) {
  const uint32_t slot = handle_class(handle);
  return slot == 33 || slot == 36 || slot == 37 || slot == 48 ? 1 : 0;
}

void family_g_construct(uint32_t handle, uint32_t body) {
  const uint32_t data = family_g_class_data(handle_class(handle));
  // Kept in the body so that init can reach the class record without going by the handle's class
  // again.
  follower(body).family_block = data;
  follower(body).family_block_copy = data;
  // Each entity gets its own instance of the template, so class_load must have run before; without
  // a record, 0 is passed on.
  follower(body).head.model = instantiate_resource(data ? data_at(data).b.template_model : 0);
}

void family_g_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record) {
  const uint32_t data = follower(body).family_block;
  // Points past the record's two leading words, 8 bytes in, and is set before the shared model
  // setup runs.
  follower(body).head.class_block = data ? field(data, offsetof(FamilyGClassBlock, block)) : 0;
  follower(body).family_block_copy = data;
  entity_init_model(handle, body, record);
  // The setup may have moved or ended the entity, so the reference `e` is taken only after this
  // lookup.
  if (!(body = resolve_handle(handle))) return;
  EntityBase& e = follower(body).head;
  e.player_object = record ? guest_ref<EntityInitRecord>(record).owner : 0;
  e.flagged_routine = 0;
  // Followers have no fire routine; movement is left to the third control pipeline set below.
  e.fire_routine = 0;
  e.motion_routine = guest_addr::control_pipeline_3;
  e.after_motion_routine = entity_surface_callback_routine_word();
  e.flags |= SINGLE_SURFACE_FLAGS;
  single_class_request_state(header, ACTIVE);
  // Installed last, once the routines and flags are in place. An entity that was gone at the
  // lookup above never gets this far.
  guest_ref<InstanceHeader>(header).tick = entity_tick_callback_routine_word();
}

void family_g_death_throw(uint32_t body) {
  EntityBase& e = follower(body).head;
  // One draw per component, in this order: the pushes' first and third, then the three turn rates.
  const float push_x = (F87(draw_mod(100)) - F87(FAMILY_G_THROW_CENTRE)).to_float();
  const float push_z = (F87(draw_mod(100)) - F87(FAMILY_G_THROW_CENTRE)).to_float();
  // Overwrites any push already there. The first and third components run from minus the centre to
  // 99 minus the centre; the middle one is the same for each wreck.
  e.push = {push_x, FAMILY_G_THROW_FORCE, push_z};
  const float spin_x = (F87(draw_mod(150)) + F87(FAMILY_G_SPIN_BASE)).to_float();
  const float spin_y = draw_mod(100);
  const float spin_z = draw_mod(100);
  // The first rate lies between the base and the base plus 149, the other two between 0 and 99, so
  // those two never turn the opposite way.
  e.angular_velocity = {spin_x, spin_y, spin_z};
}

void family_g_final_burst(uint32_t body) {
  EntityBase& e = follower(body).head;
  // The throw's movement and spin are stopped first, then the effect is spawned at the body's own
  // position and orientation.
  e.velocity = {0, 0, 0};
  e.angular_velocity = {0, 0, 0};
  spawn_with_params(BURST_EFFECT, e.model, -1, 0, guest_field(body, &EntityBase::position),
                    guest_field(body, &EntityBase::orientation), 0);
}

uint32_t family_g_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  const uint32_t id = m.id, sender = m.sender;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // As in the mover's handler, only the low 16 bits of the state count.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: family_g_construct(handle, body); return 1;
        case MSG_INIT: family_g_init(header, handle, body, data); return 1;
        case MSG_DESTROY: destroy(header, handle, body); return 1;
        default: return entity_default_case("ENTITY", handle, body, id, data);
      }
    case ACTIVE:
      switch (id) {
        case MSG_DESTROY: destroy(header, handle, body); return 1;
        case MSG_LINK: entity_on_1000_link(handle, sender, 1); return 1;
        case MSG_DAMAGE: alive_damage(header, handle, body, data); return 1;
        case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
        case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
        default: return 0;
      }
    case DYING: return single_class_wreck_case(header, handle, body, id, data);
    case WRECK:
      switch (id) {
        case MSG_STATE_ENTER:
          // The throw makes five random draws and the delay below takes the sixth; swapping the
          // two steps would hand different numbers to each.
          family_g_death_throw(body);
          // The remainder adds 0 to span - 1 ms to the minimum, so the sum of minimum and span is
          // itself never reached.
          guest_ref<InstanceHeader>(header).timer_ms =
              static_cast<int32_t>(FAMILY_G_WRECK_DELAY_MIN_MS + random_int() % FAMILY_G_WRECK_DELAY_SPAN_MS);
          return 1;
        case MSG_DAMAGE: return 1;  // the wreck ignores hits
        case MSG_DESTROY: destroy(header, handle, body); return 1;
        case MSG_TIMER:
          // The burst reads the model, position and orientation from the body, so it goes before
          // the timer damage, which may end the entity.
          family_g_final_burst(body);
          entity_timer_damage(handle, body);
          return 1;
        default: return 0;
      }
    default: return 0;
  }
}
GUEST_ROUTINE_SYNTHETIC(family_g_handle_message, cdecl);

// Gives each slot its own set of class functions over the shared ones above, with the slot number
// as the argument that tells them apart.
#define FAMILY_G_DEFINE(s) ENTITY_FAMILY_CLASS_DEFINE(s, class_load, class_unload, family_g_class_data, register_one)
FAMILY_G_CLASSES(FAMILY_G_DEFINE)
#undef FAMILY_G_DEFINE

void register_family_g(uint32_t registry) {
// Pastes the slot into the function name, so the list calls entity_slot48_register first, then
// those of 37, 36 and 33.
#define FAMILY_G_REGISTER(s) entity_slot##s##_register(registry);
  FAMILY_G_CLASSES(FAMILY_G_REGISTER)
#undef FAMILY_G_REGISTER
}
