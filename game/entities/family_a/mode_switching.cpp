// Family A mode switching: a mode change swaps the class block row, the weapon mount and the full
// shield and, into or out of mode 2, sends the player object its camera-mode code; with the small
// companions code outside the entity calls (the locked target, the shared clip of the front end,
// the attached effects, the stop at the end of a match).
#include "game/control_pipelines/control_pipelines.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/math/math_x87.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/scene_objects/scene_instances.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// The body of a live family entity, or 0 with a log line (a stale handle changes nothing).
uint32_t live_body(uint32_t entity, const char* routine) {
  const uint32_t body = entity ? resolve_cached(entity) : 0;
  if (!body) log_line("[FAMILY_A] %s: entity %08X does not resolve; nothing changed", routine, entity);
  return body;
}

uint32_t mode_shield_word(uint32_t mode) { return guest_read<uint32_t>(FAMILY_A_MODE_SHIELDS_ADDR + 4 * mode); }

// The motion set of the current block: the last grid entry it matches, 0 for a substitute block.
uint32_t current_set(uint32_t record, uint32_t block) {
  uint32_t set = 0;
  for (uint32_t mode = 0; mode < 3; ++mode)
    for (uint32_t s = 0; s < 4; ++s) {
      if (mode == 2 && s >= 2) continue;  // no grid entry
      if (block == record + family_a_block_offset(mode, s)) set = s;
    }
  return set;
}

}  // namespace

void family_a_set_mode(uint32_t entity, uint32_t requested) {
  const uint32_t body = live_body(entity, "family_a_set_mode");
  if (!body) return;
  FamilyABody& b = family_a_body(body);
  const uint32_t old = b.weapon_mount ? b.base.mode : 0;
  int32_t mode = static_cast<int32_t>(requested);
  if (static_cast<uint32_t>(mode) == old) {
    guest_write<uint32_t>(body + static_cast<uint32_t>(offsetof(EntityBase, shield)), mode_shield_word(old));
    return;
  }
  const uint32_t record = b.record;
  const uint32_t set = record ? current_set(record, b.base.class_block) : 0;
  if (const uint32_t mount = b.weapon_mount) {
    destroy_object(mount);
    family_a_body(body).weapon_mount = 0;
    if (record) family_a_body(body).base.secondary_count_max = guest_ref<FamilyAClassRecord>(record).count_limit;
  }
  const uint32_t model = family_a_body(body).base.model;
  if (mode == 1) {
    const uint32_t mount = spawn_group3_object(FAMILY_A_MODE1_MOUNT_CLASS, entity, model, -1, -1, 0);
    family_a_body(body).weapon_mount = mount;
  } else if (mode == 2) {
    const uint32_t mount = spawn_group3_object(FAMILY_A_MODE2_MOUNT_CLASS, entity, model, -1, -1, 0);
    family_a_body(body).weapon_mount = mount;
    if (record) family_a_body(body).base.secondary_count_max = guest_ref<FamilyAClassRecord>(record).mode2_count_limit;
  } else {
    mode = 0;
  }
  FamilyABody& n = family_a_body(body);
  n.base.mode = static_cast<uint32_t>(mode);
  guest_write<uint32_t>(body + static_cast<uint32_t>(offsetof(EntityBase, shield)), mode_shield_word(static_cast<uint32_t>(mode)));
  if (record) {
    n.base.class_block = record + family_a_block_offset(static_cast<uint32_t>(mode), set);
    const uint32_t bound_at = guest_ref<EntityClassBlock>(n.base.class_block).secondary_supply_max;
    const F87 bound = bound_at ? F87(guest_read<float>(bound_at)) : F87(0.0f);
    // Modes 1 and 2 fill the value to the bound; mode 0 only lowers it to the bound.
    if (mode != 0 || !(F87(n.base.secondary_supply) < bound)) n.base.secondary_supply = bound.to_float();
  }
  const bool second = (n.base.flags & FAMILY_A_FLAG_SECOND_CODES) != 0;
  uint32_t code;
  if (old == 2 && mode != 2) {
    code = second ? FAMILY_A_CODE_STATE0_SECOND : FAMILY_A_CODE_STATE0;
    n.base.flags |= ENTITY_FLAG_FAMILY_A_STATE;
  } else if (old != 2 && mode == 2) {
    code = second ? FAMILY_A_CODE_MODE2_SECOND : FAMILY_A_CODE_MODE2;
    n.base.flags &= ~ENTITY_FLAG_FAMILY_A_STATE;
  } else {
    return;
  }
  family_a_send_link(entity, body, code);
}

uint32_t family_a_get_linked(uint32_t entity) {
  const uint32_t body = live_body(entity, "family_a_get_linked");
  return body ? family_a_body(body).locked_target : 0;
}

void family_a_set_model_value(uint32_t entity, uint32_t index) {
  const uint32_t body = live_body(entity, "family_a_set_model_value");
  if (!body) return;
  if (index > 2) {
    log_line("[FAMILY_A] family_a_set_model_value: no clip %u; nothing started", index);
    return;
  }
  const uint32_t mount = family_a_body(body).weapon_mount;
  const uint32_t mount_class = mount ? handle_class(mount) : 0;
  // The shared clip of each index, by the mount's class (12, 13, or none).
  static constexpr uint32_t CLIPS[3][3] = {{0, 1, 4}, {3, 1, 2}, {0, 1, 2}};
  const uint32_t column = mount_class == FAMILY_A_MODE1_MOUNT_CLASS ? 0 : mount_class == FAMILY_A_MODE2_MOUNT_CLASS ? 1 : 2;
  const uint32_t clip = guest_read<uint32_t>(FAMILY_A_SHARED_CLIPS_ADDR + 4 * CLIPS[column][index]);
  entity_anim_start(family_a_body(body).base.model, clip, FAMILY_A_ANIM_BLEND_MS);
}

void family_a_reset_attachments(uint32_t entity, uint32_t kind) {
  const uint32_t body = live_body(entity, "family_a_reset_attachments");
  if (!body) return;
  for (uint32_t k : {0u, 3u, 4u}) {
    destroy_object(family_a_body(body).effects[k]);
    family_a_body(body).effects[k] = 0;
  }
  if (const uint32_t mount = family_a_body(body).weapon_mount) weapon_mount_stop_effects(mount);  // the mount's two node effects
  const uint32_t model = family_a_body(body).base.model;
  if (scene_instance_get_flags(model) & FAMILY_A_DRAW_TREE_FLAG) return;
  const uint32_t cls = kind == 1 ? FAMILY_A_ATTACHMENT_CLASS_1 : kind == 2 ? FAMILY_A_ATTACHMENT_CLASS_2 : 0;
  const uint32_t record = family_a_body(body).record;
  if (!cls || !record) return;
  const FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(record);
  const int32_t node_a = r.load.nodes[7], node_b = r.load.nodes[8];
  const uint32_t a = spawn_with_params(cls, model, node_a, 0, 0, 0, 0);
  family_a_body(body).effects[3] = a;
  const uint32_t b = spawn_with_params(cls, model, node_b, 0, 0, 0, 0);
  family_a_body(body).effects[4] = b;
}

void family_a_stop_motion(uint32_t entity) {
  const uint32_t body = entity ? resolve_cached(entity) : 0;
  if (!body) return;  // a stale handle does nothing
  FamilyABody& b = family_a_body(body);
  b.base.velocity = {0, 0, 0};
  b.base.angular_velocity = {0, 0, 0};
  b.base.push_ticks = 0;
  set_global_factor(0.0f);
  family_a_body(body).stop_request = 1;
}
