// Particle-field sprite pass
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/particle_fields.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/math_x87.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {
using emitter::DiffuseTexVertex;
constexpr uint32_t RS_BLEND_ENABLE = 0x3B;
float coord(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
}  // namespace

// Draws each particle as a quad facing the view. Its stored position is repeated every `extent`
// units along each axis, and the copy inside the box around the eye is the one drawn, so the field
// seems endless while the point set stays small.
void lne_draw_sprites(uint32_t handle, uint32_t view) {
  const uint32_t field = resource_record(handle);
  if (field == 0) return;
  const LneSet f = guest_read<LneSet>(field);
  if (f.point_count < 0 || f.point_count > LNE_MAX_POINTS || (f.point_count > 0 && f.points == 0)) {
    if (rate_first_then_pow2(drawable_kinds_state().logs.bad_field, 4))
      log_line("[FIELD] particle field 0x%08X: %d particles: not drawn", handle, f.point_count);
    return;
  }
  const RenderView& v = render_view_at(view);
  const Vec3 p = v.eye;
  // Column k of the view's orientation, scaled by param2, which makes that the distance from a
  // sprite's centre to each corner.
  const auto axis = [&](int k) {
    return Vec3{(F87(v.orientation.m[0][k]) * F87(f.param2)).to_float(), (F87(v.orientation.m[1][k]) * F87(f.param2)).to_float(),
                (F87(v.orientation.m[2][k]) * F87(f.param2)).to_float()};
  };
  const Vec3 a0 = axis(0), a1 = axis(1);
  GuestStackFrame frame;
  const uint32_t reference = frame.alloc<MaterialRef>();
  guest_write<MaterialRef>(reference, MaterialRef{});
  guest_ref<MaterialRef>(reference).material = f.resource;
  bind_draw_resource(reference, view);
  bind_lights(0, 0, 0);
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_NONE);
  render_state_set(RS_BLEND_ENABLE, 1);
  texture_stage_state_set(0, 0x12, 2);
  texture_stage_state_set(0, 0x13, 0);
  texture_stage_state_set(0, 0x10, 4);
  // The vertices below are computed in world space, so no instance matrix is supplied.
  set_world_transform(0);
  const F87 reach = F87((F87(LNE_EXTENT_FACTOR()) * F87(f.extent)).to_float());
  const uint32_t first = frame.alloc<uint32_t>();
  const uint32_t count = static_cast<uint32_t>(f.point_count) * 4;
  const uint32_t write = vertex_stream_alloc(effect_k::PARTICLE_STREAM, count, first);
  // A failed allocation skips the drawing but still reaches the cull-mode reset at the end.
  if (write != 0 || count == 0) {
    // Chosen so that the alpha falls from the ceiling at the eye to zero at distance `reach`. At
    // half that distance s is a quarter of reach squared, which leaves three quarters of the
    // ceiling.
    const F87 gain = F87((F87(LNE_FADE_CEILING()) / F87((reach * reach).to_float())).to_float());
    for (int32_t i = 0; i < f.point_count; ++i) {
      const Vec3 q0 = guest_read<Vec3>(f.points + static_cast<uint32_t>(i) * sizeof(Vec3));
      float q[3];
      F87 s = 0.0f;
      for (int k = 0; k < 3; ++k) {
        F87 d = F87(std::fmod((F87(coord(q0, k)) - F87(coord(p, k))).to_float(), f.extent));
        // fmod keeps the sign of its dividend, so a negative remainder is moved up by one box.
        // With a floor of 0 and an extent of 10, an offset of -12 leaves -2 and becomes 8.
        if (d < F87(LNE_FADE_FLOOR())) d = F87((d + F87(f.extent)).to_float());
        // Shifts the wrapped offset so that the box starts `reach` below the eye on this axis.
        q[k] = (d + F87((F87(coord(p, k)) - reach).to_float())).to_float();
        const F87 off = F87((F87(q[k]) - F87(coord(p, k))).to_float());
        s = F87((s + off * off).to_float());
      }
      F87 a = F87((F87(LNE_FADE_CEILING()) - gain * s).to_float());
      // Box corners lie farther away than its faces, so the formula can pass below the floor there
      // and must be clamped before the conversion to a byte.
      if (a < F87(LNE_FADE_FLOOR()))
        a = LNE_FADE_FLOOR();
      else if (a > F87(LNE_FADE_CEILING()))
        a = LNE_FADE_CEILING();
      // Alpha goes in the top byte over white, so fading does not tint the sprite.
      const uint32_t colour = static_cast<uint32_t>(math87::x87_to_int_trunc(F87(LNE_ALPHA_SCALE()) * a)) << 24 |
                              0x00FFFFFFu;
      const auto corner = [&](const Vec3& o, float sign, float u, float w) {
        return DiffuseTexVertex{(F87(q[0]) + F87(sign) * F87(o.x)).to_float(), (F87(q[1]) + F87(sign) * F87(o.y)).to_float(),
                                (F87(q[2]) + F87(sign) * F87(o.z)).to_float(), colour, u, w};
      };
      // The corners go round the outline as +a1, +a0, -a1, -a0, giving a diamond. Another order
      // could make the quad cross itself.
      const DiffuseTexVertex quad[4] = {corner(a1, 1, 0, 0), corner(a0, 1, 0, 1.0f), corner(a1, -1, 1.0f, 1.0f),
                                        corner(a0, -1, 1.0f, 0)};
      std::memcpy(g2h(write + static_cast<uint32_t>(i) * sizeof quad), quad, sizeof quad);
    }
    select_vertex_format(effect_k::PARTICLE_STREAM);
    d3d_draw_vertices(effect_k::PRIMITIVE_QUAD_LIST, guest_read<uint32_t>(first), count);
  }
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_CCW);
}
