// Resource system: the engine start-up and shut-down lists. Steps whose routine exists in this
// tree are called directly; the others are called at their guest addresses, so the parts of the game
// that own them (scene objects, sound layer, save games, vibration, the drawable and
// environment types) serve them once registered there.
#include "generated/resources/engine_lists.h"

#include "generated/game_shell/system_services.h"
#include "generated/math/rect.h"
#include "generated/resources/group_type.h"
#include "generated/resources/material_type.h"
#include "generated/resources/package_records.h"
#include "generated/resources/package_type.h"
#include "generated/resources/point_set_type.h"
#include "generated/resources/resource_types.h"
#include "generated/resources/sky_layer_type.h"
#include "generated/resources/sound_name_table.h"
#include "generated/resources/texture_type.h"
#include "runtime/guest_abi.h"

namespace {

struct Step {
  uint32_t address;
  void (*direct)();  // null: called at the guest address
};

void init_resource_manager_step();  // needs the base text: run by the list itself

constexpr Step STARTUP[] = {
    {0x00112A80, &init_system_services},
    {0x00110230, &init_screen_safe_rect},
    {0x001102C0, &init_resource_manager_step},
    {0x00118E30, nullptr},  // init_scene_objects
    {0x00118450, &register_txr_type},
    {0x00140560, &register_mtl_type},
    {0x00129250, nullptr},  // register_light_type
    {0x0012F550, nullptr},  // register_spl_type
    {0x0012F2A0, nullptr},  // register_type_5
    {0x0013FFA0, nullptr},  // register_msh_type
    {0x0013BD80, nullptr},  // register_type_7
    {0x00133F00, &register_vxo_type},
    {0x0011D1B0, nullptr},  // register_vmf_type
    {0x0013FCF0, nullptr},  // register_vmo_type
    {0x001339E0, nullptr},  // register_effect_type
    {0x00139D60, nullptr},  // register_bps_type
    {0x00121CD0, nullptr},  // register_model_type
    {0x0013C620, nullptr},  // register_type_13
    {0x00125C20, nullptr},  // register_terrain_type
    {0x0010F5A0, nullptr},  // register_sound_set_type (types 15 and 29)
    {0x00136520, nullptr},  // register_type_16
    {0x00136AE0, nullptr},  // register_sky_type
    {0x00112330, nullptr},  // register_table_type
    {0x00122B90, nullptr},  // register_water_type
    {0x0012FA70, nullptr},  // register_ssh_type
    {0x00135030, nullptr},  // register_spc_type
    {0x0013F440, &register_lne_type},
    {0x0013F0F0, &register_skc_type},
    {0x001267E0, nullptr},  // register_lnf_type
    {0x0013ECF0, &register_mus_type},
    {0x00112CD0, &register_pak_type},
    {0x00127DD0, nullptr},  // register_type_26
    {0x00130220, nullptr},  // register_dcm_type
    {0x00118700, nullptr},  // movie_setup_sound
    {0x0013A060, nullptr},  // register_type_48
    {0x0012DC90, nullptr},  // init_save_games
    {0x0013D0E0, &register_sfb_type},
    {0x0010F860, nullptr},  // reset_vibration_ports
};

// The working steps of the shut-down list; its other steps call routines that do nothing.
constexpr Step SHUTDOWN[] = {
    {0x001109A0, &update_timed_resources},
    {0x0010E1E0, nullptr},  // sound_set_module_shutdown
    {0x00128050, nullptr},  // light_tree_destroy
    {0x0012DCE0, nullptr},  // shutdown_save_games
    {0x0010F9C0, nullptr},  // vibration_stop_all
    {0x00118EA0, nullptr},  // shutdown_scene_objects
    {0x00110B50, &shutdown_resource_manager},
    {0x00112AF0, &shutdown_system_services},
};

uint32_t g_base_text = 0;
void init_resource_manager_step() { init_resource_manager(g_base_text); }

void run(const Step& s) {
  if (s.direct) s.direct();
  else guest_call<uint32_t>(s.address, guest_conv_cdecl);
}

}  // namespace

void register_all_resource_types(uint32_t base) {
  g_base_text = base;
  for (const Step& s : STARTUP) run(s);
}

void shutdown_engine_services() {
  for (const Step& s : SHUTDOWN) run(s);
}

GUEST_ROUTINE(0x00118560, register_all_resource_types, cdecl);
GUEST_ROUTINE(0x00118630, shutdown_engine_services, cdecl);
