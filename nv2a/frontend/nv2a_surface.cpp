/*
 * Turns the surface words kept in Nv2aState into pixel geometry, addresses and clears. A device
 * offset is first resolved to a guest address, then its whole byte extent is checked against guest
 * memory, the boot stack and the title image before a host pointer is used for writing.
 * clear_surface packs target and render state and passes them to the back end, while
 * cpu_clear_surface fills the pixels itself. Both rely on update_surface_geometry having run since
 * the clip or format words last changed, because sizes are read from the scaled fields it stores.
 */
#include "nv2a/frontend/nv2a_surface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_lanes.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"
#include "runtime/ports.h"

namespace {

// The switch slots have three states: -1 not read yet, 0 off, 1 on. nv2a_surface_reset puts the
// defaults back, so the environment is read again and the one-time reports may be logged once
// more.
struct SurfaceState {
  bool refusal_reported = false;
  bool raster_test_reported = false;
  int swizzled_rt = -1;  // VEXLIN_SWIZZLED_RT, cached
  int clear_trace = -1;  // VEXLIN_QVX_CLEAR_TRACE
  int raster_test = -1;  // VEXLIN_RASTER_TEST
};
SurfaceState g_mod;

// `read` decides what an unset variable means, so a switch that is on by default passes
// env_default_on and an opt-in one passes env_present.
bool cached_switch(int& slot, bool (*read)(const char*), const char* name) {
  if (slot < 0) slot = read(name) ? 1 : 0;
  return slot != 0;
}

// Both ranges are half-open, so touching is no overlap: 0x100 bytes at 0x1000 do not meet a range
// that starts at 0x1100. An empty lo..hi matches nothing, and the 64-bit sum keeps a + n from
// wrapping at 4 GB.
bool ranges_overlap(uint64_t a, uint64_t n, uint64_t lo, uint64_t hi) { return lo < hi && a < hi && lo < a + n; }

}  // namespace

void nv2a_surface_reset() { g_mod = SurfaceState{}; }

void update_surface_geometry() {
  Nv2aState& s = nv2a_state();
  // Mode 0 scales by 1x1, mode 2 by 2x2 and the other modes by 2x1. Origin and size are both
  // scaled: a horizontal word of 0x02800000 gives x 0 and width 640, or width 1280 in mode 2.
  const uint32_t m = (s.surface_format >> 12) & 0xF;
  s.aa_sx = m != 0 ? 2.0f : 1.0f;
  s.aa_sy = m == 2 ? 2.0f : 1.0f;
  s.surface_x = static_cast<uint32_t>((s.clip_horizontal & 0xFFFF) * s.aa_sx);
  s.surface_width = static_cast<uint32_t>((s.clip_horizontal >> 16) * s.aa_sx);
  s.surface_y = static_cast<uint32_t>((s.clip_vertical & 0xFFFF) * s.aa_sy);
  s.surface_height = static_cast<uint32_t>((s.clip_vertical >> 16) * s.aa_sy);
}

uint32_t colour_bytes_per_pixel() {
  const Nv2aState& s = nv2a_state();
  switch (s.surface_format & 0xF) {
    case 1: case 2: case 3: case 10: return 2;
    case 4: case 5: case 6: case 7: case 8: return 4;
    case 9: return 1;
    // An unlisted format derives its size from pitch over the scaled width, for instance 2560 /
    // 640 = 4. A zero width gives 0, which the clears treat as nothing to do.
    default: return s.surface_width ? s.colour_pitch / s.surface_width : 0;
  }
}

void update_swizzled_target() {
  Nv2aState& s = nv2a_state();
  if (cached_switch(g_mod.swizzled_rt, env_default_on, "VEXLIN_SWIZZLED_RT") && ((s.surface_format >> 8) & 0xF) == 2) {
    s.swizzled = 1;
    // The format holds the base-2 logarithms of the texture's sides, so a field of 9 means 512
    // pixels.
    s.swizzle_w = 1u << ((s.surface_format >> 16) & 0xF);
    s.swizzle_h = 1u << ((s.surface_format >> 24) & 0xF);
    swizzle_masks(s.swizzle_w, s.swizzle_h, s.swizzle_xmask, s.swizzle_ymask);
  } else {
    // The sizes and masks keep their former values here, so test `swizzled` before reading them.
    s.swizzled = 0;
  }
}

