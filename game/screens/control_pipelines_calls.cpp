// The routines that game/control_pipelines/ calls through its table pipeline_upper_calls(), registered at start-up.
#include "game/control_pipelines/control_pipelines_state.h"
#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/motion_routine.h"

CALL_TABLE_REGISTRATION(CONTROL_PIPELINES_UPPER_CALLS, control_pipelines_state().pipeline_upper_calls)
