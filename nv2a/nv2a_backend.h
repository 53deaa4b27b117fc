// What a renderer back end is given: `BackendOps` with its argument records (targets, render
// state, batches, vertices, texture stages, the published vertex-program batch), and what it may
// read of the executor beside them (texture stages and texels, the surface guard, the executor's
// clear, the vertex program's hash, constants and attributes, and the statistics it reports and
// resets at its flips). A back end includes nothing else of the executor.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/texel_swizzle.h"

// ---------------------------------------------------------------- back-end argument records

// The colour surface a clear or draw targets.
struct DrawTarget {
  uint32_t address;  // guest address of the colour surface (translated)
  uint32_t width;    // surface_width
  uint32_t height;   // surface_height
  uint32_t pitch;    // colour_pitch, bytes
  uint32_t bytes_per_pixel;
  uint32_t aa_x;     // 2 when aa_sx > 1.5, else 1
  uint32_t aa_y;     // 2 when aa_sy > 1.5, else 1
  // A swizzled surface (a texture drawn into): 1 | log2 width << 8 | log2 height << 16 of its
  // power-of-two texture, whose texels lie in Morton order; 0 for a surface of rows.
  uint32_t swizzle;
};
static_assert(sizeof(DrawTarget) == 32);

// The render state that accompanies every clear and draw (26 words, in this order).
struct RenderState {
  uint32_t blend_enable, blend_src, blend_dst, blend_equation, blend_colour;
  uint32_t alpha_test_enable, alpha_func, alpha_ref;
  uint32_t depth_test_enable, depth_func, depth_mask, colour_mask;
  uint32_t cull_enable;  // method 0x308
  uint32_t cull_face;    // method 0x39C
  uint32_t front_face;   // method 0x3A0
  uint32_t zeta_address; // translated; 0 when zeta_offset is 0
  uint32_t clip_min;     // float bits of method 0x394
  uint32_t clip_max;     // float bits of method 0x398
  uint32_t stencil_enable;  // 0x32C
  uint32_t stencil_func;    // 0x364
  uint32_t stencil_ref;     // 0x368
  uint32_t stencil_func_mask;  // 0x36C
  uint32_t stencil_write_mask; // 0x360
  uint32_t stencil_fail, stencil_zfail, stencil_zpass;  // 0x370, 0x374, 0x378
};
static_assert(sizeof(RenderState) == 26 * 4);

// The first argument of clear and draw: a target followed, 32 bytes after its start, by its
// render state.
struct TargetAndState {
  DrawTarget target;
  RenderState state;
};
static_assert(offsetof(TargetAndState, state) == 32);

// Records the batch hand-off fills (built by the GPU vertex stream stage): the 112-byte back-end
// vertex and the texture-stage descriptor.
struct GpuVertex {
  float x, y, z;  // screen pixels (anti-aliasing scaled) and screen depth
  float rhw;      // 1 / w
  uint32_t diffuse;  // A8R8G8B8
  float u, v;        // texture coordinate 0 times the texture scale
  float specular[4];
  float texcoord0[4];  // unscaled
  float texcoord1[4];
  float texcoord2[4];
  float texcoord3[4];
  float fog;  // fog factor, 1.0 when fog is off
};
static_assert(sizeof(GpuVertex) == 112);
static_assert(offsetof(GpuVertex, diffuse) == 16 && offsetof(GpuVertex, specular) == 28 &&
              offsetof(GpuVertex, texcoord0) == 44 && offsetof(GpuVertex, texcoord3) == 92 &&
              offsetof(GpuVertex, fog) == 108);

// One texture stage as the back end reads it.
struct StageDesc {
  uint32_t address;  // guest address of the texels (translated)
  uint32_t width, height, pitch, format;
  uint32_t address_u, address_v;
  uint32_t levels;
  uint32_t filter;
  uint32_t palette;
  // Stage 0 of a textured draw: bit 0 texture colour reaches the output, bit 1 texture alpha
  // does. The four stages handed with the combiners: 3.
  uint32_t use;
};
static_assert(sizeof(StageDesc) == 44);

