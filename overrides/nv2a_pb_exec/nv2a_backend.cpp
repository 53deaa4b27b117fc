/*
 * Gives the back end narrow accessors to the executor's state, so it need not know the state's own
 * layout.
 */
#include "overrides/nv2a_pb_exec/nv2a_backend.h"

#include "overrides/nv2a_pb_exec/frontend/nv2a_state.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh_exec.h"
#include "runtime/ports.h"

namespace {
Nv2aStatsState g_stats;
}  // namespace

const BackendOps& nv2a_backend() { return *ports().backend; }
Nv2aStatsState& nv2a_stats() { return g_stats; }

// Returns a copy taken at the call; the values are matched by position, so their order must follow
// SurfaceView's fields.
SurfaceView surface_view() {
  const Nv2aState& s = nv2a_state();
  return {s.surface_x, s.surface_y, s.clear_rect_flags, s.clear_rect_h, s.clear_rect_v, s.clip_plane_mode};
}
const VshConstantRow* vsh_constant_rows() { return vsh_machine().constants; }
bool vsh_writes_constants() { return vsh_machine().cwrite_enable != 0; }
bool vsh_default_diffuse() { return vsh_exec_config().default_diffuse; }
// Writes count unconditionally, so it must not be null.
const VshInstruction* vsh_decoded_program(uint32_t* count) {
  const VshMachine& m = vsh_machine();
  *count = m.decoded_count;
  return m.decoded;
}
