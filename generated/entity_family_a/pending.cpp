// The routines the family calls that are not written yet: none at present (a new seam of another
// subsystem gets its pending line here).
#include "generated/entity_family_a/entity_family_a.h"


