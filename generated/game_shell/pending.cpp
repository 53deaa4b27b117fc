// The game shell's routines that are not written yet (see game_main.h, pad_records.h,
// sound_layer.h and device_services.h).
#include "generated/game_shell/device_services.h"
#include "generated/game_shell/game_main.h"
#include "generated/game_shell/pad_records.h"
#include "generated/game_shell/sound_layer.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, uint32_t, game_main, ())
PENDING_ROUTINE(0, cdecl, void, init_pad_records, ())
PENDING_ROUTINE(0, cdecl, void, shutdown_pad_devices, ())

PENDING_ROUTINE(0, cdecl, uint32_t, any_pad_input, (uint32_t mode), mode)

PENDING_ROUTINE(guest_addr::reset_vibration_ports, cdecl, void, reset_vibration_ports, ())
PENDING_ROUTINE(guest_addr::vibration_stop_all, cdecl, void, vibration_stop_all, ())
