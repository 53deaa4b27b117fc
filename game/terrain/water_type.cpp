// Terrain and environment: the water resource type and its mesh.
#include "game/terrain/water_type.h"

#include <cstring>
#include <vector>

#include "game/effect_kinds/effect_kinds.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/terrain/collision_box_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_routines.h"
#include "game/terrain/terrain_state.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t WAT_RECORD_VERSION = 6;
constexpr uint32_t WAT_SLOTS = 64;
// Stands in for records before version 3, which carry no alpha.
constexpr uint32_t WATER_DEFAULT_ALPHA = 170;
constexpr uint32_t WATER_VERTEX_FORMAT = 0x112;

WaterSurface& surface(uint32_t payload) { return guest_ref<WaterSurface>(payload); }
// The upper 16 bits of a handle are its type, so a handle of another type gives 0 instead of being
// read as a water surface.
uint32_t surface_of(uint32_t handle) { return (handle >> 16) == WAT_TYPE ? resource_record(handle) : 0; }


}  // namespace

WaterTables& water_tables() { return terrain_state().water; }
// Vertices already built keep their old pattern numbers, so a mesh from before a reset has to be
// rebuilt to match the table again.
void water_tables_reset() { water_tables() = WaterTables{}; }

// The zeroed block means no materials, no effects and no buffer, a state that the setters and
// water_destroy can start from. A failed allocation returns 0 without touching the instance.
uint32_t water_create(uint32_t handle) {
  const uint32_t p = crt_calloc(1, sizeof(WaterSurface));
  if (p != 0) scene_instance_init(handle, p, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  return p;
}

// The block is freed last because the steps before it still read the buffer, the instance head and
// the four held handles from it.
void water_destroy(uint32_t handle, uint32_t payload) {
  water_release_buffer(payload);
  scene_instance_release(handle, payload);
  WaterSurface& s = surface(payload);
  for (uint32_t h : {s.material.material, s.second_material.material, s.effect_a, s.effect_b}) release_resource(h);
  crt_free(payload);
}

uint32_t water_visit(uint32_t, uint32_t payload, uint32_t slot_flags, uint32_t context) {
  return slot_flags | visit_resource(surface(payload).material.material, context);
}

// The base grows with the sum of the sides: 20 by 20 cells give 57 * 20 = 1140 bytes. A nonzero
// flag adds both materials and is passed on to them.
uint32_t water_footprint(uint32_t, uint32_t payload, uint32_t flag) {
  const WaterSurface& s = surface(payload);
  uint32_t bytes = (s.columns + s.rows + 17) * 20;
  if (flag != 0)
    bytes += resource_memory_size(s.second_material.material, flag) + resource_memory_size(s.material.material, flag);
  return bytes;
}

void water_set_material(uint32_t handle, uint32_t material) {
  const uint32_t p = surface_of(handle);
  if (p == 0) return;
  replace_held_handle(surface(p).material.material, material);
  resource_mark_flag0(handle);
}

// water_draw uses the second material only when both the handle and the mode are nonzero, so a
// zero in either turns it off.
void water_set_second_material(uint32_t handle, uint32_t material, uint32_t mode) {
  const uint32_t p = surface_of(handle);
  if (p == 0) return;
  replace_held_handle(surface(p).second_material.material, material);
  surface(p).second_texture_mode = mode;
}

// Refuses a bad cell count before writing anything, so the earlier shape and mesh stay intact.
// Zero sides must not pass, because the mesh code divides by them. The result is 1 even if the
// vertex buffer could not be made; such a surface is then skipped by water_draw.
uint32_t water_set_shape(uint32_t handle, float width, float depth, uint32_t columns, uint32_t rows, float wave_height,
                         uint32_t alpha) {
  const uint32_t p = surface_of(handle);
  if (p == 0) return 0;
  if (columns == 0 || rows == 0 || columns > WATER_MAX_CELLS_SIDE || rows > WATER_MAX_CELLS_SIDE) {
    log_line("[RES] wat 0x%08X: %u x %u cells: shape refused (1 to %u a side)", handle, columns, rows,
             WATER_MAX_CELLS_SIDE);
    return 0;
  }
  WaterSurface& s = surface(p);
  const float hx = (F87(terrain_k::SIZE_FACTOR) * F87(width)).to_float();
  const float hz = (F87(terrain_k::SIZE_FACTOR) * F87(depth)).to_float();
  // The box is flat at y = 0, so the height of the waves is not part of it.
  s.head.draw_box = s.head.query_box = box_of({-hx, 0.0f, -hz}, {hx, 0.0f, hz});
  s.width = width;
  s.depth = depth;
  s.columns = columns;
  s.rows = rows;
  s.wave_height = wave_height;
  s.alpha = alpha;
  resource_mark_flag0(handle);
  // Reads the sizes back from the surface, so it must follow the assignments. The tree update
  // comes after the boxes are set.
  water_build_mesh(p);
  scene_instance_update_trees(p, s.head.rotation, s.head.position);
  return 1;
}

namespace {

// The slot argument picks which effect handle of the surface is replaced; a zero effect just
// empties it. The changes below are made to the effect itself, so any other holder of the same
// effect sees them too.
void set_effect(uint32_t handle, uint32_t WaterSurface::*slot, uint32_t effect, bool flat) {
  const uint32_t p = surface_of(handle);
  if (p == 0) return;
  replace_held_handle(surface(p).*slot, effect);
  if (effect != 0) {
    instance_modify_flags(effect, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
    if (const uint32_t e = effect_of(effect)) {
      EffectInstance& fx = guest_ref<EffectInstance>(e);
      if (flat) fx.flags |= EFFECT_FLAT;
      // A shared effect tells no one of its points' hits.
      fx.collision_callback = fx.callback_data = 0;
    }
    effect_set_point_count(effect, WATER_EFFECT_POINTS);
    effect_restart(effect);
  }
  resource_mark_flag0(handle);
}

// Does nothing when the slot holds no effect. The emission height uses the full wave_height, not
// the momentary wave, so points start above the highest crest.
void emit(uint32_t handle, uint32_t WaterSurface::*slot, uint32_t point, uint32_t vector, bool own_height) {
  const uint32_t p = surface_of(handle);
  if (p == 0) return;
  const WaterSurface& s = surface(p);
  const uint32_t e = effect_of(s.*slot);
  if (e == 0) return;
  const EffectInstance& fx = guest_ref<EffectInstance>(e);
  const F87 lift = own_height ? F87(fx.size_base) + F87(fx.size_range) : F87(terrain_k::SPLASH_LIFT());
  // Overwrites the y of the caller's own point. With the surface at 10, a wave height of 0.5 and
  // an effect size of 0.2 plus 0.1, it becomes 10.8.
  guest_write<float>(point + 4, (F87(s.head.position.y) + F87(s.wave_height) + lift).to_float());
  effect_emit(s.*slot, 1, point, vector, fx.size_base);
}

}  // namespace

// Effect a is made flat and emitted at a fixed lift, while effect b keeps its flags and is lifted
// by its own base size plus range.
void wat_set_effect_a(uint32_t handle, uint32_t effect) { set_effect(handle, &WaterSurface::effect_a, effect, true); }
void wat_set_effect_b(uint32_t handle, uint32_t effect) { set_effect(handle, &WaterSurface::effect_b, effect, false); }
void wat_emit_a(uint32_t handle, uint32_t point, uint32_t vector) {
  emit(handle, &WaterSurface::effect_a, point, vector, false);
}
void wat_emit_b(uint32_t handle, uint32_t point, uint32_t vector) {
  emit(handle, &WaterSurface::effect_b, point, vector, true);
}

// Finds or adds a set of neighbour heights (left, right, previous row, next row) and returns its
// number, counted from 1. Exact comparison works because the mesh only supplies -1, 0 and 1.
uint32_t water_pattern_index(const float key[4]) {
  WaterTables& t = water_tables();
  for (uint32_t k = 0; k < t.count; ++k)
    if (t.keys[k][0] == key[0] && t.keys[k][1] == key[1] && t.keys[k][2] == key[2] && t.keys[k][3] == key[3])
      return k + 1;
  // A full table answers 0, the upright normal, so a further pattern is shaded as level water.
  if (t.count >= WATER_PATTERN_CAPACITY) return 0;
  std::memcpy(t.keys[t.count], key, sizeof t.keys[0]);
  return ++t.count;
}

void water_update_normals(float h) {
  WaterTables& t = water_tables();
  t.normals[0][0] = 0, t.normals[0][1] = 1, t.normals[0][2] = 0, t.normals[0][3] = 0;
  const F87 hh = F87(h);
  for (uint32_t k = 0; k < t.count; ++k) {
    const float* key = t.keys[k];
    float* n = t.normals[k + 1];
    n[0] = (F87(key[0]) * hh - F87(key[1]) * hh).to_float();
    // The fixed y keeps the vector from having zero length, so a level wave gives a normal
    // straight up.
    n[1] = 24.0f;
    n[2] = (F87(key[2]) * hh - F87(key[3]) * hh).to_float();
    n[3] = 0;
    vec3_normalize_eps_host(n);
  }
}

// Builds shared grid points first, then raises some of them, numbers the neighbour patterns of the
// rest and finally writes the points out as strips. Columns and rows must be nonzero, which
// water_set_shape ensures.
void water_build_mesh(uint32_t payload) {
  water_release_buffer(payload);
  const WaterSurface& s = surface(payload);
  const uint32_t cols = s.columns, rows = s.rows, stride = cols + 1, points = (cols + 1) * (rows + 1);
  std::vector<WaterVertex> grid(points);
  std::vector<uint32_t> pattern(points, 0);
  const F87 half = F87(terrain_k::SIZE_FACTOR);
  const F87 step_x = F87(s.width) / F87(static_cast<double>(cols)), step_z = F87(s.depth) / F87(static_cast<double>(rows));
  for (uint32_t j = 0; j <= rows; ++j) {
    for (uint32_t i = 0; i <= cols; ++i) {
      WaterVertex& v = grid[j * stride + i];
      v.position = {(-(half * F87(s.width)) + F87(static_cast<double>(i)) * step_x).to_float(), 0.0f,
                    (-(half * F87(s.depth)) + F87(static_cast<double>(j)) * step_z).to_float()};
      // Half a unit per cell, so a texture repeats every two cells.
      v.u = (half * F87(static_cast<double>(i))).to_float();
      v.v = (half * F87(static_cast<double>(j))).to_float();
    }
  }
  // Height keys: the inner points with i + j odd alternate -1, +1 along a row; row 1 starts with
  // -1 and each row starts with the opposite sign of the row before.
  if (cols >= 2 && rows >= 2) {
    for (uint32_t j = 1; j < rows; ++j) {
      // With 6 columns, row 1 gets -1 at i = 2 and +1 at i = 4; row 2 gets +1, -1, +1 at i = 1, 3,
      // 5.
      float y = (j % 2 == 1) ? -1.0f : 1.0f;
      for (uint32_t i = 1; i < cols; ++i) {
        if ((i + j) % 2 == 0) continue;
        grid[j * stride + i].position.y = y;
        y = -y;
      }
    }
    // Needs a second pass, because a key reads the right neighbour and the next row, which the
    // first pass must have raised already. In the 6-column example, the point i = 3, j = 1 has the
    // key (-1, 1, 0, -1).
    for (uint32_t j = 1; j < rows; ++j) {
      for (uint32_t i = 1; i < cols; ++i) {
        // Raised points keep pattern 0, as do the border points, which neither loop visits.
        if (grid[j * stride + i].position.y != terrain_k::ZERO_REF) continue;
        const float key[4] = {grid[j * stride + i - 1].position.y, grid[j * stride + i + 1].position.y,
                              grid[(j - 1) * stride + i].position.y, grid[(j + 1) * stride + i].position.y};
        pattern[j * stride + i] = water_pattern_index(key);
      }
    }
  }
  // Room for one row pair more than is written: 20 by 20 cells allocate 882 vertices and fill 840.
  const uint32_t buffer = d3d_buffer_alloc(2 * points, sizeof(WaterVertex), WATER_VERTEX_FORMAT, 0);
  // Stored before the lock, so that a buffer that cannot be locked still belongs to the surface
  // and is released with it.
  surface(payload).vertex_buffer = buffer;
  const uint32_t data = buffer ? d3d_lock_buffer(buffer, 0) : 0;
  if (data == 0) return;
  uint32_t out = data;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c <= cols; ++c) {
      // Alternates between the two rows at each column, which is the zigzag order of a triangle
      // strip.
      for (uint32_t row : {r, r + 1}) {
        WaterVertex v = grid[row * stride + c];
        v.pattern = static_cast<float>(pattern[row * stride + c]);
        guest_write<WaterVertex>(out, v);
        out += sizeof(WaterVertex);
      }
    }
  }
}

