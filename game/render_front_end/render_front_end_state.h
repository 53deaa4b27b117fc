// The render front end's host-side state: the display globals and state shadows with their
// caches, the material binding cache, the text module's font table and style, the backdrop, the
// off-screen target and the log limits, in one struct. The render views, lists and device records
// live in guest memory.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/render_front_end/backdrop.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/ssh_target.h"
#include "game/render_front_end/render_upper_calls.h"
#include "runtime/log.h"

// The material last bound and the binding switches (material_binding.cpp).
struct BindingCache {
  uint32_t bound_material = 0;
  uint32_t rebind = 0;
  uint32_t textures_off = 0;
};

// The text module's fonts and style (text.cpp).
constexpr uint32_t FONT_SLOTS = 16;
struct TextState {
  uint32_t font_table[FONT_SLOTS] = {};
  int32_t users = 0;
  uint32_t current_font = 0, proportional_font = 0;
  float size = TEXT_DEFAULT_SIZE;
  float width_factor = 1.0f;
  uint32_t shadow_colour = 0xFF000000u;
  float shadow_dx = 1.0f, shadow_dy = 1.0f;
};

struct RenderFrontEndLogs {
  RateLimit bad_state, damaged_part, bad_sky, wrap_overflow, stream, unusable_program, small_history;
  void reset() {
    for (RateLimit* r : {&bad_state, &damaged_part, &bad_sky, &wrap_overflow, &stream, &unusable_program, &small_history})
      r->reset();
  }
};

struct RenderFrontEndState {
  RenderGlobals globals;
  BindingCache binding;
  TextState text;
  BackdropState backdrop;
  SshTarget ssh;
  RenderFrontEndLogs logs;
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  RenderUpperCalls render_upper_calls;
};

RenderFrontEndState& render_front_end_state();
