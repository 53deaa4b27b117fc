// Effect kinds: the work both particle-effect types share, written once over either record (the
// EffectInstance and the ParticleSystem hold their emitter parameters under the same names): the
// handle resolution, the per-step emission geometry, the static bounds, the draw-submit record,
// and the per-point drawing rules (size blend, atlas cell, fade, camera space, corners, and the
// submission around one quad-list draw).
#pragma once
#include <cstdint>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_view.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/x87.h"

namespace emitter {

// u32 values converted to a float as unsigned numbers.
inline F87 unsigned87(uint32_t v) { return F87(static_cast<long double>(v)); }

inline Vec3 vec(F87 x, F87 y, F87 z) { return {x.to_float(), y.to_float(), z.to_float()}; }
inline F87 dot(const Vec3& a, const Vec3& b) { return F87(a.x) * F87(b.x) + F87(a.y) * F87(b.y) + F87(a.z) * F87(b.z); }
// R v: component i is row i of R dotted with v.
inline Vec3 rotate(const Mat3& r, const Vec3& v) {
  return vec(F87(r.m[0][0]) * F87(v.x) + F87(r.m[0][1]) * F87(v.y) + F87(r.m[0][2]) * F87(v.z),
             F87(r.m[1][0]) * F87(v.x) + F87(r.m[1][1]) * F87(v.y) + F87(r.m[1][2]) * F87(v.z),
             F87(r.m[2][0]) * F87(v.x) + F87(r.m[2][1]) * F87(v.y) + F87(r.m[2][2]) * F87(v.z));
}

// The record of a handle of the given type, or 0 (a handle of another type, or no live slot).
uint32_t record_of(uint32_t handle, uint32_t type);

// The empty box.
inline Box empty_box() {
  using effect_k::BOX_EMPTY;
  return {{BOX_EMPTY, BOX_EMPTY, BOX_EMPTY}, {-BOX_EMPTY, -BOX_EMPTY, -BOX_EMPTY}};
}
// Pads the world box by the margin on every side, brings it into the instance's frame and re-files
// the instance in the scene trees (the bounds refit of both timed updates).
void refit_bounds(uint32_t record, Box world, float margin);
// Sets the local boxes empty and re-files the instance (a finished effect).
void empty_bounds(uint32_t record);

// ---------------------------------------------------------------- the type routines
// What the two records name differently: their pool, its capacity, their point record and the
// operation that sizes the pool.
template <class R>
struct PoolOf;
template <>
struct PoolOf<EffectInstance> {
  using Point = EffectPoint;
  static uint32_t& array(EffectInstance& r) { return r.points; }
  static int32_t& capacity(EffectInstance& r) { return r.point_capacity; }
  static void set_count(uint32_t handle, int32_t n) { effect_set_point_count(handle, n); }
};
template <>
struct PoolOf<ParticleSystem> {
  using Point = Particle;
  static uint32_t& array(ParticleSystem& r) { return r.particles; }
  static int32_t& capacity(ParticleSystem& r) { return r.max_particles; }
  static void set_count(uint32_t handle, int32_t n) { bps_set_max_particles(handle, n); }
};

// The record's nested material: a record of another type in its place is let go (one log line)
// and the emitter draws without a material.
uint32_t load_material(uint32_t handle, uint32_t stream, const char* what);
// A palette count from a record above the eight colours is cut to eight (one log line).
void clamp_palette(uint32_t& colour_count, uint32_t handle, const char* what);
// After the record body: sizes the pool for `count`; false (one log line) when it cannot be made.
template <class R>
bool make_pool(uint32_t handle, uint32_t record, uint32_t count, const char* what);
template <class R>
void destroy_record(uint32_t handle, uint32_t record);
// Re-reads the material of an existing instance and empties its pool at its capacity.
template <class R>
uint32_t reuse_record(uint32_t handle, uint32_t stream, uint32_t record);
// Makes the new handle's record a copy of the source: the material shared, no callback, a pool of
// its own of the source's capacity, age 0, a head of its own.
template <class R>
uint32_t instantiate_record(uint32_t handle, uint32_t source);
// The record, its pool (capacity + 1 points) and, when deep, its material's footprint.
template <class R>
uint32_t footprint_of(uint32_t record, uint32_t deep);

// The end of a timed update: the bookkeeping, then the end tests (the time over: the box emptied,
// 0; fed from outside with nothing alive: 0; else 1).
template <class R>
uint32_t finish_step(uint32_t record, uint32_t now_ms, uint32_t external_flag);

// ---------------------------------------------------------------- emission by the timed updates
// What one step's emission needs: the velocity the emitter's own motion gives new points.
struct StepValues {
  Vec3 inherited;
  Vec3 acceleration_step;
};
template <class R>
StepValues step_values(const R& r) {
  const F87 k = F87(r.inherit_velocity) * F87(K_INHERIT_SCALE());
  const Vec3& p = r.head.position;
  const F87 dt(effect_k::STEP_SECONDS);
  return {vec((F87(p.x) - F87(r.last_position.x)) * k, (F87(p.y) - F87(r.last_position.y)) * k,
              (F87(p.z) - F87(r.last_position.z)) * k),
          vec(F87(r.acceleration.x) * dt, F87(r.acceleration.y) * dt, F87(r.acceleration.z) * dt)};
}

// The number of points due in a continuous step; moves `last_emit_ms` when one or more is due and
// gives none once the age passes a non-zero emission time.
template <class R>
int32_t continuous_count(R& r, uint32_t now_ms) {
  const uint32_t elapsed = now_ms - r.last_emit_ms;
  int32_t n = math87::x87_to_int_trunc(unsigned87(elapsed) * F87(K_EMIT_TIME()) * F87(r.emit_rate));
  if (n > 0) r.last_emit_ms = now_ms;
  if (r.emit_duration_ms != 0 && r.age_ms > r.emit_duration_ms) n = 0;
  return n;
}

// Emits up to n points, each placed in the spawn box and sent within the cone about the local +z
// axis, through `emit(position, velocity, size)` (the type's emission worker, 0 when its pool is
// exhausted, which ends the step's emission). The draws of one point, in order: three symmetric
// (the offset), a uniform (the azimuth), three symmetric (polar angle, speed, size).
template <class R, class Emit>
void emit_points(uint32_t record, int32_t n, const Vec3& inherited, Emit emit);

// ---------------------------------------------------------------- motion and collision
// Clamps each velocity component into -limit..limit when the limit exceeds K_ZERO (a NaN
// component passes).
void clamp_speed(Vec3& v, float limit);
// p + v x 0.033, and a + b.
Vec3 moved(const Vec3& p, const Vec3& v);
Vec3 added(const Vec3& a, const Vec3& b);
// Fills the RayQuery (host record) from a segment: unit direction and length, or zero for none.
void segment_ray(RayQuery& q, const Vec3& from, const Vec3& to);
// Casts the guest RayQuery against the scene (the RayHit zeroed, then the ignored handle and
// categories set); true when something was hit farther than K_STREAK_MIN.
bool cast(uint32_t query, uint32_t hit, uint32_t ignore_handle, uint32_t ignore_mask);
// Calls a point's hit callback: (handle, hit, point, normal copy, cosine, data); 0 ends the point.
uint32_t report_hit(uint32_t callback, uint32_t handle, uint32_t hit, uint32_t point, uint32_t normal_copy, float cosine,
                    uint32_t data);

// ---------------------------------------------------------------- the emission workers' draws
// The lifetime of a new point: base + trunc(symmetric draw x range); one draw.
int32_t lifetime(int32_t base, uint32_t range);
// The palette colour of a new point, top byte cleared: white for no palette, the first colour
// for one (no draw), else a uniform draw picks it (the count taken as signed or unsigned).
uint32_t palette_colour(uint32_t count, const uint32_t* colours, bool signed_count);
// Whether a new point collides: always at a chance of K_ONE or more (no draw), else one uniform
// draw below the chance.
bool collides(float chance);

// ---------------------------------------------------------------- static bounds
// The box that holds every point the emitter's parameters can produce (spawn box, every sampled
// direction and speed, the longest life under the acceleration, the largest size as a margin),
// stored as the local box and re-filed; a record without a point array is left alone.
template <class R>
void static_bounds(uint32_t record, uint32_t points);

// ---------------------------------------------------------------- the draw-submit
// Appends the render record of a visible instance with live points to list 1 (the blended list,
// sorted by key then depth) with `draw` as its routine; with `identity_world` the record's world
// matrix is the identity. The caller gives the live count: the effect and the particle system
// keep it at different offsets.
void submit_record(uint32_t handle, uint32_t record, int32_t live_count, uint32_t view, uint32_t inside, uint32_t draw,
                   bool identity_world);

// ---------------------------------------------------------------- drawing
// The per-instance values of a draw.
struct DrawConstants {
  F87 fade_out, fade_in;  // K_ALPHA / fade time, or 0
  int32_t cells;          // columns x rows (signed)
  F87 du, dv;
  uint32_t fade_out_ms, fade_in_ms;
  uint32_t columns;
  float end_size;
};
DrawConstants draw_constants(uint32_t fade_out_ms, uint32_t fade_in_ms, uint32_t columns, uint32_t rows,
                             float end_size);
// The share of its life a point has used: K_ONE - remaining / lifetime. A point without a positive
// lifetime (which the emission does not produce) counts as wholly used.
F87 elapsed_fraction(int32_t lifetime_ms, int32_t remaining_ms);
// The size blended from the point's own size at birth to size x end size at its end.
float blended_size(float size, float end_size, F87 s);
// The atlas cell's texture origin for frame f (cells <= 1: the whole texture); a frame equal to
// cells is drawn as the last one.
void atlas_cell(const DrawConstants& k, uint32_t frame, float& cu, float& cv);
// The animated frame at fraction s.
uint32_t animated_frame(const DrawConstants& k, F87 s);
// The vertex colour: the fade alpha in the top byte over the point's colour.
uint32_t fade_colour(const DrawConstants& k, int32_t lifetime_ms, int32_t remaining_ms, uint32_t colour);
// A world point in the view's camera space: the camera rotation applied to (p - eye).
Vec3 camera_space(const RenderView& v, const Vec3& p);

struct DiffuseTexVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(DiffuseTexVertex) == 24);

