// The renderer's per-draw CPU work that does not need a device: state keys and cache look-ups of
// a draw, the frame hash of a 20,000-triangle frame, the combiner variant search, the translation
// of vertex programs into HLSL and the packing of their constants.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/combiner_setup.h"
#include "renderer/frame_hash.h"
#include "renderer/state_objects.h"
#include "renderer/vsh_hlsl.h"
#include "tests/nv2a/nv2a_vsh_programs.h"

namespace {

// The three state look-ups every draw makes, over a cache holding 600 distinct states.
void BM_DrawStateLookups(benchmark::State& st) {
  auto blend = std::make_unique<StateCache>();
  state_cache_clear(*blend);
  std::vector<RenderState> states(600);
  for (uint32_t i = 0; i < states.size(); ++i) {
    states[i].blend_enable = i & 1;
    states[i].blend_src = 0x300 + (i % 9);
    states[i].blend_dst = 0x300 + (i / 9 % 9);
    states[i].colour_mask = i;
    state_cache_insert(*blend, blend_key(states[i]), reinterpret_cast<void*>(uintptr_t(i + 1) * 16));
  }
  uint32_t i = 0;
  for (auto _ : st) {
    const RenderState& s = states[i++ % states.size()];
    benchmark::DoNotOptimize(state_cache_lookup(*blend, blend_key(s)));
    benchmark::DoNotOptimize(depth_stencil_key(s, true));
  }
}
BENCHMARK(BM_DrawStateLookups);

// The frame hash of the raster benchmark's frame size: 20,000 triangles in 200 draws.
void BM_FrameHash20kTriangles(benchmark::State& st) {
  std::vector<GpuVertex> v(300);
  std::mt19937 rng(7);
  for (GpuVertex& x : v) {
    x.x = float(rng() % 640), x.y = float(rng() % 480), x.diffuse = rng(), x.u = float(rng() % 256);
    x.rhw = 1.0f;
  }
  auto fh = std::make_unique<FrameHashState>();
  frame_hash_clear(*fh);
  RenderState s{};
  for (auto _ : st) {
    for (int d = 0; d < 200; ++d) frame_hash_draw(*fh, v.data(), 300, nullptr, 0, s);
    benchmark::DoNotOptimize(fh->draw_hash);
    fh->draws = 0;
  }
  st.SetItemsProcessed(st.iterations() * 20000);
}
BENCHMARK(BM_FrameHash20kTriangles)->Unit(benchmark::kMicrosecond);

// The worst variant search: a full cache and a program it does not hold.
void BM_CombinerVariantMiss(benchmark::State& st) {
  auto c = std::make_unique<RcVariantCache>();
  *c = {};
  for (uint32_t n = 0; n < RC_VARIANT_SLOTS; ++n) {
    CombinerBlock b{};
    b.words[RC_COLOUR_IN] = n;
    uint32_t slot;
    rc_variant_claim(*c, rc_variant_key(b, 0), &slot);
    c->shaders[slot] = reinterpret_cast<void*>(uintptr_t(n + 1) * 16);
  }
  CombinerBlock miss{};
  miss.words[RC_COLOUR_IN] = 9999;
  for (auto _ : st) benchmark::DoNotOptimize(rc_variant_find(*c, rc_variant_key(miss, 0)));
}
BENCHMARK(BM_CombinerVariantMiss);

// Translating the game's four known programs with the attributes of their batches (done once per
// program and then kept; a new program costs this once before its compile).
void BM_TranslateKnownPrograms(benchmark::State& st) {
  struct Known {
    std::vector<VshInstruction> program;
    VshHlslInputs inputs;
  };
  const uint32_t a1[] = {0, 1, 2}, a2[] = {0, 1}, a3[] = {0, 3, 4, 9, 10, 11, 12}, a4[] = {0, 2, 4, 5};
  const Known known[] = {{vshp::program_lit_texture(), vsh_hlsl_inputs(a1, 3)},
                         {vshp::program_displaced(), vsh_hlsl_inputs(a2, 2)},
                         {vshp::program_screen_space(), vsh_hlsl_inputs(a3, 7)},
                         {vshp::program_blend(), vsh_hlsl_inputs(a4, 4)}};
  std::string text, why;
  size_t instructions = 0;
  for (auto _ : st)
    for (const Known& k : known) {
      vsh_program_hlsl(k.program.data(), uint32_t(k.program.size()), k.inputs, false, true, text, why);
      benchmark::DoNotOptimize(text.data());
      instructions += k.program.size();
    }
  st.SetItemsProcessed(int64_t(instructions));
}
BENCHMARK(BM_TranslateKnownPrograms)->Unit(benchmark::kMicrosecond);

// The per-batch constant block of a program batch (the whole constant memory and the fog words).
void BM_PackProgramConstants(benchmark::State& st) {
  static float c[192][4];
  for (int i = 0; i < 192; ++i) c[i][0] = c[i][1] = c[i][2] = c[i][3] = float(i);
  auto v = std::make_unique<VshConstants>();
  for (auto _ : st) {
    pack_vsh_constants({c, 1.0f, 1.0f, 0.5f, 0.25f, 0x804, 1, true}, *v);
    benchmark::DoNotOptimize(v->c[191][3]);
  }
}
BENCHMARK(BM_PackProgramConstants);

// The sampler look-up of the four combiner stages over a cache of 200 distinct samplers.
void BM_SamplerLookups(benchmark::State& st) {
  auto cache = std::make_unique<StateCache>();
  state_cache_clear(*cache);
  std::vector<StageDesc> stages(200);
  for (uint32_t i = 0; i < stages.size(); ++i) {
    stages[i].address_u = 1 + i % 3;
    stages[i].address_v = 1 + i / 3 % 3;
    stages[i].filter = i * 0x01010000u;
    state_cache_insert(*cache, sampler_key(stages[i], 1), reinterpret_cast<void*>(uintptr_t(i + 1) * 16));
  }
  uint32_t i = 0;
  for (auto _ : st)
    for (int k = 0; k < 4; ++k) benchmark::DoNotOptimize(state_cache_lookup(*cache, sampler_key(stages[i++ % 200], 1)));
}
BENCHMARK(BM_SamplerLookups);

}  // namespace
