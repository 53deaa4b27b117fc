// USB stack routines that are not written yet: root-hub ports, the frame-clock lock and
// isochronous retirement.
#include "generated/usb_stack/usb_stack.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0x0018CF5A, fastcall, void, usb_hcd_rh_port_changes, (uint32_t hc, uint32_t masks), hc, masks)
PENDING_ROUTINE(0x0018D07E, thiscall, void, usb_hcd_rh_status_change, (uint32_t hc), hc)
PENDING_ROUTINE(0x0018D683, thiscall, void, usb_lock_frame_clock_to_audio, (uint32_t hc), hc)
PENDING_ROUTINE(0x0018E319, fastcall, void, usb_iso_td_done, (uint32_t hc, uint32_t td), hc, td)
