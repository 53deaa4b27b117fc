// The routines that game/effect_kinds/ calls through its table effect_upper_calls(), registered at start-up.
#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds_state.h"
#include "game/effect_kinds/effect_upper_calls.h"

CALL_TABLE_REGISTRATION(EFFECT_KINDS_UPPER_CALLS, effect_kinds_state().effect_upper_calls)
