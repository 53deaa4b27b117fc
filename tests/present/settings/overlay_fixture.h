// Overlay tests start and end with the overlay closed and the settings at their defaults: the
// presentation subsystem named in the test's set (not started).
#pragma once
#include <gtest/gtest.h>

#include "present/settings/overlay.h"
#include "present/settings/overlay_layout.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "present/settings/win32/win32_overlay.h"
#include "tests/support/guest_fixture.h"

using OverlayFixture = SubsystemsTest<&presentation_subsystem>;

// The metrics of the overlay's painter on this platform: GDI's fonts on Windows, SDL's fixed font
// elsewhere.
inline const OverlayTextMetrics& painter_metrics() {
#ifdef _WIN32
  return win32_overlay_metrics();
#else
  return overlay_fixed_font_metrics();
#endif
}
