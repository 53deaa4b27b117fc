// Indexed tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>

#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resources_state.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/resource_type_extras.h"

namespace res_test {
namespace {

class Tables : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    install_resource_type_extras();
    guest_write<uint32_t>(RANDOM_A_ADDR, 15731);
    guest_write<uint32_t>(RANDOM_B_ADDR, 789221);
    guest_write<uint32_t>(RANDOM_K_ADDR, 1376312589);
    guest_write<float>(RANDOM_SCALE_ADDR, 0x1p-32f);
    random_reset();
    register_table_type();
  }
  IndexedTable& tab(uint32_t h) { return guest_ref<IndexedTable>(resource_payload(h)); }
  const IndexedTableEntry& entry(uint32_t h, uint32_t i) {
    return guest_ref<IndexedTableEntry>(tab(h).entries + 20 * i);
  }
  std::string at(uint32_t h, uint32_t i) {
    const uint32_t t = table_resource_entry(h, i);
    return t ? reinterpret_cast<const char*>(g2h(t)) : "<none>";
  }
  int32_t add(uint32_t h, const std::string& key, const std::string& t) { return table_add_entry(h, text(key), text(t)); }
  uint32_t load(const std::string& name, uint32_t version, const std::function<void(PackageWriter&)>& body) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(TABLE_TYPE, name, version);
    body(w);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_TABLE, name, P_TAG_TABLE, w);
    return find_or_load_resource(TABLE_TYPE, text(name));
  }
};

TEST_F(Tables, FreshTablesAndWhereTheFirstTextGoes) {
  const uint32_t a = alloc_resource_slot(TABLE_TYPE);
  ASSERT_TRUE(table_alloc(resource_payload(a), 5, 200));
  EXPECT_EQ(tab(a).next_free, 0u);
  for (uint32_t i : {0u, 4u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(table_resource_entry(a, i), 0u) << i;
  EXPECT_EQ(table_find_key(a, text("abc")), -1);
  EXPECT_EQ(table_find_key(a, text(P_TABLE_DEFAULT_KEY)), 0);  // every new entry has the default key
  EXPECT_EQ(table_find_text(a, text("")), -1);
  EXPECT_EQ(add(a, "k1", "hello"), 0);
  EXPECT_EQ(entry(a, 0).text_offset, 4);
  EXPECT_EQ(tab(a).text_used, 13u);
  EXPECT_EQ(tab(a).next_free, 1u);
  EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(a)).slot_flags & SLOT_MARKED, SLOT_MARKED);

  const uint32_t e = alloc_resource_slot(TABLE_TYPE);  // no blocks at all
  EXPECT_EQ(table_find_key(e, text("x")), -1);
  EXPECT_EQ(add(e, "first", "text"), 0);
  EXPECT_EQ(tab(e).entry_count, 10u);
  EXPECT_EQ(tab(e).text_capacity, 804u);
  EXPECT_EQ(entry(e, 0).text_offset, 0);
  EXPECT_EQ(at(e, 0), "text");
  EXPECT_EQ(table_memory_size(e, resource_payload(e), 0), 804u + 200 + 24);
  release_resource(a);
  release_resource(e);
  EXPECT_EQ(live(TABLE_TYPE), 0);
}

// An entry that finds no memory to grow the table is not added: the table keeps its texts, and
// nothing is copied to where a missing block would start (guest 0); with memory it is added.
TEST_F(Tables, AnEntryWithoutMemoryToGrowTheTableLeavesItAsItWas) {
  const uint32_t h = alloc_resource_slot(TABLE_TYPE);
  ASSERT_TRUE(table_alloc(resource_payload(h), 1, 16));
  ASSERT_EQ(add(h, "k1", "hello"), 0);  // its one entry taken
  const uint32_t key = text("k2"), word = text("world");
  ASSERT_TRUE(low_guest_page_kept(8));
  for (uint32_t nth : {1u, 2u}) {  // the larger text block, then the larger entry block
    SCOPED_TRACE(nth);
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
      EXPECT_EQ(table_add_entry(h, key, word), -1);
      EXPECT_EQ(fail.failed(), 1u);
    }
    EXPECT_EQ(at(h, 0), "hello");
    EXPECT_EQ(table_find_key(h, key), -1);
    EXPECT_TRUE(low_guest_page_kept(8));
  }
  EXPECT_EQ(table_add_entry(h, key, word), 1);
  EXPECT_EQ(at(h, 0), "hello");
  EXPECT_EQ(at(h, 1), "world");
  release_resource(h);
}

