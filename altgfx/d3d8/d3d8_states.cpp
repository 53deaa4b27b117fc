// Blend, depth-stencil, rasterizer and sampler state objects.
#include "altgfx/d3d8/d3d8_states.h"

#include <cstring>

#include "altgfx/d3d8/d3d8_types.h"

namespace {
// The state objects, made on first use and freed whole by their reset.
struct D3d8StateObjectsState {
  D3d8StateObjects* objects = nullptr;
};
D3d8StateObjectsState g_states;
}

// The numbering is the same on both sides for 1 to 11. The value 2 is left out of the test because
// the fallback already is 2, so 0 and values above 11 become ONE too.
uint32_t d3d8_map_blend_factor(uint32_t v) { return v == 1 || (v >= 3 && v <= 11) ? v : d3d::BLEND_ONE; }

// Direct3D 11 does not accept colour factors in the alpha half of a blend, so each is replaced by
// its alpha counterpart. It expects a factor already mapped by d3d8_map_blend_factor.
uint32_t d3d8_blend_alpha_factor(uint32_t f) {
  switch (f) {
    case d3d::BLEND_SRC_COLOR: return d3d::BLEND_SRC_ALPHA;
    case d3d::BLEND_INV_SRC_COLOR: return d3d::BLEND_INV_SRC_ALPHA;
    case d3d::BLEND_DEST_COLOR: return d3d::BLEND_DEST_ALPHA;
    case d3d::BLEND_INV_DEST_COLOR: return d3d::BLEND_INV_DEST_ALPHA;
    default: return f;
  }
}

uint32_t d3d8_map_blend_op(uint32_t v) { return v >= 2 && v <= 5 ? v : d3d::OP_ADD; }
// 4 is LESS_EQUAL itself, so it takes the fallback together with 0 and anything above 8.
uint32_t d3d8_map_comparison(uint32_t v) { return v >= 1 && v <= 8 && v != 4 ? v : d3d::CMP_LESS_EQUAL; }
uint32_t d3d8_map_stencil_op(uint32_t v) { return v >= 2 && v <= 8 ? v : d3d::ST_KEEP; }
uint32_t d3d8_map_texture_address(uint32_t v) { return v >= 2 && v <= 5 ? v : d3d::ADDR_WRAP; }

// Anisotropic on either side wins. The mip filter counts only when both the others are linear; in
// the remaining cases mips are point sampled.
uint32_t d3d8_map_filter(uint32_t mag, uint32_t min, uint32_t mip) {
  constexpr uint32_t LINEAR = 2, ANISOTROPIC = 3;
  if (mag == ANISOTROPIC || min == ANISOTROPIC) return d3d::FILTER_ANISOTROPIC;
  if (min != LINEAR) return mag == LINEAR ? d3d::FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT : d3d::FILTER_MIN_MAG_MIP_POINT;
  if (mag != LINEAR) return d3d::FILTER_MIN_LINEAR_MAG_MIP_POINT;
  return mip == LINEAR ? d3d::FILTER_MIN_MAG_MIP_LINEAR : d3d::FILTER_MIN_MAG_LINEAR_MIP_POINT;
}

// Each state gets its own nibble while its value is below 16: write mask 15, op 1, destination 6,
// source 5 and enable 1 give 0xF1651. A state newly read by d3d8_blend_desc must be added here
// too, or a change to it would not mark the object stale.
uint32_t d3d8_blend_state_key(const uint32_t* rs) {
  uint32_t k = rs[d3d8rs::COLORWRITEENABLE];
  k = (k << 4) ^ rs[d3d8rs::BLENDOP];
  k = (k << 4) ^ rs[d3d8rs::DESTBLEND];
  k = (k << 4) ^ rs[d3d8rs::SRCBLEND];
  k = (k << 4) ^ rs[d3d8rs::ALPHABLENDENABLE];
  return k;
}

uint32_t d3d8_rasterizer_state_key(const uint32_t* rs) { return (rs[d3d8rs::FILLMODE] << 4) ^ rs[d3d8rs::CULLMODE]; }

