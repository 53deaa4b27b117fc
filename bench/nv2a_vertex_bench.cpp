// Vertex transform throughput: vertices per second through the decoded interpreter (and the
// reference interpreter for comparison), a native fast path and the fixed-function transform,
// on the calling thread alone and with the transform worker pool. Argument: worker count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/nv2a_bench_setup.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "nv2a/vertex/nv2a_xform_pool.h"
#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "tests/nv2a/nv2a_vsh_programs.h"

namespace {

constexpr uint32_t kVertices = 8192;
constexpr uint32_t kPositions = 60000;

enum class Path { Interpreter, FastPath, FixedFunction };

// A guest window holding one large batch: ten attribute arrays, constants, a composite matrix.
struct VertexBatch {
  Nv2aBenchWindow window;
  std::vector<uint32_t> list;

  explicit VertexBatch(Path path, int workers) {
    const std::string n = std::to_string(workers);
    plat::env_set("VEXLIN_XF_THREADS", n.c_str());
    env_switches_reset();
    xf_workers_start();

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> real(-10.0f, 10.0f);
    Nv2aState& s = nv2a_state();
    s.aa_sx = s.aa_sy = 1.0f;
    for (uint32_t attr : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 10u, 11u, 12u}) {
      const uint32_t a = contig_alloc_any(kVertices * 16, 16);
      for (uint32_t i = 0; i < kVertices * 4; ++i) guest_write<float>(a + 4 * i, real(rng));
      s.arrays[attr] = {a, 2, 4, 16};
    }
    for (uint32_t i = 0; i < VSH_CONSTANTS; ++i) {
      const float v[4] = {real(rng), real(rng), real(rng), 1.0f};
      vsh_set_constant_vector(i, v);
    }
    const float m[16] = {1, 0.5f, 0, 0, 0, 1, 0.25f, 0, 0, 0, 1, 0, 0.1f, 0, 0, 1};
    std::memcpy(s.matrix, m, sizeof m);
    for (uint32_t p = 0; p < kPositions; ++p) s.indices[p] = rng() % kVertices;
    list.resize(kPositions);
    for (uint32_t p = 0; p < kPositions; ++p) list[p] = p;

    s.transform_mode = path == Path::FixedFunction ? 0 : 2;
    vshp::load_program(vshp::program_lit_texture());
    vsh_fast_table()[0].hash = path == Path::FastPath ? vsh_program_hash() : 0;
    vsh_program_hash();
  }
  ~VertexBatch() {
    xf_workers_shutdown();
    plat::env_unset("VEXLIN_XF_THREADS");
    env_switches_reset();
  }
};

void run_batch(benchmark::State& state, Path path) {
  VertexBatch batch(path, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int ok = xf_transform_parallel(batch.list.data(), kPositions);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kPositions);
}

void BM_VertexInterpreter(benchmark::State& state) { run_batch(state, Path::Interpreter); }
void BM_VertexFastPath(benchmark::State& state) { run_batch(state, Path::FastPath); }
void BM_VertexFixedFunction(benchmark::State& state) { run_batch(state, Path::FixedFunction); }
BENCHMARK(BM_VertexInterpreter)->Arg(0)->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(BM_VertexFastPath)->Arg(0)->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(BM_VertexFixedFunction)->Arg(0)->Arg(1)->Arg(3)->UseRealTime();

// A whole triangle-list batch through the batch transform: de-duplication, the transform (on the
// pool when it has workers), assembly and clipping, with no sink behind the clipper.
void run_transform_batch(benchmark::State& state, Path path) {
  VertexBatch batch(path, static_cast<int>(state.range(0)));
  Nv2aState& s = nv2a_state();
  s.matrix_set = 1;
  s.primitive = 5;
  s.index_count = kPositions;
  for (auto _ : state) transform_batch();
  state.SetItemsProcessed(state.iterations() * kPositions);
}
void BM_TransformBatchFixedFunction(benchmark::State& state) { run_transform_batch(state, Path::FixedFunction); }
void BM_TransformBatchProgram(benchmark::State& state) { run_transform_batch(state, Path::FastPath); }
BENCHMARK(BM_TransformBatchFixedFunction)->Arg(0)->Arg(3)->UseRealTime();
BENCHMARK(BM_TransformBatchProgram)->Arg(0)->Arg(3)->UseRealTime();

// The reference interpreter (instruction words split on every run), single-threaded.
void BM_VertexReferenceInterpreter(benchmark::State& state) {
  VertexBatch batch(Path::Interpreter, 0);
  float inputs[16][4];
  VshOutput out;
  uint32_t v = 0;
  for (auto _ : state) {
    vsh_fetch_inputs(v++ % kVertices, inputs);
    benchmark::DoNotOptimize(vsh_run_reference(inputs, out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VertexReferenceInterpreter)->Arg(0);

}  // namespace
