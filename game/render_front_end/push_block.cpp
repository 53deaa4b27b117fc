// The inline vertex block: a begin word, an inline-array header, the caller's vertex words and
// an end word, written straight into the push buffer.
#include "game/render_front_end/render_front_end.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d_device.h"

namespace {
constexpr uint32_t BEGIN_END_HEADER = 0x000417FC;
constexpr uint32_t INLINE_ARRAY_HEADER = 0x40001818;
constexpr int32_t MAX_BLOCK_WORDS = 2047;  // the header's count field
}  // namespace

uint32_t push_begin(uint32_t count, uint32_t stride, uint32_t primitive) {
  const int32_t n_words = static_cast<int32_t>(count * stride) >> 2;
  if (n_words < 0 || n_words > MAX_BLOCK_WORDS) {
    log_line("[RENDER] inline vertex block of %d words does not fit one header; not written", n_words);
    return 0;
  }
  // The runtime sends its state and vertex layout only with its own draws: the block's vertices
  // are read in the layout of the current vertex format only once that has been sent.
  d3d_prepare_inline_vertices();
  const uint32_t p = d3d_begin_push(static_cast<uint32_t>(n_words) + 5);
  if (!p) return 0;
  guest_write<uint32_t>(p, BEGIN_END_HEADER);
  guest_write<uint32_t>(p + 4, primitive);
  guest_write<uint32_t>(p + 8, (static_cast<uint32_t>(n_words) << 18) + INLINE_ARRAY_HEADER);
  return p + 12;
}

void push_end(uint32_t end) {
  if (!end) return;
  guest_write<uint32_t>(end, BEGIN_END_HEADER);
  guest_write<uint32_t>(end + 4, 0);
  d3d_set_put(end + 8);
}

uint32_t put_screen_vertex(uint32_t at, float x, float y, uint32_t colour, float u, float v) {
  guest_write<float>(at, x);
  guest_write<float>(at + 4, y);
  guest_write<float>(at + 8, 0.0f);
  guest_write<float>(at + 12, 1.0f);
  guest_write<uint32_t>(at + 16, colour);
  guest_write<float>(at + 20, u);
  guest_write<float>(at + 24, v);
  return at + 28;
}
