// World-object class family: the registration of object group 11 (26 class slots, each written
// by its own register routine in slot order), the group's teardown, the class data the classes
// share.
#include <cstring>

#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/resources/scratch_string.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_state.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

GUEST_ROUTINE_ROWS(WORLD_OBJECTS_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(WORLD_OBJECTS_STORED_ROUTINES)

namespace {

// The register routines in slot order 0 to 25 (slots 9, 11 and 14 are the terrain object
// folder's, 17 and 18 belong there too).
void (*const REGISTER_ROUTINES[WORLD_CLASS_SLOTS])(uint32_t) = {
    &world0_register,  &world1_register,  &world2_register,  &world3_register,  &world4_register,
    &world5_register,  &world6_register,  &world7_register,  &world8_register,  &world9_register,
    &world10_register, &world11_register, &world12_register, &world13_register, &world14_register,
    &world15_register, &world16_register, &world17_register, &world18_register, &world19_register,
    &world20_register, &world21_register, &world22_register, &world23_register, &world24_register,
    &world25_register};

}  // namespace

GROUP_CLASSES(WORLD_GROUP, &register_world_object_classes, &unregister_group11_classes, nullptr, nullptr);

void register_world_object_classes(uint32_t registry) {
  for (auto* reg : REGISTER_ROUTINES) reg(registry);
}

void unregister_group11_classes() {
  // Every class of the group tears down with the framework's empty routine.
  for (uint32_t slot = 0; slot < WORLD_CLASS_SLOTS; ++slot) empty_routine();
}

uint32_t world_class_data() {
  WorldObjectsState& s = world_objects_state();
  if (!s.class_data) {
    s.class_data = crt_calloc(1, sizeof(WorldClassData));
    if (!s.class_data && rate_first(s.no_memory, 1)) log_line("[WORLD] no memory for the world-object class data");
  }
  return s.class_data;
}
