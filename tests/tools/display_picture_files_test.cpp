// The in-game display's pictures of the synthetic game folder: every picture the display loads is
// painted (a name added to the display's list without a painting would leave its sprites
// invisible in the program), and the folder gets one file for each.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/screens/elements/screen_elements_constants.h"
#include "tools/display_pictures.h"
#include "tools/front_end_content.h"

namespace {

size_t visible_texels(const Canvas& c) {
  size_t n = 0;
  for (uint32_t v : c.pixels()) n += (v >> 24) != 0;
  return n;
}

TEST(DisplayPictureFiles, EveryPictureTheDisplayLoadsIsPaintedAndWritten) {
  std::vector<const char*> names{title_screens::HUD_TEXTURE};
  for (const DisplayPicture& p : DISPLAY_PICTURES) names.push_back(p.name);
  std::set<std::string> expected;
  for (const char* name : names) {
    expected.insert("media/pak/" + std::string(name) + ".txr");
    const std::optional<Canvas> c = display_picture(name);
    ASSERT_TRUE(c.has_value()) << name;
    EXPECT_EQ(c->width(), DISPLAY_PICTURE_SIZE) << name;
    // Some of it drawn, most of it clear round the cuts.
    EXPECT_GT(visible_texels(*c), 30u) << name;
    EXPECT_LT(visible_texels(*c), c->pixels().size() / 2) << name;
  }
  std::set<std::string> written;
  for (const GameFolderFile& f : display_picture_files()) {
    EXPECT_FALSE(f.bytes.empty()) << f.path;
    written.insert(f.path);
  }
  EXPECT_EQ(written, expected);
  EXPECT_FALSE(display_picture("hud_no_such_picture").has_value());
}

// The subtitle strip's middle (texels 23 and 24 of rows 4 to 121) is stretched to the strip's
// width, 330 pixels, and the graphics chip filters it: each pixel blends the two columns nearest
// its sample point, so the stretch's first and last pixels reach into the columns beside the cut.
// Every pixel of every row must come out as the cut's own colour in that row (a clear column beside
// it faded the rim and the band to dark over the stretch's last half texel).
TEST(DisplayPictureFiles, TheSubtitleStripsStretchedMiddleShowsOnlyItsOwnColours) {
  const std::optional<Canvas> c = display_picture(SUBTITLE_STRIP_TEXTURE);
  ASSERT_TRUE(c.has_value());
  constexpr int LEFT = 23, RIGHT = 25, TOP = 4, BOTTOM = 122, WIDTH = 330;
  const auto channel = [](uint32_t v, int k) { return static_cast<double>(v >> (8 * k) & 0xFF); };
  int wrong = 0;
  for (int y = TOP; y < BOTTOM; ++y) {
    const uint32_t own = c->at(LEFT, static_cast<uint32_t>(y));
    ASSERT_EQ(own, c->at(RIGHT - 1, static_cast<uint32_t>(y))) << "row " << y;
    for (int x = 0; x < WIDTH; ++x) {
      const double u = LEFT + (x + 0.5) * (RIGHT - LEFT) / WIDTH - 0.5;
      const int u0 = static_cast<int>(std::floor(u));
      const double f = u - u0;
      const uint32_t a = c->at(static_cast<uint32_t>(u0), static_cast<uint32_t>(y));
      const uint32_t b = c->at(static_cast<uint32_t>(u0 + 1), static_cast<uint32_t>(y));
      for (int k = 0; k < 4; ++k)
        if (std::abs(channel(a, k) * (1 - f) + channel(b, k) * f - channel(own, k)) > 1.0) {
          if (++wrong <= 3) ADD_FAILURE() << "row " << y << " pixel " << x << " channel " << k;
          break;
        }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
