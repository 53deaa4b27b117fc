// The entity selection screen made through its class: the remembered choices corrected for the
// level (out of range, the first-roster-only group, entries that cannot be chosen passed over),
// the player's class tables and stats from the entry before that search, the banner and the
// layout of the panel's elements from an off-centre screen rectangle and usable area, the
// arrows only where the level lets the player step, the reset of the remembered choices, the draw
// read back as the quads it writes, and the tick with its stat fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/pad_records.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/elements/screen_elements.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "tests/game/front_end_flow/catalogue_reset.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/scripted_pad.h"
#include "tools/title_image.h"

namespace {

constexpr int32_t ENTRY = 4;
constexpr int32_t FIRST_ROSTER_ONLY = 5;
constexpr int32_t UNDONE_ENTRY = 7;  // a catalogue entry not done: a requirement naming it is unmet

using Box = std::array<int32_t, 4>;

// The boxes the tick raised, answered at their first frame: their text, style, kind, pad, owner
// and timeout.
struct TickBox {
  std::string text;
  int32_t style = -1, kind = -1;
  uint32_t pad = 0;
  uint32_t owner = 0xFFFFFFFFu;
  uint32_t timeout_ms = 0xFFFFFFFFu;
};
std::vector<TickBox> g_tick_boxes;
void answer_tick_box() {
  const uint32_t box = current_message_box();
  if (const uint32_t body = resolve_handle(box)) {
    const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
    g_tick_boxes.push_back({b.text ? reinterpret_cast<const char*>(g2h(b.text)) : "", b.kind, b.slot, b.screen.pad,
                            b.screen.owner, b.timeout_ms});
    message_box_set_answer(box, 1);
  }
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(answer_tick_box, cdecl);
namespace {

class EntitySelectSetup : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    plant_image_bytes(front_end_image_bytes());
    register_all_classes();
    front_end_test::reset_catalogue();
    front_end_test::catalogue_entry_ref(ENTRY).group = 3;
    set_current_catalogue_index(ENTRY);
    progress_reset();
    for (uint32_t n = 0; n < ROSTER_ENTRIES; ++n)
      roster_entry(n) = RosterEntry{.name = 0x400 + static_cast<int32_t>(n), .requirement_a = -1, .requirement_b = -1,
                                    .showcase = 0};
    // The usable area and the screen's rectangle differ on every side, so that the layout's
    // smaller left and larger top each have one answer.
    const int32_t usable[4] = {32, 24, 608, 456};
    std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), usable, sizeof usable);
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  }
  void TearDown() override {
    table_class_routines_reset_for_tests();
    game_flags_clear();
    GroupBaseTest::TearDown();
  }
  uint32_t open(uint32_t player, Rect rect = {40, 8, 600, 440}) {
    return screen_test::open_screen(ENTITY_SELECT_CLASS, rect, 0, player);
  }
  static EntitySelectScreen& s(uint32_t screen) { return guest_ref<EntitySelectScreen>(resolve_handle(screen)); }
  static Box box(uint32_t element) {
    const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(element));
    return {e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
  }
  static int32_t text_of(uint32_t element) { return guest_ref<TextElement>(resolve_handle(element)).text_index; }
  static Box moved(Box b, int32_t dx, int32_t dy) { return {b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy}; }
};

// Which roster entries can be chosen: both requirements met (a level done, -1 always, -4 only on
// a bonus entry), none past the roster, and the special entry by rank 16 on a bonus entry. Level 3
// is done, level 7 (UNDONE_ENTRY) not.
TEST_F(EntitySelectSetup, ARosterEntryIsSelectableWhenBothItsRequirementsAreMet) {
  front_end_test::catalogue_entry_ref(3).flags = CATALOGUE_DONE;
  constexpr int32_t BONUS = CATALOGUE_BONUS_FIRST;
  struct Case {
    int32_t roster, a, b, catalogue;
    int16_t rank16;
    uint32_t want;
  };
  const Case cases[] = {
      {2, -1, -1, ENTRY, 0, 1},         {2, UNDONE_ENTRY, -1, ENTRY, 0, 0}, {2, 3, -1, ENTRY, 0, 1},
      {2, 3, UNDONE_ENTRY, ENTRY, 0, 0}, {2, UNDONE_ENTRY, 3, ENTRY, 0, 0}, {2, 3, 3, ENTRY, 0, 1},
      {6, 3, -4, ENTRY, 0, 0},           {6, 3, -4, BONUS, 0, 1},           {6, UNDONE_ENTRY, -4, BONUS, 0, 0},
      {static_cast<int32_t>(ROSTER_ENTRIES), -1, -1, ENTRY, 0, 0},          {-1, -1, -1, ENTRY, 0, 0},
      {ROSTER_SPECIAL, -1, -1, BONUS, 1, 1},  {ROSTER_SPECIAL, -1, -1, BONUS - 1, 1, 0},
      {ROSTER_SPECIAL, -1, -1, BONUS, 0, 0},
  };
  progress_record().ranks[9] = 1;  // what -4 asks for
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "roster " << c.roster << " needs " << c.a << ", " << c.b << " on " << c.catalogue);
    if (static_cast<uint32_t>(c.roster) < ROSTER_ENTRIES)
      roster_entry(static_cast<uint32_t>(c.roster)) = RosterEntry{.name = 0x400, .requirement_a = c.a, .requirement_b = c.b, .showcase = 0};
    progress_record().ranks[16] = c.rank16;
    set_current_catalogue_index(c.catalogue);
    EXPECT_EQ(manager13k_roster_selectable(c.roster), c.want);
    // The first five entries are usable on every level by the same requirements.
    if (c.roster == 2) {
      EXPECT_EQ(manager13k_roster_usable(c.roster), c.want);
    }
  }
}

