// Terrain and environment: the terrain draw passes and the ground marks.
#include "game/math/math_x87.h"
#include "game/terrain/terrain_passes.h"

#include <algorithm>
#include <cmath>

#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_selection.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"

// Draws terrain patches out of the shared patch vertex buffer and blends the ground marks over
// them. The textured and wireframe passes walk the per-texture lists of the last selection, so a
// selection must have run first; the redraw under a box works out its patch numbers itself and
// keeps to patches marked for the view. All three bind the same stream and draw a patch as one
// indexed strip. The textured pass ends with the marks, whose triangles are written into a vertex
// stream anew on each call.
const uint16_t PATCH_STRIP_INDICES[PATCH_STRIP_INDEX_COUNT] = {
    0,  5,  1,  6,  2,  7,  3,  8,  4,  9,  9,  5,  5,  10, 6,  11, 7,  12, 8,  13, 9,  14, 14,
    10, 10, 15, 11, 16, 12, 17, 13, 18, 14, 19, 19, 15, 15, 20, 16, 21, 17, 22, 18, 23, 19, 24};

namespace {

constexpr uint32_t PRIMITIVE_TRIANGLE_LIST = 5, PRIMITIVE_TRIANGLE_STRIP = 6;
// Render states (the console runtime's numbers).
constexpr uint32_t RS_ALPHABLENDENABLE = 59, RS_ALPHATESTENABLE = 60, RS_SRCBLEND = 62, RS_DESTBLEND = 63,
                   RS_ZWRITEENABLE = 64, RS_FOGENABLE = 92, RS_SPECULARENABLE = 103, RS_FILLMODE = 139,
                   RS_TEXTUREFACTOR = 148, RS_ZBIAS = 149;
// Texture-stage states.
constexpr uint32_t TSS_ADDRESSU = 0, TSS_ADDRESSV = 1, TSS_MAGFILTER = 3, TSS_MINFILTER = 4, TSS_MAXANISOTROPY = 8,
                   TSS_COLOROP = 12, TSS_COLORARG1 = 14, TSS_COLORARG2 = 15, TSS_ALPHAOP = 16,
                   TSS_TEXTURETRANSFORMFLAGS = 21, TSS_TEXCOORDINDEX = 28;
constexpr uint32_t TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4;
constexpr uint32_t TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3;
constexpr uint32_t ADDRESS_CLAMP = 3, FILTER_LINEAR = 2, FILTER_ANISOTROPIC = 3;
constexpr uint32_t BLEND_SRCALPHA = 0x302, BLEND_INVSRCALPHA = 0x303;
constexpr uint32_t FILL_WIREFRAME = 0x1B01, FILL_SOLID = 0x1B02;
// Used both to reserve vertices and to select their format; the two calls must name the same
// stream.
constexpr uint32_t MARK_STREAM = 2;

// The textured and wireframe passes ask this before they touch any render state, so an empty
// selection leaves the device as it was.
bool selection_empty() { return terrain_selection().next_node <= 0; }

// Patch vertices are built with world positions, so no terrain matrix is handed over.
void bind_patch_stream() {
  set_world_transform(0);
  set_vertex_shader_cached(TERRAIN_VERTEX_FORMAT);
  set_stream_source_cached(terrain_vertex_buffer(), sizeof(TerrainVertex));
}

// The indices run from 0 to 24 for every patch, so the first vertex alone decides which patch is
// drawn. Of the strip's 44 triangles 32 cover the 16 cells; the other 12 have no area and come
// from the repeated indices between rows (9, 9, 5, 5).
void draw_patch(uint32_t first_vertex) {
  d3d_bind_resource(0, first_vertex);
  d3d_draw_indexed_vertices(PRIMITIVE_TRIANGLE_STRIP, PATCH_STRIP_INDEX_COUNT, terrain_strip_indices());
}

// Follows `next` from node to node until a negative or out-of-range link. The step limit ends the
// walk even if the links form a ring.
void draw_list(int32_t head) {
  const TerrainSelection& s = terrain_selection();
  for (int32_t n = head, steps = 0; n >= 0 && n < TERRAIN_MAX_PATCHES && steps < TERRAIN_MAX_PATCHES; n = s.next[n], ++steps)
    draw_patch(s.first_vertex[n]);
}

// The level's fog switch: fog is on for the level when the render front end has fog set up.
bool level_fog() { return render_globals().fog_active != 0; }

// Rounds down rather than toward zero, so a negative scroll speed also gives a positive offset:
// -0.25 becomes 0.75.
float fraction(F87 x) { return (x - F87(std::floor(static_cast<double>(x.v)))).to_float(); }

}  // namespace

