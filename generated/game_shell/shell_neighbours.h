// Game shell: routines of other subsystems (and of the shell's save module) that the outer flow,
// the gameplay mode and the pad layer call and that are not written yet. Each
// is a pending routine (pending.cpp): it logs once, forwards to a stand-in registered under its
// name, else returns 0. When the owner lands, its routine replaces the pending line.
#pragma once
#include <cstdint>

#include "generated/game_shell/movie_playback.h"
#include "generated/game_shell/save_devices.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/player_camera/player_camera.h"
#include "generated/screens_1/screens_1.h"  // the level words, music and two-player fog
#include "generated/render_front_end/text.h"
#include "generated/render_front_end/render_front_end.h"  // text_table_handle
#include "generated/front_end_flow/front_end_flow.h"

// ---------------------------------------------------------------- save devices and save module

// ---------------------------------------------------------------- front-end flow and screens
void fill_player_block();  // the twelve-word player block set to 1

// ---------------------------------------------------------------- gameplay services, entities, world
void reset_group_table();
void load_unit_tables();