// Offsets below the contiguous high-water mark move into the contiguous window. Above it, an
// offset under 64 MB moves there only if its first byte is refused where it stands. The result is
// not checked for the surface's full length, which is left to the callers.
uint32_t resolve_device_address(uint32_t a) {
  if (a < contig_high_water()) return a + GUEST_CONTIG_BASE;
  if (a < 0x4000000u && surface_range_refused(a, 1)) return a + GUEST_CONTIG_BASE;
  return a;
}

// True means the range must not be written. An empty range is accepted, and lengths beyond 32 bits
// are refused before the casts below could truncate them.
bool surface_range_refused(uint32_t a, uint64_t n) {
  if (n == 0) return false;
  if (n > 0xFFFFFFFFu) return true;
  if (!guest_span_ok(a, static_cast<uint32_t>(n))) return true;
  // Guest RAM may be smaller than 64 MB: a range the window does not map is outside guest memory.
  if (!guest_mapped(a, static_cast<uint32_t>(n))) return true;
  // The contiguous window is a second view of RAM, so the image and the boot stack are checked
  // through the RAM address of either view.
  const uint32_t ram = a >= GUEST_CONTIG_BASE ? a - GUEST_CONTIG_BASE : a;
  const GuestRange stack = boot_stack_range();
  if (ranges_overlap(ram, n, stack.lo, stack.hi)) return true;
  const GuestRange image = title_image_range();
  if (image.hi != 0 && ranges_overlap(ram, n, image.lo, image.hi)) return true;
  return false;
}

// Logs the first refusal since the last reset, but returns the verdict for every call, so callers
// must test the result even when nothing is printed.
bool refuse_surface(uint32_t a, uint64_t n, const char* what) {
  const bool r = surface_range_refused(a, n);
  if (r && !g_mod.refusal_reported) {
    g_mod.refusal_reported = true;
    const GuestRange image = title_image_range();
    log_line(
        "  [GPU] REFUSING to %s surface 0x%08X..0x%08X: that overlaps the loaded image (0x%08X..0x%08X), a thread "
        "stack, or is outside guest memory.",
        what, a, static_cast<uint32_t>(a + n), image.lo, image.hi);
    log_line(
        "  [GPU]   SET_SURFACE_COLOR_OFFSET is a DMA-object offset, not a guest VA, and this executor treats it as "
        "one. Writing here would destroy the title's own code and globals.");
  }
  return r;
}

uint8_t* bind_colour_target() {
  Nv2aState& s = nv2a_state();
  const uint32_t a = resolve_device_address(s.colour_offset);
  update_swizzled_target();
  // Rows are addressed from the surface's base, so the extent includes those above the clip box: y
  // 0, height 480 and pitch 2560 need 1,228,800 bytes. The sum and product are 64-bit so that
  // large register values cannot wrap to a small extent.
  const uint64_t extent = (uint64_t{s.surface_y} + s.surface_height) * s.colour_pitch;
  if (surface_range_refused(a, extent)) {
    s.colour_target = 0;
    return nullptr;
  }
  // The power-of-two texture may be larger than the pitch-based extent, so it is checked as well.
  // Each refusal zeroes colour_target along with the null result, keeping the two in step.
  if (s.swizzled) {
    const uint64_t swz = uint64_t{s.swizzle_w} * s.swizzle_h * std::max(colour_bytes_per_pixel(), 1u);
    if (surface_range_refused(a, swz)) {
      s.colour_target = 0;
      return nullptr;
    }
  }
  s.colour_target = a;
  return g2h(a);
}

