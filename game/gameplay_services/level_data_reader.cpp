// Level data reader
//
// Tags and operands of the level data blocks, read from one ByteStream with the end of the stream
// checked, so that a cut level ends its block instead of reading zeros for ever.
#include "game/gameplay_services/level_data_reader.h"

#include <strings.h>

#include "game/gameplay_services/gameplay_services_state.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

int32_t find_by_name(uint32_t table, uint32_t stride, uint32_t name_offset, size_t name_bytes, int32_t count,
                     uint32_t capacity, uint32_t name) {
  const char* wanted = reinterpret_cast<const char*>(g2h(name));
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(capacity); ++i) {
    const char* have = reinterpret_cast<const char*>(g2h(table + static_cast<uint32_t>(i) * stride + name_offset));
    if (strncasecmp(have, wanted, name_bytes) == 0) return i;
  }
  return -1;
}

bool LevelDataReader::word(uint32_t& value) {
  if (stream_take_u32(stream_, value)) return true;
  short_stream();
  return false;
}

bool LevelDataReader::bytes(uint32_t dest, uint32_t n) {
  if (stream_remaining(stream_) < n) return short_stream(), false;
  stream_read_exact(stream_, dest, n);
  return true;
}

void LevelDataReader::refuse(const char* why, uint32_t value) {
  if (rate_first_then_pow2(gameplay_services_state().logs.level_data, 8))
    log_line("[GAME] level data, %s: %s (%u)", block_, why, value);
}

void LevelDataReader::short_stream() { refuse("the stream ends before the block's end tag, which ends the block", stream_remaining(stream_)); }
