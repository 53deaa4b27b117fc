// Test support: scene instances of a type of a test's own, for code that asks world objects for
// their instance and changes its flags: handle (type << 16) | k resolves to head k of a block of
// 64 heads in guest memory.
#pragma once
#include <cstdint>

#include "game/scene_objects/scene_instances.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"

inline uint32_t g_test_heads = 0;
inline uint32_t resolve_test_head(uint32_t handle) {
  return g_test_heads + (handle & 0xFFFF) * static_cast<uint32_t>(sizeof(SceneInstance));
}
// Makes the heads and registers their resolver for `type`.
inline void install_test_heads(int32_t type) {
  g_test_heads = crt_calloc(64, sizeof(SceneInstance));
  InstanceInterface r{};
  r.resolver = dispatch_register_synthetic(&guest_adapter<&resolve_test_head, guest_conv_cdecl>, "test head resolver");
  register_instance_interface(type, r);
}
// The handle of head `k` of `type`.
constexpr uint32_t test_head_handle(int32_t type, uint32_t k) { return static_cast<uint32_t>(type) << 16 | k; }
