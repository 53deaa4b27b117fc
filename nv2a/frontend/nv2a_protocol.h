// The push-buffer protocol shared with the game's graphics runtime: word kinds, the NV2A
// register mirror and its meaningful registers, and the fields of the runtime's device record
// that the host reads or writes.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/gpu_runtime_entries.h"
#include "runtime/nv2a_registers.h"

// Push-buffer positions are physical offsets below 64 MB, read through the contiguous window.
constexpr uint32_t PB_PHYS_LIMIT = 0x04000000u;
constexpr uint32_t PB_POS_MASK = 0x0FFFFFFCu;

enum class PbWordKind : uint8_t { OldJump, Jump, Call, Return, Unrecognised, Method };

struct PushBufferMethodHeader {
  uint32_t count;       // data words that follow (0..2047)
  uint32_t subchannel;  // bits 13-15
  uint32_t method;      // byte offset 0x0000-0x1FFC
  bool non_increasing;
};

constexpr PbWordKind pb_classify(uint32_t w) {
  if ((w & 0xE0000003u) == 0x20000000u) return PbWordKind::OldJump;
  if ((w & 3u) == 1u) return PbWordKind::Jump;
  if ((w & 3u) == 2u) return PbWordKind::Call;
  if ((w & 0xFFFF0003u) == 0x00020000u) return PbWordKind::Return;
  if ((w & 0x00030003u) != 0) return PbWordKind::Unrecognised;
  return PbWordKind::Method;
}
// Target of a jump, old jump or call word.
constexpr uint32_t pb_target(uint32_t w) {
  return pb_classify(w) == PbWordKind::OldJump ? (w & 0x1FFFFFFCu) : (w & 0xFFFFFFFCu);
}
constexpr PushBufferMethodHeader pb_header(uint32_t w) {
  return {(w >> 18) & 0x7FFu, (w >> 13) & 7u, w & 0x1FFCu, (w & 0xE0000000u) == 0x40000000u};
}

// ---------------------------------------------------------------- register mirror
// The registers themselves are named in runtime/nv2a_registers.h.

// Host pointer to the mirror word at `offset`; null without the mirror or when offset + 4 runs
// past its 16 MB.
uint32_t* nv2a_reg_ptr(uint32_t offset);
// Atomic access to a mirror word (0 / nothing without the mirror).
uint32_t nv2a_reg_read(uint32_t offset);
void nv2a_reg_write(uint32_t offset, uint32_t value);
void nv2a_reg_and(uint32_t offset, uint32_t mask);
void nv2a_reg_or(uint32_t offset, uint32_t bits);

// ---------------------------------------------------------------- device record
// The device pointer and the kick gate word are guest globals of the graphics runtime
// (D3D_DEVICE_POINTER, D3D_KICK_GATE in runtime/gpu_runtime_entries.h).
constexpr uint32_t DEV_PUT = 0x0000;
constexpr uint32_t DEV_FLAGS = 0x0008;
constexpr uint32_t DEV_FLAG_ALT_PUT = 0x4;
constexpr uint32_t DEV_FLAG_WAITED = 0x2000;
constexpr uint32_t DEV_KICKED_PUT = 0x002C;
constexpr uint32_t DEV_FENCE_COUNTER = 0x0030;
constexpr uint32_t DEV_FENCE_LOCATION = 0x0034;
constexpr uint32_t DEV_ALT_PUT = 0x035C;
constexpr uint32_t DEV_REGISTER_BASE = 0x23C0;
constexpr uint32_t DEV_REGISTER_BASE_2 = 0x04FC;
constexpr uint32_t DEV_CHANNEL = 0x23BC;

// Reads a guest word whose address comes from game data: false (nothing read) when the word
// does not lie in mapped guest memory.
bool guest_word_read(uint32_t addr, uint32_t& out);
bool guest_word_write(uint32_t addr, uint32_t value);

// Whether a fence `target` is reached with the device's counter and the value at its location.
constexpr bool fence_reached(uint32_t counter, uint32_t value, uint32_t target) {
  return (counter - target) >= (counter - value);
}
// The busy test: the device has a channel and its kicked position differs from the channel GET.
bool kick_pending(uint32_t device);
