// Text and sprites as the push-buffer words they write: the glyph blocks, the fixed-pitch and
// proportional layouts, the sprite quad and its rejection, the rotated quad, width measurement
// and wrapping (with text longer than the wrap buffer), and the sprite's reference counting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

constexpr uint32_t BEGIN = 0x000417FC;

class TextSprite : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_to(dev_);
    font_ = texture(256, 256);
    text_set_font_slot(0, font_);
  }
  uint32_t str(const std::string& s) {
    const uint32_t at = frame_.alloc(static_cast<uint32_t>(s.size() + 1));
    std::memcpy(g2h(at), s.c_str(), s.size() + 1);
    return at;
  }
  // The words one call writes, after a first call has bound the texture and vertex format.
  template <class F>
  std::vector<uint32_t> words_of(F draw) {
    draw();
    const uint32_t from = put();
    draw();
    return words_since(from);
  }
  static float f(uint32_t w) { return std::bit_cast<float>(w); }
  GuestStackFrame frame_;
  uint32_t font_ = 0;
};

// 65 characters make a block of 64 glyphs (1797 words) and one of 1 (33 words), each a begin,
// quads, an inline header for 28n words, the glyphs and an end.
TEST_F(TextSprite, GlyphBlocksOfAtMost64) {
  const uint32_t s = str(std::string(65, 'a'));
  const std::vector<uint32_t> w =
      words_of([&] { text_draw_glyph_quads(0, 0, 0xFFFFFFFF, s, font_, 16.0f, 1.0f, 0); });
  ASSERT_EQ(w.size(), 1797u + 33u);
  struct Block {
    size_t at, glyphs;
  };
  for (const Block& b : {Block{0, 64}, Block{1797, 1}}) {
    SCOPED_TRACE(b.at);
    EXPECT_EQ(w[b.at], BEGIN);
    EXPECT_EQ(w[b.at + 1], 8u);
    EXPECT_EQ(w[b.at + 2], 0x40001818u + ((28u * b.glyphs) << 18));
    EXPECT_EQ(w[b.at + 3 + 28 * b.glyphs], BEGIN);
    EXPECT_EQ(w[b.at + 4 + 28 * b.glyphs], 0u);
  }
  EXPECT_EQ(w[2], 0x40001818u + (1792u << 18));
}

// Fixed pitch: each glyph is size wide and the next starts size x factor further on (overlapping
// below 1); texture coordinates from the cell grid, characters above 0x7F in rows -8..-1.
// Proportional: glyph widths from the advance table, each starting where the last ended.
TEST_F(TextSprite, GlyphLayouts) {
  const uint32_t s = str("A\xC1");
  std::vector<uint32_t> w = words_of([&] { text_draw_glyph_quads(10, 20, 0xFF112233, s, font_, 16.0f, 0.5f, 0); });
  ASSERT_EQ(w.size(), 5u + 56u);
  const uint32_t* g0 = &w[3];
  const float want0[4][4] = {{10, 20, 1 / 16.f, 4 / 16.f}, {26, 20, 2 / 16.f, 4 / 16.f},
                             {26, 36, 2 / 16.f, 5 / 16.f}, {10, 36, 1 / 16.f, 5 / 16.f}};
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(f(g0[7 * v]), want0[v][0]);
    EXPECT_EQ(f(g0[7 * v + 1]), want0[v][1]);
    EXPECT_EQ(f(g0[7 * v + 2]), 0.0f);
    EXPECT_EQ(f(g0[7 * v + 3]), 1.0f);
    EXPECT_EQ(g0[7 * v + 4], 0xFF112233u);
    EXPECT_EQ(f(g0[7 * v + 5]), want0[v][2]);
    EXPECT_EQ(f(g0[7 * v + 6]), want0[v][3]);
  }
  const uint32_t* g1 = &w[3 + 28];
  EXPECT_EQ(f(g1[0]), 18.0f);          // 10 + 16 x 0.5
  EXPECT_EQ(f(g1[6]), -4.0f / 16.0f);  // 0xC1: row -4

  const uint32_t p = str("Ai ");
  w = words_of([&] { text_draw_glyph_quads(10, 20, 0xFFFFFFFF, p, font_, 16.0f, 1.0f, 1); });
  ASSERT_EQ(w.size(), 5u + 84u);
  float left = 10.0f;
  for (int i = 0; i < 3; ++i) {
    const uint32_t* g = &w[3 + 28 * i];
    EXPECT_EQ(f(g[0]), left) << i;
    left = f(g[7]);
    EXPECT_GT(left, f(g[0]));
  }
  EXPECT_EQ(f(w[3 + 7]), 10.0f + 12.0f);  // 'A': 12 texels of a 16-texel cell at size 16
  // A glyph's texels are centred in its cell: 'A' (12 wide) from texel 2 of column 1, 'i' (5 wide)
  // from texel 5 of column 9.
  EXPECT_FLOAT_EQ(f(w[3 + 5]), (16.0f + 2.0f) / 256.0f);
  EXPECT_FLOAT_EQ(f(w[3 + 7 + 5]), (16.0f + 2.0f + 12.0f) / 256.0f);
  EXPECT_FLOAT_EQ(f(w[3 + 28 + 5]), (16.0f * 9 + 5.0f) / 256.0f);
  EXPECT_FLOAT_EQ(f(w[3 + 28 + 7 + 5]), (16.0f * 9 + 5.0f + 5.0f) / 256.0f);
}

