// Test support for the alternative graphics paths: every module of both paths starts and ends
// each test in a fresh process's state.
#pragma once
#include <gtest/gtest.h>

#include "altgfx/altgfx.h"

class AltgfxTest : public ::testing::Test {
 protected:
  void SetUp() override { altgfx_reset(); }
  void TearDown() override { altgfx_reset(); }
};
