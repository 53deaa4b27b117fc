// Resource system: the engine start-up and shut-down lists. Each step calls its routine by name
// (the scene's start-up first, then every type's registration), in the lists' own order; a
// routine of a folder above the resources (the system services, the scene, the save devices, the
// types the drawable and effect kinds, the models and the terrain own) is called through the
// table those folders fill (resource_upper_calls.h).
#include "game/resources/engine_lists.h"

#include "game/math/rect.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/group_type.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/material_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/resource_upper_calls.h"
#include "game/resources/resources_state.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"

namespace {

using Step = void (*)();
// A step of a folder above the resources, called through the table those folders fill.
#define UPPER_STEP(name) [] { resource_upper_calls().name(); }

void init_resource_manager_step() { init_resource_manager(resources_state().base_text); }  // needs the base text

constexpr Step STARTUP[] = {
    UPPER_STEP(init_system_services),
    &init_screen_safe_rect,
    &init_resource_manager_step,
    UPPER_STEP(init_scene_objects),
    &register_txr_type,
    &register_mtl_type,
    UPPER_STEP(register_light_type),
    &register_spl_type,
    UPPER_STEP(register_type_5),
    &register_msh_type,
    UPPER_STEP(register_type_7),
    &register_vxo_type,
    &register_vmf_type,
    &register_vmo_type,
    UPPER_STEP(register_effect_type),
    UPPER_STEP(register_bps_type),
    UPPER_STEP(register_model_type),
    UPPER_STEP(register_type_13),
    UPPER_STEP(register_terrain_type),
    &register_sound_set_type,  // types 15 and 29
    UPPER_STEP(register_type_16),
    UPPER_STEP(register_sky_type),
    &register_table_type,
    UPPER_STEP(register_water_type),
    UPPER_STEP(register_ssh_type),
    UPPER_STEP(register_spc_type),
    &register_lne_type,
    &register_skc_type,
    UPPER_STEP(register_lnf_type),
    &register_mus_type,
    &register_pak_type,
    UPPER_STEP(register_type_26),
    &register_dcm_type,
    UPPER_STEP(movie_setup_sound),
    UPPER_STEP(register_type_48),
    UPPER_STEP(init_save_games),
    &register_sfb_type,
    UPPER_STEP(reset_vibration_ports),
};

// The working steps of the shut-down list; its other steps call routines that do nothing.
constexpr Step SHUTDOWN[] = {
    &update_timed_resources,         &sound_set_module_shutdown,           UPPER_STEP(light_tree_destroy),
    UPPER_STEP(shutdown_save_games), UPPER_STEP(vibration_stop_all),       UPPER_STEP(shutdown_scene_objects),
    &shutdown_resource_manager,      UPPER_STEP(shutdown_system_services),
};

#undef UPPER_STEP

}  // namespace

void register_all_resource_types(uint32_t base) {
  resources_state().base_text = base;
  for (Step s : STARTUP) s();
}

void shutdown_engine_services() {
  for (Step s : SHUTDOWN) s();
}
