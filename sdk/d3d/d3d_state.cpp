// Render states and texture-stage states: the per-state tables and the routines of render
// states 136-165.
//
// A state whose GPU register the executor does not emulate (vertex blend, fill modes, normal
// normalisation, line and polygon smoothing, multisampling, shadow function, line width,
// control 0, occlusion, the second depth and stencil words) is kept in the device's
// render-state array only: writing its method would put a word in the push buffer that
// nothing reads.
#include <cstring>

#include "runtime/guest_memory.h"
#include "runtime/nv2a_methods.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_resource.h"

namespace {

constexpr uint32_t STATE_FRONT_FACE = 146, STATE_CULL_MODE = 147;
constexpr uint32_t CULL_FRONT = 0x404, CULL_BACK = 0x405, WINDING_CW = 0x900;

// Stores the value in the device's render-state array; null without a device.
D3dDevice* keep(uint32_t state, uint32_t value) {
  D3dDevice* d = d3d_device_record();
  if (d) d->render_states[state] = value;
  return d;
}

// The front end's ARGB colour in the GPU's fog-colour order (red in the low byte).
uint32_t argb_to_abgr(uint32_t c) { return (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16; }

void send_cull(const D3dDevice& d) {
  const uint32_t mode = d.render_states[STATE_CULL_MODE];
  d3d_push_1(nv2a_methods::SET_CULL_FACE_ENABLE, mode != 0 ? 1u : 0u);
  if (!mode) return;
  const uint32_t front = d.render_states[STATE_FRONT_FACE] ? d.render_states[STATE_FRONT_FACE] : WINDING_CW;
  d3d_push_1(nv2a_methods::SET_CULL_FACE, mode == front ? CULL_FRONT : CULL_BACK);
}

}  // namespace

uint32_t d3d_render_state_header(uint32_t state) {
  switch (state) {
    case 57: return d3d_method_header(0x354);  // depth compare function
    case 58: return d3d_method_header(0x33C);  // alpha test function
    case 59: return d3d_method_header(0x304);  // blend enable
    case 60: return d3d_method_header(0x300);  // alpha test enable
    case 61: return d3d_method_header(0x340);  // alpha reference
    case 62: return d3d_method_header(0x344);  // source blend factor
    case 63: return d3d_method_header(0x348);  // destination blend factor
    case 64: return d3d_method_header(0x35C);  // depth write enable
    case 65: return d3d_method_header(0x310);  // dither enable
    case 67: return d3d_method_header(0x358);  // colour write mask
    default: return 0;  // 66 shade mode: the executor always shades smoothly
  }
}

uint32_t d3d_render_state_dirty_mask(uint32_t state) {
  if (state >= 92 && state <= 97) return D3D_DIRTY_FOG;
  switch (state) {
    case 102: return D3D_DIRTY_LIGHTING | D3D_DIRTY_LIGHTS_ON;
    case 103: return D3D_DIRTY_FOG | D3D_DIRTY_LIGHTING;
    case 115: return D3D_DIRTY_LIGHTING;
    default: return 0;
  }
}

uint32_t d3d_texture_state_dirty_mask(uint32_t stage, uint32_t state, uint32_t value) {
  if (state <= 11) return 1u << (stage & 7);
  if (state == 12) return value < 0x19 ? D3D_DIRTY_STAGE_OPS : 0x480Fu;
  if (state == 21) return D3D_DIRTY_COMBINERS;
  return state <= 20 ? D3D_DIRTY_STAGE_OPS : 0u;
}

// ---------------------------------------------------------------- states 136-165

void d3d_set_lazy_state_4000(uint32_t v) {
  if (D3dDevice* d = keep(136, v)) d->dirty |= D3D_DIRTY_LAZY_4000;
}
void d3d_set_vertex_blend(uint32_t v) { keep(137, v); }
void d3d_set_fog_color(uint32_t v) {
  if (keep(138, v)) d3d_push_1(nv2a_methods::SET_FOG_COLOR, argb_to_abgr(v));
}
void d3d_set_fill_mode(uint32_t v) { keep(139, v); }
void d3d_set_back_fill_mode(uint32_t v) { keep(140, v); }
void d3d_set_two_sided_fill(uint32_t v) { keep(141, v); }
void d3d_set_normalize_normals(uint32_t v) { keep(142, v); }
void d3d_set_z_enable(uint32_t v) {
  if (keep(143, v)) d3d_push_1(nv2a_methods::SET_DEPTH_TEST_ENABLE, v != 0 ? 1u : 0u);
}
void d3d_set_stencil_enable(uint32_t v) {
  if (keep(144, v)) d3d_push_1(nv2a_methods::SET_STENCIL_TEST_ENABLE, v != 0 ? 1u : 0u);
}
void d3d_set_stencil_fail(uint32_t v) {
  if (keep(145, v)) d3d_push_1(nv2a_methods::SET_STENCIL_OP_FAIL, v);
}
void d3d_set_front_face(uint32_t v) {
  if (D3dDevice* d = keep(STATE_FRONT_FACE, v)) {
    d3d_push_1(nv2a_methods::SET_FRONT_FACE, v);
    send_cull(*d);
  }
}
void d3d_set_cull_mode(uint32_t v) {
  if (D3dDevice* d = keep(STATE_CULL_MODE, v)) send_cull(*d);
}
void d3d_set_texture_factor(uint32_t v) {
  if (!keep(148, v)) return;
  uint32_t words[2 * D3D_GENERAL_COMBINERS];
  for (uint32_t& w : words) w = v;
  d3d_push_method(nv2a_methods::SET_COMBINER_FACTOR0, words, 2 * D3D_GENERAL_COMBINERS);
}
void d3d_set_negated_float_state(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  f = -f;
  std::memcpy(&v, &f, 4);
  keep(149, v);
}
void d3d_set_state_17bc(uint32_t v) { keep(150, v); }
void d3d_set_line_poly_smooth(uint32_t v) { keep(151, v); }
void d3d_set_multisample_state(uint32_t v) { keep(152, v); }
void d3d_set_multisample_state_b(uint32_t v) { keep(153, v); }
void d3d_set_surface_state_a(uint32_t v) {
  if (D3dDevice* d = keep(154, v)) d3d_set_render_target(0, d->depth_surface);
}
void d3d_set_surface_state_b(uint32_t v) {
  if (D3dDevice* d = keep(155, v)) d3d_set_render_target(0, d->depth_surface);
}
void d3d_set_shadow_func(uint32_t v) { keep(156, v); }
void d3d_set_line_width(uint32_t v) { keep(157, v); }
void d3d_set_multisample_state_c(uint32_t v) { keep(158, v); }
void d3d_set_nop_register_state(uint32_t v) { keep(159, v); }
void d3d_set_control0_state(uint32_t v) { keep(160, v); }
void d3d_set_occlusion_state_a(uint32_t v) { keep(161, v); }
void d3d_set_occlusion_state_b(uint32_t v) { keep(162, v); }
void d3d_set_clear_state_a(uint32_t v) { keep(163, v); }
void d3d_set_clear_state_b(uint32_t v) { keep(164, v); }
void d3d_set_clear_state_c(uint32_t v) { keep(165, v); }

D3dStateRoutine d3d_state_routine(uint32_t state) {
  switch (state) {
#define D3D_STATE_CASE(number, fn) \
  case number: return &fn;
    D3D_STATE_ROUTINES(D3D_STATE_CASE)
#undef D3D_STATE_CASE
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- texture stages

void d3d_set_texture(uint32_t stage, uint32_t texture) {
  D3dDevice* d = d3d_device_record();
  if (!d || stage >= 4) return;
  if (texture && !d3d_resource(texture, D3D_RES_TEXTURE)) texture = 0;
  d->textures[stage] = texture;
  d->dirty |= 1u << stage | D3D_DIRTY_VERTEX_ARRAYS;
}

namespace {
void keep_stage_state(uint32_t stage, uint32_t state, uint32_t value) {
  D3dDevice* d = d3d_device_record();
  if (!d || stage >= D3D_STAGES || state >= D3D_STAGE_STATES) return;
  d->texture_states[stage][state] = value;
  d->dirty |= 1u << stage;
}
}  // namespace

void d3d_set_texture_stage_state_a(uint32_t stage, uint32_t state, uint32_t value) {
  if (state >= 22 && state <= 27) keep_stage_state(stage, state, value);
}
void d3d_set_texcoord_index(uint32_t stage, uint32_t value) {
  keep_stage_state(stage, 28, value);
  if (D3dDevice* d = d3d_device_record()) d->dirty |= D3D_DIRTY_TEXTURE_TRANSFORM;
}
void d3d_set_texture_border_color(uint32_t stage, uint32_t value) {
  keep_stage_state(stage, 29, value);
  if (stage < 4 && d3d_device_record())
    d3d_push_1(nv2a_methods::SET_TEXTURE_OFFSET + stage * nv2a_methods::TEXTURE_STAGE_STRIDE + 0x24, value);
}
void d3d_set_texture_stage_state_b(uint32_t stage, uint32_t value) { keep_stage_state(stage, 30, value); }