// The patch lists come from the shared selection, while textures, flags and marks come from
// `terrain`; the caller must therefore pass the terrain that was selected last.
void terrain_draw_pass(uint32_t terrain, uint32_t view, uint32_t flags) {
  const uint32_t gp = terrain_of(terrain);
  if (gp == 0 || selection_empty()) return;
  const TerrainGrid& g = guest_ref<TerrainGrid>(gp);
  const TerrainSelection& s = terrain_selection();
  const uint32_t layer = (flags & TERRAIN_PASS_NO_LAYER) || g.layer_texture == 0 ? 0 : resource_record(g.layer_texture);
  if (flags & TERRAIN_PASS_NOTHING) return;
  bind_draw_resource(0, view);
  bind_lights(0, 0, 0);
  render_state_set(RS_ALPHABLENDENABLE, 0);
  render_state_set(RS_ALPHATESTENABLE, 0);
  render_state_set(RS_FOGENABLE, !(g.flags & 0x4) && level_fog() ? 1u : 0u);
  // The vertices carry the palette colour in their specular channel, so this switch decides
  // whether that colour is added to the patches.
  render_state_set(RS_SPECULARENABLE, flags & TERRAIN_PASS_NO_SPECULAR ? 0u : 1u);
  // TEXTURE_ONLY wins when both flags are set. The choice relies on stage 0 having the texture as
  // argument 1 and the vertex colour as argument 2, which is how the wireframe pass leaves them.
  texture_stage_state_set(0, TSS_COLOROP,
                          flags & TERRAIN_PASS_TEXTURE_ONLY
                              ? TOP_SELECTARG1
                              : (flags & TERRAIN_PASS_VERTEX_ONLY ? TOP_SELECTARG2 : TOP_MODULATE));
  texture_stage_state_set(0, TSS_MAXANISOTROPY, 4);
  GuestStackFrame frame;
  if (layer != 0) {
    render_state_set_texture_stage(layer, 1);
    texture_stage_state_set(1, TSS_COLOROP, TOP_MODULATE);
    texture_stage_state_set(1, TSS_ALPHAOP, TOP_SELECTARG2);
    texture_stage_state_set(1, TSS_TEXCOORDINDEX, 1);
    if (g.flags & 0x1) {
      const F87 t = F87(static_cast<double>(render_view_at(view).time_stamp));
      const uint32_t m = frame.alloc<Mat4>();
      mat4_identity(m);
      // Two-component texture coordinates are moved by the third matrix row, which starts at byte
      // 32. Only the fraction of the offset is kept, so it stays small however large the time
      // stamp grows.
      guest_write<float>(m + 32, fraction(F87(terrain_k::SCROLL_TIME_SCALE) * (F87(g.scroll_u) * t)));
      guest_write<float>(m + 36, fraction(F87(terrain_k::SCROLL_TIME_SCALE) * (F87(g.scroll_v) * t)));
      texture_stage_state_set(1, TSS_TEXTURETRANSFORMFLAGS, 2);
      set_texture_transform(m, 1);
    }
  }
  bind_patch_stream();
  const int32_t textures = std::min(g.patch_texture_count, TERRAIN_MAX_TEXTURES);
  for (int32_t t = 0; t < textures; ++t) {
    // A negative head means that no selected patch uses this texture, which saves a needless
    // texture change.
    if (s.texture_lists[t] < 0 || g.patch_textures[t] == 0) continue;
    render_state_set_texture_stage(resource_record(g.patch_textures[t]), 0);
    texture_stage_state_set(0, TSS_ADDRESSU, ADDRESS_CLAMP);
    texture_stage_state_set(0, TSS_ADDRESSV, ADDRESS_CLAMP);
    texture_stage_state_set(0, TSS_MAGFILTER, FILTER_ANISOTROPIC);
    texture_stage_state_set(0, TSS_MINFILTER, FILTER_ANISOTROPIC);
    draw_list(s.texture_lists[t]);
  }
  render_state_set_texture_stage(0, 0);
  render_state_set(RS_ALPHATESTENABLE, 1);
  render_state_set(RS_SPECULARENABLE, 0);
  if (flags & TERRAIN_PASS_TEXTURE_ONLY) texture_stage_state_set(0, TSS_COLOROP, TOP_MODULATE);
  if (layer != 0) {
    render_state_set_texture_stage(0, 1);
    texture_stage_state_set(1, TSS_COLOROP, TOP_DISABLE);
    texture_stage_state_set(1, TSS_ALPHAOP, TOP_DISABLE);
    texture_stage_state_set(1, TSS_TEXCOORDINDEX, 0);
    if (g.flags & 0x1) texture_stage_state_set(1, TSS_TEXTURETRANSFORMFLAGS, 0);
  }
  // The sharper filtering is for the patches only; linear filtering is back before the marks are
  // drawn.
  texture_stage_state_set(0, TSS_MINFILTER, FILTER_LINEAR);
  texture_stage_state_set(0, TSS_MAGFILTER, FILTER_LINEAR);
  texture_stage_state_set(0, TSS_MAXANISOTROPY, 1);
  terrain_draw_ground_marks(g.dcm, view);
  // The marks set fog again from the level's switch alone, even for a terrain whose flags refuse
  // it, so fog can only be turned off after them.
  render_state_set(RS_FOGENABLE, 0);
}

