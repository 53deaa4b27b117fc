// Resource system: the engine start-up and shut-down lists. Each step calls its routine by name
// (the scene's start-up first, then every type's registration); the routines of the parts of the
// game not written yet (the drawable and effect kinds) are their owners' pending routines.
#include "game/resources/engine_lists.h"

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/game_shell/device_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/math/rect.h"
#include "game/models/model_instance.h"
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
#include "game/resources/resources_state.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain.h"

namespace {

using Step = void (*)();

void init_resource_manager_step() { init_resource_manager(resources_state().base_text); }  // needs the base text

constexpr Step STARTUP[] = {
    &init_system_services,
    &init_screen_safe_rect,
    &init_resource_manager_step,
    &init_scene_objects,
    &register_txr_type,
    &register_mtl_type,
    &register_light_type,
    &register_spl_type,
    &register_type_5,
    &register_msh_type,
    &register_type_7,
    &register_vxo_type,
    &register_vmf_type,
    &register_vmo_type,
    &register_effect_type,
    &register_bps_type,
    &register_model_type,
    &register_type_13,
    &register_terrain_type,
    &register_sound_set_type,  // types 15 and 29
    &register_type_16,
    &register_sky_type,
    &register_table_type,
    &register_water_type,
    &register_ssh_type,
    &register_spc_type,
    &register_lne_type,
    &register_skc_type,
    &register_lnf_type,
    &register_mus_type,
    &register_pak_type,
    &register_type_26,
    &register_dcm_type,
    &movie_setup_sound,
    &register_type_48,
    &init_save_games,
    &register_sfb_type,
    &reset_vibration_ports,
};

// The working steps of the shut-down list; its other steps call routines that do nothing.
constexpr Step SHUTDOWN[] = {
    &update_timed_resources,
    &sound_set_module_shutdown,
    &light_tree_destroy,
    &shutdown_save_games,
    &vibration_stop_all,
    &shutdown_scene_objects,
    &shutdown_resource_manager,
    &shutdown_system_services,
};

}  // namespace

void register_all_resource_types(uint32_t base) {
  resources_state().base_text = base;
  for (Step s : STARTUP) s();
}

void shutdown_engine_services() {
  for (Step s : SHUTDOWN) s();
}
