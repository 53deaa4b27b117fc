// Oracle tests of the vector, length and normalisation routines: each vector routine over a large random sample (edge
// values mixed in) against the reference formula computed by the host's own x87 at single precision
// (and, for the routines without sines, at double precision too), bit for bit.
#include <gtest/gtest.h>

#include "game/math/vec3.h"
#include "tests/game/math/oracle_support.h"

namespace {

using namespace math_oracle;
using math_test::CW_DOUBLE;
using math_test::CW_SINGLE;
using math_test::bits;
using math_test::from_bits;
using math_test::get_floats;
using math_test::put_floats;
using math_test::SCRATCH;

constexpr uint32_t A = SCRATCH, B = SCRATCH + 0x40, OUT = SCRATCH + 0x80;

// ---------------------------------------------------------------- references (formulas written apart from the code)
namespace ref {

float dot(const float* a, const float* b) {
  X d = X(a[0]) * X(b[0]);
  d = d + X(a[1]) * X(b[1]);
  d = d + X(a[2]) * X(b[2]);
  return d.f();
}
X dot_b(const float* a, const float* b) {
  X d = X(a[2]) * X(b[2]);
  d = d + X(a[1]) * X(b[1]);
  d = d + X(a[0]) * X(b[0]);
  return d;
}
std::vector<float> cross(const float* a, const float* b) {
  return f({X(a[1]) * X(b[2]) - X(a[2]) * X(b[1]), X(a[2]) * X(b[0]) - X(a[0]) * X(b[2]),
            X(a[0]) * X(b[1]) - X(a[1]) * X(b[0])});
}
std::vector<float> add(const float* a, const float* b) {
  return f({X(a[0]) + X(b[0]), X(a[1]) + X(b[1]), X(a[2]) + X(b[2])});
}
std::vector<float> sub(const float* a, const float* b) {
  return f({X(a[0]) - X(b[0]), X(a[1]) - X(b[1]), X(a[2]) - X(b[2])});
}
std::vector<float> scale(const float* a, float s) { return f({X(a[0]) * X(s), X(a[1]) * X(s), X(a[2]) * X(s)}); }
std::vector<float> scale_add(const float* a, const float* b, float s) {
  return f({X(a[0]) + X(s) * X(b[0]), X(a[1]) + X(s) * X(b[1]), X(a[2]) + X(s) * X(b[2])});
}
std::vector<float> lerp(const float* a, const float* b, float t) {
  std::vector<float> r;
  for (int i = 0; i < 3; ++i) r.push_back((X(a[i]) + X(t) * (X(b[i]) - X(a[i]))).f());
  return r;
}
float normalize(float* v) { return ref_normalize(v); }
float distance(const float* a, const float* b) {
  const X dx = X(a[0]) - X(b[0]), dy = X(a[1]) - X(b[1]), dz = X(a[2]) - X(b[2]);
  return x87_ref::sqrt(dx * dx + (dy * dy + dz * dz)).f();
}
float length(const float* v) {
  return x87_ref::sqrt((X(v[0]) * X(v[0]) + X(v[1]) * X(v[1])) + X(v[2]) * X(v[2])).f();
}
std::vector<float> clamp(const float* v, float lo, float hi) {
  std::vector<float> r;
  for (int i = 0; i < 3; ++i) {
    const X c = v[i];
    r.push_back(c < X(lo) ? lo : (c > X(hi) ? hi : c.f()));
  }
  return r;
}

// "single" values pass through a float.
X sq(X x, X y, X z) { return ref_sum_of_squares_single(x, y, z); }
X normalize_eps(float* v) { return ref_normalize_eps(v); }
X normalized_copy(const float* in, float* out) {
  const X l = x87_ref::sqrt(sq(in[0], in[1], in[2])).single();
  if (l == X(math_test::P_FLOAT_ZERO)) {
    out[0] = out[1] = out[2] = 0.0f;
    return X(math_test::P_FLOAT_ZERO);
  }
  const X r = (X(math_test::P_FLOAT_ONE) / l).single();
  for (int i = 0; i < 3; ++i) out[i] = (r * X(in[i])).f();
  return l;
}
X distance_sq(const float* a, const float* b) {
  return sq((X(a[0]) - X(b[0])).single(), (X(a[1]) - X(b[1])).single(), (X(a[2]) - X(b[2])).single());
}

}  // namespace ref

class MathVectorsOracle : public math_oracle::PrecisionOracleTest {
 protected:

  void draw(Gen& g) {
    for (float& x : a_) x = g.value();
    for (float& x : b_) x = g.value();
    // Now and then the same vector twice, or a zero, tiny or huge vector.
    switch (g.pick(12)) {
      case 0: std::copy(a_, a_ + 3, b_); break;
      case 1: a_[0] = a_[1] = a_[2] = g.chance(0.5) ? 0.0f : -0.0f; break;
      case 2: for (float& x : a_) x *= 1e-22f; break;
      case 3: for (float& x : a_) x *= 1e20f; break;
      default: break;
    }
    s_ = g.value(0.05);
    put_floats(A, a_, 3);
    put_floats(B, b_, 3);
  }
  std::vector<float> inputs() const {
    return {a_[0], a_[1], a_[2], b_[0], b_[1], b_[2], s_};
  }
  std::vector<float> out() const { return get_floats(OUT, 3); }

  float a_[3], b_[3], s_;
};

TEST_P(MathVectorsOracle, MainSet) {
  Gen g(0x6101);
  Checker dot("vec3_dot"), cross("vec3_cross"), add("vec3_add"), sub("vec3_sub"), scale("vec3_scale"),
      scale_add("vec3_scale_add"), lerp("vec3_lerp"), norm("vec3_normalize"), dist("vec3_distance"),
      len("vec3_length");
  for (int i = 0; i < SAMPLES; ++i) {
    draw(g);
    const auto in = inputs();
    dot.floats(i, {vec3_dot(A, B)}, {ref::dot(a_, b_)}, in);
    vec3_cross(OUT, A, B);
    cross.floats(i, out(), ref::cross(a_, b_), in);
    vec3_add(OUT, A, B);
    add.floats(i, out(), ref::add(a_, b_), in);
    vec3_sub(OUT, A, B);
    sub.floats(i, out(), ref::sub(a_, b_), in);
    vec3_scale(OUT, A, s_);
    scale.floats(i, out(), ref::scale(a_, s_), in);
    vec3_scale_add(OUT, A, B, s_);
    scale_add.floats(i, out(), ref::scale_add(a_, b_, s_), in);
    vec3_lerp(OUT, A, B, s_);
    lerp.floats(i, out(), ref::lerp(a_, b_, s_), in);
    dist.floats(i, {vec3_distance(A, B)}, {ref::distance(a_, b_)}, in);
    len.floats(i, {vec3_length(A)}, {ref::length(a_)}, in);
    float v[3] = {a_[0], a_[1], a_[2]};
    const float want = ref::normalize(v);
    const float got = vec3_normalize(A);
    auto gv = get_floats(A, 3);
    gv.push_back(got);
    norm.floats(i, gv, {v[0], v[1], v[2], want}, in);
  }
  EXPECT_EQ(norm.compared(), SAMPLES);
}

// vec3_dot, vec3_sub and vec3_normalize compute in plain float when every operand lies in the
// range where that gives the x87's bits: at its edges, and just outside it.
TEST_P(MathVectorsOracle, PlainFloatRangeEdges) {
  Gen g(0x6191);
  Checker dot("vec3_dot"), sub("vec3_sub"), norm("vec3_normalize");
  for (int i = 0; i < SAMPLES; ++i) {
    for (float& x : a_) x = g.plain_range_edge();
    for (float& x : b_) x = g.plain_range_edge();
    if (g.chance(0.2)) b_[1] = -a_[0] * b_[0] / a_[1];  // a dot that nearly cancels
    s_ = 0.0f;
    put_floats(A, a_, 3);
    put_floats(B, b_, 3);
    const auto in = inputs();
    dot.floats(i, {vec3_dot(A, B)}, {ref::dot(a_, b_)}, in);
    vec3_sub(OUT, A, B);
    sub.floats(i, out(), ref::sub(a_, b_), in);
    float v[3] = {a_[0], a_[1], a_[2]};
    const float want = ref::normalize(v);
    auto got = std::vector<float>{vec3_normalize(A)};
    for (float x : get_floats(A, 3)) got.push_back(x);
    norm.floats(i, got, {want, v[0], v[1], v[2]}, in);
  }
}

// vec3_sub computes in plain float for any operands whose differences are not NaN: differences
// that overflow, fall into the denormal range or start from denormals and infinities give the
// x87's bits, and a pair of NaNs keeps the x87's choice (the larger significand, quietened), not
// the first operand. Compared on all 32 bits, each pair in every lane.
TEST_P(MathVectorsOracle, SubtractionBeyondTheOperandRangeAndNaNPairs) {
  const float inf = std::numeric_limits<float>::infinity();
  const uint32_t pairs[][2] = {
      {bits(FLT_MAX), bits(-FLT_MAX)},             // rounds past the float range: infinity
      {bits(3e38f), bits(-2e38f)},
      {bits(-FLT_MAX), bits(std::nextafter(FLT_MAX, 0.0f))},
      {bits(0x1.000002p-100f), bits(0x1p-100f)},    // an exact 2^-123
      {bits(0x1p-126f), bits(0x1.000002p-126f)},    // an exact denormal
      {bits(1e-40f), bits(-3e-39f)},                // denormal operands
      {0x00000001, 0x80000001},
      {bits(0x1p100f), bits(0x1p-100f)},            // rounds
      {bits(inf), bits(1.0f)},
      {bits(-inf), bits(inf)},
      {bits(0.0f), bits(0.0f)},
      {bits(-0.0f), bits(0.0f)},
      {0x7F800001, bits(2.0f)},                     // one NaN: quietened
      {bits(inf), bits(inf)},                       // the default NaN
      {0x7FC01234, 0x7FC05678},                     // two NaNs: the larger significand
      {0xFFC0F000, 0x7FC00001},
      {0xFFA00000, 0x7FC00001},                     // signalling against quiet
      {0x7FC00001, 0xFFA00000},
      {0x7F800002, 0x7F800001},
  };
  for (const auto& pair : pairs) {
    for (int lane = 0; lane < 3; ++lane) {
      float a[3] = {1.5f, -0.25f, 8.0f}, b[3] = {0.75f, 3.0f, -2.0f};
      a[lane] = from_bits(pair[0]);
      b[lane] = from_bits(pair[1]);
      put_floats(A, a, 3);
      put_floats(B, b, 3);
      vec3_sub(OUT, A, B);
      const std::vector<float> got = out(), want = ref::sub(a, b);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bits(got[i]), bits(want[i])) << std::hex << "a " << pair[0] << " b " << pair[1] << " lane " << lane;
    }
  }
}

