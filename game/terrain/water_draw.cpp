// Terrain and environment: submitting and drawing water surfaces. The grid mesh never changes:
// the wave height and the normals of the neighbour patterns reach the vertex program as constants.
#include <cmath>

#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t WATER_PROGRAM = 2;
constexpr uint32_t CLIP_INSIDE = 0x7F, CLIP_CROSSING = 0x60;
constexpr uint32_t PRIMITIVE_TRIANGLE_STRIP = 6;
constexpr uint32_t RS_ALPHABLENDENABLE = 59, RS_SRCBLEND = 62, RS_DESTBLEND = 63, RS_FOGTABLEMODE = 93,
                   RS_CULLMODE = 147;
constexpr uint32_t FOG_LINEAR = 3, CULL_CCW = 0x901;
constexpr uint32_t TSS_COLOROP = 12, TSS_COLORARG1 = 14, TSS_COLORARG2 = 15, TSS_ALPHAOP = 16, TSS_ALPHAARG1 = 18,
                   TSS_ALPHAARG2 = 19;
constexpr uint32_t TOP_MODULATE = 4, TOP_MODULATE2X = 5, TOP_ADD = 7, TA_CURRENT = 1, TA_TEXTURE = 2;
// The wave's angular rate per second and a colour byte to the unit range.
constexpr float WAVE_RATE = 2.0f;
constexpr float COLOR_UNIT = 1.0f / 255.0f;
constexpr uint32_t STAGE_TEXTURE_SLOT = 0;  // the material's first stage texture

// Only the colour operation varies; alpha is multiplied at either stage. At stage 1 the current
// value is the result of stage 0, so the second texture is combined with the first.
void stage_modulate(uint32_t stage, uint32_t colour_op) {
  texture_stage_state_set(stage, TSS_COLOROP, colour_op);
  texture_stage_state_set(stage, TSS_COLORARG1, TA_CURRENT);
  texture_stage_state_set(stage, TSS_COLORARG2, TA_TEXTURE);
  texture_stage_state_set(stage, TSS_ALPHAOP, TOP_MODULATE);
  texture_stage_state_set(stage, TSS_ALPHAARG1, TA_CURRENT);
  texture_stage_state_set(stage, TSS_ALPHAARG2, TA_TEXTURE);
}

}  // namespace

// Only the low 8 bits of alpha survive the shift: 170 becomes 0xAA000000. The averaged colour is
// merged with OR, so it has to leave the top byte clear.
uint32_t water_surface_colour(uint32_t alpha) {
  return alpha << 24 | color_average(0xFFFFFF, color_pack_rgb());
}

// Culls the surface against the view and queues a record that later leads to water_draw. Each
// refusal comes before the append or is the append's own failure, so no half-filled record stays
// in the list.
void water_draw_submit(uint32_t handle, uint32_t view, uint32_t fully_inside, uint32_t) {
  const uint32_t p = (handle >> 16) == WAT_TYPE ? resource_record(handle) : 0;
  if (p == 0) return;
  const WaterSurface& s = guest_ref<WaterSurface>(p);
  const RenderView& v = render_view_at(view);
  GuestStackFrame frame;
  const uint32_t planes = frame.alloc(sizeof(PlaneSet));
  // Moves the planes into the surface's space so that the stored box can be tested unrotated. This
  // is needed even when fully_inside skips the test, because the depth below uses the first local
  // plane.
  frustum_to_local(planes, guest_addr_of(v.world_planes), guest_addr_of(s.head.rotation),
                   guest_addr_of(s.head.position));
  const PlaneSet& local = guest_ref<PlaneSet>(planes);
  uint32_t clip = CLIP_INSIDE;
  if (fully_inside == 0) {
    const int32_t r = frustum_test_aabb(local, s.head.draw_box);
    if (r == 0) return;
    clip = r == 2 ? CLIP_INSIDE : CLIP_CROSSING;
  }
  const Plane& first = local.planes[0];
  Vec3 back{}, front{};
  aabb_plane_vertices(s.head.draw_box, {first.nx, first.ny, first.nz}, back, front);
  const uint32_t mp = (s.material.material >> 16) == MTL_TYPE ? resource_record(s.material.material) : 0;
  if (mp == 0) return;
  const MaterialResource& m = guest_ref<MaterialResource>(mp);
  const uint32_t rec = render_list_append(view, m.translucent == 1 ? 1u : 0u);
  if (rec == 0) return;
  RenderListRecord& r = render_record_at(rec);
  const Mat3& rot = s.head.rotation;
  for (int i = 0; i < 3; ++i) {
    // The rotation goes in transposed and the position fills row 3, the layout for row vectors.
    for (int j = 0; j < 3; ++j) r.world.m[i][j] = rot.m[j][i];
    r.world.m[i][3] = 0.0f;
  }
  r.world.m[3][0] = s.head.position.x, r.world.m[3][1] = s.head.position.y, r.world.m[3][2] = s.head.position.z;
  r.world.m[3][3] = 1.0f;
  r.instance = handle;
  r.definition = s.material.material;
  r.sub_index = 0;
  r.key = m.extra_a;
  // Signed distance of the front corner from the first plane: normal (0, 0, 1), d = 2 and a corner
  // at z = 10 give 8.
  r.depth = ((F87(first.nx) * F87(front.x) + F87(first.ny) * F87(front.y) + F87(first.nz) * F87(front.z)) -
             F87(first.d))
                .to_float();
  r.clip = clip;
  r.draw = water_draw_routine_word();
}

