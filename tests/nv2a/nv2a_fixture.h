// Fixture of the push-buffer executor suites: a guest window with the NV2A register mirror,
// the NV2A and the CPU back end in the test's set (reset to their start state, not started) with
// their ports provided, and a recorder of the texture-stage methods delivered.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/nv2a_subsystem.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_cpu.h"
#include "runtime/ports.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/pushbuffer_writer.h"

// Texture-stage methods are watched by a test probe, so they make a convenient probe of delivery
// order.
struct MethodLog {
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // (method, param)
};
MethodLog& method_log();
void record_texture_method(uint32_t method, uint32_t param);

// The NV2A and the CPU back end, in the program's order.
std::span<const Subsystem* const> nv2a_subsystems();
// Publishes the NV2A's ports with `backend` as the back end (null: the CPU back end), `scanout` as
// the frame window the executor feeds and `present` as the window the back end publishes to (null:
// none).
void provide_nv2a_ports(const BackendOps* backend = nullptr, const ScanoutPort* scanout = nullptr,
                        const PresentPort* present = nullptr);
// A back end that takes every batch to `draw` (the GPU path) with its dynamic buffers ready and
// the other GPU paths not; its clear and flip are the given ones or the CPU back end's.
BackendOps recording_backend(void (*draw)(const TargetAndState*, const GpuDrawBatch*),
                             uint32_t (*clear)(const TargetAndState*, uint32_t, uint32_t, uint32_t) = nullptr,
                             void (*flip)() = nullptr);

// Writes one frame from `start`: a 640x480 32-bit colour surface at physical `surface_offset`
// (pitch 2560), a clear to 0xFF000080, one triangle of screen positions (two floats a vertex) from
// `vertices`, and a flip. Returns the end of the words.
uint32_t write_clear_triangle_flip(uint32_t start, uint32_t surface_offset, uint32_t vertices);

class Nv2aTest : public GuestTest {
 protected:
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = GuestTest::layout();
    c.nv2a_mirror = true;
    return c;
  }
  // The NV2A and the CPU back end, reset by the test's set (and again by reset_subsystem_set()),
  // not started: each test drives the stages it needs.
  std::vector<const Subsystem*> subsystems() const override {
    return {nv2a_subsystems().begin(), nv2a_subsystems().end()};
  }
  bool start_subsystems() const override { return false; }
  void SetUp() override {
    GuestTest::SetUp();
    saved_ports_ = ports();
    provide_nv2a_ports();
    nv2a_test_probes() = Nv2aTestProbes{};
    nv2a_test_probes().texture_method = &record_texture_method;
    method_log().calls.clear();
    pb_base_ = contig_alloc_any(0x10000, 0x1000) - GUEST_CONTIG_BASE;
  }
  void TearDown() override {
    stop_subsystems(nv2a_subsystems());
    provide_ports({}, &saved_ports_);
    nv2a_test_probes() = Nv2aTestProbes{};
    GuestTest::TearDown();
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
    plant<uint32_t>(D3D_DEVICE_POINTER, dev);
    plant<uint32_t>(dev + DEV_REGISTER_BASE, NV2A_MIRROR_BASE);
    plant<uint32_t>(dev + DEV_CHANNEL, NV2A_CHANNEL_BLOCK);
    plant<uint32_t>(dev + DEV_FENCE_LOCATION, fence_location);
    nv2a_fence_mirror_startup();
    return dev;
  }

  ScopedEnv exec_{"VEXLIN_PB_EXEC", "1"};
  ScopedEnv mode_{"VEXLIN_PB_WALK", "dma"};
  Ports saved_ports_;
  uint32_t pb_base_ = 0;  // physical offset of a 64 KB push buffer
};
