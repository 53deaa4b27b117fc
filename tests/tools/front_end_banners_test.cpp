// The front end's banners as the synthetic game folder paints them: each banner's words stand
// whole on its strip, centred across it (a line too wide for the strip at the big size is drawn at
// the smaller one, where it would otherwise lose its first and last letters to the cut).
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

}  // namespace
