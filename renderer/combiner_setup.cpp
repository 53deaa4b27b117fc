/*
 * Turns a combiner block, guest render state and vertices into what the two pipelines consume:
 * variant keys, shader prefix text, constant buffers and the extras stream. It touches no device;
 * cache slots hold opaque pointers that the caller creates and releases. The stage-1 rule rewrites
 * the block in place, so it has to run before the key and constants are taken, or they would
 * describe stages it dropped. Constant colours travel in the constant buffer, so draws differing
 * only in them share a shader.
 */
#include "renderer/combiner_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "nv2a/nv2a_backend.h"
#include "runtime/log.h"

namespace {
bool coords_near_zero(const float t[4], float limit) {
  return std::fabs(t[0]) + std::fabs(t[1]) + std::fabs(t[2]) < limit;
}

// Appends formatted text at `pos`, never past `size` - 1; returns the new position.
size_t append(char* out, size_t size, size_t pos, const char* fmt, uint32_t a, uint32_t b = 0, uint32_t c = 0,
              uint32_t d = 0, uint32_t e = 0) {
  if (pos + 1 >= size) return pos;
  const int n = std::snprintf(out + pos, size - pos, fmt, a, b, c, d, e);
  if (n < 0) return pos;
  // snprintf returns the length it wanted, not what fitted. Cut text therefore moves the position
  // to size - 1, where the terminator sits, and later appends write nothing.
  return pos + size_t(n) < size ? pos + size_t(n) : size - 1;
}
}  // namespace

RcVariantKey rc_variant_key(const CombinerBlock& block, uint32_t cube_mask) {
  RcVariantKey k{};
  std::memcpy(k.words, block.words, sizeof k.words);
  for (uint32_t i = RC_CONST0; i < RC_CONST1 + 8; ++i) k.words[i] = 0;
  k.words[RC_FINAL_CONST0] = 0;
  k.words[RC_FINAL_CONST1] = 0;
  // Only stages in mode 3 sample cube maps.
  uint32_t cubes = 0;
  // Each stage's mode takes five bits: a stage program of 0x23 puts stage 0 in mode 3 and stage 1
  // in mode 1, so a cube_mask of 3 is reduced to 1 and irrelevant bits do not split the key.
  for (uint32_t s = 0; s < 4; ++s)
    if (((block.words[RC_STAGE_PROGRAM] >> (5 * s)) & 31) == 3 && ((cube_mask >> s) & 1)) cubes |= 1u << s;
  k.cube_mask = cubes;
  return k;
}

uint32_t rc_stage_count(const CombinerBlock& block) {
  const uint32_t n = block.words[RC_CONTROL] & 0xFF;
  return n < 8 ? n : 8;
}

size_t rc_variant_prefix(const RcVariantKey& k, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  CombinerBlock b;
  std::memcpy(b.words, k.words, sizeof b.words);
  size_t pos = append(out, size, 0,
                      "#define SPEC 1\n#define SPEC_H0 %uu\n#define SPEC_H1 %uu\n#define SPEC_H2 %uu\n"
                      "#define SPEC_H3 %uu\n#define SPEC_N %u\n",
                      k.words[RC_CONTROL], k.words[RC_STAGE_PROGRAM], k.words[RC_FINAL0], k.words[RC_FINAL1],
                      rc_stage_count(b));
  pos = append(out, size, pos, "#define SPEC_CUBE %uu\n#define SPEC_WORDS ", k.cube_mask);
  for (uint32_t s = 0; s < 8; ++s)
    pos = append(out, size, pos, s ? ",uint4(%uu,%uu,%uu,%uu)" : "uint4(%uu,%uu,%uu,%uu)", k.words[RC_COLOUR_IN + s],
                 k.words[RC_ALPHA_IN + s], k.words[RC_COLOUR_OUT + s], k.words[RC_ALPHA_OUT + s]);
  return append(out, size, pos, "\n", 0);
}

int rc_variant_find(const RcVariantCache& c, const RcVariantKey& key) {
  // The key is 55 uint32_t words without padding, so comparing bytes compares values. Empty slots
  // are passed over even if their key matches, since claiming stores the key before a shader
  // exists.
  for (uint32_t i = 0; i < RC_VARIANT_SLOTS; ++i)
    if (c.shaders[i] != nullptr && std::memcmp(&c.keys[i], &key, sizeof key) == 0) return int(i);
  return -1;
}