void fill_draw_target(DrawTarget& out) {
  update_swizzled_target();
  const Nv2aState& s = nv2a_state();
  out.address = resolve_device_address(s.colour_offset);
  out.width = s.surface_width;
  out.height = s.surface_height;
  out.pitch = s.colour_pitch;
  out.bytes_per_pixel = colour_bytes_per_pixel();
  out.aa_x = s.aa_sx > 1.5f ? 2 : 1;
  out.aa_y = s.aa_sy > 1.5f ? 2 : 1;
  // Bit 0 marks a swizzled target, bits 8-11 hold log2 of the width and bits 16-19 log2 of the
  // height. A 512x256 texture packs to 0x00080901, a linear target to 0.
  out.swizzle = s.swizzled ? 1u | ((s.surface_format >> 16) & 0xF) << 8 | ((s.surface_format >> 24) & 0xF) << 16 : 0u;
}

void fill_render_state(RenderState& out) {
  const Nv2aState& s = nv2a_state();
  // State without a decoded field in Nv2aState is taken from the last parameter its method
  // received.
  auto raw = [&](uint32_t m) { return s.raw[(m >> 2) & 0x7FF]; };
  out.blend_enable = s.blend_enable;
  out.blend_src = s.blend_src;
  out.blend_dst = s.blend_dst;
  out.blend_equation = s.blend_equation;
  out.blend_colour = s.blend_colour;
  out.alpha_test_enable = s.alpha_test_enable;
  out.alpha_func = s.alpha_func;
  out.alpha_ref = s.alpha_ref;
  out.depth_test_enable = s.depth_test_enable;
  out.depth_func = s.depth_func;
  out.depth_mask = s.depth_mask;
  out.colour_mask = s.colour_mask;
  out.cull_enable = raw(nv2a_methods::SET_CULL_FACE_ENABLE);
  out.cull_face = raw(nv2a_methods::SET_CULL_FACE);
  out.front_face = raw(nv2a_methods::SET_FRONT_FACE);
  // Zero is kept as "no depth surface". Resolving it could yield the base of the contiguous
  // window, which would look like a bound address.
  out.zeta_address = s.zeta_offset ? resolve_device_address(s.zeta_offset) : 0;
  out.clip_min = raw(nv2a_methods::SET_CLIP_MIN);
  out.clip_max = raw(nv2a_methods::SET_CLIP_MAX);
  out.stencil_enable = raw(nv2a_methods::SET_STENCIL_TEST_ENABLE);
  out.stencil_func = raw(nv2a_methods::SET_STENCIL_FUNC);
  out.stencil_ref = raw(nv2a_methods::SET_STENCIL_FUNC_REF);
  out.stencil_func_mask = raw(nv2a_methods::SET_STENCIL_FUNC_MASK);
  out.stencil_write_mask = raw(nv2a_methods::SET_STENCIL_MASK);
  out.stencil_fail = raw(nv2a_methods::SET_STENCIL_OP_FAIL);
  out.stencil_zfail = raw(nv2a_methods::SET_STENCIL_OP_ZFAIL);
  out.stencil_zpass = raw(nv2a_methods::SET_STENCIL_OP_ZPASS);
}

uint32_t clear_surface(uint32_t p) {
  Nv2aState& s = nv2a_state();
  const uint32_t bpp = colour_bytes_per_pixel();
  // An incomplete surface never reaches the back end; the caller still gets the pixel size.
  if (!s.colour_offset || !s.colour_pitch || !s.surface_height || !bpp) return bpp;
  TargetAndState ts{};
  fill_draw_target(ts.target);
  fill_render_state(ts.state);
  // The clear rectangle words and flags stay in Nv2aState for the back end to read.
  if (cached_switch(g_mod.clear_trace, env_present, "VEXLIN_QVX_CLEAR_TRACE"))
    log_line("[QVX CLEAR] va=%08X clip=%u,%u %ux%u rect=%08X,%08X rect_set=%d flags=%02X color=%08X", ts.target.address,
             s.surface_x, s.surface_y, ts.target.width, ts.target.height, s.clear_rect_h, s.clear_rect_v,
             static_cast<int>(s.clear_rect_flags), p, s.colour_clear_value);
  const BackendOps& backend = nv2a_backend();
  // The band is announced before the clear itself, and only when both rectangle words have been
  // set.
  if (s.clear_rect_flags == 3)
    backend.note_band_clear(ts.target.address, ts.target.width, ts.target.height, ts.target.aa_x, p, s.clear_rect_h,
                            s.clear_rect_v);
  return backend.clear(&ts, p, s.colour_clear_value, s.zstencil_clear_value);
}

