// Test support: writes level streams with object records (present word, back-references, group
// and class, padding, the two data versions, end position, body) and serves them to the object
// framework as a ByteStream in guest memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class LevelStreamWriter {
 public:
  void u32(uint32_t v);
  void u8(uint8_t v);  // a single byte (bodies of odd length make the next record unaligned)
  // present = 0: no object here.
  void absent();
  // A reference to the object at `index` of the stream's object list.
  void reference(int32_t index);
  // Starts a new object record: present 1, reference -1, group, class, a reserved word, padding
  // up to a multiple of 4, the two versions and an end word patched by end_record. Returns the
  // record's token. The body follows.
  size_t begin_record(uint32_t group, uint32_t cls, int32_t group_version, int32_t class_version);
  // Sets the record's end to the current position.
  void end_record(size_t token);
  // Sets the record's end to any value (damaged streams).
  void set_end(size_t token, uint32_t end);
  // Drops bytes from the end (short streams).
  void truncate(size_t size) { bytes_.resize(size); }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A ByteStream whose window already holds the whole stream (at most one window, 65,536 bytes):
// the byte stream's own routines read it without a file.
uint32_t make_memory_stream(const std::vector<uint8_t>& bytes);
// Frees a stream made by make_memory_stream, with its object list.
void free_memory_stream(uint32_t stream);