struct CombinerBlock;
struct GpuDrawBatch {
  const GpuVertex* vertices;
  uint32_t vertex_count;
  const StageDesc* texture;  // stage 0 when textured, else null
  const RenderState* state;
  const CombinerBlock* combiners;  // null unless the combiners are in use
  const StageDesc* stages;         // four stages, with the combiners
  uint32_t stage_valid;
  float fog_colour[4];
};

// The CPU path: where the triangles go that the back end does not draw itself (its draw_path
// is kCpuDrawPath). The executor clips them and hands them to the CPU rasteriser, which queues them and draws
// them into guest memory; the executor drains the queue before anything outside it reads or
// writes what it draws. Every back end's table carries this path (kCpuRasterPath): the CPU back
// end draws nothing else, and the Direct3D 11 back end falls back to it while it has no device.
struct VshOutput;
struct CpuRasterPath {
  // A clipped triangle in screen space, set up and queued.
  void (*triangle)(const VshOutput* a, const VshOutput* b, const VshOutput* c);
  // The triangles between batch_begin and batch_end are one batch's (the state does not change).
  void (*batch_begin)();
  void (*batch_end)();
  // A screen-space triangle of one colour, or of unfiltered stage-0 texels at the screen-linear
  // coordinates uv when given (no depth, alpha test or combiners).
  void (*flat_triangle)(const float pa[4], const float pb[4], const float pc[4], uint32_t colour, const float* uv);
  // The clear's self-test: the flat triangle of the screen positions xy (x, y of a, b, c).
  void (*self_test_triangle)(const float xy[6], uint32_t colour);
  // Draws everything queued (and adds its counts to the statistics and the report value).
  void (*flush)();
  // CLEAR_SURFACE's depth clear of the host depth buffer of the current zeta surface.
  void (*clear_depth)();
  // Triangles the rasteriser has drawn since its reset.
  uint32_t (*triangles_rasterised)();
  // Ends and joins the raster workers (the next large draw starts them again).
  void (*stop_workers)();
};
// The CPU rasteriser's path (cpu_backend/).
extern const CpuRasterPath kCpuRasterPath;

// Where the vertex stage sends what it builds: the batch list that the back end's `draw` takes
// (kBatchListPath), or the CPU rasteriser through the back end's CPU path (kCpuDrawPath). The
// back end's draw_path entry names one of the two, and the vertex stage follows it without a
// branch of its own on the back end. Both tables are the vertex stage's (vertex/).
struct DrawPath {
  // A vertex-program batch the path takes whole (drawn by the back end's programs, or skipped as
  // black): 1; 0 when the CPU transforms it.
  int (*program_batch)(uint32_t index_count);
  // Opens a transformed batch of triangles or lines (lines: true); 1 when its triangles go to the
  // back end in clip space (the back end clips and culls them).
  uint32_t (*batch_open)(bool lines);
  // Closes it: what the batch list holds is drawn (textured: whether its texture coordinates are
  // the batch's own).
  void (*batch_close)(uint32_t textured);
  // A clipped triangle in screen space, of signed area `area` (in the executor's winding), that
  // faces culling applies to when `cull` is set.
  void (*triangle)(const VshOutput* a, const VshOutput* b, const VshOutput* c, float area, bool cull);
  // A screen-space triangle of the positions p and the colour of its first vertex, with the
  // texture coordinates uv (all zero when the batch has none: textured false); the indices name
  // its vertices for their own colours.
  void (*screen_space_triangle)(const float p[3][4], const uint32_t index[3], uint32_t colour, const float uv[6],
                                bool textured);
  // Ends a batch of screen-space triangles.
  void (*screen_space_close)(uint32_t textured);
  // CLEAR_SURFACE's depth clear: of the host depth buffer on the CPU path, while the back end
  // clears its own on the batch list's (the CPU queue is drawn first on both).
  void (*clear_depth)();
};
extern const DrawPath kBatchListPath;
extern const DrawPath kCpuDrawPath;

