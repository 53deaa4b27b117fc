// Terrain decal update
#include <cmath>
#include <cstdint>

#include "game/effect_kinds/decal_set.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_kinds_state.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/math_x87.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain_grid.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {

// Turns queued decal requests into clipped terrain triangles, retires aged decals and lists those
// in view. An update runs build, expire and list in that order, so the visible list names no slot
// that expired in the same update. The shared state is the set's record in guest memory: a request
// queue, one triangle ring for the set, and per kind a ring of entries in creation order, kept as
// a start and a count. A handle of another type yields record 0, and the call does nothing.
uint32_t set_of(uint32_t handle) { return (handle >> 16) == DCM_TYPE ? resource_record(handle) : 0; }
int32_t now_ms() { return guest_read<int32_t>(GAME_CLOCK_MS_ADDR); }

// floor() converted to s32; out of range (or NaN) the integer indefinite.
int32_t floor_int(float v) { return math87::float_to_int_trunc(std::floor(v)); }

// slot is an index already reduced modulo ring_capacity, not an offset from ring_start.
DecalEntry& entry_at(const DecalKind& k, int32_t slot) {
  return guest_ref<DecalEntry>(k.ring + static_cast<uint32_t>(slot) * sizeof(DecalEntry));
}

// Makes the decal of one request: the terrain triangles under its square, cut to it, into the
// triangle ring, and the entry that names them into the kind's ring.
void build_decal(uint32_t set_record, const TerrainGrid& grid, uint32_t terrain, const DecalRequest& r) {
  DecalSet& s = guest_ref<DecalSet>(set_record);
  if (r.kind < 0 || r.kind >= s.kind_count) return;  // the queue refuses such kinds
  DecalKind& k = decal_kind(s, r.kind);
  if (k.ring == 0 || k.ring_capacity <= 0) return;
  const F87 half(k.half_size);
  const Vec3& c = r.position;
  const Vec3 lo{(F87(c.x) - half).to_float(), (F87(c.y) - half).to_float(), (F87(c.z) - half).to_float()};
  const Vec3 hi{(F87(c.x) + half).to_float(), (F87(c.y) + half).to_float(), (F87(c.z) + half).to_float()};
  Vec3 ghi{}, glo{}, gc{};
  terrain_world_to_grid(terrain, hi, ghi);
  terrain_world_to_grid(terrain, lo, glo);
  terrain_world_to_grid(terrain, c, gc);
  const int32_t x0 = floor_int(glo.x), z0 = floor_int(glo.z), x1 = floor_int(ghi.x), z1 = floor_int(ghi.z);
  const int32_t cx = floor_int(gc.x), cz = floor_int(gc.z);
  const int32_t w = grid.columns, h = grid.rows;
  // With 64 columns, indices 1 to 62 pass. A NaN or huge coordinate became the lowest int32 in
  // floor_int, so it fails here too, before the ring is touched.
  for (int32_t v : {x0, x1})
    if (v < 1 || v > w - 2) return;
  for (int32_t v : {z0, z1})
    if (v < 1 || v > h - 2) return;
  Vec3 n{};
  terrain_mean_normal(n, terrain, x0, z0, x1, z1);
  // Without room for the projection's stack blocks (logged) no decal is made.
  Mat4 m{};
  float planes[4][4];
  if (!decal_projection_matrix(m, c, n, k.half_size) || !decal_side_planes(planes, c, n, k.half_size)) return;
  const int32_t slot = (k.ring_start + k.ring_count) % k.ring_capacity;
  // The new slot meets ring_start when the ring is empty or full, and ring_count tells the two
  // apart. When full, the oldest entry gives way: capacity 4, start 1, count 4 gives slot 1, the
  // start moves to 2 and the count stays 4.
  if (slot == k.ring_start && k.ring_count != 0)
    k.ring_start = (k.ring_start + 1) % k.ring_capacity;
  else
    k.ring_count += 1;
  DecalEntry& e = entry_at(k, slot);
  // Patches are four cells on a side, and a decal is filed under the patch of its centre even if
  // it spans several. With patch_shift 4, cx 9 and cz 6 give (1 << 4) + 2 = 18, the index
  // decal_set_update looks up in patch_marks.
  e.block = ((cz >> 2) << grid.patch_shift) + (cx >> 2);
  e.created = now_ms();
  e.triangle_count = 0;
  // Taken before any polygon is added, so it marks where this decal's run of triangles begins; the
  // capacity test avoids a modulo by zero.
  e.first_triangle = s.triangle_capacity > 0 ? (s.triangle_start + s.triangle_count) % s.triangle_capacity : 0;
  for (int32_t z = z0; z <= z1; ++z) {
    for (int32_t x = x0; x <= x1; ++x) {
      Vec3 a[3], b[3];
      terrain_cell_triangles(terrain, x, z, a, b);
      for (const Vec3* t : {a, b}) {
        Vec3 clipped[effect_k::DECAL_CLIP_OUT_POINTS];
        const int32_t count = clip_polygon_to_planes(3, t, effect_k::DECAL_CLIP_OUT_POINTS, clipped, 4, planes);
        if (count >= 3) entry_at(k, slot).triangle_count += decal_add_polygon(set_record, count, clipped, m);
      }
    }
  }
}

}  // namespace

