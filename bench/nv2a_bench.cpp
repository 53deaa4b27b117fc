// Push-buffer executor costs: methods per second through the DMA walker and method dispatch for
// a buffer of state methods, and the round trip of one kick handed to the push-buffer thread.
#include <benchmark/benchmark.h>

#include "bench/nv2a_bench_setup.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

namespace {

void pb_put(uint32_t& pos, uint32_t w) {
  guest_write<uint32_t>(GUEST_CONTIG_BASE | pos, w);
  pos += 4;
}
constexpr uint32_t header(uint32_t method, uint32_t count) { return (count << 18) | method; }

bool walk_switches() {
  plat::env_set("VEXLIN_PB_EXEC", "1");
  plat::env_set("VEXLIN_PB_WALK", "dma");
  env_switches_reset();
  return true;
}

struct Window {
  bool switches = walk_switches();
  Nv2aBenchWindow window{32, true};
};

// 4096 headers of 8 render-state words each (blend, alpha and depth state, 0x33C-0x358).
void BM_WalkAndDispatchStateMethods(benchmark::State& state) {
  Window w;
  const uint32_t start = contig_alloc_any(4096 * 9 * 4 + 0x1000, 0x1000) - GUEST_CONTIG_BASE;
  uint32_t pos = start;
  for (uint32_t h = 0; h < 4096; ++h) {
    pb_put(pos, header(0x33C, 8));
    for (uint32_t i = 0; i < 8; ++i) pb_put(pos, 0x200 + ((h + i) & 7));
  }
  for (auto _ : state) {
    nv2a_reg_write(NV2A_REG_DMA_GET, start);
    pb_walk_resync(start);
    pb_walk_dma(pos);
    benchmark::DoNotOptimize(nv2a_state().depth_func);
  }
  state.SetItemsProcessed(state.iterations() * 4096 * 8);
}
BENCHMARK(BM_WalkAndDispatchStateMethods);

// One KickOff with the gate word set: PUT handed over, the thread woken, GET awaited.
void BM_KickRoundTrip(benchmark::State& state) {
  Window w;
  nv2a_register_overrides();
  const uint32_t dev = contig_alloc_any(0x3000, 0x1000);
  guest_write<uint32_t>(D3D_DEVICE_POINTER, dev);
  guest_write<uint32_t>(D3D_KICK_GATE, 1);
  guest_write<uint32_t>(dev + DEV_REGISTER_BASE, NV2A_MIRROR_BASE);
  guest_write<uint32_t>(dev + DEV_CHANNEL, NV2A_CHANNEL_BLOCK);
  const uint32_t start = contig_alloc_any(0x10000, 0x1000) - GUEST_CONTIG_BASE;
  const uint32_t end = start + 0x10000 - 32;
  nv2a_reg_write(NV2A_REG_DMA_PUT, start);
  nv2a_reg_write(NV2A_REG_DMA_GET, start);
  start_nv2a_thread();
  uint32_t pos = start, value = 0;
  for (auto _ : state) {
    if (pos + 12 > end) {
      pb_put(pos, start | 1);  // jump back to the start of the ring
      pos = start;
    }
    pb_put(pos, header(0x1D90, 1));
    pb_put(pos, ++value);
    guest_write<uint32_t>(dev + DEV_PUT, GUEST_CONTIG_BASE | pos);
    guest_write<uint32_t>(dev + DEV_FLAGS, 0);
    guest_call(0x155730, guest_conv_thiscall, dev);
  }
  stop_nv2a_thread(1000);
  state.counters["forced"] = static_cast<double>(nv2a_stats().forced_catch_ups.load());
}
BENCHMARK(BM_KickRoundTrip)->UseRealTime();

}  // namespace