// Which appearances can be chosen: on a first-roster-only level only the first, whatever the
// flags; elsewhere every one with game flag 0x80.
TEST_F(EntitySelectSetup, AnAppearanceIsAvailableOnlyFirstOnAFirstRosterLevel) {
  const struct {
    int32_t group;
    uint32_t game_flags;
    uint32_t want_others;  // appearances 1-6
  } cases[] = {{FIRST_ROSTER_ONLY, 0, 0}, {FIRST_ROSTER_ONLY, 0x80, 0}, {3, 0x80, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " flags " << c.game_flags);
    front_end_test::catalogue_entry_ref(ENTRY).group = c.group;
    set_current_catalogue_index(ENTRY);
    game_flags_clear();
    game_flags_set(c.game_flags);
    EXPECT_EQ(manager13k_appearance_available(0), 1u);
    for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(manager13k_appearance_available(n), c.want_others) << n;
  }
}

// The remembered choices as the screen takes them: kept, each reset when out of range, both reset
// on a first-roster-only level, and the roster passed on (wrapping) over entries that cannot be
// chosen. The class tables, the row code and the stats come from the entry before that search.
TEST_F(EntitySelectSetup, TheRememberedChoicesAreCorrectedForTheLevel) {
  struct Case {
    const char* what;
    uint32_t player;
    int32_t roster, appearance, group;
    uint32_t unmet;  // roster entries whose requirement is not met
    int32_t roster_after, appearance_after, searched_from;
  } const cases[] = {
      {"kept, player 0", 0, 7, 6, 3, 0, 7, 6, 7},
      {"kept, player 1", 1, 12, 3, 3, 0, 12, 3, 12},
      {"a roster entry past the roster", 0, 16, 4, 3, 0, 0, 4, 0},
      {"a negative appearance", 1, 2, -1, 3, 0, 2, 0, 2},
      {"an appearance past the last", 0, 2, 11, 3, 0, 2, 0, 2},
      {"a first-roster-only level", 1, 9, 5, FIRST_ROSTER_ONLY, 0, 0, 0, 0},
      {"two entries passed over", 0, 3, 1, 3, (1u << 3) | (1u << 4), 5, 1, 3},
      {"past the last entry to the first", 1, 13, 2, 3, (1u << 13) | (1u << 14), 0, 2, 13},
      {"none can be chosen: once round to the remembered one", 0, 6, 1, 3, 0x7FFF, 6, 1, 6},
  };
  const EntitySelectData& data = front_end_flow_state().select;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    front_end_test::catalogue_entry_ref(ENTRY).group = c.group;
    for (uint32_t n = 0; n < ROSTER_ENTRIES - 1; ++n)
      roster_entry(n).requirement_a = c.unmet & (1u << n) ? UNDONE_ENTRY : -1;
    roster_choice(c.player) = c.roster;
    appearance_choice(c.player) = c.appearance;
    PlayerSpawnTables& t = guest_ref<PlayerSpawnTables>(player_spawn_tables());
    t = PlayerSpawnTables{{-5, -5}, {-5, -5}, {-5, -5}, {0, 0}};
    const uint32_t screen = open(c.player);
    ASSERT_NE(resolve_handle(screen), 0u);
    EXPECT_EQ(s(screen).player, static_cast<int32_t>(c.player));
    EXPECT_EQ(s(screen).roster_index, c.roster_after);
    EXPECT_EQ(s(screen).appearance_index, c.appearance_after);
    EXPECT_EQ(t.class_override[c.player], data.entity_class[c.searched_from]);
    EXPECT_EQ(t.family_a_argument[c.player], c.appearance_after);
    EXPECT_EQ(t.start_mode[c.player], c.searched_from < 5 ? 0 : c.searched_from < 10 ? 2 : 1);
    EXPECT_EQ(t.class_override[1 - c.player], -5);  // the other player's tables are left alone
    EXPECT_EQ(t.start_mode[1 - c.player], -5);
    for (uint32_t k = 0; k < STATS; ++k) {
      EXPECT_EQ(s(screen).stats[k], data.stats[k][c.searched_from]) << k;
      EXPECT_EQ(s(screen).previous_stats[k], 0.0f) << k;
    }
    EXPECT_EQ(s(screen).fade, 0);
    // The name shown is that of the entry the search landed on.
    EXPECT_EQ(text_of(s(screen).roster_name_text), 0x400 + c.roster_after);
    EXPECT_EQ(text_of(s(screen).appearance_name_text), data.appearance_text[c.appearance_after]);
    destroy_object(screen);
  }
}

