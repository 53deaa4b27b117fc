// A fresh process's host input state: pads, keyboard, mouse-and-keyboard mode, pad synthesis and
// the cached switches.
#pragma once
#include <gtest/gtest.h>

#include "present/host_pad.h"
#include "present/keyboard.h"
#include "present/mkb.h"
#include "present/pad_synthesis.h"
#include "runtime/env_switches.h"

inline void reset_host_input() {
  env_switches_reset();
  host_pad_reset();
  keyboard_reset();
  mkb_reset();
  pad_synthesis_reset();
}

// A suite that starts and ends with that state.
class HostInputTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() { reset_host_input(); }
};
