// The anti-aliasing pass on the renderer's device (Windows): reads the published render target
// and writes the anti-aliased frame straight into the frame texture, in three full-screen passes.
// Everything is built on the first frame that needs it; a failed set-up logs its reason once and
// leaves the frames un-anti-aliased for the rest of the run. Push-buffer thread only.
#pragma once
#ifdef _WIN32
#include <d3d11.h>

#include <cstdint>

#include "renderer/shader_cache.h"
#include "renderer/smaa.h"

// What the pass needs of the renderer: its device and context, its default rasterizer state and
// the HLSL compiler behind the shader cache.
struct SmaaDevice {
  ID3D11Device* device;
  ID3D11DeviceContext* ctx;
  ID3D11RasterizerState* raster;
  ShaderCompileFn compile;
};

struct SmaaPass {
  ID3D11VertexShader* vs[3] = {};  // edge, weight, blend
  ID3D11PixelShader* ps[3] = {};
  ID3D11Buffer* constants = nullptr;
  ID3D11SamplerState* linear = nullptr;
  ID3D11SamplerState* point = nullptr;
  ID3D11Texture2D* area = nullptr;
  ID3D11ShaderResourceView* area_view = nullptr;
  ID3D11Texture2D* search = nullptr;
  ID3D11ShaderResourceView* search_view = nullptr;
  ID3D11Texture2D* edges = nullptr;
  ID3D11RenderTargetView* edges_target = nullptr;
  ID3D11ShaderResourceView* edges_view = nullptr;
  ID3D11Texture2D* blend = nullptr;
  ID3D11RenderTargetView* blend_target = nullptr;
  ID3D11ShaderResourceView* blend_view = nullptr;
  uint32_t width = 0, height = 0;  // of the edges and blend targets
  SmaaOptions options;  // the program's optional steps, read when the shaders are built
  bool unavailable = false;
  uint32_t smaa_n = 0;        // passes run
  uint64_t smaa_cpu_us = 0;   // spent issuing them
};

// The renderer's pass.
SmaaPass& smaa_pass();

// Builds shaders, constants, samplers and lookup textures on the first call; 1 when ready.
int smaa_init(SmaaPass& p, const SmaaDevice& d);
// 1 when the edges and blend targets of that size exist (made or remade here).
int smaa_targets(SmaaPass& p, const SmaaDevice& d, uint32_t width, uint32_t height);
// Logs the reason and turns the pass off for the run.
void smaa_unavailable(SmaaPass& p, const char* reason);
// Anti-aliases `colour` (w x h) into `frame`, whose render-target view `*frame_view` is made here
// when missing (its owner releases it with the texture). 1 when the frame was written, 0 when the
// caller must copy instead (setting off, no colour view, or a failure).
int smaa_apply(SmaaPass& p, const SmaaDevice& d, bool enabled, ID3D11ShaderResourceView* colour,
               ID3D11Texture2D* frame, ID3D11RenderTargetView** frame_view, uint32_t w, uint32_t h);
// Releases every object (the pass may be built again afterwards).
void smaa_release(SmaaPass& p);

// The renderer's entry for frame publication: the pass on the back end's device, on when the
// video settings ask for anti-aliasing (defined by the back end).
int d3d11_smaa_apply(ID3D11ShaderResourceView* colour, ID3D11Texture2D* frame, ID3D11RenderTargetView** frame_view,
                     uint32_t w, uint32_t h);
// Whether the video settings ask for anti-aliasing now (defined by the back end).
bool d3d11_smaa_wanted();
// The back end's HLSL compiler (D3DCompile), for passes run on another device.
ShaderCompileFn d3d11_hlsl_compiler();
#endif