// The panel stands right of the usable area's left edge or the screen's, whichever is smaller, and
// below the larger of their tops, the banner and the gap; the frames, the labels, the name boxes
// and their arrows are laid out from that corner, and the hint is hidden at its fixed place.
TEST_F(EntitySelectSetup, TheElementsAreLaidOutFromThePanelsCorner) {
  struct Case {
    const char* what;
    Rect rect;
    int32_t group;
  } const cases[] = {
      {"the usable area's left and the screen's top", {40, 60, 600, 440}, 3},
      {"the screen's left and the usable area's top", {10, 8, 600, 440}, 3},
      {"a first-roster-only level has no arrows", {40, 60, 600, 440}, FIRST_ROSTER_ONLY},
  };
  const EntitySelectData& data = front_end_flow_state().select;
  // A second player's screen keeps the class loaded while the cases run; the banner sprite has the
  // size its texture rectangle gives (the test has no texture to take it from).
  const uint32_t holder = open(1);
  const uint32_t banner = select_banner_sprite();
  ASSERT_NE(banner, 0u);
  const float banner_w = 254.0f, banner_h = 35.0f;
  guest_ref<SpriteRecord>(banner).width = banner_w;
  guest_ref<SpriteRecord>(banner).height = banner_h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    front_end_test::catalogue_entry_ref(ENTRY).group = c.group;
    const uint32_t screen = open(0, c.rect);
    ASSERT_NE(resolve_handle(screen), 0u);
    const EntitySelectScreen& b = s(screen);
    EXPECT_EQ(b.banner_x, static_cast<float>(c.rect.left) + 0.5f * static_cast<float>(c.rect.right - c.rect.left) -
                              0.5f * banner_w);
    EXPECT_EQ(b.banner_y, static_cast<float>(c.rect.top) + data.banner_offset_y);
    EXPECT_EQ(b.row, 0);
    EXPECT_EQ(b.accepted, 0);
    EXPECT_EQ(b.cancelled, 0);

    const int32_t X = static_cast<int32_t>(data.panel_margin_x) + std::min(32, c.rect.left);
    const int32_t Y = static_cast<int32_t>(data.panel_margin_y + static_cast<float>(std::max(24, c.rect.top)) +
                                           banner_h + data.panel_gap_y);
    EXPECT_EQ(box(b.panel_frame), (Box{X, Y + 16, X + 190, Y + 131}));
    EXPECT_EQ(box(b.stats_frame), (Box{100, 100, 370, 258}));
    EXPECT_EQ(box(b.accept_frame)[0], X);
    EXPECT_EQ(box(b.accept_frame)[1], Y + 141);
    EXPECT_EQ(box(b.accept_text), (Box{X, Y + 144, X + 190, Y + 178}));
    EXPECT_EQ(text_of(b.accept_text), 0x356);
    EXPECT_EQ(box(b.roster_label), (Box{X, Y + 26, X + 190, Y + 46}));
    EXPECT_EQ(text_of(b.roster_label), 0x357);
    EXPECT_EQ(box(b.appearance_label), (Box{X, Y + 67, X + 190, Y + 87}));
    EXPECT_EQ(text_of(b.appearance_label), 0x35F);
    // The texts' class words: the accept and roster labels without a bar, the others with bar B;
    // each text at its own size, all in the draw style 2.
    const struct {
      uint32_t element;
      int32_t bar;
      float size;
    } texts[] = {{b.accept_text, 1, 20.0f},      {b.roster_label, 1, 16.0f},        {b.roster_name_text, 2, 14.0f},
                 {b.appearance_label, 2, 16.0f}, {b.appearance_name_text, 2, 14.0f}};
    for (const auto& t : texts) {
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(t.element)).bar_kind, t.bar);
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(t.element)).text_size, t.size);
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(t.element)).style, 2) << "drawn centred in its box";
    }
    // The name box is centred on the panel's middle (95 in), 20 high; the appearance's box is the
    // same box 44 lower.
    const Box n = box(b.roster_name_text);
    EXPECT_EQ(n[1], Y + 45);
    EXPECT_EQ(n[3], Y + 65);
    EXPECT_GT(n[2], n[0]);
    EXPECT_LE(std::abs(n[0] + n[2] - 2 * (X + 95)), 1);
    EXPECT_EQ(box(b.appearance_name_text), moved(n, 0, 44));
    if (c.group == FIRST_ROSTER_ONLY) {
      EXPECT_EQ(b.roster_arrow_left, 0u);
      EXPECT_EQ(b.roster_arrow_right, 0u);
      EXPECT_EQ(b.appearance_arrow_left, 0u);
      EXPECT_EQ(b.appearance_arrow_right, 0u);
    } else {
      // Each arrow stands 5 pixels off its box's side, centred on the box's height.
      const int32_t aw = static_cast<int32_t>(screen_calls().arrow_sprite_width());
      const int32_t dy = static_cast<int32_t>(10.0f - 0.5f * screen_calls().arrow_sprite_height());
      const int32_t w = n[2] - n[0];
      EXPECT_EQ(box(b.roster_arrow_left), moved(n, -5 - aw, dy));
      EXPECT_EQ(box(b.roster_arrow_right), moved(n, w + 5, dy));
      EXPECT_EQ(box(b.appearance_arrow_left), moved(n, -5 - aw, 44 + dy));
      EXPECT_EQ(box(b.appearance_arrow_right), moved(n, w + 5, 44 + dy));
    }
    // The picture sub-screen is a catalogue picture screen (class 12) owned by this one.
    ASSERT_NE(b.picture_screen, 0u);
    EXPECT_EQ(handle_group(b.picture_screen), SCREEN_GROUP);
    EXPECT_EQ(handle_class(b.picture_screen), 12u);
    EXPECT_EQ(guest_ref<ScreenObject>(resolve_handle(b.picture_screen)).owner, screen);
    // The hint's fixed box (290, 340)-(370, 380) is measured from the usable area's corner (32, 24).
    EXPECT_EQ(box(b.hint_element), (Box{32 + 290, 24 + 340, 32 + 370, 24 + 380}));
    EXPECT_FALSE(element_is_shown(b.hint_element));
    EXPECT_TRUE(element_is_shown(b.panel_frame));
    EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(screen)).tick, guest_addr::manager13k_tick);
    destroy_object(screen);
  }
  destroy_object(holder);
}

