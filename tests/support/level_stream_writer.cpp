#include "tests/support/level_stream_writer.h"

#include <cstring>

#include "generated/object_framework/object_records.h"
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

namespace {
constexpr uint32_t DATA = 0, SIZE = 4, POS = 8, LIST_CAPACITY = 36, RECORD_BYTES = 40;
}

uint32_t make_memory_stream(const std::vector<uint8_t>& bytes) {
  const uint32_t stream = crt_calloc(RECORD_BYTES, 1);
  const uint32_t data = crt_malloc(static_cast<uint32_t>(bytes.size()) + 1);
  if (!bytes.empty()) std::memcpy(g2h(data), bytes.data(), bytes.size());
  guest_write<uint32_t>(stream + DATA, data);
  guest_write<uint32_t>(stream + SIZE, static_cast<uint32_t>(bytes.size()));
  return stream;
}

void free_memory_stream(uint32_t stream) {
  crt_free(guest_read<uint32_t>(stream + DATA));
  crt_free(guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET));
  crt_free(stream);
}

void install_memory_stream_seam() {
  ObjectStreamSeam& s = object_stream_seam();
  s.stream_read_u32 = &memory_stream_read_u32;
  s.stream_tell = &memory_stream_tell;
  s.stream_seek = &memory_stream_seek;
  s.stream_append_object_handle = &memory_stream_append_object_handle;
}

uint32_t memory_stream_read_u32(uint32_t stream, uint32_t out) {
  const uint32_t pos = guest_read<uint32_t>(stream + POS);
  const uint32_t size = guest_read<uint32_t>(stream + SIZE);
  if (pos > size || size - pos < 4) {
    guest_write<uint32_t>(stream + POS, size);
    return 0;
  }
  guest_write<uint32_t>(out, guest_read<uint32_t>(guest_read<uint32_t>(stream + DATA) + pos));
  guest_write<uint32_t>(stream + POS, pos + 4);
  return 1;
}

uint32_t memory_stream_tell(uint32_t stream) { return guest_read<uint32_t>(stream + POS); }

void memory_stream_seek(uint32_t stream, uint32_t position) { guest_write<uint32_t>(stream + POS, position); }

void memory_stream_append_object_handle(uint32_t stream, uint32_t handle) {
  const uint32_t count = guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_COUNT_OFFSET);
  uint32_t list = guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET);
  uint32_t capacity = guest_read<uint32_t>(stream + LIST_CAPACITY);
  if (count == capacity) {
    capacity = capacity ? capacity * 2 : 8;
    list = crt_realloc(list, capacity * 4);
    guest_write<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET, list);
    guest_write<uint32_t>(stream + LIST_CAPACITY, capacity);
  }
  guest_write<uint32_t>(list + 4 * count, handle);
  guest_write<uint32_t>(stream + BYTE_STREAM_OBJECT_COUNT_OFFSET, count + 1);
}

bool memory_stream_read(uint32_t stream, uint32_t& value) {
  const uint32_t pos = guest_read<uint32_t>(stream + POS);
  const uint32_t size = guest_read<uint32_t>(stream + SIZE);
  if (pos > size || size - pos < 4) return false;
  value = guest_read<uint32_t>(guest_read<uint32_t>(stream + DATA) + pos);
  guest_write<uint32_t>(stream + POS, pos + 4);
  return true;
}
