// Terrain and environment: building the lit patch vertices.
#include "game/terrain/terrain_patches.h"

#include <cmath>

#include "game/render_front_end/render_front_end.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "game/terrain/terrain_passes.h"
#include "game/terrain/terrain_state.h"

namespace {

// Fills the shared vertex buffer with lit patch vertices, and owns that buffer together with the
// strip indices the draw passes use. The buffer must exist before terrain_build_patches, which
// locks it, gathers the terrain's lights once and then builds each patch of the requested
// rectangle. Each grid point of a patch gets its position from the height map, a normal averaged
// from nearby cell triangles, a lit colour, a palette colour and two sets of texture coordinates.
// Both buffer addresses live in the terrain state and are 0 after release.
uint32_t& vertex_buffer_word() { return terrain_state().vertex_buffer; }
// The patch strip's indices in guest memory, made and freed with the vertex buffer.
uint32_t& strip_indices_word() { return terrain_state().strip_indices; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {(F87(a.y) * F87(b.z) - F87(a.z) * F87(b.y)).to_float(), (F87(a.z) * F87(b.x) - F87(a.x) * F87(b.z)).to_float(),
          (F87(a.x) * F87(b.y) - F87(a.y) * F87(b.x)).to_float()};
}
Vec3 minus(const Vec3& a, const Vec3& b) {
  return {(F87(a.x) - F87(b.x)).to_float(), (F87(a.y) - F87(b.y)).to_float(), (F87(a.z) - F87(b.z)).to_float()};
}
// Stays in extended precision, so the bounding sphere takes its square root before anything is
// rounded to float.
F87 dot(const Vec3& a, const Vec3& b) { return F87(a.x) * F87(b.x) + F87(a.y) * F87(b.y) + F87(a.z) * F87(b.z); }

// The patch template's coordinates of vertex k: its place in the patch, 0 .. 1 along x and z.
float template_u(uint32_t k) { return static_cast<float>(patch_vertex_dx(k)) * 0.25f; }
float template_v(uint32_t k) { return static_cast<float>(patch_vertex_dz(k)) * 0.25f; }

}  // namespace

// Turns the point about the patch centre and returns the number of the point it lands on, still
// within 0 to 24. Corner 0 maps to 0, 20, 24 and 4 for variants 0 to 3.
uint32_t patch_uv_variant(uint32_t variant, uint32_t k) {
  const int32_t dx = patch_vertex_dx(k), dz = patch_vertex_dz(k);
  int32_t tx = dx, tz = dz;
  switch (variant & 3) {
    case 1: tx = dz, tz = 4 - dx; break;
    case 2: tx = 4 - dx, tz = 4 - dz; break;
    case 3: tx = 4 - dz, tz = dx; break;
    default: break;
  }
  return static_cast<uint32_t>(tz * 5 + tx);
}

void terrain_vertex_buffer_create() {
  vertex_buffer_word() = d3d_buffer_alloc(TERRAIN_VERTEX_COUNT, sizeof(TerrainVertex), TERRAIN_VERTEX_FORMAT, 1);
  strip_indices_word() = crt_malloc(sizeof PATCH_STRIP_INDICES);
  // The draw call takes a guest address, so the constant table is copied to guest memory. If the
  // allocation fails the word stays 0.
  if (strip_indices_word() != 0) guest_write(strip_indices_word(), PATCH_STRIP_INDICES);
}
void terrain_vertex_buffer_release() {
  d3d_buffer_release(vertex_buffer_word());
  // With the word cleared, a later terrain_build_patches returns 0 instead of locking a released
  // buffer.
  vertex_buffer_word() = 0;
  crt_free(strip_indices_word());
  strip_indices_word() = 0;
}
uint32_t terrain_vertex_buffer() { return vertex_buffer_word(); }
uint32_t terrain_strip_indices() { return strip_indices_word(); }

// The order of the points decides which way the normal faces; swapping two of them flips it.
void triangle_normal(Vec3& out, const Vec3& a, const Vec3& b, const Vec3& c) {
  out = cross(minus(b, a), minus(c, b));
  vec3_normalize_host(&out.x);
}

