// The resource system's host-side state: the base text the start-up list hands the resource
// manager, and what the package loader keeps while records are read (their nesting, the resources
// whose load routine runs, the package files open), in one struct. The resource tables, slots and
// payloads live in guest memory.
#pragma once
#include <cstdint>

#include "generated/resources/resource_constants.h"

// A package file being read: its type and lower-case name.
struct OpenPackage {
  uint32_t type;
  char name[64];
};

struct ResourcesState {
  uint32_t base_text = 0;                      // guest address of the base folder text of the start-up list
  int32_t record_depth = 0;                    // records nested in records (and external through further packages)
  uint32_t loading[RECORD_NEST_MAX + 1] = {};  // resources whose load routine runs, innermost last
  int32_t loading_count = 0;
  OpenPackage open_packages[RECORD_NEST_MAX + 2] = {};  // outermost first
  int32_t open_package_count = 0;
};

ResourcesState& resources_state();
