// The game's USB stack over the OHCI host controller: start-up and pool planning, the host
// controller's start, device nodes and requests, device presence, endpoint management, transfer
// building and the controller DPC that retires the done queue.
//
// Every routine keeps its guest convention (see usb_stack_routines.h); records are guest memory
// (usb_records.h). Changes of the schedule run at DISPATCH_LEVEL (usb_raise / usb_lower).
#pragma once
#include <cstdint>

#include "game/usb_stack/usb_records.h"
#include "game/usb_stack/usb_stack_constants.h"

// ---------------------------------------------------------------- IRQL of the calling guest thread
// Raising into DISPATCH_LEVEL takes the interrupt gate, lowering out of it leaves it, as the
// kernel's own raise and lower do for guest code.
uint8_t usb_raise();
void usb_lower(uint8_t previous);

// ---------------------------------------------------------------- start-up and planning
// Forgets the started controller and the pool (a fresh process's state, for tests).
void usb_stack_reset();
void usb_init_devices(uint32_t count, uint32_t list);
void usb_stack_start(uint32_t count, uint32_t list);
uint32_t usb_stack_record_init(uint32_t record, uint32_t count, uint32_t list);
uint32_t usb_prealloc_count(uint32_t record, uint32_t device_type);
uint32_t usb_prealloc_absent(uint32_t record);
void usb_register_requirements(uint32_t record, uint32_t descriptor);
void usb_compute_totals(uint32_t record);
void usb_pool_init_entry(uint32_t totals);
void usb_enumerator_init(uint32_t enumerator, uint32_t node_count, uint32_t node_demand);
void usb_construct_array(uint32_t array, uint32_t element_size, uint32_t count, uint32_t constructor);
void usb_node_construct(uint32_t node);
void usb_hub_class_init(uint32_t record);

// ---------------------------------------------------------------- host controller start-up
// False when the pool could not be allocated (the controller is then not started).
bool usb_pool_ready();
void usb_pool_init(uint32_t totals);
void usb_init_host_controller();
uint32_t usb_hc_create(uint32_t description, uint32_t extension_size);
uint32_t usb_hc_start(uint32_t hc, uint32_t number, uint32_t description);
uint32_t usb_hc_read_revision(uint32_t hc);
void usb_hc_take_ownership(uint32_t hc);
void usb_hc_init_registers(uint32_t hc);
void usb_hc_root_hub_init(uint32_t hc);
// The UsbHostController record of the started controller (0 when none).
uint32_t usb_first_host_controller();

// Register access of a controller record.
uint32_t usb_hc_read(uint32_t hc, uint32_t offset);
void usb_hc_write(uint32_t hc, uint32_t offset, uint32_t value);

// ---------------------------------------------------------------- presence
void usb_note_device_change(uint32_t type, uint32_t bit, uint32_t inserted);
uint32_t usb_get_devices(uint32_t type);
uint32_t usb_get_device_changes(uint32_t type, uint32_t insertions, uint32_t removals);