ClearBox clear_box(bool clipped) {
  const Nv2aState& s = nv2a_state();
  // The far edges saturate rather than wrap, since a wrapped edge would turn a huge box into a
  // small or inverted one.
  const uint32_t cx1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{s.surface_x} + s.surface_width, UINT32_MAX));
  const uint32_t cy1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{s.surface_y} + s.surface_height, UINT32_MAX));
  ClearBox b{s.surface_x, s.surface_y, cx1, cy1};
  if (s.clear_rect_flags != 3) return b;
  // Each word holds the first pixel in its low half and the last in its high half.
  const ClearBox r{s.clear_rect_h & 0xFFFF, s.clear_rect_v & 0xFFFF, (s.clear_rect_h >> 16) + 1,
                   (s.clear_rect_v >> 16) + 1};
  // The + 1 above makes the inclusive last pixel exclusive: 0x027F0000 covers x 0 to 639 and gives
  // x1 = 640.
  if (!clipped) return r;
  // A rectangle outside the clip box leaves x0 >= x1 or y0 >= y1, so callers must test for an
  // empty box before subtracting.
  b.x0 = std::max(b.x0, r.x0);
  b.y0 = std::max(b.y0, r.y0);
  b.x1 = std::min(b.x1, r.x1);
  b.y1 = std::min(b.y1, r.y1);
  return b;
}

