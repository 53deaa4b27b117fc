/*
 * Copies rendered frames into a texture that another device can open through a shared handle, with
 * a keyed mutex deciding who may touch it. The work is split into callbacks that a publisher
 * drives through one table, all acting on the same SharedFrameD3d. A texture must be created
 * before it can be acquired, and a frame is written between acquire and release. When a texture is
 * replaced, the old one can be kept until the new handle has been announced. On the way a frame
 * can also be read back and saved as a bitmap.
 */
#ifdef _WIN32
#include "renderer/win32/shared_frame_d3d.h"

#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32/com_release.h"
#include "renderer/win32/smaa_d3d.h"
#include "runtime/bmp_file.h"
#include "runtime/ports.h"

namespace {

SharedFrameD3d& self(void* user) { return *static_cast<SharedFrameD3d*>(user); }

uint64_t counter(void*) {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return uint64_t(c.QuadPart);
}

uint64_t frequency() {
  LARGE_INTEGER q;
  QueryPerformanceFrequency(&q);
  return uint64_t(q.QuadPart);
}

// The handle is only forgotten, not closed: a handle from GetSharedHandle is no NT handle and must
// not go to CloseHandle.
void release_current(SharedFrameD3d& f) {
  com_release(f.target_view);
  com_release(f.keyed_mutex);
  com_release(f.texture);
  f.handle = nullptr;
}

// The view and the mutex belong to the old texture and go first. On failure no half-made texture
// remains and the handle is null, but a retired texture is still kept.
bool create(void* user, uint32_t width, uint32_t height, bool retire) {
  SharedFrameD3d& f = self(user);
  com_release(f.target_view);
  com_release(f.keyed_mutex);
  if (retire) {
    // The window may still show it: it lives until the new texture has been announced.
    com_release(f.retired_texture);
    // There is room for one retired texture, so a second replacement before release_retired drops
    // the older one.
    f.retired_texture = f.texture;
    f.texture = nullptr;
  }
  com_release(f.texture);
  f.handle = nullptr;
  if (!f.device) return false;
  // The keyed-mutex flag is what lets the IDXGIKeyedMutex query below succeed; the render-target
  // binding is for the anti-aliasing pass, which draws into the texture.
  const D3D11_TEXTURE2D_DESC td{width, height, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
  IDXGIResource* resource = nullptr;
  HANDLE handle = nullptr;
  const bool ok = SUCCEEDED(f.device->CreateTexture2D(&td, nullptr, &f.texture)) &&
                  SUCCEEDED(f.texture->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&f.keyed_mutex))) &&
                  SUCCEEDED(f.texture->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(&resource))) &&
                  SUCCEEDED(resource->GetSharedHandle(&handle)) && handle;
  com_release(resource);
  if (!ok) {
    release_current(f);
    return false;
  }
  f.handle = handle;
  return true;
}

// With a timeout of 0 this never waits for the reader. The raw code is returned because a busy
// mutex gives WAIT_TIMEOUT (0x102), which SUCCEEDED would take for success.
uint32_t acquire(void* user) {
  SharedFrameD3d& f = self(user);
  return f.keyed_mutex ? uint32_t(f.keyed_mutex->AcquireSync(0, 0)) : uint32_t(E_FAIL);
}

// The view of source `slot` for the anti-aliasing pass, made when the slot holds another texture.
ID3D11ShaderResourceView* source_view(SharedFrameD3d& f, uint32_t slot, ID3D11Texture2D* src) {
  ID3D11ShaderResourceView*& view = f.source_views[slot];
  if (view) {
    // GetResource adds a reference, dropped right after the comparison. Comparing addresses is
    // enough, since the cached view keeps its texture alive and no new texture can get the same
    // address.
    ID3D11Resource* of = nullptr;
    view->GetResource(&of);
    const bool same = of == src;
    com_release(of);
    if (same) return view;
    com_release(view);
  }
  if (FAILED(f.device->CreateShaderResourceView(src, nullptr, &view))) view = nullptr;
  return view;
}

