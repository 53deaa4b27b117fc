// The USB stack's host-side state: the first host controller's record, whether the descriptor
// pool is set up, and the requests waiting for each memory unit, in one struct. The controllers'
// records, the pool and the device nodes live in guest memory.
#pragma once
#include <array>
#include <cstdint>
#include <deque>

struct UsbStackState {
  uint32_t host_controller = 0;  // guest address of the first controller's record
  bool pool_ready = false;
  // The requests waiting for each memory unit (by device number): the kernel's device queue does
  // not run start-I/O routines, so the driver keeps its own, served at DISPATCH_LEVEL.
  std::array<std::deque<uint32_t>, 8> waiting;
};

UsbStackState& usb_stack_state();
