// The family's routines that are not written yet: the message handler's case routines and the tick
// routines it installs.
#include "generated/entity_family_a/entity_family_a.h"


PENDING_ROUTINE(guest_addr::family_a_enter_state0, cdecl, void, family_a_enter_state0,
                (uint32_t handle, uint32_t body, uint32_t header), handle, body, header)
PENDING_ROUTINE(guest_addr::family_a_enter_state1, cdecl, void, family_a_enter_state1,
                (uint32_t handle, uint32_t body, uint32_t header), handle, body, header)
PENDING_ROUTINE(guest_addr::family_a_enter_state2, cdecl, void, family_a_enter_state2,
                (uint32_t handle, uint32_t body, uint32_t header), handle, body, header)
PENDING_ROUTINE(guest_addr::family_a_enter_state3, cdecl, void, family_a_enter_state3,
                (uint32_t handle, uint32_t body, uint32_t header), handle, body, header)
PENDING_ROUTINE(0, cdecl, void, family_a_exit_state0, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_exit_state1, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_exit_state2, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_exit_state3, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_exit_state16, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_on_1006_a, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_on_1007_a, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_on_1006_b, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_on_1007_b, (uint32_t body), body)
PENDING_ROUTINE(guest_addr::family_a_damage_state2, cdecl, void, family_a_damage_state2,
                (uint32_t handle, uint32_t body, uint32_t header, uint32_t sender, uint32_t payload), handle, body,
                header, sender, payload)
PENDING_ROUTINE(0, cdecl, void, family_a_transition_enter, (uint32_t body, uint32_t handle, uint32_t animation), body,
                handle, animation)
PENDING_ROUTINE(guest_addr::family_a_enter_state10, family_a_enter_state10, void, family_a_enter_state10,
                (uint32_t handle, uint32_t body), handle, body)
PENDING_ROUTINE(0, cdecl, void, family_a_enter_state11, (uint32_t body, uint32_t handle), body, handle)
PENDING_ROUTINE(0, cdecl, void, family_a_final_view_update, (uint32_t body), body)
PENDING_ROUTINE(0, cdecl, void, family_a_enter_state16, (uint32_t header, uint32_t body, uint32_t handle), header, body,
                handle)
PENDING_ROUTINE(0, cdecl, void, family_a_timer_state16, (uint32_t body), body)
// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, entity_update_unit_flags, (uint32_t handle, uint32_t body, uint32_t data), handle, body,
                data)
// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, copy_actor_info, (uint32_t handle, uint32_t body, uint32_t data), handle, body, data)
PENDING_ROUTINE(0, cdecl, void, family_a_dispatch_table_routine, (uint32_t model, uint32_t slot, int32_t variant),
                model, slot, variant)
// owner: the weapon classes (the weapon mount)
PENDING_ROUTINE(0, cdecl, void, weapon_mount_release, (uint32_t mount), mount)
// The tick routines are reached from guest data through their dispatch rows, so their pending lines
// take no address: one at the row's own address would forward each call back to itself. A test's
// stand-in replaces the row at the address.
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_c,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state4,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state5,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state6,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state7,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state8,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state9,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state10,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_state11,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_PENDING_TICKS)
