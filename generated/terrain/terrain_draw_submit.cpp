// Terrain and environment: the terrain's draw-submit for one view: the patch selection, then the
// per-kind lists of the features that the drawn patches hold, then the dcm resource's frame work.
#include "generated/terrain/terrain_grid.h"
#include "generated/terrain/terrain_selection.h"
#include "runtime/guest_memory.h"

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
  effect_terrain_emit(g.dcm);
}
