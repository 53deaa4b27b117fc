// The game shell's host-side state: what its modules keep between calls that the guest never
// sees (the outer flow's settings and records, the frame loop, pads, vibration, the sound layer,
// replay, saves, the slot table) and the tests' stand-ins, in one struct. The guest's own data
// lives in guest memory at its addresses.
#pragma once
#include <cstdint>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/movie_playback.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_records.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/system_library/system_time.h"
#include "game/game_shell/shell_upper_calls.h"
#include "runtime/log.h"

// What the tests put in the save layer's place (save_devices.h).
struct SaveTestHooks {
  void (*before_commit)() = nullptr;  // runs between a save's temporary file and its move
  bool fixed_time = false;            // the save times are `time` instead of the clock's
  SystemTimeRecord time{};
};

struct GameShellState {
  OuterFlowState flow;
  FrameLoopGlobals frame_loop;
  GameplayState gameplay;
  const MovieLoopServices* movie_services = nullptr;  // null: the game's own frame service and pads
  PadLayerState pads;
  VibrationState vibration;
  SystemServicesState system_services;
  SoundLayerState sound;
  ReplayState replay;
  uint32_t replay_default_name = 0;  // guest copy of DEFAULT_REPLAY_NAME
  SaveLayerState save;
  RateLimit bad_save_device_log;
  RateLimit vibration_step_log;  // effects that run off the effect table (damaged data)
  SaveTestHooks save_hooks;
  SlotTableState slots;
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  ShellUpperCalls shell_upper_calls;
};

GameShellState& game_shell_state();
