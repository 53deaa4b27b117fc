// The game shell's state, and what the guest window's release forgets of it.
#include "game/game_shell/game_shell_state.h"

#include "runtime/guest_window.h"

GameShellState& game_shell_state() {
  static GameShellState s;
  return s;
}

const ShellUpperCalls& shell_upper_calls() { return game_shell_state().shell_upper_calls; }

namespace {
// The records of the window's heap go with the window: the outer flow's global package and default
// view, the replay stream and its default name, the gameplay message buffers, the sound layer
// (listener, device, the voices' buffers, the stream ring), the slot table and the save devices.
// The timer's factor goes too: `init_system_services` reads it from the window's counter
// frequency in a run, and the next window's run starts with the timer stopped until its own start
// sets it. The outer flow's start-up settings and every other host value stay.
void game_shell_forget_guest_window() {
  GameShellState& s = game_shell_state();
  s.system_services = SystemServicesState{};
  s.flow.global_package = 0;
  s.flow.default_render_view = 0;
  s.replay = ReplayState{};
  s.replay_default_name = 0;
  s.gameplay.text_buffers = 0;
  s.sound = SoundLayerState{};
  s.slots = SlotTableState{};
  s.save = SaveLayerState{};
}
FORGET_WITH_GUEST_WINDOW(game_shell_forget_guest_window);
}  // namespace
