// Render-state and texture-stage shadowing: a state reaches the device only when its value
// differs from the shadow, by the cheapest path the state allows. Every shadow word starts
// invalid, so the first write of a state always reaches the device whatever its value.
#include <algorithm>

#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"

namespace {

// These bounds split the render states into three paths. States 0 to 91 are stored and pushed at
// once, 92 to 135 are stored and marked dirty, and 136 to 165 go to a routine of their own.
constexpr uint32_t LAST_IMMEDIATE = 91, LAST_DEFERRED = 135;
constexpr uint32_t TEX_FLAG_CLAMP = 0x200, TEX_FLAG_POINT = 0x800;
constexpr uint32_t TEXTURE_RECORD_OBJECT = 9 * 4;  // tenth word: the runtime texture object

// True means the caller must leave the state alone. It has to be asked before the shadow arrays
// are indexed: stages run from 0 to 7 and states from 0 to 31. The log limit is shared with
// render_state_set.
bool bad_state(uint32_t stage, uint32_t state) {
  if (stage < SHADOW_STAGES && state < SHADOW_STAGE_STATES) return false;
  if (rate_first(render_front_end_state().logs.bad_state, 8))
    log_line("[RENDER] texture-stage state %u of stage %u ignored", state, stage);
  return true;
}

// Sends a render state by its path.
void send_render_state(uint32_t state, uint32_t value) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  if (state <= LAST_IMMEDIATE) {
    d->render_states[state] = value;
    // A state whose header is 0 has no method to push; its value is only kept in the device
    // record.
    if (const uint32_t header = d3d_render_state_header(state)) d3d_push_method_value(header, value);
  } else if (state <= LAST_DEFERRED) {
    d->render_states[state] = value;
    // Nothing is pushed on this path; the dirty bits mark what has changed in the device record.
    d->dirty |= d3d_render_state_dirty_mask(state);
  } else if (const D3dStateRoutine routine = d3d_state_routine(state)) {
    routine(value);
  }
}

// Sends a texture-stage state by its path.
void send_stage_state(uint32_t stage, uint32_t state, uint32_t value) {
  D3dDevice* d = d3d_device_record();
  if (!d) return;
  // States 0 to 21 are stored and marked dirty, while 22 to 30 go through D3D calls. State 31 has
  // no path, so setting it changes only the shadow.
  if (state <= 21) {
    d->texture_states[stage][state] = value;
    d->dirty |= d3d_texture_state_dirty_mask(stage, state, value);
  } else if (state <= 27) {
    d3d_set_texture_stage_state_a(stage, state, value);
  } else if (state == 28) {
    d3d_set_texcoord_index(stage, value);
  } else if (state == 29) {
    d3d_set_texture_border_color(stage, value);
  } else if (state == 30) {
    d3d_set_texture_stage_state_b(stage, value);
  }
}

}  // namespace

RenderGlobals& render_globals() { return render_front_end_state().globals; }
void render_globals_reset() {
  // A fresh object clears every valid bit, so the next write of each state is sent again.
  render_globals() = RenderGlobals{};
  render_front_end_state().logs.bad_state.reset();
}

void render_state_set(uint32_t state, uint32_t value) {
  RenderGlobals& g = render_globals();
  if (state >= RENDER_STATES) {
    if (rate_first(render_front_end_state().logs.bad_state, 8)) log_line("[RENDER] render state %u ignored", state);
    return;
  }
  // Both tests are needed. The shadow words start at 0, so a first write of 0 would look unchanged
  // without the valid bit; a second write of 0 is then skipped.
  if (g.render_state_valid[state] && g.render_states[state] == value) return;
  g.render_states[state] = value;
  g.render_state_valid[state] = true;
  send_render_state(state, value);
}

