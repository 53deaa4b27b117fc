// Radar markers
// Which objects the radar marks, with which mesh and line colour: hostile-side entities and the
// props of the hostile prop class as mesh 4 in red, friendly-side entities as mesh 5 in blue,
// entities of any other side as mesh 5 in yellow, every other prop as mesh 6 in green. Each marker
// sits where its object stands relative to the player's entity, turned into the entity's heading
// and scaled into the radar (objects beyond the range pulled onto its edge and flattened), faces
// the radar's eye, and has a vertical line to the ground plane, a mark on that plane when it is
// far above or below it, and a halo when it is the player's linked object. Objects lower than the
// player's entity are drawn in the pass before the centre model, the others in the pass after it.
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/prop_records.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

constexpr uint32_t RED = 0xFFFF0000u, BLUE = 0xFF0000FFu, YELLOW = 0xFFFFFF00u, GREEN = 0xFF00FF00u;
constexpr int32_t HOSTILE_MESH = 4, OTHER_ENTITY_MESH = 5, PROP_MESH = 6;
constexpr uint32_t HOSTILE_PROP_CLASS = 3;

// The entity class slots the radar never marks.
bool class_never_marked(uint32_t slot) {
  return (slot >= 70 && slot <= 77) || slot == 34 || slot == 49 || slot == 50 || slot == 51;
}

}  // namespace

RadarMarker radar_entity_marker(uint32_t handle, uint32_t player_entity, uint32_t linked) {
  if (class_never_marked(handle_class(handle)) || handle == player_entity) return {};
  const uint32_t body = resolve_cached(handle);
  if (!body) return {};
  const EntityBase& e = guest_ref<EntityBase>(body);
  // The level word marks an entity the radar leaves out; the version-7 word (level_extra_a) is
  // read from the level but means nothing here.
  if (e.level_extra_b) return {};
  const int32_t side = e.side;
  if (!is_valid_target(handle)) return {};  // dead, out of the draw tree, or its unit excludes it
  RadarMarker m;
  m.mesh = side == -1 ? HOSTILE_MESH : OTHER_ENTITY_MESH;
  m.colour = side == -1 ? RED : side == 1 ? BLUE : YELLOW;
  m.halo = handle == linked ? RADAR_HALO_MESH : -1;
  return m;
}

RadarMarker radar_prop_marker(uint32_t handle) {
  const bool hostile = handle_class(handle) == HOSTILE_PROP_CLASS;
  return {hostile ? HOSTILE_MESH : PROP_MESH, hostile ? RED : GREEN, -1};
}

void radar_draw_markers(uint32_t handle, int32_t pass, float alert) {
  RadarViewer r;
  if (!radar_viewer(handle, r)) return;
  const uint32_t linked = linked_object_lookup(r.entity_handle, r.entity);
  marker_walk_group(ENTITY_GROUP, [&](uint32_t h, uint32_t body) {
    const RadarMarker m = radar_entity_marker(h, r.entity_handle, linked);
    if (m.mesh >= 0)
      radar_draw_marker(body + static_cast<uint32_t>(offsetof(EntityBase, position)), handle, m.mesh, m.halo, m.colour,
                        pass, alert);
    return true;
  });
  marker_walk_group(PROP_GROUP, [&](uint32_t h, uint32_t body) {
    const uint32_t scene = guest_ref<PropBody>(body).scene;
    if (scene_instance_get_flags(scene) & SCENE_NOT_DRAWN) return true;
    const RadarMarker m = radar_prop_marker(h);
    GuestStackFrame frame;
    const uint32_t position = frame.alloc<Vec3>();
    if (!position) return true;
    Mat3 rotation{};
    Vec3 at{};
    scene_instance_get_transform(scene, rotation, at);
    guest_write(position, at);
    radar_draw_marker(position, handle, m.mesh, -1, m.colour, pass, alert);
    return true;
  });
}

