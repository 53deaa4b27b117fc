// CPU rasteriser: triangle set-up, the queue, the workers that draw whole 64x64 tiles, and the pixel pipeline
// (depth test, texture stages and combiners or texture-modulate, alpha test, depth write,
// occlusion count, blending and colour mask).
#include "nv2a/cpu_backend/nv2a_depth.h"
#include "nv2a/cpu_backend/nv2a_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

#include <emmintrin.h>

#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_ffp.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"

// A tile's block bounds in a row fill one cache line of their own only while a tile is
// DEPTH_BOUND_GROUP blocks wide.
static_assert(DEPTH_BOUND_GROUP * DEPTH_BLOCK == RASTER_TILE, "a tile's bounds in a row of blocks are one group");
static_assert(DEPTH_TILE == RASTER_TILE, "a raster tile settles the depth tile it draws into");

namespace {

constexpr uint64_t WAIT_SLICE_NS = 100000000;  // workers re-check their stop flag this often

// The queue: set-ups in one array (rasterised in place), the copies of their vertices and the
// contexts they point at, all made once.
struct RasterQueue {
  std::unique_ptr<TriangleSetup[]> setups;
  std::unique_ptr<RasterVertex[]> vertices;  // 3 per set-up
  std::unique_ptr<RasterContext[]> contexts;
  bool failed = false;
  uint32_t count = 0;
  uint64_t area = 0;
  uint32_t context_count = 0;  // contexts[0 .. context_count) belong to queued set-ups
  // The context a triangle is bound into before it is compared with the last queued one, and
  // the one a new context is prepared in before it enters the queue (kept here: each is large).
  RasterContext bound{};
  RasterContext fresh{};
  // The last queued context was made from `bound` as it is now (set when it is queued; cleared
  // when `bound` is bound again and when the queue is drained).
  bool bound_is_last = false;
  // A full queue is handed to the raster workers, which draw it while the next one fills in the
  // spare arrays (swapped with the queue's); made at the first hand-off.
  std::unique_ptr<TriangleSetup[]> spare_setups;
  std::unique_ptr<RasterVertex[]> spare_vertices;
  std::unique_ptr<RasterContext[]> spare_contexts;
  bool spare_failed = false;
  bool in_flight = false;  // the spare arrays' triangles are being drawn
  uint32_t in_flight_run = 0;       // their run's number
  uint32_t in_flight_contexts = 0;  // spare_contexts[0 .. in_flight_contexts) are theirs
};


// The tile grid covers the host depth buffer's area, which bounds every triangle's box.
constexpr int32_t TILES_X = (static_cast<int32_t>(DEPTH_BUFFER_WIDTH) + RASTER_TILE - 1) / RASTER_TILE;
constexpr int32_t TILES_Y = (static_cast<int32_t>(DEPTH_BUFFER_HEIGHT) + RASTER_TILE - 1) / RASTER_TILE;
constexpr int32_t TILE_COUNT = TILES_X * TILES_Y;

// The triangles of one parallel run by tile: tile k's queue indices are entries[start[k] ..
// start[k + 1]), in queue order; `order` lists the tiles that have any, and stats[i] holds the
// counts of tile order[i].
struct TileBins {
  uint32_t start[TILE_COUNT + 1];
  uint32_t fill[TILE_COUNT];
  uint16_t order[TILE_COUNT];
  RasterStats stats[TILE_COUNT];
  uint32_t tiles = 0;  // entries of `order`
  std::unique_ptr<uint32_t[]> entries;
  size_t capacity = 0;
};

// The entries of `order` are shared out in contiguous runs, one to each worker the run may wake,
// and a thread takes a tile by advancing a share's claim word: the run's number in bits 32-63,
// the share's end in bits 16-31 and its next entry in bits 0-15. A worker takes from its own share
// first, then from the others in turn (the calling thread, which joins once it has filled the next
// queue, only from the others), so while the tiles drawn stay the same from run to run each
// worker mostly draws the same ones, whose colour and depth rows its cache still holds.
//
// Two runs may be drawn at once: run r in slot r & 1. The calling thread publishes run r + 1 while
// run r is still drawn and then waits for run r, so that workers done with their tiles of run r go
// on to run r + 1 at once instead of waiting for its last tiles. Each tile's triangles are still
// drawn in queue order, one thread at a time: a tile of run r + 1 that run r also has waits until
// that run's thread has drawn it (`after`, `tile_run`), and threads take tiles of run r before
// any of run r + 1, so the tile waited for is always being drawn. The next run's bins are written
// in the slot of the run before the one in flight, which every thread is done with.
struct alignas(64) WorkerSlot {
  HostEvent start;
};
// The threads of a run wake as a tree: the calling thread is node 0, worker slot k node k + 1,
// and node j, once it has taken a tile of the run, wakes node 2j + 1 while two tiles are left
// untaken and node 2j + 2 while four are. A run with few tiles, or one whose first threads take
// them quickly, wakes only the workers it keeps busy: woken all at once, about half the workers
// of a gameplay frame's runs found every tile taken by the time they ran.
constexpr int wake_child(int node, int which) { return 2 * node + 1 + which; }
struct RunSlot {
  TileBins bins;
  alignas(64) std::atomic<uint64_t> share[RASTER_MAX_THREADS] = {};
  alignas(64) std::atomic<uint32_t> tiles_taken{0};  // for the wake tree
  alignas(64) std::atomic<uint32_t> tiles_drawn{0};
  // Set before the run's share words are published, read by a thread once it holds a tile.
  int woken = 0;  // the threads of the run's tree (the calling one and the workers it may wake)
  const TriangleSetup* array = nullptr;
  // By entry of `order`: the run whose same tile must be drawn first (0 when none).
  uint32_t after[TILE_COUNT] = {};
};
struct Workers {
  std::atomic<int> count{-1};  // total raster threads once started
  WorkerSlot slots[RASTER_MAX_THREADS];
  OwnedThread threads[RASTER_MAX_THREADS];
  HostEvent done;
  std::atomic<bool> stop{false};
  uint64_t area_per_thread = 0;  // raster_area_per_thread_wanted() when the workers started
  RunSlot runs[2];
  // The last run published (stored after its share words), and the calling thread's copy.
  alignas(64) std::atomic<uint32_t> latest{0};
  uint32_t run = 0;
  // By tile: the last run that has drawn it.
  alignas(64) std::atomic<uint32_t> tile_run[TILE_COUNT] = {};
  // A run binned into the next run's slot not yet published (run_bin), with its box area.
  bool binned = false;
  const TriangleSetup* binned_array = nullptr;
  uint64_t binned_area = 0;
  RunSlot& slot_of(uint32_t r) { return runs[r & 1]; }
};
// Made once and never destroyed: the CPU back end's stop joins the workers.
Workers& workers() {
  static Workers* w = new Workers;
  return *w;
}

// What the triangles of one batch take from the state, which does not change between them: read
// at the batch's first triangle and kept until raster_batch_end.
struct BatchBinding {
  bool active = false;  // between raster_batch_begin and raster_batch_end
  bool taken = false;   // the fields below hold the batch's values
  bool bound = false;   // the queue's `bound` context is bound (false: the surface may not be written)
  bool displayed_noted = false;  // displayed_surface_note has run for the batch
  TriangleSetup base{};  // the set-up fields every triangle shares (the rest zero)
  float tex_scale[2] = {1.0f, 1.0f};
  // The texture stages whose coordinates the combiners read (shader-stage mode not 0, bit j for
  // stage j): only theirs are divided by w; the others stay zero, which no pixel reads.
  uint32_t coordinate_stages = 0;
};

struct RasterState {
  RasterQueue queue;
  BatchBinding batch;
  RasterDrawStats draw{};
  BandClear band{};
  int no_combiners = -1;  // VEXLIN_NO_COMBINERS, cached
  int one_pixel = -1;      // VEXLIN_RASTER_ONE_PIXEL, cached
  int no_depth_blocks = -1;  // VEXLIN_RASTER_NO_DEPTH_BLOCKS, cached
};
RasterState g_ras;

bool no_combiners() {
  if (g_ras.no_combiners < 0) g_ras.no_combiners = env_present("VEXLIN_NO_COMBINERS") ? 1 : 0;
  return g_ras.no_combiners != 0;
}

// Every pixel through the one-pixel path (a check of the four-wide one: both write the same bytes).
bool one_pixel_only() {
  if (g_ras.one_pixel < 0) g_ras.one_pixel = env_present("VEXLIN_RASTER_ONE_PIXEL") ? 1 : 0;
  return g_ras.one_pixel != 0;
}

// Every pixel's depth tested alone, no block skipped by its depth bound (a check of the bounds:
// both write the same bytes).
bool depth_blocks_off() {
  if (g_ras.no_depth_blocks < 0) g_ras.no_depth_blocks = env_present("VEXLIN_RASTER_NO_DEPTH_BLOCKS") ? 1 : 0;
  return g_ras.no_depth_blocks != 0;
}

// R5G6B5 widened to A8R8G8B8 with the given alpha.
uint32_t expand_565(uint16_t v, uint32_t alpha) {
  const uint32_t r = (v >> 11) << 3, g = ((v >> 5) & 0x3F) << 2, b = (v & 0x1F) << 3;
  return alpha << 24 | r << 16 | g << 8 | b;
}

uint32_t load_pixel(const uint8_t* p, uint32_t bpp, uint32_t alpha_565) {
  if (bpp == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, p, 2);
  return expand_565(v, alpha_565);
}

// Brightness orders colours by their 24 colour bits, then by the whole word, so that the
// brightest pixel does not depend on the order in which workers saw the pixels.
void note_brightest(uint32_t& brightest, uint32_t c) {
  const uint32_t cb = c & 0xFFFFFF, bb = brightest & 0xFFFFFF;
  if (cb > bb || (cb == bb && c > brightest)) brightest = c;
}

// Set bits of a four-lane mask.
constexpr uint8_t LANE_COUNT[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

uint32_t log2_of(uint32_t v) { return v ? static_cast<uint32_t>(__builtin_ctz(v)) : 0; }

// The tile range of a triangle's box (x1 and y1 exclusive, so the last tile holds pixel x1 - 1).
struct TileSpan {
  int32_t tx0, tx1, ty0, ty1;
};
// Limited to the grid: a box reaching past the host depth area (raster_run logs it) is binned
// into the tiles it overlaps, and one outside it into none.
[[gnu::always_inline]] inline TileSpan tile_span(const TriangleSetup& t) {
  constexpr int32_t W = TILES_X * RASTER_TILE, H = TILES_Y * RASTER_TILE;
  const int32_t tx0 = std::clamp(t.x0, 0, W) / RASTER_TILE, ty0 = std::clamp(t.y0, 0, H) / RASTER_TILE;
  return {tx0, std::max(tx0, (std::clamp(t.x1, 0, W) + RASTER_TILE - 1) / RASTER_TILE), ty0,
          std::max(ty0, (std::clamp(t.y1, 0, H) + RASTER_TILE - 1) / RASTER_TILE)};
}

// A queued triangle's record, and the part of its vertices the pixel walk reads (position and
// colours), were written by the push-buffer thread: they are fetched ahead of their drawing.
void prefetch_setup(const TriangleSetup& t) {
  for (size_t at = 0; at < sizeof t; at += 64) __builtin_prefetch(reinterpret_cast<const char*>(&t) + at);
}
// The queue slot a triangle will be written to a few triangles from now, asked for in the
// exclusive state: after a hand-off the slots were last read by the raster workers, whose cores
// hold their lines, and the set-up's stores would otherwise wait for each line in turn.
constexpr uint32_t QUEUE_WRITE_AHEAD = 6;
void prefetch_for_write(const void* p, size_t bytes) {
  const char* c = static_cast<const char*>(p);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at, 1);
  __builtin_prefetch(c + bytes - 1, 1);
}
void prefetch_vertices(const TriangleSetup& t) {
  for (const RasterVertex* v : {t.va, t.vb, t.vc}) {
    __builtin_prefetch(v->position);
    __builtin_prefetch(v->specular + 3);
  }
}

// Wakes node `node`'s children in run `r`'s tree that the `untaken` tiles leave work for.
void wake_children(Workers& w, const RunSlot& r, int node, uint32_t untaken) {
  for (int which = 0; which < 2 && 2u * static_cast<uint32_t>(which + 1) <= untaken; ++which) {
    const int child = wake_child(node, which);
    if (child >= r.woken) return;
    w.slots[child - 1].start.signal();
  }
}

// Takes an entry of `order` of run `run` for thread `node`: from the front of its own share
// (worker k's is share k, node k + 1), else from the back of another's, away from where its owner
// draws and from the tiles its owner draws first in every run; false when none is left (or the
// slot holds another run).
bool take_tile(RunSlot& r, uint32_t run, int node, uint32_t& entry) {
  for (int n = 0; n < RASTER_MAX_THREADS; ++n) {
    std::atomic<uint64_t>& word = r.share[(node + RASTER_MAX_THREADS - 1 + n) % RASTER_MAX_THREADS];
    const bool own = node > 0 && n == 0;
    uint64_t c = word.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t next = static_cast<uint32_t>(c & 0xFFFF), end = static_cast<uint32_t>(c >> 16 & 0xFFFF);
      if (static_cast<uint32_t>(c >> 32) != run || next >= end) break;
      const uint64_t taken = own ? c + 1 : c - (uint64_t{1} << 16);
      if (word.compare_exchange_weak(c, taken, std::memory_order_acq_rel, std::memory_order_acquire)) {
        entry = own ? next : end - 1;
        return true;
      }
    }
  }
  return false;
}

