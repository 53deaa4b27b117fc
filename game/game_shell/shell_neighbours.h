// Game shell: routines of other subsystems (and of the shell's save module) that the outer flow,
// the gameplay mode and the pad layer call and that are not written yet. Each
// is a pending routine (pending.cpp): it logs once, forwards to a stand-in registered under its
// name, else returns 0. When the owner lands, its routine replaces the pending line.
#pragma once
#include <cstdint>

#include "game/game_shell/movie_playback.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/sound_layer.h"
#include "game/player_camera/player_camera.h"
#include "game/level/level.h"  // the level words, music and two-player fog
#include "game/render_front_end/text.h"
#include "game/render_front_end/render_front_end.h"  // text_table_handle
#include "game/front_end_flow/front_end_flow.h"

// ---------------------------------------------------------------- save devices and save module

// ---------------------------------------------------------------- gameplay services, entities, world
void reset_group_table();
void load_unit_tables();