// vec3_dot computes in plain float unless a product lost bits below FLT_MIN or the result is not
// finite: products that underflow (to a denormal, or to a zero of either sign), sums that
// overflow and come back, cancellation into the denormal range, infinities and NaNs, each against
// the x87 on all 32 bits.
TEST_P(MathVectorsOracle, DotProductsAtTheEdgesOfFloat) {
  struct Case {
    float a[3], b[3];
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {{0x1p-80f, 0, 0}, {-0x1p-80f, 0, 0}},                             // -2^-160: the x87 stores -0
      {{0x1.8p-70f, 0x1p-63f, 0}, {0x1.4ccccep-70f, 0x1p-63f, 1}},       // a denormal product beside FLT_MIN
      {{0x1.8p-70f, 3, -2}, {0x1.4ccccep-60f, 0.5f, 0.75f}},             // a lost product, then cancellation
      {{0x1p100f, 0x1p100f, -0x1p100f}, {0x1p27f, 0x1p27f, 0x1p28f}},    // 2^128 on the x87, then 0
      {{FLT_MAX, 1, 0}, {2, 1, 0}},                                      // stays beyond: infinity
      {{0x1p-63f, 0x1p-63f, 0x1p-63f}, {0x1p-63f, 0x1p-63f, 0x1p-63f}},  // products at FLT_MIN exactly
      {{0x1.000002p-20f, -1, 0}, {0x1p20f, 1, 7}},                       // cancels to an exact 2^-23
      {{1e-40f, 2, 0}, {0x1p100f, 0.25f, 0}},                             // a denormal operand, normal product
      {{inf, 1, 0}, {0, 1, 0}},                                          // infinity times zero
      {{inf, 1, 0}, {1, 1, -1}},
      {{std::numeric_limits<float>::quiet_NaN(), 1, 0}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    put_floats(A, c.a, 3);
    put_floats(B, c.b, 3);
    EXPECT_EQ(bits(vec3_dot(A, B)), bits(ref::dot(c.a, c.b)))
        << c.a[0] << " " << c.a[1] << " " << c.a[2] << " . " << c.b[0] << " " << c.b[1] << " " << c.b[2];
  }
}

TEST_P(MathVectorsOracle, RenderSet) {
  Gen g(0x6102);
  Checker dot_b("vec3_dot_b"), cross_b("vec3_cross_b"), clamp("vec3_clamp");
  for (int i = 0; i < SAMPLES; ++i) {
    draw(g);
    const auto in = inputs();
    dot_b.value(i, vec3_dot_b(A, B).v, ref::dot_b(a_, b_), in);
    vec3_cross_b(OUT, A, B);
    cross_b.floats(i, out(), ref::cross(a_, b_), in);
    float lo = b_[0], hi = b_[1];
    if (g.chance(0.8) && lo > hi) std::swap(lo, hi);
    vec3_clamp(A, lo, hi);
    clamp.floats(i, get_floats(A, 3), ref::clamp(a_, lo, hi), in);
  }
}

TEST_P(MathVectorsOracle, LengthsAndNormalisationVariants) {
  Gen g(0x6109);
  Checker eps("vec3_normalize_eps"), copy("vec3_normalized_copy"), dist_b("vec3_distance_b"),
      dist_sq("vec3_distance_sq"), len_b("vec3_length_b");
  for (int i = 0; i < SAMPLES; ++i) {
    draw(g);
    // Lengths around FLOAT_EPSILON.
    if (g.chance(0.1)) for (float& x : a_) x *= 1e-6f;
    put_floats(A, a_, 3);
    const auto in = inputs();
    dist_b.value(i, vec3_distance_b(A, B).v, x87_ref::sqrt(ref::distance_sq(a_, b_)), in);
    dist_sq.value(i, vec3_distance_sq(A, B).v, ref::distance_sq(a_, b_), in);
    len_b.value(i, vec3_length_b(A).v, x87_ref::sqrt(ref::sq(a_[0], a_[1], a_[2])), in);
    float o[3];
    const X lc = ref::normalized_copy(a_, o);
    copy.value(i, vec3_normalized_copy(OUT, A).v, lc, in);
    copy.floats(i, out(), {o[0], o[1], o[2]}, in);
    float v[3] = {a_[0], a_[1], a_[2]};
    const X le = ref::normalize_eps(v);
    eps.value(i, vec3_normalize_eps(A).v, le, in);
    eps.floats(i, get_floats(A, 3), {v[0], v[1], v[2]}, in);
  }
}

// vec3_sub_normalize and vec3_sub_normalize_dot against vec3_sub, vec3_normalize and vec3_dot
// called one by one on a copy of the same words: every stored word and result on all 32 bits (NaN
// payloads too), with out apart from the inputs, out on a or on b, and c on out. The inputs mix
// game-sized values, the edges of the plain float range, zero-length and nearly zero-length
// differences (equal vectors, one ulp apart, tiny vectors), huge ones, denormals, infinities and
// NaNs, and dot operands whose products underflow; differences at the edges of each range the
// chains test.
TEST_P(MathVectorsOracle, SubNormalizeChainsAgreeWithTheRoutinesOneByOne) {
  constexpr uint32_t C = SCRATCH + 0xC0, COPY = SCRATCH + 0x100;
  constexpr uint32_t SPAN = C + 12 - A, shift = COPY - A;  // the routines one by one on a copy at COPY
  int failures = 0;
  // One chain on a, b and c (out at `out`; c at out when c_on_out) against the routines on the copy.
  auto check = [&](int sample, const float* a, const float* b, const float* c, uint32_t out, bool dot, bool c_on_out) {
    put_floats(A, a, 3);
    put_floats(B, b, 3);
    put_floats(C, c, 3);
    put_floats(OUT, c, 3);  // words the chains overwrite
    for (uint32_t w = 0; w < SPAN; w += 4) guest_write<uint32_t>(COPY + w, guest_read<uint32_t>(A + w));
    const uint32_t c_at = c_on_out ? out : C;
    vec3_sub(out + shift, A + shift, B + shift);
    const float length = vec3_normalize(out + shift);
    const uint32_t want_r = bits(dot ? vec3_dot(out + shift, c_at + shift) : length);
    const uint32_t got_r = bits(dot ? vec3_sub_normalize_dot(out, A, B, c_at) : vec3_sub_normalize(out, A, B));
    bool same = want_r == got_r;
    for (uint32_t w = 0; w < SPAN; w += 4) same = same && guest_read<uint32_t>(A + w) == guest_read<uint32_t>(COPY + w);
    if (!same && ++failures <= 5)
      ADD_FAILURE() << "sample " << sample << (dot ? " vec3_sub_normalize_dot" : " vec3_sub_normalize") << " out "
                    << (out - A) << " c on out " << c_on_out << "\ninputs:\n"
                    << describe_all({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}) << "result " << std::hex
                    << got_r << " want " << want_r;
  };
  // A difference inside the plain float range with lanes 2^119 apart: its normalised vector
  // (2^-60 d) meets c in a denormal product of 1.4 times the smallest denormal beside one of
  // 2^-125. Plain float rounds the small product to one denormal unit and the sum, a tie, to even
  // (2^-125); the x87 rounds the sum once, up. Only the dot product's own test keeps the x87's bits.
  {
    const float a[3] = {0x1.666666p-59f, 0x1p-55f, 0x1p60f}, b[3] = {0, 0, 0}, c[3] = {0x1p-30f, 0x1p-10f, 0};
    for (const uint32_t out : {OUT, A, B}) check(-1, a, b, c, out, true, false);
    // The case is one whose plain float dot product has other bits.
    const float n[3] = {0x1p-60f * a[0], 0x1p-60f * a[1], 0x1p-60f * a[2]};
    const float plain = (n[0] * c[0] + n[1] * c[1]) + n[2] * c[2];
    put_floats(A, a, 3);
    put_floats(B, b, 3);
    put_floats(C, c, 3);
    if (GetParam() == x87_oracle::Precision::Single) {
      EXPECT_NE(bits(plain), bits(vec3_sub_normalize_dot(OUT, A, B, C)));
    }
  }
  Gen g(0x61A7);
  const float inf = std::numeric_limits<float>::infinity();
  const uint32_t outs[] = {OUT, A, B};
  int plain_differences = 0;
  for (int i = 0; i < SAMPLES; ++i) {
    float a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = g.chance(0.5) ? g.value(0.05) : g.plain_range_edge();
      b[k] = g.chance(0.5) ? g.value(0.05) : g.plain_range_edge();
      c[k] = g.chance(0.7) ? g.unit(0.05) : g.plain_range_edge();
    }
    switch (g.pick(11)) {
      case 0: std::copy(a, a + 3, b); break;  // zero length
      case 1:  // one or more lanes an ulp apart: differences far below the operands
        std::copy(a, a + 3, b);
        for (float& x : b) if (g.chance(0.6)) x = std::nextafter(x, g.chance(0.5) ? inf : -inf);
        break;
      case 2: for (float& x : a) x *= 0x1p-70f; break;
      case 3: for (float& x : b) x *= 0x1p66f; break;
      case 4: a[g.pick(3)] = g.chance(0.5) ? inf : std::numeric_limits<float>::quiet_NaN(); break;
      case 5: b[g.pick(3)] = from_bits(g.chance(0.5) ? 0x7FA00000u | (g.u32() & 0xFFFF) : 0xFFC00000u | (g.u32() & 0xFFFF)); break;
      case 6: for (float& x : c) x *= 0x1p-110f; break;  // products that underflow
      case 7: c[g.pick(3)] = 0.0f; break;
      case 8:  // differences at the edges of the range the dot product chain tests its difference by
        for (int k = 0; k < 3; ++k) {
          const int e = g.chance(0.5) ? -32 + g.pick(5) : 29 + g.pick(5);
          a[k] = b[k] + (g.chance(0.5) ? -1.0f : 1.0f) * std::ldexp(g.chance(0.5) ? 1.0f : 1.9999999f, e);
        }
        break;
      default: break;
    }
    const uint32_t out = outs[g.pick(3)];
    const bool dot = g.chance(0.5), dot_on_out = dot && g.chance(0.2);
    check(i, a, b, c, out, dot, dot_on_out);
    // How many samples left the plain float range (so that both paths were met).
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    for (float x : d) plain_differences += !(x == 0.0f || (std::fabs(x) >= 0x1p-60f && std::fabs(x) < 0x1p61f));
  }
  EXPECT_GT(plain_differences, SAMPLES / 20);
}

INSTANTIATE_TEST_SUITE_P(Precision, MathVectorsOracle,
                         ::testing::Values(x87_oracle::Precision::Single, x87_oracle::Precision::Double),
                         [](const auto& info) {
                           return info.param == x87_oracle::Precision::Single ? std::string("Single")
                                                                              : std::string("Double");
                         });

}  // namespace