void texture_stage_state_set(uint32_t stage, uint32_t state, uint32_t value) {
  RenderGlobals& g = render_globals();
  if (bad_state(stage, state)) return;
  if (g.stage_state_valid[stage][state] && g.stage_states[stage][state] == value) return;
  g.stage_states[stage][state] = value;
  g.stage_state_valid[stage][state] = true;
  send_stage_state(stage, state, value);
}

// A word never written holds no value of ours: the device keeps its own (sending the empty
// shadow would, for one, switch colour writes off).
void render_state_resend(uint32_t state) {
  // An out-of-range state is passed over without a log line.
  if (state < RENDER_STATES && render_globals().render_state_valid[state])
    send_render_state(state, render_globals().render_states[state]);
}

void texture_stage_state_resync(uint32_t stage, uint32_t state) {
  // bad_state comes first because it also guards the index into the valid bits.
  if (bad_state(stage, state) || !render_globals().stage_state_valid[stage][state]) return;
  send_stage_state(stage, state, render_globals().stage_states[stage][state]);
}

void render_state_set_texture_stage(uint32_t texture_record, uint32_t stage) {
  RenderGlobals& g = render_globals();
  if (stage >= SHADOW_STAGES) return;
  const uint32_t object = texture_record ? guest_read<uint32_t>(texture_record + TEXTURE_RECORD_OBJECT) : 0u;
  // The comparison is by runtime texture object, not by record. While the same object stays bound,
  // the record's flags are not read again, and address or filter states set by other code in the
  // meantime stay as they are.
  if (g.stage_texture[stage] == object) return;
  ++g.texture_bind_count;
  d3d_set_texture(stage, object);
  g.stage_texture[stage] = object;
  // Flags 0xA00 have both bits and give address mode 3 and filter 1; flags 0 give 1 and 2. With no
  // record the flags count as 0.
  const uint32_t flags = texture_record ? guest_read<uint32_t>(texture_record) : 0u;
  const uint32_t address = (flags & TEX_FLAG_CLAMP) ? 3u : 1u;
  const uint32_t filter = (flags & TEX_FLAG_POINT) ? 1u : 2u;
  texture_stage_state_set(stage, 0, address);
  texture_stage_state_set(stage, 1, address);
  texture_stage_state_set(stage, 3, filter);
  texture_stage_state_set(stage, 4, filter);
}

void bind_texture_stages(uint32_t textures, uint32_t, uint32_t count) {
  // All eight stages are visited, so textures left from an earlier, longer list are unbound. With
  // a count of 2, stages 0 and 1 read the words at textures and textures + 4, and stages 2 to 7
  // get 0. A count above 8 is cut to 8, and a null list unbinds every stage.
  const uint32_t n = textures ? std::min(count, SHADOW_STAGES) : 0u;
  for (uint32_t stage = 0; stage < SHADOW_STAGES; ++stage)
    render_state_set_texture_stage(stage < n ? guest_read<uint32_t>(textures + 4 * stage) : 0u, stage);
}

// Goes through the shadowed setters, so on its own it sends only what differs. Both callers in the
// render life cycle clear the stage textures first, so the next texture bound sets its own filters
// over the ones given here.
void render_state_defaults() {
  static constexpr uint32_t STATES[][2] = {{143, 1},     {64, 1},     {57, 0x203}, {59, 0},  {60, 1},
                                           {58, 0x204},  {61, 3},     {62, 0x302}, {63, 0x303}, {66, 0x1D01},
                                           {147, 0x901}, {65, 1},     {103, 0},    {102, 0},  {115, 0},
                                           {144, 0}};
  for (const auto& s : STATES) render_state_set(s[0], s[1]);
  static constexpr uint32_t STAGE0[][2] = {{14, 2}, {15, 0}, {12, 4}, {18, 2}, {19, 0}, {16, 4}};
  for (const auto& s : STAGE0) texture_stage_state_set(0, s[0], s[1]);
  for (uint32_t stage = 0; stage < 2; ++stage)
    for (uint32_t state = 3; state <= 5; ++state) texture_stage_state_set(stage, state, 2);
}
