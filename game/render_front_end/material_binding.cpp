// Material binding: a draw prepares the device for a material reference with one call. The two
// texture stages are worked out at every call (textures animated and scrolled by the view's
// time); the device material, texture factor, blend, depth-write, alpha-test, cull, depth-bias
// and fog states only when another material, a tint or a pending rebind asks for them. All of it
// goes through the state shadows. Also the material's texture-slot and alpha accessors.
#include "game/render_front_end/material_binding.h"

#include <cmath>
#include <cstring>

#include "game/math/mat4.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t ST_COLOUR_OP = 12, ST_COLOUR_ARG1 = 14, ST_COLOUR_ARG2 = 15, ST_ALPHA_OP = 16;
constexpr uint32_t ST_ALPHA_ARG1 = 18, ST_ALPHA_ARG2 = 19, ST_TRANSFORM_FLAGS = 21, ST_TEXCOORD_INDEX = 28;
constexpr uint32_t OP_DISABLE = 1, OP_SELECT1 = 2, OP_SELECT2 = 3, OP_MODULATE = 4;
constexpr uint32_t ARG_DIFFUSE = 0, ARG_CURRENT = 1, ARG_TEXTURE = 2, ARG_TFACTOR = 3;
// Flags in the high half of a layer's stage word; the low 16 bits hold the blend mode that
// apply_blend_mode takes.
constexpr uint32_t LAYER_ALPHA_ARG = 0x10000000, LAYER_SCROLLED = 0x02000000, LAYER_SCALED = 0x04000000;
constexpr uint32_t LAYER_PROJECTED = 0x80000000;

constexpr uint32_t MTL_BLEND = 0x01, MTL_NO_DEPTH_WRITE = 0x02, MTL_HIGH_ALPHA_REF = 0x08, MTL_NO_CULL = 0x10;
// The two factor bits work as a pair. Without MTL_TFACTOR the colours go into the device material;
// with it they go into the texture factor; with MTL_WHITE_TFACTOR as well the factor stays white.
constexpr uint32_t MTL_NO_FOG = 0x20, MTL_TFACTOR = 0x40, MTL_ADDITIVE = 0x80, MTL_WHITE_TFACTOR = 0x400;
// A bit of material_options, which is a separate word from material_flags.
constexpr uint32_t SUPPRESS_DEVICE_MATERIAL = 0x1;

// Working copy of one texture stage: texture_stages fills it, write_stage sends it, and apply_tint
// may alter and resend the second one. A texture_record of 0 means no texture.
struct Stage {
  uint32_t colour_op, colour_arg1, colour_arg2, alpha_op, alpha_arg1, alpha_arg2, texcoord_index, transform_flags;
  uint32_t texture_record;
};

// Zero and handles above 24 bits give 0 without a lookup, so callers have a single failure value
// to test.
uint32_t resolve(uint32_t handle) { return handle && handle <= 0xFFFFFFu ? resource_record(handle) : 0u; }

// Rounds to the nearest integer and keeps the low eight bits. There is no clamp, so inputs must
// lie in 0 to 255: 256 would wrap to 0.
uint8_t to_byte(double v) { return static_cast<uint8_t>(static_cast<int32_t>(std::lrint(v))); }
// Packs alpha in the top byte, then red, green and blue: argb(127.5, 255, 255, 255) gives
// 0x80FFFFFF.
uint32_t argb(double a, double r, double g, double b) {
  return ((static_cast<uint32_t>(to_byte(a)) * 256 + to_byte(r)) * 256 + to_byte(g)) * 256 + to_byte(b);
}

// The six stage set-ups a layer's blend mode (1..6) selects.
void apply_blend_mode(Stage& s, uint32_t mode) {
  // Each case changes only the operations it names. Mode 0 or an unknown mode keeps the caller's
  // defaults, which leaves the second stage disabled.
  switch (mode) {
    case 1: s.colour_op = s.alpha_op = OP_SELECT1; break;
    case 2: s.colour_op = s.alpha_op = OP_SELECT2; break;
    case 3: s.colour_op = OP_MODULATE; break;
    case 4: s.colour_op = 7; break;
    case 5: s.colour_op = 14, s.alpha_op = OP_SELECT2; break;
    case 6: s.colour_op = 22; break;
    default: break;
  }
}

