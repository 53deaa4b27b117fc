// Unit record actions: apply a unit template, set or clear the command lock or the command set-up
// flag, or give an order, on the unit record of one entity or of every unit a spawner has made.
#include "game/entity_base/entity_services.h"
#include "game/entity_base/unit_template.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/group5_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

namespace {
ActorInfoRecord& unit(uint32_t record) { return guest_ref<ActorInfoRecord>(record); }
uint32_t flag_word(uint32_t record) { return record + static_cast<uint32_t>(offsetof(ActorInfoRecord, flags)); }

// Sets or clears one flag of the unit records the action names; done unless the walk waits.
void set_unit_flag(uint32_t handle, uint32_t body, uint32_t mask) {
  const ParamActionBody a = param_action(body);
  const UnitWalk walk = action_walk_units(action_owned_or_self(a.head.target_a), a.head.target_a,
                                          [&](uint32_t record, uint32_t, uint32_t) { set_or_clear_bits(flag_word(record), mask, a.param); });
  if (walk != UnitWalk::waiting) action_set_done(handle);
}

// An order to one unit whose order object is alive or not: the object itself, or for a player
// object the entity it controls, or for a large object the object it holds.
void give_order(uint32_t record, const UnitOrderActionBody& a) {
  ActorInfoRecord& r = unit(record);
  if (is_object_alive(a.order_object)) {
    r.fixed_target = a.order_object;
    r.options = a.order_word;
    r.target_class_slot = a.order_param;
    if (handle_group(a.order_object) == PLAYER_GROUP) {
      unit(record).fixed_target = action_controlled_entity(a.order_object);
    } else if (handle_group(a.order_object) == GROUP5 && handle_class(a.order_object) == G5_LARGE_CLASS) {
      if (const uint32_t large = resolve_handle(a.order_object))
        unit(record).fixed_target = guest_ref<LargeObject>(large).linked_object;
    }
  } else if (a.order_param >= 0) {
    r.options = a.order_word;
    r.fixed_target = 0;
    r.target_class_slot = a.order_param;
  } else {
    r.fixed_target = a.order_object;
    r.options = 0;
    r.target_class_slot = a.order_param;
  }
}
}  // namespace

uint32_t action_owned_or_self(uint32_t target_a) {
  return handle_class(target_a) == ENTITY_OWNER_CLASS ? handle_field_d0(target_a) : target_a;
}

void action19_init_fields(uint32_t body) { param_action(body).param = static_cast<uint32_t>(-1); }

void action19_execute(uint32_t handle, uint32_t body) {
  const ParamActionBody a = param_action(body);
  const int32_t templ = static_cast<int32_t>(a.param);
  const UnitWalk walk = action_walk_units(action_owned_or_self(a.head.target_a), a.head.target_a,
                                          [&](uint32_t record, uint32_t, uint32_t) {
                                            if (templ >= 0) apply_unit_template(record, a.param);
                                          });
  // The target lists are rebuilt once: after an entity's template, or after a spawner's walk
  // even when there was no template to apply.
  if ((walk == UnitWalk::entity && templ >= 0) || walk == UnitWalk::spawner) request_target_rebuild();
  if (walk != UnitWalk::waiting) action_set_done(handle);
}

void action18_execute(uint32_t handle, uint32_t body) { set_unit_flag(handle, body, UNIT_FLAG_COMMAND_LOCK); }
void action16_execute(uint32_t handle, uint32_t body) { set_unit_flag(handle, body, UNIT_FLAG_COMMAND_MODE); }

void action15_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  const uint32_t order_object = load_object_record(stream);
  uint32_t word = 0;
  stream_take_u32(stream, word);
  int32_t param = -1;
  if (class_version >= 2) {
    uint32_t v = 0;
    stream_take_u32(stream, v);
    param = static_cast<int32_t>(v);
  }
  // The nested record may have moved the pool: the body is looked up again.
  if (const uint32_t body = resolve_handle(handle)) {
    UnitOrderActionBody& a = guest_ref<UnitOrderActionBody>(body);
    a.order_object = order_object;
    a.order_word = word;
    if (class_version >= 2) a.order_param = param;
  }
}

void action15_init_fields(uint32_t body) { guest_ref<UnitOrderActionBody>(body).order_param = -1; }

void action15_execute(uint32_t handle, uint32_t body) {
  const UnitOrderActionBody a = guest_read<UnitOrderActionBody>(body);
  if (!a.head.target_a) return;
  const uint32_t t = action_owned_or_self(a.head.target_a);
  const UnitWalk walk = action_walk_units(t, a.head.target_a, [&](uint32_t record, uint32_t, uint32_t) {
    // Only an entity's order is cleared by the clear bit; a spawner's units get it as an order word.
    if (handle_group(t) == ENTITY_GROUP && (a.order_word & ORDER_WORD_CLEAR)) {
      ActorInfoRecord& r = unit(record);
      r.target = r.fixed_target = r.options = 0;
      r.target_class_slot = 0;
      return;
    }
    give_order(record, a);
  });
  if (walk != UnitWalk::waiting) action_set_done(handle);
}
