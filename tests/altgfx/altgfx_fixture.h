// Test support for the alternative graphics paths: every module of both paths starts and ends
// each test in a fresh process's state (the subsystem's reset, run by the test's set).
#pragma once
#include <gtest/gtest.h>

#include "altgfx/altgfx.h"
#include "tests/support/guest_fixture.h"

class AltgfxTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&altgfx_subsystem()}; }
  bool start_subsystems() const override { return false; }
};
