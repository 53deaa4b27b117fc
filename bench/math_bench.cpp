// Cost of the math library's x87-exact routines against the same formulas in plain
// float: 10^6 points in guest memory transformed by a Mat4 (the main set's mat43_transform_vec3
// and the render set's mat4_transform_point), and a vec3 chain per point (vec3_sub,
// vec3_normalize, vec3_dot). Each pair runs the same operations in the same order over the same
// guest memory; the ratio of their times is the cost of bit-exactness. The chain runs as the
// game's call sites run it (vec3_sub_normalize_dot) and as the three calls one by one. The points here lie where
// the routines may compute in plain float (single-precision control word, operands in range), so
// the X87 figures are the routines' fast path plus its operand test. The F87Path variants use a
// matrix with a huge value in column 3, which the formulas do not read but which sends every point
// through the F87 path: the cost for operands outside that range. Mat3FromEuler is the trig path:
// six fsin/fcos and the products of their 64-bit results, against the same formula in float with
// the host's float sine and cosine; Mat3Rotate the axis rotations, in the same way; SinCos the
// sine and cosine alone, the floor under both (SinCos_Fsincos: the bare instruction).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "app/subsystem_set.h"
#include "bench/path_over_anchor.h"

namespace {

constexpr uint32_t POINTS = 1'000'000;
constexpr uint32_t IN = 0x01000000;   // 12 MB of points
constexpr uint32_t OUT = 0x02000000;  // 12 MB of results
constexpr uint32_t MAT = 0x03000000;
constexpr uint32_t EYE = 0x03000100;
constexpr uint32_t DIR = 0x03000110;
constexpr uint32_t TMP = 0x03000120;
constexpr uint32_t MAT_WIDE = 0x03000200;  // MAT with 2^70 at m[0][3]
constexpr uint32_t EULERS = 100'000;       // rotations per iteration of the trig benchmarks
constexpr float DEG_TO_RAD = 0.017453292f;

SubsystemSetOptions wide_window() {
  SubsystemSetOptions o;
  o.layout.ram_size = 64u << 20;
  return o;
}

// Each benchmark builds its own window and lets it go, so benchmarks of other subsystems that run
// after it in the same process build theirs.
struct Window {
  SubsystemSet set{wide_window()};
  Window() {
    guest_regs().fpu_cw = 0x007F;  // single precision, as the game runs
    float* p = reinterpret_cast<float*>(g2h(IN));
    for (uint32_t i = 0; i < 3 * POINTS; ++i) p[i] = static_cast<float>((i * 7919u) % 2001u) * 0.01f - 10.0f;
    const float m[16] = {0.8f, 0.1f, -0.6f, 0, -0.2f, 0.95f, 0.1f, 0, 0.55f, 0.2f, 0.8f, 0, 5, -3, 12, 1};
    std::memcpy(g2h(MAT), m, sizeof m);
    std::memcpy(g2h(MAT_WIDE), m, sizeof m);
    guest_ref<float>(MAT_WIDE + 12) = 0x1p70f;
    const float eye[3] = {1, 2, 3}, dir[3] = {0, 0.6f, 0.8f};
    std::memcpy(g2h(EYE), eye, sizeof eye);
    std::memcpy(g2h(DIR), dir, sizeof dir);
    guest_ref<float>(DEG_TO_RAD_ADDR) = DEG_TO_RAD;
  }
};


void finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * POINTS);
  benchmark::DoNotOptimize(g2h(OUT));
  benchmark::ClobberMemory();
}

// Points [i0, i1) of IN through `routine` with the Mat4 at mat, into OUT. Out of line at a
// cache line's start, so that where its loop lies in the line (which moves its figures by up to
// 7%: a loop across two lines fetches from both) does not change with the code laid out before it.
template <class Routine>
[[gnu::noinline, gnu::aligned(64)]] void transform_range(Routine routine, uint32_t mat, uint32_t i0, uint32_t i1) {
  for (uint32_t i = i0; i < i1; ++i) routine(OUT + 12 * i, IN + 12 * i, mat);
}

// Each point of IN through `run(i0, i1)`, the loop of one benchmark over a range of points.
template <class Run>
void all_points(benchmark::State& state, Run run) {
  const Window window;
  for (auto _ : state) {
    run(0, POINTS);
    benchmark::ClobberMemory();
  }
  finish(state);
}

template <class Routine>
void transform_points(benchmark::State& state, Routine routine, uint32_t mat) {
  all_points(state, [&](uint32_t i0, uint32_t i1) { transform_range(routine, mat, i0, i1); });
}