BlendDesc d3d8_blend_desc(const uint32_t* rs) {
  BlendDesc d{};
  d.enable = rs[d3d8rs::ALPHABLENDENABLE] ? 1 : 0;
  d.src = d3d8_map_blend_factor(rs[d3d8rs::SRCBLEND]);
  d.dst = d3d8_map_blend_factor(rs[d3d8rs::DESTBLEND]);
  const uint32_t op = rs[d3d8rs::BLENDOP];
  d.op = d3d8_map_blend_op(op == 0 ? 1 : op);
  // The alpha factors come from the mapped colour factors, so d.src and d.dst must be set first.
  d.src_alpha = d3d8_blend_alpha_factor(d.src);
  d.dst_alpha = d3d8_blend_alpha_factor(d.dst);
  d.op_alpha = d.op;
  d.write_mask = rs[d3d8rs::COLORWRITEENABLE] & 0xF;
  return d;
}

// STENCILREF is not read, because Direct3D 11 takes the reference value when the state is bound,
// not in the description.
DepthStencilDesc d3d8_depth_stencil_desc(const uint32_t* rs) {
  DepthStencilDesc d{};
  d.depth_enable = rs[d3d8rs::ZENABLE] ? 1 : 0;
  d.depth_write = rs[d3d8rs::ZWRITEENABLE] ? 1 : 0;  // D3D11_DEPTH_WRITE_MASK_ALL : _ZERO
  d.depth_func = d3d8_map_comparison(rs[d3d8rs::ZFUNC]);
  d.stencil_enable = rs[d3d8rs::STENCILENABLE] ? 1 : 0;
  d.read_mask = rs[d3d8rs::STENCILMASK] & 0xFF;
  d.write_mask = rs[d3d8rs::STENCILWRITEMASK] & 0xFF;
  d.fail_op = d3d8_map_stencil_op(rs[d3d8rs::STENCILFAIL]);
  d.depth_fail_op = d3d8_map_stencil_op(rs[d3d8rs::STENCILZFAIL]);
  d.pass_op = d3d8_map_stencil_op(rs[d3d8rs::STENCILPASS]);
  d.stencil_func = d3d8_map_comparison(rs[d3d8rs::STENCILFUNC]);
  return d;
}

D3d8RasterDesc d3d8_rasterizer_desc(const uint32_t* rs) {
  const uint32_t fill = rs[d3d8rs::FILLMODE], cull = rs[d3d8rs::CULLMODE];
  D3d8RasterDesc d{};
  // Direct3D 11 has no point fill, so 1 (point) is drawn as wireframe like 2; all else, 0
  // included, is solid.
  d.fill = fill == 1 || fill == 2 ? 2u : 3u;
  d.cull = cull == 1 ? d3d::CULL_NONE : cull == 2 ? d3d::CULL_FRONT : d3d::CULL_BACK;
  return d;
}

SamplerDesc d3d8_sampler_desc(const uint32_t* ss) {
  SamplerDesc d{};
  d.filter = d3d8_map_filter(ss[d3d8tss::MAGFILTER], ss[d3d8tss::MINFILTER], ss[d3d8tss::MIPFILTER]);
  const uint32_t u = ss[d3d8tss::ADDRESSU], v = ss[d3d8tss::ADDRESSV];
  d.address_u = d3d8_map_texture_address(u == 0 ? 1 : u);
  d.address_v = d3d8_map_texture_address(v == 0 ? 1 : v);
  d.address_w = d3d::ADDR_WRAP;
  // Direct3D 11 wants an anisotropy of at least 1, so an unset 0 becomes 1.
  d.max_anisotropy = ss[d3d8tss::MAXANISOTROPY] == 0 ? 1 : ss[d3d8tss::MAXANISOTROPY];
  return d;
}

D3d8StateObjects& d3d8_state_objects() {
  // A new record is all zero, so its null pointers make each stale test answer true until an
  // object is stored.
  if (!g_states.objects) g_states.objects = new D3d8StateObjects{};
  return *g_states.objects;
}

// References obtained earlier from d3d8_state_objects dangle after this; ask for the record again.
void d3d8_state_objects_reset() {
  delete g_states.objects;
  g_states.objects = nullptr;
}

bool d3d8_depth_stencil_stale(const D3d8StateObjects& s, const DepthStencilDesc& d) {
  // There is no key here: the stored description is compared byte by byte, so it must be saved
  // together with the object made from it.
  return !s.depth_stencil || std::memcmp(&s.depth_stencil_desc, &d, sizeof d) != 0;
}
