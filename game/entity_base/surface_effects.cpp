// Facing angle and surface effects
//
// Whether a point lies in front of an entity within a horizontal angle; and the ground and water
// effects of an entity near the terrain or a water surface, on every second update step: one
// ground effect object under it, or the two emitters of the water fed, with a water sound while
// it moves fast vertically.
#include <bit>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/player_camera/player_commands.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/water_type.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

using math87::ld;

namespace {

using E = EntityBase;
// One full cycle of the effect clock and the part of it in which effects run, both in
// milliseconds.
constexpr uint32_t EVERY_SECOND_STEP_MS = 66, HALF_PERIOD_MS = 33;

// The class block holds the address of each value, not the value itself. A null block or null
// entry gives 0, and against a maximum of 0 any movement along that axis counts as fast.
F87 class_value(uint32_t block, uint32_t EntityClassBlock::*entry) {
  const uint32_t a = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return a ? ld(a) : F87(0.0f);
}

// Projects the velocity onto column `c` of the orientation, giving the signed speed along the
// entity's own axis: 0 lateral, 1 vertical, 2 forward.
F87 column_dot(const EntityBase& e, int c) {
  return F87(e.velocity.x) * F87(e.orientation.m[0][c]) + F87(e.velocity.y) * F87(e.orientation.m[1][c]) +
         F87(e.velocity.z) * F87(e.orientation.m[2][c]);
}

}  // namespace

uint32_t entity_angle_to_point(uint32_t, uint32_t entity, uint32_t point, float limit) {
  if (!entity || !point) return 0;
  GuestStackFrame frame;
  const uint32_t a = frame.alloc(sizeof(Vec3)), t = frame.alloc(sizeof(Vec3));
  if (!a || !t) return 0;
  const EntityBase& e = guest_ref<E>(entity);
  const Vec3 p = guest_read<Vec3>(point);
  guest_write(a, Vec3{e.orientation.m[0][2], 0.0f, e.orientation.m[2][2]});
  guest_write(t, Vec3{(F87(p.x) - F87(e.position.x)).to_float(), 0.0f, (F87(p.z) - F87(e.position.z)).to_float()});
  vec3_normalize(a);
  vec3_normalize(t);
  const F87 angle = F87(K_RAD_TO_DEG()) * crt_acos(F87(vec3_dot(a, t)));
  return angle < F87(limit) ? 1 : 0;
}

