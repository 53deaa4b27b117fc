// The graphics runtime's device record and its push buffer.
//
// The device is one guest record in contiguous memory; the word at guest 0x166B48 points to it
// (0 while there is none). The NV2A emulation reads the fields at the offsets it knows (write
// position, flags, kicked position, fence counter and location, register base, channel); the
// rest is the runtime's own state: the render-state and texture-stage arrays, the dirty word,
// transforms, viewport, bindings and the frame buffers.
//
// The push buffer is a ring in contiguous memory. Commands are written at `put`; a kick
// publishes them (DMA_PUT); the push-buffer thread consumes them and moves GET. A reservation
// that does not fit before the end writes a jump to the front, kicks, and waits until GET has
// followed the jump before the front is written again.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/nv2a_registers.h"
#include "sdk/d3d/d3d_routines.h"

// The device pointer and kick gate words (D3D_DEVICE_POINTER, D3D_KICK_GATE) are in
// runtime/gpu_runtime_entries.h, the register base and the channel block the device records in
// runtime/nv2a_registers.h: the NV2A emulation reads them too.

constexpr uint32_t D3D_FLAG_ALT_PUT = 0x4;
constexpr uint32_t D3D_RENDER_STATES = 166;
constexpr uint32_t D3D_STAGES = 8;
constexpr uint32_t D3D_STAGE_STATES = 32;
constexpr uint32_t D3D_TRANSFORMS = 7;  // 0 view, 1 projection, 2-5 texture stages 0-3, 6 world
constexpr uint32_t D3D_LIGHTS = 8;
constexpr uint32_t D3D_LIGHT_BYTES = 104;
constexpr uint32_t D3D_VS_CONSTANTS = 192;
constexpr uint32_t D3D_MAX_BACK_BUFFERS = 3;
// Render states the draw path reads from the render-state array.
constexpr uint32_t D3D_RS_FOG_ENABLE = 92;
constexpr uint32_t D3D_RS_LIGHTING = 102;
constexpr uint32_t D3D_RS_TEXTURE_FACTOR = 148;

// Dirty bits of the device's dirty word: what the next draw sends before its vertices.
constexpr uint32_t D3D_DIRTY_STAGE_MASK = 0xFF;      // bit n: texture stage n's states
constexpr uint32_t D3D_DIRTY_COMBINERS = 0x400;      // texture transform flags
// Texture matrices, transform flags and coordinate sources (the same bit).
constexpr uint32_t D3D_DIRTY_TEXTURE_TRANSFORM = D3D_DIRTY_COMBINERS;
constexpr uint32_t D3D_DIRTY_STAGE_OPS = 0x800;      // colour and alpha operations
constexpr uint32_t D3D_DIRTY_LIGHTING = 0x1000;      // ambient colour, lights
constexpr uint32_t D3D_DIRTY_LIGHTS_ON = 0x200;      // lighting enable
constexpr uint32_t D3D_DIRTY_FOG = 0x2000;           // fog states
constexpr uint32_t D3D_DIRTY_LAZY_4000 = 0x4000;     // the state of d3d_set_lazy_state_4000
constexpr uint32_t D3D_DIRTY_TRANSFORM = 0x10000;    // composite matrix
constexpr uint32_t D3D_DIRTY_VERTEX_ARRAYS = 0x20000;  // stream source or vertex format

#pragma pack(push, 4)
struct D3dViewport {
  uint32_t x, y, width, height;
  float min_z, max_z;
};
static_assert(sizeof(D3dViewport) == 24);

