// Weapon class registry and class files
// Group 3's class register step, the four routines every class file has (class data accessor,
// load, unload, register), written once per kind and reached through thin per-slot entries, and
// the launchers' parameter-block routines.
#include <bit>
#include <cstdio>
#include <cstring>

#include "game/game_shell/sound_layer.h"
#include "game/math/random.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/weapon_classes/weapon_classes_state.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(WEAPON_CLASSES_STORED_ROUTINES)

// The per-class files: each forwards to its kind's shared body with its own slot.
#define WEAPON_CLASS_FILE(N)                                                                       \
  uint32_t weapon##N##_class_data() { return weapon_class_data(N); }                              \
  void weapon##N##_load() { weapon_class_load(N); }                                               \
  void weapon##N##_unload() { weapon_class_unload(N); }                                           \
  void weapon##N##_register(uint32_t registry) {                                                  \
    weapon_class_register(registry, N, weapon##N##_load_routine_word(), weapon##N##_unload_routine_word()); \
  }                                                                                               \
  GUEST_ROUTINE_SYNTHETIC(weapon##N##_load, cdecl);                                               \
  GUEST_ROUTINE_SYNTHETIC(weapon##N##_unload, cdecl);
WEAPON_CLASS_SLOTS(WEAPON_CLASS_FILE)

GROUP_CLASSES(WEAPON_GROUP, &register_weapon_classes, nullptr, &weapon_group_load_routine_word,
              &weapon_group_unload_routine_word);

namespace {

#define WEAPON_REGISTER_ENTRY(N) {N, &weapon##N##_register},
struct RegisterEntry {
  uint32_t slot;
  void (*reg)(uint32_t registry);
};
constexpr RegisterEntry REGISTER_ROUTINES[] = {WEAPON_CLASS_SLOTS(WEAPON_REGISTER_ENTRY)};

uint32_t kind_handler(const WeaponClassRow& row) {
  if (row.kind == WeaponKind::SINGLE)
    return row.slot == weapon_k::ENTITY_LAUNCHER_SLOT ? weapon4_handle_message_routine_word()
                                                      : weapon33_handle_message_routine_word();
  switch (row.kind) {
    case WeaponKind::A: return weapon_a_handle_message_routine_word();
    case WeaponKind::E: return weapon_e_handle_message_routine_word();
    case WeaponKind::B: return weapon_b_handle_message_routine_word();
    case WeaponKind::D: return weapon_d_handle_message_routine_word();
    case WeaponKind::C: return weapon_c_handle_message_routine_word();
    case WeaponKind::MOUNT: return weapon_mount_handle_message_routine_word();
    default: return 0;
  }
}

// Where the class load keeps its handles in a kind's class data.
struct LoadLayout {
  uint32_t material, sounds, muzzle_class, hit_class;  // byte offsets; 0 = the kind has none
};
LoadLayout load_layout(const WeaponClassRow& row) {
  if (row.kind == WeaponKind::SINGLE && row.slot == weapon_k::GUN_SLOT)
    return {offsetof(Weapon33ClassData, material), offsetof(Weapon33ClassData, sounds), 0, 0};
  switch (row.kind) {
    case WeaponKind::A:
      return {offsetof(WeaponAClassData, material), offsetof(WeaponAClassData, sounds),
              offsetof(WeaponAClassData, muzzle_class), offsetof(WeaponAClassData, hit_class)};
    case WeaponKind::E: return {offsetof(WeaponEClassData, material), offsetof(WeaponEClassData, sounds), 0, 0};
    case WeaponKind::C:
      return {offsetof(WeaponCClassData, material), offsetof(WeaponCClassData, sounds),
              offsetof(WeaponCClassData, muzzle_class), offsetof(WeaponCClassData, hit_class)};
    case WeaponKind::D:
      return {offsetof(WeaponDClassData, material), offsetof(WeaponDClassData, sounds),
              offsetof(WeaponDClassData, muzzle_class), offsetof(WeaponDClassData, hit_class)};
    default: return {};
  }
}

// The class data and tuning record of a kind A class: the record written from the kind's
// default, every class data reference pointing at its value.
void bind_kind_a(uint32_t data, uint32_t tuning) {
  guest_write(tuning, weapon_k::KIND_A_TUNING);
  WeaponAClassData& d = guest_ref<WeaponAClassData>(data);
  for (uint32_t i = 0; i < 7; ++i) d.common[i] = tuning + 4 * i;
  for (uint32_t i = 0; i < 12; ++i) d.main[i] = tuning + static_cast<uint32_t>(offsetof(WeaponATuning, aim_cone)) + 4 * i;
  for (uint32_t i = 0; i < 7; ++i)
    d.burst[i] = tuning + static_cast<uint32_t>(offsetof(WeaponATuning, burst_first)) + 4 * i;
}

// Kind E: the head and the kind's twelve references, those of head values at the same words.
void bind_kind_e(uint32_t data, uint32_t tuning) {
  guest_write(tuning, weapon_k::KIND_E_TUNING);
  WeaponEClassData& d = guest_ref<WeaponEClassData>(data);
  for (uint32_t i = 0; i < 7; ++i) d.common[i] = tuning + 4 * i;
  const auto at = [tuning](size_t offset) { return tuning + static_cast<uint32_t>(offset); };
  using T = WeaponETuning;
  using C = WeaponCommonTuning;
  d.kind = {at(offsetof(T, aim_cone)),       d.common[offsetof(C, damage) / 4],   at(offsetof(T, directed_factor)),
            d.common[offsetof(C, cost) / 4], d.common[offsetof(C, value_b) / 4],  d.common[offsetof(C, value_c) / 4],
            d.common[offsetof(C, interval) / 4], at(offsetof(T, particle_count)), at(offsetof(T, particle_life_ms)),
            d.common[offsetof(C, speed) / 4], at(offsetof(T, step)),             at(offsetof(T, particle_size))};
}

// Kind D: the head and the kind's thirteen references, those of head values at the same words.
void bind_kind_d(uint32_t data, uint32_t tuning) {
  guest_write(tuning, weapon_k::KIND_D_TUNING);
  WeaponDClassData& d = guest_ref<WeaponDClassData>(data);
  for (uint32_t i = 0; i < 7; ++i) d.common[i] = tuning + 4 * i;
  const auto at = [tuning](size_t offset) { return tuning + static_cast<uint32_t>(offset); };
  using T = WeaponDTuning;
  using C = WeaponCommonTuning;
  const auto head = [&d](size_t offset) { return d.common[offset / 4]; };
  d.kind = {at(offsetof(T, aim_cone)),         head(offsetof(C, damage)),        head(offsetof(C, cost)),
            head(offsetof(C, value_b)),         head(offsetof(C, value_c)),       head(offsetof(C, interval)),
            at(offsetof(T, burst_ms)),          at(offsetof(T, particle_count)),  at(offsetof(T, particle_life_ms)),
            head(offsetof(C, speed)),           at(offsetof(T, step)),            at(offsetof(T, particle_size)),
            at(offsetof(T, colour))};
}

// Kind C: the head and the kind's eleven references, those of head values at the same words.
void bind_kind_c(uint32_t data, uint32_t tuning) {
  guest_write(tuning, weapon_k::KIND_C_TUNING);
  WeaponCClassData& d = guest_ref<WeaponCClassData>(data);
  for (uint32_t i = 0; i < 7; ++i) d.common[i] = tuning + 4 * i;
  const auto at = [tuning](size_t offset) { return tuning + static_cast<uint32_t>(offset); };
  using T = WeaponCTuning;
  d.kind = {at(offsetof(T, aim_cone)),      d.common[4],                     d.common[0],
            d.common[1],                    d.common[2],                     d.common[3],
            at(offsetof(T, trail_life_ms)), at(offsetof(T, trail_param_a)), at(offsetof(T, shot_delay_ms)),
            at(offsetof(T, trail_param_b)), at(offsetof(T, colour))};
}

// Kind B: the common head with no projectile speed.
void bind_kind_b(uint32_t data, uint32_t tuning) {
  guest_write(tuning, weapon_k::KIND_B_TUNING);
  WeaponBClassData& d = guest_ref<WeaponBClassData>(data);
  for (uint32_t i = 0; i < 7; ++i) d.common[i] = tuning + 4 * i;
  d.common[offsetof(WeaponCommonTuning, speed) / 4] = 0;
}

// The particle gun: the common head; its other values are read from the record itself.
void bind_gun(uint32_t data, uint32_t tuning) {
  guest_write(tuning, weapon_k::GUN_TUNING);
  Weapon33ClassData& d = guest_ref<Weapon33ClassData>(data);
  for (uint32_t i = 0; i < 7; ++i) d.common[i] = tuning + 4 * i;
}

// The mount set: five references into its tuning record; the other two head words stay 0.
void bind_mount(uint32_t data, uint32_t tuning) {
  WeaponMountClassData& d = guest_ref<WeaponMountClassData>(data);
  for (uint32_t i = 0; i < 5; ++i) d.head[i] = tuning + 4 * i;
}

struct KindRecords {
  uint32_t data_bytes, tuning_bytes;
  void (*bind)(uint32_t data, uint32_t tuning);
};
KindRecords kind_records(const WeaponClassRow& row) {
  if (row.kind == WeaponKind::SINGLE && row.slot == weapon_k::ENTITY_LAUNCHER_SLOT)
    return {sizeof(WeaponBClassData), sizeof(WeaponCommonTuning), &bind_kind_b};
  if (row.kind == WeaponKind::SINGLE) return {sizeof(Weapon33ClassData), sizeof(Weapon33Tuning), &bind_gun};
  switch (row.kind) {
    case WeaponKind::A: return {sizeof(WeaponAClassData), sizeof(WeaponATuning), &bind_kind_a};
    case WeaponKind::E: return {sizeof(WeaponEClassData), sizeof(WeaponETuning), &bind_kind_e};
    case WeaponKind::B: return {sizeof(WeaponBClassData), sizeof(WeaponCommonTuning), &bind_kind_b};
    case WeaponKind::D: return {sizeof(WeaponDClassData), sizeof(WeaponDTuning), &bind_kind_d};
    case WeaponKind::C: return {sizeof(WeaponCClassData), sizeof(WeaponCTuning), &bind_kind_c};
    case WeaponKind::MOUNT: return {sizeof(WeaponMountClassData), sizeof(WeaponMountTuning), &bind_mount};
    default: return {};
  }
}

}  // namespace

bool weapon_class_built(const WeaponClassRow& row) { return kind_handler(row) != 0; }

uint32_t weapon_guest_name(GuestStackFrame& frame, const char* format, uint32_t a, uint32_t b) {
  const uint32_t at = frame.alloc(weapon_k::NAME_BYTES);
  if (at) std::snprintf(reinterpret_cast<char*>(g2h(at)), weapon_k::NAME_BYTES, format, a, b);
  return at;
}

void register_weapon_classes(uint32_t registry) {
  uint32_t missing = 0;
  for (const RegisterEntry& e : REGISTER_ROUTINES) {
    if (weapon_class_built(*weapon_row(e.slot))) e.reg(registry);
    else ++missing;
  }
  if (missing) log_line("[OBJ] group 3 (weapon): %u of its classes are not built yet; their slots stay empty", missing);
}

void weapon_class_register(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload) {
  const WeaponClassRow* row = weapon_row(slot);
  if (!row) return;
  ClassTraits traits;
  traits.body_size = row->body_size;
  traits.class_load = load;
  traits.class_unload = unload;
  traits.handler = kind_handler(*row);
  register_class(registry, slot, class_descriptor_storage(WEAPON_GROUP, slot), traits);
  // The class data block and the tuning record: made once, zeroed and bound at every registration.
  WeaponClassesState& s = weapon_classes_state();
  const KindRecords k = kind_records(*row);
  if (!k.bind) return;
  if (!s.class_data[slot]) s.class_data[slot] = crt_calloc(1, k.data_bytes);
  if (!s.tuning[slot]) s.tuning[slot] = crt_calloc(1, k.tuning_bytes);
  if (!s.class_data[slot] || !s.tuning[slot]) {
    if (rate_first(s.no_memory, 4)) log_line("[WEAPON] no memory for the class data of weapon class %u", slot);
    return;
  }
  std::memset(g2h(s.class_data[slot]), 0, k.data_bytes);
  k.bind(s.class_data[slot], s.tuning[slot]);
  if (slot == weapon_k::UNIT_LAUNCHER_SLOT) {
    WeaponCommonTuning& t = guest_ref<WeaponCommonTuning>(s.tuning[slot]);
    t.value_b = std::bit_cast<uint32_t>(weapon_k::UNIT_LAUNCHER_NEAREST);
    t.value_c = std::bit_cast<uint32_t>(weapon_k::UNIT_LAUNCHER_FARTHEST);
  }
}

uint32_t weapon_class_data(uint32_t slot) { return slot < WEAPON_SLOTS ? weapon_classes_state().class_data[slot] : 0; }
uint32_t weapon_tuning(uint32_t slot) { return slot < WEAPON_SLOTS ? weapon_classes_state().tuning[slot] : 0; }
uint32_t weapon_class_data_of(uint32_t handle) { return weapon_class_data(handle_class(handle)); }

void weapon_class_load(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  const uint32_t data = weapon_class_data(slot);
  if (!row || !data) return;
  if (row->kind == WeaponKind::MOUNT) return weapon_mount_class_load(slot);
  if (row->entity_class) {  // a launcher's class only acquires the entity class it launches
    acquire_class(ENTITY_GROUP, row->entity_class);
    return;
  }
  const LoadLayout at = load_layout(*row);
  if (!at.sounds) return;
  GuestStackFrame frame;
  const uint32_t sound = weapon_guest_name(frame, weapon_k::SOUND_NAME, slot);
  const uint32_t material = weapon_guest_name(frame, weapon_k::MATERIAL_NAME, slot);
  if (!material) return;
  load_sound_set(data + at.sounds, weapon_k::SOUND_VOICES, sound, row->sound_near, row->sound_far);
  guest_write<uint32_t>(data + at.material, find_or_load_resource(MTL_TYPE, material));
  if (at.muzzle_class) {
    guest_write<uint32_t>(data + at.muzzle_class, row->muzzle_class);
    guest_write<uint32_t>(data + at.hit_class, row->hit_class);
  }
  for (uint8_t cls : row->acquired) acquire_class(EFFECT_GROUP, cls);
  // The particle gun also holds its impact class, after the four.
  if (row->kind == WeaponKind::SINGLE) acquire_class(EFFECT_GROUP, row->hit_class);
}

void weapon_class_unload(uint32_t slot) {
  const WeaponClassRow* row = weapon_row(slot);
  const uint32_t data = weapon_class_data(slot);
  if (!row || !data) return;
  if (row->kind == WeaponKind::MOUNT) return weapon_mount_class_unload(slot);
  if (row->entity_class) {
    release_class(ENTITY_GROUP, row->entity_class);
    return;
  }
  const LoadLayout at = load_layout(*row);
  if (!at.sounds) return;
  release_resource(guest_read<uint32_t>(data + at.material));
  guest_write<uint32_t>(data + at.material, 0);
  release_resource_list(data + at.sounds);
  for (uint8_t cls : row->acquired) release_class(EFFECT_GROUP, cls);
  if (row->kind == WeaponKind::SINGLE) release_class(EFFECT_GROUP, row->hit_class);
}

void weapon_take_creation_record(uint32_t body, uint32_t record) {
  if (!record) return;
  const WeaponCreationRecord r = guest_read<WeaponCreationRecord>(record);
  WeaponHead& h = guest_ref<WeaponHead>(body);
  h.owner = r.owner;
  h.model = r.model;
  h.muzzle_node = r.value_a;
  h.flash_node = r.value_b;  // record word 4 lands in head word 7
  h.energy = r.point;        // and record word 5 in head word 6
}

int32_t weapon_jitter(int32_t j) {
  if (j <= 0) return 0;
  const int32_t m = static_cast<int32_t>(random_int() % (static_cast<uint32_t>(j) + 1));
  return (random_int() & 1) ? -m : m;
}

// ---------------------------------------------------------------- launcher parameter block
namespace {
// The launcher body a handle names, 0 when it resolves to no object (a launcher destroyed
// meanwhile) or names an object whose class body is too small for a launcher record: the owner's
// class data chose the weapon's class, and a class of another kind must not be written past its
// body into the objects beside it.
uint32_t launcher_body(uint32_t weapon) {
  const uint32_t body = resolve_cached(weapon);
  if (!body) return 0;
  const uint32_t d = class_descriptor_of(handle_group(weapon), handle_class(weapon));
  if (!d || guest_ref<ClassDescriptor>(d).body_size < sizeof(WeaponBBody)) {
    log_line("weapons: object %08X is no launcher (body of %u bytes): its parameter block is left alone", weapon,
             d ? guest_ref<ClassDescriptor>(d).body_size : 0u);
    return 0;
  }
  return body;
}
}  // namespace

void weapon_set_param_block(uint32_t weapon, uint32_t block) {
  if (!block) return;
  const uint32_t body = launcher_body(weapon);
  if (!body) return;
  std::memcpy(g2h(body + offsetof(WeaponBBody, params)), g2h(block), sizeof(WeaponBParams));
}

void weapon_reset_counters(uint32_t weapon) {
  const uint32_t body = launcher_body(weapon);
  if (!body) return;
  WeaponBBody& b = guest_ref<WeaponBBody>(body);
  for (int32_t& c : b.counters) c = 0;
  b.counters[0] = static_cast<int32_t>(static_cast<uint32_t>(b.params.launcher_count) *
                                       static_cast<uint32_t>(b.params.second_count));
}