void entity_surface_effects(uint32_t, uint32_t entity, uint32_t mode) {
  if (!entity) return;
  const uint32_t inst = model_resolve(guest_ref<E>(entity).model);
  // A clock of 140 leaves 8 and goes on; 100 leaves 34 and returns. The unsigned cast keeps the
  // remainder from being negative.
  if (static_cast<uint32_t>(game_clock_ms()) % EVERY_SECOND_STEP_MS >= HALF_PERIOD_MS) return;
  const uint32_t terrain = terrain_resource();
  if (!terrain) return;
  const uint32_t flags = guest_ref<E>(entity).flags;
  if (!(flags & (ENTITY_FLAG_GROUND_EFFECTS | ENTITY_FLAG_WATER_EFFECTS))) return;

  // 5. What the two branches work from.
  const EntityBase& e = guest_ref<E>(entity);
  // Signs are dropped, so moving backwards counts like moving forwards.
  const F87 forward = abs87(column_dot(e, 2)), lateral = abs87(column_dot(e, 0)), vertical = abs87(column_dot(e, 1));
  const F87 fast_fraction = F87(FAST_FRACTION()), minor = F87(MINOR_FACTOR()), tls = F87(TIMED_LENGTH_SCALE());
  const bool fast = forward > fast_fraction * class_value(e.class_block, &EntityClassBlock::forward_speed_max) ||
                    lateral > fast_fraction * class_value(e.class_block, &EntityClassBlock::lateral_speed_max);
  const bool vertical_fast = vertical > minor;
  GuestStackFrame frame;
  const uint32_t w = frame.alloc(sizeof(Vec3)), m = frame.alloc(sizeof(Mat3)), p = frame.alloc(sizeof(Vec3)),
                 q = frame.alloc(sizeof(Vec3)), v = frame.alloc(sizeof(Vec3));
  if (!w || !m || !p || !q || !v) return;
  // The horizontal travel direction, normalised in place below, orients the ground effect and is
  // also handed to both water emitters.
  guest_write(w, Vec3{(tls * F87(e.velocity.x)).to_float(), 0.0f, (tls * F87(e.velocity.z)).to_float()});
  const float wake = vec3_normalize(w);
  mat3_from_direction(m, w);
  const EntityBase& b = guest_ref<E>(entity);
  const F87 h = inst ? F87(model_at(inst).head.draw_box.max[1]) - F87(model_at(inst).head.draw_box.min[1]) : F87(0.0f);
  // How far below its position the entity reaches: the whole draw box height in modes 1 and 2, a
  // scaled part of it otherwise, and 0 without a model instance.
  const F87 depth = mode == 1 || mode == 2 ? h : tls * h;
  const Vec3 position = b.position;
  Vec3 ground{position.x, 0.0f, position.z};
  ground.y = terrain_height_at(terrain, ground);
  const uint32_t water = entity_upper_calls().world16_transform_box(guest_field(entity, &E::position));
  float level = NO_WATER_LEVEL;
  if (water) {
    Mat3 rotation;
    Vec3 at;
    scene_instance_get_transform(water, rotation, at);
    level = at.y;
  }
  const F87 low = F87(position.y) - depth;

  // 6. Ground.
  if (F87(ground.y) > F87(level)) {
    // Once the ground is above the water level, each return here ends the call, so water is not
    // tried as a fallback.
    if (!(flags & ENTITY_FLAG_GROUND_EFFECTS) || current_catalogue_index() == CATALOGUE_ENTRY_NO_GROUND_EFFECTS ||
        !(low < F87(ground.y)))
      return;
    if (mode == 0 && !fast) return;
    // The scatter comes after the height lookup, so the effect keeps the height found directly
    // under the entity.
    ground.x = (F87(ground.x) + minor * random_float_b()).to_float();
    ground.z = (F87(ground.z) + minor * random_float_b()).to_float();
    guest_write(p, ground);
    // The magnitude travels as a raw word, so the float's bits are passed; a numeric conversion
    // would store a different value. The final 0 selects the empty default box.
    spawn_with_params(mode == 2 ? WAKE_EFFECT_CLASS : SURFACE_EFFECT_CLASS, 0, -1, std::bit_cast<uint32_t>(wake), p, m, 0);
    return;
  }

  // 7, 8. Water.
  if (!water || !(F87(level) > F87(ground.y)) || !(flags & ENTITY_FLAG_WATER_EFFECTS) || !(low < F87(level))) return;
  const Vec3 surface{position.x, level, position.z};
  uint32_t n = 1;
  if (fast || vertical_fast) n = 3;
  else if (forward >= minor || lateral >= minor) n = 2;
  const F87 wake_min = F87(WAKE_MIN_SPEED());
  const bool second = fast || vertical_fast || forward > wake_min || lateral > wake_min || mode != 0;
  // Counting down to 1 keeps the unsigned counter from wrapping and `4 - r` between 1 and 3. Round
  // 3 always feeds the first emitter, round 2 about one time in two and round 1 about one in
  // three.
  for (uint32_t r = n; r >= 1; --r) {
    Vec3 at = surface;
    at.x = (F87(at.x) + minor * random_float_d()).to_float();
    at.z = (F87(at.z) + minor * random_float_d()).to_float();
    // Each round starts again from `surface`, so the scatter does not add up.
    guest_write(v, at);
    if (random_int_b() % (4 - r) == 0) wat_emit_a(water, v, w);
    if (second) {
      wat_emit_b(water, v, w);
      // Fast vertical movement sets three rounds and `second`, so the sound is requested three
      // times per call.
      if (vertical_fast) entity_upper_calls().world16_play_sound(v);
    }
  }
}