struct D3dDevice {
  uint32_t put;              // +0x0000 write position (guest address)
  uint32_t pb_base;          // +0x0004 first word of the push buffer (guest address)
  uint32_t flags;            // +0x0008 bit 2: the kick position is alt_put
  uint32_t pb_end;           // +0x000C end of the push buffer (guest address)
  uint32_t dirty;            // +0x0010 D3D_DIRTY_* bits
  uint32_t vertex_shader;    // +0x0014 vertex-format code or program handle
  uint32_t stream_buffer;    // +0x0018 vertex buffer of stream 0
  uint32_t stream_stride;    // +0x001C
  uint32_t index_buffer;     // +0x0020
  uint32_t base_vertex;      // +0x0024
  uint32_t render_target;    // +0x0028 surface object
  uint32_t kicked_put;       // +0x002C position of the last kick
  uint32_t fence_counter;    // +0x0030 value of the last fence issued
  uint32_t fence_location;   // +0x0034 word that receives the reached fence value
  uint32_t depth_surface;    // +0x0038 surface object
  uint32_t pb_wraps;         // +0x003C times the push buffer wrapped
  uint32_t back_buffers[D3D_MAX_BACK_BUFFERS + 1];  // +0x0040 surface objects; [front] is shown
  uint32_t buffer_count;     // +0x0050 back buffers + 1
  uint32_t front;            // +0x0054 index of the shown buffer
  uint32_t frame_count;      // +0x0058 presents so far
  uint32_t frame_fence;      // +0x005C fence of the last present
  D3dViewport viewport;      // +0x0060
  uint32_t textures[4];      // +0x0078 texture bound to stages 0-3
  uint32_t render_states[D3D_RENDER_STATES];  // +0x0088 the runtime's render-state array
  uint32_t multisample;      // +0x0320
  uint32_t gamma_flags;      // +0x0324
  uint32_t program_mode;     // +0x0328 D3D_PROGRAM_*: which vertex program runs
  uint32_t light_enable;     // +0x032C bit n: light n enabled
  uint32_t pixel_shader;     // +0x0330
  uint32_t unknown_methods;  // +0x0334 method words asked for that the GPU does not know
  uint32_t fence_word;       // +0x0338 the fence location
  uint32_t stream_format;    // +0x033C the last vertex-format code: the layout of stream 0's arrays
  uint32_t ps_constants[2];  // +0x0340 pixel-shader constants 0 and 1, packed ARGB
  uint8_t pad0[0x35C - 0x348];
  uint32_t alt_put;          // +0x035C
  uint8_t pad1[0x4FC - 0x360];
  uint32_t register_base_2;  // +0x04FC
  uint32_t texture_states[D3D_STAGES][D3D_STAGE_STATES];  // +0x0500
  float transforms[D3D_TRANSFORMS][16];                    // +0x0900
  uint8_t lights[D3D_LIGHTS][D3D_LIGHT_BYTES];             // +0x0AC0
  float material[17];                                      // +0x0E00
  uint32_t pad2[3];
  float vs_constants[D3D_VS_CONSTANTS][4];                 // +0x0E50
  uint8_t gamma_ramp[768];                                 // +0x1A50
  uint8_t pad3[0x23BC - 0x1D50];
  uint32_t channel;          // +0x23BC
  uint32_t register_base;    // +0x23C0
};
#pragma pack(pop)
static_assert(offsetof(D3dDevice, flags) == 0x08);
static_assert(offsetof(D3dDevice, kicked_put) == 0x2C);
static_assert(offsetof(D3dDevice, fence_counter) == 0x30);
static_assert(offsetof(D3dDevice, fence_location) == 0x34);
static_assert(offsetof(D3dDevice, render_states) == 0x88);
static_assert(offsetof(D3dDevice, alt_put) == 0x35C);
static_assert(offsetof(D3dDevice, register_base_2) == 0x4FC);
static_assert(offsetof(D3dDevice, texture_states) == 0x500);
static_assert(offsetof(D3dDevice, transforms) == 0x900);
static_assert(offsetof(D3dDevice, lights) == 0xAC0);
static_assert(offsetof(D3dDevice, vs_constants) == 0xE50);
static_assert(offsetof(D3dDevice, channel) == 0x23BC);
static_assert(offsetof(D3dDevice, register_base) == 0x23C0);

// The device's push-buffer size in bytes (a multiple of 4 KB), chosen before the device is
// created; 0 restores the default. Tests shrink it to exercise the wrap.
void d3d_set_push_buffer_size(uint32_t bytes);
uint32_t d3d_push_buffer_size();

// The device record's guest address (0 when none) and the record itself (null when none).
uint32_t d3d_device_address();
D3dDevice* d3d_device_record();

// ---------------------------------------------------------------- push buffer
// Room for `words` words at the write position (wrapping and waiting for GET when needed);
// returns the guest address to write them at, 0 (with a log line) without a device or for a
// request larger than the buffer. The caller writes them and calls d3d_set_put.
uint32_t d3d_begin_push(uint32_t words);
// Before vertices written straight into the push buffer as an inline array: sends what a draw of
// the runtime would send first (transforms, texture stages, combiners, fog, lighting) and the
// attribute arrays in the layout of the current vertex format (sent again only when another
// layout was sent since). The next draw of the runtime sends its own arrays again.
void d3d_prepare_inline_vertices();
// Makes `put` (a guest address inside the push buffer) the write position.
void d3d_set_put(uint32_t put);
// Writes one method header and its value (making room first).
void d3d_push_method_value(uint32_t header, uint32_t value);
// Writes one increasing (or non-increasing) method with `count` data words.
void d3d_push_method(uint32_t method, const uint32_t* data, uint32_t count, bool non_increasing = false);
void d3d_push_1(uint32_t method, uint32_t value);
// The header of a one-word method (subchannel 0).
constexpr uint32_t d3d_method_header(uint32_t method, uint32_t count = 1) { return (count << 18) | method; }

