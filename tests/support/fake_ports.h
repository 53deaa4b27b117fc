// Complete port tables for tests: every entry set to a quiet stand-in (does nothing, answers
// "no" / 1.0 / empty). A test copies one and replaces the entries it watches.
#pragma once
#include "runtime/ports.h"

// The presentation's four ports.
struct PresentationFakes {
  ScanoutPort scanout;
  MoviePort movies;
  WindowServicesPort window;
  PresentPort present;
};
PresentationFakes quiet_presentation();
AudioPort quiet_audio();
