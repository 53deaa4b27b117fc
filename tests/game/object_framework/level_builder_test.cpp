// The level builder's records against the byte counts their descriptions give: the level
// record's rows by version, the level script's event blocks by group version, and the unit
// template records by template version. (The records are also read back through their readers:
// level_world_test, terrain_object_record_test, level_load_test, level_script_object_test.)
#include "tests/support/level_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Bytes of a record's body: from after the record's end word to the end of the stream.
size_t body_bytes(const LevelStreamWriter& w, size_t end_token) { return w.size() - (end_token + 4); }
uint32_t word_at(const LevelStreamWriter& w, size_t at) {
  uint32_t v;
  std::memcpy(&v, w.data().data() + at, 4);
  return v;
}

TEST(LevelBuilder, TheLevelRecordHasTheRowsOfItsVersion) {
  // Words of the rows present at each version (the root entry, absent, is one word).
  struct Case {
    uint32_t version;
    size_t words;
  };
  const size_t base = 4 + 5 + 3 + 3 + 1 + 1;  // rows 2, 5, 6, 7, 8 and the root entry
  const Case cases[] = {
      {0, base},
      {1, base + 6},                                                 // the world box
      {4, base + 6 + 1 + 1 + 1},                                     // fog on, motion factor flag, embedded entry
      {5, base + 6 + 1 + 1 + 1 + 32},                                // the class rows
      {9, base + 1 + 4 + 4 + 6 + 1 + 1 + 32 + 1 + 1},                // light direction, colour, aux value, music track
      {12, base + 1 + 4 + 4 + 6 + 1 + 1 + 32 + 1 + 1 + 2 + 1 + 16},  // select values, element value, music name
      {15, base + 1 + 4 + 4 + 6 + 1 + 1 + 32 + 1 + 1 + 2 + 1 + 1 + 3 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    level::Level l;
    l.version = c.version;
    l.class_rows = {{11, 2}, {1, 0}};
    LevelStreamWriter w;
    level::write_level_record(w, l);
    // The record's header is that of any package record; its body follows the end word.
    LevelStreamWriter header;
    const size_t token = header.begin_record(level::LEVEL_TYPE, l.name, c.version);
    EXPECT_EQ(body_bytes(w, token), 4 * c.words);
    if (c.version >= 8) {
      // The class rows follow the embedded entry, the three light blocks, fog and projection,
      // the two vectors and the scalar, the box, fog on and the motion factor flag.
      const size_t rows = token + 4 + 4 * (1 + 4 + 4 + 4 + 5 + 3 + 3 + 1 + 6 + 1 + 1);
      EXPECT_EQ(word_at(w, rows), 11u << 16 | 2u);
      EXPECT_EQ(word_at(w, rows + 4), 1u << 16);
      EXPECT_EQ(word_at(w, rows + 8), 0u);
    }
  }
}

TEST(LevelBuilder, LevelScriptEventsTakeTheirEntriesOnlyWhenActive) {
  struct Case {
    int32_t group_version;
    size_t active_events;
    size_t bytes;
  };
  // Name 64, root entry 4, per event: active 4 (+ flags 4 from version 1), name 64, and 20
  // entries of 4 bytes when active; 16 slot words from version 2, the enabled word from 3.
  const Case cases[] = {
      {0, 0, 64 + 4 + 16 * 68},
      {0, 2, 64 + 4 + 16 * 68 + 2 * 80},
      {1, 1, 64 + 4 + 16 * 72 + 80},
      {3, 1, 64 + 4 + 16 * 72 + 80 + 64 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group_version * 10 + static_cast<int32_t>(c.active_events));
    level::LevelScript s{.group_version = c.group_version, .name = "script"};
    for (size_t i = 0; i < c.active_events; ++i) s.events.push_back({.name = "event"});
    LevelStreamWriter w;
    level::level_script(s)(w);
    LevelStreamWriter header;
    const size_t token = header.begin_object(7, 0, c.group_version, 0);
    EXPECT_EQ(body_bytes(w, token), c.bytes);
    EXPECT_EQ(word_at(w, token), w.size());  // the record's end
  }
}

TEST(LevelBuilder, UnitTemplateRecordsHaveTheLengthsOfTheirVersions) {
  // Each record behind its 4-byte tag: 264 bytes when not present, 324 for version 1, 328 from
  // version 2; the list ends with the tag 0x63DD.
  struct Case {
    uint32_t version, present;
    size_t bytes;
  };
  const Case cases[] = {{2, 0, 264}, {1, 1, 324}, {2, 1, 328}, {5, 1, 328}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 10 + c.present);
    LevelStreamWriter w;
    level::write_unit_templates(w, {{.version = c.version, .name = "grunt", .present = c.present}});
    EXPECT_EQ(w.size(), 4 + c.bytes + 4);
    EXPECT_EQ(word_at(w, 0), 1u);
    EXPECT_EQ(word_at(w, w.size() - 4), level::UNIT_TEMPLATES_END);
  }
}

}  // namespace