// Nothing is written without a string or a resolvable font, or for an empty string beyond the
// bindings.
TEST_F(TextSprite, GlyphsNeedAStringAndAFont) {
  const uint32_t s = str("abc"), empty = str("");
  for (auto [text, font] : {std::pair{0u, font_}, std::pair{s, 0u}, std::pair{s, 0x01000001u}, std::pair{empty, font_}}) {
    EXPECT_TRUE(words_of([&] { text_draw_glyph_quads(0, 0, 0, text, font, 16, 1, 0); }).empty());
  }
}

TEST_F(TextSprite, SizeAndWidth) {
  EXPECT_EQ(text_set_param(20.0f).to_float(), 16.0f);
  EXPECT_EQ(text_set_param(TEXT_SIZE_SENTINEL).to_float(), 20.0f);
  EXPECT_EQ(text_get_size().to_float(), 16.0f);
  text_set_font(1);  // not the proportional slot: fixed pitch
  text_set_width_factor(0.5f);
  const uint32_t s = str("0123456789");
  EXPECT_EQ(text_width_n(s, 100).to_float(), 80.0f);
  EXPECT_EQ(text_width_n(s, 3).to_float(), 24.0f);
  text_set_font(0);
  text_set_width_factor(1.0f);
  EXPECT_EQ(text_width(str("Ai")).to_float(), 12.0f + 5.0f);
}

// Wrapping at a fixed pitch of 10 units a character into 55 units.
TEST_F(TextSprite, WrapCases) {
  text_set_font(1);
  text_set_param(10.0f);
  struct Case {
    const char* text;
    float indent;
    std::string wrapped;
    int lines;
  };
  const Case cases[] = {
      {"abcdefgh", 0, "abcdef\ngh", 2},  // a long word breaks after its first overflowing character
      {"abc def", 0, "abc\ndef", 2},     // at the last space; the line feed starts the next line
      {"ab\n", 0, "ab\n", 2},            // a trailing line feed gives an empty last line
      {"ab\r\ncd", 0, "ab\ncd", 2},      // carriage returns dropped
      {"abc de", 20, "abc\nde", 2},      // the indent narrows the first line only
      {"", 0, "", 1},
      {" abcdefg", 0, "\nabcdef\ng", 3},  // a leading space is a place to break too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[1024];
    EXPECT_EQ(text_wrap(c.text, 55.0f, c.indent, out), c.lines);
    EXPECT_EQ(std::string(out), c.wrapped);
  }
}

// Wrapped text in a box at (100, 40)-(156, 140), fixed pitch 10, first-line indent 4: "abc def"
// is two lines of one glyph block each. Flag 1 centres each line on the box's middle column,
// flag 2 centres the block of lines on its middle row; each flag moves only its own axis.
TEST_F(TextSprite, WrappedTextPlacesItsLinesByTheFlags) {
  text_set_font_slot(1, font_);
  text_set_font_slot(0, font_);  // slot 1 stays the fixed-pitch font
  text_set_font(1);
  text_set_param(10.0f);
  const uint32_t rect = frame_.alloc(16), s = str("abc def");
  const int32_t box[4] = {100, 40, 156, 140};
  for (uint32_t i = 0; i < 4; ++i) guest_write<int32_t>(rect + 4 * i, box[i]);
  struct Case {
    uint32_t flags;
    float x0, y0, x1, y1;  // the first corners of the two lines
  };
  const Case cases[] = {
      {0, 104, 40, 100, 50},
      {1, 117, 40, 113, 50},  // middle column 128 (+ 4 on the first line), less half of a 30-wide line
      {2, 104, 80, 100, 90},  // middle row 90, less half a line per line after the first, less half a line
      {3, 117, 80, 113, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const uint32_t from = put();
    text_print_wrapped(rect, 0xFF336699u, s, c.flags, 4.0f);
    const auto blocks = glyph_blocks(from, put());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], std::make_tuple(c.x0, c.y0, 0xFF336699u, 3u));
    EXPECT_EQ(blocks[1], std::make_tuple(c.x1, c.y1, 0xFF336699u, 3u));
  }
}

