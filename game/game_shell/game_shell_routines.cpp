// The dispatch rows of the routine table.
#include "game/game_shell/game_shell_routines.h"

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/movie_playback.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/save_devices.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"

// Expands the shell's routine lists into dispatch rows, by guest address for the first two and by
// routine word for the sound type's routines, so a new routine joins by entering its list.
GUEST_ROUTINE_ROWS(GAME_SHELL_ROUTINES)
GUEST_ROUTINE_ROWS(GAME_SHELL_SOUND_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(GAME_SHELL_SOUND_WORDS)
