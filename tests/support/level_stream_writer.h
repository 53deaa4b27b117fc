// Test support: writes level streams with object records (present word, back-references, group
// and class, padding, the two data versions, end position, body) and serves them to the object
// framework through a ByteStream stand-in in guest memory.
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

// A ByteStream stand-in in guest memory: +0 data address, +4 size, +8 position, +28 object count,
// +32 object list address (the layout the object framework reads), +36 list capacity.
uint32_t make_memory_stream(const std::vector<uint8_t>& bytes);
// Frees a stream made by make_memory_stream.
void free_memory_stream(uint32_t stream);
// Points the object framework's byte-stream seam at the stand-in's routines.
void install_memory_stream_seam();
// The stand-in's routines (also for class stream_load routines of tests).
uint32_t memory_stream_read_u32(uint32_t stream, uint32_t out);
uint32_t memory_stream_tell(uint32_t stream);
void memory_stream_seek(uint32_t stream, uint32_t position);
void memory_stream_append_object_handle(uint32_t stream, uint32_t handle);
// Reads a u32 into a host value (false on a short read).
bool memory_stream_read(uint32_t stream, uint32_t& value);