// A path against its anchor over blocks of the points in turn (path_over_anchor.h).
template <class Path, class Anchor>
void path_over_anchor(benchmark::State& state, Path path, Anchor anchor) {
  const Window window;
  constexpr uint32_t BLOCK = 8192, BLOCKS = POINTS / BLOCK;
  path_over_anchor_blocks(
      state, BLOCK, [&](uint32_t k) { path(k % BLOCKS * BLOCK, k % BLOCKS * BLOCK + BLOCK); },
      [&](uint32_t k) { anchor(k % BLOCKS * BLOCK, k % BLOCKS * BLOCK + BLOCK); });
}

// ---------------------------------------------------------------- main set: mat43_transform_vec3

void BM_Mat43TransformVec3_X87(benchmark::State& state) { transform_points(state, mat43_transform_vec3, MAT); }
BENCHMARK(BM_Mat43TransformVec3_X87)->Unit(benchmark::kMillisecond);

void BM_Mat43TransformVec3_X87_F87Path(benchmark::State& state) { transform_points(state, mat43_transform_vec3, MAT_WIDE); }
BENCHMARK(BM_Mat43TransformVec3_X87_F87Path)->Unit(benchmark::kMillisecond);

void mat43_plain_range(uint32_t i0, uint32_t i1) {
  const float* m = reinterpret_cast<const float*>(g2h(MAT));
  const float* in = reinterpret_cast<const float*>(g2h(IN));
  float* out = reinterpret_cast<float*>(g2h(OUT));
  for (uint32_t i = i0; i < i1; ++i) {
    const float* v = in + 3 * i;
    float* o = out + 3 * i;
    for (int c = 0; c < 3; ++c) o[c] = ((m[12 + c] + v[0] * m[c]) + v[1] * m[4 + c]) + v[2] * m[8 + c];
  }
}

void BM_Mat43TransformVec3_PlainFloat(benchmark::State& state) { all_points(state, mat43_plain_range); }
BENCHMARK(BM_Mat43TransformVec3_PlainFloat)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- render set: mat4_transform_point

void BM_Mat4TransformPoint_X87(benchmark::State& state) { transform_points(state, mat4_transform_point, MAT); }
BENCHMARK(BM_Mat4TransformPoint_X87)->Unit(benchmark::kMillisecond);

void BM_Mat4TransformPoint_X87_F87Path(benchmark::State& state) { transform_points(state, mat4_transform_point, MAT_WIDE); }
BENCHMARK(BM_Mat4TransformPoint_X87_F87Path)->Unit(benchmark::kMillisecond);

void mat4_plain_range(uint32_t i0, uint32_t i1) {
  const float* m = reinterpret_cast<const float*>(g2h(MAT));
  const float* in = reinterpret_cast<const float*>(g2h(IN));
  float* out = reinterpret_cast<float*>(g2h(OUT));
  for (uint32_t i = i0; i < i1; ++i) {
    const float* v = in + 3 * i;
    float* o = out + 3 * i;
    for (int c = 0; c < 3; ++c) o[c] = ((v[1] * m[4 + c] + v[2] * m[8 + c]) + v[0] * m[c]) + m[12 + c];
  }
}

void BM_Mat4TransformPoint_PlainFloat(benchmark::State& state) { all_points(state, mat4_plain_range); }
BENCHMARK(BM_Mat4TransformPoint_PlainFloat)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- vec3 chain per point
// d = p - eye; normalize d; out.x = d . dir.

// The chain routine the game's call sites use (one decision for the chain), and the three
// routines called one by one (each deciding for itself).
void vec3_chain_x87_range(uint32_t i0, uint32_t i1) {
  for (uint32_t i = i0; i < i1; ++i) {
    const uint32_t d = OUT + 12 * i;
    guest_ref<float>(d) = vec3_sub_normalize_dot(d, IN + 12 * i, EYE, DIR);
  }
}

void vec3_chain_calls_x87_range(uint32_t i0, uint32_t i1) {
  for (uint32_t i = i0; i < i1; ++i) {
    const uint32_t d = OUT + 12 * i;
    vec3_sub(d, IN + 12 * i, EYE);
    vec3_normalize(d);
    guest_ref<float>(d) = vec3_dot(d, DIR);
  }
}