// ---------------------------------------------------------------- input devices
void usb_input_class_init(uint32_t record);
uint32_t usb_input_class_by_type(uint32_t device_type);
uint32_t usb_input_class_by_id(uint32_t type_code, uint32_t index_out);
uint32_t usb_input_get_state(uint32_t handle, uint32_t state);
// An open device's endpoints and its report polling (the handle's request at +0x52).
uint32_t usb_input_open_endpoints(uint32_t handle, uint32_t params);
void usb_input_arm_polling(uint32_t handle);
void usb_input_report_done(uint32_t request, uint32_t handle);
void usb_input_in_halt_cleared(uint32_t request, uint32_t handle);
void usb_input_report_thresholded(uint32_t handle);
void usb_input_report_plain(uint32_t handle);
void usb_input_report_raw8(uint32_t handle);
// Closing: the handle's endpoints close one after another through their completions; the game
// waits for the last one (bounded), then the handle goes back to its pool.
void usb_input_close(uint32_t handle);
void usb_input_close_device(uint32_t handle);
void usb_input_begin_close(uint32_t handle);
void usb_input_close_step(uint32_t request, uint32_t handle);
void usb_input_release_entry(uint32_t entry);
// Binding a new interface, its removal, and the game's open and capability calls.
void usb_input_add_device(uint32_t node);
void usb_input_descriptor_done(uint32_t request, uint32_t entry);
void usb_input_try_boot_keyboard(uint32_t request, uint32_t entry);
void usb_input_set_idle_step(uint32_t request, uint32_t entry);
void usb_input_boot_keyboard_done(uint32_t request, uint32_t entry);
void usb_input_arm_timer();
void usb_input_timeout_dpc(uint32_t dpc, uint32_t node, uint32_t argument1, uint32_t argument2);
void usb_input_remove_device(uint32_t node);
uint32_t usb_input_find_entry(uint32_t record, uint32_t port_slot);
uint32_t usb_input_open_device(uint32_t record, uint32_t port_slot, uint32_t handle_out, uint32_t params);
uint32_t usb_input_open(uint32_t type, uint32_t port, uint32_t slot, uint32_t params);
uint32_t usb_input_get_capabilities(uint32_t handle, uint32_t caps);
// Output (feedback) reports: `block` is the game's InputFeedbackBlock.
uint32_t usb_input_set_state(uint32_t handle, uint32_t block);
uint32_t usb_input_send_output(uint32_t handle, uint32_t block);
void usb_input_output_done(uint32_t request, uint32_t block);
void usb_input_out_halt_cleared(uint32_t request, uint32_t block);
void usb_input_finish_output(uint32_t request, uint32_t block);

// ---------------------------------------------------------------- nodes and requests
uint32_t usb_node_by_link(uint32_t node);
uint32_t usb_node_first_child(uint32_t node);
uint32_t usb_node_next_sibling(uint32_t node);
void usb_node_attach_child(uint32_t parent, uint32_t child);
uint32_t usb_node_detach_child(uint32_t parent, uint32_t child);
uint32_t usb_node_alloc(uint32_t enumerator);
void usb_node_compute_port_slot(uint32_t node);
uint32_t usb_port_slot_rule_a(uint32_t node, uint32_t chain, uint32_t depth);
uint32_t usb_port_slot_rule_b(uint32_t node, uint32_t chain, uint32_t depth);
uint32_t usb_bus_time(uint32_t max_packet, uint32_t type, uint32_t low_speed);
uint32_t usb_status_to_error(uint32_t status);
uint32_t usb_status_to_ntstatus(uint32_t status);
uint32_t usb_submit_request(uint32_t node, uint32_t request);
// Fills a request record at `at` (its first `length` bytes cleared first): header, completion and
// the transfer fields; the control form adds the setup packet on the node's endpoint 0.
UsbRequest& usb_prepare_request(uint32_t at, uint8_t length, uint8_t function, uint32_t completion, uint32_t context,
                                uint32_t endpoint, uint32_t data_length, uint32_t buffer, uint8_t direction,
                                uint8_t short_ok);
UsbRequest& usb_prepare_control(uint32_t at, uint32_t completion, uint32_t context, const uint8_t (&setup)[8],
                                uint32_t buffer = 0, uint32_t length = 0, uint8_t direction = 0, uint8_t short_ok = 0);
void usb_complete_request(uint32_t request);
void usb_sync_completion(uint32_t request, uint32_t event);
// The node at `index` of the node table (0 for 0x80 or an index past the table).
uint32_t usb_node_at(uint8_t index);

// ---------------------------------------------------------------- host-controller driver
uint32_t usb_hcd_alloc_endpoint();
void usb_hcd_free_td(uint32_t td);
uint32_t usb_hcd_submit(uint32_t hc, uint32_t request);
uint32_t usb_hcd_open_endpoint(uint32_t hc, uint32_t request);
void usb_hcd_link_async(uint32_t hc, uint32_t endpoint);
uint32_t usb_hcd_get_frame_number(uint32_t hc);
uint32_t usb_hcd_isr(uint32_t interrupt, uint32_t hc);
void usb_hcd_shutdown_notify(uint32_t registration);

