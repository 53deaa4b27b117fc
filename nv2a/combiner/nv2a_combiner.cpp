#include "nv2a/combiner/nv2a_combiner.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/pixels/nv2a_texture.h"

namespace {

static_assert(sizeof(Nv2aState::combiner) == sizeof(CombinerBlock));

enum : uint32_t {
  REG_ZERO = 0,
  REG_CONST0 = 1,
  REG_CONST1 = 2,
  REG_FOG = 3,
  REG_DIFFUSE = 4,
  REG_SPECULAR = 5,
  REG_TEXTURE0 = 8,
  REG_SPARE0 = 12,
  REG_SPARE1 = 13,
  REG_SUM = 14,   // final combiner: spare 0 + specular
  REG_PRODUCT = 15,  // final combiner: E x F
};
static_assert(RC_READS_FOG == 1u << REG_FOG && RC_READS_DIFFUSE == 1u << REG_DIFFUSE &&
              RC_READS_SPECULAR == 1u << REG_SPECULAR);

struct Vec3 {
  float c[3];
};

// max(0, x) that keeps NaN.
inline float non_negative(float x) { return x < 0.0f ? 0.0f : x; }
inline float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
inline float clamp_signed(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

float map_input(float x, uint32_t mapping) {
  switch (mapping) {
    case 0: return non_negative(x);
    case 1: return 1.0f - clamp01(x);
    case 2: return 2.0f * non_negative(x) - 1.0f;
    case 3: return 1.0f - 2.0f * non_negative(x);
    case 4: return non_negative(x) - 0.5f;
    case 5: return 0.5f - non_negative(x);
    case 6: return x;
    default: return -x;
  }
}

// The mapping over three components, chosen once (the per-pixel hot path).
template <uint32_t M>
inline void map3_as(Vec3& v) {
  for (float& c : v.c) c = map_input(c, M);
}
inline void map3(Vec3& v, uint32_t mapping) {
  switch (mapping) {
    case 0: map3_as<0>(v); break;
    case 1: map3_as<1>(v); break;
    case 2: map3_as<2>(v); break;
    case 3: map3_as<3>(v); break;
    case 4: map3_as<4>(v); break;
    case 5: map3_as<5>(v); break;
    case 6: break;
    default: map3_as<7>(v); break;
  }
}

// A colour input: the register's red, green, blue, or its alpha in all three.
inline Vec3 colour_input(const float (*regs)[4], RcInput in) {
  const float* r = regs[in.reg];
  Vec3 v = in.alpha ? Vec3{{r[3], r[3], r[3]}} : Vec3{{r[0], r[1], r[2]}};
  map3(v, in.mapping);
  return v;
}

// An alpha input: the register's alpha or its blue.
inline float alpha_input(const float (*regs)[4], RcInput in) {
  const float* r = regs[in.reg];
  return map_input(in.alpha ? r[3] : r[2], in.mapping);
}

inline float output_op(float x, uint32_t op) {
  switch (op) {
    case 1: x -= 0.5f; break;
    case 2: x *= 2.0f; break;
    case 3: x = 2.0f * (x - 0.5f); break;
    case 4: x *= 4.0f; break;
    case 6: x *= 0.5f; break;
    default: break;
  }
  return clamp_signed(x);
}

template <uint32_t OP>
inline void output_op3_as(Vec3& v) {
  for (float& c : v.c) c = output_op(c, OP);
}
inline void output_op3(Vec3& v, uint32_t op) {
  switch (op) {
    case 1: output_op3_as<1>(v); break;
    case 2: output_op3_as<2>(v); break;
    case 3: output_op3_as<3>(v); break;
    case 4: output_op3_as<4>(v); break;
    case 6: output_op3_as<6>(v); break;
    default: output_op3_as<0>(v); break;
  }
}

float dot3(const Vec3& a, const Vec3& b) { return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2]; }

// The multiplex condition: true selects C x D.
bool mux_selects_cd(float spare0_alpha, uint32_t control) {
  if (control & 0x100) return spare0_alpha >= 0.5f;
  const float scaled = spare0_alpha * 255.0f;
  if (!(scaled == scaled)) return false;  // NaN: bit 0 of 0
  const int32_t v = static_cast<int32_t>(scaled < -2147483520.0f ? -2147483520.0f
                                         : scaled > 2147483520.0f ? 2147483520.0f : scaled);
  return (v & 1) != 0;
}

void run_general_stage(float (*regs)[4], const RcStage& st, uint32_t control) {
  std::memcpy(regs[REG_CONST0], st.const0, sizeof regs[0]);
  std::memcpy(regs[REG_CONST1], st.const1, sizeof regs[0]);
  const bool select_cd = mux_selects_cd(regs[REG_SPARE0][3], control);
  // Only the outputs a register takes are computed: the C x D product when its own output or
  // the sum is kept, the sum when it is kept (each value is the same either way).
  const bool keep_sum = st.colour_dest[2] != REG_ZERO, keep_cd = keep_sum || st.colour_dest[1] != REG_ZERO;
  const bool keep_alpha_sum = st.alpha_dest[2] != REG_ZERO;
  const bool keep_alpha_cd = keep_alpha_sum || st.alpha_dest[1] != REG_ZERO;

  const Vec3 a = colour_input(regs, st.colour_in[0]), bb = colour_input(regs, st.colour_in[1]);
  Vec3 ab3, cd3{}, sum3{};
  if (st.ab_dot) {
    const float abdot = dot3(a, bb);
    for (float& v : ab3.c) v = abdot;
  } else {
    for (int k = 0; k < 3; ++k) ab3.c[k] = a.c[k] * bb.c[k];
  }
  if (keep_cd) {
    const Vec3 c = colour_input(regs, st.colour_in[2]), d = colour_input(regs, st.colour_in[3]);
    if (st.cd_dot) {
      const float cddot = dot3(c, d);
      for (float& v : cd3.c) v = cddot;
    } else {
      for (int k = 0; k < 3; ++k) cd3.c[k] = c.c[k] * d.c[k];
    }
    if (keep_sum)
      for (int k = 0; k < 3; ++k) sum3.c[k] = st.colour_mux ? (select_cd ? cd3.c[k] : ab3.c[k]) : ab3.c[k] + cd3.c[k];
    output_op3(cd3, st.colour_op);
    output_op3(sum3, st.colour_op);
  }
  output_op3(ab3, st.colour_op);
  const uint32_t aop = st.alpha_op;
  const float pa = alpha_input(regs, st.alpha_in[0]) * alpha_input(regs, st.alpha_in[1]);
  const float alpha_ab = output_op(pa, aop);
  float alpha_cd = 0.0f, alpha_sum = 0.0f;
  if (keep_alpha_cd) {
    const float qa = alpha_input(regs, st.alpha_in[2]) * alpha_input(regs, st.alpha_in[3]);
    alpha_cd = output_op(qa, aop);
    if (keep_alpha_sum) alpha_sum = output_op(st.alpha_mux ? (select_cd ? qa : pa) : pa + qa, aop);
  }

  auto write_rgb = [&](uint32_t dest, const Vec3& v, bool blue_to_alpha) {
    if (dest == REG_ZERO) return;
    for (int k = 0; k < 3; ++k) regs[dest][k] = v.c[k];
    if (blue_to_alpha) regs[dest][3] = v.c[2];
  };
  write_rgb(st.colour_dest[0], ab3, st.ab_blue_to_alpha);
  write_rgb(st.colour_dest[1], cd3, st.cd_blue_to_alpha);
  write_rgb(st.colour_dest[2], sum3, false);
  auto write_alpha = [&](uint32_t dest, float v) {
    if (dest != REG_ZERO) regs[dest][3] = v;
  };
  write_alpha(st.alpha_dest[0], alpha_ab);
  write_alpha(st.alpha_dest[1], alpha_cd);
  write_alpha(st.alpha_dest[2], alpha_sum);
}

void run_final(float (*regs)[4], const RcProgram& p, float out[4]) {
  std::memcpy(regs[REG_CONST0], p.final_const0, sizeof regs[0]);
  std::memcpy(regs[REG_CONST1], p.final_const1, sizeof regs[0]);
  for (int k = 0; k < 3; ++k) {
    const float sp = p.final_invert_spare0 ? 1.0f - regs[REG_SPARE0][k] : regs[REG_SPARE0][k];
    const float specular_k = p.final_invert_specular ? 1.0f - regs[REG_SPECULAR][k] : regs[REG_SPECULAR][k];
    regs[REG_SUM][k] = p.final_clamp_sum ? clamp01(sp + specular_k) : sp + specular_k;
  }
  regs[REG_SUM][3] = 0.0f;
  const Vec3 e = colour_input(regs, p.final_in[4]), f = colour_input(regs, p.final_in[5]);
  for (int k = 0; k < 3; ++k) regs[REG_PRODUCT][k] = e.c[k] * f.c[k];
  regs[REG_PRODUCT][3] = 0.0f;
  const Vec3 a = colour_input(regs, p.final_in[0]), bb = colour_input(regs, p.final_in[1]);
  const Vec3 c = colour_input(regs, p.final_in[2]), d = colour_input(regs, p.final_in[3]);
  for (int k = 0; k < 3; ++k) out[k] = a.c[k] * bb.c[k] + (1.0f - a.c[k]) * c.c[k] + d.c[k];
  out[3] = alpha_input(regs, p.final_in[6]);
}

RcInput input_of(uint32_t byte) {
  return RcInput{static_cast<uint8_t>(byte & 0xF), static_cast<uint8_t>((byte >> 4) & 1),
                 static_cast<uint8_t>((byte >> 5) & 7)};
}

// The four input bytes of an input word, A (bits 31-24) first.
void inputs_of(uint32_t word, RcInput out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = input_of(word >> (24 - 8 * k) & 0xFF);
}

// Cube-map sample of the sampler's texture for the direction (s, t, r).
void sample_cube(const StageSampler& sm, float s, float t, float r, float out[4]) {
  const float ax = std::fabs(s), ay = std::fabs(t), az = std::fabs(r);
  uint32_t face;
  float sc, tc, m;
  if (ax >= ay && ax >= az) {
    face = s > 0 ? 0 : 1;
    sc = s > 0 ? -r : r;
    tc = -t;
    m = ax;
  } else if (ay >= az) {
    face = t > 0 ? 2 : 3;
    sc = s;
    tc = t > 0 ? r : -r;
    m = ay;
  } else {
    face = r > 0 ? 4 : 5;
    sc = r > 0 ? s : -s;
    tc = -t;
    m = az;
  }
  if (m == 0.0f) m = 1.0f;
  const uint64_t face_offset = uint64_t{face} * texture_face_size_of(sm.t);
  const uint32_t offset = face_offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(face_offset);
  sampler_sample(sampler_for_face(sm, offset), (sc / m + 1.0f) / 2.0f, (tc / m + 1.0f) / 2.0f, out);
}

// The four-lane plan of a decoded program (below, with the four-lane code).
void build_plan(RcProgram& p);

}  // namespace

