// Test support: level streams. A level stream is object records (present word, back-references,
// group and class, padding, the two data versions, end position, body); the package writer
// writes them (tools/package_writer.h), and LevelStreamWriter is that writer under the names the
// stream tests use. make_memory_stream serves the bytes to the object framework as a ByteStream
// in guest memory. Whole levels: tests/support/level_builder.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/package_writer.h"

class LevelStreamWriter : public PackageWriter {
 public:
  using PackageWriter::begin_record;
  using PackageWriter::bytes;
  // Starts an object record (PackageWriter::begin_object). Returns the record's token.
  size_t begin_record(uint32_t group, uint32_t cls, int32_t group_version, int32_t class_version) {
    return begin_object(group, cls, group_version, class_version);
  }
  // A reference to the object at `index` of the stream's object list.
  void reference(int32_t index) { back_reference(index); }
  // Sets a record's end to any value (damaged streams).
  void set_end(size_t token, uint32_t end) { patch(token, end); }
  const std::vector<uint8_t>& bytes() const { return data(); }
};

// A ByteStream whose window already holds the whole stream (at most one window, 65,536 bytes):
// the byte stream's own routines read it without a file.
uint32_t make_memory_stream(const std::vector<uint8_t>& bytes);
// Frees a stream made by make_memory_stream, with its object list.
void free_memory_stream(uint32_t stream);
// Reads the first object record of the bytes from a memory stream (with the stream's list of
// loaded objects), frees the stream and returns the record's handle.
uint32_t load_first_record(const std::vector<uint8_t>& bytes);
