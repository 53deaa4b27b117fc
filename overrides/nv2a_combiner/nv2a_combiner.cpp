/*
 * Computes a pixel's colour on the CPU from the register-combiner words. nv2a_rc_eval fills a
 * sixteen-register file with the interpolated colours, fog and texture results, runs up to eight
 * general stages over it, then applies the final combiner or copies spare 0. Stages pass results
 * on only through that register file, so their order matters. rc_stage_fetch produces the value of
 * one texture stage and reads its mode from the live state, not from a block passed in. Between
 * pixels only a per-thread cache of unpacked constants is kept.
 */
#include "overrides/nv2a_combiner/nv2a_combiner.h"

#include <cmath>
#include <cstring>

#include "overrides/nv2a_pb_exec/nv2a_state.h"
#include "overrides/nv2a_pb_exec/nv2a_texture.h"

namespace {

// nv2a_combiner_block views the raw state words as a CombinerBlock, so differing sizes must stop
// the build.
static_assert(sizeof(Nv2aState::combiner) == sizeof(CombinerBlock));

// These values are the four-bit register fields of the input and output words, so they cannot be
// renumbered; textures take 8 to 11.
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

struct Vec3 {
  float c[3];
};

// Unpacked constants of this thread: the evaluation runs once per shaded pixel and the same few
// constants recur, so each packed colour is unpacked once.
struct ConstantCache {
  struct Entry {
    uint32_t valid;
    uint32_t key;
    float colour[4];
  } entries[16];
};
thread_local ConstantCache t_constants;

void unpack_cached(ConstantCache& cache, uint32_t c, float out[4]) {
  // XORs the four bytes and keeps the low four bits: 0xFF804020 lands in slot 15. Colliding
  // colours simply replace each other, since the full key is compared.
  ConstantCache::Entry& e = cache.entries[(c ^ c >> 8 ^ c >> 16 ^ c >> 24) & 15];
  // Without the valid flag, a fresh zeroed entry would match constant 0 before it was ever
  // unpacked.
  if (!e.valid || e.key != c) {
    combiner_unpack(c, e.colour);
    e.key = c;
    e.valid = 1;
  }
  std::memcpy(out, e.colour, sizeof e.colour);
}

// max(0, x) that keeps NaN.
inline float non_negative(float x) { return x < 0.0f ? 0.0f : x; }
inline float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
inline float clamp_signed(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// Mappings 6 and 7 alone let a negative register value through; the others cut it to 0 first. For
// x = 0.75, mappings 1 to 5 give 0.25, 0.5, -0.5, 0.25 and -0.25.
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

// A colour input: the register's red, green, blue, or its alpha in all three (bit 4).
inline Vec3 colour_input(const float (*regs)[4], uint32_t byte) {
  // Bits 0-3 pick the register and bits 5-7 the mapping. Byte 0x3C is one minus spare 0's alpha,
  // and 0x20 is a constant 1, the zero register inverted.
  const float* r = regs[byte & 0xF];
  Vec3 v = (byte & 0x10) ? Vec3{{r[3], r[3], r[3]}} : Vec3{{r[0], r[1], r[2]}};
  map3(v, (byte >> 5) & 7);
  return v;
}

// An alpha input: the register's alpha (bit 4) or its blue.
inline float alpha_input(const float (*regs)[4], uint32_t byte) {
  const float* r = regs[byte & 0xF];
  return map_input((byte & 0x10) ? r[3] : r[2], (byte >> 5) & 7);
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
  // The clamp follows the scaling: 0.75 under op 2 becomes 1.5 and is stored as 1.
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
    // Ops without scaling still go through here, because the clamp to -1..1 is part of output_op.
    default: output_op3_as<0>(v); break;
  }
}

float dot3(const Vec3& a, const Vec3& b) { return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2]; }

// The multiplex condition: true selects C x D.
bool mux_selects_cd(float spare0_alpha, uint32_t control) {
  // The control bit picks a threshold test; otherwise the low bit of the scaled alpha decides.
  // Alpha 0.5 scales to 127.5, truncates to 127, and being odd selects C x D.
  if (control & 0x100) return spare0_alpha >= 0.5f;
  const float scaled = spare0_alpha * 255.0f;
  if (!(scaled == scaled)) return false;  // NaN: bit 0 of 0
  // Converting a float outside the int32 range is undefined, so the value is first held to the
  // largest floats inside it.
  const int32_t v = static_cast<int32_t>(scaled < -2147483520.0f ? -2147483520.0f
                                         : scaled > 2147483520.0f ? 2147483520.0f : scaled);
  return (v & 1) != 0;
}