// Whichever allocation of a listed record's load finds no memory, the load gives no table or one
// with all its texts, and nothing is read to where a missing block would start (guest 0).
TEST_F(Tables, ALoadWithoutMemoryForABlockGivesNoTableOrAWholeOne) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(TABLE_TYPE, "menu", 0);
  write_table_v0(w, {{"title", true, "Main"}, {"quit", true, "Quit"}});
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_TABLE, "menu", P_TAG_TABLE, w);
  const uint32_t name = text("menu");
  ASSERT_TRUE(low_guest_page_kept(8));
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = find_or_load_resource(TABLE_TYPE, name);
    EXPECT_TRUE(nth != 0 || h != 0);
    EXPECT_TRUE(low_guest_page_kept(8));
    if (h != 0) {
      EXPECT_EQ(at(h, 0), "Main");
      EXPECT_EQ(at(h, 1), "Quit");
      release_resource(h);
    }
    EXPECT_EQ(live(TABLE_TYPE), 0);
  });
}

TEST_F(Tables, AddingInFrontOfLaterTextsShiftsThemAndGapsFillFirst) {
  const uint32_t h = alloc_resource_slot(TABLE_TYPE);
  ASSERT_TRUE(table_alloc(resource_payload(h), 4, 100));
  // Texts at indices 0, 1, 2; then index 1 loses its text, leaving a gap.
  EXPECT_EQ(add(h, "a", "zero"), 0);
  EXPECT_EQ(add(h, "b", "one"), 1);
  EXPECT_EQ(add(h, "c", "two"), 2);
  guest_ref<IndexedTableEntry>(tab(h).entries + 20).text_offset = -1;
  tab(h).next_free = 1;
  const int32_t old2 = entry(h, 2).text_offset;  // 4 + 8 + 7 = 19
  EXPECT_EQ(old2, 19);
  EXPECT_EQ(add(h, "new", "ins"), 1);            // the gap: in front of index 2's text
  EXPECT_EQ(entry(h, 1).text_offset, old2);      // takes the old place of the moved text
  EXPECT_EQ(entry(h, 2).text_offset, old2 + 7);  // moved by 3 + 4
  EXPECT_EQ(at(h, 0), "zero");
  EXPECT_EQ(at(h, 1), "ins");
  EXPECT_EQ(at(h, 2), "two");
  EXPECT_EQ(tab(h).next_free, 3u);
  EXPECT_EQ(tab(h).text_used, 33u);
  EXPECT_EQ(table_find_text(h, text("two")), 2);
  EXPECT_EQ(table_find_key(h, text("new")), 1);

  // Entry 3 takes a text, then the table is full: the next add grows by exactly 10 entries and
  // 804 bytes before anything else.
  EXPECT_EQ(add(h, "d", "three"), 3);
  EXPECT_EQ(tab(h).next_free, 4u);
  EXPECT_EQ(add(h, "e", "four"), 4);
  EXPECT_EQ(tab(h).entry_count, 14u);
  EXPECT_EQ(tab(h).text_capacity, 904u);
  // A text longer than the free space grows the text block enough for it.
  const std::string long_text(2000, 'x');
  EXPECT_EQ(add(h, "f", long_text), 5);
  EXPECT_EQ(at(h, 5), long_text);
  EXPECT_EQ(at(h, 4), "four");
  // A text and key taken from the table itself, added while the table has to grow.
  while (tab(h).next_free < tab(h).entry_count) add(h, "fill", "f");
  const int32_t again = table_add_entry(h, tab(h).entries + 20 * 5, table_resource_entry(h, 5));
  EXPECT_EQ(at(h, static_cast<uint32_t>(again)), long_text);
  EXPECT_STREQ(entry(h, static_cast<uint32_t>(again)).key, "f");
  EXPECT_EQ(table_add_entry(h, text("a-key-that-is-too-long"), text("cut")), again + 1);
  EXPECT_STREQ(entry(h, static_cast<uint32_t>(again + 1)).key, "a-key-that-is-t");
  release_resource(h);
}

