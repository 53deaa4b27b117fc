// The synthetic title's image data: its runs of initialised bytes may replace one another only
// where a later run stands at the very address of an earlier one (a table taking a stand-in's
// place); a run that reaches into another's bytes from elsewhere would wipe data that other code
// reads (a table grown past its room, over the next constants of the image).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/entities/family_a/entity_family_a.h"
#include "tools/title_image.h"

namespace {

TEST(TitleImage, NoRunReachesIntoAnotherRunFromAnotherAddress) {
  struct Run {
    uint32_t begin, end;
    size_t list;
  };
  std::vector<Run> runs;
  const auto lists = title_image_runs();
  for (size_t l = 0; l < lists.size(); ++l)
    for (const ImageBytes& b : lists[l])
      runs.push_back({b.address, b.address + static_cast<uint32_t>(b.bytes.size()), l});
  std::string overlaps;
  for (size_t i = 0; i < runs.size(); ++i)
    for (size_t j = i + 1; j < runs.size(); ++j) {
      const Run& a = runs[i];
      const Run& b = runs[j];
      if (a.begin < b.end && b.begin < a.end && a.begin != b.begin) {
        char line[96];
        std::snprintf(line, sizeof line, "\n  0x%06X..0x%06X (list %zu) and 0x%06X..0x%06X (list %zu)", a.begin, a.end,
                      a.list, b.begin, b.end, b.list);
        overlaps += line;
      }
    }
  EXPECT_TRUE(overlaps.empty()) << "runs that overlap from different addresses:" << overlaps;
}

// The folder's family-A mark table marks exactly the classes the players' family has a class row
// for (class 0, 26 to 29 and 56 to 63), the ones whose material variant the table dispatch can
// apply: a class it left out would lose its player's look, a class it added would be dispatched to
// no row.
TEST(TitleImage, TheFamilyAMarkTableMarksTheClassesOfThePlayersFamily) {
  for (uint32_t cls = 0; cls < title_gameplay::SPAWN_FAMILY_A_MARK.size(); ++cls)
    EXPECT_EQ(title_gameplay::SPAWN_FAMILY_A_MARK[cls] != 0, family_a_class_row(cls) != nullptr) << cls;
}

}  // namespace
