// The on-screen keyboard: its layout from the screen's width, the keys shown once the panel has
// opened, typing, spaces, deleting and the text cursor within the 12-character limit, the cursor's
// moves over the grid (wrapping, stepping over the last row's empty places) with the focus and
// the move sound, the press-and-repeat timing (also while paused), the teardown, and the key
// backgrounds and caret as the sprite quads they write.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/object_update.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/text_entry.h"
#include "runtime/runtime_services.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

constexpr uint32_t KEY_TEXT_BASE = 3000;  // key i shows text KEY_TEXT_BASE + i
constexpr int32_t EXT_LEFT = 6, EXT_TOP = 4;
// The left edge from a safe area 641 wide: 641 x 0.5 - 215.25 = 105.25, toward zero.
constexpr int32_t L = 105;

void set_layout_data() {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{EXT_LEFT, EXT_TOP, EXT_LEFT + 641, EXT_TOP + 470});
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  guest_write<float>(TEXT_ENTRY_LEFT_SHIFT_ADDR, 215.25f);
  for (uint32_t i = 0; i < TEXT_ENTRY_KEYS; ++i) guest_write<uint32_t>(TEXT_ENTRY_KEY_TEXTS_ADDR + 4 * i, KEY_TEXT_BASE + i);
}

class Keyboard : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    set_layout_data();
    // Key 0 types "Q", key 1 "W", key 10 "a", key 11 "b"; key 2 a longer text.
    view_test::serve_ui_texts({{KEY_TEXT_BASE + 0, "Q"},
                               {KEY_TEXT_BASE + 1, "W"},
                               {KEY_TEXT_BASE + 2, "ab"},
                               {KEY_TEXT_BASE + 10, "a"},
                               {KEY_TEXT_BASE + 11, "b"}});
    kb_ = open(TEXT_ENTRY_CLASS, 1);
    ASSERT_NE(resolve_handle(kb_), 0u);
  }
  TextEntryScreen& k() { return guest_ref<TextEntryScreen>(resolve_handle(kb_)); }
  using R = std::array<int32_t, 4>;
  static R rect_of(uint32_t element) {
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(element));
    return {e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
  }
  static bool shown(uint32_t element) {
    return (guest_ref<ScreenElement>(resolve_handle(element)).flags & ELEMENT_HIDDEN) == 0;
  }
  // Confirms the key at (row, column) with A.
  void confirm(int32_t row, int32_t column) {
    k().cursor_row = row;
    k().cursor_column = column;
    press(kb_, {PAD_A}, 1);
  }
  std::string text() { return k().buffer; }
  uint32_t kb_ = 0;
};

TEST_F(Keyboard, SetUpPlacesTheBoxPanelAndKeysFromTheScreensWidth) {
  const TextEntryScreen s = k();
  EXPECT_EQ(s.cursor_row, 4);
  EXPECT_EQ(s.cursor_column, 9);
  EXPECT_EQ(s.buffer[0], 0);
  // Elements place their layout rectangles in the safe area; the panel's copy stays in layout
  // units, and so do the three wide keys' rectangles, written into their elements as they are.
  constexpr int32_t X = EXT_LEFT, Y = EXT_TOP;
  EXPECT_EQ(rect_of(s.entry_frame), (R{X + L, Y + 84, X + L + 430, Y + 124}));
  EXPECT_EQ((R{s.entry_text_rect[0], s.entry_text_rect[1], s.entry_text_rect[2], s.entry_text_rect[3]}),
            (R{X + L, Y + 84, X + L + 430, Y + 124}));
  EXPECT_EQ((R{s.key_panel_rect[0], s.key_panel_rect[1], s.key_panel_rect[2], s.key_panel_rect[3]}),
            (R{L, 130, L + 430, 280}));
  const struct {
    int32_t key;
    R rect;
  } keys[] = {{0, {X + L + 16, Y + 147, X + L + 55, Y + 186}},
              {23, {X + L + 16 + 117, Y + 147 + 80, X + L + 16 + 156, Y + 147 + 119}},
              {45, {X + L + 16 + 195, Y + 147 + 160, X + L + 16 + 234, Y + 147 + 199}},
              {46, {L + 258, 342, L + 336, 382}},
              {48, {L + 338, 342, L + 395, 382}},
              {49, {L + 397, 342, L + 454, 382}}};
  for (const auto& c : keys) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(rect_of(s.keys[c.key]), c.rect);
    EXPECT_EQ(element_word_40(s.keys[c.key]), static_cast<int32_t>(KEY_TEXT_BASE) + c.key);
    EXPECT_FALSE(shown(s.keys[c.key]));
  }
  EXPECT_TRUE(highlighted(s.entry_text));
  ASSERT_NE(s.lower_element, 0u);
  EXPECT_TRUE(shown(s.lower_element));
  EXPECT_EQ(rect_of(s.lower_element), (R{X + 129, Y + 374, X + 209, Y + 414}));
  // Its prompt: UI text 1187 and no second text.
  const PictureLabelElement& prompt = guest_ref<PictureLabelElement>(resolve_handle(s.lower_element));
  EXPECT_EQ(prompt.text_a, 1187);
  EXPECT_EQ(prompt.text_b, -1);
}