void radar_draw_marker(uint32_t position, uint32_t handle, int32_t mesh, int32_t halo, uint32_t colour, int32_t pass,
                       float alert) {
  RadarViewer r;
  if (!radar_viewer(handle, r)) return;
  const uint32_t view = guest_ref<RadarElementBody>(r.body).head.view;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>(), v = frame.alloc<Vec3>(), mp = frame.alloc<Vec3>(), g = frame.alloc<Vec3>(),
                 m = frame.alloc<Mat3>(), basis = frame.alloc<Mat3>(), ground_basis = frame.alloc<Mat3>();
  if (!d || !v || !mp || !g || !m || !basis || !ground_basis || !view) return;
  const float c0 = guest_read<float>(FLOAT_ZERO_ADDR), c1 = guest_read<float>(FLOAT_ONE_ADDR);
  const F87 range = guest_read<float>(RADAR_RANGE_ADDR);
  const Vec3 p = guest_read<Vec3>(position), e = guest_ref<EntityBase>(r.entity).position;
  guest_write(d, Vec3{(F87(p.x) - F87(e.x)).to_float(), (F87(p.y) - F87(e.y)).to_float(),
                      (F87(p.z) - F87(e.z)).to_float()});
  {
    const Vec3 dv = guest_read<Vec3>(d);
    const F87 dd = F87(dv.x) * F87(dv.x) + F87(dv.y) * F87(dv.y) + F87(dv.z) * F87(dv.z);
    if (dd > range * range) {
      vec3_normalize(d);
      Vec3& n = guest_ref<Vec3>(d);
      n.x = (range * F87(n.x)).to_float();
      n.z = (range * F87(n.z)).to_float();
      n.y = c0;
    }
  }
  const F87 height = guest_ref<Vec3>(d).y;
  // An unordered comparison (a height that is no number) draws in both passes.
  if (pass == 0 ? (height >= F87(c0)) : (height < F87(c0))) return;
  const F87 heading = mat3_heading(r.entity + static_cast<uint32_t>(offsetof(EntityBase, orientation)));
  mat3_from_euler(m, heading.to_float(), 0.0f, 0.0f);
  mat3_transform_vec3_t(v, m, d);
  const Vec3 vv = guest_read<Vec3>(v);
  const F87 s_h = guest_read<float>(RADAR_SCALE_H_ADDR), unit = F87(c1) / range;
  Vec3 at{(s_h * (F87(vv.x) * unit)).to_float(),
          (F87(guest_read<float>(RADAR_SCALE_V_ADDR)) * (F87(vv.y) / F87(guest_read<float>(RADAR_DIVISOR_V_ADDR))))
              .to_float(),
          (s_h * (F87(vv.z) * unit)).to_float()};
  guest_write(mp, at);
  billboard_basis(basis, mp, view);
  guest_write(g, Vec3{at.x, 0.0f, at.z});
  if (F87(at.y) > F87(guest_read<float>(RADAR_HEIGHT_HIGH_ADDR)))
    at.y = 10.0f;
  else if (F87(at.y) < F87(guest_read<float>(RADAR_HEIGHT_LOW_ADDR)))
    at.y = -10.0f;
  guest_write(mp, at);
  const float opacity = (F87(c1) - F87(alert)).to_float();
  if (F87(alert) < F87(guest_read<double>(RADAR_LINE_ALERT_MAX_ADDR))) draw_line_3d(view, mp, g, colour, 0, 0);
  auto mesh_at = [&](int32_t i) { return guest_ref<RadarElementBody>(r.body).meshes[i]; };
  auto scale_diagonal = [&](uint32_t factor_addr) {
    const F87 f = guest_read<float>(factor_addr);
    Mat3& b = guest_ref<Mat3>(basis);
    for (int i = 0; i < 3; ++i) b.m[i][i] = (F87(b.m[i][i]) * f).to_float();
  };
  if (halo >= 0) {
    scale_diagonal(RADAR_HALO_SCALE_ADDR);
    radar_draw_mesh(handle, mesh_at(RADAR_HALO_MESH), basis, mp, opacity);
    scale_diagonal(RADAR_HALO_RESCALE_ADDR);
  }
  if (mesh >= 0 && mesh < RADAR_MESHES) radar_draw_mesh(handle, mesh_at(mesh), basis, mp, opacity);
  if (abs87(F87(at.y)) > F87(guest_read<double>(RADAR_GROUND_MARK_MIN_ADDR))) {
    billboard_basis(ground_basis, g, view);
    radar_draw_mesh(handle, mesh_at(RADAR_GROUND_MARK), ground_basis, g, opacity);
  }
}