// Text whose wrapped form is longer than the 1024-byte buffer is cut inside it, with one log line.
TEST_F(TextSprite, WrapNeverWritesPastItsBuffer) {
  text_set_font(1);
  text_set_param(10.0f);
  std::vector<char> out(1024 + 64, '#');
  LogCapture log;
  const int lines = text_wrap(std::string(3000, 'x').c_str(), 55.0f, 0, out.data());
  for (size_t i = 1024; i < out.size(); ++i) ASSERT_EQ(out[i], '#') << i;
  EXPECT_EQ(out[1023], 0);
  EXPECT_GT(lines, 100);
  EXPECT_EQ(log.count("wrapped text longer"), 1u);
}

class SpriteWords : public TextSprite {
 protected:
  uint32_t sprite() {
    const uint32_t s = frame_.alloc(sizeof(SpriteRecord));
    std::memset(g2h(s), 0, sizeof(SpriteRecord));
    sprite_init(s, 0, 16.0f, 16.0f);
    return s;
  }
};

// One sprite: its 33 exact words.
TEST_F(SpriteWords, QuadWords) {
  const uint32_t s = sprite();
  SpriteRecord& r = guest_ref<SpriteRecord>(s);
  r.scale = 2.0f;
  sprite_set_origin(s, -8.0f, -8.0f);
  r.colour_top_left = 0xFF000001;
  r.colour_top_right = 0xFF000002;
  r.colour_bottom_left = 0xFF000003;
  r.colour_bottom_right = 0xFF000004;
  const auto b = [](float x) { return std::bit_cast<uint32_t>(x); };
  const std::vector<uint32_t> want = {
      BEGIN,   8,       0x40701818,
      b(84),   b(84),   0,          b(1), 0xFF000001, 0,    0,
      b(116),  b(84),   0,          b(1), 0xFF000002, b(1), 0,
      b(116),  b(116),  0,          b(1), 0xFF000004, b(1), b(1),
      b(84),   b(116),  0,          b(1), 0xFF000003, 0,    b(1),
      BEGIN,   0};
  EXPECT_EQ(words_of([&] { sprite_draw(s, 100.0f, 100.0f); }), want);
}

// Rejection against the screen (0, 0, 640, 480): touching an edge is drawn.
TEST_F(SpriteWords, Rejection) {
  const uint32_t s = sprite();
  guest_ref<SpriteRecord>(s).width = 32.0f;
  guest_ref<SpriteRecord>(s).height = 32.0f;
  const struct {
    float x, y;
    bool drawn;
  } cases[] = {{640, 0, true}, {640.5f, 0, false}, {-32, 0, true}, {-32.5f, 0, false},
               {0, 480, true}, {0, 480.5f, false}, {0, -32, true}, {0, -32.5f, false}};
  sprite_draw(s, 0, 0);
  for (const auto& c : cases) {
    const uint32_t from = put();
    sprite_draw(s, c.x, c.y);
    EXPECT_EQ(put() != from, c.drawn) << c.x << "," << c.y;
  }
}

// A quarter turn maps the corner offset (R, T) to (x - T, y + R).
TEST_F(SpriteWords, RotatedQuad) {
  const uint32_t s = sprite();
  sprite_set_origin(s, -4.0f, -2.0f);  // L = -4, T = -2, R = 12, B = 14
  const std::vector<uint32_t> w = words_of([&] { sprite_draw_rotated(s, 100.0f, 50.0f, 90.0f); });
  ASSERT_EQ(w.size(), 33u);
  EXPECT_EQ(w[2], (28u << 18) | 0x40000000u | 0x1818u);
  EXPECT_NEAR(f(w[3 + 7]), 100.0f + 2.0f, 1e-4);  // top-right corner
  EXPECT_NEAR(f(w[3 + 8]), 50.0f + 12.0f, 1e-4);
}

