// The model code's state, and what the guest window's release forgets of it.
#include "game/models/models_state.h"

#include "runtime/guest_window.h"

ModelsLogs& models_logs() {
  static ModelsLogs l;
  return l;
}

namespace {
// The next window's run logs from its first line again.
void models_forget_guest_window() {
  models_logs().bad_mesh.reset();
  models_logs().short_clip.reset();
  models_logs().no_instance.reset();
}
FORGET_WITH_GUEST_WINDOW(models_forget_guest_window);
}  // namespace
