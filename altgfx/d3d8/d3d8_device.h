// Direct3D 8-style device state and accessors: the one device object and its table of
// operations, the device state record, the layer's globals (stream, indices, stage textures,
// render targets, palettes, statistics, the dynamic vertex buffer) and the accessors through
// which the shader generators, state builders, gamma pass, resource objects, texel upload, the
// PGRAPH translator and the framebuffer window read them. The accessors only read: while no
// device was created every object accessor answers null and the size accessors 0, and
// d3d8_device_object alone answers the device object (whose ops pointer is then null).
//
// The Direct3D object and the device's operations are built in the device layer
// (d3d8_direct3d); start-up never creates either.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "altgfx/d3d8/d3d8_types.h"

struct D3d8Device;
struct D3d8DeviceOps;
struct D3d8Resource;
struct D3d8Surface;
struct D3d8Texture;
struct D3d8VolumeTexture;
struct D3d8VertexBuffer;
struct D3d8IndexBuffer;

// The device object: callers hold its address and call slot n as ops->slot(object, ...).
struct D3d8Device {
  const D3d8DeviceOps* ops;
};

// The device's 59 operations in slot order (Direct3D 8's numbering of their arguments).
struct D3d8DeviceOps {
  D3d8Result (*QueryInterface)(D3d8Device*, const void* iid, void** out);                        // 0
  uint32_t (*AddRef)(D3d8Device*);                                                              // 1
  uint32_t (*Release)(D3d8Device*);                                                             // 2
  D3d8Result (*Reserved3)(D3d8Device*);                                                         // 3
  D3d8Result (*Reserved4)(D3d8Device*);                                                         // 4
  D3d8Result (*Reserved5)(D3d8Device*);                                                         // 5
  D3d8Result (*Reserved6)(D3d8Device*);                                                         // 6
  D3d8Result (*Reserved7)(D3d8Device*);                                                         // 7
  D3d8Result (*Present)(D3d8Device*, const void*, const void*, void*, const void*);             // 8
  D3d8Result (*GetBackBuffer)(D3d8Device*, uint32_t index, uint32_t type, D3d8Surface** out);   // 9
  D3d8Result (*BeginScene)(D3d8Device*);                                                        // 10
  D3d8Result (*EndScene)(D3d8Device*);                                                          // 11
  D3d8Result (*Clear)(D3d8Device*, uint32_t count, const D3d8Rect* rects, uint32_t flags, uint32_t colour, float z,
                      uint32_t stencil);                                                        // 12
  D3d8Result (*SetTransform)(D3d8Device*, uint32_t state, const D3d8Matrix* matrix);            // 13
  D3d8Result (*GetTransform)(D3d8Device*, uint32_t state, D3d8Matrix* out);                     // 14
  D3d8Result (*SetRenderState)(D3d8Device*, uint32_t state, uint32_t value);                    // 15
  D3d8Result (*GetRenderState)(D3d8Device*, uint32_t state, uint32_t* out);                     // 16
  D3d8Result (*SetTextureStageState)(D3d8Device*, uint32_t stage, uint32_t state, uint32_t value);  // 17
  D3d8Result (*GetTextureStageState)(D3d8Device*, uint32_t stage, uint32_t state, uint32_t* out);   // 18
  D3d8Result (*SetTexture)(D3d8Device*, uint32_t stage, D3d8Resource* texture);                 // 19
  D3d8Result (*GetTexture)(D3d8Device*, uint32_t stage, D3d8Resource** out);                    // 20
  D3d8Result (*SetStreamSource)(D3d8Device*, uint32_t stream, D3d8VertexBuffer* buffer, uint32_t stride);   // 21
  D3d8Result (*GetStreamSource)(D3d8Device*, uint32_t stream, D3d8VertexBuffer** out, uint32_t* stride);    // 22
  D3d8Result (*SetIndices)(D3d8Device*, D3d8IndexBuffer* buffer, uint32_t base_vertex_index);    // 23
  D3d8Result (*GetIndices)(D3d8Device*, D3d8IndexBuffer** out, uint32_t* base_vertex_index);     // 24
  D3d8Result (*DrawPrimitive)(D3d8Device*, uint32_t type, uint32_t start_vertex, uint32_t count);  // 25
  D3d8Result (*DrawIndexedPrimitive)(D3d8Device*, uint32_t type, uint32_t min_index, uint32_t vertices,
                                     uint32_t start_index, uint32_t count);                     // 26
  D3d8Result (*DrawPrimitiveUP)(D3d8Device*, uint32_t type, uint32_t count, const void* vertices,
                                uint32_t stride);                                               // 27
  D3d8Result (*DrawIndexedPrimitiveUP)(D3d8Device*, uint32_t type, uint32_t min_index, uint32_t vertices,
                                       uint32_t count, const void* indices, uint32_t index_format,
                                       const void* vertex_data, uint32_t stride);               // 28
  D3d8Result (*CreateTexture)(D3d8Device*, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t pool, D3d8Texture** out);               // 29
  D3d8Result (*CreateVertexBuffer)(D3d8Device*, uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                   D3d8VertexBuffer** out);                                     // 30
  D3d8Result (*CreateIndexBuffer)(D3d8Device*, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                  D3d8IndexBuffer** out);                                       // 31
  D3d8Result (*CreateRenderTarget)(D3d8Device*, uint32_t width, uint32_t height, uint32_t format,
                                   uint32_t multisample, int32_t lockable, D3d8Surface** out);  // 32
  D3d8Result (*CreateDepthStencilSurface)(D3d8Device*, uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multisample, D3d8Surface** out);             // 33
  D3d8Result (*SetRenderTarget)(D3d8Device*, D3d8Surface* target, D3d8Surface* depth);           // 34
  D3d8Result (*GetRenderTarget)(D3d8Device*, D3d8Surface** out);                                 // 35
  D3d8Result (*GetDepthStencilSurface)(D3d8Device*, D3d8Surface** out);                          // 36
  D3d8Result (*SetViewport)(D3d8Device*, const D3d8Viewport* viewport);                          // 37
  D3d8Result (*GetViewport)(D3d8Device*, D3d8Viewport* out);                                     // 38
  D3d8Result (*SetMaterial)(D3d8Device*, const D3d8Material* material);                          // 39
  D3d8Result (*GetMaterial)(D3d8Device*, D3d8Material* out);                                     // 40
  D3d8Result (*SetLight)(D3d8Device*, uint32_t index, const D3d8Light* light);                   // 41
  D3d8Result (*GetLight)(D3d8Device*, uint32_t index, D3d8Light* out);                           // 42
  D3d8Result (*LightEnable)(D3d8Device*, uint32_t index, uint32_t enable);                       // 43
  D3d8Result (*SetVertexShader)(D3d8Device*, uint32_t handle);                                   // 44
  D3d8Result (*GetVertexShader)(D3d8Device*, uint32_t* out);                                     // 45
  D3d8Result (*SetVertexShaderConstant)(D3d8Device*, uint32_t first, const void* data, uint32_t count);  // 46
  D3d8Result (*SetPixelShader)(D3d8Device*, uint32_t word);                                      // 47
  D3d8Result (*GetPixelShader)(D3d8Device*, uint32_t* out);                                      // 48
  D3d8Result (*Reserved49)(D3d8Device*);                                                         // 49
  void (*SetGammaRamp)(D3d8Device*, uint32_t flags, const D3d8GammaRamp* ramp);                  // 50
  void (*GetGammaRamp)(D3d8Device*, D3d8GammaRamp* out);                                         // 51
  D3d8Result (*SetPalette)(D3d8Device*, uint32_t stage, const uint32_t* entries);                // 52
  D3d8Result (*Reserved53)(D3d8Device*);                                                         // 53
  D3d8Result (*Reserved54)(D3d8Device*);                                                         // 54
  D3d8Result (*PresentQuiet)(D3d8Device*);                                                       // 55
  D3d8Result (*CreateImageSurface)(D3d8Device*, uint32_t width, uint32_t height, uint32_t format,
                                   D3d8Surface** out);                                          // 56
  D3d8Result (*CreateCubeTexture)(D3d8Device*, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                  uint32_t pool, D3d8Texture** out);                            // 57
  D3d8Result (*CreateVolumeTexture)(D3d8Device*, uint32_t width, uint32_t height, uint32_t depth,
                                    uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                    D3d8VolumeTexture** out);                                   // 58
};
constexpr uint32_t D3D8_DEVICE_SLOTS = 59;
static_assert(sizeof(D3d8DeviceOps) == D3D8_DEVICE_SLOTS * sizeof(void*));
static_assert(offsetof(D3d8DeviceOps, Present) == 8 * sizeof(void*) &&
              offsetof(D3d8DeviceOps, DrawPrimitiveUP) == 27 * sizeof(void*) &&
              offsetof(D3d8DeviceOps, SetGammaRamp) == 50 * sizeof(void*) &&
              offsetof(D3d8DeviceOps, CreateVolumeTexture) == 58 * sizeof(void*));

