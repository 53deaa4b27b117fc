// The catalogue picture panel's routines (screen class 12) that the menus call and that are not
// written yet.
#include "generated/screens_4/screens_4.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(guest_addr::catalogue_picture_setup, cdecl, void, catalogue_picture_setup, (uint32_t panel, uint32_t entry),
                panel, entry)
PENDING_ROUTINE(guest_addr::catalogue_panel_place, cdecl, void, catalogue_panel_place, (uint32_t panel, uint32_t position),
                panel, position)
PENDING_ROUTINE(guest_addr::element_set_flag_360, cdecl, void, element_set_flag_360, (uint32_t panel, uint32_t flag),
                panel, flag)
PENDING_ROUTINE(guest_addr::catalogue_panel_width, cdecl, float, catalogue_panel_width, (uint32_t panel), panel)
