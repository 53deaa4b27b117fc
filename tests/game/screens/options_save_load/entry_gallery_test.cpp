// The entry gallery opened over a progress record with some ranks: its list holds the 18 entry
// names (entry 5 and 15 with their own texts) with the icons lit by rank, the header bar names the
// highest level without arrows or icons, the card follows the list's selection only when it
// changes, and B or BACK (on any port for a negative pad) leaves without updating the list.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/subsystems.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/math/screen_safe_rect.h"
#include "game/render_front_end/draw_records.h"
#include "game/scene_objects/render_view_record.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/options_save_load/save_list_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace {

class EntryGallery : public SaveListTest {
 protected:
  void SetUp() override {
    SaveListTest::SetUp();
    progress_record() = GameProgressRecord{};
    for (int32_t n = 0; n < GALLERY_ENTRIES; ++n) progress_record().ranks[n] = static_cast<uint16_t>(1 + n % 3);
    progress_record().ranks[2] = progress_record().ranks[7] = 0;
    progress_record().max_level = 3;
    view_test::serve_ui_texts({{0x5AF, "Level three"}, {0x5AC, "Level none"}});
  }
  void open_gallery(int32_t port) {
    gallery_ = open(ENTRY_GALLERY_CLASS, port);
    ASSERT_NE(resolve_handle(gallery_), 0u);
  }
  const EntryGalleryScreen& g() const { return guest_ref<EntryGalleryScreen>(resolve_handle(gallery_)); }
  const ListBoxScreen& list() const { return guest_ref<ListBoxScreen>(resolve_handle(g().list)); }
  int32_t card_entry() const { return guest_ref<EntryCardScreen>(resolve_handle(g().card_panel)).entry; }
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 1) { MenuPageTest::press(gallery_, channels, port, 600); }
  uint32_t gallery_ = 0;
};

TEST_F(EntryGallery, TheListShowsEveryEntryWithItsIconLitByRank) {
  open_gallery(1);
  ASSERT_EQ(list().count, GALLERY_ENTRIES);
  EXPECT_EQ(listbox_selected(g().list), 0);  // the list opens on the first entry, as the card does
  EXPECT_EQ(card_entry(), 0);
  const int32_t want_text[GALLERY_ENTRIES] = {0x516, 0x517, 0x518, 0x519, 0x51A, 0x514, 0x51C, 0x51D, 0x51E,
                                              0x51F, 0x520, 0x521, 0x522, 0x523, 0x524, 0x51B, 0x526, 0x527};
  for (int32_t n = 0; n < GALLERY_ENTRIES; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(static_cast<int32_t>(list().item_text[n]), want_text[n]);
    const uint32_t icon = screen29_icon_sprite(n);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(list().item_a[n], icon);
    EXPECT_EQ(list().item_b[n], 0u);
    EXPECT_EQ(guest_ref<SpriteRecord>(icon).colour_top_left, n == 2 || n == 7 ? 0xDD000000u : 0xFFFFFFFFu);
  }
  // The shown rows carry their icons from the first layout on.
  for (int32_t r = 0; r < 3; ++r)
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(list().rows[r])).icon, screen29_icon_sprite(r)) << r;
  const SelectorBarScreen& bar = guest_ref<SelectorBarScreen>(resolve_handle(g().header_panel));
  EXPECT_EQ(bar.active | bar.left_arrow | bar.right_arrow, 0);
  const uint32_t text = ui_text(static_cast<uint32_t>(element_word_40(bar.label)));
  ASSERT_NE(text, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(text)), "Level three");
  // The bar sits on the list, 66 pixels wider.
  EXPECT_EQ(bar.bar_rect[3], guest_ref<ScreenObject>(resolve_handle(g().list)).rect.top);
  EXPECT_EQ(bar.bar_rect[2] - bar.bar_rect[0], 420);
  // Over a gallery at the origin: the bar 6 left of it and 58 down, 24 high; the list under it.
  const Rect bar_rect = guest_ref<ScreenObject>(resolve_handle(g().header_panel)).rect;
  EXPECT_EQ((std::array<int32_t, 4>{bar_rect.left, bar_rect.top, bar_rect.right, bar_rect.bottom}),
            (std::array<int32_t, 4>{-6, 58, 414, 82}));
  EXPECT_EQ((std::array<int32_t, 4>{list().frame_left, list().frame_top, list().frame_width, list().frame_height}),
            (std::array<int32_t, 4>{-6, 82, 354, 286}));
}

