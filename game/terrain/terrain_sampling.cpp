// Terrain and environment: the read-only queries of a terrain: ground height, world-grid
// conversions, height bytes and whether a box lies over a patch the current view draws.
#include <algorithm>

#include "game/math/math_x87.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

const TerrainGrid* grid_of(uint32_t terrain) {
  const uint32_t addr = terrain_of(terrain);
  return addr ? &guest_ref<TerrainGrid>(addr) : nullptr;
}

// (p - origin) * WORLD_TO_GRID_SCALE, component by component.
Vec3 to_grid(const TerrainGrid& g, const Vec3& p) {
  const Vec3& k = terrain_k::WORLD_TO_GRID_SCALE;
  return {((F87(p.x) - F87(g.origin.x)) * F87(k.x)).to_float(), ((F87(p.y) - F87(g.origin.y)) * F87(k.y)).to_float(),
          ((F87(p.z) - F87(g.origin.z)) * F87(k.z)).to_float()};
}

}  // namespace

float terrain_sample_triangle(const TerrainGrid& g, const Vec3& gp) {
  const int32_t w = g.columns;
  // Only a grid of at least one cell has corners to read; the clamps keep every corner inside it.
  const int32_t c = std::clamp(math87::float_to_int_trunc(gp.x), 0, std::max(w - 2, 0));
  const int32_t r = std::clamp(math87::float_to_int_trunc(gp.z), 0, std::max(g.rows - 2, 0));
  const F87 X = F87(c), Z = F87(r), one = F87(terrain_k::ONE_REF);
  const auto y = [&](int32_t i, int32_t j) {
    return F87(g.height_map[j * w + i]) * F87(terrain_k::GRID_TO_WORLD_SCALE.y) + F87(g.origin.y);
  };
  struct P {
    F87 x, y, z;
  };
  const P a{X, y(c, r + 1), Z + one}, b{X + one, y(c + 1, r), Z};
  const F87 gx = F87(gp.x), gz = F87(gp.z);
  const P e = (Z + one - gz) <= (gx - X) ? P{X + one, y(c + 1, r + 1), Z + one} : P{X, y(c, r), Z};
  const F87 det = (b.x - a.x) * (e.z - a.z) - (b.z - a.z) * (e.x - a.x);
  const F87 k = one / det;
  const F87 ax = a.x - gx, az = a.z - gz, bx = b.x - gx, bz = b.z - gz, ex = e.x - gx, ez = e.z - gz;
  F87 h = e.y * (k * (ax * bz - bx * az)) + b.y * (k * (ex * az - ax * ez));
  h = h + a.y * (k * (bx * ez - ex * bz));
  return h.to_float();
}

float terrain_height_at(uint32_t terrain, const Vec3& position) {
  const TerrainGrid* g = grid_of(terrain);
  if (g == nullptr || g->columns < 2) return terrain_k::TERRAIN_NO_HEIGHT;
  const Vec3 gp = to_grid(*g, position);
  // Written as "not inside" so that a NaN coordinate is off the grid too.
  const bool inside = gp.x >= terrain_k::ZERO_REF && gp.z >= terrain_k::ZERO_REF &&
                      gp.x <= static_cast<float>(g->columns - 1) && gp.z <= static_cast<float>(g->rows - 1);
  if (!inside) return terrain_k::TERRAIN_NO_HEIGHT;
  return terrain_sample_triangle(*g, gp);
}

void terrain_world_to_grid(uint32_t terrain, const Vec3& world, Vec3& out) {
  if (const TerrainGrid* g = grid_of(terrain)) out = to_grid(*g, world);
}

void terrain_grid_to_world(uint32_t terrain, const Vec3& gp, Vec3& out) {
  const TerrainGrid* g = grid_of(terrain);
  if (g == nullptr) return;
  const Vec3& k = terrain_k::GRID_TO_WORLD_SCALE;
  out = {(F87(gp.x) * F87(k.x) + F87(g->origin.x)).to_float(), (F87(gp.y) * F87(k.y) + F87(g->origin.y)).to_float(),
         (F87(gp.z) * F87(k.z) + F87(g->origin.z)).to_float()};
}

uint8_t terrain_height_byte(uint32_t terrain, int32_t c, int32_t r) {
  const TerrainGrid* g = grid_of(terrain);
  if (g == nullptr || c < 0 || r < 0 || c >= g->columns || r >= g->rows) return 0;
  return g->height_map[r * g->columns + c];
}

int32_t terrain_box_visible(uint32_t terrain, const Vec3& min, const Vec3& max) {
  const TerrainGrid* g = grid_of(terrain);
  if (g == nullptr || g->patch_count <= 0) return 0;
  const Vec3 lo = to_grid(*g, min), hi = to_grid(*g, max);
  const float w = static_cast<float>(g->columns), h = static_cast<float>(g->rows), zero = terrain_k::ZERO_REF;
  const bool inside = lo.x >= zero && lo.z >= zero && lo.x <= w && lo.z <= h && hi.x >= zero && hi.z >= zero &&
                      hi.x <= w && hi.z <= h;
  if (!inside) return 0;
  const int32_t last = g->patch_count - 1;
  // Only the far corner is limited: a box starting beyond the last patch covers none.
  const int32_t x0 = math87::float_to_int_trunc(lo.x) >> 2, z0 = math87::float_to_int_trunc(lo.z) >> 2;
  const int32_t x1 = std::min(math87::float_to_int_trunc(hi.x) >> 2, last);
  const int32_t z1 = std::min(math87::float_to_int_trunc(hi.z) >> 2, last);
  for (int32_t x = x0; x <= x1; ++x)
    for (int32_t z = z0; z <= z1; ++z)
      if (g->patch_marks[(z << g->patch_shift) + x] != 0) return 1;
  return 0;
}