// The camera-facing (or flat) quad of one point: corners (c.x + A, c.y + B), (c.x + B, c.y - A),
// (c.x - A, c.y - B), (c.x - B, c.y + A) over the x and `second` axis (y in camera space, z for
// flat world-space quads), with the cell's texture corners.
void rotated_quad(DiffuseTexVertex out[4], const Vec3& c, bool flat, F87 a, F87 b, uint32_t colour, float cu,
                  float cv, float du, float dv);

// A run of vertices reserved in stream 2 for one instance's points, drawn as one quad list. The
// reservation is made for at most the stream buffer's capacity: an instance with more points than
// one buffer holds draws in several runs, each reserved when the one before is full (the stream's
// capacity is never exceeded). The first draw sets the states of the draw (material, no lights,
// identity world, camera-space view unless `world_space`, no culling); `finish` draws the rest and
// restores the cull mode and the view's transform, when anything was drawn.
class QuadBatch {
 public:
  QuadBatch(uint32_t view, uint32_t material, uint32_t material_flags, bool world_space, uint32_t points,
            uint32_t vertices_per_point);
  // Marks the start of the next point of the walk (reservations after the first are sized for the
  // points still to come).
  void next_point() {
    if (points_left_ != 0) --points_left_;
  }
  // Room for `n` more vertices at the write position: false when no reservation could be made.
  bool room(uint32_t n);
  // Copies the vertices in one block; counts `triangles`.
  void put(const DiffuseTexVertex* v, uint32_t n, uint32_t triangles);
  void finish();

 private:
  void reserve(uint32_t points);
  void draw_run();
  uint32_t view_, material_, material_flags_;
  bool world_space_;
  uint32_t points_left_, per_point_;
  uint32_t write_ = 0, first_ = 0, reserved_ = 0, count_ = 0;
  int32_t triangles_ = 0;
  bool states_set_ = false, reserved_once_ = false;
};

}  // namespace emitter

#include "game/effect_kinds/emitter_common_impl.h"
