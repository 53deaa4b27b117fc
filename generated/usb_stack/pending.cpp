// USB stack routines that are not written yet: external-hub port commands and isochronous
// retirement.
#include "generated/usb_stack/usb_stack.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0x0018E319, fastcall, void, usb_iso_td_done, (uint32_t hc, uint32_t td), hc, td)
PENDING_ROUTINE(0x0018C67B, stdcall, void, usb_hub_port_command,
                (uint32_t hub, uint32_t port, uint32_t node, uint32_t operation), hub, port, node, operation)
