// The title subsystem: it connects the level records to the byte streams while it runs, keeps
// entries that were set before it, and takes out exactly what it filled.
#include <gtest/gtest.h>

#include "app/subsystems.h"
#include "generated/object_framework/object_records.h"
#include "generated/resources/byte_stream.h"
#include "runtime/ports.h"

namespace {

uint32_t tell_stand_in(uint32_t) { return 7; }

TEST(TitleSubsystem, ConnectsLevelRecordsToTheByteStreamsAndTakesItBack) {
  object_stream_seam() = ObjectStreamSeam{};
  object_stream_seam().stream_tell = &tell_stand_in;  // set before the start: kept
  const Subsystem& title = title_subsystem();
  ASSERT_TRUE(title.start(BootInfo{}, ports()));
  const ObjectStreamSeam& s = object_stream_seam();
  EXPECT_EQ(s.stream_read_u32, &stream_read_u32);
  EXPECT_EQ(s.stream_tell, &tell_stand_in);
  EXPECT_NE(s.stream_seek, nullptr);
  EXPECT_NE(s.stream_append_object_handle, nullptr);
  title.stop();
  EXPECT_EQ(s.stream_read_u32, nullptr);
  EXPECT_EQ(s.stream_seek, nullptr);
  EXPECT_EQ(s.stream_append_object_handle, nullptr);
  EXPECT_EQ(s.stream_tell, &tell_stand_in);
  object_stream_seam() = ObjectStreamSeam{};
}

// The framework's object list is the byte stream's own: both sides use one layout.
static_assert(BYTE_STREAM_OBJECT_COUNT_OFFSET == 24 && BYTE_STREAM_OBJECT_LIST_OFFSET == 32);

}  // namespace
