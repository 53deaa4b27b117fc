// The menu backdrop (a model instance with two textures and the game's pixel shader).
#include "game/render_front_end/backdrop.h"

#include <cstring>

#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/model_parts.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_upper_calls.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace {

// Keeps one menu backdrop in the shared BackdropState: creation fills its handles, drawing
// advances and renders it, and release drops its references. The animation lives in the draw
// itself, so turn and fade move by a fixed amount per draw, not per unit of time. The rotation is
// stored in the model instance and the fade in the state, so both carry over from one draw to the
// next. Drawing ends by setting the render states it used to fixed values, not to the ones it
// found.
constexpr uint32_t RS_BLEND_ENABLE = 59, RS_ALPHA_REF = 61, TSS_TEXCOORD_INDEX = 28;
constexpr uint32_t CLEAR_DEPTH_STENCIL = 0x01 | 0x02;
constexpr uint32_t DEFAULT_ALPHA_REF = 3;

// Copies the name with its terminator, so "abc" takes 4 bytes. The space belongs to the caller's
// frame, so the address is valid only while that frame lives.
uint32_t guest_name(GuestStackFrame& frame, const char* name) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(name)) + 1;
  const uint32_t at = frame.alloc(n);
  std::memcpy(g2h(at), name, n);
  return at;
}

// The instance's rotation replaced by `rotation` and its position by the backdrop's place.
void place(uint32_t model, const Mat3& rotation) {
  const Vec3 at{BACKDROP_POSITION[0], BACKDROP_POSITION[1], BACKDROP_POSITION[2]};
  scene_instance_set_transform(model, rotation, at);
}

// The material the instance draws with: the first of its material table, or (before the table is
// gathered) the first slot of its first part.
uint32_t backdrop_material(uint32_t instance) {
  if (!instance) return 0;
  const ModelInstance& m = guest_ref<ModelInstance>(instance);
  if (m.material_count > 0) return m.materials[0].material;
  if (m.part_count > 0 && m.parts) {
    const InstancePart& part = guest_ref<InstancePart>(m.parts);
    if (part.slot_count > 0) return part.slots[0].material;
  }
  return 0;
}

}  // namespace

BackdropState& backdrop_state() { return render_front_end_state().backdrop; }

// When the model cannot be made, all three handles are left at 0, which makes backdrop_model_draw
// return at once.
void backdrop_model_create() {
  BackdropState& b = render_front_end_state().backdrop;
  // A second creation replaces the first instead of losing its references.
  if (b.model || b.texture_a || b.texture_b) backdrop_model_release();
  GuestStackFrame frame;
  b.model = render_upper_calls().model_instance_create(guest_name(frame, BACKDROP_MODEL_NAME));
  if (!b.model) {
    log_line("[RENDER] the backdrop model \"%s\" cannot be made; no backdrop", BACKDROP_MODEL_NAME);
    return;
  }
  const uint32_t material = backdrop_material(resource_record(b.model));
  // The backdrop keeps a reference of its own: the texture must outlive a change of the
  // material's slot while the backdrop still draws it.
  b.texture_a = material_get_texture(material, 0);
  if (b.texture_a) add_ref_resource(b.texture_a);
  // No extra reference is added here, unlike for texture_a: the one that comes with the lookup is
  // the one backdrop_model_release gives back.
  b.texture_b = find_or_load_resource(1, guest_name(frame, BACKDROP_TEXTURE_NAME));
  b.fade = 1.0f;
  b.constant = 0.1f;
  b.fade_step = -1.0f;
  Mat3 rotation;
  Vec3 position;
  scene_instance_get_transform(b.model, rotation, position);
  place(b.model, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
}

void backdrop_model_draw() {
  BackdropState& b = render_front_end_state().backdrop;
  if (!b.model || !b.texture_a || !b.texture_b) return;
  bind_draw_resource(0, 0);
  bind_lights(0, 0, 0);
  render_state_set_texture_stage(resource_record(b.texture_a), 0);
  render_state_set_texture_stage(resource_record(b.texture_b), 1);
  GuestStackFrame frame;
  const uint32_t m = frame.alloc<Mat3>(), constants = frame.alloc(32);
  Mat3 rotation;
  Vec3 position;
  scene_instance_get_transform(b.model, rotation, position);
  // The turn is added to the rotation read back from the instance, so it accumulates over draws.
  // The position read with it is not used, since place() sets the fixed one again.
  guest_write<Mat3>(m, rotation);
  mat3_rotate_y(m, static_cast<float>(BACKDROP_TURN));
  place(b.model, guest_read<Mat3>(m));
  d3d_set_pixel_shader(render_globals().game_pixel_shader);
  b.fade = static_cast<float>(b.fade + b.fade_step * BACKDROP_FADE_RATE);
  // Passing either limit pins the fade to exactly 1 or 0 and multiplies the step by the reversal
  // factor, so an overshoot is never carried into the next draw.
  if (b.fade > BACKDROP_FADE_UPPER || b.fade < BACKDROP_FADE_LOWER) {
    b.fade = b.fade > BACKDROP_FADE_UPPER ? 1.0f : 0.0f;
    b.fade_step = static_cast<float>(b.fade_step * BACKDROP_FADE_REVERSAL);
  }
  d3d_clear(0, 0, CLEAR_DEPTH_STENCIL, 0, 1.0f, 0);
  // Both stages read texture coordinate set 0, so the two textures share one mapping. Stage 1 is
  // given set 1 again after the draw.
  texture_stage_state_set(0, TSS_TEXCOORD_INDEX, 0);
  texture_stage_state_set(1, TSS_TEXCOORD_INDEX, 0);
  // The 32 bytes hold two shader constants of four floats each: the fade repeated four times, then
  // the fixed value repeated four times from byte 16.
  for (uint32_t i = 0; i < 4; ++i) {
    guest_write<float>(constants + 4 * i, b.fade);
    guest_write<float>(constants + 16 + 4 * i, b.constant);
  }
  d3d_set_pixel_shader_constant(0, constants, 1);
  d3d_set_pixel_shader_constant(1, constants + 16, 1);
  set_view_transform(0);
  render_state_set(RS_BLEND_ENABLE, 1);
  render_state_set(RS_ALPHA_REF, 0);
  model_draw_parts_plain(b.model);
  // From here on the states changed above are set back, and both textures and the pixel shader are
  // unbound, so that later draws do not inherit them.
  texture_stage_state_set(0, TSS_TEXCOORD_INDEX, 0);
  texture_stage_state_set(1, TSS_TEXCOORD_INDEX, 1);
  render_state_set(RS_ALPHA_REF, DEFAULT_ALPHA_REF);
  render_state_set(RS_BLEND_ENABLE, 0);
  d3d_set_pixel_shader(0);
  render_state_set_texture_stage(0, 0);
  render_state_set_texture_stage(0, 1);
}

void backdrop_model_release() {
  BackdropState& b = render_front_end_state().backdrop;
  if (b.model) release_resource(b.model);
  if (b.texture_a) release_resource(b.texture_a);
  if (b.texture_b) release_resource(b.texture_b);
  // Clearing the handles makes a second release harmless and stops drawing until the next
  // creation.
  b.model = b.texture_a = b.texture_b = 0;
}