// The layer's texture matrix (projected, scaled, scrolled) loaded for its stage.
void layer_matrix(const MaterialResource& m, const MaterialRef& ref, uint32_t layer, uint32_t view_time,
                  uint32_t view) {
  const uint32_t word = m.stage_words[layer];
  GuestStackFrame frame;
  const uint32_t mat = frame.alloc(64);
  mat4_identity(mat);
  // The projection overwrites the whole matrix, so it has to come before the scale and scroll,
  // which modify what is there. Without a view the matrix stays the identity.
  if ((word & LAYER_PROJECTED) && view) texture_projection_matrix(mat, view + offsetof(RenderView, orientation));
  float* f = reinterpret_cast<float*>(g2h(mat));
  if (word & LAYER_SCALED) {
    f[0] *= m.stage_anim[layer][2];
    f[5] *= m.stage_anim[layer][2];
  }
  if (word & LAYER_SCROLLED) {
    // The subtraction is unsigned, so the elapsed time stays right across a wrap of the
    // millisecond counter.
    const double elapsed = static_cast<uint32_t>(view_time - ref.scroll_start) * MS_TO_SECONDS;
    double whole;
    // Only the fraction of the offset is kept, so the float does not lose precision as time grows:
    // a rate of 0.25 after 10 seconds gives 2.5 and adds 0.5. A negative rate adds a negative
    // fraction.
    f[8] = static_cast<float>(f[8] + std::modf(m.stage_anim[layer][0] * elapsed, &whole));
    f[9] = static_cast<float>(f[9] + std::modf(m.stage_anim[layer][1] * elapsed, &whole));
  }
  set_texture_transform(mat, layer);
}

// Writes every field, defaults included, so nothing set for an earlier draw's stage carries over.
void write_stage(uint32_t i, const Stage& s) {
  render_state_set_texture_stage(s.texture_record, i);
  texture_stage_state_set(i, ST_COLOUR_ARG1, s.colour_arg1);
  texture_stage_state_set(i, ST_COLOUR_ARG2, s.colour_arg2);
  texture_stage_state_set(i, ST_COLOUR_OP, s.colour_op);
  texture_stage_state_set(i, ST_ALPHA_ARG1, s.alpha_arg1);
  texture_stage_state_set(i, ST_ALPHA_ARG2, s.alpha_arg2);
  texture_stage_state_set(i, ST_ALPHA_OP, s.alpha_op);
  texture_stage_state_set(i, ST_TEXCOORD_INDEX, s.texcoord_index);
  texture_stage_state_set(i, ST_TRANSFORM_FLAGS, s.transform_flags);
}

void texture_stages(const MaterialRef* ref, const MaterialResource* m, uint32_t view, Stage (&st)[2]) {
  // Defaults: the first stage multiplies texture by diffuse and the second is off. They stand
  // unchanged when textures are switched off or the material does not resolve.
  st[0] = {OP_MODULATE, ARG_TEXTURE, ARG_DIFFUSE, OP_MODULATE, ARG_TEXTURE, ARG_DIFFUSE, 0, 0, 0};
  st[1] = {OP_DISABLE, ARG_TEXTURE, ARG_CURRENT, OP_DISABLE, ARG_TEXTURE, ARG_CURRENT, 1, 0, 0};
  if (!render_front_end_state().binding.textures_off && ref && m) {
    const uint32_t view_time = view ? render_view_at(view).time_stamp : 0u;
    for (uint32_t layer = 0; layer < 2; ++layer) {
      Stage& s = st[layer];
      // Animation time counts from the reference's own anim_start, so two references to one
      // material can show different frames.
      if (const uint32_t tex = m->stage_textures[layer])
        s.texture_record = txr_lookup(tex, view_time - ref->anim_start, static_cast<int32_t>(ref->frame_select),
                                      ref->flags);
      const uint32_t word = m->stage_words[layer];
      if (word & (LAYER_PROJECTED | LAYER_SCALED | LAYER_SCROLLED)) {
        layer_matrix(*m, *ref, layer, view_time, view);
        // The default of 0 leaves coordinates untransformed, so a matrix loaded for an earlier
        // draw does no harm to a layer without these flags.
        s.transform_flags = 2;
      }
      apply_blend_mode(s, word & 0xFFFF);
      // Must follow apply_blend_mode, whose alpha operation it replaces: mode 1 selects the first
      // argument for both, and this then moves alpha to the second.
      if (word & LAYER_ALPHA_ARG) s.alpha_op = OP_SELECT2;
      const uint32_t tc = m->texcoord_words[layer];
      // Accepts a plain coordinate set number or one of three special values; otherwise the stage
      // keeps its default, set 0 or set 1.
      if (tc <= 0xFFFF || tc == 0x10000 || tc == 0x20000 || tc == 0x30000) s.texcoord_index = tc;
    }
    if ((m->material_flags & MTL_TFACTOR) && !(m->material_flags & MTL_WHITE_TFACTOR))
      st[0].colour_arg2 = st[0].alpha_arg2 = ARG_TFACTOR;
  }
}