// Takes a tile of run `only` (of the older of the runs being drawn, then of the newer, when 0).
bool take_any_tile(Workers& w, int node, uint32_t only, uint32_t& run, uint32_t& entry) {
  if (only != 0) {
    run = only;
    return take_tile(w.slot_of(only), only, node, entry);
  }
  const uint32_t latest = w.latest.load(std::memory_order_acquire);
  for (const uint32_t r : {latest - 1, latest}) {
    run = r;
    if (r != 0 && take_tile(w.slot_of(r), r, node, entry)) return true;
  }
  return false;
}

// Waits until run `after` has drawn `tile`. The thread drawing it holds it already (tiles of the
// older run are all taken before any of the newer), so the wait is at most one tile's drawing.
void wait_for_tile(const Workers& w, int32_t tile, uint32_t after) {
  for (uint32_t spins = 0; static_cast<int32_t>(w.tile_run[tile].load(std::memory_order_acquire) - after) < 0;
       ++spins) {
    if (spins < 256) _mm_pause();
    else std::this_thread::yield();
  }
}

// Takes tiles until none is left, drawing each tile's triangles in queue order; the thread is
// node `node` of each run's wake tree, whose children it wakes at its first tile of the run (the
// calling thread, node 0, woke its own when it published the run, and takes only run `only`).
void draw_tiles(Workers& w, int node, uint32_t only) {
  uint32_t woke_for = node > 0 ? 0 : only;
  for (;;) {
    uint32_t i, run;
    if (!take_any_tile(w, node, only, run, i)) return;
    // The run's slot, read once a tile of it is held (the share word taken was published after
    // it; the slot is not rewritten while a tile of its run is not drawn).
    RunSlot& r = w.slot_of(run);
    TileBins& b = r.bins;
    const uint32_t tiles = b.tiles;
    const uint32_t taken = r.tiles_taken.fetch_add(1, std::memory_order_relaxed) + 1;
    if (woke_for != run) wake_children(w, r, node, tiles - std::min(taken, tiles));
    woke_for = run;
    const int32_t tile = b.order[i];
    if (r.after[i] != 0) wait_for_tile(w, tile, r.after[i]);
    // Counted on this thread's stack and stored once: the counts of neighbouring tiles share
    // cache lines, and other threads are drawing those.
    RasterStats stats{};
    // A kick out of time draws no more tiles (each still counts as drawn, so the run ends).
    if (!pb_kick_out_of_time()) {
      const int32_t px = tile % TILES_X * RASTER_TILE, py = tile / TILES_X * RASTER_TILE;
      const uint32_t first = b.start[tile], end = b.start[tile + 1];
      const TriangleSetup* array = r.array;
      if (first + 1 < end) prefetch_setup(array[b.entries[first + 1]]);
      PbDrawCheck check{7};  // the kick's time every 8 triangles of the tile
      for (uint32_t e = first; e < end; ++e) {
        if (e != first && check.stop()) break;
        const TriangleSetup& t = array[b.entries[e]];
        // The next triangle's vertices (its record was fetched one triangle before), and the
        // record after it.
        if (e + 1 < end) prefetch_vertices(array[b.entries[e + 1]]);
        if (e + 2 < end) prefetch_setup(array[b.entries[e + 2]]);
        // A clear the tile still owes is filled here, by the thread about to draw into its cells.
        if (t.depth) depth_tile_settle(t.depth, static_cast<uint32_t>(tile));
        raster_triangle_rows(t, std::max(t.y0, py), std::min(t.y1, py + RASTER_TILE), std::max(t.x0, px),
                             std::min(t.x1, px + RASTER_TILE), stats);
      }
    }
    b.stats[i] = stats;
    w.tile_run[tile].store(run, std::memory_order_release);
    if (r.tiles_drawn.fetch_add(1, std::memory_order_acq_rel) + 1 == tiles) w.done.signal();
  }
}

// Fills the bins for the queue; false when the entries could not be allocated.
bool bin_triangles(TileBins& b, const TriangleSetup* array, uint32_t count) {
  std::fill(b.fill, b.fill + TILE_COUNT, 0u);
  size_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The boxes lie one set-up apart, further than the hardware's prefetch looks ahead.
    if (i + 8 < count) __builtin_prefetch(&array[i + 8].x0);
    const TileSpan s = tile_span(array[i]);
    for (int32_t ty = s.ty0; ty < s.ty1; ++ty)
      for (int32_t tx = s.tx0; tx < s.tx1; ++tx) ++b.fill[ty * TILES_X + tx];
    total += size_t(s.tx1 - s.tx0) * size_t(s.ty1 - s.ty0);
  }
  if (total > b.capacity) {
    // Grows to the largest run seen; later runs of that size allocate nothing.
    b.entries.reset(new (std::nothrow) uint32_t[total]);
    b.capacity = b.entries ? total : 0;
    if (!b.entries) return false;
  }
  b.tiles = 0;
  uint32_t at = 0;
  for (int32_t k = 0; k < TILE_COUNT; ++k) {
    b.start[k] = at;
    if (b.fill[k]) b.order[b.tiles++] = static_cast<uint16_t>(k);
    at += b.fill[k];
    b.fill[k] = b.start[k];
  }
  b.start[TILE_COUNT] = at;
  for (uint32_t i = 0; i < count; ++i) {
    const TileSpan s = tile_span(array[i]);
    for (int32_t ty = s.ty0; ty < s.ty1; ++ty)
      for (int32_t tx = s.tx0; tx < s.tx1; ++tx) b.entries[b.fill[ty * TILES_X + tx]++] = i;
  }
  return true;
}

void worker_thread(int k) {
  Workers& w = workers();
  plat::set_thread_name("vexlin-raster");
  WorkerSlot& slot = w.slots[k];
  for (;;) {
    while (!slot.start.wait_ns(WAIT_SLICE_NS))
      if (w.stop.load()) return;
    if (w.stop.load()) return;
    draw_tiles(w, k + 1, 0);
  }
}

// Bins the triangles into the next run's slot (whose last run every thread is done with, while
// the workers may be drawing the run in flight), for run_publish; false when the box area is
// below the size worth binning or the bins cannot be allocated.
bool run_bin(Workers& w, const TriangleSetup* array, uint32_t count, uint64_t area) {
  w.binned = area >= RASTER_PARALLEL_AREA && bin_triangles(w.slot_of(w.run + 1).bins, array, count);
  w.binned_array = array;
  w.binned_area = area;
  return w.binned;
}

// Whether run `run` has drawn every tile it has (true for no run).
bool run_drawn(Workers& w, uint32_t run) {
  const RunSlot& r = w.slot_of(run);
  return run == 0 || r.tiles_drawn.load(std::memory_order_acquire) == r.bins.tiles;
}

// Hands the tiles of the run binned last (run_bin, of `array`) to the `n` - 1 workers (as many of
// them as there are tiles, and as the box area keeps busy, though at least `least` threads
// counting the calling one), while the run before it may still be drawn (each tile after that
// run's same tile); the new run's number, or 0, with nothing started, when none was binned.
uint32_t run_publish_binned(Workers& w, int n, int least, const TriangleSetup* array) {
  if (!w.binned || w.binned_array != array) return 0;
  w.binned = false;
  const uint64_t area = w.binned_area;
  const uint32_t run = ++w.run;
  RunSlot& r = w.slot_of(run);
  const TileBins& bins = r.bins;
  r.array = array;
  r.tiles_drawn.store(0, std::memory_order_relaxed);
  // The tiles the run before has too wait for it, unless it is drawn.
  const bool behind = !run_drawn(w, run - 1);
  const uint32_t* before = w.slot_of(run - 1).bins.start;
  for (uint32_t i = 0; i < bins.tiles; ++i) {
    const uint32_t tile = bins.order[i];
    r.after[i] = behind && before[tile + 1] != before[tile] ? run - 1 : 0;
  }
  // No more threads than the run has tiles: one woken beyond them would find none to take. Set
  // before the run is published: a worker woken late for an earlier run may take its tiles.
  // Nor more than the run's box area keeps busy (RASTER_AREA_PER_THREAD), but for `least`.
  const uint64_t by_area = w.area_per_thread ? std::max<uint64_t>(least, 1 + area / w.area_per_thread) : UINT64_MAX;
  r.woken = static_cast<int>(std::min<uint64_t>({static_cast<uint64_t>(n), bins.tiles, by_area}));
  r.tiles_taken.store(0, std::memory_order_relaxed);
  // One share for each worker the run may wake (the whole run the calling thread's when none).
  const uint32_t shares = static_cast<uint32_t>(std::max(r.woken - 1, 1));
  for (uint32_t k = 0; k < static_cast<uint32_t>(RASTER_MAX_THREADS); ++k) {
    const uint64_t from = k < shares ? uint64_t{bins.tiles} * k / shares : 0;
    const uint64_t to = k < shares ? uint64_t{bins.tiles} * (k + 1) / shares : 0;
    r.share[k].store(uint64_t{run} << 32 | to << 16 | from, std::memory_order_release);
  }
  w.latest.store(run, std::memory_order_release);
  // Behind a run still drawn, the workers done with theirs are asleep: the tree would wake them
  // only once the busy ones reached the new run.
  if (behind)
    for (int node = 1; node < r.woken; ++node) w.slots[node - 1].start.signal();
  else wake_children(w, r, 0, bins.tiles ? bins.tiles - 1 : 0);
  return run;
}

// Drops the runs not collected once the workers are joined: their tiles left untaken are taken by
// no thread, and no later tile waits for them.
void runs_drop(Workers& w) {
  for (RunSlot& r : w.runs) {
    for (std::atomic<uint64_t>& word : r.share) word.store(0, std::memory_order_relaxed);
    r.tiles_drawn.store(r.bins.tiles, std::memory_order_relaxed);
  }
}

// run_bin and run_publish_binned at once (nothing in flight).
uint32_t run_publish(Workers& w, int n, int least, const TriangleSetup* array, uint32_t count, uint64_t area) {
  return run_bin(w, array, count, area) ? run_publish_binned(w, n, least, array) : 0;
}

// Draws the tiles of run `run` no thread has taken yet, waits for those the workers took and
// adds the run's counts.
void run_collect(Workers& w, uint32_t run, RasterStats& stats) {
  draw_tiles(w, 0, run);
  const TileBins& bins = w.slot_of(run).bins;
  const uint32_t tiles = bins.tiles;
  // Every tile taken is drawn once this count is reached; workers still waking find none left.
  while (!run_drawn(w, run)) w.done.wait_ns(WAIT_SLICE_NS);
  for (uint32_t i = 0; i < tiles; ++i) raster_stats_add(stats, bins.stats[i]);
}

// Makes one set of queue arrays; false, with none of them kept, when any allocation fails.
bool allocate_queue_arrays(std::unique_ptr<TriangleSetup[]>& setups, std::unique_ptr<RasterVertex[]>& vertices,
                           std::unique_ptr<RasterContext[]>& contexts) {
  setups.reset(new (std::nothrow) TriangleSetup[RASTER_QUEUE_CAPACITY]);
  vertices.reset(new (std::nothrow) RasterVertex[RASTER_QUEUE_CAPACITY * 3]);
  contexts.reset(new (std::nothrow) RasterContext[RASTER_CONTEXT_CAPACITY]);
  if (setups && vertices && contexts) return true;
  setups.reset();
  vertices.reset();
  contexts.reset();
  return false;
}

RasterQueue& queue_ready() {
  RasterQueue& q = g_ras.queue;
  if (!q.setups && !q.failed && !allocate_queue_arrays(q.setups, q.vertices, q.contexts)) {
    q.failed = true;
    log_line("  [GPU] raster queue allocation failed; triangles are drawn one at a time");
  }
  return q;
}

void extend_bounds(const VshOutput& a) {
  RasterDrawStats& d = g_ras.draw;
  const float x = a.position[0], y = a.position[1], z = a.position[2];
  if (!d.bounds_set) {
    d.x_min = d.x_max = x;
    d.y_min = d.y_max = y;
    d.z_min = d.z_max = z;
    d.bounds_set = 1;
    return;
  }
  d.x_min = std::fmin(d.x_min, x);
  d.x_max = std::fmax(d.x_max, x);
  d.y_min = std::fmin(d.y_min, y);
  d.y_max = std::fmax(d.y_max, y);
  d.z_min = std::fmin(d.z_min, z);
  d.z_max = std::fmax(d.z_max, z);
}

}  // namespace

int32_t raster_coord_to_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

uint32_t edge_ties(float xa, float ya, float xb, float yb, float xc, float yc) {
  const float area = (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa);
  // The inside is where the edge values share the area's sign; the gradients of each edge value
  // (d/dx, d/dy), turned to point inside.
  const float o = area < 0.0f ? -1.0f : 1.0f;
  const float g[3][2] = {{o * (yb - yc), o * (xc - xb)}, {o * (yc - ya), o * (xa - xc)}, {o * (ya - yb), o * (xb - xa)}};
  uint32_t ties = 0;
  for (uint32_t i = 0; i < 3; ++i)
    if (g[i][0] > 0.0f || (g[i][0] == 0.0f && g[i][1] > 0.0f)) ties |= 1u << i;
  return ties;
}

RasterDrawStats& raster_draw_stats() { return g_ras.draw; }
uint32_t raster_queued_count() { return g_ras.queue.count; }
uint32_t raster_queued_contexts() { return g_ras.queue.context_count; }

void raster_stats_add(RasterStats& into, const RasterStats& from) {
  into.depth_failed += from.depth_failed;
  into.depth_blocks_skipped += from.depth_blocks_skipped;
  into.written += from.written;
  into.zpass += from.zpass;
  into.surface_writes += from.surface_writes;
  note_brightest(into.brightest, from.brightest);
}

void raster_draw_stats_add(const RasterStats& s) {
  RasterDrawStats& d = g_ras.draw;
  d.pixels_written += s.surface_writes;
  note_brightest(d.brightest, s.brightest);
}