// Triangle 0 holds corner (c + 1, r + 1), any other value picks the one with corner (c, r); both
// share the cell's diagonal. The points are ordered so that both normals face the same side. The
// cell must lie inside the grid, as c + 1 and r + 1 are read.
void terrain_cell_triangle_normal(const TerrainGrid& g, Vec3& out, int32_t c, int32_t r, int32_t which) {
  Vec3 a, b, d;
  if (which == 0) {
    terrain_grid_point(g, a, c, r + 1);
    terrain_grid_point(g, b, c + 1, r + 1);
  } else {
    terrain_grid_point(g, a, c, r);
    terrain_grid_point(g, b, c, r + 1);
  }
  terrain_grid_point(g, d, c + 1, r);
  triangle_normal(out, a, b, d);
}

// Adds up to six triangle normals. Each has unit length, so a large steep triangle weighs no more
// than a small flat one.
void terrain_vertex_normal(const TerrainGrid& g, Vec3& out, int32_t c, int32_t r) {
  Vec3 sum{0, 0, 0}, n{};
  int32_t count = 0;
  const auto add = [&](int32_t cc, int32_t rr, int32_t which) {
    terrain_cell_triangle_normal(g, n, cc, rr, which);
    sum = {(F87(sum.x) + F87(n.x)).to_float(), (F87(sum.y) + F87(n.y)).to_float(), (F87(sum.z) + F87(n.z)).to_float()};
    ++count;
  };
  // Cells of row r lie above the last row of grid points: there they are neither read nor counted.
  const bool row_cells = r < g.rows - 1;
  if (c > 1) {
    if (row_cells) add(c - 1, r, 0), add(c - 1, r, 1);
    if (r > 1) add(c - 1, r - 1, 1);
  }
  if (c < g.columns - 1) {
    if (row_cells) add(c, r, 0);
    if (r > 1) add(c, r - 1, 0), add(c, r - 1, 1);
  }
  // A grid of a single point has no cells, so the count stays 0 and must not be divided by.
  if (count > 0) {
    const F87 k = F87(terrain_k::ONE_REF) / F87(count);
    sum = {(F87(sum.x) * k).to_float(), (F87(sum.y) * k).to_float(), (F87(sum.z) * k).to_float()};
  }
  vec3_normalize_eps_host(&sum.x);
  out = sum;
}

uint32_t terrain_vertex_light_color(const Vec3& position, const Vec3& normal, const uint32_t* lights, uint32_t count,
                                    const Vec3& ambient) {
  return vertex_run_colors(position, normal, ambient, {1.0f, 1.0f, 1.0f}, 1.0f, lights, count);
}

// Points on a patch edge are stored again by the neighbouring patch, because the texture and its
// rotation may differ there although the position is the same.
void terrain_build_patch(const TerrainGrid& g, int32_t x, int32_t z, const uint32_t* lights, uint32_t count,
                         const Vec3& ambient, uint32_t vertices) {
  const uint16_t word = g.patch_words[(z << g.patch_shift) + x];
  const uint32_t variant = (word >> 6) & 3;
  const bool mirror = (word & 0x100) != 0;
  const Vec3& k = terrain_k::GRID_TO_WORLD_SCALE;
  const F87 scale = F87(g.texture_scale);
  const F87 su = scale * F87(x), sv = scale * F87(z);
  // Whole repeats of the second layer are dropped to keep its coordinates small. With scale 0.75,
  // patch 3 starts at 2.25 and keeps 0.25, so it ends at 1.0; patch 4 starts at 3.0 and keeps 0,
  // the same place in a repeating texture.
  const float fu = (su - F87(std::trunc(static_cast<double>(su.v)))).to_float();
  const float fv = (sv - F87(std::trunc(static_cast<double>(sv.v)))).to_float();
  for (uint32_t v = 0; v < TERRAIN_PATCH_VERTICES; ++v) {
    const int32_t c = 4 * x + patch_vertex_dx(v), r = 4 * z + patch_vertex_dz(v);
    TerrainVertex out{};
    out.position = {(F87(g.origin.x) + F87(k.x) * F87(4 * x) + F87(k.x) * F87(patch_vertex_dx(v))).to_float(),
                    (F87(g.origin.y) + F87(k.y) * F87(g.height_map[r * g.columns + c])).to_float(),
                    (F87(g.origin.z) + F87(k.z) * F87(4 * z) + F87(k.z) * F87(patch_vertex_dz(v))).to_float()};
    Vec3 normal;
    terrain_vertex_normal(g, normal, c, r);
    out.diffuse = terrain_vertex_light_color(out.position, normal, lights, count, ambient);
    out.specular = g.palette[g.colour_index_map[r * g.columns + c]];
    // Only the patch texture follows the rotated point `t`; the second layer uses `v`, so it runs
    // on across patches whatever their rotation. Mirroring comes after the rotation and flips u
    // alone, 0.25 becoming 0.75.
    const uint32_t t = patch_uv_variant(variant, v);
    out.tu0 = mirror ? (F87(terrain_k::ONE_REF) - F87(template_u(t))).to_float() : template_u(t);
    out.tv0 = template_v(t);
    out.tu1 = (F87(fu) + F87(template_u(v)) * scale).to_float();
    out.tv1 = (F87(fv) + F87(template_v(v)) * scale).to_float();
    guest_write<TerrainVertex>(vertices + v * sizeof(TerrainVertex), out);
  }
}

