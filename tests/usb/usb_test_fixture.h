// The guest window the USB stack's tests run in: the kernel and the input subsystem (not started)
// and a stack in its fresh-process state.
#pragma once
#include <vector>

#include "game/usb_stack/usb_stack.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_subsystem.h"
#include "present/input_subsystem.h"
#include "tests/support/guest_fixture.h"

// What `read` returns, read under the interrupt gate: ISRs and DPCs hold the gate while they run,
// so guest state they write is read whole, after them (tests that watch the stack's threads at
// work read through it).
template <class Read>
auto under_gate(const Read& read) {
  irq_gate_enter();
  auto value = read();
  irq_gate_release();
  return value;
}

class UsbGuestTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &input_subsystem()}; }
  bool start_subsystems() const override { return false; }
  void SetUp() override {
    GuestTest::SetUp();
    usb_stack_reset();
  }
};