// ---------------------------------------------------------------- pixel stages

namespace {

// The NV2A comparison functions, never .. always; other codes pass.
enum CompareFunc : uint32_t {
  FUNC_NEVER = 0x200, FUNC_LESS, FUNC_EQUAL, FUNC_LEQUAL, FUNC_GREATER, FUNC_NOTEQUAL, FUNC_GEQUAL, FUNC_ALWAYS
};
// The blend factors beside zero (0), one and the constant-colour ones.
enum BlendFactor : uint32_t {
  BLEND_SRC_COLOR = 0x300, BLEND_ONE_MINUS_SRC_COLOR, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, BLEND_DST_ALPHA,
  BLEND_ONE_MINUS_DST_ALPHA, BLEND_DST_COLOR, BLEND_ONE_MINUS_DST_COLOR, BLEND_SRC_ALPHA_SATURATE,
  BLEND_CONSTANT_COLOR = 0x8001, BLEND_ONE_MINUS_CONSTANT_COLOR, BLEND_CONSTANT_ALPHA, BLEND_ONE_MINUS_CONSTANT_ALPHA
};

// "Not equal" holds when either side is NaN.
template <class T>
bool compare(uint32_t func, T a, T b) {
  switch (func) {
    case FUNC_NEVER: return false;
    case FUNC_LESS: return a < b;
    case FUNC_EQUAL: return a == b;
    case FUNC_LEQUAL: return a <= b;
    case FUNC_GREATER: return a > b;
    case FUNC_NOTEQUAL: return !(a == b);
    case FUNC_GEQUAL: return a >= b;
    default: return true;
  }
}

// compare() of four depth values at once.
M4 compare4(uint32_t func, F4 a, F4 b) {
  switch (func) {
    case FUNC_NEVER: return _mm_setzero_ps();
    case FUNC_LESS: return _mm_cmplt_ps(a, b);
    case FUNC_EQUAL: return _mm_cmpeq_ps(a, b);
    case FUNC_LEQUAL: return _mm_cmple_ps(a, b);
    case FUNC_GREATER: return _mm_cmpgt_ps(a, b);
    case FUNC_NOTEQUAL: return _mm_cmpneq_ps(a, b);
    case FUNC_GEQUAL: return _mm_cmpge_ps(a, b);
    default: return _mm_castsi128_ps(_mm_set1_epi32(-1));
  }
}

// pack_colour of four pixels: lane i of the result is pack_colour of lane i of rgba.
__m128i pack_colour4(const F4 rgba[4]) {
  __m128i c[4];
  for (int i = 0; i < 4; ++i) {
    const F4 x = rgba[i];
    // max gives its second operand for a NaN x, and +0 for x = -0: pack_colour's 0 for x <= 0 or NaN.
    const F4 v = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), f4(1.0f));
    c[i] = _mm_cvttps_epi32(v * f4(255.0f) + f4(0.5f));
  }
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(c[3], 24), _mm_slli_epi32(c[0], 16)),
                      _mm_or_si128(_mm_slli_epi32(c[1], 8), c[2]));
}

// alpha_test4, inlined into the row walk (which tests the alpha of every four pixels it shades
// under an alpha test; its function and reference then stay in registers).
[[gnu::always_inline]] inline uint32_t alpha_lanes(uint32_t func, uint32_t ref_word, F4 alpha) {
  // alpha_test's value in lanes: the same float product and sum, then raster_coord_to_i32's
  // truncation, whose clamps are the conversion's own below 2^31 (a value below -2^31 converts
  // to INT32_MIN, the lower bound); at or above 2^31 it gives INT32_MAX and a NaN 0, set here.
  const F4 x = alpha * f4(255.0f) + f4(0.5f);
  const __m128i big = _mm_castps_si128(_mm_cmpge_ps(x, f4(2147483648.0f)));
  const __m128i number = _mm_castps_si128(_mm_cmpord_ps(x, x));
  const __m128i t = _mm_and_si128(_mm_cvttps_epi32(x), number);
  const __m128i v = _mm_or_si128(_mm_andnot_si128(big, t), _mm_and_si128(big, _mm_set1_epi32(INT32_MAX)));
  const __m128i ref = _mm_set1_epi32(static_cast<int32_t>(ref_word & 0xFF));
  __m128i m;
  switch (func) {
    case FUNC_NEVER: return 0;
    case FUNC_LESS: m = _mm_cmplt_epi32(v, ref); break;
    case FUNC_EQUAL: m = _mm_cmpeq_epi32(v, ref); break;
    case FUNC_LEQUAL: m = _mm_xor_si128(_mm_cmpgt_epi32(v, ref), _mm_set1_epi32(-1)); break;
    case FUNC_GREATER: m = _mm_cmpgt_epi32(v, ref); break;
    case FUNC_NOTEQUAL: m = _mm_xor_si128(_mm_cmpeq_epi32(v, ref), _mm_set1_epi32(-1)); break;
    case FUNC_GEQUAL: m = _mm_xor_si128(_mm_cmplt_epi32(v, ref), _mm_set1_epi32(-1)); break;
    default: return 15;
  }
  return lane_bits(_mm_castsi128_ps(m));
}

}  // namespace

bool alpha_test(uint32_t func, uint32_t ref_word, float a) {
  const int32_t v = raster_coord_to_i32(static_cast<double>(a * 255.0f + 0.5f));
  return compare(func, v, static_cast<int32_t>(ref_word & 0xFF));
}

uint32_t alpha_test4(uint32_t func, uint32_t ref_word, F4 alpha) { return alpha_lanes(func, ref_word, alpha); }

bool depth_test(uint32_t func, float n, float s) { return compare(func, n, s); }

void blend_factor(uint32_t f, uint32_t blend_colour, const float s[4], const float d[4], float out[4]) {
  float k[4];
  combiner_unpack(blend_colour, k);
  for (int i = 0; i < 4; ++i) {
    float v;
    switch (f) {
      case 0: v = 0.0f; break;
      case BLEND_SRC_COLOR: v = s[i]; break;
      case BLEND_ONE_MINUS_SRC_COLOR: v = 1.0f - s[i]; break;
      case BLEND_SRC_ALPHA: v = s[3]; break;
      case BLEND_ONE_MINUS_SRC_ALPHA: v = 1.0f - s[3]; break;
      case BLEND_DST_ALPHA: v = d[3]; break;
      case BLEND_ONE_MINUS_DST_ALPHA: v = 1.0f - d[3]; break;
      case BLEND_DST_COLOR: v = d[i]; break;
      case BLEND_ONE_MINUS_DST_COLOR: v = 1.0f - d[i]; break;
      case BLEND_SRC_ALPHA_SATURATE: v = i == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]); break;
      case BLEND_CONSTANT_COLOR: v = k[i]; break;
      case BLEND_ONE_MINUS_CONSTANT_COLOR: v = 1.0f - k[i]; break;
      case BLEND_CONSTANT_ALPHA: v = k[3]; break;
      case BLEND_ONE_MINUS_CONSTANT_ALPHA: v = 1.0f - k[3]; break;
      default: v = 1.0f; break;
    }
    out[i] = v;
  }
}

void write_pixel(const RasterContext& ctx, int32_t x, int32_t y, uint32_t c, RasterStats& stats) {
  if (x < ctx.clip_x0 || x >= ctx.clip_x1 || y < ctx.clip_y0 || y >= ctx.clip_y1) return;
  const uint32_t bpp = ctx.bpp;
  uint64_t offset;
  if (ctx.swizzled) {
    if ((static_cast<uint32_t>(x) >> ctx.swizzle_wlog) || (static_cast<uint32_t>(y) >> ctx.swizzle_hlog)) return;
    offset = uint64_t{swizzle_deposit(static_cast<uint32_t>(x), ctx.swizzle_xmask) |
                      swizzle_deposit(static_cast<uint32_t>(y), ctx.swizzle_ymask)} *
             bpp;
  } else {
    // The surface guard covers whole rows of `pitch` bytes: a pixel past its row's pitch would
    // land in the next row (or past the last guarded row), so it is dropped.
    if (uint64_t{static_cast<uint32_t>(x)} * bpp + bpp > ctx.pitch) return;
    offset = uint64_t{static_cast<uint32_t>(y)} * ctx.pitch + uint64_t{static_cast<uint32_t>(x)} * bpp;
  }
  ++stats.surface_writes;
  note_brightest(stats.brightest, c);
  uint8_t* p = ctx.base + offset;
  if (ctx.state.blend_enable && !(ctx.state.blend_src == 1 && ctx.state.blend_dst == 0)) {
    float s[4], d[4], sf[4], df[4], r[4];
    combiner_unpack(c, s);
    combiner_unpack(load_pixel(p, bpp, 0xFF), d);
    blend_factor(ctx.state.blend_src, ctx.state.blend_colour, s, d, sf);
    blend_factor(ctx.state.blend_dst, ctx.state.blend_colour, s, d, df);
    for (int i = 0; i < 4; ++i) {
      const float sw = s[i] * sf[i], dw = d[i] * df[i];
      switch (ctx.state.blend_equation) {
        case 0x8007: r[i] = std::min(s[i], d[i]); break;
        case 0x8008: r[i] = std::max(s[i], d[i]); break;
        case 0x800A: r[i] = sw - dw; break;
        case 0x800B: r[i] = dw - sw; break;
        default: r[i] = sw + dw; break;
      }
    }
    c = pack_colour(r);
  }
  if (ctx.state.colour_mask != 0x01010101u) {
    const uint32_t m = ctx.state.colour_mask;
    const uint32_t keep = ((m & 0x01000000u) ? 0 : 0xFF000000u) | ((m & 0x00010000u) ? 0 : 0x00FF0000u) |
                          ((m & 0x00000100u) ? 0 : 0x0000FF00u) | ((m & 0x00000001u) ? 0 : 0x000000FFu);
    if (keep == 0xFFFFFFFFu) return;
    c = (c & ~keep) | (load_pixel(p, bpp, 0) & keep);
  }
  if (bpp == 4) {
    std::memcpy(p, &c, 4);
  } else if (bpp == 2) {
    const uint16_t v = static_cast<uint16_t>((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
    std::memcpy(p, &v, 2);
  }
}

namespace {

// How a context's colour writes can go four at a time: not at all (write_pixel for each pixel),
// straight stores, or the common blends (source alpha over the destination, or added to it).
enum QuadWrite : uint32_t { QUAD_WRITE_NONE, QUAD_WRITE_STORE, QUAD_WRITE_BLEND };

QuadWrite quad_write_kind(const RasterContext& ctx) {
  const RenderState& rs = ctx.state;
  if (ctx.swizzled || rs.colour_mask != 0x01010101u || (ctx.bpp != 2 && ctx.bpp != 4)) return QUAD_WRITE_NONE;
  if (!rs.blend_enable || (rs.blend_src == 1 && rs.blend_dst == 0)) return QUAD_WRITE_STORE;
  const uint32_t e = rs.blend_equation;
  if (e == 0x8007 || e == 0x8008 || e == 0x800A || e == 0x800B) return QUAD_WRITE_NONE;
  if (rs.blend_src != BLEND_SRC_ALPHA) return QUAD_WRITE_NONE;
  if (rs.blend_dst != BLEND_ONE_MINUS_SRC_ALPHA && rs.blend_dst != 1) return QUAD_WRITE_NONE;
  return QUAD_WRITE_BLEND;
}

// A context's four-wide colour writes, decided once when it is prepared.
using QuadTarget = RasterQuadTarget;
QuadTarget quad_target(const RasterContext& ctx) {
  const QuadWrite kind = quad_write_kind(ctx);
  if (kind == QUAD_WRITE_NONE) return {kind, 0, -1, 0, 0};
  const int64_t x1 = std::min(int64_t{ctx.clip_x1}, int64_t{ctx.pitch / ctx.bpp}) - 4;
  return {kind, ctx.clip_x0, static_cast<int32_t>(std::max<int64_t>(x1, INT32_MIN)), ctx.clip_y0, ctx.clip_y1};
}

// note_brightest of many colours at once: note_brightest keeps the colour that orders last by
// its 24 colour bits and then by the whole word, which is the order of the word turned left by
// 8 bits. BrightLanes holds the largest such key seen in each lane, its top bit flipped so that
// the signed comparisons of SSE2 order it as unsigned; zero (no colour) is the start.
struct BrightLanes {
  __m128i keys = _mm_set1_epi32(INT32_MIN);
};
void bright_lanes_note(BrightLanes& b, __m128i colour, uint32_t live) {
  const __m128i key = _mm_xor_si128(_mm_and_si128(_mm_or_si128(_mm_slli_epi32(colour, 8), _mm_srli_epi32(colour, 24)),
                                                  _mm_castps_si128(lane_mask(live))),
                                    _mm_set1_epi32(INT32_MIN));
  const __m128i more = _mm_cmpgt_epi32(key, b.keys);
  b.keys = _mm_or_si128(_mm_and_si128(more, key), _mm_andnot_si128(more, b.keys));
}
void bright_lanes_add(const BrightLanes& b, uint32_t& brightest) {
  alignas(16) uint32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k), b.keys);
  uint32_t key = 0;
  for (uint32_t v : k) key = std::max(key, v ^ 0x80000000u);
  note_brightest(brightest, key >> 8 | key << 24);
}

// write_pixel of the lanes of pixels x .. x + 3 on row y whose bits are in `live`. Where the
// four pixels lie inside the clip rectangle and the row's pitch, a context of a four-wide kind
// writes them here with write_pixel's values, its brightest colour noted in `bright`; anything
// else goes through write_pixel.
[[gnu::always_inline]] inline void write_quad(const RasterContext& ctx, const QuadTarget& target, int32_t x, int32_t y, const uint32_t colour[4],
                uint32_t live, RasterStats& stats, BrightLanes& bright) {
  if (y < target.y0 || y >= target.y1 || x < target.x0 || x > target.x1) {
    for (int i = 0; i < 4; ++i)
      if (live >> i & 1) write_pixel(ctx, x + i, y, colour[i], stats);
    return;
  }
  const QuadWrite kind = static_cast<QuadWrite>(target.kind);
  const uint32_t bpp = ctx.bpp;
  uint8_t* p = ctx.base + uint64_t{static_cast<uint32_t>(y)} * ctx.pitch + uint64_t{static_cast<uint32_t>(x)} * bpp;
  uint32_t out[4] = {colour[0], colour[1], colour[2], colour[3]};
  bright_lanes_note(bright, _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour)), live);
  stats.surface_writes += LANE_COUNT[live];
  if (kind == QUAD_WRITE_BLEND) {
    // Only the live lanes' pixels are read: the others may lie in a neighbouring tile that
    // another thread is drawing.
    uint32_t dest[4] = {};
    for (int i = 0; i < 4; ++i)
      if (live >> i & 1) dest[i] = load_pixel(p + i * bpp, bpp, 0xFF);
    F4 s[4], d[4], r[4];
    unpack_argb4(lanes_u32(colour), s);
    unpack_argb4(lanes_u32(dest), d);
    const F4 sf = s[3];
    const F4 df = ctx.state.blend_dst == 1 ? f4(1.0f) : f4(1.0f) - s[3];
    for (int k = 0; k < 4; ++k) r[k] = s[k] * sf + d[k] * df;
    alignas(16) uint32_t blended[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(blended), pack_colour4(r));
    std::memcpy(out, blended, sizeof out);
  }
  // Four live pixels are stored whole; otherwise each lane alone (the live ones to their pixels).
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  if (bpp == 4) {
    if (live == 15) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), c);
      return;
    }
    // Each lane is stored, a lane not live into a scratch word rather than its pixel, so that
    // no branch depends on the lanes.
    uint32_t scratch[4];
    for (int i = 0; i < 4; ++i) {
      uint8_t* to = (live >> i & 1) ? p + 4 * i : reinterpret_cast<uint8_t*>(&scratch[i]);
      std::memcpy(to, &out[i], 4);
    }
    return;
  }
  // write_pixel's R5G6B5 of each lane, in the low half of its word.
  const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800)),
                                              _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0))),
                                 _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F)));
  if (live == 15) {
    // The signed pack keeps the halves exactly once they are moved into its range, and moved back.
    const __m128i moved = _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_add_epi16(_mm_packs_epi32(moved, moved), _mm_set1_epi16(-0x8000)));
    return;
  }
  alignas(16) uint32_t halves[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), v);
  uint16_t scratch[4];
  for (int i = 0; i < 4; ++i) {
    const uint16_t h = static_cast<uint16_t>(halves[i]);
    uint8_t* to = (live >> i & 1) ? p + 2 * i : reinterpret_cast<uint8_t*>(&scratch[i]);
    std::memcpy(to, &h, 2);
  }
}

}  // namespace

