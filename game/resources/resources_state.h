// The resource system's host-side state: the base text the start-up list hands the resource
// manager, and what the package loader keeps while records are read (their nesting, the resources
// whose load routine runs, the package files open), in one struct. The resource tables, slots and
// payloads live in guest memory.
#pragma once
#include <cstdint>

#include "game/resources/resource_constants.h"
#include "runtime/log.h"

// A package file being read: its type and lower-case name.
struct OpenPackage {
  uint32_t type;
  char name[64];
  uint32_t stream;  // the package's byte stream once open (0 before), and its file's path
  char path[160];
};

// The log limits of the resource system's complaints that callers repeat every frame: a type not
// registered (per type, for the lookups and for the slot allocations) and a handle that is no
// indexed table. Each cause logs its first line, then at powers of two with its count.
struct ResourceLogs {
  RateLimit unregistered_lookup[RESOURCE_TYPE_COUNT];
  RateLimit unregistered_alloc[RESOURCE_TYPE_COUNT];
  RateLimit not_a_table;
  RateLimit bad_handle, bad_frame_index, bad_clip_call;  // resource manager, textures, clips
  RateLimit no_unique_key;
  RateLimit unusable_package[RESOURCE_TYPE_COUNT];  // a package that is there but cannot be loaded
};

struct ResourcesState {
  uint32_t base_text = 0;                      // guest address of the base folder text of the start-up list
  int32_t record_depth = 0;                    // records nested in records (and external through further packages)
  uint32_t loading[RECORD_NEST_MAX + 1] = {};  // resources whose load routine runs, innermost last
  int32_t loading_count = 0;
  OpenPackage open_packages[RECORD_NEST_MAX + 2] = {};  // outermost first
  int32_t open_package_count = 0;
};

// The log limits, kept apart from the state that a window's release replaces whole (RateLimit is
// not assignable); resources_logs_reset starts them afresh with that state.
ResourceLogs& resources_logs();
void resources_logs_reset();
// Whether a complaint about that type should be logged now (types past the table always are).
bool resource_type_log_due(RateLimit* limits, uint32_t type, uint64_t& count);

ResourcesState& resources_state();
// The table of the routines above that the engine lists call, kept apart from the state that a
// window's release replaces whole: it is registered once at start-up, as the dispatch rows are.
struct ResourceUpperCalls;
ResourceUpperCalls& resource_upper_calls_table();