// Puts the fade into the texture factor's alpha and makes the second stage multiply by it. Opacity
// joins the product only for materials that use the factor, as the others carry it in the device
// material. With opacity 0.5 and fade 0.5 the factor's alpha is 255 x 0.25 = 63.75, rounded to 64.
void apply_tint(const MaterialRef& ref, const MaterialResource* m, Stage& stage1) {
  const double t = ref.fade_alpha;
  uint32_t colour;
  const uint32_t flags = m ? m->material_flags : 0;
  const bool suppress = m && (m->material_options & SUPPRESS_DEVICE_MATERIAL);
  if (!m || ((flags & MTL_TFACTOR) && (flags & MTL_WHITE_TFACTOR)) || (!(flags & MTL_TFACTOR) && suppress))
    colour = argb(MATERIAL_BYTE_SCALE * t, 255, 255, 255);
  else if (!(flags & MTL_TFACTOR))
    colour = argb(MATERIAL_BYTE_SCALE * t, MATERIAL_BYTE_SCALE * m->diffuse[0], MATERIAL_BYTE_SCALE * m->diffuse[1],
                  MATERIAL_BYTE_SCALE * m->diffuse[2]);
  else
    colour = argb(MATERIAL_BYTE_SCALE * m->opacity * t, MATERIAL_BYTE_SCALE * m->diffuse[0],
                  MATERIAL_BYTE_SCALE * m->diffuse[1], MATERIAL_BYTE_SCALE * m->diffuse[2]);
  // A stage whose colour operation is disabled does no alpha work either, so it is switched to
  // passing the current colour through.
  if (stage1.colour_op == OP_DISABLE) stage1.colour_op = OP_SELECT2;
  stage1.alpha_arg1 = ARG_TFACTOR;
  stage1.alpha_arg2 = ARG_CURRENT;
  stage1.alpha_op = OP_MODULATE;
  write_stage(1, stage1);
  // A fade needs blending even when the material has no MTL_BLEND, so the state the binding just
  // wrote is overridden.
  render_state_set(59, 1);
  render_state_set(148, colour);
  // The factor and blend states no longer match the plain material, so the next bind must write
  // everything again, even for the same handle.
  render_front_end_state().binding.rebind = 1;
}

}  // namespace

