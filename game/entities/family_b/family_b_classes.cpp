// Family B classes and class data
//
// Eight classes (entity slots 70-77) share every routine: each registers its descriptor over one
// guest record that holds its FamilyBClassBlock and the values the block's words point to, binds
// its part list, two sound lists and its effect classes at the first acquire and lets them go at
// the last release; a new instance slot gets the class block, a bare scene instance and copies of
// the part list's members for each of its four sub-projectiles.
#include <cstdio>
#include <cstring>

#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entities/family_b/guided_projectiles_state.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

using namespace family_b_k;

namespace {

constexpr uint32_t TEMPLATE_FLAGS = 0x10016;  // out of the draw and query trees, unlit
constexpr uint32_t INSTANCE_FLAGS = 6;
// Word indices into EntityClassBlock, paired by position with BLOCK_VALUES and
// FamilyBClassData::block_values. An index counts 32-bit words, so 58 is byte offset 232. Words
// not listed stay 0 from the memset in fill_class_data.
constexpr uint32_t BLOCK_WORDS[4] = {0, 1, 12, 58};

bool family_slot(uint32_t slot) { return slot >= FAMILY_B_FIRST_SLOT && slot <= FAMILY_B_LAST_SLOT; }
FamilyBClassData& data_at(uint32_t data) { return guest_ref<FamilyBClassData>(data); }
// Gives the guest address of a member, because block words and the resource loaders take guest
// addresses and not host references.
uint32_t field(uint32_t data, size_t offset) { return data + static_cast<uint32_t>(offset); }
// Classes 71, 73 and 75 acquire effect class 23 first; the others 25.
uint32_t first_effect(uint32_t slot) { return slot == 71 || slot == 73 || slot == 75 ? FOLLOW_EFFECT_ALT : FOLLOW_EFFECT; }

// Builds the class record from nothing. The memset also clears the part list handle and both sound
// lists, so this has to run before class_load binds them. The pointer words hold absolute guest
// addresses inside this same record, so the record can't be copied or moved without filling it
// again.
void fill_class_data(uint32_t slot, uint32_t data) {
  std::memset(g2h(data), 0, sizeof(FamilyBClassData));
  FamilyBClassData& d = data_at(data);
  for (uint32_t k = 0; k < FAMILY_B_PARAMS; ++k) {
    // Copies the float's bit pattern, since a value word is a plain 32-bit integer; an assignment
    // would convert the number instead.
    std::memcpy(&d.values[k], &PARAM_FLOATS[k], 4);
    // The parameter word gets an address, not the value: params[2] points 8 bytes into values.
    d.head.params[k] = field(data, offsetof(FamilyBClassData, values) + 4 * k);
  }
  // P5 and P6 are whole milliseconds, not floats. They must be written after the loop, which has
  // just put float bits into all nineteen words.
  d.values[5] = static_cast<uint32_t>(FLIGHT_MS);
  d.values[6] = static_cast<uint32_t>(REAIM_MS);
  uint32_t* block = reinterpret_cast<uint32_t*>(&d.head.block);
  for (uint32_t k = 0; k < 4; ++k) {
    std::memcpy(&d.block_values[k], &BLOCK_VALUES[k], 4);
    block[BLOCK_WORDS[k]] = field(data, offsetof(FamilyBClassData, block_values) + 4 * k);
  }
  for (uint32_t k = 0; k < 3; ++k) std::snprintf(d.names[k], sizeof d.names[k], NAME_FORMATS[k], slot);
}

// Registers the descriptor first and the data second. If the allocation fails the class stays
// registered with block 0: its load and unload then return at once, and new slots are built with a
// null block.
void register_one(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload) {
  ClassTraits t;
  t.body_size = sizeof(FamilyBBody);
  t.class_load = load;
  t.class_unload = unload;
  t.handler = family_b_handle_message_routine_word();
  t.stream_load = guest_addr::entity_base_load;
  t.visit = entity_visit_routine_word();
  register_class(registry, slot, class_descriptor_storage(ENTITY_GROUP, slot), t);
  // A reference into the shared state, so the allocation below is remembered there. Registering
  // again reuses the record and only refills it.
  uint32_t& data = guided_projectiles_state().class_data[slot - FAMILY_B_FIRST_SLOT];
  if (!data) data = crt_calloc(1, sizeof(FamilyBClassData));
  if (!data) {
    log_line("[ENTITY] no memory for the class data of entity class %u", slot);
    return;
  }
  fill_class_data(slot, data);
}

// Binds the resources that family_b_construct_slot later copies from, so it has to run before an
// instance slot of the class is built.
void class_load(uint32_t slot) {
  const uint32_t data = family_b_class_block(slot);
  if (!data) return;
  const uint32_t vxo = find_or_load_resource(VXO_TYPE, field(data, offsetof(FamilyBClassData, names[0])));
  data_at(data).head.vxo = vxo;
  for (int32_t i = 0; i < single_class_piece_count(vxo); ++i) scene_instance_set_flags(single_class_piece(vxo, i), TEMPLATE_FLAGS);
  // Offsets within FamilyBClassBlock can be added to the record's address directly because head is
  // the first member of FamilyBClassData.
  load_sound_set(field(data, offsetof(FamilyBClassBlock, ignition_sounds)), SOUNDS_PER_LIST,
                 field(data, offsetof(FamilyBClassData, names[1])), IGNITION_NEAR, IGNITION_FAR);
  load_sound_set(field(data, offsetof(FamilyBClassBlock, launch_sounds)), SOUNDS_PER_LIST,
                 field(data, offsetof(FamilyBClassData, names[2])), LAUNCH_NEAR, LAUNCH_FAR);
  // class_unload releases this same list; a class added here must be added there too, or the
  // acquire and release counts drift apart. Slot 73, for example, starts with FOLLOW_EFFECT_ALT.
  for (uint32_t cls : {first_effect(slot), EXPLOSION_EFFECT, SMOKE_EFFECT, BURN_OUT_EFFECT}) acquire_class(EFFECT_GROUP, cls);
}

void class_unload(uint32_t slot) {
  const uint32_t data = family_b_class_block(slot);
  if (!data) return;
  FamilyBClassBlock& b = data_at(data).head;
  release_resource(b.vxo);
  // The handle is cleared once released, so that a later reader of the block does not pick up a
  // stale part list.
  data_at(data).head.vxo = 0;
  release_resource(data_at(data).head.spare);
  data_at(data).head.spare = 0;
  release_resource_list(field(data, offsetof(FamilyBClassBlock, ignition_sounds)));
  release_resource_list(field(data, offsetof(FamilyBClassBlock, launch_sounds)));
  for (uint32_t cls : {first_effect(slot), EXPLOSION_EFFECT, SMOKE_EFFECT, BURN_OUT_EFFECT}) release_class(EFFECT_GROUP, cls);
}

}  // namespace