void vec3_chain_plain_range(uint32_t i0, uint32_t i1) {
  const float* in = reinterpret_cast<const float*>(g2h(IN));
  const float* eye = reinterpret_cast<const float*>(g2h(EYE));
  const float* dir = reinterpret_cast<const float*>(g2h(DIR));
  float* out = reinterpret_cast<float*>(g2h(OUT));
  for (uint32_t i = i0; i < i1; ++i) {
    float* d = out + 3 * i;
    const float* p = in + 3 * i;
    const float x = p[0] - eye[0], y = p[1] - eye[1], z = p[2] - eye[2];
    const float q = (x * x + y * y) + z * z;
    float nx = x, ny = y, nz = z;
    if (!(q <= 0.0f)) {
      const float k = 1.0f / std::sqrt(q);
      nx = k * x, ny = k * y, nz = k * z;
    }
    d[1] = ny, d[2] = nz;
    d[0] = (nx * dir[0] + ny * dir[1]) + nz * dir[2];
  }
}

void BM_Vec3Chain_X87(benchmark::State& state) { all_points(state, vec3_chain_x87_range); }
BENCHMARK(BM_Vec3Chain_X87)->Unit(benchmark::kMillisecond);

void BM_Vec3Chain_PlainFloat(benchmark::State& state) { all_points(state, vec3_chain_plain_range); }
BENCHMARK(BM_Vec3Chain_PlainFloat)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- each path over its anchor
// The figures above as ratios measured block by block in one run (path_over_anchor).

template <class Routine>
auto transform_path(Routine routine, uint32_t mat) {
  return [=](uint32_t i0, uint32_t i1) { transform_range(routine, mat, i0, i1); };
}

// Each x87 path over its plain float anchor, one benchmark a row.
using PointRange = void (*)(uint32_t, uint32_t);
template <auto Routine, uint32_t Mat, PointRange Anchor>
void transform_over_plain(benchmark::State& state) {
  path_over_anchor(state, transform_path(Routine, Mat), Anchor);
}
BENCHMARK(transform_over_plain<mat43_transform_vec3, MAT, mat43_plain_range>)->Name("BM_Mat43TransformVec3_X87_OverPlainFloat");
BENCHMARK(transform_over_plain<mat43_transform_vec3, MAT_WIDE, mat43_plain_range>)
    ->Name("BM_Mat43TransformVec3_X87_F87Path_OverPlainFloat");
BENCHMARK(transform_over_plain<mat4_transform_point, MAT, mat4_plain_range>)->Name("BM_Mat4TransformPoint_X87_OverPlainFloat");
BENCHMARK(transform_over_plain<mat4_transform_point, MAT_WIDE, mat4_plain_range>)
    ->Name("BM_Mat4TransformPoint_X87_F87Path_OverPlainFloat");

void BM_Vec3Chain_X87_OverPlainFloat(benchmark::State& state) {
  path_over_anchor(state, vec3_chain_x87_range, vec3_chain_plain_range);
}
BENCHMARK(BM_Vec3Chain_X87_OverPlainFloat);

void BM_Vec3ChainCalls_X87_OverPlainFloat(benchmark::State& state) {
  path_over_anchor(state, vec3_chain_calls_x87_range, vec3_chain_plain_range);
}
BENCHMARK(BM_Vec3ChainCalls_X87_OverPlainFloat);

// The floor of the F87 paths: the x87 instructions of their exact blocks alone (the loads of the
// point, the products and sums in the formulas' order with the matrix words as memory operands,
// the stores; no operand test, no control word), over the same points against the same anchors.
// What is left between these and the F87Path rows is the routines' own work around the block
// (the control word, the matrix's kept verdict, the call). One column of mat43_transform_vec3,
// (M[3][c] + v.x M[0][c]) + v.y M[1][c]) + v.z M[2][c] left on the stack, and of
// mat4_transform_point, ((v.y M[1][c] + v.z M[2][c]) + v.x M[0][c]) + M[3][c] stored at once.
#define BENCH_VEC3_COLUMN(C0, C1, C2, C3)                                                      \
  "flds " C3 "(%[m])\n\t" "flds 0(%[v])\n\t" "fmuls " C0 "(%[m])\n\t" "faddp\n\t"              \
  "flds 4(%[v])\n\t" "fmuls " C1 "(%[m])\n\t" "faddp\n\t"                                      \
  "flds 8(%[v])\n\t" "fmuls " C2 "(%[m])\n\t" "faddp\n\t"
#define BENCH_POINT_COLUMN(C0, C1, C2, C3)                                                     \
  "flds 4(%[v])\n\t" "fmuls " C1 "(%[m])\n\t"                                                  \
  "flds 8(%[v])\n\t" "fmuls " C2 "(%[m])\n\t" "faddp\n\t"                                      \
  "flds 0(%[v])\n\t" "fmuls " C0 "(%[m])\n\t" "faddp\n\t"                                      \
  "fadds " C3 "(%[m])\n\t" "fstps " C0 "(%[o])\n\t"