bool raster_bind_context(RasterContext& out) {
  uint8_t* base = bind_colour_target();
  if (!base) return false;
  const Nv2aState& s = nv2a_state();
  // The key bytes are compared whole, so every one of them is written (padding included).
  std::memset(static_cast<void*>(&out), 0, RASTER_CONTEXT_KEY_BYTES);
  out.base = base;
  out.target = s.colour_target;
  out.bpp = colour_bytes_per_pixel();
  out.pitch = s.colour_pitch;
  const int64_t x1 = int64_t{s.surface_x} + s.surface_width;
  const RowSpan rows = band_rows(g_ras.band, s.colour_target, s.surface_y, int64_t{s.surface_y} + s.surface_height);
  out.clip_x0 = static_cast<int32_t>(std::min<int64_t>(s.surface_x, INT32_MAX));
  out.clip_y0 = static_cast<int32_t>(std::min<int64_t>(rows.top, INT32_MAX));
  out.clip_x1 = static_cast<int32_t>(std::min<int64_t>(x1, INT32_MAX));
  out.clip_y1 = static_cast<int32_t>(std::min<int64_t>(rows.bottom, INT32_MAX));
  out.swizzled = s.swizzled;
  if (s.swizzled) {
    out.swizzle_xmask = s.swizzle_xmask;
    out.swizzle_ymask = s.swizzle_ymask;
    out.swizzle_wlog = log2_of(s.swizzle_w);
    out.swizzle_hlog = log2_of(s.swizzle_h);
  }
  fill_render_state(out.state);
  out.pixel_count_enable = s.pixel_count_enable;
  out.clip_plane_mode = s.clip_plane_mode;
  std::memcpy(out.combiners.words, s.combiner, sizeof out.combiners.words);
  for (uint32_t j = 0; j < 4; ++j) {
    out.texture[j] = texture_stage(j);
    if (texture_stage_out_of_range(j)) out.texture_out_of_range |= 1u << j;
  }
  return true;
}

namespace {

GuestSpan guest_span(uint32_t address, uint64_t bytes) {
  const uint64_t ram = address >= GUEST_CONTIG_BASE ? address - GUEST_CONTIG_BASE : address;
  return {ram, ram + bytes};
}

bool spans_overlap(const GuestSpan& a, const GuestSpan& b) { return a.lo < a.hi && b.lo < b.hi && a.lo < b.hi && b.lo < a.hi; }

bool same_layout(const RasterContext& a, const RasterContext& b) {
  return a.target == b.target && a.bpp == b.bpp && a.pitch == b.pitch && a.swizzled == b.swizzled &&
         (!a.swizzled || (a.swizzle_xmask == b.swizzle_xmask && a.swizzle_ymask == b.swizzle_ymask &&
                          a.swizzle_wlog == b.swizzle_wlog && a.swizzle_hlog == b.swizzle_hlog));
}

}  // namespace

void raster_prepare_context(RasterContext& ctx) {
  nv2a_rc_decode(ctx.combiners, ctx.program);
  ctx.four_wide = one_pixel_only() ? 0 : 1;
  ctx.rows_avx2 = lanes_avx2() ? 1 : 0;
  ctx.depth_blocks = depth_blocks_off() ? 0 : 1;
  uint64_t target_bytes = uint64_t(std::max(ctx.clip_y1, 0)) * ctx.pitch;
  if (ctx.swizzled)
    target_bytes = std::max(target_bytes, (uint64_t{1} << (ctx.swizzle_wlog + ctx.swizzle_hlog)) * ctx.bpp);
  ctx.writes = guest_span(ctx.target, target_bytes);
  ctx.read_count = 0;
  ctx.active_count = 0;
  ctx.quad = quad_target(ctx);
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t mode = (ctx.combiners.words[RC_STAGE_PROGRAM] >> (5 * j)) & 0x1F;
    ctx.stage_mode[j] = mode;
    ctx.active_stage[j] = 0;
    if (mode != 0) ctx.active_stage[ctx.active_count++] = j;
    ctx.sampler[j] = sampler_for_stage(j, 0);
    if (mode != 0 && mode != 1 && mode != 2) ctx.four_wide = 0;
    // The stages a triangle can sample: stage 0 (the texture-modulate path) and those whose
    // mode reads a texture.
    const StageSampler& sm = ctx.sampler[j];
    if (!sm.t.valid || (j != 0 && mode != 1 && mode != 2 && mode != 3)) continue;
    ctx.reads[ctx.read_count++] = guest_span(sm.t.address, sm.extra.extent);
    if (linear_format_of(sm.t.format) == 0x0B && sm.t.palette != 0)
      ctx.reads[ctx.read_count++] = guest_span(sm.t.palette, 1024);
  }
}

bool raster_contexts_conflict(const RasterContext& queued, const RasterContext& next) {
  if (!same_layout(queued, next) && spans_overlap(queued.writes, next.writes)) return true;
  for (uint32_t i = 0; i < next.read_count; ++i)
    if (spans_overlap(next.reads[i], queued.writes)) return true;
  for (uint32_t i = 0; i < queued.read_count; ++i)
    if (spans_overlap(queued.reads[i], next.writes)) return true;
  return false;
}

// ---------------------------------------------------------------- set-up and queue

namespace {

// A set-up copied in straight-line 16-byte moves (twice per triangle): the string move the
// compiler makes of a copy of this size, or of a loop of such moves, costs more to start than
// these moves take.
static_assert(std::is_trivially_copyable_v<TriangleSetup> && sizeof(TriangleSetup) % 8 == 0);
template <size_t At>
[[gnu::always_inline]] inline void copy_setup_from(unsigned char* to, const unsigned char* from) {
  if constexpr (At + 16 <= sizeof(TriangleSetup)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + At), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + At)));
    copy_setup_from<At + 16>(to, from);
  } else if constexpr (At < sizeof(TriangleSetup)) {
    std::memcpy(to + At, from + At, 8);
  }
}
[[gnu::always_inline]] inline void copy_setup(TriangleSetup& to, const TriangleSetup& from) {
  copy_setup_from<0>(reinterpret_cast<unsigned char*>(&to), reinterpret_cast<const unsigned char*>(&from));
}

// Contexts are compared by their key bytes, padding included, so they are copied byte for byte.
static_assert(std::is_trivially_copyable_v<RasterContext>);
void copy_context(RasterContext& to, const RasterContext& from) { std::memcpy(static_cast<void*>(&to), &from, sizeof to); }

// Defined with the row walk.

// What a queued triangle keeps of its vertices.
void take_vertices(RasterVertex* to, const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  const VshOutput* from[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(to[i].position, from[i]->position, sizeof to[i].position);
    std::memcpy(to[i].diffuse, from[i]->diffuse, sizeof to[i].diffuse);
    std::memcpy(to[i].specular, from[i]->specular, sizeof to[i].specular);
  }
}

// Adds the counts of a drawn run to the draw statistics and the report value.
void note_run(const RasterStats& stats) {
  RasterDrawStats& d = g_ras.draw;
  d.raster_written += stats.written;
  d.depth_failed += stats.depth_failed;
  d.depth_blocks_skipped += stats.depth_blocks_skipped;
  raster_draw_stats_add(stats);
  nv2a_state().report_value += static_cast<uint32_t>(stats.zpass);
}

// Waits for the triangles handed to the workers (drawing the tiles they have not taken).
void finish_in_flight(RasterQueue& q) {
  if (!q.in_flight) return;
  RasterStats stats{};
  run_collect(workers(), q.in_flight_run, stats);
  q.in_flight = false;
  note_run(stats);
}

bool spare_ready(RasterQueue& q) {
  // Without the spare arrays full queues are drawn in place.
  if (!q.spare_setups && !q.spare_failed)
    q.spare_failed = !allocate_queue_arrays(q.spare_setups, q.spare_vertices, q.spare_contexts);
  return q.spare_setups != nullptr;
}

// Whether a queue's triangles may be drawn while the run in flight is (each tile after that
// run's same tile): none of its contexts writes what a context of the run reads, reads what one
// writes, or writes the same bytes in another layout (a tile's pixels would be other bytes).
bool may_overlap_in_flight(const RasterQueue& q) {
  if (!q.in_flight) return true;
  for (uint32_t i = 0; i < q.in_flight_contexts; ++i)
    for (uint32_t j = 0; j < q.context_count; ++j)
      if (raster_contexts_conflict(q.spare_contexts[i], q.contexts[j])) return false;
  return true;
}

// Makes room in a full queue (of triangles or contexts) for more of the same draw, or hands an
// early one to idle workers (hand_off_early). With raster workers, the queued triangles go to them
// and the queue fills on in the spare arrays while they draw (once the previous hand-off is drawn,
// whose arrays those are; the new run's tiles are drawn meanwhile where they do not wait for that
// run's, so each tile keeps queue order); with none, they are drawn here. The last context stays,
// as the first of the emptied queue.
void hand_off(RasterQueue& q) {
  const uint32_t last = q.context_count - 1;
  const int n = raster_threads_start();
  // Binned while the run before is drawn, published behind it.
  const bool binned = n > 1 && spare_ready(q) && run_bin(workers(), q.setups.get(), q.count, q.area);
  if (!binned || !may_overlap_in_flight(q)) finish_in_flight(q);
  // The calling thread walks on while the run is drawn: one worker at least draws it.
  const uint32_t run = binned ? run_publish_binned(workers(), n, 2, q.setups.get()) : 0;
  finish_in_flight(q);
  if (run != 0) {
    std::swap(q.setups, q.spare_setups);
    std::swap(q.vertices, q.spare_vertices);
    std::swap(q.contexts, q.spare_contexts);
    ++g_ras.draw.queue_hand_offs;
    q.in_flight = true;
    q.in_flight_run = run;
    q.in_flight_contexts = q.context_count;
    copy_context(q.contexts[0], q.spare_contexts[last]);
    q.count = 0;
    q.area = 0;
  } else {
    raster_flush_queue();
    if (last != 0) copy_context(q.contexts[0], q.contexts[last]);
  }
  q.context_count = 1;
}

// Whether the triangles handed to the workers are all drawn (or none are in flight), without waiting.
bool in_flight_drawn(const RasterQueue& q) { return !q.in_flight || run_drawn(workers(), q.in_flight_run); }

// Whether the queue goes to the raster workers before it is full: it holds RASTER_HAND_OFF_EARLY
// triangles with a box area worth binning, and the workers have drawn the last hand-off, so they
// start on it while it would otherwise fill on, and the push-buffer thread does not wait for them.
// Runs stay in queue order (a hand-off is drawn after the one before it), so the bytes drawn do
// not depend on where the queue was cut.
bool hand_off_early(const RasterQueue& q) {
  return q.count >= RASTER_HAND_OFF_EARLY && q.area >= RASTER_PARALLEL_AREA && !q.spare_failed &&
         raster_threads_start() > 1 && in_flight_drawn(q);
}

