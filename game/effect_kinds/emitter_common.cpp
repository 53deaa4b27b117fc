// Effect kinds: the shared work of the two particle-effect types (emitter_common.h).
#include "game/effect_kinds/emitter_common.h"

#include <algorithm>
#include <cstring>

#include "game/effect_kinds/effect_kinds_state.h"
#include "game/math/math_x87.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/models/model_instance.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace emitter {

// The upper 16 bits of a handle are its type, so 0x00070012 is looked up only when type 7 is asked
// for.
uint32_t record_of(uint32_t handle, uint32_t type) { return (handle >> 16) == type ? resource_record(handle) : 0; }

uint32_t load_material(uint32_t handle, uint32_t stream, const char* what) {
  const uint32_t material = load_resource(stream);
  // A missing material is accepted silently; only a resource of the wrong type is logged.
  if (material == 0 || (material >> 16) == MTL_TYPE) return material;
  if (rate_first_then_pow2(effect_kinds_state().logs.bad_material, 4))
    log_line("[EFFECT] %s 0x%08X: its material is a resource of type %u; it draws without one", what, handle,
             material >> 16);
  // load_resource handed over a reference that no record will keep, so it is given back here.
  release_resource(material);
  return 0;
}

void clamp_palette(uint32_t& colour_count, uint32_t handle, const char* what) {
  if (colour_count <= effect_k::EMITTER_COLOURS) return;
  if (rate_first_then_pow2(effect_kinds_state().logs.bad_palette, 4))
    log_line("[EFFECT] %s 0x%08X: %u palette colours, more than the %u it holds; %u are used", what, handle,
             colour_count, effect_k::EMITTER_COLOURS, effect_k::EMITTER_COLOURS);
  // Cut after logging, so the line reports the count the record really carried.
  colour_count = effect_k::EMITTER_COLOURS;
}

// The box is taken by value, so padding it leaves the caller's copy alone. The margin is applied
// in world space, before the change of frame, because point sizes are world lengths here.
void refit_bounds(uint32_t record, Box world, float margin) {
  const F87 m = F87(margin);
  for (int i = 0; i < 3; ++i) {
    world.min[i] = (F87(world.min[i]) - m).to_float();
    world.max[i] = (F87(world.max[i]) + m).to_float();
  }
  SceneInstance& head = guest_ref<SceneInstance>(record);
  Box local{};
  box_transform(local, world, head.rotation, head.position);
  // Drawing and scene queries share one box. It must be stored before the tree update, which is
  // passed no box of its own.
  head.draw_box = head.query_box = local;
  scene_instance_update_trees(record, head.rotation, head.position);
}

void empty_bounds(uint32_t record) {
  SceneInstance& head = guest_ref<SceneInstance>(record);
  head.draw_box = head.query_box = empty_box();
  scene_instance_update_trees(record, head.rotation, head.position);
}

