// Sound name tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/sound_name_table.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

constexpr uint32_t PRESETS[22] = {0x1A8EBC, 0x1A8EA4, 0x1A8E90, 0x1A8E80, 0x1A8E70, 0x1A8E60, 0x1A8E50, 0x1A8E3C,
                                  0x1A8E30, 0x1A8E24, 0x1A8E18, 0x1A8E08, 0x18F9CC, 0x18F9D8, 0x1A2974, 0x1A8DF4,
                                  0x1A8DDC, 0x1A8DC8, 0x18F8B8, 0x18F8A4, 0x1A8DB4, 0x1A8D98};

class SoundNames : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    for (int i = 0; i < 22; ++i) {
      const std::string t = "p" + std::to_string(i);
      std::memcpy(g2h(PRESETS[i]), t.c_str(), t.size() + 1);
    }
    register_sfb_type();
  }
  SoundNameTable& t(uint32_t table) { return guest_ref<SoundNameTable>(table); }
};

TEST_F(SoundNames, FreshTableHoldsThePresetsAndAddsNamesOnce) {
  const uint32_t h = alloc_resource_slot(SFB_TYPE);
  const uint32_t table = resource_payload(h);
  EXPECT_EQ(t(table).name_count, 22);
  EXPECT_EQ(sfb_find_name(table, text("P13")), 13);
  EXPECT_EQ(t(table).text_capacity, 128);  // 10 x 3 + 12 x 4 bytes
  EXPECT_EQ(sfb_memory_size(h, table, 0), 272u + 128u);
  resource_clear_marks(h);
  EXPECT_EQ(sfb_add_name(table, text("P0"), h), 0);  // present in another case: unchanged
  EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(h)).slot_flags & SLOT_MARKED, 0u);
  EXPECT_EQ(sfb_add_name(table, text("Boom"), h), 22);
  EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(h)).slot_flags & SLOT_MARKED, SLOT_MARKED);
  // A full table refuses further names.
  for (int i = 23; i < 64; ++i) EXPECT_EQ(sfb_add_name(table, text("n" + std::to_string(i)), h), i);
  LogCapture log;
  EXPECT_EQ(sfb_add_name(table, text("one too many"), h), -1);
  EXPECT_EQ(t(table).name_count, 64);
  release_resource(h);
}

TEST_F(SoundNames, TextBufferGrowsInStepsOf128) {
  struct Case {
    int32_t capacity, used;
    size_t name_length;
    int32_t grown;
  } cases[] = {{0, 0, 5, 128},      {0, 0, 127, 128},   {0, 0, 128, 256},
               {128, 120, 10, 256}, {128, 120, 7, 128}, {128, 120, 8, 256}};  // 7: the name and its 0 fill it
  const uint32_t h = alloc_resource_slot(SFB_TYPE);
  for (const Case& c : cases) {
    const uint32_t table = crt_calloc(1, sizeof(SoundNameTable));
    if (c.capacity) {
      t(table).text = crt_calloc(static_cast<uint32_t>(c.capacity), 1);
      std::memset(g2h(t(table).text), 'a', static_cast<size_t>(c.used));
      t(table).text_capacity = c.capacity;
      t(table).text_used = c.used;
    }
    EXPECT_EQ(sfb_add_name(table, text(std::string(c.name_length, 'x')), h), 0);
    EXPECT_EQ(t(table).text_capacity, c.grown);
    EXPECT_EQ(guest_read<uint8_t>(t(table).text + (c.used ? c.used - 1 : 0)), c.used ? 'a' : 'x');
    crt_free(t(table).text);
    crt_free(table);
  }
  // A buffer that cannot grow adds no name: the answer is -1 and the table is as it was.
  const uint32_t table = crt_calloc(1, sizeof(SoundNameTable));
  const uint32_t name = text("full");
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  const int32_t added = sfb_add_name(table, name, h);
  set_guest_alloc_refusal(before);
  EXPECT_EQ(added, -1);
  EXPECT_EQ(t(table).name_count, 0);
  EXPECT_EQ(t(table).text, 0u);
  crt_free(table);
  release_resource(h);
}

TEST_F(SoundNames, StoredTablesLoadAndDamagedOnesAreRefused) {
  struct Case {
    const char* what;
    uint32_t count, capacity, used, offset1;
    bool loads;
  } cases[] = {
      {"good", 2, 8, 8, 4, true},
      {"more than 64 names", 65, 8, 8, 4, false},
      {"used beyond capacity", 2, 8, 9, 4, false},
      {"offset outside the text", 2, 8, 8, 8, false},
      {"used text not ending in a NUL", 2, 8, 7, 4, false},
      {"text to the end of the package", 2, 400, 400, 4, true},
      {"all 64 names: four bytes each", 64, 8, 8, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(SFB_TYPE, "level1", 1);
    w.words({c.count, c.capacity, c.used, 0, c.offset1});
    for (uint32_t i = 2; i < c.count; ++i) w.u32(0);
    w.bytes("abc\0def\0", 8);
    w.zeros(c.capacity - 8);
    const size_t b = w.begin_block(P_BLOCK, 1);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_SFB, "level1", "sfb", w);
    LogCapture log;
    const uint32_t h = find_or_load_resource(SFB_TYPE, text("level1"));
    EXPECT_EQ(h != 0, c.loads);
    // A refused table is left empty: giving it back frees nothing it does not hold.
    EXPECT_EQ(log.count("not a live block"), 0u);
    if (h) {
      EXPECT_EQ(sfb_find_name(resource_payload(h), text("DEF")), 1);
      EXPECT_EQ(sfb_find_name(resource_payload(h), text("p0")), -1);
      release_resource(h);
    }
    EXPECT_EQ(live(SFB_TYPE), 0);
  }
}

