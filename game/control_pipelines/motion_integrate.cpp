// Integration and motion limits
//
// motion_integrate turns the tick's force sum into the new velocity over one step and hands it to
// motion_limit_stage, which moves the position and keeps an entity that starts inside the level's
// box (shrunk by its radius) from leaving it, by shortening the whole velocity.
#include <cstddef>
#include <cstring>

#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/upper_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// The first of the six strict tests (x, y, z below the minimum, then above the maximum) that p
// fails, as the axis and the bound; -1 when p lies inside.
int outside_face(const float p[3], const float box[6], float& bound) {
  for (int i = 0; i < 3; ++i)
    if (F87(p[i]) < F87(box[i])) return bound = box[i], i;
  for (int i = 0; i < 3; ++i)
    if (F87(p[i]) > F87(box[3 + i])) return bound = box[3 + i], i;
  return -1;
}

}  // namespace

void motion_integrate(uint32_t class_block, uint32_t body, uint32_t, uint32_t force, uint32_t position_out,
                      uint32_t velocity_out) {
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const F87 k = pipeline_upper_calls().motion_inverse_mass(class_value(cb.motion_params));
  const Vec3 v = guest_ref<EntityBase>(body).velocity;
  const Vec3 f = guest_read<Vec3>(force);
  const F87 step(motion_step_length());
  const F87 hi(K_FLOAT_EPSILON()), lo(K_FLOAT_NEG_EPSILON());
  const float* vin = &v.x;
  const float* fin = &f.x;
  float out[3];
  for (int i = 0; i < 3; ++i) {
    const F87 n = F87(vin[i]) + step * (k * F87(fin[i]));
    out[i] = n.to_float();
    if (F87(out[i]) < hi && F87(out[i]) > lo) out[i] = 0.0f;
  }
  guest_write(velocity_out, Vec3{out[0], out[1], out[2]});
  motion_limit_stage(body, velocity_out, position_out);
}

void motion_limit_stage(uint32_t body, uint32_t velocity, uint32_t position_out) {
  if (!body) {
    guest_write(position_out, Vec3{0.0f, 0.0f, 0.0f});
    return;
  }
  const EntityBase& e = guest_ref<EntityBase>(body);
  const Vec3 p0 = e.position;
  Vec3 w = guest_read<Vec3>(velocity);
  const F87 step(motion_step_length());
  auto advance = [&] {
    const float* p = &p0.x;
    const float* ww = &w.x;
    Vec3 out;
    float* o = &out.x;
    for (int i = 0; i < 3; ++i) o[i] = (F87(p[i]) + step * F87(ww[i])).to_float();
    guest_write(position_out, out);
  };
  advance();
  GuestStackFrame frame;
  const uint32_t box_addr = frame.alloc(24);
  if (!box_addr) return;
  // The played level's box (or the default box without a level).
  upper_calls().level_get_world_box(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), box_addr);
  float box[6];
  std::memcpy(box, g2h(box_addr), sizeof box);
  const F87 margin = F87(K_FLOAT_EPSILON()) + class_value(guest_ref<EntityClassBlock>(e.class_block).collision_radius);
  for (int i = 0; i < 3; ++i) {
    box[i] = (F87(box[i]) + margin).to_float();
    box[3 + i] = (F87(box[3 + i]) - margin).to_float();
  }
  float bound = 0.0f;
  if (outside_face(&p0.x, box, bound) >= 0) return;  // already outside: not limited
  const F87 rate_step(K_RATE_STEP());
  for (int pass = 0;; ++pass) {
    Vec3 p = guest_read<Vec3>(position_out);
    const int axis = outside_face(&p.x, box, bound);
    if (axis < 0) break;
    if (pass >= MOTION_LIMIT_PASSES_MAX()) {
      log_line("[MOTION] the level-box limit gave up after %d passes; the entity stops where it was",
               MOTION_LIMIT_PASSES_MAX());
      w = Vec3{0.0f, 0.0f, 0.0f};
      advance();
      break;
    }
    const float* pp = &p.x;
    const float* ww = &w.x;
    const F87 d = F87(pp[axis]) - F87(bound);
    const F87 f = F87(K_FLOAT_ONE()) - d / (rate_step * F87(ww[axis]));
    w = Vec3{(f * F87(w.x)).to_float(), (f * F87(w.y)).to_float(), (f * F87(w.z)).to_float()};
    advance();
  }
  guest_write(velocity, w);
}
