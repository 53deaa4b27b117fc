// Resource system: the dispatch rows of its routines, from the one table of resource_routines.h.
#include "generated/resources/resource_routines.h"

#include "generated/resources/anim_clip_type.h"
#include "generated/resources/byte_stream.h"
#include "generated/resources/effect_param_block_type.h"
#include "generated/resources/engine_lists.h"
#include "generated/resources/group_type.h"
#include "generated/resources/indexed_table_type.h"
#include "generated/resources/iterator_list.h"
#include "generated/resources/material_type.h"
#include "generated/resources/mesh_type.h"
#include "generated/resources/model_definition_type.h"
#include "generated/resources/package_records.h"
#include "generated/resources/package_type.h"
#include "generated/resources/path_type.h"
#include "generated/resources/point_set_type.h"
#include "generated/resources/resource_constants.h"
#include "generated/resources/resource_types.h"
#include "generated/resources/scratch_string.h"
#include "generated/resources/sky_layer_type.h"
#include "generated/resources/sound_name_table.h"
#include "generated/resources/sound_set_type.h"
#include "generated/resources/texture_type.h"

// Expands the resource system's routine tables into registrations, so that a guest address leads
// to its host function. The second table gets its own row macro, which builds a static
// registration object from the address, the function and its name, and leaves the calling
// convention unused. The counter gives these objects distinct names. A function added to a table
// needs its declaration among the headers included above.
GUEST_ROUTINE_ROWS(RESOURCE_ROUTINES)

#define RESOURCE_STACK_ROW(addr, fn, conv) \
  static const GuestRoutineRegistration VEXLIN_CONCAT(resource_stack_routine_, __COUNTER__)((addr), &fn, #fn);
RESOURCE_STACK_ROUTINES(RESOURCE_STACK_ROW)