// Tests the instance against the view and, if it may be visible, files one blended render record.
// Nothing is filed without live points, without stack room, when the box is outside, or when the
// list gives no record.
void submit_record(uint32_t handle, uint32_t record, int32_t live_count, uint32_t view, uint32_t inside, uint32_t draw,
                   bool identity_world) {
  // Both records keep the head and the material in the same places (not the live count).
  static_assert(offsetof(ParticleSystem, material) == offsetof(EffectInstance, material));
  const EffectInstance& e = guest_ref<EffectInstance>(record);
  if (live_count == 0) return;
  GuestStackFrame frame;
  const uint32_t planes = frame.alloc<PlaneSet>();
  if (frame.refused()) return;  // no room for the local planes (logged): nothing is filed
  // The planes are brought into the instance's frame because draw_box is kept in local space.
  frustum_to_local(planes, view + offsetof(RenderView, world_planes), record + offsetof(SceneInstance, rotation),
                   record + offsetof(SceneInstance, position));
  const PlaneSet& local = guest_ref<PlaneSet>(planes);
  uint32_t clip = effect_k::CLIP_WHOLLY_INSIDE;
  // A non-zero `inside` means the caller already knows the box is wholly in view, so the test is
  // skipped.
  if (inside == 0) {
    const int32_t r = frustum_test_aabb(local, e.head.draw_box);
    if (r == 0) return;
    // The test answers 0 for outside and 2 for wholly inside; other results count as crossing.
    clip = r == 2 ? effect_k::CLIP_WHOLLY_INSIDE : effect_k::CLIP_CROSSING;
  }
  const Plane& first = local.planes[0];
  Vec3 near_corner{}, far_corner{};
  aabb_plane_vertices(e.head.draw_box, {first.nx, first.ny, first.nz}, near_corner, far_corner);
  const uint32_t material = e.material;
  // Appended only after the visibility tests, so a rejected instance leaves no half-filled record
  // in the list.
  const uint32_t at = render_list_append(view, RENDER_LIST_BLENDED);
  if (at == 0) return;
  RenderListRecord& rec = render_record_at(at);
  if (identity_world)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) rec.world.m[i][j] = i == j ? 1.0f : 0.0f;
  rec.draw = draw;
  rec.instance = handle;
  rec.sub_index = 0;
  // Depth is the signed distance of the box's near corner from the first plane: normal (0, 0, 1),
  // d 2 and a corner at z 5 give 3.
  rec.depth = (dot({first.nx, first.ny, first.nz}, near_corner) - F87(first.d)).to_float();
  // The type is checked again because the material may be 0, which takes the fixed sort key
  // instead.
  const uint32_t mp = (material >> 16) == MTL_TYPE ? resource_record(material) : 0;
  rec.key = mp ? guest_ref<MaterialResource>(mp).extra_a : effect_k::NO_MATERIAL_SORT_KEY;
  rec.definition = material;
  rec.clip = clip;
}

// ---------------------------------------------------------------- drawing

DrawConstants draw_constants(uint32_t fade_out_ms, uint32_t fade_in_ms, uint32_t columns, uint32_t rows,
                             float end_size) {
  DrawConstants k{};
  const F87 alpha = F87(K_ALPHA());
  // Stores alpha per millisecond, so fade_colour just multiplies. A zero time gives a zero rate
  // and avoids the division.
  k.fade_out = fade_out_ms ? F87((alpha / unsigned87(fade_out_ms)).to_float()) : F87(0.0f);
  k.fade_in = fade_in_ms ? F87((alpha / unsigned87(fade_in_ms)).to_float()) : F87(0.0f);
  k.cells = static_cast<int32_t>(columns * rows);
  // Zero columns or rows make the product 0 and land here, which keeps zero divisors out of the
  // divisions below and out of atlas_cell. A 4 by 2 atlas has 8 cells, with du 0.25 and dv 0.5.
  if (k.cells <= 1) {
    k.du = k.dv = F87(1.0f);
  } else {
    k.du = F87((F87(K_ONE()) / unsigned87(columns)).to_float());
    k.dv = F87((F87(K_ONE()) / unsigned87(rows)).to_float());
  }
  k.fade_out_ms = fade_out_ms;
  k.fade_in_ms = fade_in_ms;
  k.columns = columns;
  k.end_size = end_size;
  return k;
}

// A lifetime of 1000 with 250 remaining gives 0.75.
F87 elapsed_fraction(int32_t lifetime_ms, int32_t remaining_ms) {
  if (lifetime_ms <= 0) return F87(K_ONE());
  return F87((F87(K_ONE()) - F87(remaining_ms) / F87(lifetime_ms)).to_float());
}

// end_size is a factor on the birth size, not a size itself: size 2, end size 3 and s 0.5 give 3 +
// 1 = 4.
float blended_size(float size, float end_size, F87 s) {
  return (F87(size) * F87(end_size) * s + F87(size) * (F87(K_ONE()) - s)).to_float();
}

// Truncates, so 8 cells at 0.75 give frame 6. At s = 1 the result equals the cell count, one past
// the last frame, which atlas_cell folds back.
uint32_t animated_frame(const DrawConstants& k, F87 s) {
  return static_cast<uint32_t>(math87::x87_to_int_trunc(F87(k.cells) * s));
}

