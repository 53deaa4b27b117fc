/*
 * Decodes a span of push-buffer words back into values a test can compare. pushed_methods splits
 * it into method and value pairs, and pushed_draws groups those pairs into draws.
 */
#include "tests/support/pushed_draws.h"

#include "runtime/guest_memory.h"
#include "runtime/nv2a_methods.h"

std::vector<std::pair<uint32_t, uint32_t>> pushed_methods(uint32_t from, uint32_t to) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t a = from; a < to;) {
    const uint32_t h = guest_read<uint32_t>(a);
    const uint32_t method = h & 0x1FFC, n = (h >> 18) & 0x7FF;
    const bool same = (h & 0x40000000u) != 0;
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(method + (same ? 0 : 4 * i), guest_read<uint32_t>(a + 4 + 4 * i));
    a += 4 + 4 * n;
  }
  return out;
}

std::vector<PushedDraw> pushed_draws(uint32_t from, uint32_t to) {
  std::vector<PushedDraw> draws;
  for (const auto& [method, w] : pushed_methods(from, to)) {
    // A nonzero value opens a draw; zero opens none, and pairs before the first draw are skipped.
    if (method == nv2a_methods::SET_BEGIN_END && w != 0) draws.push_back({w, {}, {}});
    if (draws.empty()) continue;
    if (method == nv2a_methods::ARRAY_ELEMENT16) draws.back().indices.insert(draws.back().indices.end(), {w & 0xFFFF, w >> 16});
    if (method == nv2a_methods::ARRAY_ELEMENT32) draws.back().indices.push_back(w);
    // The top byte holds the count less one: 0x02000010 is a run of 3 vertices from vertex 16.
    if (method == nv2a_methods::DRAW_ARRAYS) draws.back().runs.push_back({w & 0xFFFFFF, (w >> 24) + 1});
  }
  return draws;
}
