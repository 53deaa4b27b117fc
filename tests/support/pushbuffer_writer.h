// Writes push-buffer words into guest memory for tests: method headers with their data,
// non-increasing methods, jumps (both forms), calls, returns and fences.
#pragma once
#include <cstdint>
#include <initializer_list>

class PushBufferWriter {
 public:
  // Writes from physical offset `start` (read by the walker through the contiguous window).
  explicit PushBufferWriter(uint32_t start) : pos_(start) {}

  static constexpr uint32_t method_word(uint32_t method, uint32_t count, uint32_t subchannel = 0,
                                        bool non_increasing = false) {
    return (non_increasing ? 0x40000000u : 0u) | ((count & 0x7FF) << 18) | ((subchannel & 7) << 13) | (method & 0x1FFC);
  }

  uint32_t pos() const { return pos_; }
  PushBufferWriter& seek(uint32_t pos) {
    pos_ = pos;
    return *this;
  }
  PushBufferWriter& word(uint32_t w);
  // An increasing method: data word i goes to method + 4 i.
  PushBufferWriter& method(uint32_t method, std::initializer_list<uint32_t> data, uint32_t subchannel = 0);
  // A non-increasing method: every data word goes to `method`.
  PushBufferWriter& method_ni(uint32_t method, std::initializer_list<uint32_t> data, uint32_t subchannel = 0);
  // A method with `count` data words from an array (at most 2047, the header's count field).
  PushBufferWriter& method_array(uint32_t method, const uint32_t* data, uint32_t count, bool non_increasing = false,
                                 uint32_t subchannel = 0);
  PushBufferWriter& jump(uint32_t target) { return word((target & 0xFFFFFFFCu) | 1); }
  PushBufferWriter& old_jump(uint32_t target) { return word(0x20000000u | (target & 0x1FFFFFFCu)); }
  PushBufferWriter& call(uint32_t target) { return word((target & 0xFFFFFFFCu) | 2); }
  PushBufferWriter& ret() { return word(0x00020000u); }
  // The runtime's fence: a semaphore release (0x1D70) carrying the fence value.
  PushBufferWriter& fence(uint32_t value) { return method(0x1D70, {value}); }

 private:
  uint32_t pos_;
};
