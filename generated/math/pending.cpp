// The math library's routines that are not written yet.
#include "generated/math/quat.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0x0011D5C0, eax_ecx_edx, uint32_t, quat_to_matrix, (uint32_t out, uint32_t q, uint32_t t), out, q, t)