TEST_F(Keyboard, KeysAppearOnceThePanelHasOpenedAndTheDoneKeyTakesTheFocusOnce) {
  set_panel_opening_enabled(1);  // the panel opens over several draws
  destroy_object(kb_);
  kb_ = open(TEXT_ENTRY_CLASS, 1);
  const uint32_t panel = k().key_panel;
  int draws = 0;
  while (!element_word_80(panel) && draws < 50) {
    send_message(MSG_SCREEN_DRAW, 0, kb_, 0, 0);
    ++draws;
    if (!element_word_80(panel)) { EXPECT_FALSE(shown(k().keys[0])) << draws; }
  }
  set_panel_opening_enabled(0);
  ASSERT_GT(draws, 1);
  EXPECT_EQ(k().keys_shown, 0u);  // the draw that opened it read the word before
  send_message(MSG_SCREEN_DRAW, 0, kb_, 0, 0);
  EXPECT_EQ(k().keys_shown, 1u);
  for (uint32_t i = 0; i < TEXT_ENTRY_KEYS; ++i) EXPECT_EQ(shown(k().keys[i]), i != 45 && i != 47) << i;
  EXPECT_TRUE(highlighted(k().keys[49]));
  send_msg_12004(kb_, k().keys[49]);
  send_message(MSG_SCREEN_DRAW, 0, kb_, 0, 0);
  EXPECT_FALSE(highlighted(k().keys[49]));
}

TEST_F(Keyboard, KeysTypeDeleteAndMoveTheTextCursor) {
  struct Step {
    int32_t row, column;  // -1: X
  };
  struct Case {
    const char* what;
    const char* seed;  // nullptr: none
    std::vector<Step> steps;
    const char* text;
    uint32_t cursor;
  };
  const std::vector<Case> cases = {
      {"letters append", nullptr, {{0, 0}, {1, 1}, {0, 1}}, "QbW", 3},
      {"a longer key text appends whole, the cursor one on", nullptr, {{0, 0}, {0, 2}}, "Qab", 2},
      {"space at the end", nullptr, {{0, 1}, {4, 6}, {0, 0}}, "W Q", 3},
      {"delete at the end shortens", "Scout", {{4, 8}}, "Scou", 4},
      {"X deletes like the key", "Scout", {{-1, 0}, {-1, 0}}, "Sco", 3},
      {"delete inside leaves a space", "Scout", {{4, 3}, {4, 3}, {4, 8}}, "Sc ut", 2},
      {"a key inside overwrites", "Scout", {{4, 3}, {4, 3}, {4, 3}, {0, 0}}, "ScQut", 3},
      {"space inside overwrites", "Scout", {{4, 3}, {4, 6}}, "Scou ", 5},
      {"cursor left stops at 0, right at the end", "ab", {{4, 3}, {4, 3}, {4, 3}, {4, 4}, {4, 4}, {4, 4}}, "ab", 2},
      {"delete and X at 0 change nothing", "ab", {{4, 3}, {4, 3}, {4, 8}, {-1, 0}}, "ab", 0},
      {"the done key leaves the text", "ab", {{4, 9}}, "ab", 2},
      {"a cursor past a row's last key types nothing", nullptr, {{0, 10}, {0, 0}}, "Q", 1},
      {"twelve characters at most", "abcdefghijk", {{0, 0}, {0, 1}, {4, 6}}, "abcdefghijkQ", 12},
      {"a longer seed cannot grow; below 12 keys overwrite",
       "abcdefghijklmn",
       {{0, 0}, {4, 3}, {4, 3}, {4, 3}, {0, 0}, {0, 0}},
       "abcdefghijkQmn",
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyboard_clear(kb_);
    GuestStackFrame frame;
    const uint32_t seed = frame.alloc(64, 4);
    std::strcpy(reinterpret_cast<char*>(g2h(seed)), c.seed ? c.seed : "");
    keyboard_set_text(kb_, seed);
    for (const Step& s : c.steps) {
      sound_requests() = SoundRequests{};
      if (s.row < 0) {
        press(kb_, {PAD_X}, 1);
        EXPECT_EQ(sound_requests().move, 1u);
      } else {
        confirm(s.row, s.column);
        EXPECT_EQ(sound_requests().confirm, 1u);
        EXPECT_EQ(k().confirm_time, message_clock_ms());
      }
    }
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(k().cursor, c.cursor);
    EXPECT_EQ(k().finished, std::string(c.what) == "the done key leaves the text" ? 1u : 0u);
    // The entry text shows the buffer.
    const uint32_t shown_text = table_resource_entry(text_table_handle(), static_cast<uint32_t>(element_word_40(k().entry_text)));
    ASSERT_NE(shown_text, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(shown_text)), c.text);
    k().finished = 0;
  }
}