const CombinerBlock& nv2a_combiner_block() {
  return *reinterpret_cast<const CombinerBlock*>(nv2a_state().combiner);
}

void combiner_unpack(uint32_t c, float out[4]) { unpack_argb(c, out); }

void nv2a_rc_decode(const CombinerBlock& b, RcProgram& p) {
  p = RcProgram{};
  p.control = b.words[RC_CONTROL];
  p.stages = std::min<uint32_t>(p.control & 0xFF, 8);
  p.spare0_alpha_one = (b.words[RC_STAGE_PROGRAM] & 0x1F) == 0;
  for (uint32_t i = 0; i < p.stages; ++i) {
    RcStage& st = p.stage[i];
    combiner_unpack(b.words[RC_CONST0 + ((p.control & 0x1000) ? i : 0)], st.const0);
    combiner_unpack(b.words[RC_CONST1 + ((p.control & 0x10000) ? i : 0)], st.const1);
    inputs_of(b.words[RC_COLOUR_IN + i], st.colour_in);
    inputs_of(b.words[RC_ALPHA_IN + i], st.alpha_in);
    const uint32_t cout = b.words[RC_COLOUR_OUT + i], aout = b.words[RC_ALPHA_OUT + i];
    st.ab_dot = (cout & 0x2000) != 0;
    st.cd_dot = (cout & 0x1000) != 0;
    st.colour_mux = (cout & 0x4000) != 0;
    st.ab_blue_to_alpha = (cout & 0x80000) != 0;
    st.cd_blue_to_alpha = (cout & 0x40000) != 0;
    st.colour_op = static_cast<uint8_t>((cout >> 15) & 7);
    st.colour_dest[0] = static_cast<uint8_t>((cout >> 4) & 0xF);
    st.colour_dest[1] = static_cast<uint8_t>(cout & 0xF);
    st.colour_dest[2] = static_cast<uint8_t>((cout >> 8) & 0xF);
    st.alpha_mux = (aout & 0x4000) != 0;
    st.alpha_op = static_cast<uint8_t>((aout >> 15) & 7);
    st.alpha_dest[0] = static_cast<uint8_t>((aout >> 4) & 0xF);
    st.alpha_dest[1] = static_cast<uint8_t>(aout & 0xF);
    st.alpha_dest[2] = static_cast<uint8_t>((aout >> 8) & 0xF);
  }
  const uint32_t f0 = b.words[RC_FINAL0], f1 = b.words[RC_FINAL1];
  p.has_final = !(f0 == 0 && f1 == 0);
  if (p.has_final) {
    combiner_unpack(b.words[RC_FINAL_CONST0], p.final_const0);
    combiner_unpack(b.words[RC_FINAL_CONST1], p.final_const1);
    inputs_of(f0, p.final_in);
    p.final_in[4] = input_of(f1 >> 24);
    p.final_in[5] = input_of(f1 >> 16 & 0xFF);
    p.final_in[6] = input_of(f1 >> 8 & 0xFF);
    p.final_invert_spare0 = (f1 & 0x20) != 0;
    p.final_invert_specular = (f1 & 0x40) != 0;
    p.final_clamp_sum = (f1 & 0x80) != 0;
  }
  p.reads = 1u << REG_SPARE0;
  for (uint32_t i = 0; i < p.stages; ++i)
    for (int k = 0; k < 4; ++k) p.reads |= 1u << p.stage[i].colour_in[k].reg | 1u << p.stage[i].alpha_in[k].reg;
  if (p.has_final) {
    p.reads |= 1u << REG_SPECULAR;
    for (const RcInput& in : p.final_in) p.reads |= 1u << in.reg;
  }
  build_plan(p);
}

float nv2a_rc_run(const RcProgram& p, const float diffuse[4], const float specular[4], const float fog[4],
                  const float textures[4][4], float out[4]) {
  // Every register the inputs below do not fill starts at zero (stores of the nine registers,
  // not a call to clear all sixteen: this runs for every shaded pixel).
  float regs[16][4];
  constexpr uint32_t ZEROED[] = {REG_ZERO, REG_CONST0, REG_CONST1, 6, 7, REG_SPARE0, REG_SPARE1, REG_SUM, REG_PRODUCT};
  for (const uint32_t r : ZEROED)
    regs[r][0] = regs[r][1] = regs[r][2] = regs[r][3] = 0.0f;
  std::memcpy(regs[REG_FOG], fog, sizeof regs[0]);
  std::memcpy(regs[REG_DIFFUSE], diffuse, sizeof regs[0]);
  std::memcpy(regs[REG_SPECULAR], specular, sizeof regs[0]);
  std::memcpy(regs[REG_TEXTURE0], textures, 4 * sizeof regs[0]);
  regs[REG_SPARE0][3] = p.spare0_alpha_one ? 1.0f : textures[0][3];

  for (uint32_t i = 0; i < p.stages; ++i) run_general_stage(regs, p.stage[i], p.control);

  if (!p.has_final) std::memcpy(out, regs[REG_SPARE0], sizeof regs[0]);
  else run_final(regs, p, out);
  for (int k = 0; k < 4; ++k) out[k] = clamp01(out[k]);
  return out[3];
}

float nv2a_rc_eval(const CombinerBlock& b, const float diffuse[4], const float specular[4], const float fog[4],
                   const float textures[4][4], float out[4]) {
  RcProgram p;
  nv2a_rc_decode(b, p);
  return nv2a_rc_run(p, diffuse, specular, fog, textures, out);
}