void terrain_draw_wireframe_pass(uint32_t terrain, uint32_t view, uint32_t colour) {
  const uint32_t gp = terrain_of(terrain);
  if (gp == 0 || selection_empty()) return;
  const TerrainGrid& g = guest_ref<TerrainGrid>(gp);
  const TerrainSelection& s = terrain_selection();
  bind_draw_resource(0, view);
  bind_lights(0, 0, 0);
  render_state_set_texture_stage(0, 0);
  render_state_set_texture_stage(0, 1);
  texture_stage_state_set(0, TSS_COLORARG1, TA_CURRENT);
  texture_stage_state_set(0, TSS_COLORARG2, TA_TFACTOR);
  // With the texture factor selected, every line gets `colour` unchanged by lighting, palette or
  // texture.
  texture_stage_state_set(0, TSS_COLOROP, TOP_SELECTARG2);
  render_state_set(RS_TEXTUREFACTOR, colour);
  render_state_set(RS_FILLMODE, FILL_WIREFRAME);
  // The lines lie on the very surface of the patches: the depth bias lets them show there, and
  // without depth writes they leave the depth buffer unchanged.
  render_state_set(RS_ZWRITEENABLE, 0);
  render_state_set(RS_ZBIAS, 2);
  bind_patch_stream();
  const int32_t textures = std::min(g.patch_texture_count, TERRAIN_MAX_TEXTURES);
  for (int32_t t = 0; t < textures; ++t) draw_list(s.texture_lists[t]);
  render_state_set(RS_ZBIAS, 0);
  render_state_set(RS_ZWRITEENABLE, 1);
  render_state_set(RS_FILLMODE, FILL_SOLID);
  // The textured pass sets the colour operation but not its arguments, so they have to be put back
  // here.
  texture_stage_state_set(0, TSS_COLORARG1, TA_TEXTURE);
  texture_stage_state_set(0, TSS_COLORARG2, TA_DIFFUSE);
  texture_stage_state_set(0, TSS_COLOROP, TOP_MODULATE);
}