// The range check comes before the subtraction, which would otherwise index outside class_data.
// The result is also the address of the whole FamilyBClassData, which is how class_load reaches
// the names.
uint32_t family_b_class_block(uint32_t slot) {
  return family_slot(slot) ? guided_projectiles_state().class_data[slot - FAMILY_B_FIRST_SLOT] : 0;
}

void family_b_construct_slot(uint32_t, uint32_t body, uint32_t handle) {
  const uint32_t block = family_b_class_block(handle_class(handle));
  FamilyBBody& b = guest_ref<FamilyBBody>(body);
  // Both fields take the same address: one is used as the class block, the other to look up
  // P0..P18.
  b.class_block = b.param_block = block;
  const uint32_t instance = alloc_resource_slot(SCENE_INSTANCE_TYPE);
  guest_ref<FamilyBBody>(body).head.model = instance;
  // h is half an edge: the query box is a cube centred on the instance's origin with sides of 2 *
  // h.
  const float h = SIZE * BOX_FACTOR;
  scene_instance_set_query_box(instance, Box{{-h, -h, -h}, {h, h, h}});
  scene_instance_set_flags(instance, INSTANCE_FLAGS);
  // Links the scene instance back to the entity that owns it.
  scene_instance_set_user_word(instance, handle);
  const uint32_t vxo = block ? data_at(block).head.vxo : 0;
  int32_t n = single_class_piece_count(vxo);
  if (n > static_cast<int32_t>(FAMILY_B_PARTS)) {
    // A sub-projectile holds two parts: the rest of a longer list is left out, never written past.
    if (!guided_projectiles_state().parts_cut) {
      // The flag is shared by the eight classes, so only the first overlong list is logged,
      // whichever class it belongs to.
      guided_projectiles_state().parts_cut = true;
      log_line("[ENTITY] entity class %u: its part list holds %d parts; the first %u are used", handle_class(handle), n,
               FAMILY_B_PARTS);
    }
    n = static_cast<int32_t>(FAMILY_B_PARTS);
  }
  // Stored after the cut, so part_count never exceeds the size of the parts array and can bound
  // loops over it.
  guest_ref<FamilyBBody>(body).part_count = n;
  for (uint32_t s = 0; s < FAMILY_B_SUBS; ++s)
    for (int32_t j = 0; j < n; ++j) {
      // Each sub-projectile gets its own copy of each member, so they can be placed separately: a
      // two-part list makes 4 * 2 = 8 instances per group.
      const uint32_t part = instantiate_resource(single_class_piece(vxo, j));
      guest_ref<FamilyBBody>(body).subs[s].parts[j] = part;
      instance_modify_flags(part, SCENE_NOT_DRAWN, 0);
    }
}

// The load and unload callbacks take no arguments, so each slot needs its own pair with the slot
// number built in. The registration passes their guest routine words to register_one.
#define FAMILY_B_DEFINE(s)                                                                              \
  void entity_slot##s##_class_load() { class_load(s); }                                                 \
  void entity_slot##s##_class_unload() { class_unload(s); }                                             \
  uint32_t entity_slot##s##_class_block() { return family_b_class_block(s); }                           \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);                                          \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl);                                        \
  void entity_slot##s##_register(uint32_t registry) {                                                   \
    register_one(registry, s, entity_slot##s##_class_load_routine_word(), entity_slot##s##_class_unload_routine_word()); \
  }
FAMILY_B_CLASSES(FAMILY_B_DEFINE)
#undef FAMILY_B_DEFINE

void register_family_b(uint32_t registry) {
#define FAMILY_B_REGISTER(s) entity_slot##s##_register(registry);
  // Expands in the order of FAMILY_B_CLASSES, so slot 77 is registered first and slot 70 last.
  FAMILY_B_CLASSES(FAMILY_B_REGISTER)
#undef FAMILY_B_REGISTER
}
