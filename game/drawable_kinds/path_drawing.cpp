// Path drawing
#include <cmath>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/paths.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/mat4.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

// Culls scene instances into render lists and draws path instances as one coloured line strip.
// path_draw_submit resolves the handle, has drawable_submit test the box and append a record, then
// stores the world matrix in that record. path_draw later starts from the record alone: it
// resolves the instance again, counts the vertices, fills a piece of the shared vertex stream and
// issues one draw. The count and the filling loop must agree exactly, since the count sizes the
// allocation.
constexpr uint32_t PATH_STREAM = effect_k::PARTICLE_STREAM;
constexpr uint32_t PRIMITIVE_LINE_STRIP = 4;

// A colour component scaled to a channel, rounded to nearest (ties to even), not clamped.
uint32_t channel(float c) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint((F87(PATH_COLOUR_SCALE()) * F87(c)).v)));
}

}  // namespace

int32_t path_subdivision_count() { return PATH_CURVE_SUBDIVISIONS(); }

// Brings the view's planes into the instance's own space, so that the draw box can be tested
// without transforming it. Returns 0 for an instance that is not to be drawn, otherwise one of the
// two clip codes.
uint32_t drawable_clip(uint32_t view, uint32_t head, uint32_t inside, uint32_t planes_out) {
  if (planes_out == 0) return 0;  // no room for the local planes (logged): not drawn
  frustum_to_local(planes_out, view + offsetof(RenderView, world_planes), head + offsetof(SceneInstance, rotation),
                   head + offsetof(SceneInstance, position));
  // The planes are written before this shortcut, so planes_out is filled even when the caller
  // already knows the instance is inside.
  if (inside != 0) return effect_k::CLIP_WHOLLY_INSIDE;
  const int32_t r = frustum_test_aabb(guest_ref<PlaneSet>(planes_out), guest_ref<SceneInstance>(head).draw_box);
  return r == 0 ? 0 : r == 2 ? effect_k::CLIP_WHOLLY_INSIDE : effect_k::CLIP_CROSSING;
}

uint32_t drawable_submit(const DrawableSubmit& s) {
  GuestStackFrame frame;
  const uint32_t clip = drawable_clip(s.view, s.head, s.inside, frame.alloc<PlaneSet>());
  if (clip == 0) return 0;
  // Appended only after the clip test, so a culled instance takes up no list record. The record's
  // world matrix is left for the caller to fill through the returned address.
  const uint32_t at = render_list_append(s.view, s.list);
  if (at == 0) return 0;
  RenderListRecord& r = render_record_at(at);
  r.draw = s.draw;
  r.instance = s.handle;
  r.definition = s.definition;
  r.sub_index = 0;
  r.key = s.key;
  r.clip = clip;
  return at;
}

void path_draw_submit(uint32_t handle, uint32_t view, uint32_t clip_mask, uint32_t) {
  const uint32_t instance = resource_record(handle);
  if (instance == 0) return;
  const uint32_t at = drawable_submit(
      {handle, instance, view, clip_mask, RENDER_LIST_OPAQUE, path_draw_routine_word(), 0, PATH_SORT_KEY});
  if (at == 0) return;
  // path_draw hands this matrix to set_world_transform, which is why the strip's points can stay
  // in path space.
  mat4_from_mat3_pos(at + offsetof(RenderListRecord, world), instance + offsetof(SceneInstance, rotation),
                     instance + offsetof(SceneInstance, position));
}

void path_draw(uint32_t, uint32_t record) {
  const uint32_t instance = resource_record(render_record_at(record).instance);
  const int32_t n = path_subdivision_count();
  // A handle that no longer resolves gives instance 0, which comes back from here as 0 and ends
  // the draw.
  const uint32_t d = path_usable_definition(instance);
  if (d == 0) return;
  const PathDef def = guest_read<PathDef>(d);
  const int32_t segments = static_cast<int32_t>(def.segment_count);
  const auto point = [&](int32_t i) -> const PathPoint& {
    return guest_ref<PathPoint>(def.points + static_cast<uint32_t>(i) * sizeof(PathPoint));
  };
  const auto curved = [&](int32_t i) { return (point(i).segment_kind & 0xFF & PATH_KIND_CUBIC) != 0; };
  int32_t cubic = 0;
  for (int32_t j = 0; j < segments; ++j) cubic += curved(j);
  // Each curved segment adds n inner points to the 1 + segments end points: 3 segments, one of
  // them cubic, with n = 4 need 1 + 3 + 4 = 8 vertices. The sum is 64-bit so that it cannot wrap
  // before the INT32_MAX test, and a negative n adds nothing, just as the loop below then runs
  // zero times.
  const int64_t inner = n > 0 ? static_cast<int64_t>(n) * cubic : 0;
  const int64_t count = 1 + segments + inner;
  const PathInstance& p = guest_ref<PathInstance>(instance);
  const uint32_t colour = ((255u * 256u + channel(p.colour[0])) * 256u + channel(p.colour[1])) * 256u + channel(p.colour[2]);

  bind_lights(0, 0, 0);
  render_state_set_texture_stage(0, 0);
  d3d_bind_resource(0, 0);
  set_world_transform(record + offsetof(RenderListRecord, world));
  GuestStackFrame frame;
  // Receives the index of the strip's first vertex in the stream, which the draw call reads back.
  const uint32_t first = frame.alloc<uint32_t>();
  // A strip longer than one buffer of the stream, or a stream that cannot supply it, is not drawn.
  const uint32_t write = count <= INT32_MAX ? vertex_stream_alloc(PATH_STREAM, static_cast<uint32_t>(count), first) : 0;
  if (write == 0) return;
  uint32_t at = write;
  const auto put = [&](const float* xyz) {
    emitter::DiffuseTexVertex& v = guest_ref<emitter::DiffuseTexVertex>(at);
    v.x = xyz[0], v.y = xyz[1], v.z = xyz[2];
    v.colour = colour;
    at += sizeof(emitter::DiffuseTexVertex);
  };
  put(point(0).position);
  // n inner points cut a curve into n + 1 parts: n = 3 gives quarter steps of PATH_UNIT, at one,
  // two and three quarters.
  const float step = (F87(PATH_UNIT()) / F87(static_cast<float>(n + 1))).to_float();
  for (int32_t j = 0; j < segments; ++j) {
    const PathPoint& from = point(j);
    const PathPoint& to = guest_ref<PathPoint>(path_segment_end(def, j));
    if (curved(j)) {
      float s = step;
      for (int32_t k = 0; k < n; ++k) {
        const Vec3 c = path_cubic_point(from, to, s);
        put(&c.x);
        s = (F87(s) + F87(step)).to_float();
      }
    }
    // The end point is copied from the definition, not evaluated, so rounding gathered in s never
    // opens a gap between segments.
    put(to.position);
  }
  select_vertex_format(PATH_STREAM);
  d3d_draw_vertices(PRIMITIVE_LINE_STRIP, guest_read<uint32_t>(first), static_cast<uint32_t>(count));
}