namespace {

// The register file of four pixels: reg[r][channel] holds the channel of register r, one pixel
// per lane. The functions below are the one-pixel ones above, lane by lane.
struct Regs4 {
  F4 r[16][4];
};
struct Vec3x4 {
  F4 c[3];
};

inline F4 map_input4(F4 x, uint32_t mapping) {
  switch (mapping) {
    case 0: return lane_non_negative(x);
    case 1: return f4(1.0f) - lane_clamp01(x);
    case 2: return f4(2.0f) * lane_non_negative(x) - f4(1.0f);
    case 3: return f4(1.0f) - f4(2.0f) * lane_non_negative(x);
    case 4: return lane_non_negative(x) - f4(0.5f);
    case 5: return f4(0.5f) - lane_non_negative(x);
    case 6: return x;
    default: return lane_negate(x);
  }
}

template <uint32_t M>
inline void map3x4_as(Vec3x4& v) {
  for (F4& c : v.c) c = map_input4(c, M);
}

[[gnu::always_inline]] inline Vec3x4 colour_input4(const Regs4& regs, RcInput in) {
  const F4* r = regs.r[in.reg];
  Vec3x4 v = in.alpha ? Vec3x4{{r[3], r[3], r[3]}} : Vec3x4{{r[0], r[1], r[2]}};
  switch (in.mapping) {
    case 0: map3x4_as<0>(v); break;
    case 1: map3x4_as<1>(v); break;
    case 2: map3x4_as<2>(v); break;
    case 3: map3x4_as<3>(v); break;
    case 4: map3x4_as<4>(v); break;
    case 5: map3x4_as<5>(v); break;
    case 6: break;
    default: map3x4_as<7>(v); break;
  }
  return v;
}

[[gnu::always_inline]] inline F4 alpha_input4(const Regs4& regs, RcInput in) {
  const F4* r = regs.r[in.reg];
  return map_input4(in.alpha ? r[3] : r[2], in.mapping);
}

inline F4 output_op4(F4 x, uint32_t op) {
  switch (op) {
    case 1: x = x - f4(0.5f); break;
    case 2: x = x * f4(2.0f); break;
    case 3: x = f4(2.0f) * (x - f4(0.5f)); break;
    case 4: x = x * f4(4.0f); break;
    case 6: x = x * f4(0.5f); break;
    default: break;
  }
  return lane_clamp_signed(x);
}

inline F4 dot3x4(const Vec3x4& a, const Vec3x4& b) { return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2]; }

inline void set_reg4(F4* reg, const float v[4]) {
  for (int k = 0; k < 4; ++k) reg[k] = f4(v[k]);
}

// The multiplex condition of each lane, as a mask.
M4 mux_selects_cd4(F4 spare0_alpha, uint32_t control) {
  if (control & 0x100) return _mm_cmpge_ps(spare0_alpha, f4(0.5f));
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    if (mux_selects_cd(lane_get(spare0_alpha, i), control)) bits |= 1u << i;
  return lane_mask(bits);
}

void run_general_stage4(Regs4& regs, const RcStage& st, uint32_t control, uint32_t reads) {
  if (reads & 1u << REG_CONST0) set_reg4(regs.r[REG_CONST0], st.const0);
  if (reads & 1u << REG_CONST1) set_reg4(regs.r[REG_CONST1], st.const1);
  const bool keep_sum = st.colour_dest[2] != REG_ZERO, keep_cd = keep_sum || st.colour_dest[1] != REG_ZERO;
  const bool keep_alpha_sum = st.alpha_dest[2] != REG_ZERO;
  const bool keep_alpha_cd = keep_alpha_sum || st.alpha_dest[1] != REG_ZERO;
  const bool muxed = (keep_sum && st.colour_mux) || (keep_alpha_sum && st.alpha_mux);
  const M4 select_cd = muxed ? mux_selects_cd4(regs.r[REG_SPARE0][3], control) : _mm_setzero_ps();

  const Vec3x4 a = colour_input4(regs, st.colour_in[0]), bb = colour_input4(regs, st.colour_in[1]);
  const F4 zero = _mm_setzero_ps();
  Vec3x4 ab3, cd3{{zero, zero, zero}}, sum3{{zero, zero, zero}};
  if (st.ab_dot) {
    const F4 abdot = dot3x4(a, bb);
    for (F4& v : ab3.c) v = abdot;
  } else {
    for (int k = 0; k < 3; ++k) ab3.c[k] = a.c[k] * bb.c[k];
  }
  if (keep_cd) {
    const Vec3x4 c = colour_input4(regs, st.colour_in[2]), d = colour_input4(regs, st.colour_in[3]);
    if (st.cd_dot) {
      const F4 cddot = dot3x4(c, d);
      for (F4& v : cd3.c) v = cddot;
    } else {
      for (int k = 0; k < 3; ++k) cd3.c[k] = c.c[k] * d.c[k];
    }
    if (keep_sum)
      for (int k = 0; k < 3; ++k)
        sum3.c[k] = st.colour_mux ? lane_select(select_cd, cd3.c[k], ab3.c[k]) : ab3.c[k] + cd3.c[k];
    for (F4& v : cd3.c) v = output_op4(v, st.colour_op);
    for (F4& v : sum3.c) v = output_op4(v, st.colour_op);
  }
  for (F4& v : ab3.c) v = output_op4(v, st.colour_op);
  const uint32_t aop = st.alpha_op;
  const F4 pa = alpha_input4(regs, st.alpha_in[0]) * alpha_input4(regs, st.alpha_in[1]);
  const F4 alpha_ab = output_op4(pa, aop);
  F4 alpha_cd = zero, alpha_sum = zero;
  if (keep_alpha_cd) {
    const F4 qa = alpha_input4(regs, st.alpha_in[2]) * alpha_input4(regs, st.alpha_in[3]);
    alpha_cd = output_op4(qa, aop);
    if (keep_alpha_sum) alpha_sum = output_op4(st.alpha_mux ? lane_select(select_cd, qa, pa) : pa + qa, aop);
  }

  auto write_rgb = [&](uint32_t dest, const Vec3x4& v, bool blue_to_alpha) {
    if (dest == REG_ZERO) return;
    for (int k = 0; k < 3; ++k) regs.r[dest][k] = v.c[k];
    if (blue_to_alpha) regs.r[dest][3] = v.c[2];
  };
  write_rgb(st.colour_dest[0], ab3, st.ab_blue_to_alpha);
  write_rgb(st.colour_dest[1], cd3, st.cd_blue_to_alpha);
  write_rgb(st.colour_dest[2], sum3, false);
  auto write_alpha = [&](uint32_t dest, F4 v) {
    if (dest != REG_ZERO) regs.r[dest][3] = v;
  };
  write_alpha(st.alpha_dest[0], alpha_ab);
  write_alpha(st.alpha_dest[1], alpha_cd);
  write_alpha(st.alpha_dest[2], alpha_sum);
}

void run_final4(Regs4& regs, const RcProgram& p, F4 out[4]) {
  set_reg4(regs.r[REG_CONST0], p.final_const0);
  set_reg4(regs.r[REG_CONST1], p.final_const1);
  for (int k = 0; k < 3; ++k) {
    const F4 sp = p.final_invert_spare0 ? f4(1.0f) - regs.r[REG_SPARE0][k] : regs.r[REG_SPARE0][k];
    const F4 specular_k = p.final_invert_specular ? f4(1.0f) - regs.r[REG_SPECULAR][k] : regs.r[REG_SPECULAR][k];
    regs.r[REG_SUM][k] = p.final_clamp_sum ? lane_clamp01(sp + specular_k) : sp + specular_k;
  }
  regs.r[REG_SUM][3] = _mm_setzero_ps();
  const Vec3x4 e = colour_input4(regs, p.final_in[4]), f = colour_input4(regs, p.final_in[5]);
  for (int k = 0; k < 3; ++k) regs.r[REG_PRODUCT][k] = e.c[k] * f.c[k];
  regs.r[REG_PRODUCT][3] = _mm_setzero_ps();
  const Vec3x4 a = colour_input4(regs, p.final_in[0]), bb = colour_input4(regs, p.final_in[1]);
  const Vec3x4 c = colour_input4(regs, p.final_in[2]), d = colour_input4(regs, p.final_in[3]);
  for (int k = 0; k < 3; ++k) out[k] = a.c[k] * bb.c[k] + (f4(1.0f) - a.c[k]) * c.c[k] + d.c[k];
  out[3] = alpha_input4(regs, p.final_in[6]);
}

}  // namespace

void nv2a_rc_run4_general(const RcProgram& p, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                          const F4 textures[4][4], F4 out[4]) {
  // Only the registers the program reads start with nv2a_rc_run's values (the rest are never
  // read, so their contents cannot reach the output).
  Regs4 regs;
  for (uint32_t bits = p.reads; bits != 0; bits &= bits - 1) {
    const uint32_t r = static_cast<uint32_t>(__builtin_ctz(bits));
    F4* reg = regs.r[r];
    const F4* from = nullptr;
    if (r == REG_FOG) from = fog;
    else if (r == REG_DIFFUSE) from = diffuse;
    else if (r == REG_SPECULAR) from = specular;
    else if (r >= REG_TEXTURE0 && r < REG_TEXTURE0 + 4) from = textures[r - REG_TEXTURE0];
    if (from) {
      reg[0] = from[0], reg[1] = from[1], reg[2] = from[2], reg[3] = from[3];
    } else {
      reg[0] = reg[1] = reg[2] = reg[3] = _mm_setzero_ps();
    }
  }
  regs.r[REG_SPARE0][3] = p.spare0_alpha_one ? f4(1.0f) : textures[0][3];

  for (uint32_t i = 0; i < p.stages; ++i) run_general_stage4(regs, p.stage[i], p.control, p.reads);

  if (!p.has_final) {
    for (int k = 0; k < 4; ++k) out[k] = regs.r[REG_SPARE0][k];
  } else {
    run_final4(regs, p, out);
  }
  for (int k = 0; k < 4; ++k) out[k] = lane_clamp01(out[k]);
}

