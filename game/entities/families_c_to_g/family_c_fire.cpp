// Family C aim and fire routines: the aim slot is the single classes' three-record rig aim at the
// primary weapon's lead point; weapon mode 0 fires as the one-node gun-and-launcher unit does
// (the first launcher, eight at two per launch), mode 1 the second launcher (four at two per
// launch), mode 2 the primary weapon alone.
#include "game/entities/families_c_to_g/family_c.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "runtime/guest_cpu.h"

namespace {
constexpr GunAndSalvo SECOND_LAUNCHER{offsetof(FamilyCBody, primary_weapon), offsetof(FamilyCBody, launcher_b), 4, 2};
}  // namespace

void fire_primary_and_launcher_b(uint32_t handle) { single_class_fire_gun_and_salvo(SECOND_LAUNCHER, handle); }
GUEST_ROUTINE_SYNTHETIC(fire_primary_and_launcher_b, cdecl);

uint32_t family_c_fire_routine(int32_t mode) {
  switch (mode) {
    case 0: return entity_slot22_fire_routine_word();
    case 1: return fire_primary_and_launcher_b_routine_word();
    case 2: return entity_weapon_fire_callback_routine_word();
    default: return 0;
  }
}
