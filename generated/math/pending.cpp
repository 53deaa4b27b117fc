// The math library's routines that are not written yet.
#include "generated/math/math_routines.h"
#include "generated/math/quat.h"

PENDING_ROUTINE(guest_addr::quat_to_matrix, eax_ecx_edx, uint32_t, quat_to_matrix,
                (uint32_t out, uint32_t quat, uint32_t position), out, quat, position)