// Pauses, closes, aborts and cancels: finished by the DPC once the pause frame has passed.
void usb_hcd_pause_endpoint(uint32_t hc, uint32_t endpoint);
uint32_t usb_hcd_close_endpoint(uint32_t hc, uint32_t request);
uint32_t usb_hcd_abort_endpoint(uint32_t hc, uint32_t request);
uint32_t usb_hcd_cancel(uint32_t hc, uint32_t request);
void usb_hcd_flush_waiting(uint32_t hc, uint32_t endpoint);
void usb_hcd_unlink_waiting_control(uint32_t hc, uint32_t request);
void usb_hcd_unlink_waiting_bulk(uint32_t hc, uint32_t request);
void usb_hcd_unlink_waiting_interrupt(uint32_t endpoint, uint32_t request);
void usb_hcd_unlink_async(uint32_t hc, uint32_t endpoint);
uint32_t usb_hcd_sof_cancel(uint32_t hc, uint32_t frame);
uint32_t usb_hcd_sof_abort(uint32_t hc, uint32_t frame);
uint32_t usb_hcd_sof_close(uint32_t hc, uint32_t frame);
void usb_hcd_flush_endpoint(uint32_t hc, uint32_t endpoint);
uint32_t usb_cancel_request(uint32_t node, uint32_t request);

// Root-hub ports (1-based). A reset ends through its completion routine, stdcall (status, context):
// 0 full speed, 0x01000000 low speed, 0x80000600 no completion within 100 ms.
void usb_hcd_rh_reset_port(uint32_t hc, uint32_t port, uint32_t completion, uint32_t context);
void usb_hcd_rh_disable_port(uint32_t hc, uint32_t port);
void usb_hcd_rh_status_change(uint32_t hc);
void usb_hcd_rh_port_changes(uint32_t hc, uint32_t masks);
void usb_hcd_rh_reset_timeout(uint32_t dpc, uint32_t hc, uint32_t argument1, uint32_t argument2);

// The periodic schedule tree.
uint32_t usb_hcd_link_periodic(uint32_t hc, uint32_t endpoint);
void usb_hcd_unlink_periodic(uint32_t hc, uint32_t endpoint);
void usb_hcd_relink_tree_node(uint32_t hc, uint32_t phys, uint32_t node);
uint32_t usb_hcd_bit_reverse(uint32_t bits, uint32_t value);

// Keeps 48 audio samples to a USB frame by nudging the frame interval (every DPC pass).
void usb_lock_frame_clock_to_audio(uint32_t hc);

// Controller DPC and the done queue.
void usb_hcd_dpc(uint32_t dpc, uint32_t hc, uint32_t argument1, uint32_t argument2);
void usb_hcd_td_done(uint32_t hc, uint32_t td);
void usb_hcd_td_error(uint32_t hc, uint32_t td);
void usb_hcd_finish_request(uint32_t hc, uint32_t endpoint, uint32_t request);
void usb_hcd_release_td_budget(uint32_t hc, uint32_t endpoint);

// Transfers.
uint32_t usb_hcd_submit_transfer(uint32_t hc, uint32_t request);
uint32_t usb_hcd_count_tds(uint32_t request, uint32_t endpoint);
uint32_t usb_hcd_queue_control(uint32_t hc, uint32_t request);
uint32_t usb_hcd_queue_bulk(uint32_t hc, uint32_t request);
uint32_t usb_hcd_queue_interrupt(uint32_t hc, uint32_t endpoint, uint32_t request);
void usb_hcd_drain_control(uint32_t hc);
void usb_hcd_drain_bulk(uint32_t hc);
void usb_hcd_drain_interrupt(uint32_t hc, uint32_t endpoint);
uint32_t usb_hcd_reserve_control_tds(uint32_t count);
uint32_t usb_hcd_reserve_bulk_tds(uint32_t count);
void usb_hcd_build_tds(uint32_t hc, uint32_t endpoint, uint32_t request);
uint32_t usb_hcd_next_phys_chunk(uint32_t cursor_addr, uint32_t remaining_addr, uint32_t chunk_addr);
uint32_t usb_hcd_alloc_td(uint32_t owner);