void bind_draw_resource(uint32_t reference, uint32_t view) {
  const MaterialRef* ref = reference ? &guest_ref<MaterialRef>(reference) : nullptr;
  const uint32_t handle = ref ? ref->material : 0u;
  const uint32_t record = ref ? resolve(handle) : 0u;
  const MaterialResource* m = record ? &guest_ref<MaterialResource>(record) : nullptr;
  Stage st[2];
  texture_stages(ref, m, view, st);
  write_stage(0, st[0]);
  write_stage(1, st[1]);
  // Any flag bit forces the full path below, though only bit 0 leads to apply_tint.
  const uint32_t tint = ref ? ref->flags : 0u;
  if (handle == render_front_end_state().binding.bound_material && tint == 0 &&
      !render_front_end_state().binding.rebind)
    return;
  render_front_end_state().binding.bound_material = handle;
  // Has to be cleared before apply_tint runs, because that call sets it again for the next draw.
  render_front_end_state().binding.rebind = 0;
  // White is the neutral factor: multiplying by it changes nothing.
  uint32_t factor = 0xFFFFFFFFu;
  const uint32_t flags = m ? m->material_flags : 0u;
  if (m && !(flags & MTL_TFACTOR)) {
    if (!(m->material_options & SUPPRESS_DEVICE_MATERIAL)) {
      GuestStackFrame frame;
      const uint32_t dm = frame.alloc(17 * 4);
      // In order: diffuse with opacity as its alpha, ambient all ones, specular black, emissive,
      // and a power of 0.
      const float values[17] = {m->diffuse[0], m->diffuse[1], m->diffuse[2], m->opacity, 1, 1, 1, 1, 0, 0, 0, 1,
                                m->emissive[0], m->emissive[1], m->emissive[2], 1, 0};
      if (dm) {  // without room for the device material (logged) the device keeps the one it has
        std::memcpy(g2h(dm), values, sizeof values);
        d3d_set_material(dm);
      }
    }
  } else if (m && !(flags & MTL_WHITE_TFACTOR)) {
    factor = argb(MATERIAL_BYTE_SCALE * m->opacity, MATERIAL_BYTE_SCALE * m->diffuse[0],
                  MATERIAL_BYTE_SCALE * m->diffuse[1], MATERIAL_BYTE_SCALE * m->diffuse[2]);
  }
  render_state_set(148, factor);
  render_state_set(59, flags & MTL_BLEND ? 1u : 0u);
  // The flag means no depth write, so the state is its inverse.
  render_state_set(64, flags & MTL_NO_DEPTH_WRITE ? 0u : 1u);
  set_blend_func(flags & MTL_ADDITIVE);
  // The flag raises the alpha reference from 3 to 128, about half of the byte range.
  render_state_set(61, flags & MTL_HIGH_ALPHA_REF ? 0x80u : 3u);
  render_state_set(147, flags & MTL_NO_CULL ? 0u : 0x901u);
  render_state_set(149, m ? m->state_value : 0u);
  // While fog is inactive the state is left alone, and the material's no-fog flag has no effect.
  if (render_globals().fog_active) render_state_set(92, flags & MTL_NO_FOG ? 0u : 1u);
  // Comes last because it replaces the factor, the blend state and the second stage written above.
  if (ref && (ref->flags & 1)) apply_tint(*ref, m, st[1]);
}

// Any nonzero argument counts as additive; the binding passes the bare flag bit, 0x80.
void set_blend_func(uint32_t additive) {
  render_state_set(62, 0x302);
  render_state_set(63, additive ? 1u : 0x303u);
}

uint32_t bound_material() { return render_front_end_state().binding.bound_material; }
uint32_t material_rebind_pending() { return render_front_end_state().binding.rebind; }
// Puts the whole cache back to its defaults, the textures_off switch included.
void material_binding_reset() { render_front_end_state().binding = BindingCache{}; }

void material_set_texture(uint32_t material, uint32_t slot, uint32_t texture) {
  const uint32_t record = resolve(material);
  if (!record) return;
  MaterialResource& m = guest_ref<MaterialResource>(record);
  // The new reference is taken before the old one is dropped, so storing the texture that is
  // already in the slot cannot release its last reference in between.
  add_ref_resource(texture);
  release_resource(m.stage_textures[slot & 3]);
  m.stage_textures[slot & 3] = texture;
}

// Slot numbers wrap at four, so 5 reads slot 1. No reference is added for the caller.
uint32_t material_get_texture(uint32_t material, uint32_t slot) {
  const uint32_t record = resolve(material);
  return record ? guest_ref<MaterialResource>(record).stage_textures[slot & 3] : 0u;
}

// The value is the bit pattern of a float, 0x3F000000 for 0.5. The device sees it at the next full
// bind, not at one that returns early for an unchanged material.
void material_set_alpha(uint32_t material, uint32_t value) {
  if (const uint32_t record = resolve(material))
    guest_write<uint32_t>(record + offsetof(MaterialResource, opacity), value);
}
