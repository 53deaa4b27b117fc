// Cost of an indirect guest call through the dispatcher (flat array) against a plain indirect
// call of the same typed function.
#include <benchmark/benchmark.h>


#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_window.h"
#include "app/subsystem_set.h"
#include "bench/path_over_anchor.h"

namespace {

uint32_t add2(uint32_t a, uint32_t b) { return a + b; }
GUEST_ROUTINE(0x00120000, add2, cdecl);
GUEST_ROUTINE(0x00010000, add2, cdecl);  // widens the flat array to a game-sized span

struct Window {
  Window() { dispatch_build_flat(); }
  SubsystemSet set;
};

void BM_GuestCallThroughDispatcher(benchmark::State& state) {
  Window w;
  uint32_t acc = 0;
  for (auto _ : state) {
    acc = guest_call(0x00120000, guest_conv_cdecl, acc, 1u);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_GuestCallThroughDispatcher);

// What translated code does for an indirect call: its arguments are already on the guest stack;
// it pushes the return address and transfers through the dispatcher.
void BM_GuestDispatchArgumentsInPlace(benchmark::State& state) {
  Window w;
  GuestRegisters& r = guest_regs();
  const uint32_t esp = r.esp;
  guest_write<uint32_t>(esp - 8, 1u);
  guest_write<uint32_t>(esp - 4, 2u);
  for (auto _ : state) {
    r.esp = esp - 12;
    guest_write<uint32_t>(r.esp, GUEST_HOST_RETURN);
    guest_dispatch(0x00120000);
    benchmark::DoNotOptimize(r.eax);
  }
  r.esp = esp;
}
BENCHMARK(BM_GuestDispatchArgumentsInPlace);

void BM_DispatchLookupOnly(benchmark::State& state) {
  Window w;
  uint32_t addr = 0x00120000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(addr);
    benchmark::DoNotOptimize(dispatch_lookup(addr));
  }
}
BENCHMARK(BM_DispatchLookupOnly);

void BM_PlainIndirectCall(benchmark::State& state) {
  uint32_t (*volatile fn)(uint32_t, uint32_t) = &add2;
  uint32_t acc = 0;
  for (auto _ : state) {
    acc = fn(acc, 1u);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_PlainIndirectCall);

// guest_call against its anchor, a plain indirect call of the same function, block by block
// (path_over_anchor.h): the counter `ratio` is guest_call's time over the plain call's (the goal
// is at most 3). The second form registers host overrides below and above the target, as the
// program's start-up does (the graphics runtime's and the game routines' overrides lie among the
// game's code): a call between them must still find that its own address has none.
void guest_call_over_plain_call(benchmark::State& state) {
  uint32_t (*volatile fn)(uint32_t, uint32_t) = &add2;
  constexpr uint32_t kBlock = 4096;
  uint32_t acc = 0;
  path_over_anchor_blocks(
      state, kBlock,
      [&](uint32_t) {
        for (uint32_t i = 0; i < kBlock; ++i) {
          acc = guest_call(0x00120000, guest_conv_cdecl, acc, 1u);
          benchmark::DoNotOptimize(acc);
        }
      },
      [&](uint32_t) {
        for (uint32_t i = 0; i < kBlock; ++i) {
          acc = fn(acc, 1u);
          benchmark::DoNotOptimize(acc);
        }
      });
}

void BM_GuestCallOverPlainCall(benchmark::State& state) {
  Window w;
  guest_call_over_plain_call(state);
}
BENCHMARK(BM_GuestCallOverPlainCall);

void BM_GuestCallOverPlainCall_OverridesAround(benchmark::State& state) {
  Window w;
  const GuestRoutine add2_routine = dispatch_lookup(0x00120000);
  const uint32_t overrides[] = {0x00011000, 0x00110000, 0x0011F000, 0x00121000, 0x00150000, 0x00160000};
  for (uint32_t addr : overrides) host_override_register(addr, add2_routine, "bench_override");
  guest_call_over_plain_call(state);
  for (uint32_t addr : overrides) host_override_unregister(addr);
}
BENCHMARK(BM_GuestCallOverPlainCall_OverridesAround);

}  // namespace
