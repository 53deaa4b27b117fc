// Direct3D 8-style device layer: the Direct3D object.
#include "altgfx/d3d8/d3d8_direct3d.h"

namespace {

D3d8Result query_interface(D3d8Direct3D*, const void*, void**) { return D3D8_E_NOINTERFACE; }
uint32_t add_ref(D3d8Direct3D* d) { return static_cast<uint32_t>(d->refs.fetch_add(1) + 1); }
// The object is process-wide and never freed: its count only says how many holders there are.
uint32_t release(D3d8Direct3D* d) { return static_cast<uint32_t>(d->refs.fetch_sub(1) - 1); }

D3d8Result create_device(D3d8Direct3D*, uint32_t, uint32_t, void* focus, uint32_t, D3d8PresentParameters* params,
                         D3d8Device** out) {
  if (!params || !out) return D3D8_E_INVALIDARG;
  return d3d8_device_create(focus, params, out);
}

constexpr D3d8Direct3DOps OPS{query_interface, add_ref, release, create_device};
D3d8Direct3D g_direct3d{};

}  // namespace

D3d8Direct3D* d3d8_create_direct3d() {
  g_direct3d.refs.store(1);
  g_direct3d.ops = &OPS;
  return &g_direct3d;
}