// The device state record, zeroed as a whole at the start of every CreateDevice. Each interface
// pointer holds one reference, dropped by the device's last Release.
struct D3d8DeviceState {
  ID3D11Device* device;
  ID3D11DeviceContext* context;
  IDXGISwapChain* swap_chain;
  ID3D11RenderTargetView* backbuffer_rtv;
  ID3D11DepthStencilView* depth_dsv;
  ID3D11Texture2D* depth_texture;
  void* window;
  uint32_t width, height;
  uint32_t render_states[D3D8_RENDER_STATES];
  uint32_t stage_states[D3D8_STAGES][D3D8_STAGE_STATES];
  D3d8Matrix transforms[d3d8ts::COUNT];
  D3d8Viewport viewport;
  D3d8Material material;
  D3d8Light lights[D3D8_MAX_LIGHTS];
  uint32_t light_enabled[D3D8_MAX_LIGHTS];
  uint32_t vertex_shader;  // a flexible-vertex-format word or a vertex-program handle
  uint32_t pixel_shader;   // the combiner control word
};

// Counters of the present statistics line.
struct D3d8LayerStatistics {
  uint32_t presents, begins, ends, clears, draws, transforms, render_states, textures;
  uint32_t window_start_ms;  // tick at which the current statistics window began (0: none yet)
};

