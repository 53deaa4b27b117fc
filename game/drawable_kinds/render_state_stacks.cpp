// Render-state save stacks
#include "game/drawable_kinds/render_state_stacks.h"

#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "runtime/log.h"

namespace {

// Saves shadowed render and texture-stage values on two stacks and puts them back in one call.
// Both stacks live in the shared drawable state, so the pushes of one draw must be undone before
// the next begins.
RenderStateSaveStacks& stacks() { return drawable_kinds_state().save_stacks; }

bool stack_full(int32_t top, int32_t capacity, const char* which) {
  // top is the index of the last entry, -1 when empty. With 256 entries, top 254 still leaves slot
  // 255 free, while top 255 is full.
  if (top + 1 < capacity) return false;
  if (rate_first_then_pow2(drawable_kinds_state().logs.stack_full, 4))
    log_line("[DRAW] the %s save stack is full (%d entries): the state is not saved", which, capacity);
  return true;
}

}  // namespace

void render_state_push(uint32_t state) {
  RenderStateSaveStacks& s = stacks();
  if (stack_full(s.render_state_save_top, RENDER_STATE_SAVE_CAPACITY, "render-state")) return;
  const RenderGlobals& g = render_globals();
  // An index outside the shadow tables still takes a slot, but is marked invalid so that the
  // restore passes over it.
  const bool known = state < RENDER_STATES;
  const int32_t top = ++s.render_state_save_top;
  s.render_state_save_stack[top] = {state, known ? g.render_states[state] : 0u};
  s.render_state_saved_valid[top] = known && g.render_state_valid[state];
}

void texture_stage_state_push(uint32_t stage, uint32_t type) {
  RenderStateSaveStacks& s = stacks();
  if (stack_full(s.texture_stage_save_top, TEXTURE_STAGE_SAVE_CAPACITY, "texture-stage")) return;
  const RenderGlobals& g = render_globals();
  const bool known = stage < SHADOW_STAGES && type < SHADOW_STAGE_STATES;
  const int32_t top = ++s.texture_stage_save_top;
  s.texture_stage_save_stack[top] = {stage, type, known ? g.stage_states[stage][type] : 0u};
  s.texture_stage_saved_valid[top] = known && g.stage_state_valid[stage][type];
}

void render_state_restore_stack() {
  RenderStateSaveStacks& s = stacks();
  // Popping from the top means that a state pushed twice ends with its oldest value, the one from
  // before the draw.
  while (s.render_state_save_top >= 0) {
    const int32_t top = s.render_state_save_top;
    if (s.render_state_saved_valid[top])
      render_state_set(s.render_state_save_stack[top].state, s.render_state_save_stack[top].value);
    s.render_state_save_top = top - 1;
  }
  while (s.texture_stage_save_top >= 0) {
    const int32_t top = s.texture_stage_save_top;
    const TextureStageSaveEntry& e = s.texture_stage_save_stack[top];
    if (s.texture_stage_saved_valid[top]) texture_stage_state_set(e.stage, e.type, e.value);
    s.texture_stage_save_top = top - 1;
  }
}