// A key text longer than the buffer's room is cut to it: typed at the end of eleven characters, 248
// of its 300 characters fit before the terminator in the last byte; the cursor moves one place. A
// seed is cut the same way, and a delete from its last place shortens it by one.
TEST_F(Keyboard, TextsLongerThanTheBufferAreCutToItsRoom) {
  const std::string long_text(300, 'x');
  view_test::serve_ui_texts({{KEY_TEXT_BASE + 2, long_text.c_str()}});
  GuestStackFrame frame;
  const uint32_t seed = frame.alloc(16, 4);
  std::strcpy(reinterpret_cast<char*>(g2h(seed)), "abcdefghijk");
  keyboard_set_text(kb_, seed);
  const uint32_t lower = k().lower_element;
  confirm(0, 2);
  EXPECT_EQ(std::string(k().buffer, strnlen(k().buffer, sizeof k().buffer)), "abcdefghijk" + std::string(248, 'x'));
  EXPECT_EQ(k().cursor, 12u);
  EXPECT_EQ(k().lower_element, lower);  // the word after the cursor is untouched
  // A seed longer than the buffer is cut to 259 characters and its terminator; the cursor at its end.
  const uint32_t long_seed = frame.alloc(320, 4);
  std::memset(g2h(long_seed), 'y', 300);
  guest_write<uint8_t>(long_seed + 300, 0);
  keyboard_set_text(kb_, long_seed);
  EXPECT_EQ(k().buffer[259], '\0');
  EXPECT_EQ(k().cursor, 259u);
  // Deleting from that last place shortens the text by one.
  press(kb_, {PAD_X}, 1);
  EXPECT_EQ(strnlen(k().buffer, sizeof k().buffer), 258u);
  EXPECT_EQ(k().cursor, 258u);
}

