// The family's routines that are not written yet: the message handler's case routines and the tick
// routines it installs.
#include "generated/entity_family_a/entity_family_a.h"


// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, entity_update_unit_flags, (uint32_t handle, uint32_t body, uint32_t data), handle, body,
                data)
// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, copy_actor_info, (uint32_t handle, uint32_t body, uint32_t data), handle, body, data)
PENDING_ROUTINE(0, cdecl, void, family_a_dispatch_table_routine, (uint32_t model, uint32_t slot, int32_t variant),
                model, slot, variant)
// owner: the other drawable kinds (the ssh instance)
PENDING_ROUTINE(0, cdecl, void, ssh_set_field400, (uint32_t instance, uint32_t value), instance, value)
// owner: the weapon classes (the weapon mount)
PENDING_ROUTINE(0, cdecl, void, weapon_mount_release, (uint32_t mount), mount)
// owner: the other drawable kinds (the ssh instance)
PENDING_ROUTINE(0, cdecl, uint32_t, ssh_spawn_attached,
                (uint32_t terrain, uint32_t model, float size, float range, uint32_t point, float angle_a, float angle_b),
                terrain, model, size, range, point, angle_a, angle_b)
// The tick routines are reached from guest data through their dispatch rows, so their pending lines
// take no address: one at the row's own address would forward each call back to itself. A test's
// stand-in replaces the row at the address.
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_c,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_PENDING_TICKS)
// The steady states' slot routines and state 3's tick: reached from guest data through their
// dispatch rows, so their pending lines take no address.
PENDING_ROUTINE(0, cdecl, void, family_a_flag_effects, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_flag_effects_b, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, entity_surface_callback_mode2, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_aim_nodes, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_aim_node1, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_fire, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_fire_multi_a, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_fire_multi_b, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_fire_charged, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_phase_mode2_exit, (uint32_t handle, uint32_t phase), handle, phase)
PENDING_ROUTINE(0, cdecl, void, family_a_phase_carry, (uint32_t handle, uint32_t phase), handle, phase)
PENDING_ROUTINE(0, cdecl, void, family_a_phase_fire, (uint32_t handle, uint32_t phase), handle, phase)
PENDING_ROUTINE(0, cdecl, void, family_a_phase_request_state, (uint32_t handle, uint32_t phase), handle, phase)
GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_PENDING_SLOTS)
PENDING_ROUTINE(0, cdecl, uint32_t, family_a_tick_b,
                (uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step), record, body, now,
                elapsed, step)
GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_PENDING_TICK_B)
PENDING_ROUTINE(0, cdecl, void, family_a_release_effects, (uint32_t handle, uint32_t body), handle, body)
PENDING_ROUTINE(0, cdecl, void, family_a_release_effects_b, (uint32_t handle, uint32_t body), handle, body)
PENDING_ROUTINE(0, cdecl, void, family_a_aim_node0, (uint32_t handle), handle)
// owner: the weapon classes (the weapon mount)
PENDING_ROUTINE(0, cdecl, void, weapon_mount_bind_nodes, (uint32_t mount), mount)
