#include "app/subsystems.h"

#include "app/game_files_check.h"

#include "audio/audio_subsystem.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_flow_routines.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/scene_objects/scene_objects_routines.h"
#include "game/system_library/process_startup.h"
#include "kernel/kernel_subsystem.h"
#include "nv2a/nv2a_subsystem.h"
#include "overrides/game_routines/game_routine_overrides.h"
#include "present/input_subsystem.h"
#include "present/presentation_subsystem.h"
#include "renderer/d3d11_subsystem.h"
#include "runtime/dispatch.h"
#include "runtime/runtime_subsystem.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/movie/movie.h"

namespace {

// The game routines the host overrides wrap, by the game folders' names for them.
constexpr WrappedGameRoutines kWrapped{guest_addr::setup_view_frustum, guest_addr::frame_service,
                                       guest_addr::game_flag_test, MODAL_LOOP_CALL_RETURN_ADDR,
                                       GAME_PAUSED_FLAG_ADDR};

// The host overrides of game routines go in before the title starts. The console system
// library's process start-up serves the image's entry point unless a translation is registered
// there already.
bool title_start(const BootInfo& boot, const Ports&) {
  // What the game folder holds, told before the title starts (the window is open by now).
  if (boot.image) report_game_files(*boot.image, boot.game_dir);
  register_game_routine_overrides(kWrapped);
  if (boot.image_entry && !guest_resolve(boot.image_entry)) register_title_entry(boot.image_entry);
  return true;
}

// The console libraries inside the image keep host-side state of their own: the graphics
// runtime releases its device (while the GPU channel still runs, when it does) and forgets its
// push buffer, the movie library closes its movies. The overrides forget what they wrap.
void title_reset() {
  d3d_runtime_reset();
  movielib_reset();
  game_routine_overrides_reset();
}

}  // namespace

const Subsystem& title_subsystem() {
  static const Subsystem s{"title", nullptr, &title_start, nullptr, &title_reset};
  return s;
}

// On Windows the Direct3D 11 back end provides the back-end port before the CPU back end would
// (VEXLIN_D3D11=0 leaves it to the CPU); without a device every batch takes the CPU path.
std::span<const Subsystem* const> program_subsystems() {
  static const Subsystem* const list[] = {&runtime_subsystem(), &kernel_subsystem(),
#ifdef _WIN32
                                          &d3d11_backend_subsystem(),
#endif
                                          &cpu_backend_subsystem(),
                                          &nv2a_subsystem(), &input_subsystem(), &audio_subsystem(),
                                          &presentation_subsystem(), &title_subsystem()};
  return list;
}
