// Family A message case routines: the construction of a new instance slot (the class record, the
// cue table, the slot's own model and its ssh instance), the tear-down of a destroyed object, and
// the steady states' requests (message 1005).
#include "generated/drawable_kinds/attached_shapes.h"
#include "generated/entity_family_a/entity_family_a.h"
#include "generated/entity_family_a/family_a_body.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/math/math_constants.h"
#include "generated/math/math_x87.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/object_store.h"
#include "generated/resources/resource_types.h"
#include "generated/resources/sound_set_type.h"
#include "generated/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {


void stop_sound(uint32_t set) {
  if (set) sound_set_stop_positional(set);
}

// A sound of one of the record's sound-set lists, played at the entity's position.
void play_from(uint32_t body, uint32_t list_offset) {
  const uint32_t record = family_a_body(body).record;
  if (!record) return;
  play_sound_set(round_robin_pick(record + list_offset), body + static_cast<uint32_t>(offsetof(EntityBase, position)));
}

constexpr uint32_t LIST(uint32_t k) {
  return static_cast<uint32_t>(offsetof(FamilyAClassRecord, load.sound_lists) + k * sizeof(ResourceHandleList));
}
// The request sounds: the record's first list (+0x14DC) and its fifth (+0x15FC).
constexpr uint32_t REQUEST_SOUND_A = LIST(0), REQUEST_SOUND_B = LIST(4);

bool hit_points_above_floor(uint32_t body) {
  // A NaN counts as above.
  return !(F87(family_a_body(body).base.hit_points) <= F87(K_FLOAT_ZERO()));
}

}  // namespace

void family_a_construct(uint32_t body, uint32_t handle) {
  const FamilyAClassRow* row = family_a_class_row(handle_class(handle));
  if (!row) {
    log_line("[FAMILY_A] family_a_construct: %08X is not of a family class; its slot stays empty", handle);
    return;
  }
  const uint32_t record = family_a_record_address(*row);
  family_a_body(body).record = record;
  family_a_body(body).base.speech_table = row->cue_table;
  const uint32_t model = instantiate_resource(guest_ref<FamilyAClassRecord>(record).class_model);
  family_a_body(body).base.model = model;
  // The ssh instance hangs below the entity by the class's height (block (mode 0, set 0) entry +0x30).
  const uint32_t height_at = guest_ref<FamilyAClassRecord>(record).block_m0_s0.collision_radius;
  const F87 height = height_at ? F87(guest_read<float>(height_at)) : F87(0.0f);
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  const Vec3 p = family_a_body(body).base.position;
  guest_write(point, Vec3{p.x, (F87(p.y) - height).to_float(), p.z});
  const uint32_t ssh = ssh_spawn_attached(terrain_resource(), model, (height + height).to_float(), FAMILY_A_SSH_RANGE,
                                          point, FAMILY_A_SSH_ANGLE, FAMILY_A_SSH_DISTANCE);
  FamilyABody& b = family_a_body(body);
  b.ssh_instance = ssh;
  for (uint32_t& w : b.weapons) w = 0;
  for (uint32_t& e : b.effects) e = 0;
  b.weapon_mount = 0;
}

void family_a_on_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  for (uint32_t k = 0; k < 7; ++k)
    if (const uint32_t w = family_a_body(body).weapons[k]) {
      destroy_object(w);
      family_a_body(body).weapons[k] = 0;
    }
  for (uint32_t k = 0; k < 7; ++k)
    if (const uint32_t e = family_a_body(body).effects[k]) {
      destroy_object(e);
      family_a_body(body).effects[k] = 0;
    }
  if (const uint32_t mount = family_a_body(body).weapon_mount) {
    destroy_object(mount);
    family_a_body(body).weapon_mount = 0;
  }
  stop_sound(family_a_body(body).sound_a);
  stop_sound(family_a_body(body).sound_b);
  stop_sound(family_a_body(body).sound_c);
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
}

void family_a_on_1005_state0(uint32_t header, uint32_t body, uint32_t code) {
  FamilyABody& b = family_a_body(body);
  // In mode 2 with a mount the phase routine acts on the code (a signed test: -1 is kept too).
  if (b.base.mode == 2 && b.weapon_mount && static_cast<int32_t>(code) < 3) {
    b.mode2_request = code;
    b.base.flags |= ENTITY_FLAG_PHASE_BOTH;
    return;
  }
  switch (code) {
    case 1:
      family_a_request_state(header, 5);
      play_from(body, REQUEST_SOUND_B);
      break;
    case 2:
      family_a_request_state(header, 4);
      play_from(body, REQUEST_SOUND_A);
      break;
    case 3:
      family_a_body(body).keep_nodes = 1;
      family_a_request_state(header, 10);
      break;
    default: break;
  }
}

void family_a_on_1005_state1(uint32_t header, uint32_t body, uint32_t code) {
  const FamilyABody& b = family_a_body(body);
  if ((b.base.flags & ENTITY_FLAG_PHASE_AFTER) || b.base.notify_target || !hit_points_above_floor(body)) return;
  if (code != 0 && code != 2) return;
  family_a_request_state(header, code == 0 ? 6 : 7);
  play_from(body, REQUEST_SOUND_A);
}

void family_a_on_1005_state2(uint32_t header, uint32_t body, uint32_t code) {
  if (!hit_points_above_floor(body)) return;
  if (code == 0) {
    family_a_request_state(header, 8);
    play_from(body, REQUEST_SOUND_A);
  } else if (code == 2) {
    family_a_request_state(header, 9);
    play_from(body, REQUEST_SOUND_B);
  }
}
