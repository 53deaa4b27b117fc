// A guest window with the kernel replacement in its initial state, the bridge reached through the
// kernel port, and helpers to bind an import table and lay out guest
// records.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "kernel/kernel.h"
#include "kernel/kernel_exports.h"
#include "kernel/kernel_reset.h"
#include "kernel/kernel_subsystem.h"
#include "kernel/kernel_slot_table.h"
#include "runtime/guest_heap.h"
#include "tests/support/guest_fixture.h"

// The kernel subsystem is reset and provides its port (the dispatcher reaches the bridge); it is
// not started: each test drives the parts it needs (the timer thread, the paths, ...).
class KernelTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem()}; }
  bool start_subsystems() const override { return false; }

  static constexpr uint32_t kThunkTable = 0x00100000;

  // Plants an import table of `ordinals` at kThunkTable and binds it; returns the slot words.
  bool bind(std::initializer_list<uint16_t> ordinals) {
    uint32_t at = kThunkTable;
    for (uint16_t o : ordinals) {
      plant<uint32_t>(at, 0x80000000u | o);
      at += 4;
    }
    plant<uint32_t>(at, 0);
    return kernel_bind_imports(kThunkTable, title_image_range().lo, title_image_range().hi);
  }
  // The synthetic call address of import `index`.
  static uint32_t slot_word(uint32_t index) { return guest_read<uint32_t>(kThunkTable + 4 * index); }

  // A zeroed guest block from the heap (freed with the window).
  static uint32_t guest_alloc(uint32_t size) { return xbox_HeapAlloc(size, GUEST_HEAP_ZERO_MEMORY); }
  // A counted 8-bit string record for `text` and an attributes record naming it.
  static uint32_t object_attributes(const std::string& text, uint32_t root = 0) {
    const uint32_t buf = guest_alloc(static_cast<uint32_t>(text.size()) + 1);
    plant_bytes(buf, text.data(), text.size());
    const uint32_t str = guest_alloc(8);
    plant<uint16_t>(str, static_cast<uint16_t>(text.size()));
    plant<uint16_t>(str + 2, static_cast<uint16_t>(text.size() + 1));
    plant<uint32_t>(str + 4, buf);
    const uint32_t oa = guest_alloc(12);
    plant<uint32_t>(oa, root);
    plant<uint32_t>(oa + 4, str);
    plant<uint32_t>(oa + 8, 0x40);
    return oa;
  }
};
