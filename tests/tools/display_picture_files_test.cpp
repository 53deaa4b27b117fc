// The in-game display's pictures of the synthetic game folder: every picture the display loads is
// painted (a name added to the display's list without a painting would leave its sprites
// invisible in the program), and the folder gets one file for each.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

}  // namespace