void decal_build_requests(uint32_t set) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  DecalSet& s = guest_ref<DecalSet>(p);
  const uint32_t grid = terrain_of(s.terrain);
  if (s.request_count <= 0 || grid == 0) {
    s.request_count = 0;  // requests without a terrain to lie on make no decal
    return;
  }
  for (int32_t i = 0; i < s.request_count && i < s.request_capacity; ++i)
    build_decal(p, guest_ref<TerrainGrid>(grid), s.terrain,
                guest_read<DecalRequest>(s.requests + static_cast<uint32_t>(i) * sizeof(DecalRequest)));
  guest_ref<DecalSet>(p).request_count = 0;
}

void decal_expire(uint32_t set) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  const DecalSet& s = guest_ref<DecalSet>(p);
  const int32_t now = now_ms();
  for (int32_t i = 0; i < s.kind_count && s.kinds != 0; ++i) {
    DecalKind& k = decal_kind(s, i);
    if (k.ring == 0 || k.ring_capacity <= 0) continue;
    const int32_t n = k.ring_count, j = k.ring_start;
    // n and j are fixed beforehand because the body moves ring_start and ring_count. Dropping from
    // the front relies on the entries sharing one lifetime and being stamped in order, which puts
    // the expired ones first.
    for (int32_t e = 0; e < n; ++e) {
      const DecalEntry& d = entry_at(k, (j + e) % k.ring_capacity);
      // Unsigned subtraction carries the age across the clock's sign change: created 0x7FFFFFFB,
      // now 0x80000005 gives 10 ms. An entry exactly lifetime old stays.
      if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(d.created)) > k.lifetime) {
        k.ring_start = (k.ring_start + 1) % k.ring_capacity;
        k.ring_count -= 1;
      }
    }
  }
}

void decal_set_update(uint32_t set) {
  const uint32_t p = set_of(set);
  if (p == 0) return;
  decal_build_requests(set);
  decal_expire(set);
  const DecalSet& s = guest_ref<DecalSet>(p);
  const uint32_t grid = terrain_of(s.terrain);
  for (int32_t i = 0; i < s.kind_count && s.kinds != 0; ++i) {
    DecalKind& k = decal_kind(s, i);
    // Cleared ahead of the terrain test, so a set without terrain reports nothing visible instead
    // of the previous update's counts.
    k.visible_count = k.visible_vertex_count = 0;
  }
  if (grid == 0) return;
  const TerrainGrid& g = guest_ref<TerrainGrid>(grid);
  for (int32_t i = 0; i < s.kind_count && s.kinds != 0; ++i) {
    DecalKind& k = decal_kind(s, i);
    if (k.ring == 0 || k.visible_list == 0 || k.ring_capacity <= 0) continue;
    for (int32_t e = 0; e < k.ring_count; ++e) {
      const int32_t slot = (k.ring_start + e) % k.ring_capacity;
      const DecalEntry& d = entry_at(k, slot);
      // A block outside the map (a centre the bounds test lets through) is never in view.
      if (d.block < 0 || d.block >= TERRAIN_MAX_PATCHES || g.patch_marks[d.block] == 0) continue;
      guest_write<uint16_t>(k.visible_list + 2u * static_cast<uint32_t>(k.visible_count), static_cast<uint16_t>(slot));
      k.visible_count += 1;
      k.visible_vertex_count += 3 * d.triangle_count;
    }
  }
}
