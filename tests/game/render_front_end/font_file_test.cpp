// The font file test: a name on the game's drive that opens gives 1, one that does not gives 0.
#include <gtest/gtest.h>

#include "game/render_front_end/text.h"
#include "tests/game/system_library/system_library_fixture.h"

namespace {

class FontFile : public SystemLibraryTest {};

TEST_F(FontFile, ExistsOnlyWhenItOpens) {
  EXPECT_EQ(font_file_exists(text("media\\Data.bin")), 1u);
  EXPECT_EQ(font_file_exists(text("media\\Missing.bin")), 0u);
  EXPECT_EQ(font_file_exists(text("media")), 0u);  // a folder is no font file
  EXPECT_EQ(font_file_exists(0), 0u);
}

}  // namespace
