/*
 * Turns a guest texture into rows of 32-bit texels by borrowing stage 0: its state is saved,
 * overwritten from the descriptor, validated, used for the decode and put back on both return
 * paths. Three swizzled formats are read straight from the host view with precomputed column
 * offsets; the rest go through the ordinary stage 0 fetch. That fetch and the optional
 * verification both read the live stage, so the restore must come after them.
 */
#include "nv2a/pixels/nv2a_texture_decode.h"

#include <cstring>
#include <memory>
#include <new>

#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t FAST_MAX_SIZE = 4096;

// Swizzle offsets of the columns, reused by every call on the thread.
thread_local std::unique_ptr<uint32_t[]> t_columns;

uint32_t* column_table() {
  // A failed allocation gives null instead of throwing; the caller then decodes texel by texel,
  // and the next call tries again.
  if (!t_columns) t_columns.reset(new (std::nothrow) uint32_t[FAST_MAX_SIZE]);
  return t_columns.get();
}

// Compares a fast decode with the texel-by-texel decode of stage 0 (VEXLIN_DEC_VERIFY).
void verify_fast(const TextureStage& t, const uint32_t* out) {
  size_t bad = 0;
  for (uint32_t y = 0; y < t.height; ++y) {
    for (uint32_t x = 0; x < t.width; ++x) {
      uint32_t slow = 0;
      // A failed fetch compares as 0, so a non-zero fast texel there counts as a mismatch.
      if (!texel_fetch_stage0(static_cast<int32_t>(x), static_cast<int32_t>(y), &slow)) slow = 0;
      const uint32_t fast = out[size_t{y} * t.width + x];
      if (fast == slow) continue;
      if (bad++ == 0)
        log_line("[DECV] mismatch fmt=%02X %ux%u at (%u,%u) fast=%08X slow=%08X", t.format, t.width, t.height, x, y,
                 fast, slow);
    }
  }
  if (bad) log_line("[DECV] %llu bad texels", static_cast<unsigned long long>(bad));
}

void decode_fast(const TextureStage& t, uint32_t* columns, uint32_t* out) {
  uint32_t xmask, ymask;
  swizzle_masks(t.width, t.height, xmask, ymask);
  // Column and row offsets occupy separate bits, so OR joins them into a texel index. In a 4x4
  // texture x = 3 gives 5 and y = 2 gives 8: index 13, byte offset 52.
  for (uint32_t x = 0; x < t.width; ++x) columns[x] = swizzle_deposit(x, xmask);
  const uint8_t* base = g2h(t.address);
  const uint8_t* palette = t.format == 0x0B ? g2h(t.palette) : nullptr;
  for (uint32_t y = 0; y < t.height; ++y) {
    const uint32_t ybits = swizzle_deposit(y, ymask);
    uint32_t* row = out + size_t{y} * t.width;
    if (t.format == 0x0B) {
      for (uint32_t x = 0; x < t.width; ++x) std::memcpy(&row[x], palette + 4u * base[columns[x] | ybits], 4);
    } else {
      // Format 0x07 gets an opaque top byte (0x00123456 becomes 0xFF123456); 0x06 keeps its own.
      const uint32_t alpha = t.format == 0x07 ? 0xFF000000u : 0u;
      for (uint32_t x = 0; x < t.width; ++x) {
        uint32_t v;
        std::memcpy(&v, base + 4u * (columns[x] | ybits), 4);
        row[x] = v | alpha;
      }
    }
  }
}

}  // namespace

int decode_swizzled_fast(const StageDesc* d, uint32_t* out) {
  const TextureStageSnapshot saved = texture_stage_save(0);
  TextureStage& t = texture_stage(0);
  t.address = d->address;
  t.width = d->width;
  t.height = d->height;
  t.pitch = d->pitch;
  t.format = d->format;
  t.address_u = t.address_v = 3;
  t.palette = d->palette;
  t.levels = 1;
  t.filter = 0;
  t.cube = 0;
  texture_stage_validate(0);
  // Must precede the fast path, which reads through host pointers with no check per texel.
  if (texture_stage_out_of_range(0)) {
    texture_report_out_of_range(0);
    texture_stage_restore(0, saved);
    return 0;
  }
  t.valid = 1;
  int ok = 1;
  uint32_t* columns = column_table();
  const bool fast = (t.format == 0x06 || t.format == 0x07 || (t.format == 0x0B && t.palette != 0)) &&
                    t.width >= 1 && t.width <= FAST_MAX_SIZE && t.height >= 1 && t.height <= FAST_MAX_SIZE && columns;
  if (fast) {
    decode_fast(t, columns, out);
    if (env_present("VEXLIN_DEC_VERIFY")) verify_fast(t, out);
  } else {
    // The inner break leaves only the row; `ok` ends the outer loop. Texels already written stay
    // in `out`.
    for (uint32_t y = 0; y < t.height && ok; ++y) {
      for (uint32_t x = 0; x < t.width; ++x) {
        if (!texel_fetch_stage0(static_cast<int32_t>(x), static_cast<int32_t>(y), &out[size_t{y} * t.width + x])) {
          ok = 0;
          break;
        }
      }
    }
  }
  texture_stage_restore(0, saved);
  return ok;
}