// The text block grows once the new text's length + 4 reaches the end of the block (the last
// byte included): by the text's length + 8 when no entry holds a text yet, and by 80 bytes more for
// each entry from the last one with a text on. A text one byte shorter fits as the block is.
TEST_F(Tables, ATextThatReachesTheEndOfTheTextBlockGrowsIt) {
  const struct {
    const char* first;  // a text added before, or none
    size_t length;
    uint32_t capacity;
  } cases[] = {{nullptr, 191, 200}, {nullptr, 192, 400}, {"ab", 185, 200}, {"ab", 186, 794}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const uint32_t h = alloc_resource_slot(TABLE_TYPE);
    ASSERT_TRUE(table_alloc(resource_payload(h), 5, 200));
    ASSERT_EQ(tab(h).text_capacity, 200u);
    int32_t index = 0;
    if (c.first) {
      EXPECT_EQ(add(h, "a", c.first), 0);
      index = 1;
    }
    const std::string t(c.length, 'y');
    EXPECT_EQ(add(h, "b", t), index);
    EXPECT_EQ(tab(h).text_capacity, c.capacity);
    EXPECT_EQ(at(h, static_cast<uint32_t>(index)), t);
    release_resource(h);
  }
}

// Texts stay in entry order when the first text of a stored table lies at offset 0: a text added
// to the free entry in front of it takes its place and moves it on.
TEST_F(Tables, AddingInFrontOfATextAtOffsetZeroMovesIt) {
  std::vector<uint8_t> block(32, 0);
  std::memcpy(block.data(), "No", 3);
  const uint32_t h = load("front", 1, [&](PackageWriter& w) {
    write_table_v1(w, 32, 0, 6, {{"free", -1}, {"no", 0}}, block);
  });
  ASSERT_NE(h, 0u);
  ASSERT_EQ(entry(h, 1).text_offset, 0);
  EXPECT_EQ(add(h, "yes", "Yes"), 0);
  EXPECT_EQ(entry(h, 0).text_offset, 0);
  EXPECT_EQ(entry(h, 1).text_offset, 7);  // moved by 3 + 4
  EXPECT_EQ(at(h, 0), "Yes");
  EXPECT_EQ(at(h, 1), "No");
  EXPECT_EQ(tab(h).text_used, 13u);
  release_resource(h);
}

// Called on its own, the shift opens a zeroed gap in front of entry k's text and moves the offsets
// of k and of every later entry with text, passing over an entry without text.
TEST_F(Tables, AShiftOpensAZeroedGapAndMovesLaterOffsets) {
  const uint32_t h = alloc_resource_slot(TABLE_TYPE);
  ASSERT_TRUE(table_alloc(resource_payload(h), 4, 100));
  EXPECT_EQ(add(h, "a", "zero"), 0);
  EXPECT_EQ(add(h, "b", "one"), 1);
  EXPECT_EQ(add(h, "c", "two"), 2);
  guest_ref<IndexedTableEntry>(tab(h).entries + 60).text_offset = -1;
  const int32_t o0 = entry(h, 0).text_offset;
  const int32_t o1 = entry(h, 1).text_offset;
  const int32_t o2 = entry(h, 2).text_offset;
  const uint32_t used = tab(h).text_used;
  table_shift_text(resource_payload(h), 1, 5);
  for (uint32_t b = 0; b < 5; ++b) EXPECT_EQ(guest_read<uint8_t>(tab(h).text + o1 + b), 0u) << b;
  EXPECT_EQ(entry(h, 0).text_offset, o0);
  EXPECT_EQ(entry(h, 1).text_offset, o1 + 5);
  EXPECT_EQ(entry(h, 2).text_offset, o2 + 5);
  EXPECT_EQ(entry(h, 3).text_offset, -1);
  EXPECT_EQ(at(h, 0), "zero");
  EXPECT_EQ(at(h, 1), "one");
  EXPECT_EQ(at(h, 2), "two");
  EXPECT_EQ(tab(h).text_used, used + 5);
}

