// Weapon mount set: salvos and break-up
// The salvos of guided projectiles a mount set fires through its launchers, splitting its targets
// over two launchers that take turns, and the break-up of a set destroyed while its pieces are
// visible: the pieces leave the owner as spinning, falling debris, fade and go after two seconds.
#include <bit>
#include <cmath>

#include "game/control_pipelines/control_pipelines.h"
#include "game/entity_base/entity_services.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/scene_objects/scene_instances.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_cpu.h"

namespace {

WeaponMountBody& body_at(uint32_t body) { return guest_ref<WeaponMountBody>(body); }
int32_t pieces_of(uint32_t body) { return weapon_mount_piece_count(body); }

// One salvo request to the launcher of the pair that the toggle selects, at n targets from
// `first`; its result.
struct Salvo {
  uint32_t set;
  int32_t per_target, second;
  uint32_t free_fire;
  int32_t pair;  // index of the pair's first launcher
  uint32_t targets;

  uint32_t request(int32_t n, int32_t first) const {
    const uint32_t body = resolve_cached(set);
    if (!body) return 0;
    const uint32_t launcher = body_at(body).launchers[pair + body_at(body).salvo_toggle];
    return weapon_fire_request_limited(launcher, per_target, static_cast<uint32_t>(second), free_fire, 1.0f, 1.0f, n,
                                       targets + 4 * static_cast<uint32_t>(first));
  }
  void toggle() const {
    if (const uint32_t body = resolve_cached(set)) body_at(body).salvo_toggle = (body_at(body).salvo_toggle + 1) % 2;
  }
  // Splits `count` targets over the two launchers: a single target toggles only when it was
  // taken; `second_toggle` says whether the split of `count` toggles after its second request.
  void split(int32_t count, int32_t first_share, bool second_toggle) const {
    if (count == 1) {
      if (request(1, 0)) toggle();
      return;
    }
    request(first_share, 0);
    toggle();
    request(count - first_share, first_share);
    if (second_toggle) toggle();
  }
};

// The owner of a live set of class `slot`, or 0 (and the set's body in `body`).
uint32_t owner_of(uint32_t set, uint32_t slot, uint32_t& body) {
  body = resolve_cached(set);
  if (!body || handle_class(set) != slot) return 0;
  return resolve_cached(body_at(body).head.owner);
}

int32_t fire_pair(uint32_t set, int32_t count, uint32_t targets, int32_t pair) {
  uint32_t body = 0;
  const uint32_t owner_body = owner_of(set, weapon_k::MOUNT_SLOT_A, body);
  if (!owner_body) return 0;
  const Salvo s{set, weapon_k::MOUNT_A_PER_TARGET, weapon_k::MOUNT_A_SECOND,
                guest_ref<EntityBase>(owner_body).flags & ENTITY_FLAG_FIRE_OPTION, pair, targets};
  // The share of the first request and whether the second toggles, by count (1-5).
  static constexpr int32_t SHARE[6] = {0, 1, 1, 2, 2, 3};
  static constexpr bool SECOND_TOGGLES[6] = {false, false, true, false, true, false};
  if (count >= 1 && count <= 5) s.split(count, SHARE[count], SECOND_TOGGLES[count]);
  return 1;
}

}  // namespace

int32_t weapon_mount_fire_salvo(uint32_t set) {
  uint32_t body = 0;
  const uint32_t owner_body = owner_of(set, weapon_k::MOUNT_SLOT_B, body);
  if (!owner_body) return 0;
  const uint32_t owner = body_at(body).head.owner;
  GuestStackFrame frame;
  const uint32_t targets = frame.alloc(4 * weapon_k::MOUNT_B_TARGETS);
  if (!targets) return 1;
  const EntityBase& o = guest_ref<EntityBase>(owner_body);
  // A limit above the list's four would write past it: such a limit fires nothing.
  const int32_t limit = o.secondary_count_max;
  if (limit > weapon_k::MOUNT_B_TARGETS) return 1;
  const int32_t n = static_cast<int32_t>(entity_linked_query(owner, owner_body, limit, targets));
  const EntityBase& after = guest_ref<EntityBase>(owner_body);
  const Salvo s{set, weapon_k::MOUNT_B_PER_TARGET, weapon_k::MOUNT_B_SECOND, after.flags & ENTITY_FLAG_FIRE_OPTION, 1,
                targets};
  if (after.motion_flags & MOTION_FLAG_GROUND_CONTACT) {  // the owner's first launcher takes every target
    const uint32_t b = resolve_cached(set);
    if (b)
      weapon_fire_request_limited(body_at(b).launchers[0], s.per_target, static_cast<uint32_t>(s.second), s.free_fire,
                                  1.0f, 1.0f, n, targets);
    return 1;
  }
  static constexpr int32_t SHARE[5] = {0, 1, 1, 2, 2};
  if (n >= 1 && n <= 4) s.split(n, SHARE[n], true);
  return 1;
}

int32_t weapon_mount_fire_pair_a(uint32_t set, int32_t count, uint32_t targets) {
  return fire_pair(set, count, targets, 0);
}
int32_t weapon_mount_fire_pair_b(uint32_t set, int32_t count, uint32_t targets) {
  return fire_pair(set, count, targets, 2);
}