// Over a gallery away from the origin the sub-screens follow its corner: the header bar 6 left
// and 58 down, 420 by 24; the list box's rectangle and frame 6 left and 82 down, 354 by 286.
TEST_F(EntryGallery, TheBarAndListFollowTheGallerysCorner) {
  gallery_ = open(ENTRY_GALLERY_CLASS, 1, Rect{40, 30, 600, 450});
  ASSERT_NE(resolve_handle(gallery_), 0u);
  const Rect r = g().head.rect;
  ASSERT_NE(r.left, 0);
  ASSERT_NE(r.top, 0);
  const auto corners = [](const Rect& b) { return std::array<int32_t, 4>{b.left, b.top, b.right, b.bottom}; };
  EXPECT_EQ(corners(guest_ref<ScreenObject>(resolve_handle(g().header_panel)).rect),
            (std::array<int32_t, 4>{r.left - 6, r.top + 58, r.left + 414, r.top + 82}));
  EXPECT_EQ(corners(guest_ref<ScreenObject>(resolve_handle(g().list)).rect),
            (std::array<int32_t, 4>{r.left - 6, r.top + 82, r.left + 348, r.top + 368}));
  EXPECT_EQ((std::array<int32_t, 4>{list().frame_left, list().frame_top, list().frame_width, list().frame_height}),
            (std::array<int32_t, 4>{r.left - 6, r.top + 82, 354, 286}));
  // The list box's view is made over the same rectangle.
  const int32_t* viewport = render_view_at(list().head.view).viewport;
  EXPECT_EQ((std::array<int32_t, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
            (std::array<int32_t, 4>{r.left - 6, r.top + 82, r.left + 348, r.top + 368}));
}

// The card's and the header bar's records carry no scaling flags: with a usable area away from the
// screen's corner, they still stand where the gallery puts them.
TEST_F(EntryGallery, TheCardAndTheBarAreNotAnchoredToTheUsableArea) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{10, 20, 630, 470});
  gallery_ = open(ENTRY_GALLERY_CLASS, 1, Rect{40, 30, 600, 450});
  ASSERT_NE(resolve_handle(gallery_), 0u);
  const auto corners = [](uint32_t screen) {
    const Rect& b = guest_ref<ScreenObject>(resolve_handle(screen)).rect;
    return std::array<int32_t, 4>{b.left, b.top, b.right, b.bottom};
  };
  EXPECT_EQ(corners(g().card_panel), (std::array<int32_t, 4>{40, 30, 600, 450}));
  EXPECT_EQ(corners(g().header_panel), (std::array<int32_t, 4>{34, 88, 454, 112}));
}

// The class load cuts entry n's icon from the n-th 64-pixel cell of the icon sheet, six to a row,
// into the class's own block of sprites (the icons in entry order, then the title).
TEST_F(EntryGallery, TheClassLoadCutsEachIconFromItsCellIntoTheClassBlock) {
  using screen_test::Four;
  screen_test::plant_sheets({{"galleryicons", 512, 256}, {"gallerytitle", 256, 64}});
  screen29_class_load();
  const uint32_t block = options_save_load_state().gallery_block;
  ASSERT_NE(block, 0u);
  const std::pair<int32_t, Four> cases[] = {
      {0, {0, 0, 64, 64}}, {1, {64, 0, 128, 64}}, {7, {64, 64, 128, 128}}, {17, {320, 128, 384, 192}}};
  for (const auto& [n, cell] : cases) {
    SCOPED_TRACE(n);
    const uint32_t icon = screen29_icon_sprite(n);
    EXPECT_EQ(icon, block + static_cast<uint32_t>(n) * sizeof(SpriteRecord));  // inside the block, in order
    EXPECT_EQ(guest_ref<SpriteRecord>(icon).texture, 0x10000u);
    EXPECT_EQ(screen_test::texels(guest_ref<SpriteRecord>(icon), 512, 256), cell);
  }
  const SpriteRecord title = guest_read<SpriteRecord>(block + GALLERY_ENTRIES * sizeof(SpriteRecord));
  EXPECT_EQ(title.texture, 0x10001u);
  EXPECT_EQ(screen_test::texels(title, 256, 64), (Four{0, 0, 255, 31}));
  EXPECT_EQ(screen29_icon_sprite(GALLERY_ENTRIES), 0u);
  EXPECT_EQ(screen29_icon_sprite(-1), 0u);
}