// Resolves the handle again, since the record holds no pointer to the surface, and draws nothing
// without cells or a buffer. The record's address also serves as the address of its world matrix,
// so that matrix must stay the first field of RenderListRecord.
void water_draw(uint32_t view, uint32_t record) {
  const RenderListRecord& rec = render_record_at(record);
  const uint32_t p = (rec.instance >> 16) == WAT_TYPE ? resource_record(rec.instance) : 0;
  if (p == 0) return;
  const WaterSurface& s = guest_ref<WaterSurface>(p);
  if (s.columns == 0 || s.rows == 0 || s.vertex_buffer == 0) return;
  const RenderView& v = render_view_at(view);
  // The cast to unsigned keeps a clock value past 2^31 from turning into a negative time.
  const F87 t = F87(static_cast<double>(static_cast<uint32_t>(game_clock_ms()))) * F87(terrain_k::SECONDS_PER_MS);
  const uint32_t colour = water_surface_colour(s.alpha);
  // Twice a cell's size, which is one unit of the mesh's u and v: a width of 100 over 20 columns
  // gives 10. Constant 114 below expresses the eye position in these units.
  const F87 step_x = F87(2.0f) * F87(s.width) / F87(static_cast<double>(s.columns));
  const F87 step_z = F87(2.0f) * F87(s.depth) / F87(static_cast<double>(s.rows));
  // Swings between plus and minus wave_height; at a rate of 2 a full cycle takes about 3.14
  // seconds.
  const float h = (F87(s.wave_height) * F87(std::sin(static_cast<double>((t * F87(WAVE_RATE)).to_float())))).to_float();
  // The normals table is shared by the water surfaces, so it must be refilled for this height
  // before the upload below, or the normals of another surface's wave would be used.
  water_update_normals(h);

  vertex_program_select(WATER_PROGRAM);
  GuestStackFrame frame;
  const uint32_t m = frame.alloc<Mat4>();
  mat4_mul_transposed(m, record, guest_addr_of(v.view_projection));
  d3d_set_vertex_shader_constant16(96, m);
  vertex_constant4(100, 1.0f, h, 1.0f, 0.0f);
  vertex_constant4(101, static_cast<float>((colour >> 16) & 0xFF) * COLOR_UNIT, static_cast<float>((colour >> 8) & 0xFF) * COLOR_UNIT,
       static_cast<float>(colour & 0xFF) * COLOR_UNIT, static_cast<float>(colour >> 24) * COLOR_UNIT);
  // Reuses the memory of the first product, so that one has to be set as a constant before this
  // line.
  mat4_mul_transposed(m, record, guest_addr_of(v.view));
  d3d_set_vertex_shader_constant16(108, m);
  vertex_constant4(113, 16.0f, 0.1f, 1.0f, 1.0f);
  vertex_constant4(114, (-(F87(v.eye.x)) / step_x).to_float(), v.eye.y, (-(F87(v.eye.z)) / step_z).to_float(), 1.0f);
  vertex_constant4(115, 0.0f, -1.0f, 0.0f, 0.0f);
  const WaterTables& tables = water_tables();
  const uint32_t normals = frame.alloc(sizeof tables.normals);
  guest_write(normals, tables.normals);
  // One entry more than the known patterns, because entry 0 is the upright normal that pattern
  // number 0 in a vertex refers to.
  d3d_set_vertex_shader_constants(116, normals, tables.count + 1);

  const uint32_t material_ref = p + static_cast<uint32_t>(offsetof(WaterSurface, material));
  const uint32_t second = (s.second_material.material >> 16) == MTL_TYPE ? resource_record(s.second_material.material) : 0;
  // Tests the stored handle, not the resolved record: a second material that does not resolve
  // still takes this branch, with 0 as its stage 1 texture.
  if (s.second_material.material != 0 && s.second_texture_mode != 0) {
    bind_draw_resource(material_ref, view);
    const uint32_t texture = second ? guest_ref<MaterialResource>(second).stage_textures[STAGE_TEXTURE_SLOT] : 0;
    render_state_set_texture_stage(texture ? resource_record(texture) : 0, 1);
    stage_modulate(0, TOP_MODULATE);
    const uint32_t mode = s.second_texture_mode;
    // Mode 1 adds, 2 multiplies and 3 multiplies and doubles. Any other nonzero mode leaves the
    // operations of stage 1 as they were.
    if (mode >= 1 && mode <= 3) stage_modulate(1, mode == 1 ? TOP_ADD : (mode == 2 ? TOP_MODULATE : TOP_MODULATE2X));
    render_state_set(RS_ALPHABLENDENABLE, 1);
    render_state_set(RS_SRCBLEND, 0x302);
    render_state_set(RS_DESTBLEND, 0x303);
  } else {
    bind_draw_resource(material_ref, view);
  }
  bind_lights(0, 0, 0);
  set_world_transform(record);
  set_stream_source_cached(s.vertex_buffer, sizeof(WaterVertex));
  render_state_set(RS_CULLMODE, 0);
  render_state_set(RS_FOGTABLEMODE, 0);
  // Must match the layout of water_build_mesh, where neighbouring strips repeat their shared row.
  // With 20 columns a strip has 42 vertices, and strip 3 starts at vertex 126.
  const uint32_t per_row = 2 * (s.columns + 1);
  for (uint32_t r = 0; r < s.rows; ++r) d3d_draw_vertices(PRIMITIVE_TRIANGLE_STRIP, r * per_row, per_row);
  // Puts back fixed values, not the earlier ones, so a return added between the change and this
  // point would leak the water's states into later draws.
  render_state_set(RS_CULLMODE, CULL_CCW);
  render_state_set(RS_FOGTABLEMODE, FOG_LINEAR);
}