// ---------------------------------------------------------------- enumeration
// Connections and departures on a hub's ports (root hub or external hub), and the class drivers'
// answers. The steps between chain through completion routines and the enumerator's timer.
void usb_device_attached(uint32_t hub, uint32_t port, uint32_t retries);
void usb_device_detached(uint32_t hub, uint32_t port);
void usb_root_port_connected(uint32_t hc, uint32_t port);
void usb_root_port_disconnected(uint32_t hc, uint32_t port);
void usb_device_removed(uint32_t node);
void usb_node_release(uint32_t node);
void usb_bind_complete(uint32_t node, uint32_t status);
void usb_reenumerate_device(uint32_t node);
void usb_port_reset_done(uint32_t status, uint32_t node);
void usb_port_reset_done_hub(uint32_t status, uint32_t node);
void usb_port_disable_done(uint32_t status, uint32_t node);
void usb_node_free(uint32_t enumerator, uint32_t node);
void usb_enum_timer_dpc(uint32_t dpc, uint32_t context, uint32_t argument1, uint32_t argument2);
void usb_enum_arm_timeout();
void usb_enum_reset_port(uint32_t node);
void usb_enum_read_device_descriptor(uint32_t node);
void usb_enum_device_descriptor_done(uint32_t request, uint32_t node);
void usb_enum_address_done(uint32_t request, uint32_t node);
void usb_enum_after_address(uint32_t request, uint32_t node);
void usb_enum_read_configuration(uint32_t request, uint32_t node);
void usb_enum_configuration_done(uint32_t request, uint32_t node);
void usb_enum_configured(uint32_t request, uint32_t node);
void usb_enum_bind(uint32_t node, uint32_t key);
void usb_enum_next(uint32_t request, uint32_t node);
void usb_enum_failed(uint32_t request, uint32_t node);
void usb_enum_retry_or_drop(uint32_t node);
uint32_t usb_address_alloc(uint32_t controller);
void usb_address_free(uint32_t controller, uint32_t address);
// Lookups for class drivers while a device is bound.
uint32_t usb_node_find_child_by_port(uint32_t parent, uint32_t port);
uint32_t usb_find_class_driver(uint32_t key);
uint32_t usb_get_interface_descriptor();
uint32_t usb_find_endpoint_descriptor(uint32_t type, uint32_t in, uint32_t index);
uint32_t usb_node_set_context(uint32_t node, uint32_t value);
void usb_node_set_type_index(uint32_t node, uint32_t index);

// ---------------------------------------------------------------- external hubs
void usb_hub_add(uint32_t node);
void usb_hub_remove(uint32_t node);
// Resets (operation 0) or disables a hub port for the enumerator; the outcome goes to
// usb_port_reset_done / usb_port_disable_done with `context`.
void usb_hub_port_command(uint32_t node, uint32_t port, uint32_t context, uint32_t operation);
void usb_hub_timer_dpc(uint32_t dpc, uint32_t node, uint32_t argument1, uint32_t argument2);
void usb_hub_arm_timer(uint32_t mode);
void usb_hub_configuration_read(uint32_t request, uint32_t node);
void usb_hub_configured(uint32_t request, uint32_t node);
void usb_hub_descriptor_read(uint32_t request, uint32_t node);
void usb_hub_port_powered(uint32_t request, uint32_t node);
void usb_hub_status_change_done(uint32_t request, uint32_t node);
void usb_hub_next_change(uint32_t node);
void usb_hub_hub_status_read(uint32_t request, uint32_t node);
void usb_hub_hub_change_cleared(uint32_t request, uint32_t node);
void usb_hub_port_status_read(uint32_t request, uint32_t node);
void usb_hub_handle_port_change(uint32_t node);
void usb_hub_port_change_cleared(uint32_t request, uint32_t node);
void usb_hub_disable_new_port(uint32_t node);
void usb_hub_new_port_disabled(uint32_t request, uint32_t node);
void usb_hub_halt_cleared(uint32_t request, uint32_t node);
void usb_hub_close_status_endpoint(uint32_t node);
void usb_hub_close_default_endpoint(uint32_t request, uint32_t node);
void usb_hub_release_context(uint32_t request, uint32_t node);
void usb_hub_port_reset_sent(uint32_t request, uint32_t node);
void usb_hub_port_disable_sent(uint32_t request, uint32_t node);

