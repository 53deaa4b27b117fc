// The synthetic title's image data: its runs of initialised bytes may replace one another only
// where a later run stands at the very address of an earlier one (a table taking a stand-in's
// place); a run that reaches into another's bytes from elsewhere would wipe data that other code
// reads (a table grown past its room, over the next constants of the image).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

}  // namespace