// ---------------------------------------------------------------- plans

namespace {

constexpr float INF = __builtin_inff();

// Each mapping but negation as bias + scale x max(lo, min(hi, x)). For every x a combiner input
// can hold (a computed value, never a signalling NaN) these are the IEEE operations map_input
// does, in forms with the same bits: 2x - 1 as -1 + 2x, 1 - c as 1 + (-1 x c), c as -0 + 1 x c
// (which keeps -0), and the clamps as minps/maxps with the bound first, which keep NaN. Negation
// flips a NaN's sign where -1 x NaN does not, so a register read through mapping 7 has no plan.
struct MapParams {
  F4 lo, hi, scale, bias;
};
#define RC_V(v) F4{v, v, v, v}
alignas(16) const MapParams MAP_PARAMS[8] = {
    {RC_V(0.0f), RC_V(INF), RC_V(1.0f), RC_V(-0.0f)},    // max(0, x)
    {RC_V(0.0f), RC_V(1.0f), RC_V(-1.0f), RC_V(1.0f)},   // 1 - clamp(x, 0, 1)
    {RC_V(0.0f), RC_V(INF), RC_V(2.0f), RC_V(-1.0f)},    // 2 max(0, x) - 1
    {RC_V(0.0f), RC_V(INF), RC_V(-2.0f), RC_V(1.0f)},    // 1 - 2 max(0, x)
    {RC_V(0.0f), RC_V(INF), RC_V(1.0f), RC_V(-0.5f)},    // max(0, x) - 0.5
    {RC_V(0.0f), RC_V(INF), RC_V(-1.0f), RC_V(0.5f)},    // 0.5 - max(0, x)
    {RC_V(-INF), RC_V(INF), RC_V(1.0f), RC_V(-0.0f)},    // x
    {RC_V(-INF), RC_V(INF), RC_V(1.0f), RC_V(-0.0f)},    // (never planned)
};
// Plans whose inputs all map by max(0, x) or the identity take max(lo, x) alone.
alignas(16) const F4 PLAIN_LO[8] = {RC_V(0.0f),  RC_V(-INF), RC_V(-INF), RC_V(-INF),
                                    RC_V(-INF), RC_V(-INF), RC_V(-INF), RC_V(-INF)};
// The output operations as scales (1 and 3, the biased ones, have no plan). x x 1 is x for any
// computed x.
alignas(16) const F4 OP_SCALE[8] = {RC_V(1.0f), RC_V(1.0f), RC_V(2.0f), RC_V(1.0f),
                                    RC_V(4.0f), RC_V(1.0f), RC_V(0.5f), RC_V(1.0f)};
#undef RC_V

// The registers stages and the final combiner write, and a scratch one, for four pixels.
struct PlanRegs {
  F4 r[RC_PLAN_SCRATCH + 1][4];
};

// Where each input base lies in this run.
using PlanBases = const float*[RC_PLAN_KONST + 1];

[[gnu::always_inline]] inline F4 plan_load(const PlanBases& bases, const RcPlanInput& in, int k) {
  return _mm_loadu_ps(bases[in.base] + in.off[k]);
}

template <bool MAPS>
[[gnu::always_inline]] inline F4 plan_input(const PlanBases& bases, const RcPlanInput& in, int k) {
  const F4 x = plan_load(bases, in, k);
  if (!MAPS) return _mm_max_ps(PLAIN_LO[in.map], x);
  const MapParams& m = MAP_PARAMS[in.map];
  return m.bias + m.scale * _mm_max_ps(m.lo, _mm_min_ps(m.hi, x));
}

// Component k of a half: A x B (+ C x D), scaled and clamped to [-1, 1].
template <bool MAPS, bool SUMS>
[[gnu::always_inline]] inline F4 plan_half(const PlanBases& bases, const RcPlanHalf& h, int k) {
  F4 v = plan_input<MAPS>(bases, h.in[0], k) * plan_input<MAPS>(bases, h.in[1], k);
  if (SUMS && h.sum) v = v + plan_input<MAPS>(bases, h.in[2], k) * plan_input<MAPS>(bases, h.in[3], k);
  return lane_clamp_signed(v * OP_SCALE[h.op]);
}

// What a run of a plan works in: the registers it writes, and where each input base lies.
struct PlanRun {
  PlanRegs regs;
  PlanBases bases;
  [[gnu::always_inline]] PlanRun(const RcPlan& pl, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                                 const F4 textures[4][4]) {
    auto floats = [](const F4* v) { return reinterpret_cast<const float*>(v); };
    bases[RC_PLAN_LOCAL] = floats(regs.r[0]);
    bases[RC_PLAN_PIXEL] = floats(diffuse);
    bases[RC_PLAN_PIXEL + 1] = floats(specular);
    bases[RC_PLAN_PIXEL + 2] = floats(fog);
    for (int j = 0; j < 4; ++j) bases[RC_PLAN_PIXEL + 3 + j] = floats(textures[j]);
    bases[RC_PLAN_KONST] = &pl.konst[0][0][0];
  }
};

// Without the final combiner: spare 0, clamped to [0, 1].
[[gnu::always_inline]] inline void plan_spare0_out(const RcPlan& pl, const PlanBases& bases, F4 out[4]) {
  for (int k = 0; k < 3; ++k) out[k] = lane_clamp01(plan_load(bases, pl.out[0], k));
  out[3] = lane_clamp01(plan_load(bases, pl.out[1], 0));
}

// Kind 1 with `chain`: each stage is dest = clamp(max(lo, x) x max(lo, y) x scale) over the four
// channels of x and y, the operations plan_half does for each channel; `v` gets the values.
[[gnu::always_inline]] inline void plan_chain_stage(PlanRegs& regs, const PlanBases& bases, const RcChainStage& c,
                                                    F4 v[4]) {
  const float* x = bases[c.x_base] + c.x_off;
  const float* y = bases[c.y_base] + c.y_off;
  const F4 lo_x = _mm_load_ps(c.lo_x), lo_y = _mm_load_ps(c.lo_y);
  const F4 colour_scale = _mm_load_ps(c.colour_scale), alpha_scale = _mm_load_ps(c.alpha_scale);
  F4* dest = reinterpret_cast<F4*>(reinterpret_cast<float*>(regs.r) + c.dest_off);
  // Channel k of the destination is written after channel k of x and y is read, and no later
  // channel reads it.
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const F4 product = _mm_max_ps(lo_x, _mm_loadu_ps(x + 4 * k)) * _mm_max_ps(lo_y, _mm_loadu_ps(y + 4 * k));
    v[k] = dest[k] = lane_clamp_signed(product * (k == 3 ? alpha_scale : colour_scale));
  }
}

// A run's values by the index a chained stage's input has (0-4), as floats.
struct ChainValues {
  const float* v[5];
  [[gnu::always_inline]] ChainValues(const RcPlan& pl, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                                     const F4 textures[4][4])
      : v{reinterpret_cast<const float*>(diffuse), reinterpret_cast<const float*>(specular),
          reinterpret_cast<const float*>(fog), reinterpret_cast<const float*>(textures[0]), &pl.konst[0][0][0]} {}
  // Input k of the stage, which is not a register (a first stage reads none: nothing has written
  // one yet).
  [[gnu::always_inline]] const float* at(const RcChainStage& c, int k) const { return v[c.arg[k]] + c.arg_off[k]; }
};

// A one-stage chained plan's stage and its two inputs.
struct OneStage {
  const RcChainStage& c;
  const float *x, *y;
  [[gnu::always_inline]] OneStage(const RcProgram& p, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                                  const F4 textures[4][4])
      : OneStage(p.plan.chain_stage[0], ChainValues(p.plan, diffuse, specular, fog, textures)) {}
  [[gnu::always_inline]] OneStage(const RcChainStage& stage, const ChainValues& values)
      : c(stage), x(values.at(stage, 0)), y(values.at(stage, 1)) {}
};