// ---------------------------------------------------------------- memory units
void usb_mu_class_init(uint32_t record);
// Fills the driver object's dispatch entries the driver does not serve (run once before the first
// request can reach a memory-unit device; nothing in the stack calls it).
void usb_mu_driver_init();
void usb_mu_add(uint32_t node);
void usb_mu_remove(uint32_t node);
uint32_t usb_mu_ext_alloc();
void usb_mu_ext_free(uint32_t extension);
void usb_mu_close(uint32_t extension);
void usb_mu_close_step(uint32_t request, uint32_t extension);
// A device object bound to the unit at (port, slot), its endpoints open; `name` an ANSI string
// with a 64-byte buffer that receives the device name. Deleting waits (bounded) for the closes.
uint32_t usb_create_memory_unit_device(uint32_t port, uint32_t slot, uint32_t name);
void usb_delete_memory_unit_device(uint32_t port, uint32_t slot);
// The game's mount (drive letter F + 2 x port + slot) and dismount; system error codes.
uint32_t usb_mount_memory_unit(uint32_t port, uint32_t slot, uint32_t letter_out);
uint32_t usb_dismount_memory_unit(uint32_t port, uint32_t slot);

// ---------------------------------------------------------------- not written yet (pending.cpp)
void usb_iso_td_done(uint32_t hc, uint32_t td);
// Isochronous endpoints (requests 0x09 open, 0x0B attach, 0x0C start, 0x0D stop, 0x4A close).
uint32_t usb_iso_block_take();
uint32_t usb_iso_open_endpoint(uint32_t hc, uint32_t request);
uint32_t usb_iso_attach_buffer(uint32_t hc, uint32_t request);
uint32_t usb_iso_start(uint32_t hc, uint32_t request);
uint32_t usb_iso_stop(uint32_t hc, uint32_t request);
uint32_t usb_iso_close_endpoint(uint32_t hc, uint32_t request);
void usb_iso_close_finish(uint32_t hc, uint32_t request);

// ---------------------------------------------------------------- memory-unit disk device
// Requests reach the device through mu_dispatch and are served one at a time per device.
uint32_t mu_dispatch(uint32_t device, uint32_t irp);
void mu_start_io(uint32_t device, uint32_t irp);
// The device's next waiting request (the driver's own device queue), or idle.
void mu_start_next_packet(uint32_t device);
// Empties the device queues (the class init's fresh state).
void mu_device_queues_reset();
void mu_start_read_write(uint32_t extension, uint32_t irp);
void mu_device_control(uint32_t extension, uint32_t irp);
uint32_t mu_read_capacity(uint32_t extension);
void mu_start_verify(uint32_t extension, uint32_t irp);
// `command_done` routines: stdcall (extension, status).
void mu_command_done(uint32_t extension, uint32_t status);
void mu_capacity_done(uint32_t extension, uint32_t status);
void mu_read_done(uint32_t extension, uint32_t status);
void mu_rmw_start(uint32_t extension, uint32_t status);
void mu_rmw_step(uint32_t extension, uint32_t status);
void mu_rmw_step_single(uint32_t extension, uint32_t status);
void mu_resume_waiting();
void mu_fill_page_markers(uint32_t buffer_and_length);
uint32_t mu_swap32(uint32_t value);
uint32_t mu_is_power_of_two(uint32_t value);
uint32_t mu_lowest_set_bit(uint32_t value);
// The bulk-only transport of one command (the extension's command fields filled by the caller).
void mu_bot_start_command(uint32_t extension);
void mu_bot_send_cbw(uint32_t extension);
void mu_bot_cbw_done(uint32_t request, uint32_t extension);
void mu_bot_next_chunk(uint32_t request, uint32_t extension);
void mu_bot_chunk_done(uint32_t request, uint32_t extension);
void mu_bot_read_csw(uint32_t extension);
void mu_bot_csw_done(uint32_t request, uint32_t extension);
void mu_bot_recover(uint32_t extension, uint32_t status);
void mu_bot_recovery_step(uint32_t request, uint32_t extension);
void mu_bot_timeout_dpc(uint32_t dpc, uint32_t extension, uint32_t argument1, uint32_t argument2);