// The back-end port: what the executor asks of the renderer that draws its work. Every table is
// filled completely. The CPU back end (cpu_backend/) is the default: it rasterises on the CPU and
// answers "not ready" to every GPU path; the Direct3D 11 renderer is the other.
struct BackendOps {
  // Where the vertex stage sends its batches: kBatchListPath (to `draw`), or kCpuDrawPath (the
  // executor clips the triangles and the CPU rasteriser draws them).
  const DrawPath* (*draw_path)();
  // clear(target and state, CLEAR_SURFACE parameter, colour clear value, zeta/stencil clear value)
  uint32_t (*clear)(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil);
  // draw(target and state, batch)
  void (*draw)(const TargetAndState* ts, const GpuDrawBatch* batch);
  // flip(): once per FLIP_STALL.
  void (*flip)();
  // Whether that flip held the game to the frame limit itself; otherwise the executor has the
  // presentation pace it (ScanoutPort::pace_flip).
  bool (*paces_flips)();
  // Whether the back end shows frames itself (the guest-frame copy to the window then thins out).
  bool (*publishes_frames)();
  // A clear with both clear-rectangle words set (a band of the surface).
  void (*note_band_clear)(uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t flags,
                          uint32_t rect_h, uint32_t rect_v);
  // Readiness of the back end's dynamic buffers for indexed batches, its clip-space triangle path
  // and its vertex programs (not ready: the batch is built, clipped or transformed on the CPU).
  bool (*dynamic_buffers_ready)();
  bool (*gpu_clip_ready)();
  bool (*gpu_vsh_ready)();
  // Frame interpolation around a fixed-function draw: the recorder sees the draw's 48-byte key and
  // may blend the 16-float composite matrix in place (true when it did); the end call closes the
  // bracket.
  bool (*interp_record_cpu_draw)(const uint8_t* key, uint32_t key_bytes, float* matrix);
  void (*interp_end_cpu_draw)();
  // The draw report's texture-use table: notes a batch drawn with the valid stage-0 texture.
  void (*texture_use_note)();
  // The CPU path of this back end's triangles (kCpuRasterPath).
  const CpuRasterPath* cpu;
};

// A depth clear of exactly one half (240 rows, top or bottom) of a 640 x 480 surface at full
// width marks the surface as drawn in bands (one view of a split screen after the other): its
// draws are cut to the band's rows until another clear of the surface. Each back end keeps the
// record through its note_band_clear and cuts its draws with band_rows.
struct BandClear {
  uint32_t address;  // 0: none
  uint32_t first_row, end_row;
};
// Updates the record for one clear (rectangle words: first column/row in bits 0-15, last in
// bits 16-31, as the clear methods write them).
void note_band_clear(BandClear& band, uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t flags,
                     uint32_t rect_h, uint32_t rect_v);
// The rows [top, bottom) of a draw into the surface at `address`, cut to the record's band when
// it is that surface's (an empty span when they do not meet: top >= bottom).
struct RowSpan {
  int64_t top, bottom;
};
RowSpan band_rows(const BandClear& band, uint32_t address, int64_t top, int64_t bottom);

// The back end the executor runs with: the back-end port, which the CPU back end fills unless
// another back end did (the program lists it last).
const BackendOps& nv2a_backend();

// Statistics of the executor that the back end's flip statistics read and reset.
struct Nv2aStatsState {
  std::atomic<uint64_t> walk_ns{0};       // time spent walking in thread passes
  std::atomic<uint32_t> walk_passes{0};   // passes that walked
  std::atomic<uint32_t> forced_catch_ups{0};
  std::atomic<uint64_t> fence_wait_us{0};
  std::atomic<uint32_t> fence_recheck_timeouts{0};
  std::atomic<uint32_t> early_fence_wakes{0};
  std::atomic<uint32_t> flip_surface{0};  // guest address of the surface shown at the last flip
  void reset() {
    walk_ns = 0;
    walk_passes = 0;
    forced_catch_ups = 0;
    fence_wait_us = 0;
    fence_recheck_timeouts = 0;
    early_fence_wakes = 0;
    flip_surface = 0;
  }
};
Nv2aStatsState& nv2a_stats();

// ---------------------------------------------------------------- what a back end reads beside its arguments

// Whether [address, address + size) lies in guest RAM (below 64 MB) or the contiguous window.
bool guest_span_ok(uint32_t address, uint32_t size);
// Whether the executor's surface guard refuses [address, address + size) (it overlaps the loaded
// image or a thread stack, or lies outside guest memory); refuse_surface also logs the first
// refusal of the run, naming `what` was to be done to the surface.
bool surface_range_refused(uint32_t address, uint64_t size);
bool refuse_surface(uint32_t address, uint64_t size, const char* what);
// The CPU's colour clear (the CPU back end's clear): fills the clear rectangle (the clip box
// when no rectangle is set), and points the window at the surface before the first flip.
uint32_t cpu_clear_surface(uint32_t param);