void atlas_cell(const DrawConstants& k, uint32_t frame, float& cu, float& cv) {
  if (k.cells <= 1) {
    cu = cv = 0.0f;
    return;
  }
  if (frame == static_cast<uint32_t>(k.cells)) frame = static_cast<uint32_t>(k.cells - 1);
  // Cells are numbered row by row: frame 6 with 4 columns is column 2, row 1.
  const uint32_t column = frame % k.columns, row = frame / k.columns;
  cu = (unsigned87(column) * k.du).to_float();
  cv = (unsigned87(row) * k.dv).to_float();
}

uint32_t fade_colour(const DrawConstants& k, int32_t lifetime_ms, int32_t remaining_ms, uint32_t colour) {
  const uint32_t age = static_cast<uint32_t>(lifetime_ms) - static_cast<uint32_t>(remaining_ms);
  uint32_t alpha = 0xFF;
  // Fade-out is tested first and wins when both windows overlap. With a 500 ms fade-out and 100 ms
  // remaining, 400 ms of the slope are taken off, leaving a fifth of K_ALPHA.
  if (static_cast<uint32_t>(remaining_ms) < k.fade_out_ms)
    alpha = static_cast<uint32_t>(
        math87::x87_to_int_trunc(F87(K_ALPHA()) - k.fade_out * unsigned87(k.fade_out_ms - remaining_ms)));
  else if (age < k.fade_in_ms)
    alpha = static_cast<uint32_t>(math87::x87_to_int_trunc(k.fade_in * unsigned87(age)));
  // The alpha is ORed in, so the colour must arrive with its top byte clear, as palette_colour
  // provides.
  return alpha << 24 | colour;
}

Vec3 camera_space(const RenderView& v, const Vec3& p) {
  const Vec3 d = vec(F87(p.x) - F87(v.eye.x), F87(p.y) - F87(v.eye.y), F87(p.z) - F87(v.eye.z));
  const Mat3& m = v.orientation;
  // Each component uses a column of the orientation, where `rotate` uses a row, so this applies
  // the transposed matrix.
  return vec(F87(d.x) * F87(m.m[0][0]) + F87(d.y) * F87(m.m[1][0]) + F87(d.z) * F87(m.m[2][0]),
             F87(d.x) * F87(m.m[0][1]) + F87(d.y) * F87(m.m[1][1]) + F87(d.z) * F87(m.m[2][1]),
             F87(d.x) * F87(m.m[0][2]) + F87(d.y) * F87(m.m[1][2]) + F87(d.z) * F87(m.m[2][2]));
}

void rotated_quad(DiffuseTexVertex out[4], const Vec3& c, bool flat, F87 a, F87 b, uint32_t colour, float cu,
                  float cv, float du, float dv) {
  const F87 x(c.x), second(flat ? c.z : c.y);
  // The corners are quarter turns of (a, b) about the centre, so the pair holds both size and
  // spin: a = b = 1 gives an upright square of half side 1, and a = 1, b = 0 the same shape turned
  // by 45 degrees with a smaller reach.
  const F87 offsets[4][2] = {{x + a, second + b}, {x + b, second - a}, {x - a, second - b}, {x - b, second + a}};
  // Texture corners go round in the same order as the positions, so the image turns with the quad.
  const float u[4] = {cu, (F87(cu) + F87(du)).to_float(), (F87(cu) + F87(du)).to_float(), cu};
  const float w[4] = {cv, cv, (F87(cv) + F87(dv)).to_float(), (F87(cv) + F87(dv)).to_float()};
  for (int i = 0; i < 4; ++i) {
    const float p = offsets[i][0].to_float(), q = offsets[i][1].to_float();
    out[i] = flat ? DiffuseTexVertex{p, c.y, q, colour, u[i], w[i]} : DiffuseTexVertex{p, q, c.z, colour, u[i], w[i]};
  }
}

// ---------------------------------------------------------------- the quad batch

QuadBatch::QuadBatch(uint32_t view, uint32_t material, uint32_t material_flags, bool world_space, uint32_t points,
                     uint32_t vertices_per_point)
    : view_(view),
      material_(material),
      material_flags_(material_flags),
      world_space_(world_space),
      points_left_(points),
      per_point_(vertices_per_point) {
  // Room for the whole instance is requested up front; later reservations happen just when a run
  // fills up.
  reserve(points);
}

