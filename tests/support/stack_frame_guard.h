// Test support: catches writes past the guest stack frames a test's code allocates. While a
// StackFrameGuard lives, each GuestStackFrame allocation made on the thread that made it keeps a
// red zone of `zone` bytes above and below its block, filled with a known pattern; when the frame
// is released (or, for frames still alive, when the guard ends or check() is called) the pattern is
// compared and each block whose zones changed is recorded with its size and the offset, from the
// block's start, of the first changed byte (the lowest one above the block, else the lowest one
// below it: negative). A read past a block sees the pattern in place of what lay there before.
// Other threads' allocations are left as they are. Guards nest on a thread: the innermost watches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest_cpu.h"

class StackFrameGuard {
 public:
  struct Damage {
    uint32_t size;   // bytes the block was asked for
    int32_t offset;  // first changed byte, from the block's start (>= size above it, < 0 below)
  };

  explicit StackFrameGuard(uint32_t zone = 64);
  ~StackFrameGuard();
  StackFrameGuard(const StackFrameGuard&) = delete;
  StackFrameGuard& operator=(const StackFrameGuard&) = delete;

  // Checks the blocks still alive now (they stay watched) and gives all damage found so far.
  const std::vector<Damage>& check();
  // Damage recorded at releases so far, without checking live blocks.
  const std::vector<Damage>& damage() const { return damage_; }
  // One line per damaged block, for a test's failure message; empty when there is none.
  std::string describe() const;

 private:
  struct Block {
    uint32_t addr, size, lo, hi;
  };
  static uint32_t red_zone();
  static void allocated(uint32_t addr, uint32_t size, uint32_t lo, uint32_t hi);
  static void released(uint32_t saved_esp);
  void inspect(const Block& b);

  uint32_t zone_;
  std::vector<Block> live_;
  std::vector<Damage> damage_;
  StackFrameGuard* outer_;
};
