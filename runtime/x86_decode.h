// Performs one faulting x86-64 load, store or read-modify-write (LOCK-prefixed forms, XCHG,
// CMPXCHG and XADD included) against a trapped device register page. The faulting
// instruction's memory operand is always the trapped register, so no effective address is
// computed: the decoder needs the instruction's length, its register operand and its immediate.
// Device emulations (the USB host controllers, the audio processor) give it their register read
// and write routines; it updates the faulting thread's registers and flags as the instruction
// would have, and steps RIP past it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// A device's register access routines. Sizes are 1, 2 or 4: an 8-byte access reaches them as two
// 4-byte accesses (a read takes offset + 4, then offset; a write offset, then offset + 4).
struct TrapAccessOps {
  uint32_t (*read)(void* ctx, uint32_t offset, int size);
  void (*write)(void* ctx, uint32_t offset, uint32_t value, int size);
  void* ctx;
};

// Performs the instruction at regs.rip. True when it was one of the known forms: registers and
// flags updated, RIP advanced. False for any other form: nothing is read, written or changed
// (RIP stays on the instruction), so the fault goes on to the caller's error path.
bool decode_trapped_access(plat::TrapRegisters& regs, uint32_t offset, const TrapAccessOps& ops);

// "8B 02 90 ..." of the `count` bytes at `code` (for the log line of an unknown form).
void format_code_bytes(const uint8_t* code, int count, char* out, size_t size);
