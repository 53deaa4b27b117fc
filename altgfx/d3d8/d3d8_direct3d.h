// Direct3D 8-style device layer: a Direct3D 8-style programming interface (a Direct3D object,
// one device, its resources) carried out with Direct3D 11. Its only door is d3d8_create_direct3d,
// which nothing in the system calls: a device exists only after a caller has called it and then
// the CreateDevice slot of the object it returns. Where the build has no Direct3D 11 (Linux),
// CreateDevice fails with E_NOTIMPL and its failure line.
#pragma once
#include <atomic>
#include <cstdint>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_types.h"

struct D3d8Direct3D;
struct D3d8Direct3DOps {
  D3d8Result (*QueryInterface)(D3d8Direct3D*, const void* iid, void** out);
  uint32_t (*AddRef)(D3d8Direct3D*);
  uint32_t (*Release)(D3d8Direct3D*);
  D3d8Result (*CreateDevice)(D3d8Direct3D*, uint32_t adapter, uint32_t device_type, void* focus_window,
                             uint32_t behaviour, D3d8PresentParameters* params, D3d8Device** out);
};
struct D3d8Direct3D {
  const D3d8Direct3DOps* ops;
  std::atomic<int32_t> refs;
};

// Sets the object's reference count to 1 and its ops pointer, and returns it (again: re-arms the
// same object).
D3d8Direct3D* d3d8_create_direct3d();

// CreateDevice's work after its argument checks (the platform's).
D3d8Result d3d8_device_create(void* focus_window, D3d8PresentParameters* params, D3d8Device** out);
// The device's table of operations (the platform's; null where there is no Direct3D 11).
const D3d8DeviceOps* d3d8_device_ops();
