// USB stack routines that are not written yet: root-hub ports, the start-of-frame lists, the
// frame-clock lock, and isochronous retirement.
#include "generated/usb_stack/usb_stack.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0x0018CF5A, fastcall, void, usb_hcd_rh_port_changes, (uint32_t hc, uint32_t masks), hc, masks)
PENDING_ROUTINE(0x0018D07E, thiscall, void, usb_hcd_rh_status_change, (uint32_t hc), hc)
PENDING_ROUTINE(0x0018D9DE, fastcall, uint32_t, usb_hcd_sof_cancel, (uint32_t hc, uint32_t frame), hc, frame)
PENDING_ROUTINE(0x0018DB36, fastcall, uint32_t, usb_hcd_sof_abort, (uint32_t hc, uint32_t frame), hc, frame)
PENDING_ROUTINE(0x0018DBBD, fastcall, uint32_t, usb_hcd_sof_close, (uint32_t hc, uint32_t frame), hc, frame)
PENDING_ROUTINE(0x0018D683, thiscall, void, usb_lock_frame_clock_to_audio, (uint32_t hc), hc)
PENDING_ROUTINE(0x0018E319, fastcall, void, usb_iso_td_done, (uint32_t hc, uint32_t td), hc, td)
