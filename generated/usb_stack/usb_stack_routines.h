// The USB stack's routines by guest address.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define USB_STACK_ROUTINES(X)                               \
  X(0x001873EC, usb_input_class_init, stdcall)              \
  X(0x00187543, usb_stack_start, stdcall)                   \
  X(0x001875D1, usb_hc_create, stdcall)                     \
  X(0x0018764A, usb_prealloc_count, thiscall)               \
  X(0x00187681, usb_prealloc_absent, thiscall)              \
  X(0x0018768D, usb_register_requirements, thiscall)        \
  X(0x0018788F, usb_compute_totals, thiscall)               \
  X(0x001879B2, usb_construct_array, stdcall)               \
  X(0x001879D4, usb_enumerator_init, thiscall)              \
  X(0x00187A73, usb_pool_init_entry, stdcall)               \
  X(0x00187A7F, usb_init_host_controller, stdcall)          \
  X(0x00187AC1, usb_hc_start, stdcall)                      \
  X(0x00187BEB, usb_hub_class_init, stdcall)                \
  X(0x00187C0C, usb_hc_root_hub_init, thiscall)             \
  X(0x00187CBC, usb_pool_init, thiscall)                    \
  X(0x00187E81, usb_hc_init_registers, thiscall)            \
  X(0x00187EE2, usb_hc_read_revision, stdcall)              \
  X(0x00187EED, usb_hc_take_ownership, stdcall)             \
  X(0x00187FA5, usb_input_close, stdcall)                   \
  X(0x0018818E, usb_input_get_state, stdcall)               \
  X(0x001881FD, usb_input_set_state, stdcall)               \
  X(0x00188233, usb_note_device_change, stdcall)            \
  X(0x00188255, usb_init_devices, stdcall)                  \
  X(0x0018825A, usb_get_devices, stdcall)                   \
  X(0x0018827C, usb_get_device_changes, stdcall)            \
  X(0x001882E9, usb_input_class_by_id, fastcall)            \
  X(0x00188320, usb_input_class_by_type, fastcall)          \
  X(0x00188A0A, usb_input_release_entry, thiscall)          \
  X(0x00188A97, usb_input_open_endpoints, fastcall)         \
  X(0x00188B42, usb_input_close_step, stdcall)              \
  X(0x00188BF3, usb_input_report_done, stdcall)             \
  X(0x00188C84, usb_input_in_halt_cleared, stdcall)         \
  X(0x00188D0E, usb_input_report_thresholded, thiscall)     \
  X(0x00188D60, usb_input_report_plain, thiscall)           \
  X(0x00188D84, usb_input_report_raw8, thiscall)            \
  X(0x00188DA7, usb_input_finish_output, fastcall)          \
  X(0x00188DD4, usb_input_out_halt_cleared, stdcall)        \
  X(0x00188E3A, usb_sync_completion, stdcall)               \
  X(0x00188EBB, usb_input_begin_close, thiscall)            \
  X(0x00188ED9, usb_input_output_done, stdcall)             \
  X(0x0018902D, usb_input_close_device, thiscall)           \
  X(0x001890CE, usb_input_send_output, fastcall)            \
  X(0x001896FE, usb_node_by_link, thiscall)                 \
  X(0x00189715, usb_node_first_child, thiscall)             \
  X(0x0018972C, usb_node_next_sibling, thiscall)            \
  X(0x00189743, usb_cancel_request, thiscall)               \
  X(0x00189775, usb_status_to_error, stdcall)               \
  X(0x001897E3, usb_status_to_ntstatus, stdcall)            \
  X(0x001899F2, usb_node_attach_child, thiscall)            \
  X(0x00189A3A, usb_node_detach_child, thiscall)            \
  X(0x00189A96, usb_port_slot_rule_a, thiscall)             \
  X(0x00189AFD, usb_submit_request, thiscall)               \
  X(0x00189BEA, usb_port_slot_rule_b, thiscall)             \
  X(0x00189C2C, usb_node_compute_port_slot, thiscall)       \
  X(0x00189C77, usb_stack_record_init, thiscall)            \
  X(0x00189CD1, usb_node_alloc, thiscall)                   \
  X(0x00189D21, usb_complete_request, stdcall)              \
  X(0x00189D35, usb_bus_time, stdcall)                      \
  X(0x0018A941, usb_node_construct, thiscall)               \
  X(0x0018BDAD, usb_hcd_alloc_endpoint, stdcall)            \
  X(0x0018BDC0, usb_hcd_open_endpoint, fastcall)            \
  X(0x0018BF83, usb_hcd_unlink_waiting_control, fastcall)   \
  X(0x0018BFBC, usb_hcd_unlink_waiting_bulk, fastcall)      \
  X(0x0018BFF5, usb_hcd_unlink_waiting_interrupt, fastcall) \
  X(0x0018C024, usb_hcd_flush_waiting, fastcall)            \
  X(0x0018C09A, usb_hcd_pause_endpoint, fastcall)           \
  X(0x0018C0D7, usb_hcd_shutdown_notify, stdcall)           \
  X(0x0018C112, usb_hcd_cancel, stdcall)                    \
  X(0x0018C1C9, usb_hcd_close_endpoint, fastcall)           \
  X(0x0018C230, usb_hcd_abort_endpoint, fastcall)           \
  X(0x0018C283, usb_hcd_submit, stdcall)                    \
  X(0x0018CF5A, usb_hcd_rh_port_changes, fastcall)          \
  X(0x0018CFE9, usb_hcd_rh_reset_port, stdcall)             \
  X(0x0018D036, usb_hcd_rh_disable_port, stdcall)           \
  X(0x0018D053, usb_hcd_rh_reset_timeout, stdcall)          \
  X(0x0018D07E, usb_hcd_rh_status_change, thiscall)         \
  X(0x0018D13D, usb_hcd_free_td, stdcall)                   \
  X(0x0018D15A, usb_hcd_link_async, fastcall)               \
  X(0x0018D197, usb_hcd_unlink_async, fastcall)             \
  X(0x0018D1E7, usb_hcd_bit_reverse, fastcall)              \
  X(0x0018D1FD, usb_hcd_relink_tree_node, fastcall)         \
  X(0x0018D274, usb_hcd_link_periodic, fastcall)            \
  X(0x0018D450, usb_hcd_unlink_periodic, fastcall)          \
  X(0x0018D5C9, usb_hcd_isr, stdcall)                       \
  X(0x0018D65F, usb_hcd_get_frame_number, thiscall)         \
  X(0x0018D683, usb_lock_frame_clock_to_audio, thiscall)    \
  X(0x0018D790, usb_hcd_finish_request, fastcall)           \
  X(0x0018D80C, usb_hcd_release_td_budget, fastcall)        \
  X(0x0018D83E, usb_hcd_td_error, fastcall)                 \
  X(0x0018D932, usb_hcd_td_done, fastcall)                  \
  X(0x0018D9DE, usb_hcd_sof_cancel, fastcall)               \
  X(0x0018DAE0, usb_hcd_flush_endpoint, fastcall)           \
  X(0x0018DB36, usb_hcd_sof_abort, fastcall)                \
  X(0x0018DBBD, usb_hcd_sof_close, fastcall)                \
  X(0x0018DC97, usb_hcd_dpc, stdcall)                       \
  X(0x0018E409, usb_hcd_alloc_td, stdcall)                  \
  X(0x0018E429, usb_hcd_reserve_control_tds, stdcall)       \
  X(0x0018E448, usb_hcd_reserve_bulk_tds, stdcall)          \
  X(0x0018E467, usb_hcd_count_tds, fastcall)                \
  X(0x0018E49A, usb_hcd_next_phys_chunk, fastcall)          \
  X(0x0018E4D4, usb_hcd_build_tds, fastcall)                \
  X(0x0018E7D2, usb_hcd_drain_interrupt, fastcall)          \
  X(0x0018E825, usb_hcd_drain_bulk, thiscall)               \
  X(0x0018E872, usb_hcd_drain_control, thiscall)            \
  X(0x0018E8BF, usb_hcd_queue_interrupt, fastcall)          \
  X(0x0018E8F2, usb_hcd_queue_bulk, fastcall)               \
  X(0x0018E92E, usb_hcd_queue_control, fastcall)            \
  X(0x0018E96A, usb_hcd_submit_transfer, fastcall)

// Applies the row list above, whose convention word must agree with how guest code passes the
// arguments. In the usual x86 conventions, stdcall puts them all on the stack, thiscall puts the
// first in ecx, and fastcall puts the first two in ecx and edx. So usb_input_class_by_id takes
// type_code in ecx and index_out in edx, while usb_input_get_state takes both from the stack. Each
// row but the last ends in a backslash, so a line comment inside the list would swallow the rows
// after it. usb_iso_td_done has no row here: its pending line carries its own address.
GUEST_ROUTINE_ADDRESSES(USB_STACK_ROUTINES)
