// Spawn-ahead action: a unit spawner that does not spawn on its own (its spawning is switched
// off as the level loads) is moved, with its spawn points, to a point at a set distance ahead of
// the first player's entity, turned by a set angle and kept inside the level's box, and made to
// spawn there once.
#include <bit>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"

namespace {
// A coordinate kept inside [low + margin, high - margin]: the upper bound first, so that the
// lower one wins where the margin leaves no room; a coordinate that is not a number stays.
float inside_box(float p, float low, float high, float margin) {
  const float top = (F87(high) - F87(margin)).to_float(), bottom = (F87(low) + F87(margin)).to_float();
  if (p > top) p = top;
  if (p < bottom) p = bottom;
  return p;
}
}  // namespace

void action4_init_fields(uint32_t body) {
  SpawnAheadActionBody& a = guest_ref<SpawnAheadActionBody>(body);
  a.angle_offset = 0.0f;
  a.distance = SPAWN_AHEAD_DISTANCE;
}

void action4_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  // Version 1 holds a vector nothing uses before the distance; version 2 the turn in its place.
  uint32_t angle = 0, distance = 0;
  bool have_angle = false, have_distance = false;
  if (class_version == 1) {
    uint32_t unused = 0;
    for (int i = 0; i < 3; ++i) stream_take_u32(stream, unused);
    have_distance = stream_take_u32(stream, distance);
  } else if (class_version >= 2) {
    have_angle = stream_take_u32(stream, angle);
    have_distance = stream_take_u32(stream, distance);
  }
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  SpawnAheadActionBody& a = guest_ref<SpawnAheadActionBody>(body);
  if (have_angle) a.angle_offset = std::bit_cast<float>(angle);
  if (have_distance) a.distance = std::bit_cast<float>(distance);
  // The spawner waits for the action: it does not spawn by itself.
  if (const uint32_t s = action_spawner_body(a.head.target_a)) guest_ref<UnitSpawner>(s).enabled = 0;
}

void action4_execute(uint32_t handle, uint32_t body) {
  const SpawnAheadActionBody a = guest_read<SpawnAheadActionBody>(body);
  const uint32_t spawner = a.head.target_a;
  const uint32_t entity = action_controlled_entity(player_object_handle(0));
  const uint32_t e = entity ? resolve_handle(entity) : 0;
  // Without a spawner or a player's entity the action waits (it stays armed).
  if (!e || !action_spawner_body(spawner)) return;
  GuestStackFrame frame;
  const uint32_t angles = frame.alloc(3 * sizeof(float));
  const uint32_t rotation = frame.alloc<Mat3>();
  const uint32_t ahead = frame.alloc<Vec3>();
  if (!angles || !rotation || !ahead) return;
  mat3_to_euler(e + offsetof(EntityBase, orientation), angles, angles + 4, angles + 8);
  const float turned = (F87(guest_read<float>(angles)) + F87(a.angle_offset)).to_float();
  mat3_from_euler(rotation, turned, guest_read<float>(angles + 4), guest_read<float>(angles + 8));
  // The rotation's third axis, made a unit vector, scaled to the distance.
  const Mat3 r = guest_read<Mat3>(rotation);
  guest_write(ahead, Vec3{r.m[0][2], r.m[1][2], r.m[2][2]});
  vec3_normalize(ahead);
  const Vec3 d = guest_read<Vec3>(ahead);
  const Vec3 from = guest_ref<EntityBase>(e).position;
  const F87 distance(a.distance);
  Vec3 p{(F87(from.x) + F87((F87(d.x) * distance).to_float())).to_float(),
         (F87(from.y) + F87((F87(d.y) * distance).to_float())).to_float(),
         (F87(from.z) + F87((F87(d.z) * distance).to_float())).to_float()};
  const float* box = &guest_ref<float>(WORLD_BOUNDS_ADDR);  // the minimum corner, then the maximum
  const float margin = SPAWN_AHEAD_BOUNDS_MARGIN();
  p.x = inside_box(p.x, box[0], box[3], margin);
  p.y = inside_box(p.y, box[1], box[4], margin);
  p.z = inside_box(p.z, box[2], box[5], margin);
  guest_write(ahead, p);
  world15_move_with_points(spawner, handle_field_d0_ptr(spawner), ahead);
  action_spawn_once(spawner);
  action_set_done(handle);
}
