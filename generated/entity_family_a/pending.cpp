// The family's routines that are not written yet: the message handler's case routines and the tick
// routines it installs.
#include "generated/entity_family_a/entity_family_a.h"


// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, entity_update_unit_flags, (uint32_t handle, uint32_t body, uint32_t data), handle, body,
                data)
// owner: the entity base behaviour (entity_base)
PENDING_ROUTINE(0, cdecl, void, copy_actor_info, (uint32_t handle, uint32_t body, uint32_t data), handle, body, data)
// owner: the other drawable kinds (the ssh instance)
PENDING_ROUTINE(0, cdecl, void, ssh_set_field400, (uint32_t instance, uint32_t value), instance, value)
// owner: the other drawable kinds (the ssh instance)
PENDING_ROUTINE(0, cdecl, uint32_t, ssh_spawn_attached,
                (uint32_t terrain, uint32_t model, float size, float range, uint32_t point, float angle_a, float angle_b),
                terrain, model, size, range, point, angle_a, angle_b)
// The steady states' slot routines, reached from guest data through their dispatch rows.
PENDING_ROW_ROUTINE(guest_addr::family_a_flag_effects, cdecl, void, family_a_flag_effects, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_flag_effects_b, cdecl, void, family_a_flag_effects_b, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::entity_surface_callback_mode2, cdecl, void, entity_surface_callback_mode2, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_aim_nodes, cdecl, void, family_a_aim_nodes, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_aim_node1, cdecl, void, family_a_aim_node1, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_fire, cdecl, void, family_a_fire, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_fire_multi_a, cdecl, void, family_a_fire_multi_a, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_fire_multi_b, cdecl, void, family_a_fire_multi_b, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_fire_charged, cdecl, void, family_a_fire_charged, (uint32_t handle), handle)
PENDING_ROW_ROUTINE(guest_addr::family_a_phase_mode2_exit, cdecl, void, family_a_phase_mode2_exit, (uint32_t handle, uint32_t phase), handle, phase)
PENDING_ROW_ROUTINE(guest_addr::family_a_phase_carry, cdecl, void, family_a_phase_carry, (uint32_t handle, uint32_t phase), handle, phase)
PENDING_ROW_ROUTINE(guest_addr::family_a_phase_fire, cdecl, void, family_a_phase_fire, (uint32_t handle, uint32_t phase), handle, phase)
PENDING_ROW_ROUTINE(guest_addr::family_a_phase_request_state, cdecl, void, family_a_phase_request_state, (uint32_t handle, uint32_t phase), handle, phase)
GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_PENDING_SLOTS)
PENDING_ROUTINE(0, cdecl, void, family_a_release_effects, (uint32_t handle, uint32_t body), handle, body)
PENDING_ROUTINE(0, cdecl, void, family_a_release_effects_b, (uint32_t handle, uint32_t body), handle, body)
PENDING_ROUTINE(0, cdecl, void, family_a_aim_node0, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, void, family_a_update_target, (uint32_t handle, uint32_t body), handle, body)