// The accept line names the titled mode's text for the first player alone, only in that mode.
TEST_F(EntitySelectSetup, TheAcceptLineTakesTheTitledTextForTheFirstPlayerInTheTitledMode) {
  const struct {
    uint32_t player, mode;
    int32_t text;
  } cases[] = {{0, 4, 0x36A}, {1, 4, 0x356}, {0, 0, 0x356}, {0, 3, 0x356}, {1, 0, 0x356}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << ", mode " << c.mode);
    guest_write<uint32_t>(CHOOSER_MODE_ADDR, c.mode);
    const uint32_t screen = open(c.player);
    ASSERT_NE(resolve_handle(screen), 0u);
    EXPECT_EQ(text_of(s(screen).accept_text), c.text);
    destroy_object(screen);
    update_all_objects();
  }
  guest_write<uint32_t>(CHOOSER_MODE_ADDR, 0);
}

// The draw, read back as the first corner and colour of each sprite and glyph block: on the stats
// rows the five labels and bars one under another 25 apart; on the accept row none; the title and
// its shadow in the titled mode, below the larger of the screen's and the usable area's tops; the
// locked notice only for a roster entry the level does not let the player take.
TEST_F(EntitySelectSetup, TheDrawShowsTheStatsTitleAndLockedNotice) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x6EB, "ONE"}, {0x6EC, "TWO"}, {0x5F6, "S0"}, {0x5F7, "S1"}, {0x5F8, "S2"},
                             {0x5F9, "S3"}, {0x5FA, "S4"}, {0x4D5, "LOCKED"}});
  constexpr uint32_t LABEL = 0xFFC4CAD0u, SHADOW = 0xFF000000u, BAR = 0xFF2CFF18u, NOTICE = 0xFFFFFFFFu;
  const EntitySelectData& data = front_end_flow_state().select;
  const uint32_t screen = open(0, {40, 60, 600, 440});
  ASSERT_NE(resolve_handle(screen), 0u);
  const auto drawn = [&] {
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
    return quads_between(from, d3d_device_record()->put);
  };
  const auto ys = [](const std::vector<Quad>& q, uint32_t colour, float x) {
    std::vector<float> y;
    for (const Quad& k : q)
      if (k.colour == colour && k.x >= x && k.x < x + 4.0f && (y.empty() || y.back() != k.y)) y.push_back(k.y);
    return y;
  };
  const auto count = [](const std::vector<Quad>& q, uint32_t colour) {
    return std::count_if(q.begin(), q.end(), [&](const Quad& k) { return k.colour == colour; });
  };
  guest_write<uint32_t>(CHOOSER_MODE_ADDR, 0);
  s(screen).row = 1;
  s(screen).roster_index = 2;
  std::vector<Quad> q = drawn();
  EXPECT_EQ(ys(q, BAR, 240.0f), (std::vector<float>{125, 150, 175, 200, 225}));
  const std::vector<float> labels = ys(q, LABEL, 120.0f);
  ASSERT_EQ(labels.size(), 5u);
  for (size_t i = 1; i < labels.size(); ++i) EXPECT_FLOAT_EQ(labels[i] - labels[0], 25.0f * i) << "label " << i;
  EXPECT_EQ(count(q, SHADOW), 0) << "no title outside the titled mode";
  const auto white = count(q, NOTICE);  // the elements' own white parts
  s(screen).row = 0;
  EXPECT_EQ(count(drawn(), BAR), 0);

  guest_write<uint32_t>(CHOOSER_MODE_ADDR, 4);
  q = drawn();
  const float ty = 60.0f + data.panel_margin_y + data.title_offset_y;  // the screen's top is the lower
  const std::vector<float> title = ys(q, LABEL, 465.0f), shadow = ys(q, SHADOW, 468.0f);
  ASSERT_FALSE(title.empty());
  ASSERT_FALSE(shadow.empty());
  EXPECT_FLOAT_EQ(shadow[0] - title[0], data.title_shadow_offset_y);
  const float glyph_drop = title[0] - ty;  // the font's own offset of its first glyph
  EXPECT_GE(glyph_drop, 0.0f);
  EXPECT_LT(glyph_drop, 20.0f);
  guest_write<uint32_t>(CHOOSER_MODE_ADDR, 0);

  // An entry of the wide roster on a level without it: the notice's block besides.
  s(screen).row = 1;
  s(screen).roster_index = 7;
  EXPECT_EQ(count(drawn(), NOTICE), white + 1);

  // The notice is centred in a 250 x 300 box at the bottom right of the safe area (off the origin
  // here): its one white block is the one the unlocked entry does not draw.
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{52, 44, 596, 436});
  s(screen).roster_index = 2;
  const std::vector<Quad> plain = drawn();
  s(screen).roster_index = 7;
  std::vector<Quad> notice;
  for (const Quad& k : drawn())
    if (k.colour == NOTICE &&
        std::none_of(plain.begin(), plain.end(), [&](const Quad& p) { return p.x == k.x && p.y == k.y; }))
      notice.push_back(k);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_GT(notice[0].x, 596.0f - 250.0f) << "left of the box";
  EXPECT_LT(notice[0].x, 596.0f - 125.0f) << "the text starts left of the box's centre";
  EXPECT_NEAR(notice[0].y, 436.0f - 150.0f, 20.0f) << "the text stands about the box's middle";
  // Exactly where the same text lands printed into that box at the labels' size.
  GuestStackFrame f;
  const uint32_t box = f.alloc<Rect>();
  guest_write(box, Rect{596 - 250, 436 - 300, 596, 436});
  text_set_param(15.0f);
  const uint32_t from = d3d_device_record()->put;
  text_print_wrapped(box, NOTICE, ui_text(0x4D5), 3, 0.0f);
  const std::vector<Quad> own = quads_between(from, d3d_device_record()->put);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(notice[0], own[0]);
  destroy_object(screen);
}