TEST_F(Tables, ListedRecordsAddTheirTextsInOrder) {
  const uint32_t h = load("menu", 0, [](PackageWriter& w) {
    write_table_v0(w, {{"title", true, "Main"}, {"skip", false, ""}, {"quit", true, "Quit"}});
  });
  ASSERT_NE(h, 0u);
  EXPECT_EQ(tab(h).entry_count, 3u);
  EXPECT_EQ(tab(h).text_capacity, 248u);
  EXPECT_EQ(at(h, 0), "Main");
  EXPECT_EQ(at(h, 1), "Quit");  // entry 2's text goes to the free entry 1 ...
  EXPECT_STREQ(entry(h, 1).key, "quit");
  EXPECT_EQ(at(h, 2), "<none>");  // ... while entry 2 keeps its key and no text
  EXPECT_STREQ(entry(h, 2).key, "quit");
  EXPECT_EQ(table_find_key(h, text("skip")), -1);
  release_resource(h);
}

// An entry without text takes 20 bytes of the file (its flag and key): five of them fit in the
// 104 bytes left before the file's end, with only the trailer after them.
TEST_F(Tables, ListedEntriesWithoutTextsNeedOnlyTheirFlagAndKey) {
  const uint32_t h = load("keys", 0, [](PackageWriter& w) {
    write_table_v0(w, {{"a1", false, ""}, {"b2", false, ""}, {"c3", false, ""}, {"d4", false, ""}, {"e5", false, ""}});
  });
  ASSERT_NE(h, 0u);
  EXPECT_EQ(tab(h).entry_count, 5u);
  EXPECT_STREQ(entry(h, 0).key, "a1");
  EXPECT_STREQ(entry(h, 4).key, "e5");
  EXPECT_EQ(at(h, 4), "<none>");
  release_resource(h);
}

// A listed key that fills all sixteen bytes of its field is cut to fifteen and ends there (an
// entry without text keeps the key as read): it is found by those fifteen, and the search does not
// run into the next entry.
TEST_F(Tables, AListedKeyFillingItsFieldKeepsFifteenBytes) {
  const uint32_t h = load("long", 0, [](PackageWriter& w) {
    write_table_v0(w, {{"0123456789abcdef", false, ""}, {"next", false, ""}});
  });
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(entry(h, 0).key, "0123456789abcde");
  EXPECT_EQ(table_find_key(h, text("0123456789abcde")), 0);
  EXPECT_EQ(table_find_key(h, text("next")), 1);
  release_resource(h);
}

TEST_F(Tables, StoredRecordsInstancesUniqueKeysAndTheCurrentTable) {
  std::vector<uint8_t> block(32, 0);
  std::memcpy(block.data() + 4, "Yes\0No", 7);
  const auto body = [&](PackageWriter& w) {
    write_table_v1(w, 32, 2, 15, {{"yes", 4}, {"no", 8}, {"free", -1}}, block);
  };
  const uint32_t h = load("ui", 1, body);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(at(h, 0), "Yes");
  EXPECT_EQ(at(h, 1), "No");
  EXPECT_EQ(tab(h).next_free, 2u);
  EXPECT_EQ(tab(h).text_used, 15u);
  EXPECT_EQ(table_find_key(h, text("no")), 1);
  // Instanced: a second acquisition is its own copy, extended without touching the first.
  const uint32_t copy = find_or_load_resource(TABLE_TYPE, text("ui"));
  ASSERT_NE(copy, h);
  EXPECT_EQ(std::memcmp(g2h(tab(copy).entries), g2h(tab(h).entries), 60), 0);
  const uint32_t key = table_unique_key(copy);
  EXPECT_EQ(reinterpret_cast<const char*>(g2h(key))[0], 'k');
  EXPECT_EQ(table_find_key(copy, key), -1);
  EXPECT_EQ(table_add_entry(copy, key, text("Maybe")), 2);
  EXPECT_EQ(table_find_key(copy, key), 2);
  EXPECT_EQ(at(h, 2), "<none>");
  set_current_table(copy);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(current_table_entry(2))), "Maybe");
  EXPECT_EQ(current_table_entry(3), 0u);
  release_resource(copy);
  release_resource(h);
  EXPECT_EQ(live(TABLE_TYPE), 0);
}

