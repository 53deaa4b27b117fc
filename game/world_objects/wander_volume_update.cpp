// Wander-volume update: the tick of a wander volume that is on. At most every 100 ms of the
// message clock a spawn pass marks the boxes the target's sphere touches and tops them up with new
// items; every call an item pass moves the live items, changes their state on timers and draws,
// turns or steers back those that left their box, and recycles items of boxes the target has left
// when new ones went short; then the field's bounds follow its items.
#include <algorithm>
#include <cstring>

#include "game/drawable_kinds/crowds.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"

namespace {

WanderVolumeBody& volume_at(uint32_t body) { return guest_ref<WanderVolumeBody>(body); }
WanderBox& box_at(uint32_t box) { return guest_ref<WanderBox>(box); }
CrowdItem& item_at(uint32_t item) { return guest_ref<CrowdItem>(item); }
uint32_t box_addr(uint32_t body, uint32_t k) {
  return body + static_cast<uint32_t>(offsetof(WanderVolumeBody, boxes) + k * sizeof(WanderBox));
}
uint32_t now_ms() { return static_cast<uint32_t>(game_clock_ms()); }
bool below(F87 r, float p) { return r < F87(p); }
bool near_zero(float v) { return F87(v) > F87(NEAR_ZERO_LO()) && F87(v) < F87(NEAR_ZERO_HI()); }
int32_t pick(F87 scale_times_r, int32_t most) {
  return std::min(math87::x87_to_int_trunc(scale_times_r), most);
}

// The item's forward direction: its rotation's third column.
Vec3 forward(const CrowdItem& it) { return {it.rotation.m[0][2], it.rotation.m[1][2], it.rotation.m[2][2]}; }

// The rotation facing `d` (not normalised), written into the item.
void face(uint32_t item, const Vec3& d) {
  GuestStackFrame frame;
  const uint32_t v = frame.alloc(12), m = frame.alloc(36);
  if (!m) return;
  guest_write(v, d);
  mat3_from_direction(m, v);
  item_at(item).rotation = guest_read<Mat3>(m);
}

// The target's entity position, or false when the target does not resolve.
bool target_position(uint32_t target, Vec3& out) {
  const uint32_t tb = resolve_cached(target);
  if (!tb) return false;
  out = guest_ref<EntityBase>(tb).position;
  return true;
}

// Tops box k up when the target's sphere touches it; the items asked for and not made go to the
// shortfall.
void top_up(uint32_t body, uint32_t k, const BoundSphere& sphere) {
  world24_prune_tracked(0, box_addr(body, k));
  WanderBox& b = volume_at(body).boxes[k];
  Box box;
  std::memcpy(&box, &b, sizeof box);
  b.inside = sphere_box_overlap(sphere, box) ? 1 : 0;
  if (!b.inside || b.count >= b.capacity) return;
  const int32_t n = b.capacity - b.count;
  int32_t requested = n, created = 0;
  if (!(b.flags & WANDER_BOX_HEADING)) {
    const int32_t a = n / 3, rest = (n - a) / 2;
    created += world24_spawn_items(body, k, a, 0);
    created += world24_spawn_items(body, k, rest, 2);
    created += world24_spawn_items(body, k, rest, 1);
    requested = a + 2 * rest;
  } else {
    created = world24_spawn_items(body, k, n, 1);
  }
  if (created < requested) volume_at(body).shortfall += requested - created;
}

// The item's state change on its timer and draws, and its move.
void step_item(uint32_t item, uint32_t j, uint32_t now) {
  CrowdItem& it = item_at(item);
  const WanderClassData& w = class_data().wander;
  const uint32_t variant = std::min(j, WANDER_SPEED_VARIANTS - 1);
  auto move = [&](float speed) {
    const Vec3 f = forward(it);
    it.position.x = (F87(it.position.x) + F87(speed) * F87(f.x)).to_float();
    it.position.y = (F87(it.position.y) + F87(speed) * F87(f.y)).to_float();
    it.position.z = (F87(it.position.z) + F87(speed) * F87(f.z)).to_float();
  };
  switch (it.clip) {
    case 0:
      if (now > it.birth_ms) {
        if (below(random_float_c(), P_REST_WAKE())) it.clip = below(random_float_c(), C_HALF()) ? 2 : 1;
        // Every test of a resting item restarts its timer, so a woken item tests again at the next update.
        it.birth_ms = now;
      }
      break;
    case 1:
      move(w.speed1[variant]);
      if (now > it.birth_ms && below(random_float_c(), P_SLOW_CHANGE())) {
        const bool run = below(random_float_c(), C_HALF());
        it.clip = run ? 2 : 0;
        it.birth_ms = now + (run ? WANDER_SLOW_TO_FAST_MS : WANDER_SLOW_TO_REST_MS);
      }
      break;
    case 2:
      move(w.speed2[variant]);
      if (now > it.birth_ms && below(random_float_c(), P_FAST_TO_SLOW())) {
        it.clip = 1;
        it.birth_ms = now + WANDER_FAST_TO_SLOW_MS;
      }
      break;
    default: break;
  }
}

// An item that left its box (in x or z) is turned round or steered to a random point of the box.
void contain(uint32_t item, const WanderBox& b) {
  const CrowdItem& it = item_at(item);
  const bool outside = it.position.x < b.min[0] || it.position.x > b.max[0] || it.position.z < b.min[2] ||
                       it.position.z > b.max[2];
  if (!outside || it.clip == 0 || it.clip == 3) return;
  if (b.flags & WANDER_BOX_HEADING) {
    const Vec3 f = forward(it);
    return face(item, {-f.x, -f.y, -f.z});
  }
  if (!(b.flags & WANDER_BOX_STEER)) return;
  Box box;
  std::memcpy(&box, &b, sizeof box);
  Vec3 c{};
  box_center(box, c);
  const F87 r1 = random_float_c();
  // The quadrant: (+, +) below T1, (-, +) below one half, (+, -) below T3, else (-, -).
  const bool low = below(r1, C_HALF());
  const float sx = (low ? below(r1, QUADRANT_T1()) : below(r1, QUADRANT_T3())) ? 1.0f : -1.0f;
  const float sz = low ? 1.0f : -1.0f;
  const F87 hx = F87(C_HALF()) * (F87(b.max[0]) - F87(b.min[0]));
  const F87 hz = F87(C_HALF()) * (F87(b.max[2]) - F87(b.min[2]));
  const F87 r2 = random_float_c();
  const F87 r3 = random_float_c();
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(12);
  if (!d) return;
  const F87 dx = F87(c.x) - F87(it.position.x) + F87(sx) * hx * r2;
  const F87 dz = F87(c.z) - F87(it.position.z) + F87(sz) * hz * r3;
  guest_write(d, Vec3{dx.to_float(), 0.0f, dz.to_float()});
  vec3_normalize(d);
  face(item, guest_read<Vec3>(d));
}

}  // namespace

