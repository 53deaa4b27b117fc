// Level script, props and large objects: the folder's host-side state: where the destructible
// objects' class-wide effect table lives in guest memory (made by the class's register routine).
#pragma once
#include <cstdint>

struct LevelScriptState {
  uint32_t destructible_effects = 0;  // DESTRUCTIBLE_EFFECT_ENTRIES DestructibleEffectEntry records
  uint32_t large_class = 0;           // the large object's LargeObjectClassData
  uint32_t prop_classes[6] = {};      // each prop class's PropClassData
  void reset() { *this = LevelScriptState{}; }
};
LevelScriptState& level_script_state();