// Only the counted names are looked up: a stored table of no names whose text still holds
// "abc" knows no name, and adding "abc" makes it the table's first name.
TEST_F(SoundNames, ATableOfNoNamesFindsNoneOfItsLeftoverText) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(SFB_TYPE, "quiet", 1);
  w.words({0, 8, 8});
  w.bytes("abc\0def\0", 8);
  const size_t b = w.begin_block(P_BLOCK, 1);
  w.end_block(b);
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_SFB, "quiet", "sfb", w);
  const uint32_t h = find_or_load_resource(SFB_TYPE, text("quiet"));
  ASSERT_NE(h, 0u);
  const uint32_t table = resource_payload(h);
  ASSERT_EQ(t(table).name_count, 0);
  EXPECT_EQ(sfb_find_name(table, text("ABC")), -1);
  EXPECT_EQ(sfb_add_name(table, text("abc"), h), 0);
  EXPECT_EQ(t(table).name_count, 1);
  EXPECT_EQ(t(table).name_offsets[0], 8u);  // after the stored text
  EXPECT_EQ(t(table).text_used, 12);        // names lie back to back with their NULs
  EXPECT_EQ(sfb_find_name(table, text("ABC")), 0);
  EXPECT_EQ(sfb_find_name(table, text("def")), -1);
  // A resource's name goes into the table its handle names; no table answers -1 and adds nothing.
  EXPECT_EQ(sfb_add_resource_name(h, h), 1);
  EXPECT_EQ(t(table).name_offsets[1], 12u);
  EXPECT_EQ(t(table).text_used, 18);
  EXPECT_EQ(sfb_find_name(table, text("QUIET")), 1);
  EXPECT_EQ(sfb_add_resource_name(0, h), -1);
  EXPECT_EQ(t(table).name_count, 2);
  // Nor is the guest's page 0 taken for a table, even where it reads as an empty one.
  std::memset(g2h(0), 0, 4096);
  EXPECT_EQ(sfb_add_resource_name(0, h), -1);
  EXPECT_TRUE(std::all_of(g2h(0), g2h(0) + 4096, [](uint8_t b) { return b == 0; }));
  fill_low_guest_page();
  release_resource(h);
}

// A table's data block is read by its type's routine for a live table; for a handle that names no
// slot it is passed over: the answer is 0 and the stream is left at the block's end, undamaged.
TEST_F(SoundNames, ADataBlockOfAHandleWithoutASlotIsPassedOver) {
  PackageWriter w;
  const size_t b = w.begin_block(P_BLOCK, 1);
  w.u32(0x9ABCDEF0);
  w.end_block(b);
  w.u32(0x12345678);
  put_file("D:/sfbblk", w.data());
  const uint32_t live_table = alloc_resource_slot(SFB_TYPE);
  const uint32_t no_slot = (SFB_TYPE << 16) | 0x7FFF;
  ASSERT_EQ(resource_slot(no_slot), 0u);
  for (const auto& [h, answer] : {std::pair{live_table, 1u}, std::pair{no_slot, 0u}}) {
    SCOPED_TRACE(h);
    const uint32_t s = crt_calloc(1, sizeof(ByteStream));
    ASSERT_EQ(stream_open_read(s, text("D:/sfbblk")), 1u);
    EXPECT_EQ(read_resource_data(s, h), answer);
    EXPECT_EQ(stream_tell(s), 16u);
    EXPECT_FALSE(package_damaged(s));
    stream_close(s);
  }
  release_resource(live_table);
}

// A table whose create finds no memory has no payload, and no preset name is added through guest
// 0: the page is zeroed here, as a window's fresh memory is, so that adding names there would
// succeed and show in its words.
TEST_F(SoundNames, ATableWithoutMemoryForItsPayloadAddsNoNames) {
  std::memset(g2h(0), 0, sizeof(SoundNameTable));
  const uint32_t h = slot_without_payload(SFB_TYPE);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(t(0).name_count, 0);
  EXPECT_EQ(t(0).text, 0u);
  EXPECT_EQ(t(0).name_offsets[0], 0u);
  release_resource(h);
  EXPECT_EQ(live(SFB_TYPE), 0);
  fill_low_guest_page();
}

// With any allocation failing, a stored table loads with its names or not at all: never naming
// texts it has no block for.
TEST_F(SoundNames, AnAllocationThatFailsLoadsTheWholeTableOrNone) {
  put_two_name_sfb("level1");
  const uint32_t name = text("level1"), def = text("DEF");
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = find_or_load_resource(SFB_TYPE, name);
    EXPECT_TRUE(nth != 0 || h != 0);
    if (h != 0) {
      EXPECT_NE(t(resource_payload(h)).text, 0u);
      EXPECT_EQ(sfb_find_name(resource_payload(h), def), 1);
      release_resource(h);
    }
    EXPECT_EQ(live(SFB_TYPE), 0);
  });
}

}  // namespace
}  // namespace res_test
