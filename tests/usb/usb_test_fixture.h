// The guest window the USB stack's tests run in: the kernel and the input subsystem (not started)
// and a stack in its fresh-process state.
#pragma once
#include <vector>

#include "generated/usb_stack/usb_stack.h"
#include "kernel/kernel_subsystem.h"
#include "present/input_subsystem.h"
#include "tests/support/guest_fixture.h"

class UsbGuestTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &input_subsystem()}; }
  bool start_subsystems() const override { return false; }
  void SetUp() override {
    GuestTest::SetUp();
    usb_stack_reset();
  }
};