// Everything the layer keeps process-wide: the device object with its reference count and
// created flag, the state record, and the globals that keep their values across a new
// CreateDevice. One instance (d3d8_layer).
struct D3d8Layer {
  D3d8Device device;
  std::atomic<int32_t> device_refs;
  std::atomic<uint32_t> created;
  D3d8DeviceState state;
  D3d8VertexBuffer* stream_buffer;  // no reference held
  uint32_t stream_stride;
  D3d8IndexBuffer* index_buffer;    // no reference held
  uint32_t base_vertex_index;
  D3d8Resource* stage_textures[D3D8_STAGES];  // no reference held
  D3d8Surface* render_target;  // one reference held; null: the back buffer
  D3d8Surface* depth_stencil;  // one reference held; null: the device's own depth buffer
  uint32_t palettes[D3D8_STAGES][D3D8_PALETTE_ENTRIES];
  bool palettes_filled;
  D3d8LayerStatistics stats;
  ID3D11Buffer* dynamic_vb;
  uint32_t dynamic_vb_offset;
  // The triangle list a fan or quad list of user-pointer vertices is rewritten into, kept between
  // draws so that a run of such draws allocates once.
  std::vector<uint8_t> rewritten;
};
D3d8Layer& d3d8_layer();

// ---------------------------------------------------------------- accessors
ID3D11Device* d3d8_device();
ID3D11DeviceContext* d3d8_context();
IDXGISwapChain* d3d8_swap_chain();
ID3D11RenderTargetView* d3d8_backbuffer_rtv();
void* d3d8_window();
uint32_t d3d8_device_width();
uint32_t d3d8_device_height();
// The address of the device object, whether or not a device was created.
D3d8Device* d3d8_device_object();
// The device object while the created flag is set, else null.
D3d8Device* d3d8_active_device();
const uint32_t* d3d8_render_states();
const uint32_t* d3d8_stage_states(uint32_t stage);  // null for a stage above 3
const D3d8Matrix* d3d8_transform(uint32_t index);   // null from 512 up
const D3d8Light* d3d8_light(uint32_t index);        // null from 8 up
uint32_t d3d8_light_enabled(uint32_t index);        // 0 from 8 up
uint32_t d3d8_max_lights();
const D3d8Material* d3d8_material();
D3d8Resource* d3d8_stage_texture(uint32_t stage);   // null for a stage above 3
uint32_t d3d8_stream_fvf();                          // 0 when no stream buffer is set
// Palette 0-3 (palette 0 for a larger index); the first use of any palette function fills all
// four with the grey ramp.
const uint32_t* d3d8_palette(uint32_t index);
// The writable palette of a stage (SetPalette), after the same first fill.
uint32_t* d3d8_palette_mut(uint32_t index);
// Direct3D 8's starting value of a texture-stage state's operation or argument: modulate and
// select-the-first-argument on stage 0, disable after it; arguments 1 the texture, 2 the
// current colour. 0 for the states without one here.
uint32_t d3d8_default_stage_state(uint32_t stage, uint32_t state);
// Entry i of the grey ramp: 0xFF000000 | i x 0x010101.
inline uint32_t d3d8_grey_ramp(uint32_t i) { return 0xFF000000u | (i & 0xFF) * 0x010101u; }

// ---------------------------------------------------------------- publication
// Makes the device object usable: its ops pointer becomes `ops` and the created flag is set
// (the last step of a successful CreateDevice).
void d3d8_device_publish(const D3d8DeviceOps* ops);
// Clears the created flag (the device's last Release); the ops pointer stays.
void d3d8_device_unpublish();

// The whole layer back to a fresh process's state (tests). Objects the layer still holds are
// forgotten, not released: a test releases what it created first.
void d3d8_layer_reset();