// The screen's handler acts only in the default state: in another state it gives no answer, so the
// dispatcher offers the message again in the default state and the update still runs (here a back
// press cancels the screen); a message it does not know is answered 0.
TEST_F(EntitySelectSetup, AMessageInAnotherStateIsHandledWhenOfferedAgainInTheDefaultState) {
  const uint32_t screen = open(0);
  ASSERT_NE(resolve_handle(screen), 0u);
  guest_ref<InstanceHeader>(handle_record(screen)).state = 3;
  s(screen).head.pad = 0xFFFFFFFFu;  // any pad
  set_player_port(0, 2);             // the first player's screen reads player one's pad alone
  pad_record_ref(2).pressed[PAD_B] = 1;
  EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0), 1u);
  pad_record_ref(2) = PadRecord{};
  set_player_port(0, 0);
  EXPECT_EQ(s(screen).cancelled, 1);
  // A message the screen does not know is answered 0, in any state.
  for (const int32_t state : {3, static_cast<int32_t>(DEFAULT_STATE)}) {
    guest_ref<InstanceHeader>(handle_record(screen)).state = state;
    EXPECT_EQ(send_message(MSG_LINK, 0, screen, 0, 0), 0u) << state;
  }
  destroy_object(screen);
}

// The tick raises the stat fade by 10 a step up to 255 and no further.
TEST_F(EntitySelectSetup, TheTickFadesTheStatsInOver26Steps) {
  const uint32_t screen = open(0);
  ASSERT_NE(resolve_handle(screen), 0u);
  const auto tick = [&] { manager13k_tick(handle_record(screen), resolve_handle(screen)); };
  for (int32_t step = 1; step <= 25; ++step) {
    tick();
    ASSERT_EQ(s(screen).fade, 10 * step);
  }
  tick();
  EXPECT_EQ(s(screen).fade, 255);
  tick();
  EXPECT_EQ(s(screen).fade, 255);
  destroy_object(screen);
}