// The last row's empty columns 5 and 7 are stepped over on that row only: on the others they are
// keys the cursor stops on.
TEST_F(Keyboard, TheCursorWrapsStepsOverTheEmptyPlacesAndMovesTheFocus) {
  struct Case {
    int32_t row, column;
    uint32_t channel;
    int32_t to_row, to_column;
  };
  const Case cases[] = {
      {4, 4, PAD_DPAD_RIGHT, 4, 6}, {4, 6, PAD_DPAD_RIGHT, 4, 8}, {4, 8, PAD_DPAD_LEFT, 4, 6},
      {4, 6, PAD_DPAD_LEFT, 4, 4},  {3, 5, PAD_DPAD_DOWN, 4, 6},  {0, 7, PAD_DPAD_UP, 4, 8},
      {2, 9, PAD_DPAD_RIGHT, 2, 0}, {2, 0, PAD_DPAD_LEFT, 2, 9},  {4, 2, PAD_DPAD_DOWN, 0, 2},
      {1, 3, PAD_DPAD_UP, 0, 3},    {0, 3, PAD_DPAD_DOWN, 1, 3},  {1, 1, PAD_DPAD_LEFT, 1, 0},
      {3, 8, PAD_DPAD_RIGHT, 3, 9}, {1, 5, PAD_DPAD_DOWN, 2, 5},  {2, 7, PAD_DPAD_UP, 1, 7},
      {1, 4, PAD_DPAD_RIGHT, 1, 5}, {1, 8, PAD_DPAD_LEFT, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << " ch " << c.channel);
    k().cursor_row = c.row;
    k().cursor_column = c.column;
    const uint32_t from = k().keys[10 * c.row + c.column];
    send_msg_12003(kb_, from);
    sound_requests() = SoundRequests{};
    press(kb_, {c.channel}, 1);
    EXPECT_EQ(k().cursor_row, c.to_row);
    EXPECT_EQ(k().cursor_column, c.to_column);
    EXPECT_EQ(sound_requests().move, 1u);
    EXPECT_FALSE(highlighted(from));
    EXPECT_TRUE(highlighted(k().keys[10 * c.to_row + c.to_column]));
    send_msg_12004(kb_, k().keys[10 * c.to_row + c.to_column]);
  }
  // Left and up in one frame: only the column moves.
  k().cursor_row = 2;
  k().cursor_column = 5;
  press(kb_, {PAD_DPAD_LEFT, PAD_DPAD_UP}, 1);
  EXPECT_EQ(k().cursor_row, 2);
  EXPECT_EQ(k().cursor_column, 4);
  // Another pad's press does not reach a keyboard of port 1.
  press(kb_, {PAD_DPAD_LEFT}, 0);
  EXPECT_EQ(k().cursor_column, 4);
}

TEST_F(Keyboard, AHeldDirectionRepeatsAfter495MsAndTheGateSkipsCloseUpdates) {
  k().cursor_row = 0;
  k().cursor_column = 0;
  const auto update = [&](uint32_t ms, bool edge, bool held, std::initializer_list<uint32_t> more = {}) {
    pad_record_ref(1).prev_raw.b[PAD_DPAD_RIGHT] = held ? 1 : 0;
    std::vector<uint32_t> ch(more);
    if (edge) ch.push_back(PAD_DPAD_RIGHT);
    message_clock_ms() += ms;
    for (uint32_t c : ch) pad_record_ref(1).pressed[c] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, kb_, 0, 0);
    for (uint32_t c : ch) pad_record_ref(1).pressed[c] = 0;
    return k().cursor_column;
  };
  EXPECT_EQ(update(100, false, true), 0);  // the first update arms the repeat without moving
  EXPECT_EQ(update(100, true, true), 1);   // the press moves at once
  EXPECT_EQ(k().repeat_ms, message_clock_ms() + 495);  // the screen's own repeat word
  EXPECT_EQ(k().input_gate_ms, message_clock_ms() + 24);
  EXPECT_EQ(update(10, true, true), 1);    // 10 ms later the gate reads no directions...
  k().cursor_row = 0;
  EXPECT_EQ(update(10, false, true, {PAD_A}), 1);  // ...but A still acts
  EXPECT_EQ(text(), "W");
  EXPECT_EQ(update(400, false, true), 1);  // held, 420 ms after the press: not yet
  EXPECT_EQ(update(100, false, true), 2);  // 520 ms: the repeat
  EXPECT_EQ(update(400, false, true), 2);
  EXPECT_EQ(update(100, false, true), 3);  // and again ~495 ms on
  EXPECT_EQ(update(600, false, false), 3);  // let go: no repeat

  // Paused: the clock stands still and each update counts 33 ms.
  guest_write<uint32_t>(GAME_PAUSED_FLAG_ADDR, 1);
  EXPECT_EQ(update(0, true, true), 4);
  int32_t moved_at = 0;
  for (int i = 1; i <= 40 && !moved_at; ++i)
    if (update(0, false, true) == 5) moved_at = i;
  guest_write<uint32_t>(GAME_PAUSED_FLAG_ADDR, 0);
  // The press at 33 x 1 set the repeat to +495; the n-th update after is at 33 x (1 + n).
  EXPECT_EQ(moved_at, 16);
}

