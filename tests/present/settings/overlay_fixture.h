// Overlay tests start and end with the overlay closed and the settings at their defaults: the
// presentation subsystem named in the test's set (not started).
#pragma once
#include <gtest/gtest.h>

#include "present/settings/overlay.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "tests/support/guest_fixture.h"

using OverlayFixture = SubsystemsTest<&presentation_subsystem>;
