// The entity selection screen's shared helpers (its class data and tables), for its four parts.
#pragma once
#include <cstdint>

#include "game/object_framework/players.h"

// The player spawn tables (the choices the level reads), or null without storage.
PlayerSpawnTables* select_spawn_tables();
// The class's two sprites (the banner, the stat bar) in a block of guest memory made at first use
// (their guest addresses are not known); 0 when the heap cannot serve it.
uint32_t select_banner_sprite();
uint32_t select_stat_bar_sprite();
// The remembered choices per player.
int32_t& roster_choice(uint32_t player);
int32_t& appearance_choice(uint32_t player);
// The row code of a roster entry: 0 for entries 0-4, 2 for 5-9, 1 for 10-15.
inline int32_t roster_row_code(int32_t roster) { return roster < 5 ? 0 : roster < 10 ? 2 : 1; }
