// Collision records from package streams: a synthetic collision body read back bit for bit, and
// counts or lengths the stream cannot hold refused without writing past what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/resources/byte_stream.h"
#include "game/scene_objects/scene_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/level_stream_writer.h"

namespace {

using math_test::MathTest;
using CollisionRecordsTest = MathTest;

// Two triangles of distinct bit patterns, negative zeros and NaN payloads among them.
std::vector<uint8_t> triangle_bytes(int count) {
  std::vector<uint8_t> bytes(148u * count);
  for (size_t k = 0; k < bytes.size() / 4; ++k) {
    uint32_t w = 0x3F800000u + static_cast<uint32_t>(k) * 0x10101u;
    if (k % 7 == 3) w = 0x80000000u;  // -0
    if (k % 11 == 5) w = 0x7FC12345u;  // a quiet NaN with a payload
    if (k % 13 == 6) w = 0xFF812345u;  // a signalling NaN pattern
    std::memcpy(&bytes[4 * k], &w, 4);
  }
  return bytes;
}

TEST_F(CollisionRecordsTest, ACollisionBodyRoundTripsBitForBit) {
  std::vector<uint8_t> body(48);  // two boxes
  for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<uint8_t>(0xA0 + k);
  const std::vector<uint8_t> tris = triangle_bytes(2);
  body.insert(body.end(), tris.begin(), tris.end());
  body.push_back(0xEE);  // render data follows
  const uint32_t stream = make_memory_stream(body);
  const uint32_t boxes = crt_calloc(2, sizeof(Box));
  const uint32_t array = crt_calloc(3, sizeof(CollisionTriangle));
  EXPECT_EQ(stream_read_bounds(stream, boxes), 1u);
  EXPECT_EQ(stream_read_bounds(stream, boxes + 24), 1u);
  EXPECT_EQ(stream_read_triangles(stream, array, 2), 1u);
  EXPECT_EQ(std::memcmp(g2h(boxes), body.data(), 48), 0);
  EXPECT_EQ(std::memcmp(g2h(array), tris.data(), tris.size()), 0);
  EXPECT_EQ(guest_read<uint32_t>(array + 296), 0u);  // nothing past the count
  EXPECT_EQ(stream_tell(stream), 48u + 296u);
  for (int32_t none : {0, -1}) EXPECT_EQ(stream_read_triangles(stream, array, static_cast<uint32_t>(none)), 1u);
  EXPECT_EQ(stream_tell(stream), 48u + 296u);
  free_memory_stream(stream);
  // Triangles that fill exactly what is left of the stream are read whole.
  const uint32_t exact = make_memory_stream(tris);
  std::memset(g2h(array), 0, 3 * sizeof(CollisionTriangle));
  EXPECT_EQ(stream_read_triangles(exact, array, 2), 1u);
  EXPECT_EQ(std::memcmp(g2h(array), tris.data(), tris.size()), 0);
  EXPECT_FALSE(stream_overrun(exact));
  free_memory_stream(exact);
}

TEST_F(CollisionRecordsTest, ShortStreamsAreRefusedAndLeftPastTheirEnd) {
  // Counts from the file that the stream cannot hold, up to ones whose byte size overflows 32 bits.
  for (uint32_t count : {2u, 1000u, 0x01BAC2B7u, 0x7FFFFFFFu}) {
    const uint32_t stream = make_memory_stream(triangle_bytes(1));
    const uint32_t array = crt_calloc(2, sizeof(CollisionTriangle));
    LogCapture log;
    EXPECT_EQ(stream_read_triangles(stream, array, count), 0u) << count;
    EXPECT_TRUE(log.contains("stream_read_triangles")) << count;
    for (uint32_t k = 0; k < 2 * 148; k += 4) ASSERT_EQ(guest_read<uint32_t>(array + k), 0u) << count;
    EXPECT_TRUE(stream_overrun(stream));
    free_memory_stream(stream);
  }
  struct Case {
    size_t bytes;
    uint32_t want;
  } boxes[] = {{24, 1}, {23, 0}, {12, 0}, {5, 0}};
  for (const Case& c : boxes) {
    const uint32_t stream = make_memory_stream(std::vector<uint8_t>(c.bytes, 0x41));
    const uint32_t box = crt_calloc(1, sizeof(Box));
    EXPECT_EQ(stream_read_bounds(stream, box), c.want) << c.bytes;
    EXPECT_EQ(guest_read<uint32_t>(box + 12), c.want ? 0x41414141u : 0u) << c.bytes;  // the max
    EXPECT_EQ(guest_read<uint32_t>(box), c.bytes >= 12 ? 0x41414141u : 0u) << c.bytes;  // the min
    EXPECT_EQ(stream_overrun(stream), c.want == 0) << c.bytes;
    // A refused box leaves the stream one byte past its end, whether or not the minimum was read.
    EXPECT_EQ(stream_tell(stream), c.want ? 24u : c.bytes + 1) << c.bytes;
    free_memory_stream(stream);
  }
}

}  // namespace
