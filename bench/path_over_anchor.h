// A path against its anchor in one benchmark run on one thread: a block of each in turn, so that
// both see the same core, clock and load. Each side's figure is its fastest block (a block the
// scheduler interrupted only looks slower). Sets the counters `ratio` (the path's time over the
// anchor's), `path_ns` and `anchor_ns` (per item of a block).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

// `path(k)` and `anchor(k)` each run the k-th block of `items` items.
template <class Path, class Anchor>
void path_over_anchor_blocks(benchmark::State& state, uint32_t items, Path path, Anchor anchor) {
  using Clock = std::chrono::steady_clock;
  Clock::duration best_path = Clock::duration::max(), best_anchor = Clock::duration::max();
  uint32_t block = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    path(block);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    anchor(block);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    best_path = std::min(best_path, t1 - t0);
    best_anchor = std::min(best_anchor, t2 - t1);
    ++block;
  }
  const double path_ns = std::chrono::duration<double, std::nano>(best_path).count() / items;
  const double anchor_ns = std::chrono::duration<double, std::nano>(best_anchor).count() / items;
  state.counters["ratio"] = anchor_ns > 0 ? path_ns / anchor_ns : 0.0;
  state.counters["path_ns"] = path_ns;
  state.counters["anchor_ns"] = anchor_ns;
}