void run_general_stage(float (*regs)[4], const CombinerBlock& b, uint32_t i, ConstantCache& cache) {
  const uint32_t control = b.words[RC_CONTROL];
  // With its control bit clear, a constant is shared: each stage reads stage 0's word.
  unpack_cached(cache, b.words[RC_CONST0 + ((control & 0x1000) ? i : 0)], regs[REG_CONST0]);
  unpack_cached(cache, b.words[RC_CONST1 + ((control & 0x10000) ? i : 0)], regs[REG_CONST1]);
  // Decided from spare 0's alpha as the stage finds it, before this stage's own writes can change
  // it.
  const bool select_cd = mux_selects_cd(regs[REG_SPARE0][3], control);

  const uint32_t cin = b.words[RC_COLOUR_IN + i], ain = b.words[RC_ALPHA_IN + i];
  const uint32_t cout = b.words[RC_COLOUR_OUT + i], aout = b.words[RC_ALPHA_OUT + i];
  // A sits in the top byte and D in the lowest. All inputs are copied out before any output is
  // written, so a stage may read and overwrite the same register.
  const Vec3 a = colour_input(regs, cin >> 24), bb = colour_input(regs, cin >> 16 & 0xFF);
  const Vec3 c = colour_input(regs, cin >> 8 & 0xFF), d = colour_input(regs, cin & 0xFF);
  const float aa = alpha_input(regs, ain >> 24), ab = alpha_input(regs, ain >> 16 & 0xFF);
  const float ac = alpha_input(regs, ain >> 8 & 0xFF), ad = alpha_input(regs, ain & 0xFF);

  Vec3 ab3, cd3, sum3;
  const float abdot = dot3(a, bb), cddot = dot3(c, d);
  for (int k = 0; k < 3; ++k) {
    // A dot product is repeated in all three components, and the sum or multiplex below then works
    // on that value.
    ab3.c[k] = (cout & 0x2000) ? abdot : a.c[k] * bb.c[k];
    cd3.c[k] = (cout & 0x1000) ? cddot : c.c[k] * d.c[k];
    sum3.c[k] = (cout & 0x4000) ? (select_cd ? cd3.c[k] : ab3.c[k]) : ab3.c[k] + cd3.c[k];
  }
  const uint32_t cop = (cout >> 15) & 7;
  // The sum was formed from the raw products, so each result is scaled once. Products of 0.6 and
  // 0.6 under op 1 sum to 1.2 - 0.5 = 0.7, not 0.1 + 0.1.
  output_op3(ab3, cop);
  output_op3(cd3, cop);
  output_op3(sum3, cop);
  const uint32_t aop = (aout >> 15) & 7;
  const float pa = aa * ab, qa = ac * ad;
  const float alpha_ab = output_op(pa, aop), alpha_cd = output_op(qa, aop);
  const float alpha_sum = output_op((aout & 0x4000) ? (select_cd ? qa : pa) : pa + qa, aop);

  auto write_rgb = [&](uint32_t dest, const Vec3& v, bool blue_to_alpha) {
    // Destination 0 discards the result, which keeps the zero register reading 0.
    if (dest == REG_ZERO) return;
    for (int k = 0; k < 3; ++k) regs[dest][k] = v.c[k];
    if (blue_to_alpha) regs[dest][3] = v.c[2];
  };
  // When outputs name the same register the later write wins, here the sum over C x D over A x B.
  write_rgb((cout >> 4) & 0xF, ab3, (cout & 0x80000) != 0);
  write_rgb(cout & 0xF, cd3, (cout & 0x40000) != 0);
  write_rgb((cout >> 8) & 0xF, sum3, false);
  auto write_alpha = [&](uint32_t dest, float v) {
    if (dest != REG_ZERO) regs[dest][3] = v;
  };
  // Alpha goes after colour, so an alpha output replaces a blue-to-alpha copy in the same
  // register.
  write_alpha((aout >> 4) & 0xF, alpha_ab);
  write_alpha(aout & 0xF, alpha_cd);
  write_alpha((aout >> 8) & 0xF, alpha_sum);
}

void run_final(float (*regs)[4], const CombinerBlock& b, float out[4], ConstantCache& cache) {
  const uint32_t f0 = b.words[RC_FINAL0], f1 = b.words[RC_FINAL1];
  // The final constants take over the registers that held the last stage's constants, so they must
  // be loaded before any input is read.
  unpack_cached(cache, b.words[RC_FINAL_CONST0], regs[REG_CONST0]);
  unpack_cached(cache, b.words[RC_FINAL_CONST1], regs[REG_CONST1]);
  for (int k = 0; k < 3; ++k) {
    const float sp = (f1 & 0x20) ? 1.0f - regs[REG_SPARE0][k] : regs[REG_SPARE0][k];
    const float specular_k = (f1 & 0x40) ? 1.0f - regs[REG_SPECULAR][k] : regs[REG_SPECULAR][k];
    regs[REG_SUM][k] = (f1 & 0x80) ? clamp01(sp + specular_k) : sp + specular_k;
  }
  regs[REG_SUM][3] = 0.0f;
  // The sum register must be ready before E and F are read, and their product before A to D, since
  // those inputs may name registers 14 and 15.
  const Vec3 e = colour_input(regs, f1 >> 24), f = colour_input(regs, f1 >> 16 & 0xFF);
  for (int k = 0; k < 3; ++k) regs[REG_PRODUCT][k] = e.c[k] * f.c[k];
  regs[REG_PRODUCT][3] = 0.0f;
  const Vec3 a = colour_input(regs, f0 >> 24), bb = colour_input(regs, f0 >> 16 & 0xFF);
  const Vec3 c = colour_input(regs, f0 >> 8 & 0xFF), d = colour_input(regs, f0 & 0xFF);
  // A blends between B and C, then D is added: A 0.25, B 1, C 0, D 0.5 gives 0.75. The caller
  // clamps the result.
  for (int k = 0; k < 3; ++k) out[k] = a.c[k] * bb.c[k] + (1.0f - a.c[k]) * c.c[k] + d.c[k];
  out[3] = alpha_input(regs, f1 >> 8 & 0xFF);
}

