// Terrain and environment: the terrain's draw-submit for one view (the patch selection, the
// per-kind lists of the features that the drawn patches hold, one render record per feature kind
// and material, then the decal set's pass) and the lighting of the feature meshes.
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/terrain_selection.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {
constexpr uint32_t FEATURE_SORT_KEY = 0x31;
constexpr uint32_t FEATURE_LIST = 1;
constexpr uint32_t FEATURE_LIGHTS = 8;
constexpr int32_t FEATURE_LIGHT_WALK = 1;
}  // namespace

void terrain_light_feature_mesh(TerrainGrid& g, int32_t kind) {
  if (kind < 0 || kind >= TERRAIN_MAX_FEATURE_KINDS) return;
  const uint32_t mesh = g.feature_meshes[kind];
  if (mesh == 0) return;
  GuestStackFrame frame;
  const uint32_t handles = frame.alloc(4 * FEATURE_LIGHTS);
  if (handles == 0) return;
  const uint32_t n = terrain_query_lights(g, FEATURE_LIGHTS, FEATURE_LIGHT_WALK, handles);
  uint32_t lights[FEATURE_LIGHTS];
  for (uint32_t i = 0; i < n; ++i) lights[i] = resource_record(guest_read<uint32_t>(handles + 4 * i));
  lit_mesh_build_geometry(mesh, lights, n);
  for (uint32_t i = 0; i < n; ++i) release_resource(guest_read<uint32_t>(handles + 4 * i));
}

void terrain_draw_submit(uint32_t self, uint32_t view, uint32_t, uint32_t) {
  const uint32_t addr = terrain_of(self);
  if (addr == 0) return;
  terrain_select_patches(addr, view);
  TerrainGrid& g = guest_ref<TerrainGrid>(addr);
  for (uint16_t& count : g.kind_list_counts) count = 0;
  const int32_t patches = g.patch_count * g.patch_count;
  for (int32_t i = 0; i < patches; ++i) {
    if (g.patch_marks[i] == 0) continue;
    const uint32_t first = g.feature_runs[i] >> 16, count = g.feature_runs[i] & 0xFFFF;
    for (uint32_t j = first; j < first + count && j < static_cast<uint32_t>(g.feature_count); ++j) {
      const uint32_t kind = guest_read<uint32_t>(g.features + 16u * j + 12u);
      // The lists were sized at load for every listed feature of the kind; a kind without a list
      // (a record changed since) is passed over.
      if (kind >= TERRAIN_MAX_FEATURE_KINDS || g.kind_lists[kind] == 0) continue;
      guest_write<uint16_t>(g.kind_lists[kind] + 2u * g.kind_list_counts[kind], static_cast<uint16_t>(j));
      ++g.kind_list_counts[kind];
    }
  }
  for (int32_t k = 0; k < TERRAIN_MAX_FEATURE_KINDS; ++k) {
    if (g.kind_list_counts[k] == 0) continue;
    const uint32_t mp = lit_mesh_of(g.feature_meshes[k]);
    if (mp == 0) continue;
    const LitMesh& m = guest_ref<LitMesh>(mp);
    for (int32_t i = 0; i < m.material_count && i < LIT_MESH_MATERIALS; ++i) {
      const uint32_t material = m.materials[i].material;
      if ((material >> 16) != MTL_TYPE || resource_record(material) == 0) continue;
      const uint32_t rec = render_list_append(view, FEATURE_LIST);
      if (rec == 0) return;
      RenderListRecord& r = render_record_at(rec);
      r.instance = self;
      r.definition = material;
      r.sub_index = static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(k);
      r.key = FEATURE_SORT_KEY;
      r.depth = 0.0f;
      r.draw = lit_mesh_draw_terrain_features_routine_word();
    }
  }
  decal_set_update(g.dcm);
}