// Sets only the world transform, vertex format and stream; textures and blending are whatever the
// caller has set up. The height of the box plays no part.
void terrain_draw_patches_under_box(uint32_t terrain, const Vec3& min, const Vec3& max) {
  const uint32_t gp = terrain_of(terrain);
  if (gp == 0) return;
  const TerrainGrid& g = guest_ref<TerrainGrid>(gp);
  const Vec3& k = terrain_k::WORLD_TO_GRID_SCALE;
  const auto grid = [&](float v, float o, float s) { return (F87(v) - F87(o)) * F87(s); };
  const F87 x0f = grid(min.x, g.origin.x, k.x), z0f = grid(min.z, g.origin.z, k.z);
  const F87 x1f = grid(max.x, g.origin.x, k.x), z1f = grid(max.z, g.origin.z, k.z);
  const F87 zero(terrain_k::ZERO_REF), w(static_cast<double>(g.columns)), h(static_cast<double>(g.rows));
  // A box that reaches past the grid on any side is dropped whole, not cut to the part inside.
  if (x0f < zero || z0f < zero || x0f > w || z0f > h || x1f < zero || z1f < zero || x1f > w || z1f > h) return;
  const int32_t p = g.patch_count;
  const int32_t x0 = math87::float_to_int_trunc(x0f.to_float()) >> 2, z0 = math87::float_to_int_trunc(z0f.to_float()) >> 2;
  // Four cells make a patch, so grid x 9.7 falls in patch 2. The far edge needs the limit: with W
  // = 257, grid x 256 gives 64, but the last patch is 63. A box that begins there has x0 = 64
  // above x1 = 63 and draws nothing.
  const int32_t x1 = std::min(math87::float_to_int_trunc(x1f.to_float()) >> 2, p - 1);
  const int32_t z1 = std::min(math87::float_to_int_trunc(z1f.to_float()) >> 2, p - 1);
  bind_patch_stream();
  const uint32_t sel = terrain_selection().selected_terrain;
  const TerrainGrid& words = sel ? guest_ref<TerrainGrid>(sel) : g;
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t z = z0; z <= z1; ++z) {
      const int32_t i = (z << g.patch_shift) + x;
      if (i < 0 || i >= TERRAIN_MAX_PATCHES) continue;
      const uint32_t t = words.patch_words[i] & 0x3F;
      // An unmarked patch is not drawn in the current view, so there is nothing to draw over.
      if (g.patch_textures[t] == 0 || g.patch_marks[i] == 0) continue;
      draw_patch(static_cast<uint32_t>(i) * TERRAIN_PATCH_VERTICES);
    }
  }
}

// ---------------------------------------------------------------- ground marks
// The decal set's kinds are the marks (decal_set.h): each kind's visible list names the ring slots
// of its decals in view, each decal the run of its triangles in the set's triangle ring.

namespace {

struct MarkVertex {
  Vec3 position;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(MarkVertex) == 24);

}  // namespace

uint32_t ground_mark_alpha(int32_t age, int32_t lifetime, int32_t fade_out, int32_t fade_in) {
  int64_t a = 255;
  // Fading out is tested first and so wins where the two fades overlap. With lifetime 10000,
  // fade_out 2000 and fade_in 500, age 250 gives 127, age 5000 gives 255, age 9000 gives 127 and
  // age 10000 gives 0. The 64-bit arithmetic keeps the product with 255 from overflowing.
  if (int64_t{age} >= int64_t{lifetime} - fade_out)
    a = fade_out > 0 ? (int64_t{lifetime} - age) * 255 / fade_out : (age < lifetime ? 255 : 0);
  else if (age < fade_in)
    a = fade_in > 0 ? int64_t{age} * 255 / fade_in : 255;
  return static_cast<uint32_t>(std::clamp<int64_t>(a, 0, 255));
}