// Makes the queue's last context the one the triangles of the bound state `b` use: the last one
// when it has the same key, else a new one, after draining the queue when the pool is full or the
// new context conflicts with a queued one.
void queue_context(RasterQueue& q, const RasterContext& b) {
  if (q.context_count != 0 && std::memcmp(&q.contexts[q.context_count - 1], &b, RASTER_CONTEXT_KEY_BYTES) == 0)
    return;
  RasterContext& fresh = q.fresh;
  std::memcpy(static_cast<void*>(&fresh), &b, RASTER_CONTEXT_KEY_BYTES);
  raster_prepare_context(fresh);
  // A queue is drawn behind the run in flight only when none of its contexts conflicts with that
  // run's (may_overlap_in_flight), else after it, so only the contexts of the queue itself can
  // conflict with the new one.
  bool drain = false;
  for (uint32_t i = 0; i < q.context_count && !drain; ++i) drain = raster_contexts_conflict(q.contexts[i], fresh);
  if (drain) raster_flush_queue();
  if (q.context_count == RASTER_CONTEXT_CAPACITY) hand_off(q);
  RasterContext& slot = q.contexts[q.context_count++];
  copy_context(slot, fresh);
}

}  // namespace

namespace {

// Binds the queue's `bound` context and fills the set-up fields every triangle drawn with the
// current state shares; false when the surface may not be written (nothing else is filled).
bool bind_triangle_state(RasterQueue& q, BatchBinding& out) {
  const Nv2aState& s = nv2a_state();
  TriangleSetup& t = out.base;
  t = TriangleSetup{};
  t.bytes_per_pixel = colour_bytes_per_pixel();
  t.use_combiners = s.combiner_set && !no_combiners();
  t.textured = texture_stage(0).valid && !batch_context().no_texcoords;
  q.bound_is_last = false;
  out.bound = raster_bind_context(q.bound);
  if (!out.bound) return false;
  if (s.depth_test_enable || s.depth_mask) t.depth = depth_buffer_to_draw();
  out.tex_scale[0] = batch_context().tex_scale[0];
  out.tex_scale[1] = batch_context().tex_scale[1];
  if (t.use_combiners) unpack_fog_colour(s.fog_colour, t.fog_colour);
  out.coordinate_stages = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if ((s.combiner[RC_STAGE_PROGRAM] >> (5 * j) & 0x1F) != 0) out.coordinate_stages |= 1u << j;
  return true;
}

}  // namespace

void raster_batch_begin() {
  BatchBinding& b = g_ras.batch;
  b.active = true;
  b.taken = false;
  b.displayed_noted = false;
}

void raster_batch_end() { g_ras.batch.active = false; }

void raster_cpu_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  extend_bounds(*a);
  RasterQueue& q = queue_ready();
  // Within a batch the state is bound once, at its first triangle; otherwise for every triangle.
  BatchBinding& batch = g_ras.batch;
  if (!batch.active || !batch.taken) {
    batch.taken = batch.active;
    bind_triangle_state(q, batch);
  }
  if (!batch.bound) return;
  const RasterContext& ctx = q.bound;
  TriangleSetup t;
  copy_setup(t, batch.base);
  const VshOutput* v[3] = {a, b, c};
  const float sx = batch.tex_scale[0], sy = batch.tex_scale[1];
  // The pixels of a combiner triangle read the coordinates of the stages the combiners read
  // (stq) and its fog factors; the others' read stage 0's scaled coordinates (uv). What they do
  // not read stays zero.
  const uint32_t stages = batch.coordinate_stages;
  for (int i = 0; i < 3; ++i) {
    const float w = v[i]->position[3];
    t.rhw[i] = 1.0f / w;
    if (t.use_combiners) {
      // Each stage's four coordinates divided by w in lanes, each lane the division's own value.
      const F4 w4 = f4(w);
      for (int j = 0; j < 4; ++j)
        if (stages >> j & 1) _mm_storeu_ps(&t.stq[16 * i + 4 * j], _mm_loadu_ps(v[i]->texcoord[j]) / w4);
      t.fog[i] = fog_factor(v[i]->fog[0]);
    } else {
      t.uv[2 * i] = v[i]->texcoord[0][0] * sx / w;
      t.uv[2 * i + 1] = v[i]->texcoord[0][1] * sy / w;
    }
  }
  const float xa = a->position[0], ya = a->position[1], xb = b->position[0], yb = b->position[1];
  const float xc = c->position[0], yc = c->position[1];
  const float min_x = std::min({xa, xb, xc}), max_x = std::max({xa, xb, xc});
  const float min_y = std::min({ya, yb, yc}), max_y = std::max({ya, yb, yc});
  t.x0 = std::max(raster_coord_to_i32(std::floor(double{min_x})), ctx.clip_x0);
  t.y0 = std::max(raster_coord_to_i32(std::floor(double{min_y})), ctx.clip_y0);
  t.x1 = std::min({raster_coord_to_i32(std::ceil(double{max_x})), ctx.clip_x1, static_cast<int32_t>(DEPTH_BUFFER_WIDTH)});
  t.y1 = std::min({raster_coord_to_i32(std::ceil(double{max_y})), ctx.clip_y1, static_cast<int32_t>(DEPTH_BUFFER_HEIGHT)});
  RasterDrawStats& d = g_ras.draw;
  if (t.x0 >= t.x1 || t.y0 >= t.y1) {
    ++d.triangles_off_surface;
    return;
  }
  ++d.triangles_drawn;
  const float area = (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa);
  t.inv_area = 1.0f / area;
  t.ties = edge_ties(xa, ya, xb, yb, xc, yc);
  // Without a queue the triangle is drawn at once (raster_queue_triangle binds its own context).
  // The context is compared with the last queued one unless that was queued from this binding.
  if (q.setups && !(q.bound_is_last && q.context_count != 0)) {
    queue_context(q, q.bound);
    q.bound_is_last = batch.active;
  }
  raster_queue_triangle(t, a, b, c);
  ++d.triangles_rasterised;
  // The note is the same for every triangle of a batch.
  if (!batch.active || !batch.displayed_noted) displayed_surface_note();
  batch.displayed_noted = batch.active;
}

void raster_queue_triangle(const TriangleSetup& setup, const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  RasterQueue& q = queue_ready();
  if (!q.setups) {
    // Without a queue the triangle is drawn at once with the current state.
    RasterContext ctx;
    if (!raster_bind_context(ctx)) return;
    raster_prepare_context(ctx);
    TriangleSetup t = setup;
    t.ctx = &ctx;
    RasterVertex v[3];
    take_vertices(v, a, b, c);
    t.va = &v[0];
    t.vb = &v[1];
    t.vc = &v[2];
    raster_finish_setup(t);
    RasterStats scratch{};
    raster_run(&t, 1, 0, scratch);
    return;
  }
  // The triangle's context is the last one queued, and a hand-off keeps it.
  if (q.count == RASTER_QUEUE_CAPACITY || q.area >= RASTER_QUEUE_AREA || hand_off_early(q)) hand_off(q);
  const uint32_t i = q.count++;
  if (i + QUEUE_WRITE_AHEAD < RASTER_QUEUE_CAPACITY) {
    prefetch_for_write(&q.setups[i + QUEUE_WRITE_AHEAD], sizeof(TriangleSetup));
    prefetch_for_write(&q.vertices[3 * (i + QUEUE_WRITE_AHEAD)], 3 * sizeof(RasterVertex));
  }
  RasterVertex* v = &q.vertices[3 * i];
  take_vertices(v, a, b, c);
  TriangleSetup& t = q.setups[i];
  copy_setup(t, setup);
  t.ctx = &q.contexts[q.context_count - 1];
  t.va = &v[0];
  t.vb = &v[1];
  t.vc = &v[2];
  raster_finish_setup(t);
  q.area += uint64_t(int64_t{t.x1} - t.x0) * uint64_t(int64_t{t.y1} - t.y0);
}

namespace {
void run_behind(const TriangleSetup* array, uint32_t count, uint64_t area, RasterStats& stats, RasterQueue* in_flight);
}  // namespace

void raster_flush_queue() {
  RasterQueue& q = g_ras.queue;
  if (q.in_flight || q.count != 0) ++g_ras.draw.queue_drains;
  q.bound_is_last = false;
  // The rest of the queue is drawn behind the run in flight where it may be, as a hand-off is.
  if (q.count == 0 || !may_overlap_in_flight(q)) finish_in_flight(q);
  if (q.count == 0) {
    q.context_count = 0;
    return;
  }
  RasterStats stats{};
  run_behind(q.setups.get(), q.count, q.area, stats, &q);
  q.count = 0;
  q.area = 0;
  q.context_count = 0;
  note_run(stats);
}

// ---------------------------------------------------------------- workers

int raster_thread_count_wanted() {
  int n = static_cast<int>(std::thread::hardware_concurrency()) - 4;
  if (const auto v = env_value("VEXLIN_RASTER_THREADS")) n = std::atoi(v->c_str());
  return std::clamp(n, 1, RASTER_MAX_THREADS);
}

uint64_t raster_area_per_thread_wanted() {
  const auto v = env_value("VEXLIN_RASTER_AREA_PER_THREAD");
  return v ? std::strtoull(v->c_str(), nullptr, 10) : RASTER_AREA_PER_THREAD;
}

int raster_last_run_threads() {
  Workers& w = workers();
  return w.slot_of(w.run).woken;
}

int raster_threads_start() {
  Workers& w = workers();
  const int known = w.count.load(std::memory_order_acquire);
  if (known >= 0) return known;
  const int wanted = raster_thread_count_wanted();
  w.area_per_thread = raster_area_per_thread_wanted();
  w.stop = false;
  w.done.reset();
  int started = 1;
  for (int k = 0; k + 1 < wanted; ++k) {
    w.slots[k].start.reset();
    try {
      w.threads[k] = OwnedThread("raster-worker", "cpu_backend", [k] { worker_thread(k); });
    } catch (...) {
      break;
    }
    ++started;
  }
  w.count.store(started, std::memory_order_release);
  return started;
}

void raster_threads_shutdown() {
  Workers& w = workers();
  const int n = w.count.load();
  if (n < 0) return;
  w.stop.store(true);
  for (int k = 0; k + 1 < n; ++k) {
    w.slots[k].start.signal();
    if (w.threads[k].joinable()) w.threads[k].join();
  }
  w.count.store(-1);
  w.stop.store(false);
}

namespace {
// Whether a box lies inside the host depth area, which bounds every box set-up makes.
bool box_in_depth_area(const TriangleSetup& t) {
  return t.x0 >= 0 && t.y0 >= 0 && t.x1 <= static_cast<int32_t>(DEPTH_BUFFER_WIDTH) &&
         t.y1 <= static_cast<int32_t>(DEPTH_BUFFER_HEIGHT);
}
}  // namespace

void raster_run(const TriangleSetup* array, uint32_t count, uint64_t area, RasterStats& stats) {
  run_behind(array, count, area, stats, nullptr);
}

namespace {
// raster_run, behind the run `in_flight` has in flight when it has one (drawn first when the
// triangles are not binned; else the new run's tiles are drawn after its same tiles), which is
// collected before the new run.
void run_behind(const TriangleSetup* array, uint32_t count, uint64_t area, RasterStats& stats, RasterQueue* in_flight) {
  // A box outside the host depth area is drawn only where it overlaps it (binning and the rows
  // below are limited to it): it would otherwise index tiles and depth rows that do not exist.
  uint32_t outside = 0;
  for (uint32_t i = 0; i < count; ++i) outside += box_in_depth_area(array[i]) ? 0 : 1;
  if (outside != 0) {
    static RateLimit rl;
    if (rate_first(rl, 4))
      log_line("  [GPU] raster run: %u of %u triangle boxes reach outside the %ux%u depth area; drawn only inside it",
               outside, count, DEPTH_BUFFER_WIDTH, DEPTH_BUFFER_HEIGHT);
  }
  const int n = raster_threads_start();
  Workers& w = workers();
  // One thread bins too: drawing tile by tile keeps a tile's colour and depth rows in cache
  // while its triangles are drawn, where queue order would scatter over the whole surface.
  const uint32_t run = run_publish(w, n, 1, array, count, area);
  if (in_flight) finish_in_flight(*in_flight);
  if (run == 0) {
    for (uint32_t i = 0; i < count && !pb_kick_out_of_time(); ++i) {
      const TriangleSetup& t = array[i];
      const TileSpan s = tile_span(t);
      if (t.depth)
        depth_box_settle(t.depth, static_cast<uint32_t>(s.tx0 * RASTER_TILE),
                         static_cast<uint32_t>(s.ty0 * RASTER_TILE), static_cast<uint32_t>(s.tx1 * RASTER_TILE),
                         static_cast<uint32_t>(s.ty1 * RASTER_TILE));
      raster_triangle_rows(t, std::max(t.y0, 0), std::min(t.y1, static_cast<int32_t>(DEPTH_BUFFER_HEIGHT)), stats);
    }
    return;
  }
  run_collect(w, run, stats);
}
}  // namespace

// ---------------------------------------------------------------- one triangle's rows

