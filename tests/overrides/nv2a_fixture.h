// Fixture of the push-buffer executor suites: a guest window with the NV2A register mirror,
// the executor reset to its start state, and a recorder for the seams the tests watch.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "overrides/nv2a_pb_exec/frontend/nv2a_pb_exec.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_protocol.h"
#include "overrides/nv2a_pb_exec/nv2a_seams.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_state.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_walker.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_cpu.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/pushbuffer_writer.h"

// Texture-stage methods go to a seam, so they make a convenient probe of delivery order.
struct MethodLog {
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // (method, param)
};
MethodLog& method_log();
void record_texture_method(uint32_t method, uint32_t param);

class Nv2aTest : public GuestTest {
 protected:
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = GuestTest::layout();
    c.nv2a_mirror = true;
    return c;
  }
  void SetUp() override {
    saved_hooks_ = memory_layout_hooks();
    memory_layout_hooks().start_nv2a_thread = nullptr;  // tests start the thread themselves
    memory_layout_hooks().stop_nv2a_thread = &stop_nv2a_thread;
    GuestTest::SetUp();
    nv2a_exec_reset();
    saved_backend_ = backend_ops();
    saved_seams_ = nv2a_seams();
    set_backend_ops(nullptr);
    nv2a_seams() = Nv2aSeams{};
    nv2a_seams().texture_method = &record_texture_method;
    method_log().calls.clear();
    pb_base_ = contig_alloc_any(0x10000, 0x1000) - GUEST_CONTIG_BASE;
  }
  void TearDown() override {
    stop_nv2a_thread(1000);
    set_backend_ops(saved_backend_);
    nv2a_seams() = saved_seams_;
    GuestTest::TearDown();
    memory_layout_hooks() = saved_hooks_;
    nv2a_exec_reset();
  }
  // Walks from `from` to `to` (physical offsets) with the DMA walker.
  void walk(uint32_t from, uint32_t to) {
    nv2a_reg_write(NV2A_REG_DMA_GET, from);
    pb_walk_resync(from);
    pb_walk_dma(to);
  }
  uint32_t raw(uint32_t method) const { return nv2a_state().raw[(method >> 2) & 0x7FF]; }
  // A 640x480 32-bit colour surface in the contiguous window, set through the surface methods;
  // returns its guest address.
  uint32_t colour_surface_640x480() {
    const uint32_t a = contig_alloc_any(640 * 480 * 4, 4096);
    nv2a_method(0, 0x200, 640u << 16);
    nv2a_method(0, 0x204, 480u << 16);
    nv2a_method(0, 0x208, 0x108);
    nv2a_method(0, 0x20C, 2560);
    nv2a_method(0, 0x210, a - GUEST_CONTIG_BASE);
    return a;
  }
  // The game runtime's device record as the kick and fence hooks read it (register base, channel
  // block, fence location) at the device pointer, with the fence mirror registered; returns the
  // device's guest address.
  static uint32_t plant_d3d_device(uint32_t fence_location) {
    const uint32_t dev = contig_alloc_any(0x3000, 0x1000);
    plant<uint32_t>(D3D_DEVICE_PTR, dev);
    plant<uint32_t>(dev + DEV_REGISTER_BASE, NV2A_MIRROR_BASE);
    plant<uint32_t>(dev + DEV_CHANNEL, NV2A_CHANNEL_BLOCK);
    plant<uint32_t>(dev + DEV_FENCE_LOCATION, fence_location);
    nv2a_fence_mirror_startup();
    return dev;
  }

  ScopedEnv exec_{"VEXLIN_PB_EXEC", "1"};
  ScopedEnv mode_{"VEXLIN_PB_WALK", "dma"};
  MemoryLayoutHooks saved_hooks_;
  const BackendOps* saved_backend_ = nullptr;
  Nv2aSeams saved_seams_;
  uint32_t pb_base_ = 0;  // physical offset of a 64 KB push buffer
};
