// The services of other folders that the player camera calls and that are not written yet.
#include "generated/player_camera/player_camera.h"
#include "generated/player_camera/player_commands.h"
#include "runtime/routine_table.h"

// owner: player_lock_choose_by_stick of gameplay_services
PENDING_ROUTINE(0, cdecl, void, update_unit_targeting,
                (uint32_t camera, uint32_t entity, uint32_t x_neg, uint32_t x_pos, uint32_t y_pos, uint32_t y_neg,
                 uint32_t announce),
                camera, entity, x_neg, x_pos, y_pos, y_neg, announce)
// owner: player_lock_cycle of gameplay_services
PENDING_ROUTINE(0, cdecl, void, update_unit_awareness, (uint32_t camera, uint32_t entity), camera, entity)
// owner: player_lock_add of gameplay_services
PENDING_ROUTINE(0, cdecl, void, select_link_unit, (uint32_t camera, uint32_t entity), camera, entity)
