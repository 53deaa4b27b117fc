// The Direct3D 11 side of frame publication: the shared texture with its keyed mutex and legacy
// shared handle on the renderer's device, the copy of the chosen render target into it, the
// presented-frame dump, and the hand-over to the window through the present port's setters.
// Push-buffer thread only.
#pragma once
#ifdef _WIN32
#include <cstdint>

#include "renderer/frame_publish.h"
#include "renderer/renderer_dumps.h"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;
struct ID3D11RenderTargetView;
struct ID3D11ShaderResourceView;
struct IDXGIKeyedMutex;
struct PresentPort;

constexpr uint32_t SHARED_FRAME_SOURCES = 8;

struct SharedFrameD3d {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  ID3D11Texture2D* texture = nullptr;
  IDXGIKeyedMutex* keyed_mutex = nullptr;
  void* handle = nullptr;  // legacy shared handle of the texture
  ID3D11RenderTargetView* target_view = nullptr;  // made by the anti-aliasing pass, released here
  ID3D11Texture2D* retired_texture = nullptr;
  // The colour texture of each render-target slot, set by the flip before publishing.
  ID3D11Texture2D* sources[SHARED_FRAME_SOURCES] = {};
  // The shader-resource view the anti-aliasing pass reads each source through, made once per
  // texture (the view holds its texture, so the pointer stays that texture's).
  ID3D11ShaderResourceView* source_views[SHARED_FRAME_SOURCES] = {};
  // Where the handle, serial and source size go (the window's side).
  const PresentPort* port = nullptr;
  // Presented-frame dumps (VEXLIN_GPU_PRESDUMP): the renderer's flip counter, set by the flip,
  // names the files.
  PresDump dump = {};
  ID3D11Texture2D* dump_staging = nullptr;
  uint32_t dump_width = 0, dump_height = 0;
  uint32_t flip_counter = 0;
};

// The publication's device operations over `f` (`f` must outlive them).
PublishOps shared_frame_ops(SharedFrameD3d& f);
// Copies the published frame into the dump file when one is due (`now` in performance-counter
// ticks of `frequency`).
void present_dump(SharedFrameD3d& f, ID3D11Texture2D* frame, int64_t now, int64_t frequency);
// Releases the dump's staging texture (the shared frame itself goes through `unpublish_frame`).
void shared_frame_release_dump(SharedFrameD3d& f);
#endif
