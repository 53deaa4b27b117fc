// Object records in level streams, on streams made by the fixture writer.
#include <gtest/gtest.h>

#include <cstring>

#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_records.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/resource_stand_ins.h"

namespace {

// The creation record the test classes build from their record bodies.
struct Creation {
  uint32_t value;
  uint32_t extra;  // read only from class version 2 on
  uint32_t link;   // group 5 class 1: a nested record (new object or back-reference)
};
uint32_t g_load_calls = 0;

uint32_t test_stream_load(uint32_t stream, uint32_t cls, uint32_t /*group_version*/, uint32_t class_version) {
  ++g_load_calls;
  Creation c{};
  if (!stream_take_u32(stream, c.value)) return 0;
  if (static_cast<int32_t>(class_version) >= 2 && !stream_take_u32(stream, c.extra)) return 0;
  if (cls == 1) c.link = load_object_record(stream);
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(sizeof(Creation));
  guest_write(data, c);
  return create_loaded_object(stream, 5, cls, data, sizeof(Creation));
}
GUEST_ROUTINE_SYNTHETIC(test_stream_load, cdecl);

class ObjectRecords : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    g_load_calls = 0;
    add_registry(5, 4, 1);  // group records up to version 1
    ClassTraits traits;
    traits.stream_load = test_stream_load_routine_word();
    traits.data_version = 3;
    add_class(5, 0, sizeof(Creation), traits);
    add_class(5, 1, sizeof(Creation), traits);
    add_class(5, 2, 4);  // not loadable
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_CONSTRUCT) guest_write(record + 28, guest_read<Creation>(data));
      return 1;
    };
  }
  Creation body(uint32_t handle) { return guest_read<Creation>(resolve_handle(handle)); }
  std::vector<uint32_t> load_all(uint32_t stream, int records) {
    std::vector<uint32_t> out;
    for (int i = 0; i < records; ++i) out.push_back(load_object_record(stream));
    return out;
  }
};

}  // namespace

TEST_F(ObjectRecords, AStreamOfSeveralVersionsWithBackReferencesCreatesTheExpectedObjects) {
  LevelStreamWriter w;
  // 0: class 0, version 1: value only.
  size_t t = w.begin_record(5, 0, 0, 1);
  w.u32(111);
  w.end_record(t);
  // 1: absent.
  w.absent();
  // 2: class 1, version 2 (value, extra), nested: a new class-0 object of version 3 whose
  //    body ends in a 3-byte tail that its reader leaves unread.
  t = w.begin_record(5, 1, 1, 2);
  w.u32(222);
  w.u32(7);
  size_t inner = w.begin_record(5, 0, 0, 3);
  w.u32(333);
  w.u32(8);
  w.u8(1);
  w.u8(2);
  w.u8(3);  // the reader ignores the tail: the end position skips it
  w.end_record(inner);
  w.end_record(t);
  // 3: a newer class version (4 > 3): skipped whole.
  t = w.begin_record(5, 0, 0, 4);
  w.u32(444);
  w.u32(9);
  w.end_record(t);
  // 4: a newer group version (2 > 1): skipped whole.
  t = w.begin_record(5, 0, 2, 0);
  w.u32(555);
  w.end_record(t);
  // 5: a class without stream_load: skipped.
  t = w.begin_record(5, 2, 0, 0);
  w.u32(666);
  w.end_record(t);
  // 6: class 1 whose nested record refers back to list entry 0 (the first object).
  t = w.begin_record(5, 1, 0, 1);
  w.u32(777);
  w.reference(0);
  w.end_record(t);
  // 7: a reference to entry 2 (the third handle appended: the class-1 object of record 2).
  w.reference(2);
  // 8: a reference to entry 4 of a four-entry list: one past its end, refused.
  w.reference(4);
  const uint32_t stream = make_memory_stream(w.bytes());

  LogCapture log;
  const std::vector<uint32_t> h = load_all(stream, 9);
  // Each record skipped for its versions or its class says so.
  EXPECT_EQ(log.count("group 5 class 0 record of group version 0, class version 4; the class reads up to 1 and 3; "
                      "record skipped"),
            1u);
  EXPECT_EQ(log.count("group 5 class 0 record of group version 2, class version 0; the class reads up to 1 and 3; "
                      "record skipped"),
            1u);
  EXPECT_EQ(log.count("group 5 class 2 loads no records; record skipped"), 1u);
  ASSERT_NE(h[0], 0u);
  EXPECT_EQ(body(h[0]).value, 111u);
  EXPECT_EQ(body(h[0]).extra, 0u);
  EXPECT_EQ(h[1], 0u);
  ASSERT_NE(h[2], 0u);
  EXPECT_EQ(body(h[2]).value, 222u);
  EXPECT_EQ(body(h[2]).extra, 7u);
  const uint32_t nested = body(h[2]).link;
  ASSERT_NE(nested, 0u);
  EXPECT_EQ(body(nested).value, 333u);
  EXPECT_EQ(body(nested).extra, 8u);
  EXPECT_EQ(h[3], 0u);
  EXPECT_EQ(h[4], 0u);
  EXPECT_EQ(h[5], 0u);
  ASSERT_NE(h[6], 0u);
  EXPECT_EQ(body(h[6]).value, 777u);
  EXPECT_EQ(body(h[6]).link, h[0]);
  EXPECT_EQ(h[7], h[2]);
  EXPECT_EQ(h[8], 0u);
  EXPECT_EQ(log.count("reference beyond the object list: 4"), 1u);
  // The object list: in the order the objects were created.
  EXPECT_EQ(guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_COUNT_OFFSET), 4u);
  const uint32_t list = guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET);
  EXPECT_EQ(guest_read<uint32_t>(list + 0), h[0]);
  EXPECT_EQ(guest_read<uint32_t>(list + 4), nested);
  EXPECT_EQ(guest_read<uint32_t>(list + 8), h[2]);
  EXPECT_EQ(guest_read<uint32_t>(list + 12), h[6]);
  EXPECT_EQ(g_load_calls, 4u);
  EXPECT_EQ(stream_tell(stream), w.size());
  free_memory_stream(stream);
}

