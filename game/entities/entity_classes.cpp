// The entity families' class registration
#include "game/entities/entity_classes.h"

#include "game/entities/families_c_to_g/family_d.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_b/family_b.h"
#include "game/entities/single_classes/single_classes_routines.h"

// Passes one registry through the register routines of the entity families in a fixed order,
// between clearing shared resources and setting counter limits.
void register_entity_classes(uint32_t registry) {
  family_a_clear_shared_resources();
// The slot number is pasted into the routine's name, so 63 becomes
// entity_slot63_register(registry); with its own semicolon.
#define REGISTER_FAMILY_A_CLASS(s) entity_slot##s##_register(registry);
  FAMILY_A_CLASS_SLOTS(REGISTER_FAMILY_A_CLASS)
#undef REGISTER_FAMILY_A_CLASS
  register_single_classes(registry);
  register_family_b(registry);
  register_entity_families(registry);
  register_family_f(registry);
  init_counter_limits();
}
