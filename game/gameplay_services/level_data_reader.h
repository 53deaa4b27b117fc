// The level data blocks' reader: tags and their operands from one ByteStream. The blocks are
// read to their end tags; a stream that ends first ends its block with a log line (a read past
// the end would give 0 for ever, and 0 is a tag some blocks ignore, so the loop would not end).
#pragma once
#include <cstdint>

#include <cstddef>

// The first of the `count` records (at most `capacity`) of a table whose name field, of
// `name_bytes` bytes at `name_offset`, equals the text at `name` without regard to letter case;
// -1 when none. Actions and groups are found by name so.
int32_t find_by_name(uint32_t table, uint32_t stride, uint32_t name_offset, size_t name_bytes, int32_t count,
                     uint32_t capacity, uint32_t name);

class LevelDataReader {
 public:
  LevelDataReader(uint32_t stream, const char* block) : stream_(stream), block_(block) {}
  // The next u32; false (the block ends) when the stream has no four bytes left.
  bool word(uint32_t& value);
  // `n` bytes into guest memory at `dest`; false (the block ends) when the stream is shorter.
  bool bytes(uint32_t dest, uint32_t n);
  // Logs bad level data with what is done about it.
  void refuse(const char* why, uint32_t value);

 private:
  void short_stream();
  uint32_t stream_;
  const char* block_;
};