void weapon_mount_break_apart(uint32_t header, uint32_t, uint32_t body, uint32_t) {
  const uint32_t owner_body = resolve_cached(body_at(body).head.owner);
  for (int32_t i = 0; owner_body && i < pieces_of(body); ++i) {
    const uint32_t piece = body_at(body).pieces[i];
    scene_instance_attach(piece, 0, -1);
    scene_instance_set_user_word(piece, 0);
    instance_modify_flags(piece, 0, weapon_k::MOUNT_UNQUERIED);
    Mat3 r;
    Vec3 p;
    scene_instance_get_transform(piece, r, p);
    const Vec3 axis = {r.m[0][2], r.m[1][2], r.m[2][2]};
    const F87 s1 = F87(weapon_k::MOUNT_AXIS_SPEED) + F87(weapon_k::MOUNT_AXIS_SPREAD) * random_float_b();
    const EntityBase& o = guest_ref<EntityBase>(owner_body);
    F87 out[3] = {F87(p.x) - F87(o.position.x), F87(p.y) - F87(o.position.y), F87(p.z) - F87(o.position.z)};
    const F87 sq = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    if (sq > F87(0.0f)) {
      const F87 len = sqrt87(sq);
      for (F87& c : out) c = c / len;
    }
    const F87 s2 = F87(weapon_k::MOUNT_OUT_SPEED) + F87(2.0f) * random_float_b();
    const float ax[3] = {axis.x, axis.y, axis.z};
    const float ov[3] = {o.velocity.x, o.velocity.y, o.velocity.z};
    float v[3];
    for (int32_t c = 0; c < 3; ++c)
      v[c] = (F87(weapon_k::MOUNT_TICK_SECONDS) * (s2 * out[c] + s1 * F87(ax[c]) + F87(ov[c]))).to_float();
    WeaponMountBody& b = body_at(body);
    b.piece_velocity[i] = {v[0], v[1], v[2]};
    const F87 ra = random_float_b(), rb = random_float_b(), rc = random_float_b();
    b.piece_spin[i] = {(F87(weapon_k::MOUNT_SPIN_A) * ra).to_float(), (F87(weapon_k::MOUNT_SPIN_B) * rb).to_float(),
                       (F87(weapon_k::MOUNT_SPIN_C) * rc).to_float()};
    GuestStackFrame frame;
    const uint32_t rot = frame.alloc(sizeof(Mat3)), angles = frame.alloc(12), vel = frame.alloc(12),
                   dir = frame.alloc(12), m = frame.alloc(sizeof(Mat3)), at = frame.alloc(12);
    if (frame.refused()) continue;
    if (std::fabs(r.m[1][2]) >= weapon_k::MOUNT_UPRIGHT_LIMIT) {
      b.piece_angles[i] = {0.0f, weapon_k::MOUNT_UPRIGHT_ANGLE, 0.0f};
    } else {
      guest_write(rot, r);
      mat3_to_euler(rot, angles, angles + 4, angles + 8);
      const Vec3 e = guest_read<Vec3>(angles);
      body_at(body).piece_angles[i] = {e.y, e.x, e.z};
    }
    guest_write(vel, body_at(body).piece_velocity[i]);
    const F87 speed = vec3_normalized_copy(dir, vel);
    mat3_from_direction(m, dir);
    guest_write(at, p);
    const float magnitude =
        (F87(weapon_k::MOUNT_BURST_FACTOR) * (F87(weapon_k::MOUNT_BURST_SCALE) * speed)).to_float();
    spawn_with_params(weapon_k::MOUNT_BURST_EFFECT, 0, -1, std::bit_cast<uint32_t>(magnitude), at, m, 0);
    // The burst may have grown the effect pools, not this one: the body stays where it is.
  }
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = MOUNT_STATE_DEBRIS;
  h.flags |= INSTANCE_STATE_PENDING;
}

uint32_t weapon_mount_debris_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t, float) {
  if (!resolve_cached(body_at(body).head.owner)) {
    destroy_object(guest_read<uint32_t>(header));
    return 0;
  }
  const F87 fall = F87(get_global_factor()) * F87(weapon_k::MOUNT_FALL);
  for (int32_t i = 0; i < pieces_of(body); ++i) {
    const uint32_t piece = body_at(body).pieces[i];
    Mat3 r;
    Vec3 p;
    scene_instance_get_transform(piece, r, p);
    GuestStackFrame frame;
    const uint32_t s = frame.alloc(sizeof(Mat3)), ra = frame.alloc(sizeof(Mat3)), out = frame.alloc(sizeof(Mat3));
    if (frame.refused()) continue;
    const Vec3 spin = body_at(body).piece_spin[i];
    mat3_from_euler(s, spin.y, spin.x, spin.z);
    guest_write(ra, r);
    mat3_mul(out, ra, s);
    Vec3& v = body_at(body).piece_velocity[i];
    const Vec3 moved = {(F87(p.x) + F87(v.x)).to_float(), (F87(p.y) + F87(v.y)).to_float(),
                        (F87(p.z) + F87(v.z)).to_float()};
    scene_instance_set_transform(piece, guest_read<Mat3>(out), moved);
    v.y = (F87(v.y) + fall).to_float();
  }
  WeaponMountBody& b = body_at(body);
  if (b.fade_started == 0 && now >= b.fade_time) {
    for (int32_t i = 0; i < pieces_of(body); ++i) model_fade_out(b.pieces[i], weapon_k::MOUNT_FADE_MS);
    body_at(body).fade_started = 1;
  }
  return 0;
}
