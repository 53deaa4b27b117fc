// Target lists, valid-target test and view-cone tests
//
// Two global lists hold the entities that may be targeted: side +1 (plus) and side -1 (minus);
// targeting code of one side reads the other side's list. They are rebuilt on request from the
// entity pools. The valid-target test decides whether an entity may be targeted at all; three
// cone tests decide whether a point or an entity lies in front of an entity.
#include <cstring>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/entity_base/entity_services.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

using math87::ld;

namespace {

int32_t& count_word(uint32_t addr) { return guest_ref<int32_t>(addr); }

void append(uint32_t count_addr, uint32_t list, uint32_t handle) {
  int32_t& n = count_word(count_addr);
  if (n < 0 || n >= static_cast<int32_t>(TARGET_LIST_CAPACITY)) return;
  guest_write<uint32_t>(list + 4 * static_cast<uint32_t>(n), handle);
  ++n;
}

// The class cone's cosine: cos(angle x FLOAT_HALF x DEG_TO_RAD), the angle through class entry
// +236 (0 without a class block or entry: the cone of a zero angle).
F87 class_cone_cosine(uint32_t body) {
  const uint32_t block = guest_ref<EntityBase>(body).class_block;
  const uint32_t entry = block ? guest_ref<EntityClassBlock>(block).orient_value : 0;
  const F87 angle = entry ? ld(entry) : F87(0.0f);
  return cos87(angle * F87(K_FLOAT_HALF()) * F87(K_DEG_TO_RAD()));
}

// dot(normalised(to - from position), direction) > c, with the direction a guest Vec3.
bool inside_cone(uint32_t body, const Vec3& to, uint32_t direction, F87 c) {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(2 * sizeof(Vec3));
  if (!d) return false;
  guest_write(d + sizeof(Vec3), to);
  return F87(vec3_sub_normalize_dot(d, d + sizeof(Vec3), guest_field(body, &EntityBase::position), direction)) > c;
}

// The forward axis (the third column of the orientation) in a guest Vec3 of `frame`.
uint32_t forward_axis(GuestStackFrame& frame, uint32_t body) {
  const uint32_t f = frame.alloc(sizeof(Vec3));
  if (!f) return 0;
  const Mat3& m = guest_ref<EntityBase>(body).orientation;
  guest_write(f, Vec3{m.m[0][2], m.m[1][2], m.m[2][2]});
  return f;
}

}  // namespace

uint32_t target_list_plus() { return TARGET_LIST_PLUS_ADDR; }
uint32_t target_list_minus() { return TARGET_LIST_MINUS_ADDR; }
int32_t target_count_plus() { return count_word(TARGET_PLUS_COUNT_ADDR); }
int32_t target_count_minus() { return count_word(TARGET_MINUS_COUNT_ADDR); }

void rebuild_target_lists() {
  std::memset(g2h(TARGET_LIST_MINUS_ADDR), 0, TARGET_LIST_CAPACITY * 4);
  std::memset(g2h(TARGET_LIST_PLUS_ADDR), 0, TARGET_LIST_CAPACITY * 4);
  count_word(TARGET_PLUS_COUNT_ADDR) = 0;
  count_word(TARGET_MINUS_COUNT_ADDR) = 0;
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  if (!registry) return;
  for (int32_t j = 0; j < guest_ref<ClassRegistry>(registry).slot_count && j < 127; ++j) {
    const uint32_t descriptor = guest_ref<ClassRegistry>(registry).classes[j];
    if (!descriptor) continue;
    const int32_t allocated = guest_ref<ClassDescriptor>(descriptor).used_slots;
    for (int32_t k = 0; k < allocated; ++k) {
      const ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
      const uint32_t handle = guest_read<uint32_t>(instance_record(d, static_cast<uint32_t>(k)));
      if (!(handle & HANDLE_SERIAL_MASK)) continue;
      const uint32_t body = resolve_cached(handle);
      if (!body) continue;
      if (!actor_info_record(handle, body)) {
        const uint32_t player = guest_ref<EntityBase>(body).player_object;
        const bool players = player && (player == player_object_handle(0) || player == player_object_handle(1));
        if (!players && !gameplay_upper_calls().is_family_g_entity(handle)) continue;
      }
      if (!is_valid_target(handle)) continue;
      const uint32_t b = resolve_cached(handle);
      if (!b) continue;
      const int32_t side = guest_ref<EntityBase>(b).side;
      if (side == 1) append(TARGET_PLUS_COUNT_ADDR, TARGET_LIST_PLUS_ADDR, handle);
      if (side == -1) append(TARGET_MINUS_COUNT_ADDR, TARGET_LIST_MINUS_ADDR, handle);
    }
  }
}

uint32_t is_valid_target(uint32_t candidate) {
  if (!is_object_alive(candidate)) return 0;
  if ((candidate & HANDLE_GROUP_FIELD) != HANDLE_GROUP_ENTITY) return 0;
  const uint32_t body = resolve_cached(candidate);
  if (!body) return 0;
  if ((candidate & HANDLE_CLASS_FIELD) != HANDLE_CLASS_SLOT_1 &&
      (scene_instance_get_flags(guest_ref<EntityBase>(body).model) & TARGET_MODEL_FLAG))
    return 0;
  const uint32_t rec = actor_info_record(candidate, body);
  if (!rec) return 1;
  const uint32_t flags = guest_ref<ActorInfoRecord>(rec).flags;
  return (flags & UNIT_FLAG_ACTIVE) && !(flags & UNIT_FLAG_UNTARGETABLE) ? 1 : 0;
}

uint32_t point_in_aim_cone(uint32_t handle, uint32_t body, uint32_t point) {
  if (!body || !point) return 0;
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc(sizeof(Vec3));
  if (!aim) return 0;
  entity_facing_direction(aim, handle, body);
  return inside_cone(body, guest_read<Vec3>(point), aim, class_cone_cosine(body)) ? 1 : 0;
}

uint32_t target_in_forward_cone(uint32_t, uint32_t body, uint32_t target) {
  if (!body) return 0;
  const uint32_t tb = resolve_cached(target);
  if (!tb) return 0;
  GuestStackFrame frame;
  const uint32_t f = forward_axis(frame, body);
  return f && inside_cone(body, guest_ref<EntityBase>(tb).position, f, class_cone_cosine(body)) ? 1 : 0;
}

uint32_t target_in_fixed_cone(uint32_t body, uint32_t target_body) {
  if (!body || !target_body) return 0;
  GuestStackFrame frame;
  const uint32_t f = forward_axis(frame, body);
  return f && inside_cone(body, guest_ref<EntityBase>(target_body).position, f, cos87(F87(K_FIXED_CONE_ANGLE()))) ? 1 : 0;
}
