// Overlay tests start and end with the overlay closed and the settings at their defaults.
#pragma once
#include <gtest/gtest.h>

#include "present/overlay.h"
#include "present/settings.h"

class OverlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay_reset();
    settings_reset();
  }
  void TearDown() override {
    overlay_reset();
    settings_reset();
  }
};
