// The light binding cache and the vertex-shader binding cache with the game's vertex programs
// in the 136-slot program memory.
#include <cstring>

#include "game/scene_objects/light_record.h"
#include "game/math/mat4.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "sdk/d3d/d3d_program_words.h"

namespace {

constexpr uint32_t STATE_LIGHTING = 102;
constexpr uint32_t LIGHT_POINT = 1, LIGHT_DIRECTIONAL = 3;

// The game's five vertex programs, by program index: 0 lit and textured (model parts), 1 displaced
// along the normal (the models' outline pass), 2 the water surface's program, 3 and 4 the unlit and
// lit key-frame blends of animated meshes (selected with vertex-program streams 3 and 4).
constexpr ProgramWords GAME_PROGRAMS[GAME_VERTEX_PROGRAMS] = {
    program_words(LIT_TEXTURE_PROGRAM), program_words(DISPLACED_PROGRAM), program_words(WATER_SURFACE_PROGRAM),
    program_words(KEY_FRAME_UNLIT_PROGRAM), program_words(KEY_FRAME_LIT_PROGRAM)};

// The game's pixel shader (the menu backdrop's): one combiner stage that adds texture 0 scaled by
// constant 0 to texture 1 scaled by constant 1, so constant 0 fades the model's own texture and
// constant 1 keeps a little of the glow texture; the alpha is texture 0's scaled by constant 0.
// Both texture stages sample 2-D textures; there is no final combiner (the output is spare 0).
constexpr uint32_t PS_TEXTURE0 = 8, PS_TEXTURE1 = 9, PS_CONSTANT0 = 1, PS_CONSTANT1 = 2, PS_SPARE0 = 12;
constexpr uint32_t PS_ALPHA = 0x10, PS_ZERO = 0;
constexpr D3dPixelShaderDef GAME_PIXEL_SHADER = [] {
  D3dPixelShaderDef d{};
  d.colour_inputs[0] = PS_TEXTURE0 << 24 | PS_CONSTANT0 << 16 | PS_TEXTURE1 << 8 | PS_CONSTANT1;
  d.alpha_inputs[0] = (PS_TEXTURE0 | PS_ALPHA) << 24 | (PS_CONSTANT0 | PS_ALPHA) << 16 | PS_ZERO << 8 | PS_ZERO;
  d.colour_outputs[0] = PS_SPARE0 << 8;  // A x B + C x D into spare 0
  d.alpha_outputs[0] = PS_SPARE0 << 4;   // A x B into spare 0
  for (uint32_t& c : d.constants0) c = 0xFFFFFFFFu;
  d.control = 1;                          // one stage
  d.stage_program = 1u | 1u << 5;         // stages 0 and 1: 2-D lookups
  return d;
}();

// The handles of list `list` (up to `count`, stopping at the first 0).
template <class F>
void each_handle(uint32_t list, uint32_t count, F f) {
  if (!list) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t h = guest_read<uint32_t>(list + 4 * i);
    if (!h) return;
    f(h);
  }
}

int cached_index(uint32_t handle) {
  const RenderGlobals& g = render_globals();
  for (uint32_t j = 0; j < DEVICE_LIGHTS; ++j)
    if (g.light_cache[j] == handle) return static_cast<int>(j);
  return -1;
}

void vertex_program_load(uint32_t i) {
  RenderGlobals& g = render_globals();
  VertexProgramRecord& p = g.programs[i];
  if (p.loaded) return;
  if (g.next_free_slot + p.size > PROGRAM_SLOTS) vertex_programs_forget();
  d3d_load_vertex_program(p.handle, g.next_free_slot);
  p.address = g.next_free_slot;
  g.next_free_slot += p.size;
  if (g.loaded_count < 8) g.loaded_list[g.loaded_count++] = i;
  p.loaded = 1;
}

}  // namespace

