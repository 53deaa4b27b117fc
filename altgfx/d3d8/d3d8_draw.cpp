// Direct3D 8-style present, draws and render targets: the pure parts.
#include "altgfx/d3d8/d3d8_draw.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_types.h"

// Does the arithmetic behind draws, presents and render targets without calling Direct3D 11. Fans
// and quad lists are counted as triangle lists of 3n and 6n vertices, so d3d8_expand_fans_quads
// has to write exactly the number that d3d8_topology gives. Only the present statistics keep state
// between calls, in the shared layer object; the other functions work from their arguments alone.
D3d8Topology d3d8_topology(uint32_t type, uint32_t n) {
  switch (type) {
    case D3D8_POINTLIST: return {n, d3d11topo::POINTLIST};
    case D3D8_LINELIST: return {2 * n, d3d11topo::LINELIST};
    case D3D8_LINESTRIP: return {n + 1, d3d11topo::LINESTRIP};
    case D3D8_TRIANGLELIST: return {3 * n, d3d11topo::TRIANGLELIST};
    case D3D8_TRIANGLESTRIP: return {n + 2, d3d11topo::TRIANGLESTRIP};
    case D3D8_TRIANGLEFAN: return {3 * n, d3d11topo::TRIANGLELIST};
    case D3D8_QUADLIST: return {6 * n, d3d11topo::TRIANGLELIST};
    default: return {0, d3d11topo::NONE};
  }
}

bool d3d8_expand_fans_quads(uint32_t type, uint32_t n, const uint8_t* vertices, uint32_t stride,
                            std::vector<uint8_t>& out) {
  const bool fan = type == D3D8_TRIANGLEFAN;
  const size_t per = fan ? 3 : 6;
  try {
    out.resize(size_t{n} * per * stride);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* dst = out.data();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t order[6];
    if (fan) {
      order[0] = 0;
      order[1] = i + 1;
      order[2] = i + 2;
    } else {
      const uint32_t b = 4 * i;
      const uint32_t quad[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
      std::memcpy(order, quad, sizeof quad);
    }
    for (size_t k = 0; k < per; ++k, dst += stride) std::memcpy(dst, vertices + size_t{order[k]} * stride, stride);
  }
  return true;
}

DynamicPlacement d3d8_dynamic_vb_place(uint32_t write_offset, uint32_t size) {
  if (size > D3D8_DYNAMIC_VB_BYTES) return {D3D8_NO_OFFSET, false, write_offset};
  DynamicPlacement p{write_offset, false, 0};
  // The sum is taken in 64 bits so it cannot wrap. At offset 0x3FFFF0 a 32-byte block would end at
  // 0x400010, past the buffer, so it goes to 0 with a discard and next becomes 32.
  if (uint64_t{write_offset} + size > D3D8_DYNAMIC_VB_BYTES) {
    p.offset = 0;
    p.discard = true;
  }
  p.next = static_cast<uint32_t>((uint64_t{p.offset} + size + 15) & ~uint64_t{15});
  return p;
}

bool d3d8_present_statistics(uint32_t now_ms, std::string& line) {
  D3d8LayerStatistics& s = d3d8_layer().stats;
  ++s.presents;
  // A start of 0 marks a window that has not begun.
  if (s.window_start_ms == 0) s.window_start_ms = now_ms;
  // Unsigned subtraction keeps the elapsed time right when the tick counter wraps past zero.
  const uint32_t elapsed = now_ms - s.window_start_ms;
  if (elapsed < 2000) return false;
  char text[256];
  std::snprintf(text, sizeof text,
                "  [D3D] %.1fs: %u present (%.1f fps), %u begin, %u end, %u clear, %u draw, %u xform, %u rs, %u tex",
                elapsed / 1000.0, s.presents, s.presents * 1000.0 / elapsed, s.begins, s.ends, s.clears, s.draws,
                s.transforms, s.render_states, s.textures);
  line = text;
  const uint32_t start = now_ms;
  s = D3d8LayerStatistics{};
  s.window_start_ms = start;
  return true;
}

SampleChoice d3d8_choose_samples(uint32_t requested, bool (*answers)(uint32_t, void*), void* ctx) {
  if (requested <= 1 || answers(requested, ctx)) return {requested, false};
  for (uint32_t c : {9u, 8u, 4u, 2u, 1u}) {
    if (c >= requested) continue;
    // If 16 is requested and only 4 and below are answered, 9 and 8 are asked first and 4 is
    // returned. Ending at 1 leaves fell_back false.
    if (answers(c, ctx)) return {c, c > 1};
  }
  return {requested, true};
}
