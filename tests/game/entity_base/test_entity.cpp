/*
 * Drives a test entity whose set-up is looked up by class slot in a role map, and records what
 * reaches it. The role must be in the map before the object is created: MSG_INIT copies the role's
 * words into the body, so a later set_role does not touch bodies already set up. Damage, contacts
 * and unit events are counted in the body's own fields, while reports, requests and routine calls
 * are appended to global logs that keep their order across objects. Class blocks, damage tables
 * and init records are built in guest memory, since the entity routines read them there.
 */
#include "tests/game/entity_base/test_entity.h"

#include <cstring>
#include <map>

#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

namespace entity_test {

std::vector<DeliveredEvent> g_unit_events;
std::vector<std::string> g_slot_calls;
std::vector<SeenReport> g_reports;
std::vector<SeenModeRequest> g_mode_requests;
std::vector<SeenActivation> g_activations;
std::vector<SeenActivation> g_action_anims;
std::function<void(const SeenReport&)> g_on_report;

namespace {

// Built at the first call, so it does not depend on the initialisation order of globals. Map nodes
// stay in place, so a pointer from role_of outlives the adding of other slots, but not
// reset_roles.
std::map<uint32_t, ClassRole>& roles() {
  static std::map<uint32_t, ClassRole> r;
  return r;
}

InstanceHeader& header(uint32_t record) { return guest_ref<InstanceHeader>(record); }

uint32_t test_entity_handler(uint32_t record, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                             uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t handle = header(record).handle;
  const ClassRole* role = role_of(handle_class(handle));
  switch (m.id) {
    case MSG_INIT: {
      // Without a role or init data the body is left as it came, and the answer is still 1.
      if (!role || !data) return 1;
      EntityBase& e = guest_ref<EntityBase>(body);
      e.class_block = role->block;
      if (role->make_model) e.model = role->make_model();
      // Runs after the block and the model are stored, so it can replace either before
      // entity_init_model sees the body.
      if (role->before_init) role->before_init(body);
      entity_init_model(handle, body, data);
      EntityBase& b = guest_ref<EntityBase>(body);
      b.motion_routine = role->motion;
      b.after_motion_routine = role->after_motion;
      b.flagged_routine = role->flagged;
      b.fire_routine = role->fire;
      b.phase_routine = role->phase;
      // Or-ed in, so flag bits that set-up left in the body stay. The routine slots above are
      // overwritten instead, with 0 where the role names none.
      b.flags |= role->flags;
      b.speech_table = role->speech_table;
      header(record).tick = entity_tick_callback_routine_word();
      return 1;
    }
    case MSG_DAMAGE: {
      // Once the entity is in its death state further hits are not recorded: damage_messages,
      // kills and the last payload keep their values.
      if (state == static_cast<uint32_t>(DYING_STATE)) return 1;
      TestEntityBody& t = guest_ref<TestEntityBody>(body);
      t.damage_messages += 1;
      // Copied before entity_apply_damage runs, so the fields show the message as it came in,
      // whatever the call does to its data.
      t.last_amount = guest_read<float>(data + 8);
      t.last_attacker = guest_read<uint32_t>(data + 4);
      t.last_payload = guest_read<DamagePayload>(data);
      if (entity_apply_damage(handle, body, data)) {
        // The call may have destroyed the entity, so the body is looked up again by handle instead
        // of through t; when that gives 0, no kill is counted.
        const uint32_t b = resolve_cached(handle);
        if (b) guest_ref<TestEntityBody>(b).kills += 1;
        // A kill that also destroyed the entity leaves no state to change.
        if (const uint32_t r = b ? handle_record(handle) : 0) {
          // Only asks for the change: next_state and the pending flag go together, and the death
          // work waits for MSG_STATE_ENTER.
          header(r).next_state = DYING_STATE;
          header(r).flags |= INSTANCE_STATE_PENDING;
        }
      }
      return 1;
    }
    case MSG_CONTACT: {
      TestEntityBody& t = guest_ref<TestEntityBody>(body);
      t.contacts += 1;
      // A contact of another length, or without data, is counted but leaves last_contact at the
      // previous record.
      if (data && m.length == sizeof(ContactRecord)) t.last_contact = guest_read<ContactRecord>(data);
      return 1;
    }
    case MSG_TIMER: entity_timer_damage(handle, body); return 1;
    case MSG_STATE_ENTER:
      if (state == static_cast<uint32_t>(DYING_STATE)) entity_on_state_enter(handle, body, 0, 1);
      return 1;
    // The one branch that passes on another routine's result; deliver_unit_event is reached this
    // way when a test has installed it in the unit record.
    case MSG_UNIT_CALLBACK: return call_instance_callback(actor_info_record(handle, body), body, data);
    case MSG_MODE_REQUEST:
      if (data && m.length >= 4) g_mode_requests.push_back({handle, guest_read<uint32_t>(data)});
      return 1;
    case MSG_ACTIVATE:
    case MSG_DEACTIVATE: g_activations.push_back({handle, m.id, m.sender, data, m.length}); return 1;
    case MSG_PLAY_ACTION_ANIM: g_action_anims.push_back({handle, m.id, m.sender, data, m.length}); return 1;
    case MSG_BEHAVIOUR_REPORT: {
      // A report without data is still logged, with kind and outcome 0.
      const BehaviourReport r = data ? guest_read<BehaviourReport>(data) : BehaviourReport{};
      g_reports.push_back({handle, m.sender, r.kind, r.outcome, m.time});
      // The hook finds the report already in the log. Its argument refers into g_reports, so a
      // hook that sets off another report must copy what it needs first.
      if (g_on_report) g_on_report(g_reports.back());
      return 1;
    }
    default: return 1;
  }
}

uint32_t deliver_unit_event(uint32_t record, uint32_t body, uint32_t entry) {
  const TimedEntry t = guest_read<TimedEntry>(entry);
  // An entry that carries no event gives a zeroed one, which is still logged and counted as kind
  // 0.
  const UnitEvent e = t.event ? guest_read<UnitEvent>(t.event) : UnitEvent{};
  g_unit_events.push_back({guest_ref<ActorInfoRecord>(record).owner, t.source, e.kind, e.value_b, e, t.due_ms, t.kind});
  TestEntityBody& b = guest_ref<TestEntityBody>(body);
  b.unit_events += 1;
  b.last_event_kind = e.kind;
  b.last_event_source = t.source;
  return 1;
}

void slot_motion(uint32_t) { g_slot_calls.push_back("motion"); }
void slot_after(uint32_t) { g_slot_calls.push_back("after"); }
void slot_flagged(uint32_t) { g_slot_calls.push_back("flagged"); }
void slot_fire(uint32_t) { g_slot_calls.push_back("fire"); }
void slot_phase(uint32_t, uint32_t phase) { g_slot_calls.push_back(phase ? "phase1" : "phase0"); }

}  // namespace

// These give the routine_word functions used below; a host function needs such a word before it
// can be stored in a guest slot.
GUEST_ROUTINE_SYNTHETIC(test_entity_handler, cdecl);
GUEST_ROUTINE_SYNTHETIC(deliver_unit_event, cdecl);
GUEST_ROUTINE_SYNTHETIC(slot_motion, cdecl);
GUEST_ROUTINE_SYNTHETIC(slot_after, cdecl);
GUEST_ROUTINE_SYNTHETIC(slot_flagged, cdecl);
GUEST_ROUTINE_SYNTHETIC(slot_fire, cdecl);
GUEST_ROUTINE_SYNTHETIC(slot_phase, cdecl);

void set_role(uint32_t cls, ClassRole role) { roles()[cls] = std::move(role); }
const ClassRole* role_of(uint32_t cls) {
  // Looked up with find, since indexing the map would add an empty role and make an unknown slot
  // look configured.
  auto it = roles().find(cls);
  return it == roles().end() ? nullptr : &it->second;
}
void reset_roles() { roles().clear(); }

uint32_t test_entity_handler_word() { return test_entity_handler_routine_word(); }

void register_test_entity_class(uint32_t registry, uint32_t slot) {
  ClassTraits traits;
  traits.body_size = TEST_ENTITY_BODY;
  traits.handler = test_entity_handler_word();
  traits.stream_load = guest_addr::entity_base_load;
  traits.visit = entity_visit_routine_word();
  register_class(registry, slot, class_descriptor_storage(2, slot), traits);
}

namespace {
// The value entries of ClassValues, in the order make_class_block gives them their slots.
template <typename Visit>
void for_each_value_entry(const ClassValues& v, Visit&& visit) {
  using C = EntityClassBlock;
  // Both the layout and the writing of a block walk this list, so a new value needs one line here.
  // Some names differ between the sides: mass goes through motion_params and cone_angle through
  // orient_value.
  visit(&C::hit_points_max, v.hit_points_max);
  visit(&C::hit_point_regen, v.hit_point_regen);
  visit(&C::primary_supply_max, v.primary_supply_max);
  visit(&C::secondary_supply_max, v.secondary_supply_max);
  visit(&C::full_drive_reserve_max, v.full_drive_reserve_max);
  visit(&C::motion_params, v.mass);
  visit(&C::collision_radius, v.collision_radius);
  visit(&C::reference_node, v.reference_node);
  visit(&C::push_limit, v.push_limit);
  visit(&C::forward_speed_max, v.forward_speed_max);
  visit(&C::lateral_speed_max, v.lateral_speed_max);
  visit(&C::base_drive_speed, v.base_drive_speed);
  visit(&C::orient_value, v.cone_angle);
  visit(&C::class_value, v.class_value);
}
}  // namespace

uint32_t make_class_block(const ClassValues& v) {
  constexpr uint32_t VALUES = sizeof(EntityClassBlock);
  // One zeroed allocation holds the block and room for 64 value words behind it. The 14 entries
  // take the first 56 bytes: hit_points_max at block + VALUES, class_value at block + VALUES + 52.
  const uint32_t block = crt_calloc(1, VALUES + 64 * 4);
  uint32_t next = block + VALUES;
  // This pass only hands out addresses; write_class_values needs them in place, as it skips
  // entries that are 0.
  for_each_value_entry(v, [&](uint32_t EntityClassBlock::*field, auto) {
    guest_ref<EntityClassBlock>(block).*field = next;
    next += 4;
  });
  write_class_values(block, v);
  // These two fields hold their word directly instead of the address of one, so they are outside
  // the value list and write_class_values never changes them.
  guest_ref<EntityClassBlock>(block).actor_info_word = 1;
  guest_ref<EntityClassBlock>(block).damage_effects = v.damage_effects;
  return block;
}

void write_class_values(uint32_t block, const ClassValues& v) {
  for_each_value_entry(v, [&](uint32_t EntityClassBlock::*field, auto value) {
    // The bits stored follow the type of the ClassValues member, such as int32_t for
    // reference_node and float for mass, so changing a member's type changes what guest code
    // reads.
    if (const uint32_t at = guest_ref<EntityClassBlock>(block).*field) guest_write(at, value);
  });
}

uint32_t make_damage_table(const std::vector<Stage>& stages) {
  const uint32_t t = crt_calloc(1, sizeof(DamageEffectList));
  DamageEffectList& l = guest_ref<DamageEffectList>(t);
  l.entry_count = static_cast<int32_t>(stages.size());
  for (size_t i = 0; i < stages.size() && i < 10; ++i)
    l.entries[i] = DamageEffectEntry{stages[i].threshold, stages[i].cls, stages[i].count, stages[i].node, 0};
  return t;
}

EntityInitRecord init_record(const Spawn& s) {
  // Zeroed first, so fields that Spawn has no value for reach set-up as 0.
  EntityInitRecord r{};
  r.position = s.position;
  std::memcpy(r.angles, s.angles, sizeof r.angles);
  r.hit_points = s.hit_points;
  r.shield = s.shield;
  r.side = s.side;
  r.mode = s.mode;
  r.player_flag = s.player_flag;
  r.extra = s.extra;
  return r;
}

uint32_t spawn_entity(uint32_t cls, const Spawn& s) {
  GuestStackFrame frame;
  // The record lives in this call's guest stack frame, so the handler has to take what it needs
  // during create_object. If the frame has no room, the result is handle 0 and nothing is created.
  const uint32_t r = frame.alloc(sizeof(EntityInitRecord));
  if (!r) return 0;
  guest_write(r, init_record(s));
  return create_object(2, cls, r, sizeof(EntityInitRecord));
}

uint32_t unit_event_routine_word() { return deliver_unit_event_routine_word(); }

uint32_t recording_slot_word(const char* which) {
  const std::string w = which;
  if (w == "motion") return slot_motion_routine_word();
  if (w == "after") return slot_after_routine_word();
  if (w == "flagged") return slot_flagged_routine_word();
  // Any name but the three above gives the fire routine. The phase routine has its own function
  // because it takes a second argument.
  return slot_fire_routine_word();
}
uint32_t recording_phase_word() { return slot_phase_routine_word(); }

// Resolves the handle anew at each call without checking the result, so the entity must still
// exist; do not keep the reference past its destruction.
TestEntityBody& test_body(uint32_t handle) { return guest_ref<TestEntityBody>(resolve_handle(handle)); }

}  // namespace entity_test
