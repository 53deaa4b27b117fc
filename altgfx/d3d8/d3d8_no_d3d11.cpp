// Direct3D 8-style device layer where the build has no Direct3D 11 (every platform but
// Windows): a device cannot be made, so nothing that needs one can be either. Each entry answers
// E_NOTIMPL, and CreateDevice writes its failure line.
#ifndef _WIN32
#include "altgfx/d3d8/d3d8_direct3d.h"
#include "altgfx/d3d8/d3d8_gamma.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "runtime/log.h"

D3d8Result d3d8_device_create(void*, D3d8PresentParameters*, D3d8Device**) {
  log_line("D3D8: Failed to create D3D11 device: 0x%08lX", static_cast<unsigned long>(0x80004001u));
  return D3D8_E_NOTIMPL;
}

const D3d8DeviceOps* d3d8_device_ops() { return nullptr; }

D3d8Result d3d8_create_texture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, D3d8Texture**) {
  return D3D8_E_NOTIMPL;
}
D3d8Result d3d8_create_cube_texture(uint32_t, uint32_t, uint32_t, uint32_t, D3d8Texture**) { return D3D8_E_NOTIMPL; }
D3d8Result d3d8_create_volume_texture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      D3d8VolumeTexture**) {
  return D3D8_E_NOTIMPL;
}
D3d8Result d3d8_create_vertex_buffer(uint32_t, uint32_t, uint32_t, D3d8VertexBuffer**) { return D3D8_E_NOTIMPL; }
D3d8Result d3d8_create_index_buffer(uint32_t, uint32_t, uint32_t, D3d8IndexBuffer**) { return D3D8_E_NOTIMPL; }
D3d8Result d3d8_create_image_surface(uint32_t, uint32_t, uint32_t, D3d8Surface**) { return D3D8_E_NOTIMPL; }
D3d8Surface* d3d8_wrap_surface(ID3D11Texture2D*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t, uint8_t*, uint32_t) {
  return nullptr;
}
void d3d8_texture_reupload(D3d8Resource*) {}

D3d8Result d3d8_gamma_apply(ID3D11RenderTargetView*) {
  return d3d8_gamma_state().non_identity ? D3D8_E_NOTIMPL : 1;
}
void d3d8_gamma_restore(ID3D11RenderTargetView*) {}
void d3d8_gamma_reset() {
  D3d8GammaState& g = d3d8_gamma_state();
  g.ramp_set = g.non_identity = g.applied = false;
}
#endif
