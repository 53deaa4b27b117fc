// The game's graphics runtime: the entries other game code calls. Each writes the NV2A method
// words the push-buffer executor consumes (sdk/d3d/d3d_device.h has the device record and the
// push buffer). Pointers are guest addresses; all routines are stdcall.
#pragma once
#include <cstdint>

#include "sdk/d3d/d3d_routines.h"

// ---------------------------------------------------------------- device and display
// The runtime object (0 when it cannot be made).
uint32_t d3d_create(uint32_t version);
// Makes the device from the 17-word presentation block at `params` and writes its address to
// the word at `device_out` (0 on failure). 0 = done, else an error code.
uint32_t d3d_create_device(uint32_t object, uint32_t adapter, uint32_t type, uint32_t window, uint32_t behaviour,
                           uint32_t params, uint32_t device_out);
// Releases the device: its buffers and push buffer are freed and the device pointer cleared.
uint32_t d3d_release_device(uint32_t device);
// Loads a 768-byte gamma ramp (red, green, blue tables).
void d3d_set_gamma_ramp(uint32_t flags, uint32_t ramp);
// The viewport from a record {x, y, width, height, min z, max z}.
void d3d_set_viewport(uint32_t viewport);
// Clears `count` rectangles {left, top, right, bottom} at `rects` (none: the whole target).
// Flags: 0x01 depth, 0x02 stencil, 0x10/0x20/0x40/0x80 colour channels.
void d3d_clear(uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
// Shows the back buffer (an NV2A flip) and renders into the next one.
void d3d_present(uint32_t unused);
// The colour surface last shown (for read-back).
uint32_t d3d_front_buffer_data();

// ---------------------------------------------------------------- render states 136-165
#define D3D_STATE_ROUTINES(X)            \
  X(136, d3d_set_lazy_state_4000)        \
  X(137, d3d_set_vertex_blend)           \
  X(138, d3d_set_fog_color)              \
  X(139, d3d_set_fill_mode)              \
  X(140, d3d_set_back_fill_mode)         \
  X(141, d3d_set_two_sided_fill)         \
  X(142, d3d_set_normalize_normals)      \
  X(143, d3d_set_z_enable)               \
  X(144, d3d_set_stencil_enable)         \
  X(145, d3d_set_stencil_fail)           \
  X(146, d3d_set_front_face)             \
  X(147, d3d_set_cull_mode)              \
  X(148, d3d_set_texture_factor)         \
  X(149, d3d_set_negated_float_state)    \
  X(150, d3d_set_state_17bc)             \
  X(151, d3d_set_line_poly_smooth)       \
  X(152, d3d_set_multisample_state)      \
  X(153, d3d_set_multisample_state_b)    \
  X(154, d3d_set_surface_state_a)        \
  X(155, d3d_set_surface_state_b)        \
  X(156, d3d_set_shadow_func)            \
  X(157, d3d_set_line_width)             \
  X(158, d3d_set_multisample_state_c)    \
  X(159, d3d_set_nop_register_state)     \
  X(160, d3d_set_control0_state)         \
  X(161, d3d_set_occlusion_state_a)      \
  X(162, d3d_set_occlusion_state_b)      \
  X(163, d3d_set_clear_state_a)          \
  X(164, d3d_set_clear_state_b)          \
  X(165, d3d_set_clear_state_c)
#define D3D_DECLARE_STATE_ROUTINE(state, fn) void fn(uint32_t value);
D3D_STATE_ROUTINES(D3D_DECLARE_STATE_ROUTINE)
#undef D3D_DECLARE_STATE_ROUTINE
// The routine of render state 136..165 (null for other numbers).
using D3dStateRoutine = void (*)(uint32_t);
D3dStateRoutine d3d_state_routine(uint32_t state);

// The runtime's per-state tables of the render states 0..135: the method header of an
// immediate state (0..91; 0 when the state has no method) and the dirty mask of a deferred
// state (92..135).
uint32_t d3d_render_state_header(uint32_t state);
uint32_t d3d_render_state_dirty_mask(uint32_t state);
// The dirty mask of texture-stage state `state` (0..21) of `stage` with `value`.
uint32_t d3d_texture_state_dirty_mask(uint32_t stage, uint32_t state, uint32_t value);

// ---------------------------------------------------------------- texture stages
void d3d_set_texture(uint32_t stage, uint32_t texture);
void d3d_set_texture_stage_state_a(uint32_t stage, uint32_t state, uint32_t value);
void d3d_set_texcoord_index(uint32_t stage, uint32_t value);
void d3d_set_texture_border_color(uint32_t stage, uint32_t value);
void d3d_set_texture_stage_state_b(uint32_t stage, uint32_t value);

// ---------------------------------------------------------------- transforms and shaders
// Transform `kind` (0 view, 1 projection, 2-5 texture stages 0-3, 6 world) from a 4x4 matrix.
void d3d_set_transform(uint32_t kind, uint32_t matrix);
void d3d_set_vertex_shader(uint32_t handle);
void d3d_set_vertex_shader_constant4(uint32_t reg, uint32_t vec);
void d3d_set_vertex_shader_constant16(uint32_t reg, uint32_t matrix);
void d3d_set_vertex_shader_constants(uint32_t reg, uint32_t data, uint32_t count);
// The 68-byte device material (diffuse, ambient, specular, emissive colours and power).
void d3d_set_material(uint32_t material);

// ---------------------------------------------------------------- lights and programs
// Light `index` (0-7) from a 104-byte light record; lights are kept in the device record (the
// GPU emulation shades with the vertex colours).
void d3d_set_light(uint32_t index, uint32_t light);
void d3d_light_enable(uint32_t index, uint32_t on);
// A vertex program's declaration: one word per attribute that the program reads from stream 0,
// in the order the attributes lie in a vertex (packed, from byte 0), ended by D3D_DECL_END. Each
// word is the attribute register (0-15) | type << 8. While the program is bound, stream 0's
// arrays follow its declaration; a program made without one keeps the last vertex-format code's.
enum D3dDeclType : uint32_t {
  D3D_DECL_FLOAT1 = 1,
  D3D_DECL_FLOAT2 = 2,
  D3D_DECL_FLOAT3 = 3,
  D3D_DECL_FLOAT4 = 4,
  D3D_DECL_COLOUR = 5,  // 32-bit ARGB, read as four unit values
};
constexpr uint32_t D3D_DECL_END = 0xFFFFFFFFu;
constexpr uint32_t D3D_DECL_MAX = 16;
constexpr uint32_t d3d_decl(uint32_t reg, D3dDeclType type) { return reg | static_cast<uint32_t>(type) << 8; }

// A vertex program from its declaration (0: none) and code ({slot count, 4 words a slot}); the
// handle goes to the word at `handle_out`. 0 = done; a damaged declaration or code makes nothing.
uint32_t d3d_create_vertex_shader(uint32_t declaration, uint32_t code, uint32_t handle_out, uint32_t usage);
uint32_t d3d_get_vertex_shader_size(uint32_t handle, uint32_t size_out);
// Loads a program into program memory at `slot`, and selects the program loaded there.
void d3d_load_vertex_program(uint32_t handle, uint32_t slot);
void d3d_select_vertex_program(uint32_t handle, uint32_t slot);
void d3d_delete_vertex_shader(uint32_t handle);
// A pixel shader's definition (a guest record): the register-combiner program it stands for,
// as the GPU's combiner words in the order of its combiner block. Input words hold the inputs
// A, B, C, D from the most significant byte down (register in bits 0-3, alpha in bit 4, mapping
// in bits 5-7); the control word holds the stage count (1 to 8) in its low byte.
struct D3dPixelShaderDef {
  uint32_t colour_inputs[8];   // +0x00 general stages 0-7
  uint32_t alpha_inputs[8];    // +0x20
  uint32_t colour_outputs[8];  // +0x40
  uint32_t alpha_outputs[8];   // +0x60
  uint32_t constants0[8];      // +0x80 factor 0 of each stage (ARGB)
  uint32_t constants1[8];      // +0xA0 factor 1 of each stage
  uint32_t final_inputs[2];    // +0xC0 the final combiner: A, B, C, D; then E, F, G and its flags
  uint32_t final_constants[2]; // +0xC8
  uint32_t control;            // +0xD0
  uint32_t stage_program;      // +0xD4 the texture stages' modes, 5 bits a stage
};
static_assert(sizeof(D3dPixelShaderDef) == 0xD8);
// A pixel shader from its definition (copied); a definition outside guest memory, or one with
// no stage or more than eight, makes nothing (one log line).
uint32_t d3d_create_pixel_shader(uint32_t definition, uint32_t handle_out);
// Makes a pixel shader (or 0) the current one; other handles are refused (one log line). While
// one is current the combiners run its program and its constants (the shader constants below
// replace factors 0 and 1); with none they follow the texture-stage states and the texture
// factor again. The change reaches the GPU with the next draw.
void d3d_set_pixel_shader(uint32_t handle);
// Pixel-shader constants `reg`.. (0 and 1 exist) from `count` vectors of four floats: each
// component clamped to 0..1 and packed as an 8-bit channel (ARGB from w, x, y, z); they become
// the combiners' factor 0 and factor 1 of every stage.
void d3d_set_pixel_shader_constant(uint32_t reg, uint32_t data, uint32_t count);

// ---------------------------------------------------------------- buffers and draws
// A vertex buffer of `bytes` bytes in contiguous memory (0 when it cannot be made).
uint32_t d3d_create_vertex_buffer(uint32_t bytes);
void d3d_set_stream_source(uint32_t stream, uint32_t buffer, uint32_t stride);
// Binds an index buffer (or 0) with the vertex index added to every index.
void d3d_bind_resource(uint32_t index_buffer, uint32_t base_vertex);
// Binds `count` (at most 16) vertex sources {buffer, stride, byte offset} at `sources` as the
// attribute arrays 0.. of a vertex program, each read as up to four floats per vertex; the
// draws that follow keep them. A count of 0 drops them (the next draw sends stream 0's arrays
// again). A source without a vertex buffer, or outside it, stays disabled. The first word is
// not read: each source names its own buffer.
void d3d_set_vertex_arrays(uint32_t stream_buffer, uint32_t count, uint32_t sources);
// Draws `count` vertices of stream 0 from `first`; `primitive` is the GPU's primitive number.
void d3d_draw_vertices(uint32_t primitive, uint32_t first, uint32_t count);
// Draws `count` vertices of `stride` bytes read from guest memory at `data`, sent inline in the
// push buffer in the layout of the current vertex-format code.
void d3d_draw_vertices_up(uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride);
// Draws `count` 16-bit indices at guest address `indices` (0: from the bound index buffer).
void d3d_draw_indexed_vertices(uint32_t primitive, uint32_t count, uint32_t indices);

// ---------------------------------------------------------------- resources
// A texture object in contiguous memory; 0 when it cannot be made.
uint32_t d3d_create_texture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t pool);
// Locks one level: writes its pitch and data address into the 8-byte record at `locked`; 0 = done.
uint32_t d3d_lock_texture_rect(uint32_t texture, uint32_t level, uint32_t locked, uint32_t rect, uint32_t flags);
// Drops one reference of a resource object.
uint32_t d3d_release_resource(uint32_t resource);
// The data address of a vertex or index buffer (0 for anything else). Flags 0 first wait until
// the GPU has read everything sent so far; 0x20 (no overwrite) returns at once.
uint32_t d3d_lock_buffer(uint32_t buffer, uint32_t flags);
// A colour or depth surface of width x height in a surface format; 0 when it cannot be made.
uint32_t d3d_create_surface(uint32_t width, uint32_t height, uint32_t format);
// A surface over level `level` of a texture, sharing its texels (a swizzled texture's level is
// rendered in its swizzled layout); it holds a reference of the texture until it is released.
// 0 (with a log line) for a level the texture does not have or a compressed format.
uint32_t d3d_get_surface_level(uint32_t texture, uint32_t level);
// The current colour target and depth surface (each gains a reference); 0 = done.
uint32_t d3d_get_render_target_surface(uint32_t surface_out);
uint32_t d3d_get_depth_stencil_surface(uint32_t surface_out);
// Renders into `target` with `depth` (0: none); a target of 0 keeps the current one.
void d3d_set_render_target(uint32_t target, uint32_t depth);
