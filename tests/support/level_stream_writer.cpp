#include "tests/support/level_stream_writer.h"

#include <cstring>

#include "generated/resources/byte_stream.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

void LevelStreamWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void LevelStreamWriter::u8(uint8_t v) { bytes_.push_back(v); }

void LevelStreamWriter::absent() { u32(0); }

void LevelStreamWriter::reference(int32_t index) {
  u32(1);
  u32(static_cast<uint32_t>(index));
}

size_t LevelStreamWriter::begin_record(uint32_t group, uint32_t cls, int32_t group_version, int32_t class_version) {
  u32(1);
  u32(0xFFFFFFFFu);
  u32(group);
  u32(cls);
  u32(0xA5A5A5A5u);  // reserved: read and not used
  while (bytes_.size() % 4) bytes_.push_back(0xEE);
  u32(static_cast<uint32_t>(group_version));
  u32(static_cast<uint32_t>(class_version));
  const size_t token = bytes_.size();
  u32(0);
  return token;
}

void LevelStreamWriter::end_record(size_t token) { set_end(token, static_cast<uint32_t>(bytes_.size())); }

void LevelStreamWriter::set_end(size_t token, uint32_t end) {
  for (int i = 0; i < 4; ++i) bytes_[token + i] = static_cast<uint8_t>(end >> (8 * i));
}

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
  crt_free(guest_ref<ByteStream>(stream).buffer);
  crt_free(stream);
}