// The class load cuts the strip (centred), the key and the caret unmirrored; the key and the caret
// share one sheet, each holding a reference, and the unload clears all three.
TEST_F(Keyboard, TheClassLoadCutsTheStripKeyAndCaretFromTheirSheets) {
  using screen_test::Four;
  screen_test::plant_sheets({{"strip_pic", 256, 64, TEXT_ENTRY_STRIP_TEXTURE_NAME_ADDR},
                             {"keys_pic", 64, 128, TEXT_ENTRY_KEY_TEXTURE_NAME_ADDR}});
  const int32_t strip_refs = view_test::refs_of(1, 0), key_refs = view_test::refs_of(1, 1);
  text_entry_class_load();
  const SpriteRecord strip = guest_read<SpriteRecord>(TEXT_ENTRY_STRIP_SPRITE_ADDR);
  const SpriteRecord key = guest_read<SpriteRecord>(TEXT_ENTRY_KEY_SPRITE_ADDR);
  const SpriteRecord caret = guest_read<SpriteRecord>(TEXT_ENTRY_CARET_SPRITE_ADDR);
  EXPECT_EQ(strip.texture, 0x10000u);
  EXPECT_EQ(screen_test::texels(strip, 256, 64), (Four{0, 0, 255, 40}));
  EXPECT_EQ(screen_test::size_and_origin(strip), (Four{255, 40, -127.5f, -20}));
  EXPECT_EQ(key.texture, 0x10001u);
  EXPECT_EQ(screen_test::texels(key, 64, 128), (Four{1, 40, 42, 82}));
  EXPECT_EQ(caret.texture, 0x10001u);
  EXPECT_EQ(screen_test::texels(caret, 64, 128), (Four{2, 89, 19, 92}));
  EXPECT_EQ(screen_test::size_and_origin(caret), (Four{17, 3, 0, 0}));
  // Each cut takes its own reference: the shared sheet gains twice what the strip's gains.
  EXPECT_GT(view_test::refs_of(1, 0), strip_refs);
  EXPECT_EQ(view_test::refs_of(1, 1) - key_refs, 2 * (view_test::refs_of(1, 0) - strip_refs));
  text_entry_class_unload();
  EXPECT_EQ(guest_read<SpriteRecord>(TEXT_ENTRY_STRIP_SPRITE_ADDR).texture, 0u);
  EXPECT_EQ(guest_read<SpriteRecord>(TEXT_ENTRY_KEY_SPRITE_ADDR).texture, 0u);
  EXPECT_EQ(guest_read<SpriteRecord>(TEXT_ENTRY_CARET_SPRITE_ADDR).texture, 0u);
}

TEST_F(Keyboard, DestroyingItDestroysItsChildrenOnce) {
  k().finished = 1;
  EXPECT_EQ(keyboard_is_finished(kb_), 1u);
  const TextEntryScreen s = k();
  destroy_object(kb_);
  EXPECT_EQ(resolve_handle(kb_), 0u);
  // Its owner's readers see a keyboard that is gone as unfinished, with no text.
  EXPECT_EQ(keyboard_is_finished(kb_), 0u);
  EXPECT_EQ(keyboard_text(kb_), 0u);
  for (const uint32_t e : {s.entry_frame, s.entry_text, s.key_panel, s.lower_element}) EXPECT_EQ(resolve_handle(e), 0u);
  for (const uint32_t key : s.keys) EXPECT_EQ(resolve_handle(key), 0u);
  // The slots are free again: a second keyboard gets all its children.
  const uint32_t again = open(TEXT_ENTRY_CLASS, 1);
  ASSERT_NE(resolve_handle(again), 0u);
  EXPECT_NE(guest_ref<TextEntryScreen>(resolve_handle(again)).lower_element, 0u);
}

// A keyboard made in the body a destroyed one left behind starts with an empty text: the pool
// hands the freed slot to the next keyboard with its last user's words still in it.
TEST_F(Keyboard, AKeyboardInAReusedBodyStartsWithAnEmptyText) {
  confirm(0, 1);
  ASSERT_EQ(text(), "W");
  const uint32_t old_body = resolve_handle(kb_);
  destroy_object(kb_);
  update_all_objects();  // the destroyed keyboard's slot goes back to its class's free list
  kb_ = open(TEXT_ENTRY_CLASS, 1);
  ASSERT_EQ(resolve_handle(kb_), old_body);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(k().cursor, 0u);
}

