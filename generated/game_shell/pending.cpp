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
PENDING_ROUTINE(0, cdecl, void, sound_layer_init, ())
PENDING_ROUTINE(0, cdecl, void, sound_layer_shutdown, ())
PENDING_ROUTINE(0, cdecl, void, update_music_stream, ())
PENDING_ROUTINE(0, cdecl, void, service_stream_sound, ())

PENDING_ROUTINE(guest_addr::register_sound_type, cdecl, void, register_sound_type, ())
PENDING_ROUTINE(guest_addr::reset_listener_views_b, cdecl, void, reset_listener_views_b, ())
PENDING_ROUTINE(guest_addr::sound_play_resource, cdecl, uint32_t, sound_play_resource, (uint32_t set, uint32_t payload),
                set, payload)
PENDING_ROUTINE(guest_addr::sound_play_resource_b, cdecl, uint32_t, sound_play_resource_b,
                (uint32_t set, uint32_t payload), set, payload)
PENDING_ROUTINE(guest_addr::sound_play_resource_c, cdecl, uint32_t, sound_play_resource_c,
                (uint32_t set, uint32_t payload), set, payload)
PENDING_ROUTINE(guest_addr::sound_rewind_stop, cdecl, void, sound_rewind_stop, (uint32_t payload), payload)
PENDING_ROUTINE(guest_addr::sound_set_play_positional, cdecl, void, sound_set_play_positional,
                (uint32_t set, uint32_t payload, uint32_t position, uint32_t tracked), set, payload, position, tracked)
PENDING_ROUTINE(guest_addr::load_music_stream, cdecl, uint32_t, load_music_stream,
                (uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload), handle, stream, version,
                payload)
PENDING_ROUTINE(guest_addr::music_close, cdecl, void, music_close, (uint32_t handle, uint32_t payload), handle, payload)
PENDING_ROUTINE(guest_addr::music_shared_callback, cdecl, uint32_t, music_shared_callback, ())
PENDING_ROUTINE(0, cdecl, float, sound_level_get, ())
PENDING_ROUTINE(0, cdecl, uint32_t, any_pad_input, (uint32_t mode), mode)

PENDING_ROUTINE(guest_addr::reset_vibration_ports, cdecl, void, reset_vibration_ports, ())
PENDING_ROUTINE(guest_addr::vibration_stop_all, cdecl, void, vibration_stop_all, ())
