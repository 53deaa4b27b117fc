// Particle-field drawing and streak pass
#include <array>
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/particle_fields.h"
#include "game/drawable_kinds/render_state_stacks.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/math/math_x87.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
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

constexpr uint32_t FIELD_STREAM = effect_k::PARTICLE_STREAM;
constexpr uint32_t RS_FOG_COLOUR = 0x8A, RS_EXTENT = 0x5E, RS_BOX = 0x5F, RS_FIELD = 0x5C;

// Fills the 27 offsets of a 3 by 3 by 3 block with x running fastest: entry 0 is (-1, -1, -1) and
// entry 13 is the centre cell (0, 0, 0).
constexpr std::array<Vec3, LNE_CELL_COUNT> make_cells() {
  std::array<Vec3, LNE_CELL_COUNT> c{};
  int n = 0;
  for (int z = -1; z <= 1; ++z)
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x) c[n++] = {float(x), float(y), float(z)};
  return c;
}
constexpr std::array<Vec3, LNE_CELL_COUNT> CELLS = make_cells();

// Takes column k of the matrix, one element from each row.
Vec3 axis(const Mat3& m, int k, F87 scale) {
  return {(F87(m.m[0][k]) * scale).to_float(), (F87(m.m[1][k]) * scale).to_float(), (F87(m.m[2][k]) * scale).to_float()};
}
Vec3 add(const Vec3& a, const Vec3& b) {
  return {(F87(a.x) + F87(b.x)).to_float(), (F87(a.y) + F87(b.y)).to_float(), (F87(a.z) + F87(b.z)).to_float()};
}
Vec3 sub(const Vec3& a, const Vec3& b) {
  return {(F87(a.x) - F87(b.x)).to_float(), (F87(a.y) - F87(b.y)).to_float(), (F87(a.z) - F87(b.z)).to_float()};
}
Vec3 scaled(const Vec3& a, F87 s) { return {(F87(a.x) * s).to_float(), (F87(a.y) * s).to_float(), (F87(a.z) * s).to_float()}; }
float& at(Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
float at(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Reads three floats kept in the set's `unused` words, starting at element `index`. The byte copy
// avoids reading the array through another type.
Vec3 stored(const LneSet& f, uint32_t index) {
  Vec3 v;
  std::memcpy(&v, &f.unused[index], sizeof v);
  return v;
}
// Writes to the live record, not to a local copy, so the value is still there on the next pass.
void store(uint32_t field, uint32_t index, const Vec3& v) {
  std::memcpy(&guest_ref<LneSet>(field).unused[index], &v, sizeof v);
}

// The processor's 32-bit sum: it wraps, where a host overflow of int32_t is undefined.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
}  // namespace

// Moves a view coordinate to a box centre, an odd multiple of half the size when the size is even.
// For size 10, 12 gives r = 7, base 0 and result 5, while 3 gives r = -2, base -10 and result -5.
// An r of 0 takes the second branch, so 5 also gives -5.
float lne_snap_axis(float p, int32_t size) {
  // Each step in the processor's wrapping 32-bit arithmetic: a box extent of 2^31 or more (which
  // passes the extent test and truncates to the integer indefinite) or a view coordinate out of
  // range gives the processor's result, not an undefined overflow. The remainder is the
  // processor's too (it takes the dividend's sign); the extent test keeps the size from 0 and -1.
  const int32_t half = size / 2;
  const int32_t r = wrap32(int64_t{math87::float_to_int_trunc(p)} - half);
  const int32_t base = r > 0 ? wrap32(int64_t{r} - r % size)
                             : wrap32(int64_t{r} + wrap32(-int64_t{r}) % size - size);
  return static_cast<float>(wrap32(int64_t{base} + half));
}

namespace {

// Render states hold 32-bit words, so the float is passed by its bit pattern: 1.0 is sent as
// 0x3F800000. A plain conversion would send the integer 1.
void set_float_state(uint32_t state, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  render_state_set(state, bits);
}

}  // namespace

const Vec3* lne_cell_offsets() { return CELLS.data(); }

// Only the sprite mode has its own pass; every other value of param0 is drawn as streaks.
void lne_draw_pass(uint32_t handle, uint32_t view) {
  const uint32_t field = resource_record(handle);
  if (field == 0) return;
  if (guest_ref<LneSet>(field).param0 == LNE_MODE_SPRITES)
    lne_draw_sprites(handle, view);
  else
    lne_draw_streaks(handle, view);
}

// Writes one set of streak vertices relative to a box, then draws that set again for each
// neighbouring cell that passes the facing test. The streaks follow a fixed vector in scroll mode
// and the eye's movement in the other modes.
void lne_draw_streaks(uint32_t handle, uint32_t view) {
  const uint32_t field = resource_record(handle);
  if (field == 0) return;
  // This copy keeps the stored views as they were on entry, although the live record is updated
  // below.
  const LneSet f = guest_read<LneSet>(field);
  // A box below one unit would snap by a cell of 0 (a division by zero): such a field is skipped.
  if (!(f.extent >= 1.0f) || f.point_count < 0 || f.point_count > LNE_MAX_POINTS || (f.point_count > 0 && f.points == 0)) {
    // The extent test is written as a negated comparison, so a NaN extent also ends up here.
    if (rate_first_then_pow2(drawable_kinds_state().logs.bad_field, 4))
      log_line("[FIELD] particle field 0x%08X: box %g, %d particles: not drawn", handle, static_cast<double>(f.extent),
               f.point_count);
    return;
  }
  const RenderView& v = render_view_at(view);
  const Vec3 p = v.eye;
  Vec3 motion;
  if (f.param0 == LNE_MODE_SCROLL) {
    motion = {(F87(f.param1) * F87(f.vector[0])).to_float(), (F87(f.param1) * F87(f.vector[1])).to_float(),
              (F87(f.param1) * F87(f.vector[2])).to_float()};
  } else {
    // The older stored view is used, so the motion spans two passes. With the eye at 0, 1 and 2 on
    // successive passes, the third measures 2 - 0 = 2, then stores 1 as previous and 2 as current.
    motion = scaled(sub(p, stored(f, LNE_PREVIOUS_VIEW)), F87((F87(LNE_MOTION_SCALE()) * F87(f.param1)).to_float()));
    const Vec3 previous = stored(f, LNE_CURRENT_VIEW);
    store(field, LNE_PREVIOUS_VIEW, previous);
    store(field, LNE_CURRENT_VIEW, p);
    const Vec3 d = sub(p, previous);
    const F87 moved = F87(std::sqrt((F87(d.x) * F87(d.x) + F87(d.y) * F87(d.y) + F87(d.z) * F87(d.z)).to_float()));
    // This test spans one pass only and drops the drawing when the eye has jumped. The views are
    // stored before it, so the next pass measures its step from the new position and does not
    // return again for the same jump.
    if (moved > F87(LNE_JUMP_DISTANCE())) return;
  }
  // The first two axes are scaled to half a streak's width. The third stays unscaled because the
  // cell test below uses it as a direction.
  const Vec3 a0 = axis(v.orientation, 0, f.param2), a1 = axis(v.orientation, 1, f.param2);
  const Vec3 c2 = axis(v.orientation, 2, 1.0f);
  GuestStackFrame frame;
  const uint32_t first = frame.alloc<uint32_t>();
  // Eight vertices per particle make two quads.
  const uint32_t count = static_cast<uint32_t>(f.point_count) * 8;
  const uint32_t write = vertex_stream_alloc(FIELD_STREAM, count, first);
  // Nothing has been bound or pushed yet, so this return has no state to undo.
  if (write == 0 && count != 0) return;
  for (int32_t i = 0; i < f.point_count; ++i) {
    const Vec3 q = guest_read<Vec3>(f.points + static_cast<uint32_t>(i) * sizeof(Vec3));
    const Vec3 t = add(q, scaled(motion, LNE_STREAK_LENGTH));
    // Both quads run from q to t along the same centre line, one widened along a1 and the other
    // along a0. When the motion lies along one of these axes, that quad collapses to a line and
    // the other still shows.
    const DiffuseTexVertex quad[8] = {
        {add(q, a1).x, add(q, a1).y, add(q, a1).z, 0xFFFFFFFFu, 0, 0},
        {sub(q, a1).x, sub(q, a1).y, sub(q, a1).z, 0xFFFFFFFFu, 0, 1.0f},
        {sub(t, a1).x, sub(t, a1).y, sub(t, a1).z, 0xFFFFFFFFu, 1.0f, 1.0f},
        {add(t, a1).x, add(t, a1).y, add(t, a1).z, 0xFFFFFFFFu, 1.0f, 0},
        {add(q, a0).x, add(q, a0).y, add(q, a0).z, 0xFFFFFFFFu, 0, 0},
        {sub(q, a0).x, sub(q, a0).y, sub(q, a0).z, 0xFFFFFFFFu, 0, 1.0f},
        {sub(t, a0).x, sub(t, a0).y, sub(t, a0).z, 0xFFFFFFFFu, 1.0f, 1.0f},
        {add(t, a0).x, add(t, a0).y, add(t, a0).z, 0xFFFFFFFFu, 1.0f, 0},
    };
    std::memcpy(g2h(write + static_cast<uint32_t>(i) * sizeof quad), quad, sizeof quad);
  }
  // The vertices are relative to the box, so this origin places them in the world, either scrolled
  // with the clock or snapped to a grid.
  Vec3 origin{};
  const int32_t size = math87::float_to_int_trunc(f.extent);
  for (int k = 0; k < 3; ++k) {
    if (f.param0 == LNE_MODE_SCROLL) {
      // The clock is converted as an unsigned value, so the phase does not turn negative once the
      // count passes 2^31.
      const F87 phase = F87(static_cast<long double>(static_cast<uint32_t>(game_clock_ms()))) * F87(f.param3) *
                        F87(at(Vec3{f.vector[0], f.vector[1], f.vector[2]}, k)) * F87(LNE_SCROLL_SCALE());
      // Only the remainder within one period counts, which keeps the offset small however long the
      // game runs. With a period of 1 and an extent of 10, a phase of 3.25 leaves 0.25 and puts
      // the origin 2.5 below the eye.
      const F87 wrapped = F87(std::fmod(static_cast<double>(phase.to_float()), LNE_SCROLL_PERIOD()));
      at(origin, k) = (F87(at(p, k)) - F87(f.extent) * F87(wrapped.to_float())).to_float();
    } else {
      // The origin stays fixed while the eye moves inside a cell and then steps by whole cells, so
      // the particles keep their world positions instead of travelling with the eye.
      at(origin, k) = lne_snap_axis(at(p, k), size);
    }
  }
  const uint32_t reference = frame.alloc<MaterialRef>();
  guest_write<MaterialRef>(reference, MaterialRef{});
  guest_ref<MaterialRef>(reference).material = f.resource;
  bind_draw_resource(reference, view);
  bind_lights(0, 0, 0);
  select_vertex_format(FIELD_STREAM);
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_NONE);
  // The four states must be pushed before they are changed below, since the restore at the end
  // brings back the pushed values.
  for (const uint32_t s : {RS_FOG_COLOUR, RS_EXTENT, RS_BOX, RS_FIELD}) render_state_push(s);
  render_state_set(RS_FOG_COLOUR, 0);
  set_float_state(RS_EXTENT, (F87(LNE_EXTENT_FACTOR()) * F87(f.extent)).to_float());
  set_float_state(RS_BOX, f.extent);
  render_state_set(RS_FIELD, 1);
  // Every cell draws from this same first vertex, so the stream is filled once per pass.
  const uint32_t start = guest_read<uint32_t>(first);
  for (const Vec3& c : CELLS) {
    Vec3 u = c;
    const F87 len2 = F87(c.x) * F87(c.x) + F87(c.y) * F87(c.y) + F87(c.z) * F87(c.z);
    // The centre cell has length zero and no direction. It skips the division and keeps a zero
    // vector, so its facing value is 0.
    if (len2 > F87(0.0f)) u = scaled(c, F87(1.0f) / F87(std::sqrt(len2.to_float())));
    const F87 facing = F87(u.x) * F87(c2.x) + F87(u.y) * F87(c2.y) + F87(u.z) * F87(c2.z);
    // The facing value is the cosine between the cell's direction and the view's third axis: cell
    // (1, 0, 0) against (0, 0, 1) gives 0. Cells at or below the limit are not drawn.
    if (facing.to_float() > LNE_CELL_FACING_LIMIT()) lne_draw_cell(field, view, c, motion, origin, start);
  }
  // The cull mode is not among the pushed states, so it is reset by hand.
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_CCW);
  render_state_restore_stack();
}

// Draws the shared vertices once, moved to one cell. With an extent of 10 and an origin of (5, 5,
// 5), cell (-1, 0, 1) is placed at (-5, 5, 15).
void lne_draw_cell(uint32_t field, uint32_t, const Vec3& cell, const Vec3&, const Vec3& origin, uint32_t first) {
  const LneSet& f = guest_ref<LneSet>(field);
  const Vec3 at_cell = add(origin, scaled(cell, f.extent));
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc<Mat3>(), position = frame.alloc<Vec3>(), world = frame.alloc<Mat4>();
  // The identity rotation makes the world matrix a pure translation, as the streaks were already
  // turned to the view when their vertices were written.
  guest_write<Mat3>(rotation, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  guest_write<Vec3>(position, at_cell);
  mat4_from_mat3_pos(world, rotation, position);
  set_world_transform(world);
  // Eight vertices per particle, which must agree with the count allocated in the streak pass.
  d3d_draw_vertices(effect_k::PRIMITIVE_QUAD_LIST, first, static_cast<uint32_t>(guest_ref<LneSet>(field).point_count) * 8);
}