TEST_F(ObjectRecords, HeaderWordsEndingUnalignedArePaddedBeforeTheVersions) {
  LevelStreamWriter w;
  w.u8(0);
  w.u8(0);  // two bytes of something else: the record starts at position 2
  size_t t = w.begin_record(5, 0, 0, 0);
  w.u32(42);
  w.end_record(t);
  const uint32_t stream = make_memory_stream(w.bytes());
  stream_seek(stream, 2);
  const uint32_t h = load_object_record(stream);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(body(h).value, 42u);
  EXPECT_EQ(stream_tell(stream), w.size());
  free_memory_stream(stream);
}

TEST_F(ObjectRecords, DamagedRecordsCreateNothingAndLog) {
  struct Case {
    const char* name;
    std::function<void(LevelStreamWriter&)> write;
    const char* log;
    bool next_readable;  // a record after it is still read (else the stream ends with it)
  };
  const Case cases[] = {
      {"group out of range", [](LevelStreamWriter& w) { w.end_record(w.begin_record(40, 0, 0, 0)); }, "unknown group",
       true},
      {"group just past the table", [](LevelStreamWriter& w) { w.end_record(w.begin_record(32, 0, 0, 0)); },
       "unknown group", true},
      {"group without registry", [](LevelStreamWriter& w) { w.end_record(w.begin_record(9, 0, 0, 0)); },
       "unknown group", true},
      {"group 0", [](LevelStreamWriter& w) { w.end_record(w.begin_record(0, 0, 0, 0)); }, "unknown group", true},
      {"class out of range", [](LevelStreamWriter& w) { w.end_record(w.begin_record(5, 200, 0, 0)); }, "unknown class",
       true},
      {"empty class slot", [](LevelStreamWriter& w) { w.end_record(w.begin_record(5, 3, 0, 0)); }, "unknown class",
       true},
      {"reference beyond the list", [](LevelStreamWriter& w) { w.reference(5); }, "reference beyond", true},
      {"end before the body",
       [](LevelStreamWriter& w) {
         const size_t t = w.begin_record(5, 0, 0, 0);
         w.u32(1);
         w.set_end(t, 4);
       },
       "end position before", false},
      {"short stream",
       [](LevelStreamWriter& w) {
         w.begin_record(5, 0, 0, 0);
         w.truncate(w.size() - 6);
       },
       "short read", false},
  };
  // The word after the 32-entry group table is not a registry, though it is not 0 here.
  const uint32_t after_table = OBJECT_GROUP_TABLE_ADDR + 4 * OBJECT_GROUP_COUNT;
  const uint32_t kept = guest_read<uint32_t>(after_table);
  guest_write<uint32_t>(after_table, group_table_entry(5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelStreamWriter w;
    c.write(w);
    if (c.next_readable) {
      const size_t t = w.begin_record(5, 0, 0, 0);
      w.u32(99);
      w.end_record(t);
    }
    const uint32_t stream = make_memory_stream(w.bytes());
    const int32_t live_before = desc(5, 0).live_count;
    LogCapture log;
    EXPECT_EQ(load_object_record(stream), 0u);
    EXPECT_EQ(log.count(c.log), 1u);
    EXPECT_EQ(desc(5, 0).live_count, live_before);
    if (c.next_readable) {
      const uint32_t next = load_object_record(stream);
      ASSERT_NE(next, 0u);
      EXPECT_EQ(body(next).value, 99u);
    }
    free_memory_stream(stream);
  }
  guest_write<uint32_t>(after_table, kept);
}

TEST_F(ObjectRecords, RecordsNestedTooDeeplyAreSkippedWithOneLine) {
  // 10,000 class-1 records, each inside the one before, then one more record: far more levels
  // than either stack holds, so the stream is a file read through the window.
  constexpr int LEVELS = 10000;
  LevelStreamWriter w;
  std::vector<size_t> tokens;
  for (int i = 0; i < LEVELS; ++i) {
    tokens.push_back(w.begin_record(5, 1, 0, 1));
    w.u32(static_cast<uint32_t>(i));
  }
  w.absent();  // the innermost record's link
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) w.end_record(*t);
  const size_t chain_end = w.size();
  const size_t after = w.begin_record(5, 0, 0, 0);
  w.u32(99);
  w.end_record(after);
  res_test::install_resource_stand_ins(false);
  res_test::put_file("D:/level", w.bytes());
  const uint32_t name = crt_calloc(1, 16);
  std::memcpy(g2h(name), "D:/level", 9);
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  ASSERT_EQ(stream_open_read(stream, name), 1u);

  LogCapture log;
  uint32_t h = load_object_record(stream);
  // Levels 1 to 48 are objects, each linked to the next; level 49 and all inside it are skipped.
  for (int level = 1; level <= OBJECT_RECORD_NEST_MAX; ++level) {
    ASSERT_NE(h, 0u) << "level " << level;
    EXPECT_EQ(body(h).value, static_cast<uint32_t>(level - 1));
    h = body(h).link;
  }
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(log.count("records nest deeper than 48"), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(stream_tell(stream), chain_end);
  const uint32_t next = load_object_record(stream);
  ASSERT_NE(next, 0u);
  EXPECT_EQ(body(next).value, 99u);
  stream_free_object_list(stream);
  stream_close(stream);
  res_test::remove_resource_stand_ins();
}

TEST_F(ObjectRecords, AStreamWithoutAWindowReadsNothing) {
  // A stream whose window could not be allocated delivers no bytes: the record is refused.
  const uint32_t stream = make_memory_stream({1, 0, 0, 0});
  crt_free(guest_ref<ByteStream>(stream).buffer);
  guest_ref<ByteStream>(stream).buffer = 0;
  LogCapture log;
  EXPECT_EQ(load_object_record(stream), 0u);
  EXPECT_TRUE(log.contains("short read at position 0"));
  free_memory_stream(stream);
}

// The framework's object list is the byte stream's own: both sides use one layout.
static_assert(BYTE_STREAM_OBJECT_COUNT_OFFSET == 24 && BYTE_STREAM_OBJECT_LIST_OFFSET == 32);
