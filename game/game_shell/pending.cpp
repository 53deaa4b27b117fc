// The game shell's routines that are not written yet (see game_main.h, pad_records.h,
// sound_layer.h and device_services.h).
#include "game/game_shell/device_services.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/shell_neighbours.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "runtime/routine_table.h"





// ---------------------------------------------------------------- entry, gameplay, pads, replay
// owner: none under another name (the twelve words are front_end_flow's player-control block; it only clears them)
PENDING_ROUTINE(0, cdecl, void, fill_player_block, ())
