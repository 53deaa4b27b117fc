// Resource system: the dispatch rows of its routines, from the one table of resource_routines.h.
#include "game/resources/resource_routines.h"

#include "game/resources/anim_clip_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/engine_lists.h"
#include "game/resources/group_type.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/iterator_list.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/stream_readers.h"
#include "game/resources/texture_type.h"

GUEST_ROUTINE_ROWS(RESOURCE_ROUTINES)

#define RESOURCE_STACK_ROW(addr, fn, conv) \
  static const GuestRoutineRegistration VEXLIN_CONCAT(resource_stack_routine_, __COUNTER__)((addr), &fn, #fn);
RESOURCE_STACK_ROUTINES(RESOURCE_STACK_ROW)
