// Coupling launcher unit (entity class 10): a moving unit with a salvo launcher of guided
// projectiles (weapon class 5), a ground shape on the terrain and a positional engine sound; it
// runs the docking units' hold cycle with the nearest live entity of class 49 as partner. Its
// launcher fires inside the fire cone under the shared launch budget, from the fire slot of its
// set-up: only while its record leaves it in DEFAULT_STATE, since entering the free state empties
// that slot (the hold cycle's states have none). Its engine sound follows it while its model is
// drawn and stops while it is hidden (one playing flag for the whole class). Its register, loads,
// construction and set-up are the shared bodies over its row.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/sound_set_type.h"
#include "game/game_shell/sound_layer.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 10;
constexpr uint32_t LAUNCHER = 0x26C, ENGINE_SOUND = 0x280;
constexpr uint32_t LAUNCHER_CLASS = 5;
constexpr int32_t SALVO_COST = 4, SALVO_COUNT = 2;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

const DockingClass DOCKING = {
    .slot = SLOT, .holder_class = 49, .holder = 0x270, .sequence_ms = 0x274, .note_1 = 0x278, .note_0 = 0x27C,
    .held_anim = 0, .arrival_anim = 1, .release_anim = 2, .holder_height = docking_k::HOLDER_HEIGHT,
    .holder_value = docking_k::HOLDER_VALUE, .dying_delay = true,
    .to_held_tick = &entity_slot10_approach_tick_routine_word,
    .to_active_tick = &entity_slot10_leave_tick_routine_word, .parts_off = nullptr, .live_case = &docking_quiet_case,
    .dying_timer = nullptr, .tick = &entity_slot10_tick_routine_word, .clears_aim_fire = true};


}  // namespace

void entity_slot10_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot10_class_load() { single_class_load(SLOT); }
void entity_slot10_class_unload() { single_class_unload(SLOT); }

void entity_slot10_init_fields(uint32_t handle, uint32_t body) {
  docking_init_fields(DOCKING, body);
  single_class_model_less_launcher(SLOT, handle, body, LAUNCHER_CLASS, LAUNCHER);
  const uint32_t data = single_class_data(SLOT);
  const uint32_t sound =
      data ? round_robin_pick(data + static_cast<uint32_t>(offsetof(SingleClassData, death_sounds))) : 0;
  guest_write<uint32_t>(body + ENGINE_SOUND, sound);
  update_sound_set(sound, guest_field(body, &EntityBase::position));
}

void entity_slot10_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  destroy_object(guest_read<uint32_t>(body + LAUNCHER));
  guest_write<uint32_t>(body + LAUNCHER, 0);
  sound_set_stop_positional(guest_read<uint32_t>(body + ENGINE_SOUND));
  guest_write<uint32_t>(body + ENGINE_SOUND, 0);
  entity_destroy_fields(header, handle, body, nullptr, 0);
}

void entity_slot10_fire(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (!(entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) || !target_in_forward_cone(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  weapon_fire_request_limited(guest_read<uint32_t>(body + LAUNCHER), SALVO_COST, SALVO_COUNT,
                              entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list);
}

uint32_t entity_slot10_tick(uint32_t record, uint32_t, uint32_t, uint32_t, float) {
  const uint32_t handle = guest_read<uint32_t>(record);
  entity_base_tick(handle);
  const uint32_t b = resolve_handle(handle);
  const uint32_t data = single_class_data(SLOT);
  if (!b || !data) return 0;
  uint32_t& playing = single_data(data).sound_playing;  // one flag for the whole class
  const uint32_t sound = guest_read<uint32_t>(b + ENGINE_SOUND);
  const bool drawn = !(scene_instance_get_flags(entity_at(b).model) & SCENE_NOT_DRAWN);
  if (drawn && !playing) {
    update_sound_set(sound, guest_field(b, &EntityBase::position));
    playing = 1;
  } else if (drawn) {
    sound_set_move(sound, guest_field(b, &EntityBase::position));
  } else if (playing) {
    sound_set_stop_positional(sound);
    playing = 0;
  }
  return 0;
}

uint32_t entity_slot10_approach_tick(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return docking_sequence_tick(DOCKING, record, body, true);
}
uint32_t entity_slot10_leave_tick(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return docking_sequence_tick(DOCKING, record, body, false);
}

uint32_t entity_slot10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  return docking_handle_message(DOCKING, header, body, state, message, data);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot10_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot10_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot10_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot10_fire, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot10_tick, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot10_approach_tick, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot10_leave_tick, cdecl);
