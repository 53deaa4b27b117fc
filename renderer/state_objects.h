// The guest render state as Direct3D 11 state descriptions: the enumeration maps, the 12-word keys
// of the three state caches, the caches' slot and insert decisions, and the deferred-release queue.
// Pure logic: the numbers below are the Direct3D 11 enumeration values, so the Windows back end
// passes them straight into its descriptions (it checks them against the real headers).
#pragma once
#include <cstdint>

struct RenderState;
struct StageDesc;

namespace d3d {
// D3D11_BLEND
enum Blend : uint32_t {
  BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRC_COLOR = 3, BLEND_INV_SRC_COLOR = 4, BLEND_SRC_ALPHA = 5,
  BLEND_INV_SRC_ALPHA = 6, BLEND_DEST_ALPHA = 7, BLEND_INV_DEST_ALPHA = 8, BLEND_DEST_COLOR = 9,
  BLEND_INV_DEST_COLOR = 10, BLEND_SRC_ALPHA_SAT = 11, BLEND_BLEND_FACTOR = 14, BLEND_INV_BLEND_FACTOR = 15,
};
// D3D11_BLEND_OP
enum BlendOp : uint32_t { OP_ADD = 1, OP_SUBTRACT = 2, OP_REV_SUBTRACT = 3, OP_MIN = 4, OP_MAX = 5 };
// D3D11_COMPARISON_FUNC
enum Comparison : uint32_t {
  CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESS_EQUAL = 4, CMP_GREATER = 5, CMP_NOT_EQUAL = 6,
  CMP_GREATER_EQUAL = 7, CMP_ALWAYS = 8,
};
// D3D11_STENCIL_OP
enum StencilOp : uint32_t {
  ST_KEEP = 1, ST_ZERO = 2, ST_REPLACE = 3, ST_INCR_SAT = 4, ST_DECR_SAT = 5, ST_INVERT = 6, ST_INCR = 7,
  ST_DECR = 8,
};
// D3D11_TEXTURE_ADDRESS_MODE
enum Address : uint32_t { ADDR_WRAP = 1, ADDR_MIRROR = 2, ADDR_CLAMP = 3, ADDR_BORDER = 4, ADDR_MIRROR_ONCE = 5 };
// D3D11_FILTER
enum Filter : uint32_t {
  FILTER_MIN_MAG_MIP_POINT = 0x00, FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x04,
  FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x05, FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11, FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  FILTER_MIN_MAG_MIP_LINEAR = 0x15, FILTER_ANISOTROPIC = 0x55,
};
// D3D11_CULL_MODE
enum Cull : uint32_t { CULL_NONE = 1, CULL_FRONT = 2, CULL_BACK = 3 };
}  // namespace d3d

// ---------------------------------------------------------------- enumeration maps
uint32_t map_blend_factor_colour(uint32_t guest);
uint32_t map_blend_factor_alpha(uint32_t guest);
uint32_t map_blend_equation(uint32_t guest);
uint32_t map_comparison(uint32_t guest);
uint32_t map_stencil_op(uint32_t guest);
uint32_t map_address(uint32_t guest);
// Four write-enable bits (red 1, green 2, blue 4, alpha 8) from the guest colour mask.
uint32_t map_write_mask(uint32_t colour_mask);

// ---------------------------------------------------------------- descriptions
// Switches that change the descriptions (read once by the back end, passed in here).
struct StateSwitches {
  bool raw_alpha = false;        // blending applies the guest factors to alpha too
  bool blend_no_zwrite = false;  // standard alpha blending does not write depth
  bool cull_allowed = true;      // back-face culling may happen at all
};

struct BlendDesc {
  uint32_t enable, src, dst, op, src_alpha, dst_alpha, op_alpha, write_mask;
};
struct DepthStencilDesc {
  uint32_t depth_enable, depth_write, depth_func;
  uint32_t stencil_enable, read_mask, write_mask;
  uint32_t fail_op, depth_fail_op, pass_op, stencil_func;  // front and back faces alike
};
struct SamplerDesc {
  uint32_t filter, address_u, address_v, address_w, max_anisotropy;
};
struct ClipRasterDesc {
  uint32_t cull;  // d3d::Cull
  bool front_ccw;
  bool scissor;
  uint32_t table_index;  // 0..11: front face, cull mode, scissor
};

// A texture drawn into (`texture_target`) blends its alpha by the guest factors as well, as the
// GPU and the CPU rasteriser do: what it holds is sampled later, alpha included. Other targets
// keep their alpha unless VEXLIN_GPU_RAWALPHA says otherwise.
BlendDesc blend_desc_for(const RenderState& s, const StateSwitches& sw, bool texture_target = false);
DepthStencilDesc depth_stencil_desc_for(const RenderState& s, bool depth_bound, const StateSwitches& sw);
SamplerDesc sampler_desc_for(const StageDesc& stage, uint32_t anisotropy);
ClipRasterDesc clip_raster_desc_for(const RenderState& s, bool scissor, const StateSwitches& sw);
// Standard alpha blending: blending on with source 0x302 and destination 0x303.
bool is_standard_alpha_blend(const RenderState& s);

// ---------------------------------------------------------------- keys and the state cache
struct StateKey {
  uint32_t w[12];
};
StateKey blend_key(const RenderState& s, bool texture_target = false);
StateKey depth_stencil_key(const RenderState& s, bool depth_bound);
StateKey sampler_key(const StageDesc& stage, uint32_t anisotropy);
// Home slot of a key in a 1024-slot cache.
uint32_t state_key_slot(const StateKey& k);

constexpr uint32_t STATE_CACHE_SLOTS = 1024;
constexpr uint32_t STATE_CACHE_LIMIT = 768;  // inserts beyond this are refused (probes stay short)

// One cache of state objects; the objects are the back end's (opaque here). `release` frees an
// object that leaves the cache (the back end passes its deferred release).
struct StateCache {
  struct Slot {
    StateKey key;
    void* object;
  };
  Slot slots[STATE_CACHE_SLOTS];
  uint32_t count;
  void* overflow;  // the newest refused object, kept alive while it may be bound
};
void state_cache_clear(StateCache& c);
void* state_cache_lookup(const StateCache& c, const StateKey& k);
// Inserts the object and returns the object it displaced, for release (null otherwise): the
// object cached before under the same key, or, when the cache is full, the previous overflow
// object (the new object becomes the overflow object). Counts refusals in
// state_spill() and logs the first refusal of the process.
void* state_cache_insert(StateCache& c, const StateKey& k, void* object);
long state_spill();

// ---------------------------------------------------------------- deferred release
constexpr uint32_t DEFERRED_RELEASE_CAPACITY = 4096;
struct DeferredRelease {
  struct Entry {
    void* object;
    uint32_t stamp;
  };
  Entry entries[DEFERRED_RELEASE_CAPACITY];
  uint32_t count;
  uint32_t stamp;  // frame number, set at each flip
  void (*release)(void* object);
};
// Queues the object (null ignored); a full queue releases its oldest entry at once.
void release_later(DeferredRelease& q, void* object);
// Releases the entries queued two or more frames before `frame`, keeping the others in order.
void flush_deferred_releases(DeferredRelease& q, uint32_t frame);