uint32_t cpu_clear_surface(uint32_t p) {
  nv2a_backend().cpu->flush();  // queued triangles are drawn before the clear
  Nv2aState& s = nv2a_state();
  const uint32_t bpp = colour_bytes_per_pixel();
  // The flush above runs even when this returns early. Without any of bits 4-7 in `p` there is no
  // colour to write here.
  if (!(p & 0xF0) || !s.colour_offset || !s.colour_pitch || !s.surface_height || !bpp) return bpp;
  const uint32_t a = resolve_device_address(s.colour_offset);
  if (refuse_surface(a, (uint64_t{s.surface_height} + s.surface_y) * s.colour_pitch, "clear")) return bpp;
  s.clear_target = a;
  update_swizzled_target();
  const uint32_t c = s.colour_clear_value;
  // Two-byte pixels get the colour cut to 5-6-5 bits: 0x00FF8040 becomes 0xF800 | 0x0400 | 0x0008
  // = 0xFC08.
  const uint32_t value = bpp == 4 ? c : ((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
  if (bpp == 2 || bpp == 4) {
    uint8_t* base = g2h(a);
    // `count` pixels of the clear value from byte `offset` on.
    const auto fill = [&](uint64_t offset, uint64_t count) {
      if (bpp == 4) lanes_fill32(base + offset, count, value);
      else lanes_fill16(base + offset, count, static_cast<uint16_t>(value));
    };
    if (s.swizzled) {
      // The Morton layout spans the whole power-of-two texture, which the clip extent need not
      // cover, so the rectangle is limited by that texture alone.
      const ClearBox b = clear_box(false);
      const uint32_t x1 = std::min(b.x1, s.swizzle_w), y1 = std::min(b.y1, s.swizzle_h);
      // The earlier guard covered pitch times rows, so the texture's own byte size needs its own
      // test before anything is filled.
      if (!refuse_surface(a, uint64_t{s.swizzle_w} * s.swizzle_h * bpp, "clear") && b.x0 < x1 && b.y0 < y1) {
        if (b.x0 == 0 && b.y0 == 0 && x1 == s.swizzle_w && y1 == s.swizzle_h) {
          fill(0, uint64_t{x1} * y1);  // the whole texture: its layout fills its bytes in one run
        } else {
          // Each row's columns in turn: with the bits outside the x mask set, + 1 carries to the
          // next x bit, so the next column's offset comes without depositing its bits anew.
          const uint32_t xmask = s.swizzle_xmask, first = swizzle_deposit(b.x0, xmask);
          for (uint32_t y = b.y0; y < y1; ++y) {
            const uint32_t yo = swizzle_deposit(y, s.swizzle_ymask);
            // With an x mask of 0x15, offset 0x01 becomes 0x04: the set bits outside the mask
            // carry the 1 from bit 0 past bit 1 to bit 2. Since `yo` uses the y mask, the two
            // halves combine with a plain OR.
            for (uint32_t x = b.x0, xo = first; x < x1; ++x, xo = ((xo | ~xmask) + 1u) & xmask)
              fill(uint64_t{yo | xo} * bpp, 1);
          }
        }
      }
    } else {
      // Inside the clip box, whose rows the guard checked, and a row never runs past its pitch.
      const ClearBox b = clear_box(true);
      // Limiting to the whole pixels in a pitch keeps a wide box from spilling into the next row,
      // or past the checked extent on the last one.
      const uint32_t x1 = std::min(b.x1, s.colour_pitch / bpp);
      // The b.x0 < x1 test also keeps the unsigned count x1 - b.x0 from wrapping.
      for (uint32_t y = b.y0; y < b.y1 && b.x0 < x1; ++y) fill(uint64_t{y} * s.colour_pitch + uint64_t{b.x0} * bpp, x1 - b.x0);
    }
  }
  ++s.clears;
  // At the powers of two from 128 on: a split screen clears each view, many times a frame, and the
  // renderer's own ten-second report counts them all.
  if (s.clears >= 128 && (s.clears & (s.clears - 1)) == 0) log_line("  [GPU] clear #%u", s.clears);
  // Up to eight distinct colours are remembered and logged once each; once the table is full, new
  // ones go unreported.
  bool known = false;
  for (uint32_t i = 0; i < s.clear_colour_count; ++i) known |= s.clear_colours[i] == c;
  if (!known && s.clear_colour_count < 8) {
    s.clear_colours[s.clear_colour_count++] = c;
    log_line("  [GPU] clear colour 0x%08X -> surface 0x%08X (%ubpp)", c, s.colour_offset, bpp);
  }
  // The test triangle is drawn after each clear that gets this far, so the fill cannot erase it;
  // only its log line is limited to once.
  if (cached_switch(g_mod.raster_test, env_present, "VEXLIN_RASTER_TEST") && s.surface_width && s.surface_height) {
    const float w = static_cast<float>(s.surface_width), h = static_cast<float>(s.surface_height);
    const float xy[6] = {0.5f * w, 0.15f * h, 0.85f * w, 0.85f * h, 0.15f * w, 0.85f * h};
    nv2a_backend().cpu->self_test_triangle(xy, 0xFFFF00FFu);
    if (!g_mod.raster_test_reported) {
      g_mod.raster_test_reported = true;
      log_line("  [GPU] raster self-test: triangle (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f) into 0x%08X %ubpp", xy[0], xy[1],
               xy[2], xy[3], xy[4], xy[5], s.colour_offset, bpp);
    }
  }
  // Until a flip has been counted, scanout follows the surface just cleared. Two rows per line are
  // set for vertical antialiasing, or for a 640-wide surface at least 960 rows high.
  if (s.flip_count == 0) {
    const uint32_t rows = (s.aa_sy > 1.5f || (s.surface_width == 640 && s.surface_height >= 960)) ? 2 : 1;
    if (const ScanoutPort* v = ports().scanout) {
      v->set_scanout(a, s.colour_pitch, 0, 0);
      v->set_aa_rows(rows);
    }
  }
  if (const ScanoutPort* v = ports().scanout) v->start_window();
  return bpp;
}