void world24_update_volume(uint32_t header, uint32_t body, uint32_t time, uint32_t, float) {
  if (world_pause_word() || !world_class_data()) return;
  const uint32_t handle = header_handle(header);
  if (!(body = resolve_cached(handle))) return;
  const uint32_t now = now_ms();
  if (!volume_at(body).last_update) {
    if (!volume_at(body).target) {
      const uint32_t player = resolve_cached(player_object_handle(0));
      if (player) volume_at(body).target = guest_read<uint32_t>(player + player_field::TARGET);
    }
    instance_modify_flags(volume_at(body).field, 0, 0x4);
    volume_at(body).last_update = time;
  }
  if (volume_at(body).base.head.switch_state != 1) return;
  if (volume_at(body).next_spawn_check < time) {
    volume_at(body).shortfall = 0;
    Vec3 at{};
    if (!target_position(volume_at(body).target, at)) return;
    const BoundSphere sphere{at.x, at.y, at.z, volume_at(body).radius};
    for (uint32_t k = 0; k < WANDER_BOXES; ++k)
      if (volume_at(body).boxes[k].flags) top_up(body, k, sphere);
    volume_at(body).next_spawn_check = time + WANDER_SPAWN_INTERVAL_MS;
  }
  const uint32_t field = volume_at(body).field;
  for (uint32_t item = crowd_first_item(field), steps = 0; item && steps < CROWD_MAX_ITEMS; ++steps) {
    const uint32_t next = item_at(item).next;
    const uint32_t packed = item_at(item).user_word;
    WanderBox& b = volume_at(body).boxes[packed & 0xF];
    WanderVolumeBody& v = volume_at(body);
    if (v.shortfall && !b.inside && b.count) {
      b.count -= 1;
      v.shortfall -= 1;
      crowd_free_item(field, item);
    } else {
      step_item(item, (packed >> 4) & 0xF, now);
      contain(item, b);
      if (item_at(item).clip == 3 && now > item_at(item).birth_ms) {
        b.count -= 1;
        crowd_free_item(field, item);
      }
    }
    item = next;
  }
  crowd_update_bounds(field);
  if ((body = resolve_cached(handle))) volume_at(body).last_update = time;
}