// Texture rectangle (16, 32)-(48, 40) of a 256 x 128 texture; references: the copy holds one
// more, releasing both records gives them back; re-initialising with the held texture keeps it.
TEST_F(SpriteWords, TextureRectAndReferences) {
  const uint32_t tex = texture(256, 128);
  const uint32_t s = sprite(), copy = frame_.alloc(sizeof(SpriteRecord)), rect = frame_.alloc(16);
  const int32_t r[4] = {16, 32, 48, 40};
  std::memcpy(g2h(rect), r, 16);
  const int32_t before = resource_ref_count(tex);
  sprite_set_texture_rect(s, tex, rect, 1, 0);
  const SpriteRecord& sp = guest_ref<SpriteRecord>(s);
  EXPECT_EQ(sp.width, 32.0f);
  EXPECT_EQ(sp.height, 8.0f);
  EXPECT_EQ(sp.u_left, 0.1875f);
  EXPECT_EQ(sp.u_right, 0.0625f);
  EXPECT_EQ(sp.v_top, 0.25f);
  EXPECT_EQ(sp.v_bottom, 0.3125f);
  sprite_init(s, tex, 1.0f, 1.0f);
  EXPECT_EQ(resource_ref_count(tex), before + 1);
  sprite_copy(copy, s);
  EXPECT_EQ(resource_ref_count(tex), before + 2);
  release_and_clear_handle(s);
  release_and_clear_handle(copy);
  EXPECT_EQ(resource_ref_count(tex), before);
  EXPECT_EQ(guest_read<uint32_t>(s), 0u);
  sprite_set_texture_rect(s, 0, rect, 0, 0);  // no texture: unchanged
  EXPECT_EQ(guest_ref<SpriteRecord>(s).width, 1.0f);
}

// The first start-up puts the font in the first empty slot of the font table and makes it both
// the proportional and the current font; with all sixteen slots taken both become 0 and nothing
// is loaded. (The taken slots hold made-up handles, emptied again before shut-down.)
TEST_F(TextSprite, StartUpTakesTheFirstEmptyFontSlot) {
  TextState& t = render_front_end_state().text;
  const TextState kept = t;
  for (const uint32_t empty : {3u, FONT_SLOTS}) {
    SCOPED_TRACE(empty);
    t.users = 0;
    for (uint32_t i = 0; i < FONT_SLOTS; ++i) t.font_table[i] = i == empty ? 0u : 0x00700001u + i;
    t.current_font = t.proportional_font = 5;
    text_init();
    const uint32_t want = empty < FONT_SLOTS ? empty : 0u;
    EXPECT_EQ(t.current_font, want);
    EXPECT_EQ(t.proportional_font, want);
    EXPECT_EQ(t.users, 1);
    for (uint32_t i = 0; i < FONT_SLOTS; ++i) {
      if (i == empty) continue;
      EXPECT_EQ(t.font_table[i], 0x00700001u + i) << i;
    }
  }
  t = kept;
}

// The fonts belong to every user of the text: a later user loads none, a shut-down while another user remains keeps
// them (slot and reference as they were); the last one releases each loaded font and empties its slot.
TEST_F(TextSprite, FontsLoadForTheFirstUserAndGoWithTheLast) {
  TextState& t = render_front_end_state().text;
  add_ref_resource(font_);  // the test's own reference, so the release leaves the texture alive
  const int32_t refs = resource_ref_count(font_);
  // A second user's start-up only counts it: no second font is loaded, the current font stays.
  t.users = 1;
  t.current_font = t.proportional_font = 0;
  text_init();
  EXPECT_EQ(t.users, 2);
  for (uint32_t i = 1; i < FONT_SLOTS; ++i) EXPECT_EQ(t.font_table[i], 0u) << i;
  EXPECT_EQ(t.current_font, 0u);
  text_shutdown();
  EXPECT_EQ(t.users, 1);
  EXPECT_EQ(t.font_table[0], font_);
  EXPECT_EQ(resource_ref_count(font_), refs);
  text_shutdown();
  EXPECT_EQ(t.users, 0);
  EXPECT_EQ(t.font_table[0], 0u);
  EXPECT_EQ(resource_ref_count(font_), refs - 1);
}

}  // namespace
