// Other drawable kinds: the two render-state save stacks that draw routines share. A routine
// that needs render or texture-stage states other than the scene's pushes each state it changes
// (its current shadow value is saved), sets its own values, draws, and ends with one
// render_state_restore_stack, which puts every saved value back through the render front end's
// shadowed setters (the last pushed first, every render state before any texture-stage state)
// and empties both stacks. Between draws both stacks are empty.
#pragma once
#include <cstdint>

inline constexpr int32_t RENDER_STATE_SAVE_CAPACITY = 256;
inline constexpr int32_t TEXTURE_STAGE_SAVE_CAPACITY = 64;

struct RenderStateSaveEntry {
  uint32_t state;  // render-state index, 0..0xA5
  uint32_t value;
};
static_assert(sizeof(RenderStateSaveEntry) == 8);

struct TextureStageSaveEntry {
  uint32_t stage;  // 0..7
  uint32_t type;   // texture-stage state index, 0..31
  uint32_t value;
};
static_assert(sizeof(TextureStageSaveEntry) == 12);

// Each saved entry also remembers whether the shadow held a value at all: a state the front end
// has never sent has nothing to go back to, so its restore sends nothing.
struct RenderStateSaveStacks {
  RenderStateSaveEntry render_state_save_stack[RENDER_STATE_SAVE_CAPACITY] = {};
  bool render_state_saved_valid[RENDER_STATE_SAVE_CAPACITY] = {};
  int32_t render_state_save_top = -1;
  TextureStageSaveEntry texture_stage_save_stack[TEXTURE_STAGE_SAVE_CAPACITY] = {};
  bool texture_stage_saved_valid[TEXTURE_STAGE_SAVE_CAPACITY] = {};
  int32_t texture_stage_save_top = -1;
};

// Saves the shadow value of a render state. A push beyond the stack's 256 entries saves nothing
// (one log line): its state is not put back by the restore, and no memory past the stack is
// written.
void render_state_push(uint32_t state);
// Saves the shadow value of a texture-stage state; beyond 64 entries, as render_state_push.
void texture_stage_state_push(uint32_t stage, uint32_t type);
void render_state_restore_stack();