void QuadBatch::reserve(uint32_t points) {
  const VertexStream& s = render_globals().streams[effect_k::PARTICLE_STREAM];
  // A negative capacity is treated as no room instead of becoming a huge unsigned number.
  const uint32_t capacity = s.capacity > 0 ? static_cast<uint32_t>(s.capacity) : 0;
  // Multiplied in 64 bits so a large point count cannot wrap. 2000 points of 4 vertices want 8000,
  // and a buffer of 6000 cuts the run to 6000.
  const uint64_t wanted = uint64_t{std::max(points, 1u)} * per_point_;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(wanted, capacity));
  // Logged on the batch's first reservation only, since later ones belong to the same oversized
  // instance.
  if (wanted > capacity && !reserved_once_ && rate_first_then_pow2(effect_kinds_state().logs.stream_runs, 4))
    log_line("[EFFECT] %u points need %llu vertices, more than one stream buffer of %u: drawn in runs", points,
             static_cast<unsigned long long>(wanted), capacity);
  reserved_once_ = true;
  GuestStackFrame frame;
  const uint32_t first_out = frame.alloc(4);
  // Without room for the first-index answer the run gets no stream room (its points are skipped).
  write_ = n && !frame.refused() ? vertex_stream_alloc(effect_k::PARTICLE_STREAM, n, first_out) : 0;
  // With no stream room this becomes 0, so `room` refuses and `put` is not reached by a caller
  // that checks it.
  reserved_ = write_ ? n : 0;
  first_ = write_ ? guest_read<uint32_t>(first_out) : 0;
  // The counters restart with each reservation, so a filled run has to be drawn before reserve is
  // called.
  count_ = 0;
  triangles_ = 0;
}

bool QuadBatch::room(uint32_t n) {
  // The vertices of one request stay in one run: if they do not all fit, a new run is started.
  if (count_ + n <= reserved_) return true;
  if (triangles_ > 0) draw_run();
  // next_point has already counted the current point off. On the 4th of 10 points 6 are left, and
  // 7 are reserved.
  reserve(points_left_ + 1);  // this point and the ones still to come
  // Checked again because the new reservation can fail or still be smaller than the request.
  return count_ + n <= reserved_;
}

// Does no bounds check, so `room` must have returned true for at least n vertices first.
void QuadBatch::put(const DiffuseTexVertex* v, uint32_t n, uint32_t triangles) {
  std::memcpy(g2h(write_ + count_ * sizeof(DiffuseTexVertex)), v, n * sizeof(DiffuseTexVertex));
  count_ += n;
  // The total matters only as a sign that the run has something to draw.
  triangles_ += static_cast<int32_t>(triangles);
}

void QuadBatch::draw_run() {
  // The material, light and transform setup is done once per batch and reused by later runs.
  if (!states_set_) {
    GuestStackFrame frame;
    const uint32_t reference = frame.alloc<MaterialRef>();
    // states_set_ stays false on this path, so a following run tries the setup again.
    if (frame.refused()) return;  // no room to name the material (logged): this run is not drawn
    guest_ref<MaterialRef>(reference).material = material_;
    guest_ref<MaterialRef>(reference).flags = material_flags_;
    bind_draw_resource(reference, view_);
    bind_lights(0, 0, 0);
    set_world_transform(0);
    // Camera-space points were already transformed on the CPU, so the view transform must not be
    // applied a second time.
    if (!world_space_) set_view_transform(0);
    states_set_ = true;
  }
  // Vertex format and cull mode are set for each run, not just the first.
  select_vertex_format(effect_k::PARTICLE_STREAM);
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_NONE);
  d3d_draw_vertices(effect_k::PRIMITIVE_QUAD_LIST, first_, count_);
}

// Must be called after the last point, because the vertices of the final run are not drawn until
// then.
void QuadBatch::finish() {
  if (triangles_ > 0) draw_run();
  if (!states_set_) return;  // nothing drawn: no state touched
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_CCW);
  // The view's own transform is put back for world-space batches too, where it was not replaced.
  set_view_transform(view_ + offsetof(RenderView, view));
}

}  // namespace emitter