void terrain_bounding_sphere(const Box& box, BoundSphere& out) {
  const Vec3 lo = box_min(box), hi = box_max(box);
  const Vec3 d = minus(hi, lo);
  out = {(F87(lo.x) + F87(hi.x)).to_float() * 0.5f, (F87(lo.y) + F87(hi.y)).to_float() * 0.5f,
         (F87(lo.z) + F87(hi.z)).to_float() * 0.5f, (F87(terrain_k::SIZE_FACTOR) * sqrt87(dot(d, d))).to_float()};
}

uint32_t terrain_query_lights(const TerrainGrid& g, uint32_t capacity, int32_t walk_flag, uint32_t handles) {
  GuestStackFrame frame;
  const uint32_t added = frame.alloc(4), box = frame.alloc(24), sphere = frame.alloc(16), rotation = frame.alloc(36),
                 position = frame.alloc(12);
  if (added == 0 || box == 0 || sphere == 0 || rotation == 0 || position == 0) return 0;
  guest_write<uint32_t>(added, 0);
  guest_ref<Box>(box) = g.head.draw_box;
  terrain_bounding_sphere(g.head.draw_box, guest_ref<BoundSphere>(sphere));
  // The draw box is already in world space, so it goes with an identity rotation and a zero
  // position.
  for (int i = 0; i < 9; ++i) guest_write<float>(rotation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
  guest_ref<Vec3>(position) = {0, 0, 0};
  light_query_box(rotation, position, box, sphere, static_cast<int32_t>(capacity), handles, 0, 0, 0, 0, 0, 0,
                  walk_flag, added, 0);
  // The limit keeps callers from reading past the handles they made room for.
  return std::min<uint32_t>(guest_read<uint32_t>(added), capacity);
}

// Returns 0 without a buffer, patches or scratch memory, otherwise 1, even if the rectangle misses
// the grid. Runs are placed by patch number alone, so building one terrain overwrites the vertices
// another left there.
uint32_t terrain_build_patches(uint32_t grid, int32_t x0, int32_t z0, int32_t width, int32_t depth) {
  const TerrainGrid& g = guest_ref<TerrainGrid>(grid);
  const uint32_t data = vertex_buffer_word() ? d3d_lock_buffer(vertex_buffer_word(), 0) : 0;
  if (data == 0 || g.patch_count <= 0) return 0;
  GuestStackFrame frame;
  const uint32_t handles = frame.alloc(4 * TERRAIN_MAX_LIGHTS), ambient = frame.alloc(12);
  if (handles == 0 || ambient == 0) return 0;
  const uint32_t n = terrain_query_lights(g, TERRAIN_MAX_LIGHTS, 0, handles);
  uint32_t lights[TERRAIN_MAX_LIGHTS];
  for (uint32_t i = 0; i < n; ++i) lights[i] = resource_record(guest_read<uint32_t>(handles + 4 * i));
  get_ambient_light_color(ambient);
  const Vec3 amb = guest_read<Vec3>(ambient);
  const int32_t p = g.patch_count;
  // The rectangle is cut to the grid: x0 = -1 with width 3 builds columns 0 and 1.
  for (int32_t z = std::max(z0, 0); z < z0 + depth && z < p; ++z)
    for (int32_t x = std::max(x0, 0); x < x0 + width && x < p; ++x)
      terrain_build_patch(g, x, z, lights, n, amb,
                          data + ((static_cast<uint32_t>(z) << g.patch_shift) + static_cast<uint32_t>(x)) *
                                     TERRAIN_PATCH_VERTICES * sizeof(TerrainVertex));
  // The query gave one reference per handle. They are returned only now because the patches read
  // the light records until the loop ends.
  for (uint32_t i = 0; i < n; ++i) release_resource(guest_read<uint32_t>(handles + 4 * i));
  return 1;
}