// A chained plan of one stage that writes spare 0, the output: the stage's product goes straight
// to the output with no registers kept. The stage's clamp to [-1, 1] is left out: clamping to
// [0, 1] after it gives the bits clamping to [0, 1] alone gives (NaN stays NaN either way).
void plan_run4_chain1_out(const RcProgram& p, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                          const F4 textures[4][4], F4 out[4]) {
  const OneStage one(p, diffuse, specular, fog, textures);
  const RcChainStage& c = one.c;
  const float *x = one.x, *y = one.y;
  const F4 lo_x = _mm_load_ps(c.lo_x), lo_y = _mm_load_ps(c.lo_y);
  const F4 colour_scale = _mm_load_ps(c.colour_scale), alpha_scale = _mm_load_ps(c.alpha_scale);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const F4 product = _mm_max_ps(lo_x, _mm_loadu_ps(x + 4 * k)) * _mm_max_ps(lo_y, _mm_loadu_ps(y + 4 * k));
    out[k] = lane_clamp01(product * (k == 3 ? alpha_scale : colour_scale));
  }
}

// A chained plan whose values pass from stage to stage (chain_forward): each stage's result
// stays in registers for the next, channel by channel.
void plan_run4_chain_forward(const RcProgram& p, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                             const F4 textures[4][4], F4 out[4]) {
  const RcPlan& pl = p.plan;
  const ChainValues values(pl, diffuse, specular, fog, textures);
  F4 v0 = _mm_setzero_ps(), v1 = v0, v2 = v0, v3 = v0;
  for (uint32_t i = 0; i < pl.stages; ++i) {
    const RcChainStage& c = pl.chain_stage[i];
    F4 x0 = v0, x1 = v1, x2 = v2, x3 = v3, y0 = v0, y1 = v1, y2 = v2, y3 = v3;
    if (c.arg[0] != RC_CHAIN_PREVIOUS) {
      const float* at = values.at(c, 0);
      x0 = _mm_loadu_ps(at), x1 = _mm_loadu_ps(at + 4), x2 = _mm_loadu_ps(at + 8), x3 = _mm_loadu_ps(at + 12);
    }
    if (c.arg[1] != RC_CHAIN_PREVIOUS) {
      const float* at = values.at(c, 1);
      y0 = _mm_loadu_ps(at), y1 = _mm_loadu_ps(at + 4), y2 = _mm_loadu_ps(at + 8), y3 = _mm_loadu_ps(at + 12);
    }
    const F4 lo_x = _mm_load_ps(c.lo_x), lo_y = _mm_load_ps(c.lo_y), colour = _mm_load_ps(c.colour_scale);
    auto stage = [&](F4 x, F4 y, F4 scale) {
      return lane_clamp_signed(_mm_max_ps(lo_x, x) * _mm_max_ps(lo_y, y) * scale);
    };
    v0 = stage(x0, y0, colour), v1 = stage(x1, y1, colour), v2 = stage(x2, y2, colour);
    v3 = stage(x3, y3, _mm_load_ps(c.alpha_scale));
  }
  out[0] = lane_clamp01(v0), out[1] = lane_clamp01(v1), out[2] = lane_clamp01(v2), out[3] = lane_clamp01(v3);
}

// The final combiner of a plan, after its stages: the sum and product registers, then
// A x B + (1 - A) x C + D and G (B + 0 and G when PASS).
template <bool MAPS, bool PASS>
[[gnu::always_inline]] inline void plan_final(const RcPlan& pl, PlanRegs& regs, const PlanBases& bases, F4 out[4]) {
  const RcPlanInput* in = pl.final_in;
  if (pl.final_sum) {
    F4* sum = regs.r[REG_SUM];
    for (int k = 0; k < 3; ++k) {
      const F4 s0 = plan_load(bases, pl.sum_spare0, k), s1 = plan_load(bases, pl.sum_specular, k);
      const F4 sp = pl.final_invert_spare0 ? f4(1.0f) - s0 : s0;
      const F4 specular_k = pl.final_invert_specular ? f4(1.0f) - s1 : s1;
      sum[k] = pl.final_clamp_sum ? lane_clamp01(sp + specular_k) : sp + specular_k;
    }
    sum[3] = _mm_setzero_ps();
  }
  if (pl.final_product) {
    F4 e[3], f[3];
    for (int k = 0; k < 3; ++k) e[k] = plan_input<MAPS>(bases, in[4], k), f[k] = plan_input<MAPS>(bases, in[5], k);
    F4* product = regs.r[REG_PRODUCT];
    for (int k = 0; k < 3; ++k) product[k] = e[k] * f[k];
    product[3] = _mm_setzero_ps();
  }
  for (int k = 0; k < 3; ++k) {
    if (PASS) {
      // 1 x B is B, and adding +0 to it once more changes nothing (only -0 becomes +0).
      out[k] = lane_clamp01(plan_input<MAPS>(bases, in[1], k) + _mm_setzero_ps());
      continue;
    }
    const F4 a = plan_input<MAPS>(bases, in[0], k), b = plan_input<MAPS>(bases, in[1], k);
    const F4 c = plan_input<MAPS>(bases, in[2], k), d = plan_input<MAPS>(bases, in[3], k);
    out[k] = lane_clamp01(a * b + (f4(1.0f) - a) * c + d);
  }
  out[3] = lane_clamp01(plan_input<MAPS>(bases, in[6], 0));
}

// CHAIN >= 0 runs a chained plan of CHAIN stages (any number when 0); PASS, a final combiner
// that passes B (final_pass). Inlined into the SSE2 kernels below and, compiled to AVX
// encodings, into the AVX2 ones.
template <bool MAPS, bool SUMS, bool FINAL, int CHAIN = -1, bool PASS = false>
[[gnu::always_inline]] inline void plan_run4_body(const RcProgram& p, const F4 diffuse[4], const F4 specular[4],
                                                  const F4 fog[4], const F4 textures[4][4], F4 out[4]) {
  const RcPlan& pl = p.plan;
  PlanRun run(pl, diffuse, specular, fog, textures);
  PlanRegs& regs = run.regs;
  const PlanBases& bases = run.bases;
  if (CHAIN >= 0) {
    F4 v[4] = {};
    const uint32_t stages = CHAIN > 0 ? static_cast<uint32_t>(CHAIN) : pl.stages;
    for (uint32_t i = 0; i < stages; ++i) plan_chain_stage(regs, bases, pl.chain_stage[i], v);
    if (!pl.chain_out_last) {
      plan_spare0_out(pl, bases, out);
      return;
    }
    for (int k = 0; k < 4; ++k) out[k] = lane_clamp01(v[k]);
    return;
  }

  for (uint32_t i = 0; i < pl.stages; ++i) {
    // Every input of the stage is read before its results are written.
    const RcPlanStage& st = pl.stage[i];
    const F4 c0 = plan_half<MAPS, SUMS>(bases, st.colour, 0), c1 = plan_half<MAPS, SUMS>(bases, st.colour, 1);
    const F4 c2 = plan_half<MAPS, SUMS>(bases, st.colour, 2), a = plan_half<MAPS, SUMS>(bases, st.alpha, 0);
    F4* colour = regs.r[st.colour.dest];
    colour[0] = c0, colour[1] = c1, colour[2] = c2;
    regs.r[st.alpha.dest][3] = a;
  }

  if (!FINAL) {
    plan_spare0_out(pl, bases, out);
    return;
  }
  plan_final<MAPS, PASS>(pl, regs, bases, out);
}

// A chained plan's stages (final_chain), then its final combiner.
template <bool PASS>
[[gnu::always_inline]] inline void plan_run4_final_chain_body(const RcProgram& p, const F4 diffuse[4],
                                                              const F4 specular[4], const F4 fog[4],
                                                              const F4 textures[4][4], F4 out[4]) {
  const RcPlan& pl = p.plan;
  PlanRun run(pl, diffuse, specular, fog, textures);
  F4 v[4];
  for (uint32_t i = 0; i < pl.stages; ++i) plan_chain_stage(run.regs, run.bases, pl.chain_stage[i], v);
  plan_final<false, PASS>(pl, run.regs, run.bases, out);
}