// The caller must hold the mutex. Without a source in the slot the texture keeps its earlier
// content, but the dump check and the flush still run.
void write(void* user, uint32_t slot, uint32_t width, uint32_t height) {
  SharedFrameD3d& f = self(user);
  ID3D11Texture2D* src = slot < SHARED_FRAME_SOURCES ? f.sources[slot] : nullptr;
  if (src && f.texture) {
    // With anti-aliasing on, the pass writes the frame from a target of the frame's size; else
    // (or when it fails) the target is copied. A target of another size (a render scale) is
    // copied over the common area.
    D3D11_TEXTURE2D_DESC sd{};
    src->GetDesc(&sd);
    // CopyResource needs equal sizes and matching formats, hence the test on all three.
    const bool same_size = sd.Width == width && sd.Height == height && sd.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    if (same_size && d3d11_smaa_wanted() &&
        d3d11_smaa_apply(source_view(f, slot, src), f.texture, &f.target_view, width, height)) {
      // written by the pass
    } else if (same_size) {
      f.ctx->CopyResource(f.texture, src);
    } else {
      // Nothing is scaled: a 1280x720 source in a 1920x1080 frame fills the top left 1280x720 and
      // leaves the rest as it was.
      const D3D11_BOX box{0, 0, 0, std::min<UINT>(sd.Width, width), std::min<UINT>(sd.Height, height), 1};
      f.ctx->CopySubresourceRegion(f.texture, 0, 0, 0, 0, src, 0, &box);
    }
  }
  present_dump(f, f.texture, int64_t(counter(nullptr)), int64_t(frequency()));
  // Sends the queued copy to the GPU before the mutex is released to the reader.
  f.ctx->Flush();
}

// Acquire and release both use key 0, so either side may take the texture next, with no forced
// turns.
bool release(void* user) {
  SharedFrameD3d& f = self(user);
  return f.keyed_mutex && SUCCEEDED(f.keyed_mutex->ReleaseSync(0));
}

void publish_handle(void* user, bool none, uint32_t width, uint32_t height) {
  SharedFrameD3d& f = self(user);
  if (f.port) f.port->present_publish_handle(none ? nullptr : f.handle, none ? 0 : width, none ? 0 : height);
}

void release_retired(void* user) { com_release(self(user).retired_texture); }

// The source views hold references to the renderer's textures, which could not be freed while the
// views remain. The dump's staging texture is released separately.
void release_all(void* user) {
  SharedFrameD3d& f = self(user);
  for (ID3D11ShaderResourceView*& v : f.source_views) com_release(v);
  com_release(f.retired_texture);
  release_current(f);
}

void bump_serial(void* user) {
  SharedFrameD3d& f = self(user);
  if (f.port) f.port->present_bump_serial();
}

void set_source(void* user, uint32_t width, uint32_t height) {
  SharedFrameD3d& f = self(user);
  if (f.port) f.port->present_set_source(width, height);
}

}  // namespace

// The table keeps the address of `f`, which must outlive it. The entries are matched by position.
PublishOps shared_frame_ops(SharedFrameD3d& f) {
  return {&f,      &counter, frequency(),      &create,      &acquire,     &write,
          &release, &publish_handle, &release_retired, &release_all, &bump_serial, &set_source};
}

void present_dump(SharedFrameD3d& f, ID3D11Texture2D* frame, int64_t now, int64_t frequency) {
  if (!f.dump.read)
    presdump_configure(f.dump, std::getenv("VEXLIN_GPU_PRESDUMP"), std::getenv("VEXLIN_GPU_PRESDUMP_FRAME"),
                       std::getenv("VEXLIN_GPU_PRESDUMP_SECS"));
  uint32_t number = 0;
  if (!frame || !presdump_due(f.dump, now, frequency, f.flip_counter, &number)) return;
  D3D11_TEXTURE2D_DESC td{};
  frame->GetDesc(&td);
  // The staging texture is kept between dumps and remade when the frame size changes. If creation
  // fails, the next due dump tries again.
  if (!f.dump_staging || f.dump_width != td.Width || f.dump_height != td.Height) {
    com_release(f.dump_staging);
    D3D11_TEXTURE2D_DESC sd{td.Width, td.Height, 1, 1, td.Format, {1, 0}, D3D11_USAGE_STAGING, 0,
                            D3D11_CPU_ACCESS_READ, 0};
    if (FAILED(f.device->CreateTexture2D(&sd, nullptr, &f.dump_staging))) return;
    f.dump_width = td.Width;
    f.dump_height = td.Height;
  }
  f.ctx->CopyResource(f.dump_staging, frame);
  D3D11_MAPPED_SUBRESOURCE m{};
  // Map waits until the GPU has finished the copy, so a dump stalls this thread for that frame.
  if (FAILED(f.ctx->Map(f.dump_staging, 0, D3D11_MAP_READ, 0, &m))) return;  // a failed map skips the dump
  // The row pitch is passed along because the driver may pad rows: 1366 pixels need 5464 bytes,
  // but the pitch can be larger. The pixels are valid only until Unmap.
  write_bytes_file(presdump_path(f.dump, number),
                   bmp_top_down_24(static_cast<const uint8_t*>(m.pData), m.RowPitch, int32_t(td.Width), int32_t(td.Height)));
  f.ctx->Unmap(f.dump_staging, 0);
}

void shared_frame_release_dump(SharedFrameD3d& f) {
  com_release(f.dump_staging);
  f.dump_width = f.dump_height = 0;
}
#endif
