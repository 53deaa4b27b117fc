// USB stack routines that are not written yet: isochronous retirement.
#include "generated/usb_stack/usb_stack.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0x0018E319, fastcall, void, usb_iso_td_done, (uint32_t hc, uint32_t td), hc, td)
