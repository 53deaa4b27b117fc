/*
 * Encodes push-buffer words at a cursor in guest memory. The writers all end in word, which stores
 * one word and advances the cursor by 4, so chained calls lay their words end to end.
 */
#include "tests/support/pushbuffer_writer.h"

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

PushBufferWriter& PushBufferWriter::word(uint32_t w) {
  guest_write<uint32_t>(GUEST_CONTIG_BASE | pos_, w);
  pos_ += 4;
  return *this;
}

PushBufferWriter& PushBufferWriter::method(uint32_t m, std::initializer_list<uint32_t> data, uint32_t subchannel) {
  word(method_word(m, static_cast<uint32_t>(data.size()), subchannel, false));
  for (uint32_t d : data) word(d);
  return *this;
}

PushBufferWriter& PushBufferWriter::method_ni(uint32_t m, std::initializer_list<uint32_t> data, uint32_t subchannel) {
  word(method_word(m, static_cast<uint32_t>(data.size()), subchannel, true));
  for (uint32_t d : data) word(d);
  return *this;
}

PushBufferWriter& PushBufferWriter::method_array(uint32_t m, const uint32_t* data, uint32_t count, bool non_increasing,
                                                 uint32_t subchannel) {
  // The header keeps only the low 11 bits of count, while the loop writes count words, so the two
  // agree only up to 2047.
  word(method_word(m, count, subchannel, non_increasing));
  for (uint32_t i = 0; i < count; ++i) word(data[i]);
  return *this;
}