// Whether the final combiner of a plan passes B (RcPlan::final_pass): A, C and D are folded
// constants, A is one and (1 - A) x C and D are +0 in every channel, as the plan's code computes
// them.
template <bool MAPS>
bool final_passes_b(const RcPlan& pl) {
  const RcPlanInput* in = pl.final_in;
  for (int i : {0, 2, 3})
    if (in[i].base != RC_PLAN_KONST) return false;
  PlanBases bases{};
  bases[RC_PLAN_KONST] = &pl.konst[0][0][0];
  auto positive_zero = [](F4 v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(v), _mm_setzero_si128())) == 0xFFFF;
  };
  for (int k = 0; k < 3; ++k) {
    const F4 a = plan_input<MAPS>(bases, in[0], k), c = plan_input<MAPS>(bases, in[2], k);
    const F4 d = plan_input<MAPS>(bases, in[3], k);
    if (lane_bits(_mm_cmpneq_ps(a, f4(1.0f))) != 0 || !positive_zero((f4(1.0f) - a) * c) || !positive_zero(d))
      return false;
  }
  return true;
}

// Whether every stage of a kind 1 plan multiplies the colour and the alpha of the same two
// values (read as red, green, blue and alpha of one place) into one register.
bool plan_is_chain(const RcPlan& pl) {
  for (uint32_t i = 0; i < pl.stages; ++i) {
    const RcPlanHalf &c = pl.stage[i].colour, &a = pl.stage[i].alpha;
    if (c.dest != a.dest) return false;
    for (int j = 0; j < 2; ++j) {
      const RcPlanInput &x = c.in[j], &y = a.in[j];
      const uint32_t o = x.off[0];
      if (x.base != y.base || x.map != y.map || x.off[1] != o + 4 || x.off[2] != o + 8 || y.off[0] != o + 12)
        return false;
    }
  }
  return true;
}

template <bool MAPS, bool SUMS, bool FINAL, int CHAIN = -1, bool PASS = false>
void plan_run4(const RcProgram& p, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
               const F4 textures[4][4], F4 out[4]) {
  plan_run4_body<MAPS, SUMS, FINAL, CHAIN, PASS>(p, diffuse, specular, fog, textures, out);
}

using PlanKernel = void (*)(const RcProgram&, const F4*, const F4*, const F4*, const F4 (*)[4], F4*);
// By kind - 1: bit 0 mappings, bit 1 sums, bit 2 the final combiner.
constexpr PlanKernel PLAN_KERNELS[8] = {
    plan_run4<false, false, false>, plan_run4<true, false, false>, plan_run4<false, true, false>,
    plan_run4<true, true, false>,   plan_run4<false, false, true>, plan_run4<true, false, true>,
    plan_run4<false, true, true>,   plan_run4<true, true, true>,
};
template <bool PASS>
void plan_run4_final_chain(const RcProgram& p, const F4 diffuse[4], const F4 specular[4], const F4 fog[4],
                           const F4 textures[4][4], F4 out[4]) {
  plan_run4_final_chain_body<PASS>(p, diffuse, specular, fog, textures, out);
}
// The final combiner's kinds whose final combiner passes B, by kind - 5: bit 0 mappings, bit 1 sums.
constexpr PlanKernel PLAN_PASS_KERNELS[4] = {
    plan_run4<false, false, true, -1, true>, plan_run4<true, false, true, -1, true>,
    plan_run4<false, true, true, -1, true>, plan_run4<true, true, true, -1, true>,
};

#ifdef VEXLIN_LANES_AVX2
// The same 128-bit operations in AVX encodings (three operands: no register copies).
template <bool MAPS, bool SUMS, bool FINAL, bool PASS = false>
[[gnu::target("avx2")]] void plan_run4_avx2(const RcProgram& p, const F4 diffuse[4], const F4 specular[4],
                                            const F4 fog[4], const F4 textures[4][4], F4 out[4]) {
  plan_run4_body<MAPS, SUMS, FINAL, -1, PASS>(p, diffuse, specular, fog, textures, out);
}
constexpr PlanKernel PLAN_KERNELS_AVX2[8] = {
    plan_run4_avx2<false, false, false>, plan_run4_avx2<true, false, false>, plan_run4_avx2<false, true, false>,
    plan_run4_avx2<true, true, false>,   plan_run4_avx2<false, false, true>, plan_run4_avx2<true, false, true>,
    plan_run4_avx2<false, true, true>,   plan_run4_avx2<true, true, true>,
};
template <bool PASS>
[[gnu::target("avx2")]] void plan_run4_final_chain_avx2(const RcProgram& p, const F4 diffuse[4], const F4 specular[4],
                                                        const F4 fog[4], const F4 textures[4][4], F4 out[4]) {
  plan_run4_final_chain_body<PASS>(p, diffuse, specular, fog, textures, out);
}
constexpr PlanKernel PLAN_PASS_KERNELS_AVX2[4] = {
    plan_run4_avx2<false, false, true, true>, plan_run4_avx2<true, false, true, true>,
    plan_run4_avx2<false, true, true, true>, plan_run4_avx2<true, true, true, true>,
};
#endif

#ifdef VEXLIN_LANES_AVX2
// The chained plans in 256-bit lanes: channels 0 and 1 side by side, then 2 and 3 (a register's
// four channels lie one after another), with each lane's operations those of the 128-bit code.
#define VEXLIN_AVX2 [[gnu::target("avx2")]] inline
// A 128-bit table entry in both halves, and two entries side by side (lo low).
VEXLIN_AVX2 __m256 both_halves(const float* v) { return _mm256_broadcast_ps(reinterpret_cast<const F4*>(v)); }
VEXLIN_AVX2 __m256 halves(F4 lo, F4 hi) { return _mm256_set_m128(hi, lo); }
// Two channels read and written 128 bits at a time: the caller wrote its inputs, and reads the
// outputs, by the channel, and a 256-bit load of two 128-bit stores just made (or the reverse)
// cannot take its value from the store queue and waits for the stores to reach the cache.
VEXLIN_AVX2 __m256 load_pair(const float* v) { return halves(_mm_loadu_ps(v), _mm_loadu_ps(v + 4)); }
VEXLIN_AVX2 void store_pair(float* to, __m256 v) {
  _mm_storeu_ps(to, _mm256_castps256_ps128(v));
  _mm_storeu_ps(to + 4, _mm256_extractf128_ps(v, 1));
}

// clamp(max(lo_x, x) x max(lo_y, y) x scale) of channels 0, 1 (k = 0) or 2, 3 (k = 1) into
// [lo_clamp, 1], the chained stage's operations (or the one-stage output's).
VEXLIN_AVX2 __m256 chain_pair8(__m256 x, __m256 y, __m256 lo_x, __m256 lo_y, __m256 scale, __m256 lo_clamp) {
  const __m256 product = _mm256_mul_ps(_mm256_max_ps(lo_x, x), _mm256_max_ps(lo_y, y));
  return _mm256_max_ps(lo_clamp, _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(product, scale)));
}

// plan_run4_chain1_out in 256-bit lanes.
[[gnu::target("avx2")]] void plan_run4_chain1_out_avx2(const RcProgram& p, const F4 diffuse[4], const F4 specular[4],
                                                       const F4 fog[4], const F4 textures[4][4], F4 out[4]) {
  const OneStage one(p, diffuse, specular, fog, textures);
  const RcChainStage& c = one.c;
  const float *x = one.x, *y = one.y;
  const __m256 lo_x = both_halves(c.lo_x), lo_y = both_halves(c.lo_y);
  const F4 colour = _mm_load_ps(c.colour_scale), alpha = _mm_load_ps(c.alpha_scale);
  float* o = reinterpret_cast<float*>(out);
  store_pair(o, chain_pair8(load_pair(x), load_pair(y), lo_x, lo_y, halves(colour, colour), _mm256_setzero_ps()));
  store_pair(o + 8,
             chain_pair8(load_pair(x + 8), load_pair(y + 8), lo_x, lo_y, halves(colour, alpha), _mm256_setzero_ps()));
}