namespace {

// One edge value along a row: f(x) = row - k x (px - base), px = x + 0.5, the formula that
// decides coverage (edges_cover) and gives the pixel's barycentric weight.
struct RowEdge {
  float row, k, base;
  float at(int32_t x) const { return row - k * ((static_cast<float>(x) + 0.5f) - base); }
};

// The same in lanes: row - kx with kx = k (px - base) for the centres px of pixels x .. x + 3,
// the operations of `RowEdge::at` in the same order. The column term kx is taken once per
// block column and the row's value once per row.
inline F4 edge_term4(F4 k, F4 px, F4 base) { return k * (px - base); }

// Bits of the lanes whose value counts as > 0 (pos) or < 0 (neg), a 0 counting for both on an
// edge that owns its centres: edges_cover, lane by lane.
inline void edge_signs4(F4 e, M4 tie, M4& pos, M4& neg) {
  const M4 zero = _mm_and_ps(tie, _mm_cmpeq_ps(e, _mm_setzero_ps()));
  pos = _mm_and_ps(pos, _mm_or_ps(_mm_cmpgt_ps(e, _mm_setzero_ps()), zero));
  neg = _mm_and_ps(neg, _mm_or_ps(_mm_cmplt_ps(e, _mm_setzero_ps()), zero));
}
// One side of it: the lanes counting as > 0, or as < 0 when `Negative`.
template <bool Negative>
inline M4 edge_side4(F4 e, M4 tie) {
  const M4 zero = _mm_and_ps(tie, _mm_cmpeq_ps(e, _mm_setzero_ps()));
  return _mm_or_ps(Negative ? _mm_cmplt_ps(e, _mm_setzero_ps()) : _mm_cmpgt_ps(e, _mm_setzero_ps()), zero);
}

// Where a block of pixels lies against the three edges, decided exactly. The pixel path's edge
// value is f = fl(R - S) with R = fl(dx fl(py - y0)) taken per row and S = fl(k fl(px - base))
// per column. Each rounding is monotonic, so over a block R stays between its values on the
// block's first and last rows, S between its values on the first and last columns, and f
// between fl(min R - max S) and fl(max R - min S): when the first is > 0 every pixel's f is,
// and when the second is < 0 every pixel's f is. The corner values are computed with the pixel
// path's own float operations, one lane per edge (lane 3 is zero and never decides); a NaN
// corner makes the edge's bounds NaN, which decide nothing.
enum BlockCover : uint8_t {
  BLOCK_OUT,   // no pixel covered: one edge is < 0 and another > 0 at every pixel
  BLOCK_IN,    // every pixel covered: all three edges > 0, or all < 0, at every pixel
  BLOCK_POS,   // an edge is > 0 at every pixel: a pixel is covered when all three count as > 0
  BLOCK_NEG,   // an edge is < 0 at every pixel: a pixel is covered when all three count as < 0
  BLOCK_BOTH,  // each pixel by edges_cover
  // BLOCK_POS and BLOCK_NEG where the other two edges are > 0 (< 0) at every pixel: only edge
  // a, b or c is tested.
  BLOCK_POS_A, BLOCK_POS_B, BLOCK_POS_C, BLOCK_NEG_A, BLOCK_NEG_B, BLOCK_NEG_C,
};
// R (or S) of the three edges on two rows (or columns) with centres c0 and c1: coef (c - base)
// in lanes, its least and greatest value.
struct TermLanes {
  F4 lo, hi;
};
inline TermLanes term_lanes(F4 coef, F4 base, float c0, float c1) {
  const F4 t0 = coef * (f4(c0) - base), t1 = coef * (f4(c1) - base);
  const M4 nan = _mm_cmpunord_ps(t0, t1);
  return {_mm_or_ps(_mm_min_ps(t0, t1), nan), _mm_or_ps(_mm_max_ps(t0, t1), nan)};
}
// The verdict by the edges found > 0 at every pixel (bits `pos`, one per edge) and < 0 at every
// pixel (`neg`).
constexpr BlockCover block_cover_of(uint32_t pos, uint32_t neg) {
  if (pos && neg) return BLOCK_OUT;
  if (pos == 7 || neg == 7) return BLOCK_IN;
  // One edge left: the decided pair's bits are two of three.
  constexpr uint8_t ONE_LEFT[8] = {0, 0, 0, 3, 0, 2, 1, 0};  // 1 + the edge left, by decided bits
  if (pos) return ONE_LEFT[pos] ? static_cast<BlockCover>(BLOCK_POS_A + ONE_LEFT[pos] - 1) : BLOCK_POS;
  if (neg) return ONE_LEFT[neg] ? static_cast<BlockCover>(BLOCK_NEG_A + ONE_LEFT[neg] - 1) : BLOCK_NEG;
  return BLOCK_BOTH;
}
// Every verdict by pos | neg << 3, read in place of block_cover_of's branches: along a
// triangle's edges its blocks' verdicts change from block to block, which the branches would
// mispredict.
struct BlockCoverTable {
  BlockCover v[64];
  constexpr BlockCoverTable() : v{} {
    for (uint32_t i = 0; i < 64; ++i) v[i] = block_cover_of(i & 7, i >> 3);
  }
};
inline constexpr BlockCoverTable BLOCK_COVER{};
// The block whose rows have R in `rows` and whose columns have S in `cols`.
inline BlockCover block_cover(const TermLanes& rows, const TermLanes& cols) {
  const uint32_t pos = lane_bits(_mm_cmpgt_ps(rows.lo - cols.hi, _mm_setzero_ps())) & 7;
  const uint32_t neg = lane_bits(_mm_cmplt_ps(rows.hi - cols.lo, _mm_setzero_ps())) & 7;
  return BLOCK_COVER.v[pos | neg << 3];
}

// A value below which the interpolated depth d = wa za + wb zb + wc zc of no covered pixel of
// rows [row, row_end) x columns [col, col_end) can lie, with d computed exactly as the pixel
// path computes it; -inf where no useful bound is known (a negative or non-finite depth, or a
// triangle so thin that rounding can move its weights far from summing to one).
// The weights of a covered pixel are edge values times 1/area, all of one sign, so d is at
// least min(z) times the weights' sum, and the sum differs from 1 by the rounding of the edge
// values (a few ulps of their terms' magnitudes over the rows and columns) and of the area.
// What does not depend on the rows and columns is taken once per triangle (depth_floor_plan);
// depth_floor adds the edge terms of the rows and columns drawn.
constexpr double FLOAT_ROUNDOFF = 1.0 / 16777216.0;  // a float's unit roundoff
DepthFloorPlan depth_floor_plan(const float x[3], const float y[3], const float z[3], float inv) {
  constexpr double U = FLOAT_ROUNDOFF;
  DepthFloorPlan p{};
  const double zmin = std::min({z[0], z[1], z[2]}), zmax = std::max({z[0], z[1], z[2]});
  if (!(zmin >= 0.0) || !std::isfinite(zmax) || !std::isfinite(inv) || inv == 0.0f) return p;
  const double area = 1.0 / std::fabs(double{inv});
  // 1/area must be the one of these vertices (the set-up's formula), or the weights need not sum to 1.
  const float area_f = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (!(std::fabs(double{area_f} * inv - 1.0) < 1e-6)) return p;
  const double area_terms = std::fabs((double{x[1]} - x[0]) * (double{y[2]} - y[0])) +
                            std::fabs((double{y[1]} - y[0]) * (double{x[2]} - x[0]));
  if (!std::isfinite(area_terms) || area < 1e-20) return p;
  p.area_lo = area * (1.0 - 4.0 * U);
  p.area_hi = area * (1.0 + 4.0 * U);
  p.area_terms = area_terms;
  p.zmin = zmin;
  // The products and sums of non-negative terms round each by at most U, and underflow by
  // at most a few subnormals.
  p.zbias = (zmax + 1.0) * 1e-30;
  p.usable = 1;
  return p;
}
double depth_floor(const DepthFloorPlan& p, const float x[3], const float y[3], int32_t row, int32_t row_end,
                   int32_t col, int32_t col_end) {
  constexpr double U = FLOAT_ROUNDOFF;
  if (!p.usable) return -INFINITY;
  const double py[2] = {row + 0.5, row_end - 0.5}, px[2] = {col + 0.5, col_end - 0.5};
  double terms = 0.0;  // the magnitudes of the three edge values' terms
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;  // the edge from vertex j to k
    const double dx = std::fabs(double{x[k]} - x[j]), dy = std::fabs(double{y[k]} - y[j]);
    terms += dx * std::max(std::fabs(py[0] - y[j]), std::fabs(py[1] - y[j])) +
             dy * std::max(std::fabs(px[0] - x[j]), std::fabs(px[1] - x[j]));
  }
  if (!std::isfinite(terms)) return -INFINITY;
  const double sum_low = (p.area_lo - 16.0 * U * (p.area_terms + terms)) / p.area_hi * (1.0 - 16.0 * U);
  if (!(sum_low > 0.5)) return -INFINITY;
  return p.zmin * sum_low * (1.0 - 16.0 * U) - p.zbias;
}

}  // namespace

namespace {

// What a triangle's pixels go through, read from its set-up and context once per triangle: the
// row walk is compiled for the common sets of these with them as constants (RowsFixed), and for
// any other set with them read at run time (RowsAny).
enum RowFlag : uint32_t {
  ROW_COLOUR_OUT = 1,     // some colour channel is written
  ROW_COLOUR_STAGE = 2,   // the colour is computed (written, or alpha tested)
  ROW_DEPTH_TESTED = 4,
  ROW_DEPTH_WRITTEN = 8,
  ROW_ALPHA_TESTED = 16,
  ROW_COUNTED = 32,       // pixels are counted for the occlusion report
  ROW_FOUR = 64,          // combiner pixels shaded four at a time
};
uint32_t row_flags(const TriangleSetup& t) {
  const RasterContext& ctx = *t.ctx;
  const RenderState& rs = ctx.state;
  const bool colour_out = (rs.colour_mask & 0x01010101u) != 0;
  const bool colour_stage = colour_out || rs.alpha_test_enable != 0;
  const bool combiners = t.use_combiners != 0;
  return (colour_out ? ROW_COLOUR_OUT : 0u) | (colour_stage ? ROW_COLOUR_STAGE : 0u) |
         (t.depth && rs.depth_test_enable ? ROW_DEPTH_TESTED : 0u) | (t.depth && rs.depth_mask ? ROW_DEPTH_WRITTEN : 0u) |
         (rs.alpha_test_enable != 0 ? ROW_ALPHA_TESTED : 0u) | (ctx.pixel_count_enable != 0 ? ROW_COUNTED : 0u) |
         (combiners && colour_stage && ctx.four_wide != 0 ? ROW_FOUR : 0u);
}

}  // namespace

