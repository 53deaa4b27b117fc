// USB stack routines that are not written yet: the enumerator's root-port reports, and
// isochronous retirement.
#include "generated/usb_stack/usb_stack.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0x0018E319, fastcall, void, usb_iso_td_done, (uint32_t hc, uint32_t td), hc, td)
PENDING_ROUTINE(0x0018AB4F, stdcall, void, usb_root_port_connected, (uint32_t hc, uint32_t port), hc, port)
PENDING_ROUTINE(0x0018AE71, stdcall, void, usb_root_port_disconnected, (uint32_t hc, uint32_t port), hc, port)
PENDING_ROUTINE(0x0018ADAB, thiscall, void, usb_reenumerate_device, (uint32_t node), node)
PENDING_ROUTINE(0x0018ABCB, thiscall, void, usb_node_release, (uint32_t node), node)