void terrain_draw_ground_marks(uint32_t dcm, uint32_t view) {
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  // The upper half of a handle holds its resource type; any other type, or a dead handle, draws no
  // marks.
  const uint32_t bp = (dcm >> 16) == DCM_TYPE ? resource_record(dcm) : 0;
  if (bp == 0) return;
  const DecalSet& b = guest_ref<DecalSet>(bp);
  bind_draw_resource(0, view);
  render_state_set(RS_FOGENABLE, level_fog() ? 1u : 0u);
  render_state_set(RS_ALPHABLENDENABLE, 1);
  render_state_set(RS_SRCBLEND, BLEND_SRCALPHA);
  render_state_set(RS_DESTBLEND, BLEND_INVSRCALPHA);
  render_state_set(RS_ZWRITEENABLE, 0);
  if (b.kinds == 0 || b.triangles == 0 || b.triangle_capacity <= 0) return;
  GuestStackFrame frame;
  const uint32_t first_out = frame.alloc(4);
  for (int32_t gi = 0; gi < b.kind_count; ++gi) {
    const DecalKind& g = decal_kind(b, gi);
    if (g.visible_count <= 0 || g.visible_list == 0 || g.visible_vertex_count <= 0) continue;
    const uint32_t reserved = static_cast<uint32_t>(g.visible_vertex_count);
    const uint32_t out = vertex_stream_alloc(MARK_STREAM, reserved, first_out);
    // A failed reservation costs only this kind its marks; the next kinds still try.
    if (out == 0) continue;
    uint32_t written = 0;  // vertices; never more than the reservation
    for (int32_t e = 0; e < g.visible_count; ++e) {
      const uint32_t ri = guest_read<uint16_t>(g.visible_list + 2u * static_cast<uint32_t>(e));
      if (g.ring == 0 || ri >= static_cast<uint32_t>(std::max(g.ring_capacity, 0))) continue;
      const DecalEntry run = guest_read<DecalEntry>(g.ring + ri * sizeof(DecalEntry));
      // Unsigned subtraction keeps the age right when the millisecond clock wraps: created at
      // 0xFFFFFFF0 and drawn at 0x10 gives 32.
      const int32_t age = static_cast<int32_t>(now - static_cast<uint32_t>(run.created));
      const uint32_t alpha = ground_mark_alpha(age, g.lifetime, g.fade_out, g.fade_in);
      const uint32_t colour = (g.colour & 0xFFFFFF) | alpha << 24;
      // Only whole triangles that fit the reservation are written, even if the runs hold more than
      // visible_vertex_count promised.
      for (int32_t j = 0; j < run.triangle_count && written + 3 <= reserved; ++j) {
        // A run may wrap around the end of the triangle ring: with capacity 100 and first triangle
        // 98, the fourth triangle is in slot 1. The remainder of a negative number is negative in
        // C++, hence the correction on the next line.
        int32_t slot = static_cast<int32_t>((int64_t{run.first_triangle} + j) % b.triangle_capacity);
        if (slot < 0) slot += b.triangle_capacity;
        const DecalTriangle tri =
            guest_read<DecalTriangle>(b.triangles + static_cast<uint32_t>(slot) * sizeof(DecalTriangle));
        for (int c = 0; c < 3; ++c, ++written)
          guest_write<MarkVertex>(out + written * sizeof(MarkVertex),
                                  {tri.position[c], colour, tri.uv[c][0], tri.uv[c][1]});
      }
    }
    render_state_set_texture_stage(g.texture ? resource_record(g.texture) : 0, 0);
    select_vertex_format(MARK_STREAM);
    // Draws the vertices written, not those reserved, since skipped entries leave the tail of the
    // reservation unfilled.
    d3d_draw_vertices(PRIMITIVE_TRIANGLE_LIST, guest_read<uint32_t>(first_out), written);
  }
}