// An instance whose copy finds no memory is an empty table (no entries, no texts), not one that
// counts entries it does not have; whichever allocation fails, the source stays as it was.
TEST_F(Tables, AnInstanceWithoutMemoryForItsCopyIsEmpty) {
  // Three entries, and one entry only (whose entry block is as large as one entry).
  std::vector<uint8_t> block(32, 0);
  std::memcpy(block.data() + 4, "Yes\0No", 7);
  const uint32_t three = load("ui", 1, [&](PackageWriter& w) {
    write_table_v1(w, 32, 2, 15, {{"yes", 4}, {"no", 8}, {"free", -1}}, block);
  });
  const uint32_t one = load("solo", 1, [&](PackageWriter& w) { write_table_v1(w, 32, 1, 15, {{"no", 8}}, block); });
  ASSERT_NE(three, 0u);
  ASSERT_NE(one, 0u);
  const uint32_t no = text("no");
  ASSERT_TRUE(low_guest_page_kept(64));
  for (const auto& [h, name, index] : {std::tuple{three, text("ui"), 1}, std::tuple{one, text("solo"), 0}}) {
    SCOPED_TRACE(index);
    uint32_t empty = 0;
    with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
      SCOPED_TRACE(nth);
      const uint32_t copy = find_or_load_resource(TABLE_TYPE, name);
      EXPECT_TRUE(nth != 0 || copy != 0);
      EXPECT_TRUE(low_guest_page_kept(64));
      if (copy != 0 && resource_payload(copy) == 0) {
        EXPECT_EQ(at(copy, 0), "<none>");  // a slot without a table: lookups are refused
      } else if (copy != 0 && tab(copy).entries != 0) {
        EXPECT_EQ(at(copy, static_cast<uint32_t>(index)), "No");
        EXPECT_EQ(table_find_key(copy, no), index);
      } else if (copy != 0) {
        ++empty;
        EXPECT_EQ(tab(copy).entry_count, 0u);
        EXPECT_EQ(tab(copy).text, 0u);
        EXPECT_EQ(resource_memory_size(copy, 0), 24u);
        EXPECT_EQ(table_find_key(copy, no), -1);
        EXPECT_EQ(at(copy, 0), "<none>");
      }
      release_resource(copy);
      EXPECT_EQ(at(h, static_cast<uint32_t>(index)), "No");
      EXPECT_EQ(live(TABLE_TYPE), 2);
    });
    EXPECT_GT(empty, 0u);
  }
  release_resource(three);
  release_resource(one);
}

