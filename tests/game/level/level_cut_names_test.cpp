// A level file cut short inside one of its music names: the name the file holds only part of is
// read as no name, so the music is looked up by the level's own name, never by the piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/level/level.h"
#include "game/level/level_constants.h"
#include "game/level/level_routines.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_type_extras.h"

namespace {

class LevelCutNames : public world_test::WorldTest {
 protected:
  LevelRecord& record(uint32_t level) { return guest_ref<LevelRecord>(resource_record(level)); }
  // The level `l` written whole, then its record cut `keep` bytes into the field holding `name`,
  // put under the level's own path.
  static void put_cut(const level::Level& l, const std::string& name, size_t keep) {
    LevelStreamWriter whole;
    whole.header(res_test::P_SIGNATURE);
    level::write_level_record(whole, l);
    const std::vector<uint8_t>& all = whole.data();
    const auto at = std::search(all.begin(), all.end(), name.begin(), name.end());
    ASSERT_NE(at, all.end());
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(level::LEVEL_TYPE, l.name, l.version);
    const size_t cut = static_cast<size_t>(at - all.begin()) + keep;
    w.bytes(all.data() + w.size(), cut - w.size());
    w.end_record(r);
    w.trailer();
    res_test::put_file(level::package_path(l.name), w.data());
  }
};

// A whole file loads its three names as written and streams the music its music name names. A
// file cut 1 or 9 bytes into the music name (or, with the alternate music flag set, into the
// alternate name) fails to load, and the music its load looked up is the level's own name's, never
// one named by the piece of the name the file held.
TEST_F(LevelCutNames, AMusicNameTheFileEndsInsideNamesNoMusic) {
  level::Level l;
  l.name = "cutnames";
  l.music_name = "music_of_the_marsh";
  l.extra_name = "extra_of_the_marsh";
  l.alt_music_name = "night_over_the_marsh";
  for (const char* music : {"cutnames", "music_of_the_marsh", "m", "music_of_", "n", "night_ove"})
    res_test::put_file(level::music_path(music), level::music_package(music));
  res_test::put_file(level::package_path(l.name), level::package(l));
  uint32_t level = find_or_load_resource(LEVEL_TYPE, text(l.name));
  ASSERT_NE(level, 0u);
  EXPECT_STREQ(record(level).music_name, "music_of_the_marsh");
  EXPECT_STREQ(record(level).extra_name, "extra_of_the_marsh");
  EXPECT_STREQ(record(level).alt_music_name, "night_over_the_marsh");
  ASSERT_NE(level_music(), 0u);
  EXPECT_EQ(name_of(level_music()), "music_of_the_marsh");
  level_release();
  release_resource(level);
  update_timed_resources();
  struct Case {
    const char* name;
    uint32_t alternate;
  };
  for (const Case c : {Case{"music_of_the_marsh", 0}, Case{"night_over_the_marsh", 1}})
    for (const size_t keep : {size_t{1}, size_t{9}}) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(keep));
      guest_write<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR, c.alternate);
      put_cut(l, c.name, keep);
      EXPECT_EQ(find_or_load_resource(LEVEL_TYPE, text(l.name)), 0u);
      ASSERT_NE(level_music(), 0u);
      EXPECT_EQ(name_of(level_music()), "cutnames");
      level_release();
      update_timed_resources();
    }
  guest_write<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR, 0);
}

}  // namespace
