// The routines of this folder that are not written yet (see model_type.h).
#include "generated/model_type/model_type.h"

PENDING_ROUTINE(guest_addr::register_model_type, cdecl, void, register_model_type, ())
