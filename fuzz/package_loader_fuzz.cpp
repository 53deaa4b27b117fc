// libFuzzer target: arbitrary bytes as a package file of any built resource type, read through the
// system library's file calls from a temporary game folder. The first byte picks the type; the
// rest follows the signature and reserved word. Every input must load or fail without a crash, a
// sanitizer report, a resource left alive or a file left open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/meshes.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/byte_stream.h"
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
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/sky_type.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/water_type.h"
#include "sdk/d3d/d3d_resource.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/resource_type_extras.h"
#include "app/subsystem_set.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Target {
  uint32_t type;
  const char* folder;
  const char* tag;
};
constexpr Target TARGETS[] = {
    {TXR_TYPE, res_test::P_FOLDER_TXR, "txr"},
    {MTL_TYPE, res_test::P_FOLDER_MTL, "mtl"},
    {PAK_TYPE, res_test::P_FOLDER_PAK, "pak"},
    {VXO_TYPE, res_test::P_FOLDER_VXO, "vxo"},
    {MUS_TYPE, res_test::P_FOLDER_MUS, "mus"},
    {SFB_TYPE, res_test::P_FOLDER_SFB, "sfb"},
    {SKC_TYPE, res_test::P_FOLDER_SKC, "skc"},
    {LNE_TYPE, res_test::P_FOLDER_LNE, "lne"},
    {SPL_TYPE, res_test::P_FOLDER_SPL, "spl"},
    {DCM_TYPE, res_test::P_FOLDER_DCM, "dcm"},
    {TABLE_TYPE, res_test::P_FOLDER_TABLE, res_test::P_TAG_TABLE},
    {SOUND_SET_TYPE, res_test::P_FOLDER_SOUND_SET, ""},
    {VMF_TYPE, "clips", "vmf"},
    {MSH_TYPE, "meshes", "msh"},
    {VMO_TYPE, "models", "vmo"},
    {VHM_TYPE, "", "vhm"},  // the terrain types have no folder of their own
    {WAT_TYPE, "", "wat"},
    {LIT_MESH_TYPE, "", ""},
    {SKY_TYPE, "", "sky"},
    {EFFECT_TYPE, "", "eff"},  // the particle kinds and lights have no folder either
    {BPS_TYPE, "", "bps"},
    {LIGHT_TYPE, "", ""},
};

uint32_t g_name = 0;

// Stand-ins of the scene's readers a mesh calls; its vertices go to the render front end's own
// vertex streams, made once (their buffers are the runtime objects alive between inputs).
uint32_t g_stream_objects = 0;
uint32_t read_bounds(uint32_t stream, uint32_t box) { return stream_read_bytes(stream, box, 24); }
uint32_t read_triangles(uint32_t stream, uint32_t array, uint32_t count) {
  return stream_read_bytes(stream, array, count * TRIANGLE_RECORD_BYTES);
}
void install_mesh_neighbours() {
  dispatch_register(guest_addr::stream_read_bounds, &guest_adapter<&read_bounds, guest_conv_cdecl>, "bounds (fuzz)");
  dispatch_register(guest_addr::stream_read_triangles, &guest_adapter<&read_triangles, guest_conv_cdecl>,
                    "triangles (fuzz)");
  render_globals_reset();
  vertex_streams_init();
  g_stream_objects = d3d_live_resources();
}

uint32_t guest_text(const char* s) {
  const uint32_t g = crt_calloc(static_cast<uint32_t>(std::strlen(s)) + 1, 1);
  std::memcpy(g2h(g), s, std::strlen(s) + 1);
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The guest window lives for the whole fuzzing run.
  static SubsystemSet* window = new SubsystemSet();
  if (!window->ok()) {
    fuzz_fail("no guest window");
    std::abort();
  }
  res_test::install_resource_stand_ins(false);  // a temporary game folder, deleted at exit
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(res_test::game_files().root, ec);
  });
  init_resource_manager(guest_text(res_test::P_BASE));
  register_txr_type();
  register_mtl_type();
  register_pak_type();
  register_vxo_type();
  register_mus_type();
  register_sfb_type();
  register_skc_type();
  register_lne_type();
  res_test::install_resource_type_extras();
  register_spl_type();
  register_dcm_type();
  register_table_type();
  register_sound_set_type();
  std::memcpy(g2h(VMF_FOLDER_TEXT_ADDR), "clips", 6);
  register_vmf_type();
  std::memcpy(g2h(MSH_FOLDER_TEXT_ADDR), "meshes", 7);
  install_mesh_neighbours();
  register_msh_type();
  std::memcpy(g2h(VMO_FOLDER_TEXT_ADDR), "models", 7);
  register_vmo_type();
  register_terrain_type();
  register_water_type();
  register_type_16();
  register_sky_type();
  register_effect_type();
  register_bps_type();
  register_light_type();
  register_type_7();
  g_name = guest_text("fuzz");
  fuzz_quiet_log();
  return 0;
}

namespace {

// Loads the input as a package of the type its first byte picks, releases it, and checks that
// nothing of it is left behind.
void load_and_release(const uint8_t* data, size_t size) {
  const Target& t = TARGETS[data[0] % std::size(TARGETS)];
  std::vector<uint8_t> file(8);
  const uint32_t signature = res_test::P_SIGNATURE;
  std::memcpy(file.data(), &signature, 4);
  file.insert(file.end(), data + 1, data + size);
  const std::string path = res_test::package_path(t.folder, "fuzz", t.tag);
  res_test::put_file(path, file);

  const uint32_t h = find_or_load_resource(t.type, g_name);
  if (fuzz_trace()) std::fprintf(stderr, "fuzz: type %u, %zu bytes: handle 0x%08X\n", t.type, file.size(), h);
  release_resource(h);
  // Sound parts stay on the timed-update list after their sets go; a pass lets the list drop them.
  update_timed_resources();

  for (const Target& each : TARGETS) {
    const int32_t live = guest_ref<ResourceTypeEntry>(resource_type_entry(each.type)).live_count;
    if (live != 0) fuzz_fail("%d resources of type %u left alive", live, each.type);
  }
  res_test::remove_file(path);
  if (const uint32_t open = res_test::open_files(); open != 0) fuzz_fail("%u files left open", open);
  if (const uint32_t objects = d3d_live_resources(); objects != g_stream_objects)
    fuzz_fail("%u texture objects or vertex buffers never released", objects - g_stream_objects);
  // A free of a block that is not live is a double free or a stray pointer: once the block has
  // been handed out again it frees somebody else's memory.
  fuzz_check_guest_frees();
  // Every input starts with empty streams, as a game mode does.
  vertex_streams_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_remember(data, size);
  load_and_release(data, size);
  // With VEXLIN_FUZZ_BLOCKS the input runs a second time: the first run may grow lasting tables
  // (slot pools, lists), the second must give back every guest block it takes.
  static const bool blocks = std::getenv("VEXLIN_FUZZ_BLOCKS") != nullptr;
  if (blocks) {
    const uint32_t before = guest_heap_stats().live_blocks;
    load_and_release(data, size);
    if (guest_heap_stats().live_blocks != before)
      fuzz_fail("guest blocks %u -> %u over a second run", before, guest_heap_stats().live_blocks);
  }
  return 0;
}