// Cube-map sample of stage j for the direction (s, t, r).
void sample_cube(uint32_t j, float s, float t, float r, float out[4]) {
  const float ax = std::fabs(s), ay = std::fabs(t), az = std::fabs(r);
  uint32_t face;
  float sc, tc, m;
  // The largest component picks the face, ties going to s, then t. Direction (2, 1, 0) gives face
  // 0 with sc 0, tc -1 and m 2, hence coordinates 0.5 and 0.25.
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
  // A zero direction would divide by 0; with m at 1 it samples the centre of face 1.
  if (m == 0.0f) m = 1.0f;
  const uint64_t face_offset = uint64_t{face} * texture_face_size(j);
  // Saturates instead of wrapping, as a wrapped offset would point back into an earlier face.
  const uint32_t offset = face_offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(face_offset);
  sample_stage(j, offset, (sc / m + 1.0f) / 2.0f, (tc / m + 1.0f) / 2.0f, out);
}

}  // namespace

const CombinerBlock& nv2a_combiner_block() {
  return *reinterpret_cast<const CombinerBlock*>(nv2a_state().combiner);
}

void combiner_unpack(uint32_t c, float out[4]) { unpack_argb(c, out); }

float nv2a_rc_eval(const CombinerBlock& b, const float diffuse[4], const float specular[4], const float fog[4],
                   const float textures[4][4], float out[4]) {
  float regs[16][4] = {};
  std::memcpy(regs[REG_FOG], fog, sizeof regs[0]);
  std::memcpy(regs[REG_DIFFUSE], diffuse, sizeof regs[0]);
  std::memcpy(regs[REG_SPECULAR], specular, sizeof regs[0]);
  std::memcpy(regs[REG_TEXTURE0], textures, 4 * sizeof regs[0]);
  // Spare 0's alpha starts as texture 0's, or as 1 when stage 0's mode is 0.
  regs[REG_SPARE0][3] = (b.words[RC_STAGE_PROGRAM] & 0x1F) == 0 ? 1.0f : textures[0][3];

  ConstantCache& cache = t_constants;
  const uint32_t stages = b.words[RC_CONTROL] & 0xFF;
  // The count field can hold up to 255, so the loop also stops at eight.
  for (uint32_t i = 0; i < stages && i < 8; ++i) run_general_stage(regs, b, i, cache);

  // Running the final combiner on two zero words would read only the zero register and give
  // transparent black.
  if (b.words[RC_FINAL0] == 0 && b.words[RC_FINAL1] == 0) std::memcpy(out, regs[REG_SPARE0], sizeof regs[0]);
  else run_final(regs, b, out, cache);
  for (int k = 0; k < 4; ++k) out[k] = clamp01(out[k]);
  return out[3];
}

int rc_stage_fetch(uint32_t j, const float coords[4], float out[4]) {
  const Nv2aState& st = nv2a_state();
  // Each stage has five bits: stage 2's mode starts at bit 10.
  const uint32_t mode = (st.combiner[RC_STAGE_PROGRAM] >> (5 * (j & 3))) & 0x1F;
  // A zero q is replaced by 1 so the projective divide stays finite for finite coordinates.
  const float q = coords[3] == 0.0f ? 1.0f : coords[3];
  switch (mode) {
    case 0:
      out[0] = out[1] = out[2] = 0.0f;
      out[3] = 1.0f;
      return 1;
    case 1:
    case 2:
      sample_stage(j, 0, coords[0] / q, coords[1] / q, out);
      return 1;
    case 3:
      if (texture_stage(j).cube) sample_cube(j, coords[0], coords[1], coords[2], out);
      else sample_stage(j, 0, coords[0], coords[1], out);
      return 1;
    case 4:
      for (int k = 0; k < 4; ++k) out[k] = clamp01(coords[k]);
      return 1;
    case 5:
      out[0] = out[1] = out[2] = out[3] = 0.0f;
      for (uint32_t i = 0; i < 4; ++i) {
        // Each stage has four sign bits, one per coordinate; stage 1's third is bit 6. A set bit
        // rejects values of 0 or more, a clear one negative values, and a single rejection returns
        // 0.
        const bool b = (st.clip_plane_mode >> (4 * (j & 3) + i)) & 1;
        if (b ? coords[i] >= 0.0f : coords[i] < 0.0f) return 0;
      }
      return 1;
    default:
      out[0] = out[1] = out[2] = out[3] = 0.0f;
      return 1;
  }
}
