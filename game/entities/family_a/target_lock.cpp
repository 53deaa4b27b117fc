// Family A target lock: while the secondary fire request is held, state 0 keeps one entity of
// another side locked (body +0x2C0); without a lock (or when it is lost) it searches the cone
// around the player's view direction (or, for a lost lock, around the aiming node's direction),
// preferring nearer candidates within the margin and better-aligned ones beyond it.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entities/family_b/family_b.h"
#include "game/math/float_pool.h"
#include "game/models/model_instance.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"

GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_TARGET_LOCK)

namespace {

// The view direction of the player object controlling the entity (player 0's when it controls
// it, else player 1's); false when there is none.
bool view_direction(uint32_t handle, Vec3& d) {
  const uint32_t first = resolve_handle(player_object_handle(0));
  const uint32_t player =
      first && guest_ref<CameraController>(first).entity == handle ? first : resolve_handle(player_object_handle(1));
  const uint32_t view = player ? guest_ref<CameraController>(player).view.view : 0;
  if (!view) return false;
  const Mat3& m = guest_ref<RenderView>(view).orientation;
  d = {m.m[0][2], m.m[1][2], m.m[2][2]};
  return true;
}

// The aiming node's direction: the third column of the instance's rotation times the node's pose
// rotation; false without a model or with a node outside the pose table.
bool node_direction(uint32_t body, Vec3& d) {
  const uint32_t p = model_resolve(family_a_body(body).base.model);
  if (!p) return false;
  const ModelInstance& inst = model_at(p);
  const int32_t node = inst.aims[0].node;
  if (node < 0 || !inst.poses) return false;
  const Mat3& rot = guest_ref<Mat3>(p);
  const uint32_t pose = pose_addr(inst, node);
  float out[3];
  for (int i = 0; i < 3; ++i) {
    F87 s = F87(0.0f);
    for (int k = 0; k < 3; ++k) s = s + F87(rot.m[i][k]) * F87(guest_read<float>(pose + 16 * k + 8));
    out[i] = s.to_float();
  }
  d = {out[0], out[1], out[2]};
  return true;
}

}  // namespace

uint32_t family_a_find_target(uint32_t handle, uint32_t body, uint32_t use_node) {
  Vec3 d{};
  // Without an aiming direction there is nothing to aim at: no lock.
  if (!(use_node ? node_direction(body, d) : view_direction(handle, d))) return 0;
  const F87 margin = F87(family_a_set_param(body, FAMILY_A_PARAM_LOCK_MARGIN));
  const float c = cos87(F87(K_DEG_TO_RAD()) * F87(family_a_set_param(body, FAMILY_A_PARAM_LOCK_CONE))).to_float();
  F87 bound = F87(family_a_set_param(body, FAMILY_A_PARAM_LOCK_RANGE));
  F87 near_align = F87(c), far_align = F87(c);
  uint32_t best = 0;
  const Vec3 own = family_a_body(body).base.position;
  const int32_t side = family_a_body(body).base.side;
  for (uint32_t slot = FAMILY_A_LOCK_FIRST_SLOT; slot <= FAMILY_A_LOCK_LAST_SLOT; ++slot) {
    for_each_live_instance(ENTITY_GROUP, slot, [&](uint32_t candidate) {
      const uint32_t cb = resolve_handle(candidate);
      if (!cb || guest_ref<FamilyBBody>(cb).side == side) return;
      const Vec3 at = guest_ref<EntityBase>(cb).position;
      float u[3] = {(F87(at.x) - F87(own.x)).to_float(), (F87(at.y) - F87(own.y)).to_float(),
                    (F87(at.z) - F87(own.z)).to_float()};
      const F87 q = F87(u[0]) * F87(u[0]) + F87(u[1]) * F87(u[1]) + F87(u[2]) * F87(u[2]);
      float dist = q.to_float();
      if (q > F87(0.0f)) {
        const F87 root = sqrt87(q);
        const F87 inv = F87(1.0f) / root;
        for (float& x : u) x = (F87(x) * inv).to_float();
        dist = root.to_float();
      }
      const F87 dot = F87((F87(d.x) * F87(u[0]) + F87(d.y) * F87(u[1]) + F87(d.z) * F87(u[2])).to_float());
      const F87 fd = F87(dist);
      if (bound - margin > fd && dot > near_align) {
        near_align = dot;
        bound = fd;
        best = candidate;
      } else if (fd < bound && dot > far_align) {
        far_align = dot;
        bound = fd;
        best = candidate;
      }
    });
  }
  return best;
}

void family_a_update_target(uint32_t handle, uint32_t body) {
  FamilyABody& b = family_a_body(body);
  const bool held = (b.base.flags & ENTITY_FLAG_FIRE_SECONDARY) != 0;
  const uint32_t locked = b.locked_target;
  if (!locked) {
    if (held) family_a_body(body).locked_target = family_a_find_target(handle, body, 0);
    return;
  }
  if (!held) {
    b.locked_target = 0;
    return;
  }
  if (!resolve_handle(locked)) family_a_body(body).locked_target = family_a_find_target(handle, body, 1);
}
