// Texture and combiner costs per pixel: point and bilinear sampling of a swizzled texture, S3TC
// fetches through the block cache, the whole-texture decode of a 256x256 texture by its table
// path and texel by texel, the rasteriser's four-pixel bilinear sample, and one pixel of a two-stage combiner set-up.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/nv2a_bench_setup.h"
#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/pixels/nv2a_texture_decode.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

namespace {

constexpr uint32_t SIZE = 256;

// Guest RAM with a 256x256 texture of random bytes in the contiguous window.
struct TextureWindow {
  Nv2aBenchWindow window{16};
  uint32_t texels = 0;
  explicit TextureWindow(uint32_t format) {
    texels = contig_alloc_any(SIZE * SIZE * 4, 4096);
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < SIZE * SIZE; ++i) guest_write<uint32_t>(texels + 4 * i, rng());
    texture_method(0x1B00, texels - GUEST_CONTIG_BASE);
    texture_method(0x1B04, format << 8 | 8u << 20 | 8u << 24 | 1u << 16);
    texture_method(0x1B08, 0x0101);  // wrap
  }
};

// One pass over a 256x256 screen area with the texture scaled by 1.37: format range(0), point
// sampling (range(1) = 0) or bilinear (1).
void BM_Sample(benchmark::State& state) {
  TextureWindow w(static_cast<uint32_t>(state.range(0)));
  texture_method(0x1B14, state.range(1) ? 0x02000000u : 0u);
  for (auto _ : state) {
    float acc = 0;
    for (uint32_t y = 0; y < SIZE; ++y) {
      for (uint32_t x = 0; x < SIZE; ++x) {
        float out[4];
        sample_stage(0, 0, static_cast<float>(x) * 1.37f / SIZE, static_cast<float>(y) * 1.37f / SIZE, out);
        acc += out[0] + out[3];
      }
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(BM_Sample)->Args({0x06, 0})->Args({0x06, 1})->Args({0x0F, 1});

// The rasteriser's four-pixel bilinear sample of a swizzled A8R8G8B8 texture at perspective
// quotients s / q, t / q, through a sampler prepared once: the same pass, four pixels of a row at
// a time, q varying along the row (items are pixels). range(0): the address mode of both axes
// (1: wrapped, read through the direct view; 3: clamped, through the clamped view); range(1):
// the 256-bit kernels (1) or the SSE2 ones (0). The texture is scaled by 1.37 texels a pixel, or
// in the magnified pass by 1 / 16 (a texel over 16 x 16 pixels, so most fours of pixels read one
// texel cell).
void sample_four_over(benchmark::State& state, float texels_per_pixel) {
  TextureWindow w(0x06);
  const uint32_t mode = static_cast<uint32_t>(state.range(0));
  texture_method(0x1B08, mode << 8 | mode);
  texture_method(0x1B14, 0x02000000u);
  if (lanes_use_avx2(state.range(1) != 0) != (state.range(1) != 0)) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  const StageSampler sampler = sampler_for_stage(0, 0);
  lanes_use_avx2(true);
  const F4 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  const float scale = texels_per_pixel / SIZE;
  for (auto _ : state) {
    F4 acc = _mm_setzero_ps();
    for (uint32_t y = 0; y < SIZE; ++y) {
      const F4 t = f4(static_cast<float>(y) * texels_per_pixel / SIZE);
      for (uint32_t x = 0; x < SIZE; x += 4) {
        const F4 px = f4(static_cast<float>(x)) + lane;
        const F4 q = f4(1.0f) + px * f4(1.0f / 1024.0f);
        F4 out[4];
        sampler_sample4_over(sampler, px * f4(scale) * q, t * q, q, 15, out);
        acc = acc + out[0] + out[3];
      }
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
void BM_SampleFourOver(benchmark::State& state) { sample_four_over(state, 1.37f); }
void BM_SampleFourOverMagnified(benchmark::State& state) { sample_four_over(state, 1.0f / 16.0f); }
BENCHMARK(BM_SampleFourOver)->ArgsProduct({{1, 3}, {0, 1}});
BENCHMARK(BM_SampleFourOverMagnified)->ArgsProduct({{1, 3}, {0, 1}});

void BM_DecodeWholeTexture(benchmark::State& state) {
  const uint32_t format = static_cast<uint32_t>(state.range(0));
  TextureWindow w(format);
  const StageDesc d{w.texels, SIZE, SIZE, 0, format, 0, 0, 1, 0, w.texels, 0};
  std::vector<uint32_t> out(SIZE * SIZE);
  for (auto _ : state) benchmark::DoNotOptimize(decode_swizzled_fast(&d, out.data()));
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
// 0x06 and 0x0B take the table path; 0x04 (A4R4G4B4) and 0x0C (DXT1) go texel by texel.
BENCHMARK(BM_DecodeWholeTexture)->Arg(0x06)->Arg(0x0B)->Arg(0x04)->Arg(0x0C);

void BM_CombinerPixel(benchmark::State& state) {
  // Stage 0: spare 0 = diffuse x texture 0; stage 1: spare 0 = spare 0 x constant + specular;
  // final: spare 0 with the fog sum.
  CombinerBlock b{};
  b.words[RC_CONTROL] = 2 | 0x1000;
  b.words[RC_STAGE_PROGRAM] = 1;
  b.words[RC_COLOUR_IN] = 4u << 24 | 8u << 16;
  b.words[RC_COLOUR_OUT] = 12u << 4;
  b.words[RC_ALPHA_IN] = (4u | 0x10) << 24 | (8u | 0x10) << 16;
  b.words[RC_ALPHA_OUT] = 12u << 4;
  b.words[RC_COLOUR_IN + 1] = 12u << 24 | 1u << 16 | 5u << 8 | 0x20u;
  b.words[RC_COLOUR_OUT + 1] = 12u << 8;
  b.words[RC_CONST0 + 1] = 0x80C0A060;
  b.words[RC_FINAL0] = 3u << 24 | 12u << 16 | 14u << 8;
  b.words[RC_FINAL1] = (12u | 0x10) << 8;
  float diffuse[4] = {0.3f, 0.6f, 0.9f, 0.5f}, specular[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  float fog[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  float textures[4][4] = {{0.2f, 0.4f, 0.6f, 0.2f}};
  float out[4];
  for (auto _ : state) {
    diffuse[0] += 1e-7f;
    benchmark::DoNotOptimize(nv2a_rc_eval(b, diffuse, specular, fog, textures, out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CombinerPixel);

// Four pixels through a decoded program, by its plan or the general evaluation. range(0): the
// program (0: diffuse x texture 0; 1: then x texture 1; 2: BM_CombinerPixel's, with a sum, a
// constant and the final combiner's fog; 3: diffuse x texture 0 plus specular, passed through
// the final combiner as its B, as a level's lit surfaces are drawn); range(1): 1 for the plan,
// 0 for the general path.
void BM_CombinerQuad(benchmark::State& state) {
  CombinerBlock b{};
  b.words[RC_STAGE_PROGRAM] = 1 | 1 << 5;
  b.words[RC_COLOUR_IN] = 4u << 24 | 8u << 16;
  b.words[RC_COLOUR_OUT] = 12u << 4;
  b.words[RC_ALPHA_IN] = (4u | 0x10) << 24 | (8u | 0x10) << 16;
  b.words[RC_ALPHA_OUT] = 12u << 4;
  b.words[RC_CONTROL] = 1;
  if (state.range(0) == 1) {
    b.words[RC_CONTROL] = 2;
    b.words[RC_COLOUR_IN + 1] = 12u << 24 | 9u << 16;
    b.words[RC_COLOUR_OUT + 1] = 12u << 4;
    b.words[RC_ALPHA_IN + 1] = (12u | 0x10) << 24 | (9u | 0x10) << 16;
    b.words[RC_ALPHA_OUT + 1] = 12u << 4;
  } else if (state.range(0) == 2) {
    b.words[RC_CONTROL] = 2 | 0x1000;
    b.words[RC_COLOUR_IN + 1] = 12u << 24 | 1u << 16 | 5u << 8 | 0x20u;
    b.words[RC_COLOUR_OUT + 1] = 12u << 8;
    b.words[RC_CONST0 + 1] = 0x80C0A060;
    b.words[RC_FINAL0] = 3u << 24 | 12u << 16 | 14u << 8;
    b.words[RC_FINAL1] = (12u | 0x10) << 8;
  } else if (state.range(0) == 3) {
    b.words[RC_FINAL0] = 0x20u << 24 | 14u << 16;  // A one (zero inverted), B spare 0 + specular
    b.words[RC_FINAL1] = (12u | 0x10) << 8;        // G spare 0's alpha
  }
  RcProgram p;
  nv2a_rc_decode(b, p);
  const bool plan = state.range(1) != 0;
  if (plan && p.plan.kind == 0) {
    state.SkipWithError("no plan");
    return;
  }
  F4 diffuse[4], specular[4], fog[4], textures[4][4], out[4];
  for (int k = 0; k < 4; ++k) {
    diffuse[k] = _mm_set_ps(0.3f, 0.6f, 0.9f, 0.5f) + f4(0.01f * k);
    specular[k] = _mm_set_ps(0.2f, 0.4f, 0.6f, 0.8f) - f4(0.01f * k);
    fog[k] = f4(0.1f * static_cast<float>(k + 1));
    for (int j = 0; j < 4; ++j) textures[j][k] = _mm_set_ps(0.2f, 0.4f, 0.6f, 0.8f) * f4(0.2f * static_cast<float>(j + k));
  }
  for (auto _ : state) {
    diffuse[0] = diffuse[0] + f4(1e-7f);
    if (plan) nv2a_rc_run4(p, diffuse, specular, fog, textures, out);
    else nv2a_rc_run4_general(p, diffuse, specular, fog, textures, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CombinerQuad)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

}  // namespace