void raster_finish_setup(TriangleSetup& t) {
  const RasterContext& ctx = *t.ctx;
  const uint32_t flags = row_flags(t);
  t.row_flags = flags;
  t.q_is_rhw = 0;
  if (flags & ROW_FOUR) {
    for (uint32_t n = 0; n < ctx.active_count; ++n) {
      const uint32_t j = ctx.active_stage[n];
      bool same = true;
      for (int i = 0; i < 3; ++i) same = same && std::memcmp(&t.stq[16 * i + 4 * j + 3], &t.rhw[i], 4) == 0;
      t.q_is_rhw |= same ? 1u << j : 0u;
    }
  }
  const uint32_t func = ctx.state.depth_func;
  t.floor = DepthFloorPlan{};
  if ((flags & ROW_DEPTH_TESTED) && ctx.depth_blocks && (func == FUNC_LESS || func == FUNC_LEQUAL)) {
    const RasterVertex* v[3] = {t.va, t.vb, t.vc};
    float x[3], y[3], z[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = v[i]->position[0];
      y[i] = v[i]->position[1];
      z[i] = v[i]->position[2];
    }
    t.floor = depth_floor_plan(x, y, z, t.inv_area);
  }
}
namespace {

// The flags and the depth function as read at run time.
struct RowsAny {
  static bool has(uint32_t flags, uint32_t flag) { return (flags & flag) != 0; }
  static uint32_t depth_func(uint32_t func) { return func; }
};
// The flags and the depth function fixed (raster_triangle_rows picks this only where they are
// the triangle's own).
template <uint32_t Flags, uint32_t DepthFunc>
struct RowsFixed {
  static constexpr bool has(uint32_t, uint32_t flag) { return (Flags & flag) != 0; }
  static constexpr uint32_t depth_func(uint32_t) { return DepthFunc; }
};

// The walk's lambdas are inlined into it, so that each build of the walk compiles them for its own
// instruction set.
#define VEXLIN_ROWS_INLINE __attribute__((always_inline))
// The row walk, inlined into each of the functions below, which compile it for the baseline
// instruction set and, where the processor has AVX2, for that.
template <class Rows>
[[gnu::always_inline]] inline void triangle_rows_walk(const TriangleSetup& t, int32_t row, int32_t row_end,
                                                      int32_t col, int32_t col_end, RasterStats& stats,
                                                      uint32_t flags) {
  // Every box lies inside the host depth area (set-up limits it so); the block columns below
  // count on that.
  col = std::max(col, 0);
  col_end = std::min(col_end, static_cast<int32_t>(DEPTH_BUFFER_WIDTH));
  const RasterContext& ctx = *t.ctx;
  const RasterVertex &A = *t.va, &B = *t.vb, &C = *t.vc;
  const float xa = A.position[0], ya = A.position[1];
  const float xb = B.position[0], yb = B.position[1];
  const float xc = C.position[0], yc = C.position[1];
  const float za = A.position[2], zb = B.position[2], zc = C.position[2];
  const float inv = t.inv_area;
  // Edge terms that do not change along a row; every value below is the formula's, computed
  // in the same order (multiplication commutes exactly).
  const float ec_dx = xb - xa, ec_dy = yb - ya;
  const float eb_dx = xa - xc, eb_dy = ya - yc;
  const float ea_dx = xc - xb, ea_dy = yc - yb;
  // The state every pixel reads, in locals: the colour write goes through byte pointers, after
  // which the compiler would otherwise load each field again.
  const RenderState& rs = ctx.state;
  const bool colour_out = Rows::has(flags, ROW_COLOUR_OUT);
  const bool colour_stage = Rows::has(flags, ROW_COLOUR_STAGE);
  const bool depth_tested = Rows::has(flags, ROW_DEPTH_TESTED);
  const bool depth_written = Rows::has(flags, ROW_DEPTH_WRITTEN);
  const uint32_t depth_func = Rows::depth_func(rs.depth_func);
  const bool alpha_tested = Rows::has(flags, ROW_ALPHA_TESTED);
  const uint32_t alpha_func = rs.alpha_func, alpha_ref = rs.alpha_ref;
  const bool counted = Rows::has(flags, ROW_COUNTED);
  const bool combiners = t.use_combiners != 0, textured = t.textured != 0;
  // The texture stages the combiners read, in order, and whether each samples a plain 2D
  // texture through its prepared sampler (other modes go through rc_stage_fetch_with).
  const uint32_t* active = ctx.active_stage;
  const uint32_t active_count = ctx.active_count;
  const float inv_rhw[3] = {t.rhw[0], t.rhw[1], t.rhw[2]};
  // Combiner pixels whose texture stages all sample plain 2D textures are shaded four at a time;
  // the per-vertex values they interpolate, in lanes.
  const bool four = Rows::has(flags, ROW_FOUR);
  // The interpolated inputs the combiner program reads; the others are left at zero, which
  // changes no output (the program never reads them).
  const uint32_t rc_reads = ctx.program.reads;
  const bool reads_diffuse = (rc_reads & RC_READS_DIFFUSE) != 0, reads_specular = (rc_reads & RC_READS_SPECULAR) != 0,
             reads_fog = (rc_reads & RC_READS_FOG) != 0;
  struct Vertex4 {
    F4 diffuse[4], specular[4], fog, rhw, z;
    F4 stq[4][3];  // s, t, q of each stage
  } vert[3];
  // Stages whose q is 1/w at every vertex (a 2D texture's q of 1, divided by w at set-up), bit
  // for bit: their interpolated q is the triangle's interpolated 1/w itself, by the same
  // operations, so c[2] = q / q is exactly 1 wherever q is finite and not zero, and dividing s
  // and t by it changes nothing.
  // (Taken once per triangle: TriangleSetup::q_is_rhw.)
  const uint32_t q_is_rhw = t.q_is_rhw;
  if (four) {
    const RasterVertex* v[3] = {&A, &B, &C};
    const float z[3] = {za, zb, zc};
    for (int i = 0; i < 3; ++i) {
      // Only what the program reads is interpolated (shade4), so only that is spread in lanes.
      for (int k = 0; k < 4; ++k) {
        if (reads_diffuse) vert[i].diffuse[k] = f4(v[i]->diffuse[k]);
        if (reads_specular) vert[i].specular[k] = f4(v[i]->specular[k]);
      }
      if (reads_fog) vert[i].fog = f4(t.fog[i]);
      vert[i].rhw = f4(inv_rhw[i]);
      vert[i].z = f4(z[i]);
      for (uint32_t n = 0; n < active_count; ++n) {
        const uint32_t j = active[n];
        vert[i].stq[j][0] = f4(t.stq[16 * i + 4 * j]);
        vert[i].stq[j][1] = f4(t.stq[16 * i + 4 * j + 1]);
        vert[i].stq[j][2] = f4(t.stq[16 * i + 4 * j + 3]);
      }
    }
  }
  // The three edges' row and column terms in lanes, for the block decisions.
  const F4 term_dx = _mm_setr_ps(ea_dx, eb_dx, ec_dx, 0.0f), term_y0 = _mm_setr_ps(yb, yc, ya, 0.0f);
  const F4 term_k = _mm_setr_ps(ea_dy, eb_dy, ec_dy, 0.0f), term_base = _mm_setr_ps(xb, xc, xa, 0.0f);
  const F4 inv4 = f4(inv);
  const F4 dx_a4 = f4(ea_dx), dx_b4 = f4(eb_dx), dx_c4 = f4(ec_dx), y0_a4 = f4(yb), y0_b4 = f4(yc), y0_c4 = f4(ya);
  const F4 ka4 = f4(ea_dy), kb4 = f4(eb_dy), kc4 = f4(ec_dy), base_a4 = f4(xb), base_b4 = f4(xc), base_c4 = f4(xa);
  const QuadTarget quad_target_area = ctx.quad;
  const M4 tie_a = lane_mask((t.ties & 1) ? 15u : 0u), tie_b = lane_mask((t.ties & 2) ? 15u : 0u),
           tie_c = lane_mask((t.ties & 4) ? 15u : 0u);
  const __m128i lane_x = _mm_set_epi32(3, 2, 1, 0);
  auto mix = [&](F4 wa, F4 wb, F4 wc, F4 Vertex4::*m) VEXLIN_ROWS_INLINE { return wa * vert[0].*m + wb * vert[1].*m + wc * vert[2].*m; };
  // Blocks of 8x8 depth cells whose bound shows that every pixel of the triangle in them fails a
  // less or less-or-equal test (d is above the floor, the floor above every cell) are skipped
  // without their coverage test. A block takes its verdict before the triangle draws any of its
  // pixels, so before this triangle wrote any of its cells, whichever thread or tile draws it.
  double z_floor = -INFINITY;
  // The plan is made once per triangle (usable only for a less or less-or-equal test of blocks).
  if (depth_tested && t.floor.usable && row >= 0 && col >= 0 && col < col_end) {
    const float vx[3] = {xa, xb, xc}, vy[3] = {ya, yb, yc};
    z_floor = depth_floor(t.floor, vx, vy, row, row_end, col, col_end);
  }
  const bool block_reject = z_floor > -INFINITY;
  constexpr int32_t BLOCK_SHIFT = 3, BLOCK = 1 << BLOCK_SHIFT;
  static_assert(DEPTH_BLOCK == 1u << BLOCK_SHIFT, "blocks of 8 cells");
  // Pixel x of row r; ea, eb and ec are the row's edges.
  auto shade = [&](int32_t x, int32_t r, float* depth_row, const RowEdge& ea, const RowEdge& eb, const RowEdge& ec) VEXLIN_ROWS_INLINE {
    const float wa = ea.at(x) * inv, wb = eb.at(x) * inv, wc = ec.at(x) * inv;
    const float d = wa * za + wb * zb + wc * zc;
    float* cell = depth_row ? depth_row + x : nullptr;
    if (depth_tested && !compare(depth_func, d, *cell)) {
      ++stats.depth_failed;
      return;
    }
    uint32_t colour = 0;
    if (colour_stage) {
      const float q = wa * inv_rhw[0] + wb * inv_rhw[1] + wc * inv_rhw[2];
      float diffuse[4];
      for (int i = 0; i < 4; ++i) diffuse[i] = wa * A.diffuse[i] + wb * B.diffuse[i] + wc * C.diffuse[i];
      if (combiners) {
        float specular[4], fog[4], stage[4][4], out[4];
        for (int i = 0; i < 4; ++i) specular[i] = wa * A.specular[i] + wb * B.specular[i] + wc * C.specular[i];
        fog[0] = t.fog_colour[0];
        fog[1] = t.fog_colour[1];
        fog[2] = t.fog_colour[2];
        fog[3] = wa * t.fog[0] + wb * t.fog[1] + wc * t.fog[2];
        for (uint32_t j = 0; j < 4; ++j) {
          stage[j][0] = stage[j][1] = stage[j][2] = 0.0f;
          stage[j][3] = 1.0f;
        }
        for (uint32_t n = 0; n < active_count; ++n) {
          const uint32_t j = active[n];
          float coords[4];
          for (int k = 0; k < 4; ++k)
            coords[k] = (wa * t.stq[4 * j + k] + wb * t.stq[16 + 4 * j + k] + wc * t.stq[32 + 4 * j + k]) / q;
          const uint32_t mode = ctx.stage_mode[j];
          if (mode == 1 || mode == 2) {
            // rc_stage_fetch's projective sample, with the sampler prepared once.
            const float w = coords[3] == 0.0f ? 1.0f : coords[3];
            sampler_sample(ctx.sampler[j], coords[0] / w, coords[1] / w, stage[j]);
          } else if (rc_stage_fetch_with(mode, ctx.clip_plane_mode >> (4 * j), ctx.sampler[j], coords, stage[j]) == 0) {
            return;  // killed: nothing written or counted
          }
        }
        nv2a_rc_run(ctx.program, diffuse, specular, fog, stage, out);
        if (alpha_tested && !alpha_test(alpha_func, alpha_ref, out[3])) return;
        colour = pack_colour(out);
      } else {
        colour = pack_colour(diffuse);
        if (textured) {
          const float u = std::floor((wa * t.uv[0] + wb * t.uv[2] + wc * t.uv[4]) / q);
          const float v = std::floor((wa * t.uv[1] + wb * t.uv[3] + wc * t.uv[5]) / q);
          uint32_t texel;
          if (sampler_fetch(ctx.sampler[0], raster_coord_to_i32(u), raster_coord_to_i32(v), &texel))
            colour = modulate_colour(texel, diffuse);
        }
        if (alpha_tested && !alpha_test(alpha_func, alpha_ref, static_cast<float>(colour >> 24) / 255.0f)) return;
      }
    }
    if (depth_written) {
      *cell = d;
      depth_block_touch(t.depth, static_cast<uint32_t>(x), static_cast<uint32_t>(r));
    }
    if (counted) ++stats.zpass;
    if (colour_out) {
      ++stats.written;
      write_pixel(ctx, x, r, colour, stats);
    }
  };
  // The inputs of shade4: the stages that sample are written whole for each four pixels, the
  // others stay (0, 0, 0, 1) for the whole triangle; the interpolated colours and fog factor the
  // program reads are written for each four pixels, the others stay zero, and so does the fog
  // colour unless it is read.
  F4 stage[4][4];
  for (uint32_t j = 0; j < 4; ++j) {
    stage[j][0] = stage[j][1] = stage[j][2] = _mm_setzero_ps();
    stage[j][3] = f4(1.0f);
  }
  F4 diffuse[4], specular[4], fog[4];
  for (int i = 0; i < 4; ++i) diffuse[i] = specular[i] = fog[i] = _mm_setzero_ps();
  if (reads_fog)
    for (int i = 0; i < 3; ++i) fog[i] = f4(t.fog_colour[i]);
  // shade4's counts, kept here and added to `stats` at the end; and whether it wrote a depth cell
  // of the block being drawn, which is marked once the block is done (nothing reads its bound
  // before then: a block takes its verdict before any of its pixels is drawn).
  uint64_t depth_failed = 0, written = 0;
  int32_t zpass = 0;
  BrightLanes bright;
  bool block_written = false;
  // Pixels x .. x + 3 of row r where `lanes` has their bits (bit i: pixel x + i), with shade's
  // operations on each lane; va, vb and vc are their edge values.
  auto shade4 = [&](int32_t x, int32_t r, float* depth_row, uint32_t lanes, F4 va, F4 vb, F4 vc) VEXLIN_ROWS_INLINE {
    const F4 wa = va * inv4, wb = vb * inv4, wc = vc * inv4;
    const F4 d = wa * vert[0].z + wb * vert[1].z + wc * vert[2].z;
    float* cell = depth_row ? depth_row + x : nullptr;
    uint32_t live = lanes;
    // The four cells were read whole (`stored`), so they may be written whole.
    bool whole = false;
    F4 stored = _mm_setzero_ps();
    if (depth_tested) {
      // The four cells are read whole when they lie before the end of the columns being drawn:
      // x is a multiple of 4 and tiles start at multiples of 64, so all four belong to this
      // thread's tile and no other thread writes any of them meanwhile.
      // (The column test first: it fails only at the right end of the columns, where the lanes
      // test would vary from quad to quad.)
      whole = x + 4 <= col_end || lanes == 15;
      if (whole) {
        stored = _mm_loadu_ps(cell);
      } else {
        alignas(16) float cells[4] = {};
        for (int i = 0; i < 4; ++i)
          if (lanes >> i & 1) cells[i] = cell[i];
        stored = _mm_load_ps(cells);
      }
      live = lane_bits(compare4(depth_func, d, stored)) & lanes;
      depth_failed += LANE_COUNT[lanes & ~live];
      if (!live) return;
    }
    const F4 q = mix(wa, wb, wc, &Vertex4::rhw);
    F4 out[4];
    if (reads_diffuse)
      for (int i = 0; i < 4; ++i) diffuse[i] = wa * vert[0].diffuse[i] + wb * vert[1].diffuse[i] + wc * vert[2].diffuse[i];
    if (reads_specular)
      for (int i = 0; i < 4; ++i)
        specular[i] = wa * vert[0].specular[i] + wb * vert[1].specular[i] + wc * vert[2].specular[i];
    if (reads_fog) fog[3] = mix(wa, wb, wc, &Vertex4::fog);
    // Whether q is finite and not zero in every lane, where q / q is 1.
    const bool q_regular =
        q_is_rhw != 0 && lane_bits(_mm_and_ps(_mm_cmpneq_ps(q, _mm_setzero_ps()),
                                              _mm_cmplt_ps(_mm_andnot_ps(f4(-0.0f), q), f4(INFINITY)))) == 15;
    for (uint32_t n = 0; n < active_count; ++n) {
      const uint32_t j = active[n];
      F4 c[3];
      if (q_regular && (q_is_rhw >> j & 1)) {
        for (int k = 0; k < 2; ++k) c[k] = wa * vert[0].stq[j][k] + wb * vert[1].stq[j][k] + wc * vert[2].stq[j][k];
        sampler_sample4_over(ctx.sampler[j], c[0], c[1], q, live, stage[j]);
        continue;
      }
      for (int k = 0; k < 3; ++k) c[k] = (wa * vert[0].stq[j][k] + wb * vert[1].stq[j][k] + wc * vert[2].stq[j][k]) / q;
      const F4 w = lane_select(_mm_cmpeq_ps(c[2], _mm_setzero_ps()), f4(1.0f), c[2]);
      sampler_sample4(ctx.sampler[j], c[0] / w, c[1] / w, live, stage[j]);
    }
    nv2a_rc_run4(ctx.program, diffuse, specular, fog, stage, out);
    if (alpha_tested) live &= alpha_lanes(alpha_func, alpha_ref, out[3]);
    alignas(16) uint32_t colour[4];
    alignas(16) float depth[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(colour), pack_colour4(out));
    _mm_store_ps(depth, d);
    if (depth_written && live) {
      if (whole) {
        // The cells of the lanes not live (if any) are written back as they were read, in one
        // store rather than a branch per lane. No other thread writes them meanwhile (as for the
        // read).
        _mm_storeu_ps(cell, lane_select(lane_mask(live), d, stored));
      } else if (live == 15) {
        _mm_storeu_ps(cell, d);
      } else {
        for (int i = 0; i < 4; ++i)
          if (live >> i & 1) cell[i] = depth[i];
      }
      block_written = true;
    }
    if (counted) zpass += LANE_COUNT[live];
    if (colour_out && live) {
      written += LANE_COUNT[live];
      write_quad(ctx, quad_target_area, x, r, colour, live, stats, bright);
    }
  };
  // Band by band of 8 rows (the depth blocks' rows), block by block of 8 columns: a block no
  // pixel of which is covered is passed over, one every pixel of which is covered is shaded
  // without coverage tests, and the pixels of the others are tested four at a time (only for
  // the side the block leaves possible). The column terms are taken once for each block column.
  const int32_t block0 = col >> BLOCK_SHIFT, block1 = col < col_end ? ((col_end - 1) >> BLOCK_SHIFT) + 1 : block0;
  TermLanes col_terms[DEPTH_BLOCKS_X];
  for (int32_t bx = block0; bx < block1; ++bx)
    col_terms[bx - block0] = term_lanes(term_k, term_base, static_cast<float>(std::max(col, bx << BLOCK_SHIFT)) + 0.5f,
                                        static_cast<float>(std::min(col_end, (bx + 1) << BLOCK_SHIFT) - 1) + 0.5f);
  for (int32_t band_first = row, band_end; band_first < row_end; band_first = band_end) {
    const int32_t band = band_first >> BLOCK_SHIFT;
    band_end = std::min(row_end, (band + 1) << BLOCK_SHIFT);
    const int32_t rows = band_end - band_first;
    // Each row's edge values without their column term, as RowEdge::row, four rows at a time.
    alignas(16) float row_a[BLOCK], row_b[BLOCK], row_c[BLOCK];
    for (int32_t i = 0; i < rows; i += 4) {
      const F4 py = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(band_first + i), lane_x)) + f4(0.5f);
      _mm_store_ps(row_a + i, dx_a4 * (py - y0_a4));
      _mm_store_ps(row_b + i, dx_b4 * (py - y0_b4));
      _mm_store_ps(row_c + i, dx_c4 * (py - y0_c4));
    }
    const TermLanes row_terms = term_lanes(term_dx, term_y0, static_cast<float>(band_first) + 0.5f,
                                           static_cast<float>(band_end - 1) + 0.5f);
    for (int32_t bx = block0; bx < block1; ++bx) {
      // The block's columns.
      const int32_t cx0 = std::max(col, bx << BLOCK_SHIFT), cx1 = std::min(col_end, (bx + 1) << BLOCK_SHIFT);
      const BlockCover cover = block_cover(row_terms, col_terms[bx - block0]);
      if (cover == BLOCK_OUT) continue;
      if (block_reject) {
        const bool hidden =
            z_floor > double{depth_block_max(t.depth, static_cast<uint32_t>(bx), static_cast<uint32_t>(band))};
        stats.depth_blocks_skipped += hidden;
        if (hidden) continue;
      }
      // One or two quads from a multiple of 4: their lanes inside [cx0, cx1) (none for a second
      // quad the block does not have) and each edge's column term k (px - base).
      const int32_t qx = cx0 & ~3, quads = (cx1 - qx + 3) >> 2;
      uint32_t in_block[2] = {0, 0};
      F4 term_a[2], term_b[2], term_c[2];
      for (int32_t q = 0; q < quads; ++q) {
        const int32_t x = qx + 4 * q;
        in_block[q] = (x + 4 <= cx1 ? 15u : (1u << (cx1 - x)) - 1u) & ~((1u << std::max(0, cx0 - x)) - 1u);
        const F4 px = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), lane_x)) + f4(0.5f);
        term_a[q] = edge_term4(ka4, px, base_a4);
        term_b[q] = edge_term4(kb4, px, base_b4);
        term_c[q] = edge_term4(kc4, px, base_c4);
      }
      // The block's covered lanes row by row (bits 0-3 the first quad's, 4-7 the second's), with
      // the test the block's verdict leaves, chosen once for the block; the edge values are
      // those the pixels are shaded with.
      uint32_t row_cover[BLOCK];
      auto cover_rows = [&](auto lanes_of) VEXLIN_ROWS_INLINE {
        for (int32_t i = 0; i < rows; ++i) {
          const F4 ra = f4(row_a[i]), rb = f4(row_b[i]), rc = f4(row_c[i]);
          uint32_t m = 0;
          for (int32_t q = 0; q < quads; ++q)
            m |= (in_block[q] & lanes_of(ra - term_a[q], rb - term_b[q], rc - term_c[q])) << (4 * q);
          row_cover[i] = m;
        }
      };
      switch (cover) {
        case BLOCK_IN:
          for (int32_t i = 0; i < rows; ++i) row_cover[i] = in_block[0] | in_block[1] << 4;
          break;
        case BLOCK_POS_A: cover_rows([&](F4 va, F4, F4) { return lane_bits(edge_side4<false>(va, tie_a)); }); break;
        case BLOCK_POS_B: cover_rows([&](F4, F4 vb, F4) { return lane_bits(edge_side4<false>(vb, tie_b)); }); break;
        case BLOCK_POS_C: cover_rows([&](F4, F4, F4 vc) { return lane_bits(edge_side4<false>(vc, tie_c)); }); break;
        case BLOCK_NEG_A: cover_rows([&](F4 va, F4, F4) { return lane_bits(edge_side4<true>(va, tie_a)); }); break;
        case BLOCK_NEG_B: cover_rows([&](F4, F4 vb, F4) { return lane_bits(edge_side4<true>(vb, tie_b)); }); break;
        case BLOCK_NEG_C: cover_rows([&](F4, F4, F4 vc) { return lane_bits(edge_side4<true>(vc, tie_c)); }); break;
        case BLOCK_POS:
          cover_rows([&](F4 va, F4 vb, F4 vc) {
            return lane_bits(_mm_and_ps(_mm_and_ps(edge_side4<false>(va, tie_a), edge_side4<false>(vb, tie_b)),
                                        edge_side4<false>(vc, tie_c)));
          });
          break;
        case BLOCK_NEG:
          cover_rows([&](F4 va, F4 vb, F4 vc) {
            return lane_bits(_mm_and_ps(_mm_and_ps(edge_side4<true>(va, tie_a), edge_side4<true>(vb, tie_b)),
                                        edge_side4<true>(vc, tie_c)));
          });
          break;
        default:
          cover_rows([&](F4 va, F4 vb, F4 vc) {
            M4 pos = _mm_castsi128_ps(_mm_set1_epi32(-1)), neg = pos;
            edge_signs4(va, tie_a, pos, neg);
            edge_signs4(vb, tie_b, pos, neg);
            edge_signs4(vc, tie_c, pos, neg);
            return lane_bits(_mm_or_ps(pos, neg));
          });
          break;
      }
      for (int32_t i = 0; i < rows; ++i) {
        const uint32_t m = row_cover[i];
        if (m == 0) continue;
        const int32_t r = band_first + i;
        float* depth_row = t.depth ? t.depth + static_cast<size_t>(r) * DEPTH_BUFFER_WIDTH : nullptr;
        const F4 ra = f4(row_a[i]), rb = f4(row_b[i]), rc = f4(row_c[i]);
        // The quads with covered lanes, in order: one branch per quad drawn rather than one per
        // quad and one per covered test.
        for (uint32_t left = m; left != 0;) {
          const int32_t q = __builtin_ctz(left) >> 2;
          const uint32_t covered = left >> (4 * q) & 15;
          left &= ~(15u << (4 * q));
          const int32_t x = qx + 4 * q;
          if (four) {
            shade4(x, r, depth_row, covered, ra - term_a[q], rb - term_b[q], rc - term_c[q]);
          } else {
            const RowEdge ea{row_a[i], ea_dy, xb}, eb{row_b[i], eb_dy, xc}, ec{row_c[i], ec_dy, xa};
            for (int32_t k = 0; k < 4; ++k)
              if (covered >> k & 1) shade(x + k, r, depth_row, ea, eb, ec);
          }
        }
      }
      if (block_written) {
        depth_block_touch(t.depth, static_cast<uint32_t>(cx0), static_cast<uint32_t>(band_first));
        block_written = false;
      }
    }
  }
  stats.depth_failed += depth_failed;
  stats.written += written;
  stats.zpass += zpass;
  bright_lanes_add(bright, stats.brightest);
}

