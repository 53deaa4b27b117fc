#include "nv2a/nv2a_backend.h"

#include <algorithm>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "runtime/ports.h"

namespace {
Nv2aStatsState g_stats;
}  // namespace

const BackendOps& nv2a_backend() { return *ports().backend; }
Nv2aStatsState& nv2a_stats() { return g_stats; }

SurfaceView surface_view() {
  const Nv2aState& s = nv2a_state();
  return {s.surface_x, s.surface_y, s.clear_rect_flags, s.clear_rect_h, s.clear_rect_v, s.clip_plane_mode};
}
const VshConstantRow* vsh_constant_rows() { return vsh_machine().constants; }
bool vsh_writes_constants() { return vsh_machine().cwrite_enable != 0; }
bool vsh_default_diffuse() { return vsh_exec_config().default_diffuse; }
const VshInstruction* vsh_decoded_program(uint32_t* count) {
  const VshMachine& m = vsh_machine();
  *count = m.decoded_count;
  return m.decoded;
}

void note_band_clear(BandClear& band, uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t flags,
                     uint32_t rect_h, uint32_t rect_v) {
  const uint32_t first = rect_v & 0xFFFF, end = (rect_v >> 16) + 1;
  const bool half = end == first + 240 && (first == 0 || end == 480);
  if ((flags & 3) && height == 480 && width == aa_x * 640 && rect_h == 0x027F0000u && half) {
    band = {address, first, end};
    return;
  }
  if (band.address == address) band = {};
}

RowSpan band_rows(const BandClear& band, uint32_t address, int64_t top, int64_t bottom) {
  if (!band.address || band.address != address) return {top, bottom};
  return {std::max<int64_t>(top, band.first_row), std::min<int64_t>(bottom, band.end_row)};
}
