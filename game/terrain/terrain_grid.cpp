// Terrain and environment: the terrain resource type, its record's upkeep and its dispatch rows.
#include "game/math/math_x87.h"
#include "game/terrain/terrain_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "game/math/math_readers.h"
#include "game/math/mat3.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/water_type.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/sky_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

// Gives the terrain resource its life cycle: a zeroed record is created with its own decal set,
// filled from a stream, copied for instances, refreshed on a timed update and at last freed. The
// loader fixes the grid size first, because every later block length, the patch count and the
// quadtree depth follow from it. Features are reached through one packed run per patch, and the
// per-kind index lists are sized from those same runs. Handles in the record are owned references,
// so the routines that copy, shrink or destroy a terrain must keep the reference counts in step.
// The registration at the end binds these routines, with the draw and test routines, to the type
// number that terrain handles carry.
GUEST_ROUTINE_ROWS(TERRAIN_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(TERRAIN_SYNTHETIC_ROUTINES)

namespace {

// Turns a guest address into a reference without testing it, so callers check for address 0 first.
TerrainGrid& grid_at(uint32_t addr) { return guest_ref<TerrainGrid>(addr); }

// The three decal kinds of the terrain's decal set: lifetime, fade-out, fade-in (ms), colour, half
// size.
struct MarkParameters {
  int32_t lifetime, fade_out, fade_in;
  uint32_t colour;
  float half_size;
};
// The row number is the decal kind and also the index into MARK_TEXTURE_NAMES, so the two tables
// must stay in the same order. Kind 1, for example, lives 15000 ms with a fade-in of 1000 ms and a
// fade-out of 5000 ms.
constexpr MarkParameters MARK_PARAMETERS[3] = {
    {10000, 3000, 50, 0xFFFFFF, 4.5f}, {15000, 5000, 1000, 0xFFFFFF, 20.0f}, {10000, 3000, 50, 0xFFFFFF, 6.0f}};

constexpr uint32_t VHM_SLOTS = 2;
// The loader accepts 8 as well: a version 8 record ends after the node bounds, and the feature
// block is read only above 8.
constexpr uint32_t VHM_RECORD_VERSION = 9;
constexpr uint32_t VHM_TYPE_FLAGS = 1;

// Nodes of a quadtree of d levels.
int32_t node_count(int32_t levels) { return terrain_level_start(levels); }

uint32_t field(uint32_t grid, size_t offset) { return grid + static_cast<uint32_t>(offset); }

// Releases `count` handles of an array inside the record and, with `clear`, zeroes them.
void release_range(uint32_t* handles, int32_t from, int32_t to, bool clear) {
  // The range is half open: `from` is released and `to` is not. With from 3 and to 5, handles 3
  // and 4 go.
  for (int32_t i = std::max(from, 0); i < to; ++i) {
    release_resource(handles[i]);
    if (clear) handles[i] = 0;
  }
}

// OR of the visit results / sum of the footprints of every handle the terrain holds.
template <class F>
void for_each_held(const TerrainGrid& g, F f) {
  // Only the slots in use are visited, and the decal set in `dcm` is not among them.
  // terrain_instantiate relies on that: it adds a reference to each handle visited here, while the
  // copy keeps the decal set it was created with.
  for (int32_t i = 0; i < g.patch_texture_count; ++i) f(g.patch_textures[i]);
  f(g.layer_texture);
  for (int32_t i = 0; i < g.feature_kind_count; ++i) f(g.feature_meshes[i]);
}

// A load refused: one log line naming the reason, result 0.
uint32_t refuse(uint32_t self, const char* why, int64_t value) {
  // The result 0 is also the loader's failure value, so a caller can log and leave in one return
  // statement.
  log_line("[RES] vhm 0x%08X: %s (%lld): terrain refused", self, why, static_cast<long long>(value));
  return 0;
}

// Reads `bytes` bytes into the record at `offset` after checking that the file holds them.
bool read_block(uint32_t stream, uint32_t grid, size_t offset, uint64_t count, uint64_t element, const char* what) {
  // This checks the count against the file only. That the block also fits its array in the record
  // must be settled beforehand, which terrain_set_size does for the maps by capping the side at
  // 257.
  if (!package_count_fits(stream, count, element, what)) return false;
  const uint32_t n = static_cast<uint32_t>(count * element);
  // An empty block succeeds without touching the stream. `grid` may be any guest address: the
  // loader passes the separate feature list here with offset 0.
  return n == 0 || stream_read_bytes(stream, field(grid, offset), n) != 0;
}

bool read_word(uint32_t stream, uint32_t grid, size_t offset) {
  uint32_t v = 0;
  // The word is read into a local first, so a failed read leaves the field as it was. Floats such
  // as the texture scale pass through as raw bits.
  if (!package_read_u32(stream, v)) return false;
  guest_write<uint32_t>(field(grid, offset), v);
  return true;
}

// Every run names features inside the list, and every feature's kind has a mesh slot.
bool features_consistent(uint32_t self, const TerrainGrid& g) {
  const int32_t patches = g.patch_count * g.patch_count;
  for (int32_t i = 0; i < patches; ++i) {
    const uint32_t run = g.feature_runs[i];
    // A run packs the first index in its upper half and the count in its lower half: 0x00050003
    // names features 5, 6 and 7 and needs a list of at least 8. Both halves are at most 65535, so
    // the sum below cannot wrap.
    const uint32_t first = run >> 16, count = run & 0xFFFF;
    if (first + count > static_cast<uint32_t>(g.feature_count)) {
      refuse(self, "a feature run reaches past the feature list", i);
      return false;
    }
  }
  for (int32_t j = 0; j < g.feature_count; ++j) {
    // A feature takes 16 bytes, with its kind in the last word at offset 12. A kind that passes is
    // below feature_kind_count, so it is also a valid index into the mesh and kind-list arrays.
    const uint32_t kind = guest_read<uint32_t>(g.features + 16u * j + 12u);
    if (kind >= static_cast<uint32_t>(g.feature_kind_count)) {
      refuse(self, "a feature names a kind without a mesh", j);
      return false;
    }
  }
  return true;
}

}  // namespace

// Counts the nodes above a level of a quadtree stored level by level, which is also the index of
// that level's first node. Level 3 starts at (64 - 1) / 3 = 21, after 1 + 4 + 16 nodes. Passing
// the number of levels gives the size of the whole tree.
int32_t terrain_level_start(int32_t level) { return ((1 << (2 * level)) - 1) / 3; }

// The upper 16 bits of a handle are its resource type, so a handle of another type gives 0 instead
// of having its record read as a terrain.
uint32_t terrain_of(uint32_t handle) { return (handle >> 16) == VHM_TYPE ? resource_record(handle) : 0; }

// Gives the world box of a block of grid points over the full height range 0 to 255, not the
// heights actually present. With the vertical scale 0.25 the box is always 63.75 units tall. Each
// coordinate is narrowed to float once, after the scale and the origin have been applied.
void terrain_cell_box(const TerrainGrid& grid, Vec3& min, Vec3& max, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
  const Vec3& k = terrain_k::GRID_TO_WORLD_SCALE;
  const Vec3& o = grid.origin;
  min = {(F87(c0) * F87(k.x) + F87(o.x)).to_float(), (F87(0) * F87(k.y) + F87(o.y)).to_float(),
         (F87(r0) * F87(k.z) + F87(o.z)).to_float()};
  max = {(F87(c1) * F87(k.x) + F87(o.x)).to_float(), (F87(255) * F87(k.y) + F87(o.y)).to_float(),
         (F87(r1) * F87(k.z) + F87(o.z)).to_float()};
}

namespace {
// The last grid point is at columns - 1, so a side of 257 points spans 256 steps, or 512 world
// units. The result depends on the origin and must be computed again whenever the origin changes.
void set_boxes(TerrainGrid& g) {
  Vec3 min, max;
  terrain_cell_box(g, min, max, 0, 0, g.columns - 1, g.rows - 1);
  g.head.draw_box = g.head.query_box = box_of(min, max);
}
}  // namespace

uint32_t terrain_set_size(uint32_t self, int32_t w, int32_t h) {
  const uint32_t addr = terrain_of(self);
  if (addr == 0) return 0;
  // The grid must be square with a side of one more than a power of two: 257 passes because 256 &
  // 255 is 0, while 256 fails because 255 & 254 is 254. The upper limit keeps the maps inside the
  // record's fixed arrays.
  if (w != h || w <= 0 || ((w - 1) & (w - 2)) != 0 || w > TERRAIN_MAX_SIDE) return 0;
  TerrainGrid& g = grid_at(addr);
  g.rows = h;
  g.columns = w;
  // A patch is four cells wide, so the shift also drops the extra edge point: 257 >> 2 is 64
  // patches a side. That makes seven tree levels, from one root node down to 64 by 64 leaves.
  g.patch_count = w >> 2;
  g.half_columns = w >> 1;
  g.shift = int_log2(w);
  g.patch_shift = int_log2(g.patch_count);
  g.tree_levels = g.patch_shift + 1;
  set_boxes(g);
  // This box is in grid units, unlike the world boxes set above: x and z run to the last point
  // index and y covers the range of a height byte.
  g.grid_box_min = {0.0f, 0.0f, 0.0f};
  g.grid_box_max = {static_cast<float>(w - 1), 255.0f, static_cast<float>(h - 1)};
  std::memset(g.height_map, 0, sizeof g.height_map);
  std::memset(g.colour_index_map, 0, sizeof g.colour_index_map);
  std::memset(g.palette, 0, sizeof g.palette);
  std::memset(g.patch_words, 0, sizeof g.patch_words);
  std::memset(g.patch_marks, 0, sizeof g.patch_marks);
  std::memset(g.node_bounds, 0, sizeof g.node_bounds);
  g.texture_scale = 8.0f;
  scene_instance_update_trees(addr, g.head.rotation, g.head.position);
  return 1;
}

// Zeroed memory matters here: the handle arrays, counts and list pointers must read as empty until
// a load or a copy fills them. Returns the record's address, or 0 when there is no memory for it.
uint32_t terrain_create(uint32_t self) {
  const uint32_t addr = crt_calloc(1, sizeof(TerrainGrid));
  if (addr == 0) return 0;
  scene_instance_init(self, addr, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  uint32_t textures[3] = {};
  {
    GuestStackFrame frame;
    for (int i = 0; i < 3; ++i) {
      const size_t n = std::strlen(terrain_k::MARK_TEXTURE_NAMES[i]) + 1;
      const uint32_t name = frame.alloc(static_cast<uint32_t>(n));
      if (name == 0) continue;
      // The lookup takes a guest address, so the host string is copied, with its terminator, into
      // a guest stack frame that lasts for this block. If the frame has no room, the texture
      // handle stays 0.
      std::memcpy(g2h(name), terrain_k::MARK_TEXTURE_NAMES[i], n);
      textures[i] = find_or_load_resource(TXR_TYPE, name);
    }
  }
  const uint32_t dcm = alloc_resource_slot(DCM_TYPE);
  grid_at(addr).dcm = dcm;
  if (dcm != 0) {
    decal_set_attach_terrain(dcm, self);
    for (int32_t i = 0; i < 3; ++i) {
      const MarkParameters& p = MARK_PARAMETERS[i];
      // The arguments do not follow the order of the table's fields: colour comes first and
      // lifetime after the two fades. Three of them are integers of milliseconds, so a swap would
      // compile unnoticed.
      decal_kind_set(dcm, i, p.colour, p.fade_out, p.fade_in, p.lifetime, p.half_size);
    }
    for (int32_t i = 0; i < 3; ++i) decal_kind_set_texture(dcm, i, textures[i]);
  }
  // The references taken by the lookups belong to this routine and are given back once the decal
  // kinds have been set up.
  for (uint32_t t : textures) release_resource(t);
  return addr;
}

// Everything the record refers to is released while the record can still be read; the record
// itself is freed last. The handles need no clearing, as their slots vanish with it.
void terrain_destroy(uint32_t self, uint32_t addr) {
  TerrainGrid& g = grid_at(addr);
  release_resource(g.dcm);
  release_range(g.patch_textures, 0, g.patch_texture_count, false);
  release_resource(g.layer_texture);
  release_range(g.feature_meshes, 0, g.feature_kind_count, false);
  crt_free(g.features);
  for (uint32_t list : g.kind_lists)
    if (list) crt_free(list);
  scene_instance_release(self, addr);
  crt_free(addr);
}

uint32_t terrain_visit(uint32_t, uint32_t addr, uint32_t slot_flags, uint32_t argument) {
  // The slot's own flags are the starting value, so the result is those flags joined with whatever
  // the visits to the held resources return.
  uint32_t result = slot_flags;
  for_each_held(grid_at(addr), [&](uint32_t h) { result |= visit_resource(h, argument); });
  return result;
}

uint32_t terrain_footprint(uint32_t, uint32_t addr, uint32_t argument) {
  const TerrainGrid& g = grid_at(addr);
  uint32_t bytes = sizeof(TerrainGrid) + 16u * static_cast<uint32_t>(std::max(g.feature_count, 0));
  // An argument of 0 asks for the terrain's own memory only; otherwise the sizes of the held
  // resources are added.
  if (argument != 0) for_each_held(g, [&](uint32_t h) { bytes += resource_memory_size(h, argument); });
  return bytes;
}

// Overwrites the transform it is given with identity and zero. A terrain is placed by its `origin`
// alone, and its boxes are built from that without any rotation, so another instance transform
// would not agree with them.
void terrain_transform_hook(uint32_t, uint32_t rotation, uint32_t position) {
  mat3_identity(rotation);
  guest_ref<Vec3>(position) = {0.0f, 0.0f, 0.0f};
}

namespace {
// Sets the number of handles in use of one handle array of the record (at most 64); the handles
// beyond a smaller count are released and cleared.
void set_handle_count(uint32_t self, int32_t n, uint32_t* (*array)(TerrainGrid&), int32_t& (*count)(TerrainGrid&)) {
  const uint32_t addr = terrain_of(self);
  if (addr == 0) return;
  TerrainGrid& g = grid_at(addr);
  n = std::clamp(n, 0, TERRAIN_MAX_TEXTURES);
  // Releasing must come before the new count is stored, because the old count marks the end of the
  // range. Clearing keeps the slots past the count at 0, so a later, larger count exposes empty
  // slots and not stale handles.
  if (n < count(g)) release_range(array(g), n, count(g), true);
  count(g) = n;
  resource_mark_flag0(self);
}
}  // namespace

void terrain_set_patch_texture_count(uint32_t self, int32_t n) {
  set_handle_count(
      self, n, [](TerrainGrid& g) { return g.patch_textures; }, [](TerrainGrid& g) -> int32_t& { return g.patch_texture_count; });
}

void terrain_set_feature_kind_count(uint32_t self, int32_t n) {
  set_handle_count(
      self, n, [](TerrainGrid& g) { return g.feature_meshes; }, [](TerrainGrid& g) -> int32_t& { return g.feature_kind_count; });
}

void terrain_alloc_features(uint32_t self, int32_t n) {
  const uint32_t addr = terrain_of(self);
  if (addr == 0) return;
  // The old list goes first and the count stays 0 until the new list exists, so a positive count
  // always comes with a list. After a failed allocation the count is still 0, which is how the
  // loader notices it.
  crt_free(grid_at(addr).features);
  grid_at(addr).features = 0;
  grid_at(addr).feature_count = 0;
  if (n <= 0) return;
  const uint32_t features = crt_calloc(static_cast<uint32_t>(n), sizeof(FeatureRecord));
  grid_at(addr).features = features;
  if (features != 0) grid_at(addr).feature_count = n;
}

// Sizes one list of 16-bit feature indices per kind, large enough for the case where every patch
// is drawn. A feature named by two patches' runs counts twice, because the draw-submit then writes
// its index twice. The lists must be rebuilt after any change to the runs, the features or their
// kinds, since the draw-submit appends without checking a capacity.
void terrain_build_kind_lists(TerrainGrid& g) {
  std::memset(g.kind_list_counts, 0, sizeof g.kind_list_counts);
  uint32_t counts[TERRAIN_MAX_FEATURE_KINDS] = {};
  const int32_t patches = g.patch_count * g.patch_count;
  for (int32_t i = 0; i < patches; ++i) {
    const uint32_t first = g.feature_runs[i] >> 16, count = g.feature_runs[i] & 0xFFFF;
    for (uint32_t j = first; j < first + count && j < static_cast<uint32_t>(g.feature_count); ++j) {
      const uint32_t kind = guest_read<uint32_t>(g.features + 16u * j + 12u);
      if (kind < TERRAIN_MAX_FEATURE_KINDS) ++counts[kind];
    }
  }
  for (int32_t k = 0; k < TERRAIN_MAX_FEATURE_KINDS; ++k) {
    if (g.kind_lists[k]) crt_free(g.kind_lists[k]);
    // A kind that no run names gets no list, and the draw-submit passes over a kind whose list is
    // 0.
    g.kind_lists[k] = counts[k] > 0 ? crt_calloc(counts[k], 2) : 0;
  }
}

void terrain_reset_dcm(uint32_t self) {
  const uint32_t addr = terrain_of(self);
  if (addr != 0 && grid_at(addr).dcm != 0) decal_set_reset(grid_at(addr).dcm, self);
}

uint32_t terrain_load(uint32_t self, uint32_t stream, uint32_t version, uint32_t addr) {
  if (version < 8) return refuse(self, "record version below 8", version);
  uint32_t flags = 0, w = 0, h = 0;
  if (!package_read_u32(stream, flags) || !package_read_u32(stream, w) || !package_read_u32(stream, h))
    return refuse(self, "the record ends in its size", 0);
  grid_at(addr).flags = flags;
  // The size comes before all else because it clears the maps and sets the dimensions that the
  // block lengths below are computed from.
  if (terrain_set_size(self, static_cast<int32_t>(w), static_cast<int32_t>(h)) == 0)
    return refuse(self, "grid size not accepted", static_cast<int32_t>(w));
  uint32_t discarded = 0, k = 0;
  const bool head_ok = read_word(stream, addr, offsetof(TerrainGrid, texture_scale)) &&
                       package_read_u32(stream, discarded) &&
                       read_word(stream, addr, offsetof(TerrainGrid, scroll_u)) &&
                       read_word(stream, addr, offsetof(TerrainGrid, scroll_v)) &&
                       read_block(stream, addr, offsetof(TerrainGrid, origin), 3, 4, "terrain origin");
  if (!head_ok) return refuse(self, "the record ends in its head", 0);
  // The boxes made by terrain_set_size used the origin from before this read, so they are made
  // again.
  set_boxes(grid_at(addr));
  if (!package_read_u32(stream, k)) return refuse(self, "the record ends before its textures", 0);
  // The test must stand before the count is set: set_handle_count would quietly clamp a larger
  // number to 64, while the loop below would still run to `k` and write past the array.
  if (k > TERRAIN_MAX_TEXTURES) return refuse(self, "more patch textures than 64", k);
  terrain_set_patch_texture_count(self, static_cast<int32_t>(k));
  for (uint32_t i = 0; i < k; ++i) grid_at(addr).patch_textures[i] = load_resource(stream);
  grid_at(addr).layer_texture = load_resource(stream);

  const TerrainGrid& g = grid_at(addr);
  const uint64_t points = uint64_t(g.columns) * uint64_t(g.rows);
  const uint64_t patches = uint64_t(g.patch_count) * uint64_t(g.patch_count);
  // The blocks lie in the file in exactly this order, and && stops at the first one that fails.
  // Each tree node takes two bytes, its lowest and its highest height.
  const bool maps_ok = read_block(stream, addr, offsetof(TerrainGrid, height_map), points, 1, "terrain heights") &&
                       read_block(stream, addr, offsetof(TerrainGrid, colour_index_map), points, 1, "terrain colours") &&
                       read_block(stream, addr, offsetof(TerrainGrid, palette), 256, 4, "terrain palette") &&
                       read_block(stream, addr, offsetof(TerrainGrid, patch_words), patches, 2, "patch words") &&
                       read_block(stream, addr, offsetof(TerrainGrid, node_bounds), node_count(g.tree_levels), 2,
                                  "node bounds");
  if (!maps_ok) return refuse(self, "the record ends in its maps", 0);

  if (version > 8) {
    uint32_t kinds = 0, m = 0;
    if (!package_read_u32(stream, kinds) || !package_read_u32(stream, discarded) || !package_read_u32(stream, m))
      return refuse(self, "the record ends in its feature counts", 0);
    if (kinds > TERRAIN_MAX_FEATURE_KINDS) return refuse(self, "more feature kinds than 64", kinds);
    if (m > TERRAIN_MAX_FEATURES) return refuse(self, "more features than 16-bit indices name", m);
    if (!package_count_fits(stream, m, 16, "terrain features")) return refuse(self, "features past the end", m);
    terrain_set_feature_kind_count(self, static_cast<int32_t>(kinds));
    terrain_alloc_features(self, static_cast<int32_t>(m));
    // For m = 0 both sides are 0 and the load goes on; a mismatch means that the allocation
    // failed.
    if (grid_at(addr).feature_count != static_cast<int32_t>(m)) return refuse(self, "no memory for features", m);
    for (uint32_t i = 0; i < kinds; ++i) grid_at(addr).feature_meshes[i] = load_resource(stream);
    const uint32_t features = grid_at(addr).features;
    if (!read_block(stream, addr, offsetof(TerrainGrid, feature_runs), patches, 4, "feature runs") ||
        (m > 0 && !read_block(stream, features, 0, m, 16, "terrain features")))
      return refuse(self, "the record ends in its features", 0);
    // The run and kind checks come before the patches and kind lists are built from this data. The
    // reason for a refusal is already logged inside, so a plain 0 is returned.
    if (!features_consistent(self, grid_at(addr))) return 0;
  }
  const TerrainGrid& loaded = grid_at(addr);
  terrain_build_patches(addr, 0, 0, loaded.patch_count, loaded.patch_count);
  scene_instance_set_transform(self, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Vec3{});
  terrain_build_kind_lists(grid_at(addr));
  return 1;
}

// Moves through a stream in the loader's order while keeping the terrain already held: its own
// data is skipped and the nested resources are handed to reread_record. The sizes are taken from
// the held record, not from the stream, so the two must describe the same grid and the same
// counts.
uint32_t terrain_reuse(uint32_t, uint32_t stream, uint32_t version, uint32_t addr) {
  // Eleven words precede the first texture: flags, width, height, texture scale, the discarded
  // word, two scroll values, three origin coordinates and the texture count.
  stream_skip(stream, 44);
  for (int32_t i = 0; i < grid_at(addr).patch_texture_count; ++i)
    reread_record(stream, grid_at(addr).patch_textures[i]);
  reread_record(stream, grid_at(addr).layer_texture);
  const TerrainGrid& g = grid_at(addr);
  // These are the heights and colours, the palette, the patch words and the node bounds. For a
  // side of 257 that is 132098 + 1024 + 8192 + 10922 = 152236 bytes.
  const int64_t skip = 2 * int64_t(g.columns) * g.rows + 1024 + 2 * int64_t(g.patch_count) * g.patch_count +
                       2 * int64_t(node_count(g.tree_levels));
  stream_skip(stream, static_cast<int32_t>(skip));
  if (version > 8) {
    // The three words are the kind count, the discarded word and the feature count.
    stream_skip(stream, 12);
    for (int32_t i = 0; i < grid_at(addr).feature_kind_count; ++i)
      reread_record(stream, grid_at(addr).feature_meshes[i]);
  }
  return 1;
}

uint32_t terrain_instantiate(uint32_t self, uint32_t source) {
  const uint32_t addr = resource_record(self);
  if (addr == 0 || source == 0) return addr;
  TerrainGrid& g = grid_at(addr);
  const TerrainGrid& s = grid_at(source);
  const uint32_t own_dcm = g.dcm;
  // Copies everything after the scene-instance head; the head holds this instance's own state and
  // is handled by scene_instance_copy at the end. The copy brings along the source's decal set
  // handle and heap pointers, which the next lines replace.
  std::memcpy(reinterpret_cast<uint8_t*>(&g) + sizeof(SceneInstance),
              reinterpret_cast<const uint8_t*>(&s) + sizeof(SceneInstance), sizeof(TerrainGrid) - sizeof(SceneInstance));
  g.dcm = own_dcm;
  for_each_held(g, [](uint32_t h) { add_ref_resource(h); });
  g.features = 0;
  // The copied pointers still belong to the source. Without this clearing,
  // terrain_build_kind_lists would free the source's lists.
  std::memset(g.kind_lists, 0, sizeof g.kind_lists);
  if (s.feature_count > 0 && s.features != 0) {
    const uint32_t copy = crt_malloc(16u * static_cast<uint32_t>(s.feature_count));
    if (copy != 0) std::memcpy(g2h(copy), g2h(grid_at(source).features), 16u * static_cast<uint32_t>(s.feature_count));
    grid_at(addr).features = copy;
    // With the count at 0, the loops over the copied runs stop at once and never read through the
    // missing list.
    if (copy == 0) grid_at(addr).feature_count = 0;
  }
  terrain_build_kind_lists(grid_at(addr));
  scene_instance_copy(self, source);
  return addr;
}

// Computes the lowest and highest height of every quadtree node: first the leaves from the height
// map and the features, then each parent from its four children.
void terrain_rebuild_node_bounds(TerrainGrid& g) {
  const int32_t p = g.patch_count, d = g.tree_levels, w = g.columns;
  if (p <= 0 || d <= 0) return;
  const int32_t leaf = terrain_level_start(d - 1);
  for (int32_t z = 0; z < p; ++z) {
    for (int32_t x = 0; x < p; ++x) {
      uint8_t lo = 255, hi = 0;
      // A patch has four cells but five points a side, so its edge points are shared with the
      // neighbouring patches and count in both. Patch 0 reads points 0 to 4, patch 1 points 4 to
      // 8.
      for (int32_t r = 4 * z; r <= 4 * z + 4 && r < g.rows; ++r) {
        for (int32_t c = 4 * x; c <= 4 * x + 4 && c < w; ++c) {
          const uint8_t v = g.height_map[r * w + c];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
      const uint32_t run = g.feature_runs[z * p + x];
      for (uint32_t j = run >> 16; j < (run >> 16) + (run & 0xFFFF) && j < uint32_t(g.feature_count); ++j) {
        const FeatureRecord f = guest_read<FeatureRecord>(g.features + 16u * j);
        if (f.kind >= TERRAIN_MAX_FEATURE_KINDS) continue;
        // Only a lit mesh has the sphere read below; a handle of another type (damaged data) is passed over.
        const uint32_t handle = g.feature_meshes[f.kind];
        const uint32_t mesh = (handle >> 16) == LIT_MESH_TYPE ? resource_record(handle) : 0;
        if (mesh == 0) continue;
        // The lit mesh keeps its sphere centre and radius after its stored word, count, mesh and
        // eight nine-word material references.
        constexpr uint32_t SPHERE_OFFSET = 12 + 8 * 36;
        // The top of the mesh's bounding sphere (centre y plus radius), moved to the feature's
        // position and measured from the terrain's origin. A top 15 world units above the origin
        // becomes 15 * 4 = 60 height units. Features only raise the upper bound; the lower one
        // comes from the ground alone.
        const F87 top_world = (F87(guest_read<float>(mesh + SPHERE_OFFSET + 4)) +
                               F87(guest_read<float>(mesh + SPHERE_OFFSET + 12))) +
                              F87(f.position.y) - F87(g.origin.y);
        const int32_t top = math87::float_to_int_trunc((top_world * F87(terrain_k::WORLD_TO_GRID_SCALE.y)).to_float());
        const uint8_t t = static_cast<uint8_t>(top & 0xFF);
        if (t >= hi) hi = t;
      }
      // Leaves are stored row by row with 2^(d - 1) to a row. With seven levels the leaves start
      // at 1365, so patch x = 3, z = 2 is node 1365 + 128 + 3 = 1496, in bytes 2992 and 2993.
      g.node_bounds[2 * (leaf + (z << (d - 1)) + x)] = lo;
      g.node_bounds[2 * (leaf + (z << (d - 1)) + x) + 1] = hi;
    }
  }
  // Runs from the deepest level upwards, because each pass reads the bounds that the pass before
  // it wrote. A tree of one level skips the loop, as its only leaf is the root.
  for (int32_t level = d - 1; level >= 1; --level) {
    const int32_t n = 1 << (level - 1), child = terrain_level_start(level), parent = terrain_level_start(level - 1);
    for (int32_t pz = 0; pz < n; ++pz) {
      for (int32_t px = 0; px < n; ++px) {
        uint8_t lo = 255, hi = 0;
        for (int32_t q = 0; q < 4; ++q) {
          // The low bit of q picks the column and the high bit the row of the child. For parent px
          // = 1, pz = 0 on level 1, the children on level 2 are nodes 7, 8, 11 and 12, and the
          // parent is node 2.
          const int32_t node = child + ((2 * pz + (q >> 1)) << level) + 2 * px + (q & 1);
          lo = std::min(lo, g.node_bounds[2 * node]);
          hi = std::max(hi, g.node_bounds[2 * node + 1]);
        }
        const int32_t node = parent + (pz << (level - 1)) + px;
        g.node_bounds[2 * node] = lo;
        g.node_bounds[2 * node + 1] = hi;
      }
    }
  }
}

// Rebuilds what is derived from the heights and features: all patches, the node bounds, which
// until now may be those read from the file, and the lighting of each feature mesh.
uint32_t terrain_timed_update(uint32_t, uint32_t addr, uint32_t) {
  terrain_build_patches(addr, 0, 0, grid_at(addr).patch_count, grid_at(addr).patch_count);
  terrain_rebuild_node_bounds(grid_at(addr));
  for (int32_t k = 0; k < grid_at(addr).feature_kind_count && k < TERRAIN_MAX_FEATURE_KINDS; ++k)
    terrain_light_feature_mesh(grid_at(addr), k);
  return 0;
}

void register_terrain_type() {
  // VHM_TYPE must be the number that terrain_of compares with the upper half of a handle; under
  // any other number the routines here would not recognise their own terrains.
  register_type_from({VHM_TYPE, 0, "vhm", VHM_RECORD_VERSION, 0, VHM_TYPE_FLAGS, terrain_create_routine_word(),
                      terrain_destroy_routine_word(), terrain_visit_routine_word(), terrain_load_routine_word(),
                      terrain_reuse_routine_word(), 0, terrain_instantiate_routine_word(),
                      terrain_timed_update_routine_word(), terrain_footprint_routine_word(), VHM_SLOTS});
  register_interface(VHM_TYPE, {{SLOT_TRANSFORM_HOOK, terrain_transform_hook_routine_word()},
                                {SLOT_DRAW_SUBMIT, terrain_draw_submit_routine_word()},
                                {SLOT_SPHERE_TEST, terrain_sphere_test_routine_word()},
                                {SLOT_RAY_TEST, terrain_ray_test_routine_word()},
                                {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}