// The key backgrounds and the caret as the quads they write.
struct Quad {
  float x, y;
  uint32_t colour;
};
constexpr uint32_t BEGIN = 0x000417FC, QUADS = 8, QUAD_HEADER = 0x40001818u | (28u << 18);
constexpr uint32_t KEY_COLOUR = 0xFF102030, CARET_COLOUR = 0xFF405060;

class KeyboardDraw : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_to(dev_);
    set_layout_data();
    const uint32_t tex = texture(256, 128);
    for (const uint32_t s : {TEXT_ENTRY_KEY_SPRITE_ADDR, TEXT_ENTRY_CARET_SPRITE_ADDR}) {
      sprite_init(s, tex, 40.0f, 40.0f);
      sprite_set_color(s, s == TEXT_ENTRY_KEY_SPRITE_ADDR ? KEY_COLOUR : CARET_COLOUR);
    }
    body_ = frame_.alloc(sizeof(TextEntryScreen));
    std::memset(g2h(body_), 0, sizeof(TextEntryScreen));
    TextEntryScreen& k = guest_ref<TextEntryScreen>(body_);
    k.keys_shown = 1;
    const int32_t panel[4] = {100, 130, 530, 280}, entry[4] = {90, 84, 520, 124};
    std::memcpy(k.key_panel_rect, panel, sizeof panel);
    std::memcpy(k.entry_text_rect, entry, sizeof entry);
  }
  // Each quad's first corner and colour; `widths`, when given, gets each quad's width (its second
  // corner's x less its first's).
  std::vector<Quad> quads(std::vector<float>* widths = nullptr) {
    text_entry_draw(0, 0, body_, 0, 0, 0);
    const uint32_t from = put();
    text_entry_draw(0, 0, body_, 0, 0, 0);
    const std::vector<uint32_t> w = words_since(from);
    std::vector<Quad> q;
    for (size_t i = 0; i + 31 < w.size(); ++i)
      if (w[i] == BEGIN && w[i + 1] == QUADS && w[i + 2] == QUAD_HEADER) {
        q.push_back({std::bit_cast<float>(w[i + 3]), std::bit_cast<float>(w[i + 4]), w[i + 7]});
        if (widths) widths->push_back(std::bit_cast<float>(w[i + 10]) - std::bit_cast<float>(w[i + 3]));
      }
    return q;
  }
  GuestStackFrame frame_;
  uint32_t body_ = 0;
};

TEST_F(KeyboardDraw, KeyBackgroundsRowByRowAndTheCaretAtTheEntrysStart) {
  std::vector<float> widths;
  const std::vector<Quad> q = quads(&widths);
  ASSERT_EQ(q.size(), 4u * 10u + 8u + 1u);
  const float x0 = EXT_LEFT + 100 + 16;
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 10; ++c) {
      SCOPED_TRACE(testing::Message() << r << "," << c);
      EXPECT_FLOAT_EQ(q[10 * r + c].x, x0 + 39.0f * c);
      EXPECT_FLOAT_EQ(q[10 * r + c].y, static_cast<float>(EXT_TOP + 130 + 16 + 40 * r));
      EXPECT_EQ(q[10 * r + c].colour, KEY_COLOUR);
    }
  // The last row: five keys, the space key, then delete and done further on; every key 40 wide
  // but the space key (80) and delete and done (60).
  const float last[8] = {0, 39, 78, 117, 156, 195, 273, 331};
  const float last_width[8] = {40, 40, 40, 40, 40, 80, 60, 60};
  ASSERT_EQ(widths.size(), q.size());
  for (int32_t i = 0; i < 40; ++i) EXPECT_FLOAT_EQ(widths[i], 40.0f) << i;
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(widths[40 + i], last_width[i]);
    EXPECT_FLOAT_EQ(q[40 + i].x, x0 + last[i]);
    EXPECT_FLOAT_EQ(q[40 + i].y, static_cast<float>(EXT_TOP + 130 + 16 + 160));
  }
  // The width of the last background drawn: the done key's 60.
  EXPECT_EQ(guest_ref<SpriteRecord>(TEXT_ENTRY_KEY_SPRITE_ADDR).width, 60.0f);
  EXPECT_EQ(q[48].colour, CARET_COLOUR);
  EXPECT_FLOAT_EQ(q[48].x, 90.0f + 16.0f);
  EXPECT_FLOAT_EQ(q[48].y, 84.0f + 28.0f);
}

}  // namespace