// Between devices the GPU channel rests in a small block the runtime keeps (the park): a
// released push buffer is never read again, and a new device's push buffer is reached by a jump
// from the park, so nothing but the first device sets the channel's GET.
constexpr uint32_t D3D_PARK_BYTES = 16;
constexpr uint32_t D3D_PARK_REST = 8;  // a no-operation method, then the resting word
// After the device pointer was cleared: moves the channel from the device's push buffer to the
// park and waits until the push-buffer thread can no longer hold the device record (so it may be
// freed). False when the channel did not get there (no GPU thread followed, or no memory for the
// park): the device's memory may still be read then.
bool d3d_park_channel(D3dDevice& d);
// Whether the channel rests in the park (GET and PUT both on its resting word).
bool d3d_channel_parked();
// Sends the parked channel on to the push buffer at `pb` (a jump, then PUT = pb).
void d3d_unpark_channel(uint32_t pb);
// Waits (bounded) until the GPU channel has consumed everything published on it, so that a new
// device does not set it up again while an old push buffer's words are still being read.
void d3d_wait_channel_idle();

// Publishes what was written so far (the guest KickOff routine, through any host routine that
// wraps it).
void d3d_kick();
// Writes a fence and kicks; returns its value.
uint32_t d3d_insert_fence();
// Whether fence `value` has been reached.
bool d3d_fence_reached(uint32_t value);
// Waits (bounded) until fence `value` is reached (the guest BlockOnFence routine).
void d3d_wait_fence(uint32_t value);

// The runtime's own routines at the guest kick, busy-test and fence-wait addresses.
void d3d_kickoff(uint32_t device);
uint32_t d3d_is_busy();
void d3d_block_on_fence(uint32_t value);

// ---------------------------------------------------------------- register combiners
// The texture stages that feed the combiners (those with a texture of their own), and the
// general combiner stages the GPU has (a pixel shader may use all of them).
constexpr uint32_t D3D_COMBINER_STAGES = 4;
constexpr uint32_t D3D_GENERAL_COMBINERS = 8;
// What the next draw's stage set-up needs dirty to send the combiners again.
constexpr uint32_t D3D_DIRTY_COMBINER_INPUTS = D3D_DIRTY_STAGE_OPS | 0xFu | D3D_DIRTY_FOG;
// The combiner words of the device's texture-stage set-up: one general stage per stage up to
// the first disabled colour operation, the final combiner (both words 0 without fog and
// specular), the shader-stage program and the combiner control. A pixel shader's program fills
// the same record with up to eight stages.
struct D3dCombinerSetup {
  uint32_t stages;
  uint32_t colour_icw[D3D_GENERAL_COMBINERS], alpha_icw[D3D_GENERAL_COMBINERS];
  uint32_t colour_ocw[D3D_GENERAL_COMBINERS], alpha_ocw[D3D_GENERAL_COMBINERS];
  uint32_t final0, final1, stage_program, control;
};
D3dCombinerSetup d3d_combiner_setup(const D3dDevice& d);
// The definition of the current pixel shader; null with none (or one released since).
struct D3dPixelShaderDef;
const D3dPixelShaderDef* d3d_bound_pixel_shader(const D3dDevice& d);
// Writes the combiner methods: the current pixel shader's program, or with none the set-up of
// the texture-stage states.
void d3d_send_combiners(const D3dDevice& d);

// Program modes of the device record.
constexpr uint32_t D3D_PROGRAM_NONE = 0, D3D_PROGRAM_GAME = 1, D3D_PROGRAM_SCREEN_SPACE = 2;
// Pre-transformed vertices (a vertex format with positions already in screen space): the
// runtime's own pass-through program at slot 0 with its scale in constant 0 and its offset in
// constant 1.
constexpr uint32_t D3D_SCREEN_SPACE_SLOT = 0;
void d3d_enter_screen_space_program(D3dDevice& d);
// Vertex-program constants `first`.. from host data (checked by the caller): kept in the device
// record and sent to the GPU's constant memory.
void d3d_write_vs_constants(D3dDevice& d, uint32_t first, const void* data, uint32_t count);

// The arrays of program `handle`'s declaration (register | type << 8 | byte offset << 16) and
// their count; null with a count of 0 for anything else or a program made without one.
const uint32_t* d3d_program_declaration(uint32_t handle, uint32_t* count);

// Leaves vertex-program mode (a vertex format was selected).
void d3d_leave_program_mode(D3dDevice& d);

// The viewport as a scale and an offset of the unit cube: x and y about the viewport's centre (y
// down), z into the 24-bit depth buffer; w components 0. The fixed-function path folds them into
// the composite matrix; the game's programs read them from constants 58 and 59.
struct D3dViewportMap {
  float scale[4], offset[4];
};
D3dViewportMap d3d_viewport_map(const D3dViewport& v);
constexpr uint32_t D3D_VIEWPORT_SCALE_CONSTANT = 58, D3D_VIEWPORT_OFFSET_CONSTANT = 59;
// Sends the viewport into constants 58 and 59 for the game program that runs.
void d3d_send_program_viewport(D3dDevice& d);

// Frees what the device owns in guest memory (for tests between runs) and forgets the device.
void d3d_runtime_reset();
