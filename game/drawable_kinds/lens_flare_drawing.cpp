// Lens-flare drawing
#include <cmath>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"

// Decides whether a lens flare is visible in a view and draws its chain of sprites. lnf_draw runs
// its tests from cheap to costly: facing, viewport, then the scene ray of lnf_ray_blocked. It then
// derives one axis and one intensity from the source's distance to the viewport's centre and
// applies both to each element of the shared flare table. Scale and colour are written into the
// flare's own sprite records just before each draw, so the records hold no lasting state.
uint32_t lnf_ray_blocked(uint32_t origin, uint32_t direction, uint32_t ignore_mask) {
  GuestStackFrame frame;
  const uint32_t query = frame.alloc<RayQuery>(), hit = frame.alloc<RayHit>();
  if (query == 0 || hit == 0) return 1;  // no room to cast the ray (logged): taken as blocked
  guest_write<RayQuery>(query, RayQuery{guest_read<Vec3>(origin), guest_read<Vec3>(direction), LNF_RAY_LENGTH});
  // Normalised in the query's own copy, so the caller's vector is left as it was.
  vec3_normalize(query + offsetof(RayQuery, direction));
  RayHit h{};
  h.ignore_categories = ignore_mask;
  guest_write<RayHit>(hit, h);
  return scene_raycast(query, RAY_FIRST_HIT, hit) != 0 ? 1 : 0;
}

