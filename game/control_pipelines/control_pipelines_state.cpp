// Control pipelines: the folder's host-side state.
#include "game/control_pipelines/control_pipelines_state.h"

ControlPipelinesState& control_pipelines_state() {
  static ControlPipelinesState s;
  return s;
}

const PipelineUpperCalls& pipeline_upper_calls() { return control_pipelines_state().pipeline_upper_calls; }