#define BENCH_X87_OPERANDS                                                                   \
  : "+m"(*reinterpret_cast<float(*)[3]>(o))                                                  \
  : [o] "r"(o), [v] "r"(v), [m] "r"(m), "m"(*reinterpret_cast<const float(*)[3]>(v)),       \
    "m"(*reinterpret_cast<const float(*)[16]>(m))                                           \
  : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

[[gnu::noinline]] void mat43_x87_block(float* o, const float* v, const float* m) {
  asm(BENCH_VEC3_COLUMN("0", "16", "32", "48") BENCH_VEC3_COLUMN("4", "20", "36", "52")
      BENCH_VEC3_COLUMN("8", "24", "40", "56")
      "fxch %%st(2)\n\t" "fstps 0(%[o])\n\t" "fstps 4(%[o])\n\t" "fstps 8(%[o])"
      BENCH_X87_OPERANDS);
}

[[gnu::noinline]] void mat4_x87_block(float* o, const float* v, const float* m) {
  asm(BENCH_POINT_COLUMN("0", "16", "32", "48") BENCH_POINT_COLUMN("4", "20", "36", "52")
      BENCH_POINT_COLUMN("8", "24", "40", "56") BENCH_X87_OPERANDS);
}
#undef BENCH_VEC3_COLUMN
#undef BENCH_POINT_COLUMN
#undef BENCH_X87_OPERANDS

template <void (*Block)(float*, const float*, const float*)>
void x87_block_range(uint32_t i0, uint32_t i1) {
  const float* m = reinterpret_cast<const float*>(g2h(MAT_WIDE));
  const float* in = reinterpret_cast<const float*>(g2h(IN));
  float* out = reinterpret_cast<float*>(g2h(OUT));
  x87_host_sync();  // the guest word, single precision, as the routines load it
  for (uint32_t i = i0; i < i1; ++i) Block(out + 3 * i, in + 3 * i, m);
}

void BM_Mat43TransformVec3_X87Block_OverPlainFloat(benchmark::State& state) {
  path_over_anchor(state, x87_block_range<mat43_x87_block>, mat43_plain_range);
}
BENCHMARK(BM_Mat43TransformVec3_X87Block_OverPlainFloat);

void BM_Mat4TransformPoint_X87Block_OverPlainFloat(benchmark::State& state) {
  path_over_anchor(state, x87_block_range<mat4_x87_block>, mat4_plain_range);
}
BENCHMARK(BM_Mat4TransformPoint_X87Block_OverPlainFloat);

// ---------------------------------------------------------------- trig: mat3_from_euler
// Angles over whole turns (most beyond pi/4 radians, where the x87 reduces by its own pi).

float euler_angle(uint32_t i, uint32_t k) { return static_cast<float>((i * (7919u + 104u * k)) % 72001u) * 0.01f - 360.0f; }

void BM_Mat3FromEuler_X87(benchmark::State& state) {
  const Window window;
  for (auto _ : state) {
    for (uint32_t i = 0; i < EULERS; ++i) mat3_from_euler(OUT + 36 * (i & 1023), euler_angle(i, 0), euler_angle(i, 1), euler_angle(i, 2));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * EULERS);
}
BENCHMARK(BM_Mat3FromEuler_X87)->Unit(benchmark::kMillisecond);

