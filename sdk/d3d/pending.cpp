// The graphics runtime's entries that are not wired yet (see d3d_routines.h).
#include "sdk/d3d/d3d.h"

PENDING_ROUTINE(0, stdcall, void, d3d_set_vertex_arrays, (uint32_t stream_buffer, uint32_t count, uint32_t sources),
                stream_buffer, count, sources)
