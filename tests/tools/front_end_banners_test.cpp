// The front end's banners as the synthetic game folder paints them: each banner's words stand
// whole on its strip, centred across it (a line too wide for the strip at the big size is drawn at
// the smaller one, where it would otherwise lose its first and last letters to the cut); the
// controls page's picture holds the strip its title stands on, the selector bar's the strip the
// chooser's caption stands on, and the menus' panel hides what lies behind it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/front_end_content.h"

namespace {

TEST(FrontEndBanners, EachBannersWordsStandWholeAndCentredOnItsStrip) {
  for (const FrontEndBanner& b : FRONT_END_BANNERS) {
    FrontEndBanner bare = b;
    bare.words = "";
    const Canvas with = front_end_banner(b), without = front_end_banner(bare);
    // The columns the words change, against the same strip without them.
    int first = -1, last = -1;
    for (uint32_t y = 0; y < with.height(); ++y)
      for (uint32_t x = 0; x < with.width(); ++x)
        if (with.at(x, y) != without.at(x, y)) {
          if (first < 0 || static_cast<int>(x) < first) first = static_cast<int>(x);
          if (static_cast<int>(x) > last) last = static_cast<int>(x);
        }
    ASSERT_GE(first, 0) << b.picture << ": no words drawn";
    // Inside the strip's frame, and as wide as the whole line at one of the two sizes.
    EXPECT_GT(first, b.left + 1) << b.picture;
    EXPECT_LT(last, b.right - 1) << b.picture;
    const int span = last - first + 1;
    EXPECT_TRUE(span == Canvas::text_width(b.words, 4) || span == Canvas::text_width(b.words, 3))
        << b.picture << ": the words span " << span << " columns";
    // Centred within the rounding of a cut whose right edge is its last column or the one past it.
    EXPECT_LE(std::abs((first - b.left) - (b.right - last)), 2) << b.picture << ": not centred";
  }
}

// The controls page draws its picture 350 pixels wide from its own top left and its title over
// the picture's top rows: the title's words from 20 pixels in, 106 wide and 18 high (CONTROLS at
// size 18). Every texel under them is the strip's opaque blue, the same on each row and darker
// down the strip, with the words' ink none of the picture's own.
TEST(FrontEndBanners, TheControlsPicturesTitleStripLiesUnderTheTitlesWords) {
  const Canvas c = legend_picture();
  constexpr double TEXELS_PER_PIXEL = 256.0 / 350.0;
  const uint32_t left = static_cast<uint32_t>(20 * TEXELS_PER_PIXEL),
                 right = static_cast<uint32_t>(126 * TEXELS_PER_PIXEL) + 1;
  uint32_t above = 0;
  for (uint32_t y = 0; y < 19; ++y) {
    const uint32_t row = c.at(left, y);
    EXPECT_EQ(row >> 24, 0xFFu) << "row " << y;
    EXPECT_GT(static_cast<int>(row & 0xFF), static_cast<int>(row >> 16 & 0xFF) + 30) << "row " << y << ": not blue";
    if (y) {
      EXPECT_LE(row & 0xFF, above & 0xFF) << "row " << y << ": lighter than the row above";
    }
    above = row;
    for (uint32_t x = left; x < right; ++x) ASSERT_EQ(c.at(x, y), row) << x << ", " << y;
  }
  // A strip, not a fill of the picture's top: clear again beside it and below it.
  EXPECT_EQ(c.at(right + 40, 4) >> 24, 0u);
  EXPECT_EQ(c.at(left, 30) >> 24, 0u);
}

// The selector bar draws its cell (61, 1)-(255, 41) 162 pixels wide (and mirrored beside it) from
// 16 pixels into its screen, and the chooser centres its caption between 79 and 289 pixels in, 13
// to 31 rows down (the shadow's 2 included): every texel under the words, texels 136 to 255 of rows
// 14 to 32, is opaque and dark, darker down the strip, so that the light words (0xC4CAD0) stand off
// it whatever lies behind the bar; above the strip the bar is clear.
TEST(FrontEndBanners, TheSelectorBarsStripLiesUnderTheCaptionsWords) {
  const Canvas c = selector_bar_sheet();
  const auto luminance = [](uint32_t p) {
    return 0.299 * (p >> 16 & 0xFF) + 0.587 * (p >> 8 & 0xFF) + 0.114 * (p & 0xFF);
  };
  constexpr double WORDS_LUMINANCE = 0.299 * 0xC4 + 0.587 * 0xCA + 0.114 * 0xD0;
  double above = 255.0;
  for (uint32_t y = 14; y <= 32; ++y) {
    for (uint32_t x = 136; x < 256; ++x) {
      ASSERT_EQ(c.at(x, y) >> 24, 0xFFu) << x << ", " << y;
      ASSERT_LT(luminance(c.at(x, y)), WORDS_LUMINANCE - 100) << x << ", " << y;
    }
    EXPECT_LE(luminance(c.at(200, y)), above) << "row " << y << ": lighter than the row above";
    above = luminance(c.at(200, y));
  }
  for (uint32_t x = 61; x < 256; ++x) EXPECT_EQ(c.at(x, 4) >> 24, 0u) << x;
}

// The plain box of the panels' sheet, (0, 82)-(48, 127), that every framed panel cuts its corners,
// edges and middle from: opaque wherever it is drawn (its cut corners clear), so that nothing
// behind a pause page, such as the player's entity in the level under it, shows on the page.
TEST(FrontEndBanners, TheMenusPanelHidesWhatLiesBehindIt) {
  const Canvas c = panel_sheet();
  uint32_t drawn = 0;
  for (uint32_t y = 82; y < 127; ++y)
    for (uint32_t x = 0; x < 48; ++x) {
      const uint32_t alpha = c.at(x, y) >> 24;
      if (!alpha) continue;
      ++drawn;
      ASSERT_EQ(alpha, 0xFFu) << x << ", " << y;
    }
  EXPECT_GT(drawn, 48u * 45u * 9 / 10);  // all but the four small cut corners
  EXPECT_EQ(c.at(0, 82) >> 24, 0u);
}

}  // namespace