// A chained plan whose values pass from stage to stage (chain_forward) in 256-bit lanes: each
// stage's result stays in registers for the next.
[[gnu::target("avx2")]] void plan_run4_chain_forward_avx2(const RcProgram& p, const F4 diffuse[4],
                                                          const F4 specular[4], const F4 fog[4],
                                                          const F4 textures[4][4], F4 out[4]) {
  const RcPlan& pl = p.plan;
  const ChainValues values(pl, diffuse, specular, fog, textures);
  __m256 v[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  for (uint32_t i = 0; i < pl.stages; ++i) {
    const RcChainStage& c = pl.chain_stage[i];
    const __m256 lo_x = both_halves(c.lo_x), lo_y = both_halves(c.lo_y);
    const F4 colour = _mm_load_ps(c.colour_scale);
    // x and y, channels 0 and 1 then 2 and 3.
    __m256 x0 = v[0], x1 = v[1], y0 = v[0], y1 = v[1];
    if (c.arg[0] != RC_CHAIN_PREVIOUS) {
      const float* at = values.at(c, 0);
      x0 = load_pair(at), x1 = load_pair(at + 8);
    }
    if (c.arg[1] != RC_CHAIN_PREVIOUS) {
      const float* at = values.at(c, 1);
      y0 = load_pair(at), y1 = load_pair(at + 8);
    }
    v[0] = chain_pair8(x0, y0, lo_x, lo_y, halves(colour, colour), _mm256_set1_ps(-1.0f));
    v[1] = chain_pair8(x1, y1, lo_x, lo_y, halves(colour, _mm_load_ps(c.alpha_scale)), _mm256_set1_ps(-1.0f));
  }
  float* o = reinterpret_cast<float*>(out);
  for (int k = 0; k < 2; ++k)
    store_pair(o + 8 * k, _mm256_max_ps(_mm256_setzero_ps(), _mm256_min_ps(_mm256_set1_ps(1.0f), v[k])));
}

// plan_run4's chained plans in 256-bit lanes.
[[gnu::target("avx2")]] void plan_run4_chain_avx2(const RcProgram& p, const F4 diffuse[4], const F4 specular[4],
                                                  const F4 fog[4], const F4 textures[4][4], F4 out[4]) {
  const RcPlan& pl = p.plan;
  PlanRun run(pl, diffuse, specular, fog, textures);
  const PlanBases& bases = run.bases;
  __m256 v[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  for (uint32_t i = 0; i < pl.stages; ++i) {
    const RcChainStage& c = pl.chain_stage[i];
    const float* x = bases[c.x_base] + c.x_off;
    const float* y = bases[c.y_base] + c.y_off;
    const __m256 lo_x = both_halves(c.lo_x), lo_y = both_halves(c.lo_y);
    const F4 colour = _mm_load_ps(c.colour_scale);
    float* dest = reinterpret_cast<float*>(run.regs.r) + c.dest_off;
    // Channels 0 and 1 of the destination are written after channels 0 and 1 of x and y are
    // read, and neither later channel reads them (registers lie 16 floats apart).
    v[0] = chain_pair8(load_pair(x), load_pair(y), lo_x, lo_y, halves(colour, colour), _mm256_set1_ps(-1.0f));
    _mm256_storeu_ps(dest, v[0]);
    v[1] = chain_pair8(load_pair(x + 8), load_pair(y + 8), lo_x, lo_y, halves(colour, _mm_load_ps(c.alpha_scale)),
                       _mm256_set1_ps(-1.0f));
    _mm256_storeu_ps(dest + 8, v[1]);
  }
  if (!pl.chain_out_last) {
    plan_spare0_out(pl, bases, out);
    return;
  }
  float* o = reinterpret_cast<float*>(out);
  for (int k = 0; k < 2; ++k)
    store_pair(o + 8 * k, _mm256_max_ps(_mm256_setzero_ps(), _mm256_min_ps(_mm256_set1_ps(1.0f), v[k])));
}
#undef VEXLIN_AVX2
#endif

// The four-pixel code of a built plan.
RcRunFour plan_kernel(const RcPlan& pl) {
  if (pl.chain) {
#ifdef VEXLIN_LANES_AVX2
    if (lanes_avx2()) {
      if (pl.stages == 1 && pl.chain_out_last) return plan_run4_chain1_out_avx2;
      return pl.chain_forward ? plan_run4_chain_forward_avx2 : plan_run4_chain_avx2;
    }
#endif
    if (pl.stages == 1 && pl.chain_out_last) return plan_run4_chain1_out;
    if (pl.chain_forward) return plan_run4_chain_forward;
    if (pl.stages == 1) return plan_run4<false, false, false, 1>;
    if (pl.stages == 2) return plan_run4<false, false, false, 2>;
    return plan_run4<false, false, false, 0>;
  }
  if (pl.kind == 0) return nv2a_rc_run4_general;
  if (pl.final_chain) {
#ifdef VEXLIN_LANES_AVX2
    if (lanes_avx2()) return pl.final_pass ? plan_run4_final_chain_avx2<true> : plan_run4_final_chain_avx2<false>;
#endif
    return pl.final_pass ? plan_run4_final_chain<true> : plan_run4_final_chain<false>;
  }
  const bool pass = pl.final_pass && (pl.kind - 1) & RC_PLAN_FINAL;
#ifdef VEXLIN_LANES_AVX2
  if (lanes_avx2()) return pass ? PLAN_PASS_KERNELS_AVX2[pl.kind - 1 - RC_PLAN_FINAL] : PLAN_KERNELS_AVX2[pl.kind - 1];
#endif
  return pass ? PLAN_PASS_KERNELS[pl.kind - 1 - RC_PLAN_FINAL] : PLAN_KERNELS[pl.kind - 1];
}

struct PlanBuilder {
  RcPlan& pl;
  uint32_t spare0_alpha_one;
  bool ok = true, maps = false, sums = false;
  // Registers whose colour (red, green, blue) or alpha a stage or the final combiner has
  // written so far: those are read from the run's own registers.
  uint32_t colour_written = 0, alpha_written = 0;

  // A folded constant: a register's four channels mapped as the general evaluation maps them.
  RcPlanInput constant(const float value[4], uint32_t mapping, const uint8_t ch[3]) {
    alignas(16) float mapped[4];
    for (int c = 0; c < 4; ++c) mapped[c] = lane_get(map_input4(f4(value[c]), mapping), 0);
    auto same = [&](uint32_t i) {
      for (int c = 0; c < 4; ++c)
        if (std::memcmp(&pl.konst[i][c][0], &mapped[c], sizeof(float)) != 0) return false;
      return true;
    };
    uint32_t i = 0;
    while (i < pl.consts && !same(i)) ++i;
    if (i == pl.consts) {
      if (i == RC_PLAN_CONSTS) {
        ok = false;
        return RcPlanInput{};
      }
      for (int c = 0; c < 4; ++c)
        for (float& lane : pl.konst[i][c]) lane = mapped[c];
      ++pl.consts;
    }
    RcPlanInput out{static_cast<uint8_t>(RC_PLAN_KONST), 6, {}};
    for (int k = 0; k < 3; ++k) out.off[k] = static_cast<uint16_t>(16 * i + 4 * ch[k]);
    return out;
  }

  // Register `reg`'s channels `ch` (all three of one group: colour, or alpha alone) mapped by
  // `mapping`, read where they lie at this point of the program.
  RcPlanInput read(uint32_t reg, uint32_t mapping, const uint8_t ch[3], const float const0[4],
                   const float const1[4]) {
    static constexpr float ZERO[4] = {};
    if (reg == REG_ZERO || reg == REG_CONST0 || reg == REG_CONST1)
      return constant(reg == REG_ZERO ? ZERO : reg == REG_CONST0 ? const0 : const1, mapping, ch);
    const bool alpha = ch[0] == 3;
    uint32_t base = RC_PLAN_LOCAL, first = 16 * reg;
    if (((alpha ? alpha_written : colour_written) >> reg & 1) == 0) {
      // Not written yet: the register's starting value.
      if (reg == REG_DIFFUSE) base = RC_PLAN_PIXEL;
      else if (reg == REG_SPECULAR) base = RC_PLAN_PIXEL + 1;
      else if (reg == REG_FOG) base = RC_PLAN_PIXEL + 2;
      else if (reg >= REG_TEXTURE0 && reg < REG_TEXTURE0 + 4) base = RC_PLAN_PIXEL + 3 + (reg - REG_TEXTURE0);
      else if (reg == REG_SPARE0 && alpha && !spare0_alpha_one) base = RC_PLAN_PIXEL + 3;  // texture 0 alpha
      else {
        static constexpr float ALPHA_ONE[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        return constant(reg == REG_SPARE0 ? ALPHA_ONE : ZERO, mapping, ch);
      }
      first = 0;
    }
    if (mapping == 7) ok = false;
    if (mapping != 0 && mapping != 6) maps = true;
    RcPlanInput out{static_cast<uint8_t>(base), static_cast<uint8_t>(mapping), {}};
    for (int k = 0; k < 3; ++k) out.off[k] = static_cast<uint16_t>(first + 4 * ch[k]);
    return out;
  }

  RcPlanInput input(RcInput in, bool colour, const float const0[4], const float const1[4]) {
    uint8_t ch[3];
    if (colour && !in.alpha) {
      ch[0] = 0, ch[1] = 1, ch[2] = 2;
    } else {
      ch[0] = ch[1] = ch[2] = static_cast<uint8_t>(in.alpha ? 3 : 2);
    }
    return read(in.reg, in.mapping, ch, const0, const1);
  }

  // One half of a stage: at most one destination, no multiplex, a scaling operation.
  void half(RcPlanHalf& h, const RcInput in[4], const uint8_t dest[3], bool mux, uint32_t op, bool colour,
            const float const0[4], const float const1[4]) {
    if (op == 1 || op == 3) ok = false;
    if ((dest[0] != REG_ZERO) + (dest[1] != REG_ZERO) + (dest[2] != REG_ZERO) > 1) ok = false;
    h.op = static_cast<uint8_t>(op);
    if (dest[2] != REG_ZERO) {
      if (mux) ok = false;
      h.sum = 1;
      sums = true;
      for (int k = 0; k < 4; ++k) h.in[k] = input(in[k], colour, const0, const1);
      h.dest = dest[2];
    } else if (dest[1] != REG_ZERO) {
      h.in[0] = input(in[2], colour, const0, const1);
      h.in[1] = input(in[3], colour, const0, const1);
      h.dest = dest[1];
    } else if (dest[0] != REG_ZERO) {
      h.in[0] = input(in[0], colour, const0, const1);
      h.in[1] = input(in[1], colour, const0, const1);
      h.dest = dest[0];
    } else {
      // Nothing kept: zeros into the scratch register (the colour and alpha of one constant).
      const RcInput zero{REG_ZERO, static_cast<uint8_t>(colour ? 0 : 1), 0};
      h.in[0] = h.in[1] = input(zero, colour, const0, const1);
      h.dest = RC_PLAN_SCRATCH;
    }
  }
};

void build_plan(RcProgram& p) {
  RcPlan& pl = p.plan;
  pl = RcPlan{};
  PlanBuilder b{pl, p.spare0_alpha_one};
  pl.stages = p.stages;
  for (uint32_t i = 0; i < p.stages; ++i) {
    const RcStage& st = p.stage[i];
    RcPlanStage& ps = pl.stage[i];
    if (st.ab_dot || st.cd_dot || st.ab_blue_to_alpha || st.cd_blue_to_alpha) b.ok = false;
    b.half(ps.colour, st.colour_in, st.colour_dest, st.colour_mux, st.colour_op, true, st.const0, st.const1);
    b.half(ps.alpha, st.alpha_in, st.alpha_dest, st.alpha_mux, st.alpha_op, false, st.const0, st.const1);
    b.colour_written |= 1u << ps.colour.dest;
    b.alpha_written |= 1u << ps.alpha.dest;
  }
  static constexpr uint8_t COLOUR[3] = {0, 1, 2}, ALPHA[3] = {3, 3, 3};
  if (!p.has_final) {
    pl.out[0] = b.read(REG_SPARE0, 6, COLOUR, nullptr, nullptr);
    pl.out[1] = b.read(REG_SPARE0, 6, ALPHA, nullptr, nullptr);
  } else {
    const RcInput* in = p.final_in;
    for (int k = 0; k < 7; ++k) {
      if (in[k].reg == REG_SUM) pl.final_sum = 1;
      if (k != 4 && k != 5 && in[k].reg == REG_PRODUCT) pl.final_product = 1;
    }
    // The sum first, then E and F (which see the new sum and the old register 15), then the
    // product, then A, B, C, D and G.
    if (pl.final_sum) {
      pl.sum_spare0 = b.read(REG_SPARE0, 6, COLOUR, nullptr, nullptr);
      pl.sum_specular = b.read(REG_SPECULAR, 6, COLOUR, nullptr, nullptr);
      b.colour_written |= 1u << REG_SUM;
      b.alpha_written |= 1u << REG_SUM;
    }
    for (int k = 4; k < 6; ++k) pl.final_in[k] = b.input(in[k], true, p.final_const0, p.final_const1);
    if (pl.final_product) {
      b.colour_written |= 1u << REG_PRODUCT;
      b.alpha_written |= 1u << REG_PRODUCT;
    }
    for (int k : {0, 1, 2, 3, 6}) pl.final_in[k] = b.input(in[k], k != 6, p.final_const0, p.final_const1);
    pl.final_invert_spare0 = p.final_invert_spare0;
    pl.final_invert_specular = p.final_invert_specular;
    pl.final_clamp_sum = p.final_clamp_sum;
  }
  if (!b.ok) {
    pl = RcPlan{};
    pl.run4 = plan_kernel(pl);
    return;
  }
  pl.kind = 1 + (b.maps ? RC_PLAN_MAPPINGS : 0) + (b.sums ? RC_PLAN_SUMS : 0) + (p.has_final ? RC_PLAN_FINAL : 0);
  if (p.has_final) pl.final_pass = b.maps ? final_passes_b<true>(pl) : final_passes_b<false>(pl);
  pl.chain = pl.kind == 1 && plan_is_chain(pl);
  pl.final_chain = pl.kind == 1 + RC_PLAN_FINAL && plan_is_chain(pl);
  pl.chain_out_last = pl.chain && pl.stages != 0 && pl.stage[pl.stages - 1].colour.dest == REG_SPARE0;
  for (uint32_t i = 0; (pl.chain || pl.final_chain) && i < pl.stages; ++i) {
    const RcPlanStage& st = pl.stage[i];
    const RcPlanHalf& h = st.colour;
    RcChainStage& c = pl.chain_stage[i];
    _mm_store_ps(c.lo_x, PLAIN_LO[h.in[0].map]);
    _mm_store_ps(c.lo_y, PLAIN_LO[h.in[1].map]);
    _mm_store_ps(c.colour_scale, OP_SCALE[h.op]);
    _mm_store_ps(c.alpha_scale, OP_SCALE[st.alpha.op]);
    c.x_base = h.in[0].base;
    c.y_base = h.in[1].base;
    c.x_off = h.in[0].off[0];
    c.y_off = h.in[1].off[0];
    c.dest_off = static_cast<uint16_t>(16 * h.dest);
  }
  pl.chain_forward = pl.chain_out_last;
  for (uint32_t i = 0; pl.chain && i < pl.stages; ++i) {
    RcChainStage& c = pl.chain_stage[i];
    for (int k = 0; k < 2; ++k) {
      const RcPlanInput& in = pl.stage[i].colour.in[k];
      c.arg_off[k] = in.off[0];
      if (in.base == RC_PLAN_LOCAL) {
        const bool previous = i != 0 && in.off[0] == 16u * pl.stage[i - 1].colour.dest;
        c.arg[k] = previous ? RC_CHAIN_PREVIOUS : RC_CHAIN_REGISTER;
        pl.chain_forward &= previous;
      } else if (in.base == RC_PLAN_KONST) {
        c.arg[k] = 4;
      } else {
        const uint32_t pixel = in.base - RC_PLAN_PIXEL;  // diffuse, specular, fog, textures 0-3
        c.arg[k] = static_cast<uint8_t>(std::min(pixel, 3u));
        if (pixel >= 3) c.arg_off[k] = static_cast<uint16_t>(c.arg_off[k] + 16 * (pixel - 3));
      }
    }
  }
  pl.run4 = plan_kernel(pl);
}

}  // namespace

int rc_stage_fetch(uint32_t j, const float coords[4], float out[4]) {
  const Nv2aState& st = nv2a_state();
  const uint32_t mode = (st.combiner[RC_STAGE_PROGRAM] >> (5 * (j & 3))) & 0x1F;
  return rc_stage_fetch_with(mode, st.clip_plane_mode >> (4 * (j & 3)), sampler_for_stage(j, 0), coords, out);
}

int rc_stage_fetch_with(uint32_t mode, uint32_t clip_bits, const StageSampler& sm, const float coords[4],
                        float out[4]) {
  const float q = coords[3] == 0.0f ? 1.0f : coords[3];
  switch (mode) {
    case 0:
      out[0] = out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
      return 1;
    case 1:
    case 2:
      sampler_sample(sm, coords[0] / q, coords[1] / q, out);
      return 1;
    case 3:
      if (sm.t.cube) sample_cube(sm, coords[0], coords[1], coords[2], out);
      else sampler_sample(sm, coords[0], coords[1], out);
      return 1;
    case 4:
      for (int k = 0; k < 4; ++k) out[k] = clamp01(coords[k]);
      return 1;
    case 5:
      out[0] = out[1] = out[2] = out[3] = 0.0f;
      for (uint32_t i = 0; i < 4; ++i) {
        const bool b = (clip_bits >> i) & 1;
        if (b ? coords[i] >= 0.0f : coords[i] < 0.0f) return 0;
      }
      return 1;
    default:
      out[0] = out[1] = out[2] = out[3] = 0.0f;
      return 1;
  }
}
