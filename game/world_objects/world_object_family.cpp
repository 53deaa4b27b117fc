// World-object class family: the registration of object group 11 (26 class slots, each written
// by its own register routine in slot order), the group's teardown, the class data the classes
// share, and the creation records the classes make for their children.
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

uint32_t world_creation_record(GuestStackFrame& frame, const char* name, uint32_t guest_name, uint32_t parent,
                               uint32_t position, uint32_t rotation, int32_t word0, uint32_t word1, uint32_t word2) {
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  if (!record) return 0;
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  if (name) std::strncpy(r.name, name, sizeof r.name - 1);
  if (guest_name) guest_text_copy(record + static_cast<uint32_t>(offsetof(WorldObjectInitRecord, name)), guest_name, 64);
  r.parent = parent;
  if (position) std::memcpy(r.position, g2h(position), 12);
  if (rotation)
    std::memcpy(r.orientation, g2h(rotation), 36);
  else
    r.orientation[0] = r.orientation[4] = r.orientation[8] = 1.0f;
  r.resource = word0;
  r.resource_b = word1;
  r.class_word = word2;
  return record;
}
