// Blend, depth-stencil, rasterizer and sampler state objects: the device layer's Direct3D 8
// render states and texture-stage states turned into Direct3D 11 state descriptions (the
// renderer's description records, whose values are the Direct3D 11 enumerations), with the keys
// that say when an object must be made again. Making and binding the objects is the Windows
// build's.
#pragma once
#include <cstdint>

#include "renderer/state_objects.h"

// Value mappings (Direct3D 8 value -> Direct3D 11 value).
uint32_t d3d8_map_blend_factor(uint32_t v);
uint32_t d3d8_blend_alpha_factor(uint32_t mapped_colour_factor);
uint32_t d3d8_map_blend_op(uint32_t v);
uint32_t d3d8_map_comparison(uint32_t v);
uint32_t d3d8_map_stencil_op(uint32_t v);
uint32_t d3d8_map_texture_address(uint32_t v);
// The Direct3D 11 filter of the magnification, minification and mip filters (1 point, 2
// linear, 3 anisotropic).
uint32_t d3d8_map_filter(uint32_t mag, uint32_t min, uint32_t mip);

// Keys of the render states that feed the blend and rasterizer objects.
uint32_t d3d8_blend_state_key(const uint32_t* render_states);
uint32_t d3d8_rasterizer_state_key(const uint32_t* render_states);

// The descriptions.
BlendDesc d3d8_blend_desc(const uint32_t* render_states);
DepthStencilDesc d3d8_depth_stencil_desc(const uint32_t* render_states);
struct D3d8RasterDesc {
  uint32_t fill;  // 2 wireframe, 3 solid (D3D11_FILL_MODE)
  uint32_t cull;  // d3d::Cull
};
D3d8RasterDesc d3d8_rasterizer_desc(const uint32_t* render_states);
SamplerDesc d3d8_sampler_desc(const uint32_t* stage_states);

// What the layer holds (objects opaque here): the three state objects with their keys or
// description and the four samplers.
struct D3d8StateObjects {
  void* blend;
  uint32_t blend_key;
  void* depth_stencil;
  DepthStencilDesc depth_stencil_desc;
  void* rasterizer;
  uint32_t rasterizer_key;
  void* samplers[4];
};
D3d8StateObjects& d3d8_state_objects();
void d3d8_state_objects_reset();  // a fresh record (tests); nothing is released
// Whether the object must be made again: absent, or made from other inputs.
inline bool d3d8_blend_stale(const D3d8StateObjects& s, uint32_t key) { return !s.blend || s.blend_key != key; }
inline bool d3d8_rasterizer_stale(const D3d8StateObjects& s, uint32_t key) {
  return !s.rasterizer || s.rasterizer_key != key;
}
bool d3d8_depth_stencil_stale(const D3d8StateObjects& s, const DepthStencilDesc& d);
