// The routines the family calls that are not written yet: the seams of other
// subsystems (the entity base, the ssh instance).
#include "generated/entity_family_a/entity_family_a.h"