int32_t world24_spawn_items(uint32_t body, uint32_t k, int32_t n, uint32_t item_state) {
  if (k >= WANDER_BOXES || !volume_at(body).boxes[k].flags || n <= 0) return 0;
  int32_t created = 0;
  GuestStackFrame frame;
  const uint32_t position = frame.alloc(12), rotation = frame.alloc(36), direction = frame.alloc(12);
  if (!position || !rotation || !direction) return 0;  // each one refused on its own (logged)
  for (int32_t i = 0; i < n; ++i) {
    WanderBox& b = volume_at(body).boxes[k];
    const F87 r1 = random_float_c();
    const F87 r2 = random_float_c();
    const Vec3 at{(F87(b.min[0]) + r1 * (F87(b.max[0]) - F87(b.min[0]))).to_float(), b.min[1],
                  (F87(b.min[2]) + r2 * (F87(b.max[2]) - F87(b.min[2]))).to_float()};
    guest_write(position, at);
    const int32_t msh = pick(F87(MSH_PICK_SCALE()) * random_float_c(), 3);
    const uint32_t mtl = b.use_last_material ? 3 : random_int_b() % 3;
    if (!(b.flags & WANDER_BOX_HEADING)) {
      mat3_identity(rotation);
      mat3_rotation_b(rotation, (F87(HEADING_RANGE()) * random_float_c()).to_float(), 0.0f);
    } else {
      if (near_zero(b.direction[0]) && near_zero(b.direction[1]) && near_zero(b.direction[2])) b.direction[0] = 1.0f;
      std::memcpy(g2h(direction), b.direction, 12);
      mat3_from_direction(rotation, direction);
    }
    const int32_t j = pick(F87(VARIANT_PICK_SCALE()) * random_float_c(), 4);
    const uint32_t packed = static_cast<uint32_t>(j) << 4 | k;
    if (world24_add_item(volume_at(body).field, rotation, position, static_cast<uint32_t>(msh), mtl, item_state, packed)) {
      volume_at(body).boxes[k].count += 1;
      created += 1;
    }
  }
  return created;
}

uint32_t world24_add_item(uint32_t field, uint32_t rotation, uint32_t position, uint32_t msh, uint32_t mtl,
                          uint32_t item_state, uint32_t packed) {
  if (!world_class_data() || msh > 3 || mtl > 3 || item_state > 3) return 0;
  const WanderClassData& w = class_data().wander;
  if (!w.msh[msh] || !w.mtl[mtl] || !w.vmf[item_state]) return 0;
  const uint32_t item = crowd_alloc_item(field);
  if (!item) return 0;
  CrowdItem& it = item_at(item);
  it.rotation = guest_read<Mat3>(rotation);
  it.position = guest_read<Vec3>(position);
  it.clip = static_cast<uint8_t>(item_state);
  it.mesh = static_cast<uint8_t>(msh);
  it.material = static_cast<uint8_t>(mtl);
  it.user_word = packed;
  it.birth_ms = now_ms();
  return 1;
}

void world24_prune_tracked(uint32_t candidate, uint32_t box) {
  WanderBox& b = box_at(box);
  auto inside = [&](uint32_t h) {
    const uint32_t hb = resolve_cached(h);
    if (!hb) return false;
    const Vec3 p = guest_ref<EntityBase>(hb).position;
    return p.x >= b.min[0] && p.x <= b.max[0] && p.z >= b.min[2] && p.z <= b.max[2];
  };
  for (uint32_t& slot : b.tracked) {
    if (slot && (!handle_is_valid(slot) || !inside(slot))) slot = 0;
    if (candidate && !slot && inside(candidate)) {
      slot = candidate;
      candidate = 0;
    }
  }
}
