// The Direct3D 11 side of the Direct3D 8-style device layer (Windows only): what its files call
// in each other. The shader generators, state builders and gamma pass are prepared with the
// device and released with it; each draw runs their preparation in the order the device gives.
#pragma once
#ifdef _WIN32
#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "altgfx/d3d8/d3d8_types.h"

// Compiles HLSL through the on-disk shader cache. 0 on success with the bytecode; otherwise the
// compiler's result with its message in `error`.
D3d8Result d3d8_compile(const std::string& text, const char* name, const char* entry, const char* target,
                        uint32_t flags, std::vector<uint8_t>& code, std::string& error);
// A dynamic constant buffer of `size` bytes the CPU writes through write-discard maps.
D3d8Result d3d8_dynamic_constant_buffer(uint32_t size, ID3D11Buffer** out);
// The bytecode kept for input layouts.
struct D3d8Bytecode {
  std::vector<uint8_t> code;
};

// Fixed-function pipeline shaders.
D3d8Result d3d8_ffp_init();
void d3d8_ffp_prepare_draw(uint32_t vertex_shader);
void d3d8_ffp_release();
// Register combiners.
D3d8Result d3d8_combiner_init();
int d3d8_combiner_prepare_draw();
void d3d8_combiner_shutdown();
// Vertex programs.
D3d8Result d3d8_vsh_init();
int d3d8_vsh_prepare_draw(uint32_t vertex_shader);
void d3d8_vsh_shutdown();
// State objects.
D3d8Result d3d8_states_init();
void d3d8_states_prepare_draw();
void d3d8_states_release();

// Present, draws and render targets (the device's slots of that work).
D3d8Result d3d8_present_frame();
D3d8Result d3d8_op_present(D3d8Device*, const void*, const void*, void*, const void*);
D3d8Result d3d8_op_present_quiet(D3d8Device*);
D3d8Result d3d8_op_clear(D3d8Device*, uint32_t, const D3d8Rect*, uint32_t flags, uint32_t colour, float z,
                         uint32_t stencil);
D3d8Result d3d8_op_set_texture(D3d8Device*, uint32_t stage, D3d8Resource* texture);
D3d8Result d3d8_op_draw_primitive(D3d8Device*, uint32_t type, uint32_t start, uint32_t count);
D3d8Result d3d8_op_draw_indexed_primitive(D3d8Device*, uint32_t type, uint32_t min_index, uint32_t vertices,
                                          uint32_t start, uint32_t count);
D3d8Result d3d8_op_draw_primitive_up(D3d8Device*, uint32_t type, uint32_t count, const void* data, uint32_t stride);
D3d8Result d3d8_op_draw_indexed_primitive_up(D3d8Device*, uint32_t type, uint32_t min_index, uint32_t vertices,
                                             uint32_t count, const void* indices, uint32_t index_format,
                                             const void* data, uint32_t stride);
D3d8Result d3d8_op_create_render_target(D3d8Device*, uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t multisample, int32_t lockable, D3d8Surface** out);
D3d8Result d3d8_op_create_depth_stencil(D3d8Device*, uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t multisample, D3d8Surface** out);
D3d8Result d3d8_op_set_render_target(D3d8Device*, D3d8Surface* target, D3d8Surface* depth);
// Releases the dynamic vertex buffer and resets its write offset.
void d3d8_release_dynamic_vb();

// Texel upload of one two-dimensional level (made linear and converted first).
void d3d8_upload_texels(ID3D11Texture2D* texture, uint32_t format, uint32_t width, uint32_t height,
                        uint32_t subresource, const uint8_t* src, uint32_t src_pitch, uint32_t palette_index);
#endif
