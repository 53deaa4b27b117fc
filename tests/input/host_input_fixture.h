// A suite that starts and ends with a fresh process's host input state (pads, keyboard,
// mouse-and-keyboard mode, pad synthesis, the emulated controllers): the input subsystem named
// in the test's set, not started, and the runtime core's switch cache.
#pragma once
#include <gtest/gtest.h>

#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/input/keyboard.h"
#include "present/input/mkb.h"
#include "present/input/pad_synthesis.h"
#include "tests/support/guest_fixture.h"

using HostInputTest = SubsystemsTest<&input_subsystem>;