void* rc_variant_claim(RcVariantCache& c, const RcVariantKey& key, uint32_t* slot) {
  ++c.compiled;
  // The counter is raised first, so from a zeroed cache the first variant lands in slot 1, the
  // 128th in slot 0 and the 129th in slot 1 again. The mask needs a power-of-two slot count.
  const uint32_t i = c.compiled & (RC_VARIANT_SLOTS - 1);
  void* old = c.shaders[i];
  c.shaders[i] = nullptr;
  c.keys[i] = key;
  if (slot) *slot = i;
  return old;
}

bool rc_stage1_skip(CombinerBlock& b, bool forced, bool t0_zero, bool t1_zero) {
  if ((b.words[RC_CONTROL] & 0xFF) <= 1 || b.words[RC_COLOUR_IN + 1] != 0x0919390Cu) return false;
  if (!forced && !(t0_zero && t1_zero)) return false;
  // Keeps only stage 0's five mode bits; the control word changes just its count byte, so 0x11102
  // becomes 0x11101.
  b.words[RC_STAGE_PROGRAM] &= 31;
  b.words[RC_CONTROL] = (b.words[RC_CONTROL] & ~0xFFu) | 1u;
  return true;
}

bool rc_stage1_rule(CombinerBlock& b, bool forced, bool t0_zero, bool t1_zero, uint32_t n, uint32_t& messages) {
  // Taken before the skip, which overwrites the stage count this test reads.
  const bool candidate = (b.words[RC_CONTROL] & 0xFF) > 1 && b.words[RC_COLOUR_IN + 1] == 0x0919390Cu;
  if (rc_stage1_skip(b, forced, t0_zero, t1_zero)) {
    if (messages < 12) {
      ++messages;
      log_line("[QVX DX11] RC stage1 skip (ic1=0919390C t1_zero=%d t0_zero=%d env=%d) n=%u\n", t1_zero ? 1 : 0,
               t0_zero ? 1 : 0, forced ? 1 : 0, n);
    }
    return true;
  }
  if (candidate && t1_zero && !t0_zero && messages < 12) {
    ++messages;
    log_line("[QVX DX11] RC stage1 keep via t1<-t0 (ic1=0919390C) n=%u\n", n);
  }
  return false;
}

bool batch_texcoords_zero(const GpuVertex* v, uint32_t count, uint32_t set) {
  // An empty batch returns true. The fourth coordinate is not looked at.
  for (uint32_t i = 0; i < count; ++i) {
    const float* t = set ? v[i].texcoord1 : v[i].texcoord0;
    if (std::fabs(t[0]) + std::fabs(t[1]) + std::fabs(t[2]) > 0.00001f) return false;
  }
  return true;
}

bool texture_format_is_linear(uint32_t f) {
  return (f >= 0x10 && f <= 0x18) || (f >= 0x1B && f <= 0x20) || f == 0x24 || f == 0x25 || (f >= 0x2A && f <= 0x31) ||
         (f >= 0x35 && f <= 0x37) || (f >= 0x3D && f <= 0x41) || (f >= 0x54 && f <= 0x63) || (f >= 0x65 && f <= 0x7A);
}

void prepare_combiner_vertex(GpuVertex& v, CombinerExtras* x, bool force_v0_colour) {
  // The copy changes the vertex itself, even without an extras record, and comes first so that the
  // record receives the copied set 1. All four coordinates are copied though three are tested.
  if (coords_near_zero(v.texcoord1, 0.000001f) &&
      std::fabs(v.texcoord0[0]) + std::fabs(v.texcoord0[1]) + std::fabs(v.texcoord0[2]) > 0.000001f)
    std::memcpy(v.texcoord1, v.texcoord0, sizeof v.texcoord1);
  if (x == nullptr) return;
  if (force_v0_colour) {
    x->diffuse[0] = 0.95f, x->diffuse[1] = 0.75f, x->diffuse[2] = 0.35f, x->diffuse[3] = 1.0f;
  } else {
    combiner_unpack(v.diffuse, x->diffuse);
  }
  std::memcpy(x->specular, v.specular, sizeof x->specular);
  std::memcpy(x->texcoord[0], v.texcoord0, 16);
  std::memcpy(x->texcoord[1], v.texcoord1, 16);
  std::memcpy(x->texcoord[2], v.texcoord2, 16);
  std::memcpy(x->texcoord[3], v.texcoord3, 16);
  x->fog = v.fog;
  x->zero[0] = x->zero[1] = x->zero[2] = 0.0f;
}