TEST_F(EntryGallery, TheCardFollowsTheSelectionAndBackLeaves) {
  open_gallery(-1);
  EXPECT_EQ(card_entry(), 0);
  EXPECT_EQ(entry_gallery_back_requested(gallery_), 0u) << "a new gallery has not asked to leave";
  press({PAD_DPAD_DOWN}, 2);
  EXPECT_EQ(g().shown_entry, 1);
  EXPECT_EQ(card_entry(), 1);
  EXPECT_EQ(entry_gallery_back_requested(gallery_), 0u) << "a move is no leave";
  // Another entry shown on the card by hand stays while the selection does not move.
  screen30_set_entry(g().card_panel, 6);
  press({});
  EXPECT_EQ(card_entry(), 6);
  // B with a move in the same frame: the screen leaves (it is no longer the active screen), the
  // list does not move, the card stays.
  ASSERT_NE(g().head.flags & SCREEN_ACTIVE, 0u);
  press({PAD_B, PAD_DPAD_DOWN}, 3);
  EXPECT_EQ(entry_gallery_back_requested(gallery_), 1u);
  EXPECT_EQ(g().head.flags & SCREEN_ACTIVE, 0u);
  EXPECT_EQ(listbox_selected(g().list), 1);
  EXPECT_EQ(card_entry(), 6);
  EXPECT_EQ(sound_requests().back, 1u);
}

// Destroying the gallery takes its card, its header bar and its list along.
TEST_F(EntryGallery, DestroyingTheGalleryDestroysItsThreeSubScreens) {
  open_gallery(1);
  const uint32_t subs[3] = {g().card_panel, g().header_panel, g().list};
  for (const uint32_t sub : subs) ASSERT_NE(resolve_handle(sub), 0u);
  destroy_object(gallery_);
  EXPECT_EQ(resolve_handle(gallery_), 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(resolve_handle(subs[i]), 0u) << i;
}

// The draw puts the title (the sprite after the icons in the class's block) centred across the
// usable screen, 20 below its top: 120 wide over {32, 24, 608, 456} at (260, 44). The unload
// lets the icons' and the title's textures go.
TEST_F(EntryGallery, TheTitleIsCentredAcrossTheUsableScreen) {
  open_gallery(1);
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{32, 24, 608, 456});
  const uint32_t block = options_save_load_state().gallery_block;
  ASSERT_NE(block, 0u);
  SpriteRecord& title = guest_ref<SpriteRecord>(block + GALLERY_ENTRIES * sizeof(SpriteRecord));
  title = SpriteRecord{};
  title.width = 120;
  title.height = 30;
  title.scale = 1;
  title.colour_top_left = title.colour_top_right = title.colour_bottom_left = title.colour_bottom_right = 0xFF123456u;
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, gallery_, 0, 0);
  std::vector<Quad> found;
  for (const Quad& q : quads_between(from, d3d_device_record()->put))
    if (q.colour == 0xFF123456u) found.push_back(q);
  EXPECT_EQ(found, (std::vector<Quad>{{260.0f, 44.0f, 0xFF123456u}}));
  title.texture = 0x10005;
  guest_ref<SpriteRecord>(screen29_icon_sprite(4)).texture = 0x10004;
  screen29_class_unload();
  EXPECT_EQ(title.texture, 0u);
  EXPECT_EQ(guest_ref<SpriteRecord>(screen29_icon_sprite(4)).texture, 0u);
}

// When the class block could not be had, the class load cuts nothing and the draw shows no title:
// no sprite is read from a null block, and the unload has nothing to let go.
TEST_F(EntryGallery, WithoutItsClassBlockTheGalleryDrawsNoTitle) {
  open_gallery(1);
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{32, 24, 608, 456});
  screen29_class_unload();
  options_save_load_state().gallery_block = 0;  // as if the first load had been refused its block
  {
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::Heap);
    screen29_class_load();
    EXPECT_EQ(refuse.failed(), 1u);
  }
  ASSERT_EQ(options_save_load_state().gallery_block, 0u);
  EXPECT_EQ(screen29_icon_sprite(0), 0u);
  // A visible sprite planted just past address 0 shows a draw that took a null block's title.
  SpriteRecord planted{};
  planted.width = 120;
  planted.height = 30;
  planted.scale = 1;
  planted.colour_top_left = planted.colour_top_right = planted.colour_bottom_left = planted.colour_bottom_right =
      0xFF654321u;
  guest_write(1, planted);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, gallery_, 0, 0);
  const std::vector<Quad> drawn = quads_between(from, d3d_device_record()->put);
  fill_low_guest_page();
  EXPECT_FALSE(drawn.empty());  // the sub-screens still draw
  for (const Quad& q : drawn) EXPECT_NE(q.colour, 0xFF654321u) << q.x << ", " << q.y;
  screen29_class_unload();
}

}  // namespace