uint32_t bind_lights(uint32_t lights_a, uint32_t lights_b, uint32_t count) {
  RenderGlobals& g = render_globals();
  uint32_t e = 0;
  if (count) {
    bool in_use[DEVICE_LIGHTS] = {};
    for (uint32_t list : {lights_a, lights_b})
      each_handle(list, count, [&](uint32_t h) {
        if (const int j = cached_index(h); j >= 0) in_use[j] = true;
      });
    for (uint32_t list : {lights_a, lights_b})
      each_handle(list, count, [&](uint32_t h) {
        if (cached_index(h) >= 0) return;
        uint32_t j = 0;
        while (j < DEVICE_LIGHTS && in_use[j]) ++j;
        if (j == DEVICE_LIGHTS) return;
        set_light_from_record(j, resource_payload(h));
        in_use[j] = true;
        g.light_cache[j] = h;
      });
    for (uint32_t j = 0; j < DEVICE_LIGHTS; ++j) {
      if (e < count && in_use[j]) {
        if (!g.light_enabled[j]) {
          d3d_light_enable(j, 1);
          g.light_enabled[j] = 1;
        }
        ++e;
      } else if (g.light_enabled[j]) {
        d3d_light_enable(j, 0);
        g.light_enabled[j] = 0;
      }
    }
  }
  const uint32_t r = e > 0 ? 1u : 0u;
  // The lighting state is written through the shadow's deferred path.
  render_state_set(STATE_LIGHTING, r);
  return r;
}

void set_light_from_record(uint32_t index, uint32_t payload) {
  float light[26] = {};
  uint32_t type = LIGHT_DIRECTIONAL;
  if (payload) {
    const Light l = guest_read<Light>(payload);
    const bool point = (l.kind & LIGHT_KIND_LOCAL) != 0;
    const float colour[3] = {l.color.x, l.color.y, l.color.z}, vector[3] = {l.position.x, l.position.y, l.position.z};
    for (int i = 0; i < 3; ++i) light[1 + i] = colour[i];
    type = point ? LIGHT_POINT : LIGHT_DIRECTIONAL;
    for (int i = 0; i < 3; ++i) light[(point ? 13 : 16) + i] = vector[i];
    if (point) light[19] = l.radius;
  }
  light[4] = 1.0f;   // diffuse alpha
  light[8] = 1.0f;   // specular alpha
  light[12] = 1.0f;  // ambient alpha
  light[21] = 1.0f;  // attenuation 0
  std::memcpy(&light[0], &type, 4);
  GuestStackFrame frame;
  const uint32_t desc = frame.alloc(sizeof light);
  if (!desc) return;
  std::memcpy(g2h(desc), light, sizeof light);
  d3d_set_light(index, desc);
}

void lights_disable_all() {
  RenderGlobals& g = render_globals();
  for (uint32_t j = 0; j < DEVICE_LIGHTS; ++j) {
    d3d_light_enable(j, 0);
    g.light_cache[j] = 0;
    g.light_enabled[j] = 0;
  }
}

void lights_forget_cache() {
  for (uint32_t& c : render_globals().light_cache) c = 0;
}

void set_vertex_shader_cached(uint32_t value) {
  RenderGlobals& g = render_globals();
  if (value == g.vertex_shader_cache) return;
  vertex_programs_forget();
  d3d_set_vertex_shader(value);
  g.vertex_shader_cache = value;
}

void vertex_program_select(uint32_t index) {
  RenderGlobals& g = render_globals();
  if (index >= GAME_VERTEX_PROGRAMS) return;
  VertexProgramRecord& p = g.programs[index];
  // A program whose creation failed, or that cannot fit in program memory, is never selected.
  if (p.handle == 0 || p.size == 0 || p.size > PROGRAM_SLOTS) {
    if (rate_first(render_front_end_state().logs.unusable_program, 8)) log_line("[RENDER] vertex program %u is not usable; not selected", index);
    return;
  }
  vertex_program_load(index);
  if (g.vertex_shader_cache == p.handle) return;
  d3d_select_vertex_program(p.handle, p.address);
  g.vertex_shader_cache = p.handle;
}

uint32_t vertex_program_handle(uint32_t index) {
  return index < GAME_VERTEX_PROGRAMS ? render_globals().programs[index].handle : 0u;
}

