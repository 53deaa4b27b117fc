// The alternative graphics paths as a whole.
#include "altgfx/altgfx.h"

#include "altgfx/d3d8/d3d8_combiner.h"
#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_gamma.h"
#include "altgfx/d3d8/d3d8_states.h"
#include "altgfx/d3d8/d3d8_vsh.h"
#include "altgfx/nv2a/nv2a_hook.h"
#include "altgfx/nv2a/pgraph_translator.h"

namespace {

// The layer and the combiner module are deleted here, so pointers and references into them are
// dead afterwards.
void altgfx_reset() {
  d3d8_layer_reset();
  d3d8vsh::vsh_state_reset();
  combiner_module_reset();
  d3d8_gamma_state_reset();
  d3d8_state_objects_reset();
  pgraph_reset();
  nv2a_hook_reset();
}

}  // namespace

// The object is built on the first call and lives until the process exits, so callers may keep the
// reference.
const Subsystem& altgfx_subsystem() {
  static const Subsystem s{"altgfx", nullptr, nullptr, nullptr, &altgfx_reset};
  return s;
}
