// Effect kinds: the folder's host-side state. The effects, particle systems and decal sets live in
// guest memory; the folder keeps only its log limits.
#pragma once
#include "game/effect_kinds/effect_upper_calls.h"
#include "runtime/log.h"

struct EffectKindsLogs {
  RateLimit stream_runs, bad_count, bad_handle, bad_kind, bad_palette, bad_material;
  void reset() {
    for (RateLimit* r : {&stream_runs, &bad_count, &bad_handle, &bad_kind, &bad_palette, &bad_material}) r->reset();
  }
};

struct EffectKindsState {
  EffectKindsLogs logs;
  // The routines of the folder above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  EffectUpperCalls effect_upper_calls;
};

EffectKindsState& effect_kinds_state();
