// Render lists: appending, sorting and drawing 10,000 records in each list of a view per frame,
// each record's routine reached through the dispatcher (a routine that does nothing, so the
// figure is the list machinery's own).
#include <benchmark/benchmark.h>

#include <random>

#include "app/subsystem_set.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t RECORDS = 10000;
constexpr uint32_t DEFINITION_TYPE = 5, DEFINITIONS = 64;

void bench_draw(uint32_t, uint32_t) {}
GUEST_ROUTINE_SYNTHETIC(bench_draw, cdecl);

SubsystemSetOptions list_window() {
  SubsystemSetOptions o;
  o.layout.ram_size = 32u << 20;
  return o;
}

// Definitions whose payloads carry draw-order words, so that list 0 resolves them on key ties.
void plant_definitions() {
  const uint32_t entry = crt_calloc(1, sizeof(ResourceTypeEntry));
  const uint32_t slots = crt_calloc(DEFINITIONS, sizeof(ResourceSlot));
  guest_ref<ResourceTypeEntry>(entry).capacity = DEFINITIONS;
  guest_ref<ResourceTypeEntry>(entry).slots = slots;
  for (uint32_t i = 0; i < DEFINITIONS; ++i) {
    const uint32_t payload = crt_calloc(1, 96);
    guest_write<uint32_t>(payload + DEFINITION_DRAW_ORDER, (i * 13) % 7);
    guest_ref<ResourceSlot>(slots + sizeof(ResourceSlot) * i) = {payload, 1, 0, {}};
  }
  guest_write<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * DEFINITION_TYPE, entry);
}

void BM_RenderListFrame(benchmark::State& state) {
  SubsystemSet set{list_window()};
  plant_definitions();
  const uint32_t view = create_render_view();
  const uint32_t draw = bench_draw_routine_word();
  std::mt19937 rng(11);
  std::vector<uint32_t> keys(RECORDS), defs(RECORDS);
  std::vector<float> depths(RECORDS);
  for (uint32_t i = 0; i < RECORDS; ++i) {
    keys[i] = rng() % 32;
    defs[i] = (DEFINITION_TYPE << 16) | (rng() % DEFINITIONS);
    depths[i] = static_cast<float>(rng() % 1000);
  }
  for (auto _ : state) {
    render_view_begin(view);
    for (uint32_t i = 0; i < RECORDS; ++i)
      for (uint32_t list = 0; list < RENDER_LISTS; ++list) {
        RenderListRecord& r = render_record_at(render_list_append(view, list));
        r.key = keys[i];
        r.definition = defs[i];
        r.depth = depths[i];
        r.draw = draw;
      }
    render_view_sort_lists(view);
    render_view_draw_lists(view);
  }
  state.SetItemsProcessed(state.iterations() * RECORDS * RENDER_LISTS);
  destroy_render_view(view);
}
BENCHMARK(BM_RenderListFrame)->Unit(benchmark::kMillisecond);

}  // namespace