// A key format that makes one key only (no number in it) hands that key out again once it is
// taken, with one log line, instead of drawing for ever.
TEST_F(Tables, AKeyFormatWithoutItsNumberEndsTheDrawsWithALogLine) {
  std::vector<uint8_t> block(16, 0);
  std::memcpy(block.data() + 4, "Hi", 3);
  const uint32_t h = load("one", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 1, 7, {{"same", 4}}, block); });
  ASSERT_NE(h, 0u);
  std::memcpy(g2h(TABLE_KEY_FORMAT_ADDR), "same", 5);
  // The draw that follows the thousandth (the stream's seed and counter put back after).
  const uint32_t seed = guest_read<uint32_t>(RANDOM_SEED_2_ADDR), counter = guest_read<uint32_t>(RANDOM_COUNTER_2_ADDR);
  for (uint32_t i = 0; i < TABLE_KEY_TRIES; ++i) random_int_b();
  const uint32_t after_the_draws = random_int_b();
  guest_write<uint32_t>(RANDOM_SEED_2_ADDR, seed);
  guest_write<uint32_t>(RANDOM_COUNTER_2_ADDR, counter);
  LogCapture log;
  const uint32_t key = table_unique_key(h);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(key)), "same");
  EXPECT_TRUE(log.contains("table_unique_key: 1000 keys drawn, all taken"));
  EXPECT_EQ(random_int_b(), after_the_draws);  // it drew exactly a thousand keys
  // A key not yet taken is handed out at once.
  std::memcpy(g2h(TABLE_KEY_FORMAT_ADDR), "other", 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(table_unique_key(h))), "other");
  // Again and again: lines at the first, second and fourth time; a new window (its release runs
  // the reset) starts the count afresh, so its first time has a line of its own.
  std::memcpy(g2h(TABLE_KEY_FORMAT_ADDR), "same", 5);
  for (int i = 0; i < 4; ++i) table_unique_key(h);
  EXPECT_EQ(log.count("keys drawn, all taken"), 3u);
  resources_logs_reset();
  table_unique_key(h);
  EXPECT_EQ(log.count("keys drawn, all taken"), 4u);
  release_resource(h);
}

// A text block filled to its last byte (used equal to the capacity) loads when that last byte is
// the final text's zero, and is damaged when it is a letter.
TEST_F(Tables, StoredTextsMayFillTheBlockToItsLastByte) {
  std::vector<uint8_t> block{'H', 'i', 0, 'Y', 'e', 's', '!', 0};
  const auto body = [&](PackageWriter& w) { write_table_v1(w, 8, 2, 8, {{"a", 0}, {"b", 3}}, block); };
  const uint32_t h = load("full", 1, body);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(at(h, 0), "Hi");
  EXPECT_EQ(at(h, 1), "Yes!");
  EXPECT_EQ(tab(h).text_used, 8u);
  release_resource(h);
  block[7] = '!';
  LogCapture log;
  EXPECT_EQ(load("full_open", 1, body), 0u);
  EXPECT_TRUE(log.contains("not terminated (byte 7)"));
  EXPECT_EQ(live(TABLE_TYPE), 0);
}

TEST_F(Tables, DamagedRecordsFailWithOneLogLine) {
  std::vector<uint8_t> good(16, 0);
  std::memcpy(good.data() + 4, "Hi", 3);
  std::vector<uint8_t> dirty = good;
  dirty[15] = 'x';  // the free tail must be empty
  struct Case {
    const char* name;
    uint32_t version;
    std::function<void(PackageWriter&)> body;
    const char* logged;
  } cases[] = {
      {"next", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 3, 7, {{"a", 4}}, good); }, "next free"},
      {"used", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 1, 17, {{"a", 4}}, good); }, "used bytes"},
      {"offset", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 1, 7, {{"a", 7}}, good); }, "text offset"},
      {"negative", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 1, 7, {{"a", -2}}, good); }, "text offset"},
      {"key", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 1, 7, {{std::string(16, 'k'), 4}}, good); }, "key"},
      {"tail", 1, [&](PackageWriter& w) { write_table_v1(w, 16, 1, 7, {{"a", 4}}, dirty); }, "not terminated"},
      {"capacity", 1, [&](PackageWriter& w) { write_table_v1(w, 0x7FFFFFF0u, 1, 7, {{"a", 4}}, good); },
       "table texts"},
      {"count", 1, [&](PackageWriter& w) { w.words({0x10000000u, 16}); }, "table entries"},
      {"count0", 0, [&](PackageWriter& w) { w.u32(0x0FFFFFFFu); }, "table entries"},
      {"length", 0, [&](PackageWriter& w) {
         w.u32(1);
         w.u32(1);
         w.zeros(16);
         w.u32(0xFFFFFFF0u);
       }, "table text"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(load(c.name, c.version, c.body), 0u) << c.name;
    EXPECT_TRUE(log.contains(c.logged)) << c.name;
    EXPECT_EQ(live(TABLE_TYPE), 0) << c.name;
  }
}

}  // namespace
}  // namespace res_test
