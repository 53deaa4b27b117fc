// The render front end's module state: the display globals, the state shadows, fog, the vertex
// stream table and the binding caches. None of these words has a documented guest address, so
// they live here; render_globals_reset gives a fresh process's values.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t RENDER_STATES = 166;
constexpr uint32_t SHADOW_STAGES = 8;
constexpr uint32_t SHADOW_STAGE_STATES = 32;
constexpr uint32_t VERTEX_STREAMS = 8;
constexpr uint32_t DEVICE_LIGHTS = 8;
constexpr uint32_t GAME_VERTEX_PROGRAMS = 5;
constexpr uint32_t PROGRAM_SLOTS = 136;

struct VertexStream {
  uint32_t buffers[4];
  uint32_t format;
  uint32_t mode;  // 0 ring of four buffers, else one buffer
  int32_t write_position;
  int32_t capacity;
  int32_t stride;
  int32_t current;
};
static_assert(sizeof(VertexStream) == 40);

struct VertexProgramRecord {
  uint32_t handle, size, address, loaded;
};

struct RenderGlobals {
  // Display.
  uint32_t d3d_object = 0, d3d_device = 0;
  uint32_t screen_width = 0, screen_height = 0, screen_bits = 0, display_has_stencil = 0;
  int32_t viewport_rect[4] = {};
  int32_t screen_layout_rect[4] = {};
  int32_t safe_area[6] = {};
  uint32_t display_mode_word = 0;
  // Shadows, each word with a valid bit: a word never sent is always sent.
  uint32_t render_states[RENDER_STATES] = {};
  bool render_state_valid[RENDER_STATES] = {};
  uint32_t stage_states[SHADOW_STAGES][SHADOW_STAGE_STATES] = {};
  bool stage_state_valid[SHADOW_STAGES][SHADOW_STAGE_STATES] = {};
  uint32_t stage_texture[SHADOW_STAGES] = {};
  uint32_t texture_bind_count = 0;
  // Fog.
  uint32_t fog_active = 0;
  // Vertex streams.
  VertexStream streams[VERTEX_STREAMS] = {};
  uint32_t stream_source_cache = 0;
  uint32_t format_switch = 1;
  // Lights and vertex shaders.
  uint32_t light_cache[DEVICE_LIGHTS] = {};
  uint32_t light_enabled[DEVICE_LIGHTS] = {};
  uint32_t vertex_shader_cache = 0;
  VertexProgramRecord programs[GAME_VERTEX_PROGRAMS] = {};
  uint32_t next_free_slot = 0, loaded_count = 0;
  uint32_t loaded_list[8] = {};
  uint32_t game_pixel_shader = 0;
  // The package handles the level-package pin holds a reference on.
  std::vector<uint32_t> pinned_packages;
};
RenderGlobals& render_globals();
void render_globals_reset();