void game_shaders_create() {
  RenderGlobals& g = render_globals();
  GuestStackFrame frame;
  const uint32_t out = frame.alloc(4);
  // The creation call takes a program as { slot count, 4 words a slot } in guest memory.
  const uint32_t code = frame.alloc(4 + 16 * PROGRAM_SLOTS);
  // Programs 0-2 share the model vertex's declaration, 3 and 4 the key-frame vertex's.
  const uint32_t model_decl = frame.alloc(sizeof MODEL_VERTEX_DECLARATION);
  const uint32_t blend_decl = frame.alloc(sizeof KEY_FRAME_VERTEX_DECLARATION);
  if (model_decl) std::memcpy(g2h(model_decl), MODEL_VERTEX_DECLARATION, sizeof MODEL_VERTEX_DECLARATION);
  if (blend_decl) std::memcpy(g2h(blend_decl), KEY_FRAME_VERTEX_DECLARATION, sizeof KEY_FRAME_VERTEX_DECLARATION);
  for (uint32_t i = 0; i < GAME_VERTEX_PROGRAMS; ++i) {
    VertexProgramRecord& p = g.programs[i];
    p = VertexProgramRecord{};
    const ProgramWords& w = GAME_PROGRAMS[i];
    if (!out || !code || !model_decl || !blend_decl) continue;
    guest_write<uint32_t>(code, w.count);
    std::memcpy(g2h(code + 4), w.slots, 16u * w.count);
    if (d3d_create_vertex_shader(i < 3 ? model_decl : blend_decl, code, out, 0) != 0) continue;
    p.handle = guest_read<uint32_t>(out);
    d3d_get_vertex_shader_size(p.handle, out);
    p.size = guest_read<uint32_t>(out);
  }
  for (uint32_t& w : g.loaded_list) w = 0;
  g.loaded_count = 0;
  const uint32_t definition = frame.alloc<D3dPixelShaderDef>();
  if (definition) guest_write<D3dPixelShaderDef>(definition, GAME_PIXEL_SHADER);
  if (out && definition && d3d_create_pixel_shader(definition, out) == 0) g.game_pixel_shader = guest_read<uint32_t>(out);
}

void vertex_programs_delete() {
  RenderGlobals& g = render_globals();
  // All five programs and the pixel shader go: start-up makes them all again, so any kept here
  // would be lost (two programs and a shader per restart).
  for (VertexProgramRecord& p : g.programs) {
    if (p.handle && p.size) {
      d3d_delete_vertex_shader(p.handle);
      p = VertexProgramRecord{};
    }
  }
  if (g.game_pixel_shader) d3d_release_resource(g.game_pixel_shader);
  g.game_pixel_shader = 0;
}

void vertex_constant4(uint32_t reg, float x, float y, float z, float w) {
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(16);
  if (!v) return;
  const float f[4] = {x, y, z, w};
  std::memcpy(g2h(v), f, sizeof f);
  d3d_set_vertex_shader_constant4(reg, v);
}

void vertex_programs_forget() {
  RenderGlobals& g = render_globals();
  for (uint32_t k = 0; k < g.loaded_count && k < 8; ++k) g.programs[g.loaded_list[k]].loaded = 0;
  g.loaded_count = 0;
  g.next_free_slot = 0;
}

void texture_projection_matrix(uint32_t out, uint32_t rotation) {
  GuestStackFrame frame;
  const uint32_t a = frame.alloc<Mat4>(), scale = frame.alloc<Mat4>(), origin = frame.alloc<Vec3>();
  guest_write(origin, Vec3{});
  mat4_from_mat3_pos(a, rotation, origin);  // the rotation's columns as rows, no translation
  mat4_identity(scale);
  Mat4& s = guest_ref<Mat4>(scale);
  s.m[0][0] = 0.5f;
  s.m[1][1] = -0.5f;
  mat4_mul_affine(out, a, scale);
  Mat4& o = guest_ref<Mat4>(out);
  o.m[3][0] = 0.5f;
  o.m[3][1] = 0.5f;
  o.m[3][2] = 0.0f;
}
