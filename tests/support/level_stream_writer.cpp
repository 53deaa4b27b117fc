/*
 * Serves a byte vector as a guest-memory stream with no file behind it. make_memory_stream
 * allocates the stream and its window, load_first_record parses one record from them, and
 * free_memory_stream gives both blocks back.
 */
#include "tests/support/level_stream_writer.h"

#include <cstring>

#include "game/object_framework/object_records.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

uint32_t make_memory_stream(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > STREAM_WINDOW_BYTES) return 0;
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  const uint32_t window = crt_calloc(1, STREAM_WINDOW_BYTES);
  if (!bytes.empty()) std::memcpy(g2h(window), bytes.data(), bytes.size());
  ByteStream& s = guest_ref<ByteStream>(stream);
  s.buffer = window;
  s.size = static_cast<uint32_t>(bytes.size());
  return stream;
}

void free_memory_stream(uint32_t stream) {
  stream_free_object_list(stream);
  // The window's address is read out of the stream, so the stream block goes last.
  crt_free(guest_ref<ByteStream>(stream).buffer);
  crt_free(stream);
}

uint32_t load_first_record(const std::vector<uint8_t>& bytes) {
  const uint32_t stream = make_memory_stream(bytes);
  guest_ref<ByteStream>(stream).handle = 1;
  const uint32_t h = load_object_record(stream);
  free_memory_stream(stream);
  return h;
}
