// Test support: the draws the graphics runtime wrote to the push buffer between two write
// positions (no wrap in between), as the push buffer carries them.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

// One draw: its primitive and the indices sent (base vertex added) or, for a plain draw, the first
// vertex and count of each run.
struct PushedDraw {
  uint32_t primitive = 0;
  std::vector<uint32_t> indices;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
};
std::vector<PushedDraw> pushed_draws(uint32_t from, uint32_t to);
// Every (method, value) pair written between the two positions, in order.
std::vector<std::pair<uint32_t, uint32_t>> pushed_methods(uint32_t from, uint32_t to);