// Morton order of a width x height texture (the layout of swizzled textures and surfaces):
// swizzle_masks and swizzle_deposit of runtime/texel_swizzle.h.

// The surface origin, the clear-rectangle words and the clip-plane bits of the texgen view mode
// as the executor's state holds them now.
struct SurfaceView {
  uint32_t surface_x, surface_y;
  uint32_t clear_rect_flags, clear_rect_h, clear_rect_v;
  uint32_t clip_plane_mode;
};
SurfaceView surface_view();

// The texture stages.
struct TextureStage {
  uint32_t address;  // guest address of level 0, face 0 (translated)
  uint32_t width, height;
  uint32_t pitch;    // bytes per row of a linear texture
  uint32_t format;   // colour format code
  uint32_t address_u, address_v;
  uint32_t palette;  // guest address of the 256-entry palette (translated)
  uint32_t levels;
  uint32_t filter;
  uint32_t border_colour;  // A8R8G8B8
  uint32_t border_from_colour;
  uint32_t cube;
  uint32_t valid;
};
static_assert(sizeof(TextureStage) == 56);

// The record of stage 0..3.
TextureStage& texture_stage(uint32_t stage);
// Bytes of one cube face of the stage, all levels, rounded up to 128.
uint32_t texture_face_size_of(const TextureStage& t);
// Texel (x, y) of the stage, at `face` bytes past its address, decoded to A8R8G8B8. Returns 1,
// or 0 when the stage is invalid, the format cannot be decoded or the texel lies outside it.
int texel_fetch(uint32_t stage, uint32_t face, int32_t x, int32_t y, uint32_t* out);

// The GPU vertex list.
constexpr uint32_t GPU_LIST_CAPACITY = 0x30000;  // vertices, and indices in indexed mode

// What the back end reads during its draw call beside the batch (indexed mode: the index list).
struct GpuDrawSideInputs {
  const uint32_t* indices;  // null outside indexed mode
  uint32_t index_count;
};
const GpuDrawSideInputs& gpu_draw_side_inputs();

// Vertex programs. Seed of the 64-bit byte hash of programs, draw identities and cache keys.
constexpr uint64_t VSH_HASH_SEED = 0x14650FB0739D0383ull;
constexpr uint64_t VSH_HASH_PRIME = 0x100000001B3ull;
// The hash of the program at the start slot (recomputed when a program word or the start slot
// changed); new hashes are logged, the first 32 of them.
uint64_t vsh_program_hash();
// Rebuilds the decoded program when the program or the start slot changed since the last decode.
void vsh_decode_if_stale();
// Vertex-program memory (instruction slots and constant rows) and the decoded instruction that
// the back end translates.
constexpr uint32_t VSH_SLOTS = 136;
constexpr uint32_t VSH_CONSTANTS = 192;

// MAC opcodes.
enum : uint8_t {
  VSH_MAC_NOP = 0, VSH_MAC_MOV, VSH_MAC_MUL, VSH_MAC_ADD, VSH_MAC_MAD, VSH_MAC_DP3, VSH_MAC_DPH,
  VSH_MAC_DP4, VSH_MAC_DST, VSH_MAC_MIN, VSH_MAC_MAX, VSH_MAC_SLT, VSH_MAC_SGE, VSH_MAC_ARL,
  VSH_MAC_14, VSH_MAC_15
};
// ILU opcodes (all on operand C).
enum : uint8_t {
  VSH_ILU_NOP = 0, VSH_ILU_MOV, VSH_ILU_RCP, VSH_ILU_RCC, VSH_ILU_RSQ, VSH_ILU_EXP, VSH_ILU_LOG,
  VSH_ILU_LIT
};
// Operand source selects (0 and 3 both read constant memory).
enum : uint8_t { VSH_SRC_CONST = 0, VSH_SRC_TEMP = 1, VSH_SRC_INPUT = 2, VSH_SRC_CONST3 = 3 };

struct VshOperand {
  uint8_t negate;
  uint8_t source;   // VSH_SRC_*
  uint8_t temp;     // temporary index (0..15; 12 is o[0], 13-15 read R0)
  uint8_t sel[4];   // source component of x, y, z, w (0..3)
};