// Also runs for a surface that has no buffer yet. Zeroing the field keeps a second call from
// releasing the same buffer twice.
void water_release_buffer(uint32_t payload) {
  d3d_buffer_release(surface(payload).vertex_buffer);
  surface(payload).vertex_buffer = 0;
}

// Reads the fields in stream order, each group only from the version that introduced it. The sizes
// and the wave height arrive as raw words and become floats later. A short record or a refused
// shape fails the load.
uint32_t water_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t) {
  if (version <= 1) return 0;
  const uint32_t material = load_resource(stream);
  uint32_t columns = 0, rows = 0, width = 0, depth = 0, wave = 0, alpha = WATER_DEFAULT_ALPHA, mode = 0, second = 0;
  bool ok = package_read_u32(stream, columns) && package_read_u32(stream, rows) && package_read_u32(stream, width) &&
            package_read_u32(stream, depth) && package_read_u32(stream, wave) &&
            (version < 3 || package_read_u32(stream, alpha));
  if (ok && version >= 4) {
    second = load_resource(stream);
    ok = package_read_u32(stream, mode);
  }
  if (ok && version == 5)
    for (int i = 0; i < 2; ++i) release_resource(load_resource(stream));
  if (ok) {
    water_set_material(handle, material);
    water_set_second_material(handle, second, mode);
  }
  // Drops the references taken by loading, on success and failure alike; on success the surface
  // holds its own through the setters.
  release_resource(material);
  release_resource(second);
  const auto as_float = [](uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  };
  if (!ok) {
    log_line("[RES] wat 0x%08X: the record ends early: surface refused", handle);
    return 0;
  }
  if (water_set_shape(handle, as_float(width), as_float(depth), columns, rows, as_float(wave), alpha) == 0) return 0;
  // The setters above marked the resource, so the marks are cleared for a surface that only
  // reflects its record.
  resource_clear_marks(handle);
  return 1;
}

