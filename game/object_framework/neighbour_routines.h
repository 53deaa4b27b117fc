// Object framework: the routines of other subsystems that the group bases call and that are not
// written yet. Each is a pending routine (pending.cpp): it logs once, forwards to a dispatch row
// registered at its guest address (or a stand-in registered under its name), else returns 0.
// The gameplay services' and the entity base behaviour's routines come with their headers.
// When the owning subsystem lands, its routine replaces the pending line here. Those that another
// folder already declares pending (render_front_end/camera_view_record.h) are used from there.
//
// The numbered prefixes name these classes: world24_ the wander-volume object.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/entity_base/entity_services.h"
#include "game/entities/families_c_to_g/family_d.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/vibration.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/anim_channel.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/routine_table.h"
#include "game/front_end_flow/front_end_flow.h"

// ---------------------------------------------------------------- gameplay services
uint32_t apply_unit_template(uint32_t record, uint32_t n);
void load_actor_definitions();
// The players' entity family's material variant for an entity (written in entity_family_a).
uint32_t family_a_table_dispatch(uint32_t entity, uint32_t argument);

// ---------------------------------------------------------------- camera and player objects
void element_notify_child(uint32_t element, uint32_t value);

// ---------------------------------------------------------------- level, water, world classes
// The first class field of a world object (an entity owner's owned object), 0 when the handle
// does not resolve (written with the entity owner, world_objects).
uint32_t handle_field_d0(uint32_t handle);
// A unit spawner's scene flags on the models of all its listed units (world_objects).
void world_set_model_flags(uint32_t handle, uint32_t set_bits, uint32_t clear_bits);
void world24_set_flags(uint32_t handle, uint32_t visible);

// ---------------------------------------------------------------- vibration, pads, sound

// ---------------------------------------------------------------- front-end progress and catalogue