void BM_Mat3FromEuler_PlainFloat(benchmark::State& state) {
  const Window window;
  for (auto _ : state) {
    float* out = reinterpret_cast<float*>(g2h(OUT));
    for (uint32_t i = 0; i < EULERS; ++i) {
      const float A = DEG_TO_RAD * euler_angle(i, 0), B = DEG_TO_RAD * euler_angle(i, 1);
      const float C = DEG_TO_RAD * euler_angle(i, 2);
      const float sA = std::sin(A), cA = std::cos(A), sB = std::sin(B), cB = std::cos(B);
      const float sC = std::sin(C), cC = std::cos(C);
      const float p = sB * sC, q = cC * sB;
      float* o = out + 9 * (i & 1023);
      o[0] = cA * cC + p * sA;
      o[1] = cA * sC - q * sA;
      o[2] = cB * sA;
      o[3] = -(sC * cB);
      o[4] = cC * cB;
      o[5] = sB;
      o[6] = cA * p - sA * cC;
      o[7] = -(sC * sA) - cA * q;
      o[8] = cA * cB;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * EULERS);
}
BENCHMARK(BM_Mat3FromEuler_PlainFloat)->Unit(benchmark::kMillisecond);

// The floor of the trig benchmarks: the sine and cosine of the same angles alone, by the guest
// instruction (fsincos, which the routines above must use to get its bits) against the C
// library's float sine and cosine that the plain float twins call. `sincos(a, o)` stores both
// of angle a (radians) to o[0] and o[1].
template <class SinCos>
void sine_and_cosine(benchmark::State& state, SinCos sincos) {
  const Window window;
  for (auto _ : state) {
    for (uint32_t i = 0; i < EULERS; ++i)
      sincos(DEG_TO_RAD * euler_angle(i, 0), reinterpret_cast<float*>(g2h(OUT + 8 * (i & 1023))));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * EULERS);
}

void BM_SinCos_X87(benchmark::State& state) {
  sine_and_cosine(state, [](float a, float* o) {
    F87 s, c;
    sincos87(F87(a), &s, &c);
    o[0] = s.to_float();
    o[1] = c.to_float();
  });
}
BENCHMARK(BM_SinCos_X87)->Unit(benchmark::kMillisecond);

// The instruction alone (load, fsincos, the two stores; no range rule, no control word): what any
// exact sine and cosine costs on this host, against the C library's two calls below.
void BM_SinCos_Fsincos(benchmark::State& state) {
  sine_and_cosine(state, [](float a, float* o) {
    asm("flds %[a]\n\t"
        "fsincos\n\t"
        "fstps %[c]\n\t"
        "fstps %[s]"
        : [s] "=m"(o[0]), [c] "=m"(o[1])
        : [a] "m"(a)
        : "st", "st(1)");
  });
}
BENCHMARK(BM_SinCos_Fsincos)->Unit(benchmark::kMillisecond);

void BM_SinCos_PlainFloat(benchmark::State& state) {
  sine_and_cosine(state, [](float a, float* o) {
    o[0] = std::sin(a);
    o[1] = std::cos(a);
  });
}
BENCHMARK(BM_SinCos_PlainFloat)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- trig: axis rotations
// A Mat3 rotated about x, y and z in turn (each rotation: one fsincos and the products of its
// results with two columns), against the same formulas in float.

constexpr uint32_t ROTATIONS = 100'000;  // matrices per iteration, each rotated three times

float rotation_angle(uint32_t i, uint32_t k) { return static_cast<float>((i * (7919u + 104u * k)) % 2001u) * 0.005f - 5.0f; }

void BM_Mat3Rotate_X87(benchmark::State& state) {
  const Window window;
  const float m[9] = {0.8f, 0.1f, -0.6f, -0.2f, 0.95f, 0.1f, 0.55f, 0.2f, 0.8f};
  for (auto _ : state) {
    for (uint32_t i = 0; i < ROTATIONS; ++i) {
      const uint32_t o = OUT + 36 * (i & 1023);
      std::memcpy(g2h(o), m, sizeof m);
      mat3_rotate_x(o, rotation_angle(i, 0));
      mat3_rotate_y(o, rotation_angle(i, 1));
      mat3_rotate_z(o, rotation_angle(i, 2));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ROTATIONS);
}
BENCHMARK(BM_Mat3Rotate_X87)->Unit(benchmark::kMillisecond);

// Columns ip and iq of every row: p c - q s and p s + q c, s stored as a float first.
void rotate_plain(float* M, float a, int ip, int iq) {
  const float s = std::sin(a), c = std::cos(a);
  for (int r = 0; r < 3; ++r) {
    const float p = M[3 * r + ip], q = M[3 * r + iq];
    M[3 * r + ip] = p * c - q * s;
    M[3 * r + iq] = p * s + q * c;
  }
}

void BM_Mat3Rotate_PlainFloat(benchmark::State& state) {
  const Window window;
  const float m[9] = {0.8f, 0.1f, -0.6f, -0.2f, 0.95f, 0.1f, 0.55f, 0.2f, 0.8f};
  for (auto _ : state) {
    float* out = reinterpret_cast<float*>(g2h(OUT));
    for (uint32_t i = 0; i < ROTATIONS; ++i) {
      float* o = out + 9 * (i & 1023);
      std::memcpy(o, m, sizeof m);
      rotate_plain(o, rotation_angle(i, 0), 1, 2);
      rotate_plain(o, rotation_angle(i, 1), 2, 0);
      rotate_plain(o, rotation_angle(i, 2), 0, 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ROTATIONS);
}
BENCHMARK(BM_Mat3Rotate_PlainFloat)->Unit(benchmark::kMillisecond);

}  // namespace
