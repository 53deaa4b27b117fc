// Control pipelines: the folder's host-side state, the table of the routines above it that the
// pipelines call (the motion values of every tick live in guest memory).
#pragma once
#include "game/control_pipelines/pipeline_upper_calls.h"

struct ControlPipelinesState {
  // The routines of the folder above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  PipelineUpperCalls pipeline_upper_calls;
};
ControlPipelinesState& control_pipelines_state();
