// The combiner pipeline's pure part: the key and prefix text of a specialised combiner pixel
// shader, the variant cache's decisions, the stage-1 skip rule, the per-vertex record of the
// second stream, and the packing of the draw and combiner constant buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nv2a/combiner/nv2a_combiner.h"

struct GpuVertex;
struct RenderState;

// ---------------------------------------------------------------- specialised pixel shaders
// What decides a variant's code: the block with every constant colour zeroed, and the stages
// that sample cube maps (a cube stage binds another kind of texture).
struct RcVariantKey {
  uint32_t words[54];
  uint32_t cube_mask;  // bit k: stage k is a cube map in mode 3
};
RcVariantKey rc_variant_key(const CombinerBlock& block, uint32_t cube_mask);
// Stages the variant unrolls: min(control AND 255, 8).
uint32_t rc_stage_count(const CombinerBlock& block);
// The "#define SPEC ..." lines that precede the combiner shader source; returns the length
// written (the text is cut at `size` - 1 characters).
size_t rc_variant_prefix(const RcVariantKey& key, char* out, size_t size);

constexpr uint32_t RC_VARIANT_SLOTS = 128;
// The variant cache's bookkeeping; the shaders are the back end's.
struct RcVariantCache {
  RcVariantKey keys[RC_VARIANT_SLOTS];
  void* shaders[RC_VARIANT_SLOTS];
  uint32_t compiled;  // variants compiled so far
};
// Slot holding a shader for the key, or -1.
int rc_variant_find(const RcVariantCache& c, const RcVariantKey& key);
// Slot for the next compiled variant (the oldest is reused after 128); stores the key there and
// returns the shader it held (for release), setting the slot's shader to null.
void* rc_variant_claim(RcVariantCache& c, const RcVariantKey& key, uint32_t* slot);

// ---------------------------------------------------------------- draw set-up
// The stage-1 skip: a two-or-more-stage block whose stage-1 colour input is 0x0919390C drops to
// one stage (stage 0's mode only) when forced or when both coordinate sets are zero. Returns
// whether it applied (the block is changed in place).
bool rc_stage1_skip(CombinerBlock& block, bool forced, bool t0_zero, bool t1_zero);
// The stage-1 rule of a draw of `n` vertices with its message: the skip (said as such), or, for a
// block the skip would take but for coordinates 0, the note that set 1 takes set 0's coordinates;
// the two messages share a limit of 12 (`messages` counts them).
bool rc_stage1_rule(CombinerBlock& block, bool forced, bool t0_zero, bool t1_zero, uint32_t n, uint32_t& messages);
// Whether texture-coordinate set `set` (0 or 1) is all but zero in every vertex: |s| + |t| + |r|
// at most 0.00001.
bool batch_texcoords_zero(const GpuVertex* v, uint32_t count, uint32_t set);
// Whether a texture format's coordinates are in texels (linear formats).
bool texture_format_is_linear(uint32_t format);

// The 112-byte record of the second vertex stream.
struct CombinerExtras {
  float diffuse[4];  // R, G, B, A
  float specular[4];
  float texcoord[4][4];
  float fog;
  float zero[3];  // two zero floats and the stride's padding
};
static_assert(sizeof(CombinerExtras) == 112);
// Copies coordinate set 0 into set 1 when set 1 is all but zero and set 0 is not; fills the
// extras record when given.
void prepare_combiner_vertex(GpuVertex& v, CombinerExtras* extras, bool force_v0_colour);

// Constant buffer `C` of the combiner pipeline (register b0).
struct RcDrawConstants {
  float surf[2];
  float zscale;
  float aref;
  uint32_t atest;
  uint32_t afunc;
  uint32_t textured;
  uint32_t dbg;
  float wsq;
  float isz1;
  float clipz;
  float nearz;
};
static_assert(sizeof(RcDrawConstants) == 48);

// Constant buffer `RC` (register b1).
struct RcConstants {
  uint32_t hdr[4];   // control, stage program, final word 0, final word 1
  uint32_t hdr2[4];  // final constant 0, final constant 1, clip-plane mode word, clip test on
  float fogc[4];
  float uvs[4][4];   // per stage: u scale, v scale, texture valid, u offset
  uint32_t stg[16][4];
};
static_assert(sizeof(RcConstants) == 368);

// Fills `RC` from the block. The clip-plane test runs, as on the CPU path, when a stage is in mode
// 5: its coordinate signs against the bits of the guest's clip-plane mode word kill the pixel.
void pack_rc_constants(const CombinerBlock& block, const float fog_colour[4], const float uvs[4][4],
                       uint32_t clip_plane_mode, RcConstants& out);

struct RcDrawInputs {
  float surface_width, surface_height;
  bool stage0_textured;
  uint32_t dbg;
  bool alpha_test_off;  // the debug switch that turns alpha testing off
  float wsq;
  float clip_z;
  bool near_clip;
};
void pack_rc_draw_constants(const RenderState& s, const RcDrawInputs& in, RcDrawConstants& out);

// ---------------------------------------------------------------- basic pipeline
// Constant buffer `C` of the basic pipeline (register b0).
struct BasicDrawConstants {
  float surf[2];
  float tdim[2];
  uint32_t textured;
  uint32_t afunc;
  float aref;
  uint32_t pad;  // bit 0 texture without alpha, bit 1 texture colour unused, bit 2 texture alpha unused
  float wsq;
  float uofs;
  float clipz;
  float nearz;
};
static_assert(sizeof(BasicDrawConstants) == 48);

struct BasicDrawInputs {
  float surface_width, surface_height;
  bool textured;  // a real texture view is bound
  float tex_width, tex_height;
  uint32_t use;   // the stage's use bits: 1 colour, 2 alpha
  bool format_has_alpha;
  float wsq, uofs;
  float clip_z;
  bool near_clip;
};
void pack_basic_draw_constants(const RenderState& s, const BasicDrawInputs& in, BasicDrawConstants& out);

// ---------------------------------------------------------------- large batches
// Vertices of one draw: the vertex ring holds 0x800000 / 112 records.
constexpr uint32_t DRAW_PART_VERTICES = 0x800000 / 112 / 3 * 3;  // 74,898, whole triangles
// Vertices of the next part of a triangle batch that starts at `first` of `count`.
uint32_t draw_part_vertices(uint32_t first, uint32_t count);
