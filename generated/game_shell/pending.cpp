// The game shell's routines that are not written yet.
#include "generated/game_shell/game_main.h"
#include "generated/game_shell/pad_records.h"
#include "generated/game_shell/sound_layer.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, uint32_t, game_main, ())
PENDING_ROUTINE(0, cdecl, void, init_pad_records, ())
PENDING_ROUTINE(0, cdecl, void, shutdown_pad_devices, ())
PENDING_ROUTINE(0, cdecl, void, sound_layer_init, ())
PENDING_ROUTINE(0, cdecl, void, sound_layer_shutdown, ())
PENDING_ROUTINE(0, cdecl, void, update_music_stream, ())
PENDING_ROUTINE(0, cdecl, void, service_stream_sound, ())
