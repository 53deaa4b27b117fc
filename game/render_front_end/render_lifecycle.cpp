// Render start-up, the reset at each game-mode start and the render shut-down.
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_upper_calls.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t CLEAR_ALL = 0xF3;

// Forgets what the shadows and the texture cache say the device holds: a new device holds
// none of it.
void forget_device_state() {
  // Only the valid bits of the two state shadows are cleared. The old words stay but count for
  // nothing, because the setters check the bit before they compare values.
  RenderGlobals& g = render_globals();
  for (bool& v : g.render_state_valid) v = false;
  for (auto& stage : g.stage_state_valid)
    for (bool& v : stage) v = false;
  for (uint32_t& t : g.stage_texture) t = 0;
  g.stream_source_cache = 0;
  g.vertex_shader_cache = 0;
}

// Binding record 0 to a stage that held a texture also returns its address modes to 1 and its
// filters to 2; a stage already at 0 is skipped.
void unbind_textures() {
  for (uint32_t stage = 0; stage < SHADOW_STAGES; ++stage) {
    render_state_set_texture_stage(0, stage);
    render_globals().stage_texture[stage] = 0;
  }
}

}  // namespace

void render_startup() {
  if (!render_globals().d3d_device) {
    log_line("[RENDER] no graphics device: the render start-up does not run");
    return;
  }
  // The states and shaders are set up before the first clear, so the first present shows a cleared
  // picture.
  render_state_init();
  vertex_streams_init();
  d3d_clear(0, 0, CLEAR_ALL, 0, 1.0f, 0);
  d3d_present(0);
}

void render_state_init() {
  // The shadows must be forgotten first. Otherwise render_state_defaults would find equal values
  // in them and send nothing to a new device.
  forget_device_state();
  render_state_defaults();
  game_shaders_create();
  ssh_target_create();
}

void render_reset() {
  if (!render_globals().d3d_device) return;
  vertex_streams_reset();
  lights_disable_all();
  render_upper_calls().vibration_stop_all();
  set_vertex_shader_cached(0);
  set_stream_source_cached(0, 0);
  d3d_bind_resource(0, 0);
  unbind_textures();
  // The shadows are kept here, so only the states that differ from the defaults are sent.
  render_state_defaults();
}

void render_shutdown() {
  // The device lets go of its stream source before the vertex streams are released.
  render_device_release();
  vertex_streams_release();
}

void render_device_release() {
  ssh_target_release();
  if (!render_globals().d3d_device) return;
  // The shader, the stream and the textures are unbound before the vertex programs are deleted, so
  // the device does not point at a deleted one.
  d3d_set_vertex_shader(0);
  d3d_set_stream_source(0, 0, 0);
  d3d_bind_resource(0, 0);
  unbind_textures();
  vertex_programs_delete();
}