template <class Rows>
void triangle_rows(const TriangleSetup& t, int32_t row, int32_t row_end, int32_t col, int32_t col_end,
                   RasterStats& stats, uint32_t flags) {
  triangle_rows_walk<Rows>(t, row, row_end, col, col_end, stats, flags);
}
#undef VEXLIN_ROWS_INLINE
#ifdef VEXLIN_LANES_AVX2
// The same walk in AVX2's three-operand encodings of the same 128-bit operations (and no FMA,
// which the target does not include): each value has the bits the baseline walk gives it.
template <class Rows>
[[gnu::target("avx2")]] void triangle_rows_avx2(const TriangleSetup& t, int32_t row, int32_t row_end, int32_t col,
                                                 int32_t col_end, RasterStats& stats, uint32_t flags) {
  triangle_rows_walk<Rows>(t, row, row_end, col, col_end, stats, flags);
}
#endif
// The walk for the context's instruction set (RasterContext::rows_avx2).
template <class Rows>
void triangle_rows_for(const TriangleSetup& t, int32_t row, int32_t row_end, int32_t col, int32_t col_end,
                       RasterStats& stats, uint32_t flags) {
#ifdef VEXLIN_LANES_AVX2
  if (t.ctx->rows_avx2) {
    triangle_rows_avx2<Rows>(t, row, row_end, col, col_end, stats, flags);
    return;
  }
#endif
  triangle_rows<Rows>(t, row, row_end, col, col_end, stats, flags);
}

}  // namespace

void raster_triangle_rows(const TriangleSetup& t, int32_t row, int32_t row_end, int32_t col, int32_t col_end,
                          RasterStats& stats) {
  const uint32_t flags = t.row_flags;
  const uint32_t func = t.ctx->state.depth_func;
  // The four-wide combiner walk with the colour written, depth tested by less or less-or-equal
  // and nothing counted, by depth write and alpha test; and with the depth test on and always
  // passing, and no depth written (what is drawn over the scene: its cells are then not read).
  constexpr uint32_t FOUR = ROW_FOUR | ROW_COLOUR_OUT | ROW_COLOUR_STAGE | ROW_DEPTH_TESTED;
  constexpr auto func_code = [](uint32_t fn) {
    return fn == FUNC_LESS ? 0x100u : fn == FUNC_LEQUAL ? 0x200u : fn == FUNC_ALWAYS ? 0x400u : 0u;
  };
  switch (flags | func_code(func)) {
#define VEXLIN_ROWS_CASE(extra, fn)                                              \
  case FOUR | (extra) | func_code(fn):                                           \
    triangle_rows_for<RowsFixed<FOUR | (extra), fn>>(t, row, row_end, col, col_end, stats, flags); \
    return;
    VEXLIN_ROWS_CASE(0, FUNC_LESS)
    VEXLIN_ROWS_CASE(ROW_DEPTH_WRITTEN, FUNC_LESS)
    VEXLIN_ROWS_CASE(ROW_ALPHA_TESTED, FUNC_LESS)
    VEXLIN_ROWS_CASE(ROW_DEPTH_WRITTEN | ROW_ALPHA_TESTED, FUNC_LESS)
    VEXLIN_ROWS_CASE(0, FUNC_LEQUAL)
    VEXLIN_ROWS_CASE(ROW_DEPTH_WRITTEN, FUNC_LEQUAL)
    VEXLIN_ROWS_CASE(ROW_ALPHA_TESTED, FUNC_LEQUAL)
    VEXLIN_ROWS_CASE(ROW_DEPTH_WRITTEN | ROW_ALPHA_TESTED, FUNC_LEQUAL)
    VEXLIN_ROWS_CASE(0, FUNC_ALWAYS)
    VEXLIN_ROWS_CASE(ROW_ALPHA_TESTED, FUNC_ALWAYS)
#undef VEXLIN_ROWS_CASE
    default: triangle_rows_for<RowsAny>(t, row, row_end, col, col_end, stats, flags); return;
  }
}

// ---------------------------------------------------------------- reset

BandClear& raster_band() { return g_ras.band; }

void nv2a_raster_reset() {
  raster_threads_shutdown();
  RasterQueue& q = g_ras.queue;
  q.count = 0;
  q.area = 0;
  q.context_count = 0;
  q.bound_is_last = false;
  // The workers are joined: a run handed to them and not collected is dropped with the queue.
  runs_drop(workers());
  q.in_flight = false;
  g_ras.batch = BatchBinding{};
  g_ras.draw = RasterDrawStats{};
  g_ras.band = BandClear{};
  g_ras.no_combiners = -1;
  g_ras.one_pixel = -1;
  g_ras.no_depth_blocks = -1;
}