struct VshInstruction {
  uint8_t mac, ilu;
  uint8_t mac_mask, ilu_mask;  // bit 3 x, bit 2 y, bit 1 z, bit 0 w
  uint8_t temp_dest;
  uint8_t out_mask;
  uint8_t out_ilu;      // output source: 1 the ILU result, 0 the MAC result
  uint8_t out_register; // output kind: 1 output register, 0 constant memory
  uint8_t relative;     // constant index + a0.x
  uint8_t input;
  uint8_t final;
  uint8_t uses;         // bit 0 A, bit 1 B, bit 2 C
  uint16_t out_address;
  uint16_t constant;
  VshOperand a, b, c;
};

// The decoded program from the start slot (through the first FINAL): `count` instructions.
const VshInstruction* vsh_decoded_program(uint32_t* count);
// The program's constants (192 rows of four), and whether the program may write them.
using VshConstantRow = float[4];
const VshConstantRow* vsh_constant_rows();
bool vsh_writes_constants();
// Whether a program without a diffuse output draws white (VEXLIN_VSH_DEFAULT_DIFFUSE).
bool vsh_default_diffuse();
// The input attributes a batch of class `c` carries, in vertex order (null and 0 outside 1..4).
const uint32_t* gpu_vsh_class_attributes(int32_t c, uint32_t* count);

// One verified vertex for the back end's comparison (116 bytes).
struct GpuVshVerifyVertex {
  float position[4];
  float diffuse[4];  // red, green, blue, alpha
  float specular[4];
  float texcoord[4][4];
  float fog;
};
static_assert(sizeof(GpuVshVerifyVertex) == 116);
constexpr uint32_t GPU_VSH_VERIFY_MAX = 32;

// The program batch published for the back end during its draw call.
constexpr uint32_t GPU_VSH_CONSTANT_ROWS = 19;  // c0, c1, c58, c59, c96..c110
struct GpuVshBatch {
  int32_t program_class;      // 1..4 while a program batch is drawn, else 0
  uint32_t attribute_count;   // attributes per vertex (16 bytes each)
  const float* vertices;      // input vertices, vertex after vertex
  int32_t black, t0_zero, t1_zero;
  uint32_t verify_count;      // entries of `verify`
  uint32_t vertex_count;      // distinct input vertices
  float constants[GPU_VSH_CONSTANT_ROWS][4];
  uint32_t fog_mode, fog_enable;
  float fog_param0, fog_param1;
  float aa_sx, aa_sy;
  uint32_t clip_mode;  // 3 with near-plane clipping, else 1
  float clip_z;        // c59.z
  const GpuVshVerifyVertex* verify;
};
const GpuVshBatch& gpu_vsh_published();

// Published for the duration of the back end's draw call.
struct XformPublish {
  uint32_t already_culled;  // the batch's triangles were culled on the CPU
  uint32_t clip_mode;       // 0 none, 1 w only, 3 w and near plane (the back end clips)
  float viewport_z_offset;
};
const XformPublish& xf_publish();

// Statistics of the batch transform and of the GPU vertex stream, which the back end's reports
// read and reset.
struct BatchStats {
  // Per frame (the back end's frame report prints and resets them).
  uint32_t executed, short_batches, transform_failures, inline_failures;
  // Totals for the back end's statistics report (ticks in nanoseconds).
  uint32_t transformed_indices;
  uint64_t transform_ticks, assembly_ticks, flush_ticks;
  // Draw report.
  uint32_t program_batches, program_vertices, ffp_batches;
  uint32_t blend_pairs[16], blend_pair_count;
  uint32_t attribute_formats[16], attribute_format_count;
  // Vertices transformed by this stage (every vsh_execute of a batch, the workers' included).
  uint64_t vertex_transforms;
  // VEXLIN_XF_STATS.
  uint64_t xf_batches, xf_parallel, xf_serial, xf_serial_unique, xf_ffp, xf_cwrite, xf_small;
};
BatchStats& batch_stats();

struct GpuStreamStats {
  uint32_t empty_flushes;         // per frame; the frame report prints and resets it
  uint64_t triangles;             // triangles handed to the back end
};
GpuStreamStats& gpu_stream_stats();
