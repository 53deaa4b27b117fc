// The off-screen target of the projected-shadow drawables: one 512 x 512 render-target texture
// wrapped as a texture resource, material A (drawn into the target) and material B (which shows
// it), made at render start-up and released at render shut-down. A creation that fails part way
// gives back everything it made before, so nothing is held while the target is not ready.
#include "game/render_front_end/ssh_target.h"

#include <cstring>

#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t TARGET_SIDE = 512, RENDER_TARGET_USAGE = 1, FORMAT_A8R8G8B8 = 6, TEXTURE_KIND = 3;
constexpr const char* MATERIAL_A_NAME = "ssh_target_a";
constexpr const char* MATERIAL_B_NAME = "ssh_target_b";
constexpr const char* TEXTURE_NAME = "ssh_target0";  // the texture-name format filled with 0

// A new resource of `type` named `name`; 0 (with a log line) when none can be made.
uint32_t named_resource(uint32_t type, const char* name) {
  const uint32_t h = alloc_resource_slot(type);
  if (!h) {
    log_line("[RENDER] off-screen target: no resource of type %u for %s", type, name);
    return 0;
  }
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(32);
  std::memcpy(g2h(text), name, std::strlen(name) + 1);
  set_resource_name(h, text);
  return h;
}

MaterialResource& material_record(uint32_t h) { return guest_ref<MaterialResource>(resource_record(h)); }

void fill_material(uint32_t h, float colour, uint32_t flags, uint32_t blend_mode, uint32_t depth_bias) {
  MaterialResource& m = material_record(h);
  for (int i = 0; i < 3; ++i) {
    m.diffuse[i] = colour;
    m.emissive[i] = 0.0f;
  }
  m.opacity = 1.0f;
  m.material_flags = flags;
  m.stage_words[0] = blend_mode;
  m.material_options = m.translucent = m.extra_a = 0;
  m.state_value = depth_bias;
}

// Gives back what a failed creation made.
void undo() {
  if (render_front_end_state().ssh.material_a) release_resource(render_front_end_state().ssh.material_a);
  if (render_front_end_state().ssh.texture_resource)
    release_resource(render_front_end_state().ssh.texture_resource);
  else if (render_front_end_state().ssh.texture)
    d3d_release_resource(render_front_end_state().ssh.texture);
  render_front_end_state().ssh = SshTarget{};
}

}  // namespace

const SshTarget& ssh_target() { return render_front_end_state().ssh; }

void ssh_target_create() {
  render_front_end_state().ssh.ready = 0;
  render_front_end_state().ssh.texture =
      d3d_create_texture(TARGET_SIDE, TARGET_SIDE, 1, 1, RENDER_TARGET_USAGE, FORMAT_A8R8G8B8, TEXTURE_KIND);
  if (!render_front_end_state().ssh.texture) {
    log_line("[RENDER] off-screen target: the 512 x 512 texture could not be made");
    return undo();
  }
  render_front_end_state().ssh.material_a = named_resource(MTL_TYPE, MATERIAL_A_NAME);
  if (!render_front_end_state().ssh.material_a) return undo();
  fill_material(render_front_end_state().ssh.material_a, 0.0f, 0x62, 1, 0);
  render_front_end_state().ssh.texture_resource = named_resource(TXR_TYPE, TEXTURE_NAME);
  if (!render_front_end_state().ssh.texture_resource) return undo();
  TextureResource& t = guest_ref<TextureResource>(resource_record(render_front_end_state().ssh.texture_resource));
  t = TextureResource{};
  t.flags = 0x221;
  t.level_count = 1;
  t.width = t.height = TARGET_SIDE;
  t.data_bytes = 0x100000;
  t.texture = render_front_end_state().ssh.texture;
  render_front_end_state().ssh.material_b = named_resource(MTL_TYPE, MATERIAL_B_NAME);
  if (!render_front_end_state().ssh.material_b) return undo();
  fill_material(render_front_end_state().ssh.material_b, 1.0f, 0x43, 3, 4);
  material_set_texture(render_front_end_state().ssh.material_b, 0, render_front_end_state().ssh.texture_resource);
  render_front_end_state().ssh.ready = 1;
}

void ssh_target_release() {
  if (!render_front_end_state().ssh.ready) return;
  release_resource(render_front_end_state().ssh.material_a);
  release_resource(render_front_end_state().ssh.material_b);
  release_resource(render_front_end_state().ssh.texture_resource);
  render_front_end_state().ssh = SshTarget{};
}
