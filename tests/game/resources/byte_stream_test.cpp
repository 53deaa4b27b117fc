// Byte streams: the window, refills, direct chunks, seeks, skips and the handle list.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "game/resources/byte_stream.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"

namespace res_test {
namespace {

class ByteStreams : public ResourceTest {
 protected:
  // A file whose byte at position p is p * 7 + p / 251 (mod 256): no shift by a window's length
  // (65,536) gives the same bytes, so data from the wrong window shows.
  static uint8_t at(uint32_t p) { return static_cast<uint8_t>(p * 7 + p / 251); }
  uint32_t open(uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t p = 0; p < size; ++p) data[p] = at(p);
    put_file("D:/f", data);
    stream = crt_calloc(1, sizeof(ByteStream));
    EXPECT_EQ(stream_open_read(stream, text("D:/f")), 1u);
    return stream;
  }
  bool holds(uint32_t dest, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      if (guest_read<uint8_t>(dest + i) != at(from + i)) return false;
    return true;
  }
  uint32_t stream = 0;
};

TEST_F(ByteStreams, EmptyAndTinyFiles) {
  const uint32_t s = open(0);
  const uint32_t out = crt_calloc(1, 16);
  EXPECT_EQ(stream_read(s, out, 1), 0u);
  EXPECT_EQ(stream_read_u32(s, out), 0u);
  EXPECT_EQ(stream_tell(s), 0u);
  stream_close(s);

  const uint32_t t = open(10);
  EXPECT_EQ(stream_read(t, out, 10), 10u);
  EXPECT_TRUE(holds(out, 0, 10));
  EXPECT_EQ(stream_read(t, out, 1), 1u);  // starts at the end: reported complete
  EXPECT_EQ(stream_read(t, out, 1), 0u);  // starts past the end
  EXPECT_TRUE(stream_overrun(t));
  EXPECT_EQ(stream_read_exact(t, out, 0), 1u);
  EXPECT_EQ(stream_read_exact(t, out, 4), 0u);  // short of the bytes asked: not exact
  EXPECT_EQ(stream_read(t, out, 0), 0u);
  stream_close(t);

  // Word arrays answer whether the whole array was read.
  const uint32_t u = open(12);
  EXPECT_EQ(stream_read_u32_array(u, out, 2), 1u);
  EXPECT_TRUE(holds(out, 0, 8));
  EXPECT_EQ(stream_read_u16_array(u, out, 2), 1u);
  EXPECT_TRUE(holds(out, 8, 4));
  EXPECT_EQ(stream_read_u32_array(u, out, 1), 1u);  // starts at the end: reported complete
  EXPECT_EQ(stream_read_u32_array(u, out, 1), 0u);  // starts past the end
  EXPECT_EQ(stream_read_u16_array(u, out, 1), 0u);
  stream_close(u);

  // The single-value readers answer 1 for a value read (one the end cuts short included, as the
  // arrays do) and 0 for one that starts past the end.
  const uint32_t v = open(7);
  EXPECT_EQ(stream_read_u16(v, out), 1u);
  EXPECT_TRUE(holds(out, 0, 2));
  EXPECT_EQ(stream_read_u32(v, out), 1u);
  EXPECT_TRUE(holds(out, 2, 4));
  EXPECT_EQ(stream_read_u16(v, out), 1u);  // one byte left: reported complete
  EXPECT_EQ(stream_read_u16(v, out), 0u);  // starts past the end
  EXPECT_EQ(stream_read_u32(v, out), 0u);
  stream_close(v);
}

TEST_F(ByteStreams, LongReadsRefillTheWindowOrBypassIt) {
  struct Case {
    uint32_t size, start, n;
    int file_reads;  // reads after the first window (each of 65,536 bytes moves the file on by that)
  } cases[] = {
      {200000, 0, 100000, 1},   // 65,536 from the window, then a buffered window at 65,536
      {300000, 10, 200000, 3},  // 65,526, two direct chunks, a buffered window at 196,608
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const uint32_t s = open(c.size);
    // The bytes after the destination stay as they were: a short last chunk goes through the window.
    const uint32_t out = crt_malloc(c.n + STREAM_WINDOW_BYTES);
    std::memset(g2h(out + c.n), 0x5A, STREAM_WINDOW_BYTES);
    stream_skip(s, static_cast<int32_t>(c.start));
    const uint32_t before = file_position(s);
    EXPECT_EQ(before, STREAM_WINDOW_BYTES);
    EXPECT_EQ(stream_read(s, out, c.n), c.n);
    EXPECT_EQ(file_position(s) - before, c.file_reads * STREAM_WINDOW_BYTES);
    EXPECT_TRUE(holds(out, c.start, c.n));
    EXPECT_EQ(stream_tell(s), c.start + c.n);
    EXPECT_EQ(stream_read(s, out, 1), 1u);  // from the buffer, no file call
    EXPECT_EQ(file_position(s) - before, c.file_reads * STREAM_WINDOW_BYTES);
    EXPECT_TRUE(holds(out, c.start + c.n, 1));
    for (uint32_t i = 1; i < STREAM_WINDOW_BYTES; i += 4099) EXPECT_EQ(guest_read<uint8_t>(out + c.n + i), 0x5Au) << i;
    stream_close(s);
    crt_free(out);
  }
}

TEST_F(ByteStreams, SeeksInsideTheWindowMakeNoFileCall) {
  const uint32_t s = open(200000);
  const uint32_t out = crt_calloc(1, 4);
  // The file stays where the last window read left it until a seek leaves the window.
  EXPECT_EQ(stream_seek(s, 65535), 1u);
  EXPECT_EQ(file_position(s), 65536u);
  EXPECT_EQ(stream_seek(s, 65536), 1u);  // re-reads a window beginning there
  EXPECT_EQ(file_position(s), 131072u);
  EXPECT_EQ(guest_ref<ByteStream>(s).base, 65536u);
  stream_skip(s, 100);
  EXPECT_EQ(stream_skip(s, -100), 1u);  // back to the window start: offset only
  EXPECT_EQ(file_position(s), 131072u);
  EXPECT_EQ(stream_seek(s, 1000), 1u);  // below the base: a window at 1000
  EXPECT_EQ(guest_ref<ByteStream>(s).base, 1000u);
  stream_read(s, out, 4);
  EXPECT_TRUE(holds(out, 1000, 4));
  // A seek inside that window counts from its base: position 3010 is its byte 2010.
  EXPECT_EQ(stream_seek(s, 3010), 1u);
  EXPECT_EQ(guest_ref<ByteStream>(s).base, 1000u);
  EXPECT_EQ(stream_tell(s), 3010u);
  stream_read(s, out, 4);
  EXPECT_TRUE(holds(out, 3010, 4));
  stream_close(s);
}

TEST_F(ByteStreams, HandleListGrowsAndKeepsOrder) {
  const uint32_t files_before = open_files();
  const uint32_t s = open(4);
  EXPECT_EQ(open_files(), files_before + 1);
  for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(stream_append_object_handle(s, 0x10000 + i), i);
  const ByteStream& b = guest_ref<ByteStream>(s);
  EXPECT_EQ(b.list_capacity, 64u);
  for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(guest_read<uint32_t>(b.list + 4 * i), 0x10000 + i);
  stream_free_object_list(s);
  EXPECT_EQ(guest_ref<ByteStream>(s).list, 0u);
  EXPECT_EQ(stream_close(s), 1u);
  EXPECT_EQ(open_files(), files_before);
  EXPECT_EQ(stream_close(s), 1u);  // nothing open
  EXPECT_EQ(open_files(), files_before);
}

// A record whose handle names no open file: the close fails (0), the window is still freed and
// the handle is kept, so the record does not read as closed.
TEST_F(ByteStreams, CloseOfAHandleThatIsNotOpenFails) {
  const uint32_t s = open(4);
  const uint32_t real = guest_ref<ByteStream>(s).handle;
  guest_ref<ByteStream>(s).handle = 0x00777770u;
  EXPECT_EQ(stream_close(s), 0u);
  EXPECT_EQ(guest_ref<ByteStream>(s).handle, 0x00777770u);
  EXPECT_EQ(guest_ref<ByteStream>(s).buffer, 0u);
  guest_ref<ByteStream>(s).handle = real;
  EXPECT_EQ(stream_close(s), 1u);
  EXPECT_EQ(guest_ref<ByteStream>(s).handle, 0u);
}

TEST_F(ByteStreams, MissingFileAndClosedRecord) {
  const uint32_t s = crt_calloc(1, sizeof(ByteStream));
  EXPECT_EQ(stream_open_read(s, text("nope")), 0u);
  EXPECT_EQ(guest_ref<ByteStream>(s).handle, 0u);
  const uint32_t out = crt_calloc(1, 4);
  guest_write<uint32_t>(out, 0xAAAAAAAA);
  EXPECT_EQ(stream_read_bytes(s, out, 4), 0u);
  EXPECT_EQ(guest_read<uint32_t>(out), 0xAAAAAAAAu);
  // The read-write open formats the drive byte and the name.
  put_file("T:\\save", {});
  // The open starts the record with no handle list, whatever a former use left in it.
  ByteStream& r = guest_ref<ByteStream>(s);
  r.reserved = 5;
  r.list_capacity = 8;
  r.list_count = 3;
  r.list = 0x00ABCDE0u;
  EXPECT_EQ(stream_open_file(s, text("save")), 1u);
  EXPECT_EQ(r.reserved | r.list_capacity | r.list_count | r.list, 0u);
  // (A replacing open writes a file beside the target, moved into place when the handle closes.)
  ASSERT_FALSE(opened_paths().empty());
  EXPECT_EQ(opened_paths().back().rfind("T:\\save", 0), 0u) << opened_paths().back();
  EXPECT_EQ(stream_close(s), 1u);
  // A read-write open in a folder that does not exist fails and leaves the record naming no file.
  guest_ref<ByteStream>(s).handle = 0x00777770u;
  EXPECT_EQ(stream_open_file(s, text("absent\\save")), 0u);
  EXPECT_EQ(guest_ref<ByteStream>(s).handle, 0u);
  EXPECT_EQ(stream_read_bytes(s, out, 4), 0u);
}

}  // namespace
}  // namespace res_test
