// Level script, props and large objects: the folder's host-side state: where the destructible
// objects' class-wide effect table lives in guest memory (made by the class's register routine),
// the class data of the large object and the props, and the level script's stagger word.
#pragma once
#include <cstdint>

#include "game/level_script/script_upper_calls.h"

struct LevelScriptState {
  uint32_t destructible_effects = 0;  // DESTRUCTIBLE_EFFECT_ENTRIES DestructibleEffectEntry records
  uint32_t large_class = 0;           // the large object's LargeObjectClassData
  uint32_t prop_classes[6] = {};      // each prop class's PropClassData
  int32_t levelscript_stagger = 0;    // 0..499: the last script's first timer
  // The scripts whose destruction is under way, innermost last (a script its own lists name, or
  // scripts that name each other, come from damaged data and are destroyed once).
  uint32_t destroying[8] = {};
  uint32_t destroying_count = 0;
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  ScriptUpperCalls script_upper_calls;
  void reset() {
    const ScriptUpperCalls calls = script_upper_calls;
    *this = LevelScriptState{};
    script_upper_calls = calls;
  }
};
LevelScriptState& level_script_state();
