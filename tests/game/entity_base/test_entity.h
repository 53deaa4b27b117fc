// A test-only entity class on the entity base: its MSG_INIT stores the class block of its slot,
// runs entity_init_model and installs the routines and flags its slot's role names and the tick
// callback that runs entity_base_tick; MSG_DAMAGE and MSG_TIMER go to entity_apply_damage and
// entity_timer_damage, and a kill moves it into its death state, whose entry runs
// entity_on_state_enter; MSG_UNIT_CALLBACK hands the data to its unit's event routine. It
// records what reached it in its class fields. The unit tests and the level test share it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/control_pipelines/control_pipelines.h"
#include "game/entity_base/unit_event.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

namespace entity_test {

// The class's own fields, after the common head.
struct TestEntityBody {
  EntityBase base;
  uint32_t damage_messages;
  uint32_t kills;  // messages after which entity_apply_damage said "killed"
  float last_amount;
  uint32_t last_attacker;
  uint32_t unit_events;
  uint32_t last_event_kind;
  uint32_t last_event_source;
  uint32_t ticks;
  Vec3 aim_point;  // what a shooter's aim routine computed last
  uint32_t aim_target;
  DamagePayload last_payload;  // the last damage message's data as it arrived
  uint32_t contacts;           // MSG_CONTACT messages received
  ContactRecord last_contact;  // the last one's data
};

// The behaviour reports (MSG_BEHAVIOUR_REPORT) test entities received, in order, and a hook that
// runs inside the delivery (as an owner's handler does, before the sender's routine goes on).
struct SeenReport {
  uint32_t receiver, sender, kind, outcome, time;
};
extern std::vector<SeenReport> g_reports;
extern std::function<void(const SeenReport&)> g_on_report;
// The one-word requests (MSG_MODE_REQUEST) test entities received, in order: the item states
// that units give their entities.
struct SeenModeRequest {
  uint32_t receiver, word;
};
extern std::vector<SeenModeRequest> g_mode_requests;
// The activation and deactivation messages (MSG_ACTIVATE, MSG_DEACTIVATE) test entities
// received, in order, with their data word and length.
struct SeenActivation {
  uint32_t receiver, id, sender, data, length;
};
extern std::vector<SeenActivation> g_activations;
// The kind-switch announcements (MSG_PLAY_ACTION_ANIM) test entities received, in order.
extern std::vector<SeenActivation> g_action_anims;
constexpr uint32_t TEST_ENTITY_BODY = sizeof(TestEntityBody);
constexpr int16_t DYING_STATE = 1;

// What the objects of one class slot are: their class block, the routine words their MSG_INIT
// installs in the five slots, extra flag bits, the cue table and (optionally) a model to give
// each new object before set-up.
struct ClassRole {
  uint32_t block = 0;
  uint32_t motion = 0, after_motion = 0, flagged = 0, fire = 0, phase = 0;
  uint32_t flags = 0;
  uint32_t speech_table = 0;
  std::function<uint32_t()> make_model{};
  std::function<void(uint32_t body)> before_init{};  // what the body holds before set-up
};
void set_role(uint32_t cls, ClassRole role);
const ClassRole* role_of(uint32_t cls);
void reset_roles();

// The class handler's routine word, and the registration of the class in a slot of a registry.
uint32_t test_entity_handler_word();
void register_test_entity_class(uint32_t registry, uint32_t slot);

// Class block values (each entry of the block points to its float or word).
struct ClassValues {
  float hit_points_max = 100, hit_point_regen = 0;
  float primary_supply_max = 10, secondary_supply_max = 20, full_drive_reserve_max = 30;
  float mass = 1, collision_radius = 2;
  int32_t reference_node = 0;
  float push_limit = 5;
  float forward_speed_max = 10, lateral_speed_max = 10, base_drive_speed = 2;
  float cone_angle = 90;  // orient_value: the class cone of the aim tests
  uint32_t class_value = 0;
  uint32_t damage_effects = 0;  // a DamageEffectList, 0 = none
};
uint32_t make_class_block(const ClassValues& v);
// Writes the values through the entries `block` already has (a class's own block, whose entries
// point into its class data); an entry of 0 is left alone.
void write_class_values(uint32_t block, const ClassValues& v);
// A damage table of stages (threshold, class, count, node), each of at most 4 objects.
struct Stage {
  float threshold;
  int16_t cls, count, node;
};
uint32_t make_damage_table(const std::vector<Stage>& stages);

// The 92-byte init record of a test entity.
struct Spawn {
  Vec3 position{};
  float angles[3] = {0, 0, 0};
  float hit_points = 0;  // 0: the class maximum
  float shield = 0;
  int32_t side = 0;
  uint32_t mode = 0;
  uint32_t player_flag = 0;
  uint32_t extra = 0;
};
EntityInitRecord init_record(const Spawn& s);
uint32_t spawn_entity(uint32_t cls, const Spawn& s);

// The unit event routine the tests install in unit records: it counts the events in the owner's
// class fields and logs them.
struct DeliveredEvent {
  uint32_t owner, source, kind, value_b;
  UnitEvent event;  // the whole event (zero when the entry carried none)
  uint32_t due_ms;  // the entry's due time (its argument when handed on at once)
  uint32_t entry_kind;  // the entry's kind word
};
extern std::vector<DeliveredEvent> g_unit_events;
uint32_t unit_event_routine_word();

// Call logs of the recording slot routines (motion, after, flagged, fire, phase 0 / phase 1).
extern std::vector<std::string> g_slot_calls;
uint32_t recording_slot_word(const char* which);  // "motion", "after", "flagged", "fire"
uint32_t recording_phase_word();

TestEntityBody& test_body(uint32_t handle);

}  // namespace entity_test
