// Reads the inline quad blocks (begin, quads, inline-array header, vertices, end) that sprites
// and text write into the push buffer back as their first vertex and colour, and gives a test a
// device that nothing reads with the whole screen as the sprites' bounds and a planted font.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "app/subsystems.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/text.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

struct Quad {
  float x, y;
  uint32_t colour;
  bool operator==(const Quad&) const = default;
};

// Calls `visit(a, words)` for each inline quad block between `from` and `to`: `a` is the block's
// begin-end word, `words` the number of vertex words after its method header at a + 8 (its
// vertices start at a + 12, 28 bytes each).
template <typename Visit>
void for_each_quad_block(uint32_t from, uint32_t to, Visit visit) {
  for (uint32_t a = from; a + 28 < to; a += 4)
    if (guest_read<uint32_t>(a) == 0x000417FCu && guest_read<uint32_t>(a + 4) == 8u &&
        (guest_read<uint32_t>(a + 8) & 0xE003FFFFu) == 0x40001818u) {
      const uint32_t words = guest_read<uint32_t>(a + 8) >> 18 & 0x7FF;
      visit(a, words);
      a += 8 + words * 4;
    }
}

inline std::vector<Quad> quads_between(uint32_t from, uint32_t to) {
  std::vector<Quad> q;
  for_each_quad_block(from, to, [&](uint32_t a, uint32_t) {
    q.push_back({guest_read<float>(a + 12), guest_read<float>(a + 16), guest_read<uint32_t>(a + 28)});
  });
  return q;
}

// The texture coordinates of each quad block between `from` and `to`: its first corner's u and v
// and its third (opposite) corner's u and v.
inline std::vector<std::array<float, 4>> quad_uvs_between(uint32_t from, uint32_t to) {
  std::vector<std::array<float, 4>> q;
  for_each_quad_block(from, to, [&](uint32_t a, uint32_t) {
    const uint32_t v0 = a + 12, v2 = a + 12 + 2 * 28;
    q.push_back({guest_read<float>(v0 + 20), guest_read<float>(v0 + 24), guest_read<float>(v2 + 20),
                 guest_read<float>(v2 + 24)});
  });
  return q;
}

// The inline quad blocks between `from` and `to` as text writes them, one block a run of glyphs:
// each block's first corner, colour and number of glyphs (quads).
inline std::vector<std::tuple<float, float, uint32_t, uint32_t>> glyph_blocks(uint32_t from, uint32_t to) {
  std::vector<std::tuple<float, float, uint32_t, uint32_t>> b;
  for_each_quad_block(from, to, [&](uint32_t a, uint32_t words) {
    b.emplace_back(guest_read<float>(a + 12), guest_read<float>(a + 16), guest_read<uint32_t>(a + 28), words / 28);
  });
  return b;
}

// A device and a 128 x 128 texture (type 1, slot 0, one reference) that is also font slot 0; the
// test has reset its title (the graphics runtime without a device) before.
inline void plant_quad_device_and_font() {
  render_globals().d3d_device = make_test_device();
  const int32_t screen[4] = {0, 0, 640, 480};
  std::memcpy(render_globals().viewport_rect, screen, sizeof screen);
  const uint32_t txr = crt_calloc(1, sizeof(TextureResource));
  guest_ref<TextureResource>(txr).width = guest_ref<TextureResource>(txr).height = 128;
  view_test::plant_resource_type(1, {{1, "overlay", txr}});
  text_set_font_slot(0, 1u << 16);
}
