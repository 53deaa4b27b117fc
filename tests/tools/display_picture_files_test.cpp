// The in-game display's pictures of the synthetic game folder: every picture the display loads is
// painted (a name added to the display's list without a painting would leave its sprites
// invisible in the program), and the folder gets one file for each.
#include <gtest/gtest.h>

#include <algorithm>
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

// The pieces the display stretches along their rows, each to a gauge's load height, to about the
// hit-point gauge's middle in a level and to more than a fill's upper segment holds: the frames'
// middles on the display's sheet (the gauges) and the frame sheet (the shield gauge, the status
// bar's body), and the fills' upper segments. Filtered, each pixel of a stretch blends the two
// rows nearest its sample point; it must come out as it would if the rows past the cut's ends
// were the cut's end rows (clear rows there faded the stretch's ends to dark).
TEST(DisplayPictureFiles, TheStretchedGaugePiecesShowOnlyTheirOwnColours) {
  struct Stretched {
    const char* sheet;
    int left, top, right, bottom;
  };
  const Stretched cuts[] = {
      {title_screens::HUD_TEXTURE, 8, 16, 22, 24}, {title_screens::HUD_TEXTURE, 24, 16, 40, 24},
      {DISPLAY_FRAME_TEXTURE, 8, 16, 22, 24},      {GAUGE_FILL_TEXTURE, 13, 16, 24, 147},
      {GAUGE_FILL_TEXTURE, 38, 16, 50, 147},
  };
  const auto channel = [](uint32_t v, int k) { return static_cast<double>(v >> (8 * k) & 0xFF); };
  for (const Stretched& k : cuts) {
    const std::optional<Canvas> c = display_picture(k.sheet);
    ASSERT_TRUE(c.has_value()) << k.sheet;
    const auto texel = [&](int x, int row) { return c->at(static_cast<uint32_t>(x), static_cast<uint32_t>(row)); };
    int wrong = 0;
    for (int length : {75, 120, 240})
      for (int y = 0; y < length; ++y) {
        const double v = k.top + (y + 0.5) * (k.bottom - k.top) / length - 0.5;
        const int v0 = static_cast<int>(std::floor(v));
        const double f = v - v0;
        const int own0 = std::clamp(v0, k.top, k.bottom - 1), own1 = std::clamp(v0 + 1, k.top, k.bottom - 1);
        for (int x = k.left; x < k.right; ++x)
          for (int ch = 0; ch < 4; ++ch) {
            const double shown = channel(texel(x, v0), ch) * (1 - f) + channel(texel(x, v0 + 1), ch) * f;
            const double own = channel(texel(x, own0), ch) * (1 - f) + channel(texel(x, own1), ch) * f;
            if (std::abs(shown - own) > 1.0) {
              if (++wrong <= 3)
                ADD_FAILURE() << k.sheet << " cut from row " << k.top << " column " << x << ": pixel " << y << " of "
                              << length << ", channel " << ch;
              break;
            }
          }
      }
    EXPECT_EQ(wrong, 0) << k.sheet << " cut (" << k.left << ", " << k.top << ")";
  }
}

}  // namespace