// Walks over a record for a surface that already exists, without changing its shape. It must
// consume the same bytes as water_load: 20 for columns, rows, width, depth and wave height, then 4
// for alpha and 4 for the mode.
uint32_t water_reuse(uint32_t, uint32_t stream, uint32_t version, uint32_t payload) {
  reread_record(stream, surface(payload).material.material);
  stream_skip(stream, 20);
  if (version >= 3) stream_skip(stream, 4);
  if (version >= 4) {
    reread_record(stream, surface(payload).second_material.material);
    stream_skip(stream, 4);
  }
  if (version == 5) {
    reread_record(stream, surface(payload).effect_a);
    reread_record(stream, surface(payload).effect_b);
  }
  return 1;
}

uint32_t water_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t p = resource_record(handle);
  if (p == 0) return 0;
  // A copy, so the setters below work from values that stay fixed. The new surface builds its own
  // mesh from them instead of sharing the source's buffer, which water_destroy would otherwise
  // release twice.
  const WaterSurface s = surface(source);
  water_set_material(handle, s.material.material);
  water_set_shape(handle, s.width, s.depth, s.columns, s.rows, s.wave_height, s.alpha);
  if (s.effect_a != 0) wat_set_effect_a(handle, s.effect_a);  // shared, with a reference of its own
  scene_instance_copy(handle, source);
  return p;
}

// The type record and the interface slots take routine words, not C++ pointers, so each routine
// named here needs a row in TERRAIN_SYNTHETIC_ROUTINES.
void register_water_type() {
  register_type_from({WAT_TYPE, 0, "wat", WAT_RECORD_VERSION, 0, TYPE_INSTANCED, water_create_routine_word(),
                      water_destroy_routine_word(), water_visit_routine_word(), water_load_routine_word(),
                      water_reuse_routine_word(), 0, water_instantiate_routine_word(), 0,
                      water_footprint_routine_word(), WAT_SLOTS});
  register_interface(WAT_TYPE, {{SLOT_SPHERE_TEST, water_sphere_test_routine_word()},
                                {SLOT_RAY_TEST, water_ray_test_routine_word()},
                                {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