void pack_rc_constants(const CombinerBlock& b, const float fog[4], const float uvs[4][4], uint32_t clip_plane_mode,
                       RcConstants& o) {
  std::memset(&o, 0, sizeof o);
  o.hdr[0] = b.words[RC_CONTROL];
  o.hdr[1] = b.words[RC_STAGE_PROGRAM];
  o.hdr[2] = b.words[RC_FINAL0];
  o.hdr[3] = b.words[RC_FINAL1];
  o.hdr2[0] = b.words[RC_FINAL_CONST0];
  o.hdr2[1] = b.words[RC_FINAL_CONST1];
  bool clip_stage = false;
  for (uint32_t s = 0; s < 4; ++s) clip_stage |= ((b.words[RC_STAGE_PROGRAM] >> (5 * s)) & 31) == 5;
  o.hdr2[2] = clip_stage ? clip_plane_mode : 0;
  o.hdr2[3] = clip_stage ? 1 : 0;
  for (int k = 0; k < 3; ++k) o.fogc[k] = fog[k];
  std::memcpy(o.uvs, uvs, sizeof o.uvs);
  for (uint32_t s = 0; s < 8; ++s) {
    // Each stage takes two rows: stage 3 has its inputs and outputs in row 6 and its two constants
    // in row 7, whose last two words stay 0.
    o.stg[2 * s][0] = b.words[RC_COLOUR_IN + s];
    o.stg[2 * s][1] = b.words[RC_ALPHA_IN + s];
    o.stg[2 * s][2] = b.words[RC_COLOUR_OUT + s];
    o.stg[2 * s][3] = b.words[RC_ALPHA_OUT + s];
    o.stg[2 * s + 1][0] = b.words[RC_CONST0 + s];
    o.stg[2 * s + 1][1] = b.words[RC_CONST1 + s];
  }
}

void pack_rc_draw_constants(const RenderState& s, const RcDrawInputs& in, RcDrawConstants& o) {
  std::memset(&o, 0, sizeof o);
  o.surf[0] = in.surface_width;
  o.surf[1] = in.surface_height;
  float clip_max;
  std::memcpy(&clip_max, &s.clip_max, 4);
  // Screen z runs from 0 to the clip maximum; without one set, over the 24-bit depth range the
  // basic pipeline divides by as well, so draws of both pipelines meet in one depth buffer.
  o.zscale = clip_max > 1.0f ? 1.0f / clip_max : 1.0f / 16777215.0f;
  o.aref = float(s.alpha_ref & 0xFF);
  o.atest = s.alpha_test_enable != 0;
  // Both numberings are accepted: 0x204 and 4 give 4. The override below must follow this line to
  // replace its result.
  o.afunc = s.alpha_func >= 0x200 ? s.alpha_func - 0x200 : s.alpha_func;
  if (in.alpha_test_off) o.atest = 0, o.afunc = 8;
  o.textured = in.stage0_textured;
  o.dbg = in.dbg;
  o.wsq = in.wsq;
  o.isz1 = 0.0f;
  o.clipz = in.clip_z;
  o.nearz = in.near_clip ? 1.0f : 0.0f;
}

void pack_basic_draw_constants(const RenderState& s, const BasicDrawInputs& in, BasicDrawConstants& o) {
  std::memset(&o, 0, sizeof o);
  o.surf[0] = in.surface_width;
  o.surf[1] = in.surface_height;
  if (in.textured) o.tdim[0] = in.tex_width, o.tdim[1] = in.tex_height;
  o.textured = in.textured;
  // Keeps the 0x200-based form, unlike the combiner buffer; a disabled test becomes 0x207, always
  // pass, so no separate enable is packed.
  o.afunc = s.alpha_test_enable ? s.alpha_func : 0x207;
  o.aref = float(s.alpha_ref & 0xFF);
  // The bits are inverted, so 0 means colour and alpha are both used: use 1 with an alpha format
  // gives 4, use 3 without alpha gives 1.
  o.pad = ((in.use & 2) ? 0u : 4u) | ((in.use & 1) ? 0u : 2u) | (in.format_has_alpha ? 0u : 1u);
  o.wsq = in.wsq;
  o.uofs = in.uofs;
  o.clipz = in.clip_z;
  o.nearz = in.near_clip ? 1.0f : 0.0f;
}

uint32_t draw_part_vertices(uint32_t first, uint32_t count) {
  if (first >= count) return 0;
  // Left-over vertices that form no triangle are dropped: for 100,000 vertices the parts are
  // 74,898, then 25,101, then 0 at vertex 99,999.
  const uint32_t left = (count - first) / 3 * 3;
  return left < DRAW_PART_VERTICES ? left : DRAW_PART_VERTICES;
}