void lnf_draw(uint32_t handle, uint32_t view) {
  const uint32_t flare = resource_record(handle);
  if (flare == 0) return;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>(), sx = frame.alloc<int32_t>(), sy = frame.alloc<int32_t>();
  if (d == 0 || sx == 0 || sy == 0) return;  // no room to place the flare (logged): not drawn
  {
    // Both points are copied out first, and each difference is rounded to float before it goes
    // into guest memory for vec3_normalize.
    const Vec3 p = guest_ref<LensFlare>(flare).position, e = render_view_at(view).eye;
    guest_write<Vec3>(d, {(F87(p.x) - F87(e.x)).to_float(), (F87(p.y) - F87(e.y)).to_float(),
                          (F87(p.z) - F87(e.z)).to_float()});
  }
  vec3_normalize(d);
  const Vec3 dir = guest_read<Vec3>(d);
  const float* forward = render_view_at(view).camera_to_world.m[2];
  // The cosine of the angle between the view's forward row and the direction to the flare. A
  // source exactly side on gives 0 and passes this test.
  const F87 facing = F87(dir.x) * F87(forward[0]) + F87(dir.y) * F87(forward[1]) + F87(dir.z) * F87(forward[2]);
  if (facing.to_float() < LNF_FACING_MIN()) return;
  render_view_project_point(view, flare + offsetof(LensFlare, position), sx, sy);
  const RenderView& v = render_view_at(view);
  const int32_t left = v.viewport[0], top = v.viewport[1], right = v.viewport[2], bottom = v.viewport[3];
  const int32_t x = guest_read<int32_t>(sx), y = guest_read<int32_t>(sy);
  // A source on the viewport's edge counts as outside, so the whole chain vanishes with its source
  // even where other elements would still be on screen.
  if (x <= left || x >= right || y <= top || y >= bottom) return;
  if (lnf_ray_blocked(view + offsetof(RenderView, eye), flare + offsetof(LensFlare, position),
                      guest_ref<LensFlare>(flare).ray_ignore_mask))
    return;

  const int32_t cx = left + (right - left) / 2, cy = top + (bottom - top) / 2;
  const F87 vx = F87(static_cast<float>(cx)) - F87(static_cast<float>(x));
  const F87 vy = F87(static_cast<float>(cy)) - F87(static_cast<float>(y));
  const F87 length = F87(std::sqrt((vx * vx + vy * vy).to_float()));
  // A source exactly on the centre has length 0. Dividing by it would give NaN, so the zero
  // difference is used as it is.
  const F87 ux = length > F87(0.0f) ? F87((vx / length).to_float()) : vx;
  const F87 uy = length > F87(0.0f) ? F87((vy / length).to_float()) : vy;
  const int32_t hw = (right - left) / 2, hh = (bottom - top) / 2;
  // Half the viewport's diagonal, the distance at which the flare has faded out. For 640 x 480 it
  // is sqrt(320 x 320 + 240 x 240) = 400, so a source 100 pixels from the centre gets intensity 1
  // - 100 / 400 = 0.75.
  const F87 reach = F87(std::sqrt(static_cast<float>(hw * hw + hh * hh)));
  const F87 intensity = length < reach ? F87((F87(LNF_PEAK()) - length / reach).to_float()) : F87(0.0f);

  // The early returns lie above this point, so none of them leaves the blend function at 1; it
  // goes back to 0 after the loop.
  bind_draw_resource(0, view);
  set_blend_func(1);
  const LensFlareTable& table = lens_flare_table();
  const int32_t count = std::min(table.count, LNF_MAX_ELEMENTS);
  int32_t ex = cx, ey = cy;
  const F87 width = F87(static_cast<float>(right - left));
  for (int32_t i = 0; i < count; ++i) {
    const LensFlareElement& e = table.elements[i];
    if (e.sprite < 0 || e.sprite >= LNF_TEXTURE_COUNT) {
      if (rate_first_then_pow2(drawable_kinds_state().logs.bad_flare, 4))
        log_line("[FLARE] flare element %d names sprite %d of %d; not drawn", i, e.sprite, LNF_TEXTURE_COUNT);
      continue;
    }
    // Looked up again from the handle for each element, so no record address is carried across the
    // draw calls.
    const uint32_t sprite = resource_record(handle) + offsetof(LensFlare, sprites) +
                            static_cast<uint32_t>(e.sprite) * sizeof(SpriteRecord);
    if (static_cast<double>(length.to_float()) > LNF_MIN_AXIS_LENGTH()) {
      // The unit axis points from the source to the centre, so position 1 lands on the source and
      // -1 on its mirror image. With the centre at x 320 and the source level with it at 220,
      // position 0.6 gives 320 - 60 = 260 and -1 gives 420.
      const F87 along = F87(e.axis_position) * length;
      ex = math87::x87_to_int_trunc(F87(static_cast<float>(cx)) - F87((ux * along).to_float()));
      ey = math87::x87_to_int_trunc(F87(static_cast<float>(cy)) - F87((uy * along).to_float()));
    }
    // Set on every pass because elements can share a sprite: in the default table elements 1 and 5
    // both show sprite 1, at sizes 0.5 and 1.0.
    guest_ref<SpriteRecord>(sprite).scale = e.size;
    // Intensity stays within 0..1, so the product fits the top byte: 0x80 at intensity 0.75 gives
    // 96.
    const int32_t alpha = math87::x87_to_int_trunc(intensity * F87(static_cast<float>(e.colour >> 24)));
    sprite_set_color(sprite, (static_cast<uint32_t>(alpha) << 24) | (e.colour & 0xFFFFFF));
    const float fx = static_cast<float>(ex), fy = static_cast<float>(ey);
    if (i == 0) {
      sprite_draw_rotated(sprite, fx, fy, (F87(LNF_FIRST_ANGLE_FACTOR()) * F87(fx) / width).to_float());
    } else if (i == count - 1) {
      sprite_draw_rotated(sprite, fx, fy, (F87(LNF_LAST_ANGLE_FACTOR()) * F87(fx) / width).to_float());
    } else if (i == count - 2) {
      const int32_t h = (right - left) / 2;
      const F87 half = F87(static_cast<float>(h));
      // A tent over the width, 0 at the edges and 1 in the middle. In a 640 wide viewport starting
      // at 0, x 160 gives 0.5 and a scale of 0.5 + 1.0 x 0.5 = 1.0. This replaces the size taken
      // from the table.
      const F87 tent = ex <= h ? F87(fx) / half : F87(LNF_PEAK()) - (F87(fx) - half) / half;
      guest_ref<SpriteRecord>(sprite).scale = (F87(LNF_SIZE_BASE()) + F87(LNF_SIZE_SPAN()) * tent).to_float();
      sprite_draw(sprite, fx, fy);
    } else {
      sprite_draw(sprite, fx, fy);
    }
  }
  set_blend_func(0);
}