// The second player's screen asks for a second controller at its tick while player one's pad is
// the only one in: a box of style 3 and kind 1, with no timeout, that every pad answers. With two pads in, with
// player one's pad out, or on the first player's screen, no box is raised.
TEST_F(EntitySelectSetup, TheSecondPlayersTickAsksForASecondControllerWhileOnlyPlayerOnesPadIsIn) {
  constexpr int32_t PLAYER_ONE_PORT = 2;
  view_test::serve_ui_text(SECOND_CONTROLLER_TEXT, "Connect a second controller");
  set_player_port(0, PLAYER_ONE_PORT);
  player_joined(0) = player_joined(1) = 0;  // no lost-controller prompt
  const struct {
    uint32_t player;
    std::vector<uint32_t> ports;  // the pads in
    bool asks;
  } cases[] = {{1, {2}, true}, {1, {2, 0}, false}, {1, {3}, false}, {0, {2}, false}, {1, {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << ", " << c.ports.size() << " pads");
    for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_device_table(k) = 0;
    for (const uint32_t k : c.ports) pad_device_table(k) = scripted_pad::make_handle();
    const uint32_t screen = open(c.player);
    ASSERT_NE(resolve_handle(screen), 0u);
    g_tick_boxes.clear();
    message_box_globals().frame_callback = answer_tick_box_routine_word();
    manager13k_tick(handle_record(screen), resolve_handle(screen));
    ASSERT_EQ(g_tick_boxes.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(g_tick_boxes[0].text, "Connect a second controller");
      EXPECT_EQ(g_tick_boxes[0].style, 3);
      EXPECT_EQ(g_tick_boxes[0].kind, 1);
      EXPECT_EQ(g_tick_boxes[0].pad, 0xFFFFFFFFu);
      EXPECT_EQ(g_tick_boxes[0].owner, 0u) << "the box has no owner screen";
      EXPECT_EQ(g_tick_boxes[0].timeout_ms, 0u) << "it waits for an answer";
    }
    EXPECT_EQ(s(screen).fade, 10) << "the fade steps either way";
    destroy_object(screen);
    update_all_objects();
  }
  for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_device_table(k) = 0;
  message_box_globals() = MessageBoxGlobals{};
}

// The reset puts both players back on roster entry 1 with appearance 2 and their class tables on
// that entry's class and the first row; the flow reads each player's remembered choices back, any
// index but 1 answering the first player's.
TEST_F(EntitySelectSetup, TheResetGivesBothPlayersTheDefaultChoice) {
  const EntitySelectData& data = front_end_flow_state().select;
  roster_choice(0) = 7, roster_choice(1) = 12;
  appearance_choice(0) = 5, appearance_choice(1) = 9;
  // The image's words: player one's choice, then player two's.
  EXPECT_EQ((std::array<int32_t, 4>{
                guest_read<int32_t>(ROSTER_CHOICE_ADDR), guest_read<int32_t>(ROSTER_CHOICE_ADDR + 4),
                guest_read<int32_t>(APPEARANCE_CHOICE_ADDR), guest_read<int32_t>(APPEARANCE_CHOICE_ADDR + 4)}),
            (std::array<int32_t, 4>{7, 12, 5, 9}));
  PlayerSpawnTables& t = guest_ref<PlayerSpawnTables>(player_spawn_tables());
  t = PlayerSpawnTables{{-5, -5}, {-5, -5}, {-5, -5}, {0, 0}};
  EXPECT_EQ(manager13k_table_value(1), 12u);
  EXPECT_EQ(manager13k_table_value(0), 7u);
  EXPECT_EQ(manager13k_table_value(3), 7u);
  EXPECT_EQ(manager13k_table_value_b(1), 9u);
  EXPECT_EQ(manager13k_table_value_b(2), 5u);
  manager13k_reset_tables();
  for (uint32_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(roster_choice(p), 1);
    EXPECT_EQ(appearance_choice(p), 2);
    EXPECT_EQ(t.class_override[p], data.entity_class[1]);
    EXPECT_EQ(t.family_a_argument[p], 2);
    EXPECT_EQ(t.start_mode[p], 0);
  }
}

// The two players' screens stand side by side in the class's pool. A screen set up again in the
// first one's slot clears its own fields only: the second player's screen, right after it, keeps
// every byte of its body.
TEST_F(EntitySelectSetup, ASetUpInAReusedSlotLeavesTheNextScreenAlone) {
  const uint32_t first = open(0), second = open(1);
  ASSERT_NE(resolve_handle(first), 0u);
  ASSERT_EQ(handle_index(second), handle_index(first) + 1);
  auto second_bytes = [&] {
    const uint8_t* at = g2h(resolve_handle(second));
    return std::vector<uint8_t>(at, at + sizeof(EntitySelectScreen));
  };
  destroy_object(first);
  message_clock_ms() = static_cast<uint32_t>(game_clock_ms()) - 16;  // the update lets the slot go
  update_all_objects();
  const std::vector<uint8_t> kept = second_bytes();
  const uint32_t again = open(0);
  ASSERT_EQ(handle_index(again), handle_index(first)) << "the first slot is reused";
  EXPECT_EQ(second_bytes(), kept);
  EXPECT_EQ(s(again).player, 0);
  destroy_object(again);
  destroy_object(second);
  update_all_objects();
}

// On a made screen a roster step, a jump by a row and an appearance step each put the new choice's
// text into its name box in the draw style the boxes are made with (2, centred), over a box whose
// text and style were changed before the press.
TEST_F(EntitySelectSetup, TheNameBoxesShowEachNewChoiceInTheirDrawStyle) {
  constexpr int32_t ROSTER_ROW = 1, APPEARANCE_ROW = 2;
  const EntitySelectData& data = front_end_flow_state().select;
  set_player_port(0, 0);
  const uint32_t screen = open(0);
  ASSERT_NE(resolve_handle(screen), 0u);
  TextElement& roster_name = guest_ref<TextElement>(resolve_handle(s(screen).roster_name_text));
  TextElement& appearance_name = guest_ref<TextElement>(resolve_handle(s(screen).appearance_name_text));
  const auto press = [screen](uint32_t channel) {
    pad_record_ref(0).pressed[channel] = 1;
    manager13k_process_pads(resolve_handle(screen), screen);
    pad_record_ref(0) = PadRecord{};
  };
  const struct {
    const char* what;
    int32_t row;
    uint32_t channel;
    int32_t roster_before, roster_after;
  } cases[] = {
      {"a roster step", ROSTER_ROW, PAD_DPAD_RIGHT, 2, 3},
      {"a jump by a row", ROSTER_ROW, PAD_X, 3, 8},
      {"an appearance step", APPEARANCE_ROW, PAD_DPAD_RIGHT, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s(screen).row = c.row;
    s(screen).roster_index = c.roster_before;
    s(screen).appearance_index = 1;
    for (TextElement* t : {&roster_name, &appearance_name}) t->text_index = -7, t->style = 0;
    press(c.channel);
    EXPECT_EQ(s(screen).roster_index, c.roster_after);
    if (c.row == ROSTER_ROW) {
      EXPECT_EQ(roster_name.text_index, 0x400 + c.roster_after);
      EXPECT_EQ(roster_name.style, 2);
    } else {
      EXPECT_NE(s(screen).appearance_index, 1);
      EXPECT_EQ(appearance_name.text_index, data.appearance_text[static_cast<uint32_t>(s(screen).appearance_index)]);
      EXPECT_EQ(appearance_name.style, 2);
      EXPECT_EQ(roster_name.text_index, -7) << "the roster's box is left alone";
    }
  }
  // The roster step also names the appearance kept (the jump does not touch its box).
  s(screen).row = ROSTER_ROW;
  s(screen).roster_index = 2;
  s(screen).appearance_index = 4;
  appearance_name.text_index = -7, appearance_name.style = 0;
  press(PAD_DPAD_LEFT);
  EXPECT_EQ(s(screen).roster_index, 1);
  EXPECT_EQ(appearance_name.text_index, data.appearance_text[4]);
  EXPECT_EQ(appearance_name.style, 2);
}

// The two class sprites are one block of the window's heap, kept while the window lasts and made
// again in the next window (a run's second window, the next test), never an address of the old one.
TEST_F(EntitySelectSetup, TheClassSpritesAreMadeAgainInANewWindow) {
  for (int window = 0; window < 2; ++window) {
    SCOPED_TRACE(window);
    const uint32_t banner = select_banner_sprite();
    ASSERT_NE(banner, 0u);
    EXPECT_EQ(banner % 4, 0u);
    EXPECT_EQ(select_banner_sprite(), banner);
    EXPECT_EQ(select_stat_bar_sprite(), banner + sizeof(SpriteRecord));
    const std::vector<uint8_t> zero(2 * sizeof(SpriteRecord), 0);
    EXPECT_EQ(std::memcmp(g2h(banner), zero.data(), zero.size()), 0);  // a fresh block: both sprites empty
    std::memset(g2h(banner), 0x5A, zero.size());
    if (window == 0) {
      TearDown();
      SetUp();
    }
  }
}

// With the heap exhausted the class sprites cannot be made: both sprite addresses are 0, and the
// next request once the heap gives memory again makes them.
TEST_F(EntitySelectSetup, WithoutHeapForTheClassSpritesBothAddressesAreZero) {
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  const uint32_t banner = select_banner_sprite(), stat_bar = select_stat_bar_sprite();
  set_guest_alloc_refusal(before);
  EXPECT_EQ(banner, 0u);
  EXPECT_EQ(stat_bar, 0u);
  ASSERT_NE(select_stat_bar_sprite(), 0u);
  EXPECT_EQ(select_stat_bar_sprite(), select_banner_sprite() + sizeof(SpriteRecord));
}

// The class load cuts the selection's banner from its sheet ("select"): the texels from (1, 220)
// to (255, 255), the right way round, the sprite as large as the cut.
TEST_F(EntitySelectSetup, TheClassLoadCutsTheBannerFromItsSheetTheRightWayRound) {
  screen_test::plant_sheets({{"select", 256, 512}});
  manager13k_class_load();
  const SpriteRecord& banner = guest_ref<SpriteRecord>(select_banner_sprite());
  EXPECT_NE(banner.texture, 0u);
  EXPECT_EQ(screen_test::texels(banner, 256, 512), (screen_test::Four{1, 220, 255, 255}));
  EXPECT_FLOAT_EQ(banner.width, 254.0f);
  EXPECT_FLOAT_EQ(banner.height, 35.0f);
  manager13k_class_unload();
}

int g_frames_before_refusal = 0;

// A stack frame the class load cannot have (the one for the sheet's name, or the one for the cut)
// leaves the banner without a texture, and nothing is stored through the frame it did not get.
TEST_F(EntitySelectSetup, WithoutStackForTheSheetsNameOrTheCutTheClassLoadLoadsNoBanner) {
  screen_test::plant_sheets({{"select", 256, 512}});
  for (const int refused : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "stack frame " << refused << " refused");
    const uint32_t banner = select_banner_sprite();
    ASSERT_NE(banner, 0u);
    guest_ref<SpriteRecord>(banner).texture = 0;
    fill_low_guest_page();
    g_frames_before_refusal = refused;
    const GuestAllocRefusal before = set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) {
      return kind == GuestAllocKind::StackFrame && --g_frames_before_refusal == 0;
    });
    manager13k_class_load();
    set_guest_alloc_refusal(before);
    EXPECT_EQ(guest_ref<SpriteRecord>(banner).texture, 0u);
    EXPECT_TRUE(low_guest_page_kept());
  }
  manager13k_class_unload();
}

}  // namespace
