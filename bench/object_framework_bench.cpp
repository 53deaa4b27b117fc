// Object framework throughput: create/resolve/message/destroy of 10^5 objects, and the per-tick
// update of 2,000 live objects with timers and tick callbacks.
#include <benchmark/benchmark.h>

#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_window.h"
#include "sdk/crt/crt_heap.h"
#include "app/subsystem_set.h"

namespace {

// The first word of the message record is its id. MSG_CONSTRUCT and MSG_INIT copy the first word
// of data into the body, and 0x100 adds one to that same word; data may be null, in which case
// nothing is copied.
uint32_t bench_handler(uint32_t /*record*/, uint32_t body, uint32_t /*state*/, uint32_t message, uint32_t data,
                       uint32_t /*now*/) {
  const uint32_t id = guest_read<uint32_t>(message);
  if ((id == MSG_CONSTRUCT || id == MSG_INIT) && data) guest_write<uint32_t>(body, guest_read<uint32_t>(data));
  else if (id == 0x100) guest_ref<uint32_t>(body) += 1;
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(bench_handler, cdecl);

// Sums elapsed time in the body's second word, so it does not disturb the first, which
// bench_handler writes.
uint32_t bench_tick(uint32_t /*record*/, uint32_t body, uint32_t /*now*/, uint32_t elapsed, float /*step*/) {
  guest_ref<uint32_t>(body + 4) += elapsed;
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(bench_tick, cdecl);

SubsystemSetOptions world_window() {
  SubsystemSetOptions o;
  o.layout.ram_size = 32u << 20;
  return o;
}

// The set is the first member, so guest memory is up before the constructor body writes to it, and
// is torn down only after the destructor body has released the pools.
struct World {
  SubsystemSet set{world_window()};
  World() {
    object_framework_reset();
    frame_loop_reset();
    guest_write<float>(INVERSE_EPSILON_ADDR, 0.001f);
    init_object_store();
    clear_handle_cache();
    const uint32_t reg = group_registry_storage(2);
    std::memset(g2h(reg), 0, sizeof(ClassRegistry));
    // Four slots match the i & 3 by which both benchmarks pick a class; a wider mask there needs
    // more slots registered here.
    guest_ref<ClassRegistry>(reg).slot_count = 4;
    for (uint32_t slot = 0; slot < 4; ++slot) {
      ClassTraits traits;
      traits.body_size = 64;
      traits.handler = bench_handler_routine_word();
      register_class(reg, slot, class_descriptor_storage(2, slot), traits);
    }
    install_class_registry(2, reg);
    dispatch_build_flat();
    record = crt_calloc(16, 1);
  }
  ~World() {
    release_every_class_pool();
    object_framework_reset();
  }
  uint32_t record = 0;
};

void BM_CreateResolveMessageDestroy(benchmark::State& state) {
  World w;
  constexpr int kObjects = 100000;
  constexpr int kBatch = 1000;
  // Working in batches keeps at most 1,000 of these objects alive at once: 100 batches make up the
  // 100,000 of one iteration.
  uint32_t handles[kBatch];
  for (auto _ : state) {
    for (int done = 0; done < kObjects; done += kBatch) {
      for (int i = 0; i < kBatch; ++i) {
        guest_write<uint32_t>(w.record, static_cast<uint32_t>(i));
        handles[i] = create_object(2, static_cast<uint32_t>(i & 3), w.record, 4);
      }
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(resolve_cached(handles[i]));
      for (int i = 0; i < kBatch; ++i) send_message(0x100, 0, handles[i], 0, 0);
      for (int i = 0; i < kBatch; ++i) destroy_object(handles[i]);
      // The clock moves once per batch, so one iteration advances it by 100 x 33 = 3,300 ms.
      game_clock_ms() += 33;
      update_all_objects();  // unlinks the destroyed slots for reuse
    }
  }
  // An item is one object's whole life, including its share of the update pass, not a single call.
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_CreateResolveMessageDestroy)->Unit(benchmark::kMillisecond);

void BM_UpdateAllObjects2000(benchmark::State& state) {
  World w;
  for (int i = 0; i < 2000; ++i) {
    guest_write<uint32_t>(w.record, static_cast<uint32_t>(i));
    const uint32_t h = create_object(2, static_cast<uint32_t>(i & 3), w.record, 4);
    // A resolved handle is the address of the body; the header lies INSTANCE_HEADER_SIZE bytes
    // before it.
    InstanceHeader& hdr = guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE);
    hdr.tick = bench_tick_routine_word();
    // Every third object (i = 0, 3, ... 1998, 667 in all) gets a timer of 1,000,000 ms, about
    // 30,303 steps of 33 ms; the other 1,333 get -1.
    hdr.timer_ms = (i % 3 == 0) ? 1000000 : -1;
  }
  for (auto _ : state) {
    game_clock_ms() += 33;
    update_all_objects();
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_UpdateAllObjects2000)->Unit(benchmark::kMicrosecond);

}  // namespace
