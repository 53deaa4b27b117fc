// Behaviours: the records of the behaviour classes of object group 10 that steer an entity to a
// point: the steering engine (class 10) with its weighted steering terms and its target
// history, and the arriving mover (class 16). Offsets are from the start of the instance body
// (or of the creation record); the head of every body and record is BehaviourHead.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/behaviours.h"

// ---------------------------------------------------------------- shared
// One weighted steering term of the steering engine.
struct SteeringTerm {
  uint32_t active;  // non-zero: the term takes part in the sum
  float weight;
  Vec3 force;        // written by the term routine
  uint32_t routine;  // routine word, called with `handle`; non-zero result: the force is used
  uint32_t handle;   // the behaviour's own ObjectHandle
};
static_assert(sizeof(SteeringTerm) == 28);
static_assert(offsetof(SteeringTerm, force) == 0x08 && offsetof(SteeringTerm, routine) == 0x14);
static_assert(offsetof(SteeringTerm, handle) == 0x18);

constexpr uint32_t SAMPLE_KIND_SCALAR = 0;
constexpr uint32_t SAMPLE_KIND_VEC3 = 1;

// A ring of recent samples with their exponentially weighted average (newest weighs 1, each
// older one `decay` times the next newer one).
struct SampleHistory {
  uint32_t kind;  // SAMPLE_KIND_
  float decay;
  float window_seconds;
  uint32_t capacity;       // sample places in the buffer
  uint32_t window_length;  // samples averaged, 1..capacity
  uint32_t write_index;    // place of the newest sample
  uint32_t filled;         // samples stored so far
  uint32_t vec_samples;    // guest address of capacity x Vec3 (kind 1), else 0
  Vec3 vec_average;
  uint32_t scalar_samples;  // guest address of capacity x f32 (kind 0), else 0
  float scalar_average;
};
static_assert(sizeof(SampleHistory) == 52);
static_assert(offsetof(SampleHistory, window_length) == 0x10 && offsetof(SampleHistory, filled) == 0x18);
static_assert(offsetof(SampleHistory, vec_samples) == 0x1C && offsetof(SampleHistory, vec_average) == 0x20);
static_assert(offsetof(SampleHistory, scalar_samples) == 0x2C && offsetof(SampleHistory, scalar_average) == 0x30);

// ---------------------------------------------------------------- class 10: steering engine
// Behaviour10Flags.
constexpr uint32_t B10_FLEE = 0x1;
constexpr uint32_t B10_ARRIVE = 0x2;
constexpr uint32_t B10_STOP = 0x4;
constexpr uint32_t B10_KEEP_ALIVE = 0x8;
constexpr uint32_t B10_PASS_CHECK = 0x10;
constexpr uint32_t B10_SMOOTH_TARGET = 0x20;
constexpr uint32_t B10_BOOST = 0x40;
constexpr uint32_t B10_WORLD_MARGIN = 0x80;
constexpr uint32_t B10_NO_ARRIVAL_CHECK = 0x100;
constexpr uint32_t B10_AVOID_BRAKE = 0x400;
constexpr uint32_t B10_PROBE_BLOCKED = 0x800;

constexpr uint32_t B10_TERMS = 4;
constexpr uint32_t B10_HISTORY_CAPACITY = 90;

struct Behaviour10Body {
  BehaviourHead head;
  SteeringTerm terms[B10_TERMS];  // 0 seek, 1 avoidance, 2 and 3 stay zero
  uint32_t flags;                 // B10_
  Vec3 target;
  Vec3 previous_target;  // the target as it stood at the previous update
  float arrival_radius;
  float max_speed;  // bound of the owner's forward control
  Vec3 pass_vector;
  uint32_t braking;  // the stop-at-target braking phase has begun
  uint32_t arrived;  // the target has been reported as reached
  SampleHistory history;
  uint8_t reserved[B10_HISTORY_CAPACITY * 12];  // no routine of the class uses it
  uint32_t probe_interval_ms;
  uint32_t next_probe_ms;
  uint32_t last_clear_ms;
  uint32_t blocked_after_ms;
  uint32_t blocked;
};
static_assert(sizeof(Behaviour10Body) == 1328);
static_assert(offsetof(Behaviour10Body, terms) == 0x08 && offsetof(Behaviour10Body, flags) == 0x78);
static_assert(offsetof(Behaviour10Body, target) == 0x7C && offsetof(Behaviour10Body, previous_target) == 0x88);
static_assert(offsetof(Behaviour10Body, arrival_radius) == 0x94 && offsetof(Behaviour10Body, max_speed) == 0x98);
static_assert(offsetof(Behaviour10Body, pass_vector) == 0x9C && offsetof(Behaviour10Body, braking) == 0xA8);
static_assert(offsetof(Behaviour10Body, arrived) == 0xAC && offsetof(Behaviour10Body, history) == 0xB0);
static_assert(offsetof(Behaviour10Body, reserved) == 0xE4 && offsetof(Behaviour10Body, probe_interval_ms) == 0x51C);
static_assert(offsetof(Behaviour10Body, next_probe_ms) == 0x520 && offsetof(Behaviour10Body, last_clear_ms) == 0x524);
static_assert(offsetof(Behaviour10Body, blocked_after_ms) == 0x528 && offsetof(Behaviour10Body, blocked) == 0x52C);

struct Behaviour10InitRecord {
  BehaviourHead head;
  float seek_weight;   // raised to the least seek weight
  float avoid_weight;  // the avoidance term exists only above zero
  uint32_t reserved_10;
  uint32_t reserved_14;
  uint32_t flags;
  Vec3 target;
  float arrival_radius;
  float max_speed;
  Vec3 pass_vector;
  float history_seconds;
  float history_decay;
};
static_assert(sizeof(Behaviour10InitRecord) == 68);
static_assert(offsetof(Behaviour10InitRecord, seek_weight) == 0x08 && offsetof(Behaviour10InitRecord, flags) == 0x18);
static_assert(offsetof(Behaviour10InitRecord, target) == 0x1C && offsetof(Behaviour10InitRecord, arrival_radius) == 0x28);
static_assert(offsetof(Behaviour10InitRecord, max_speed) == 0x2C && offsetof(Behaviour10InitRecord, pass_vector) == 0x30);
static_assert(offsetof(Behaviour10InitRecord, history_seconds) == 0x3C);
static_assert(offsetof(Behaviour10InitRecord, history_decay) == 0x40);

// ---------------------------------------------------------------- class 16: arrive at a point
constexpr uint32_t B16_KEEP_ALIVE = 0x8;

struct Behaviour16InitRecord {
  BehaviourHead head;
  uint32_t flags;  // B16_KEEP_ALIVE; no other bit is read
  Vec3 target;
  float max_speed_factor;  // cap of the speed, in units of the class's vertical speed limit
};
static_assert(sizeof(Behaviour16InitRecord) == 28);
static_assert(offsetof(Behaviour16InitRecord, target) == 0x0C);
static_assert(offsetof(Behaviour16InitRecord, max_speed_factor) == 0x18);

struct Behaviour16Body {
  Behaviour16InitRecord record;
  uint32_t hold;     // while non-zero the arrival test ignores the distance (nothing sets it)
  uint32_t arrived;  // 1 from a successful arrival test until one fails
};
static_assert(sizeof(Behaviour16Body) == 36);
static_assert(offsetof(Behaviour16Body, hold) == 0x1C && offsetof(Behaviour16Body, arrived) == 0x20);

// ---------------------------------------------------------------- class 13: follow a moving target
constexpr uint32_t B13_OFFSET_ROTATES = 0x1000;  // the offset turns with the target

struct Behaviour13Body {
  BehaviourHead head;
  uint32_t child;         // the steering engine that does the moves (0 = none)
  uint32_t follow_flags;  // the child's B10_ flags plus B13_OFFSET_ROTATES
  uint32_t target;        // the object followed
  Vec3 offset;            // aim offset from the target's position
};
static_assert(sizeof(Behaviour13Body) == 32);
static_assert(offsetof(Behaviour13Body, child) == 0x08 && offsetof(Behaviour13Body, follow_flags) == 0x0C && offsetof(Behaviour13Body, offset) == 0x14);

struct Behaviour13InitRecord {
  BehaviourHead head;
  float seek_weight;  // this and the next three words go to the child unchanged
  float avoid_weight;
  uint32_t child_word_10;
  uint32_t child_word_14;
  uint32_t flags;  // becomes follow_flags
  uint32_t target;
  Vec3 offset;
  float arrival_radius;
  float max_speed;
  float history_seconds;
  float history_decay;
};
static_assert(sizeof(Behaviour13InitRecord) == 60);
static_assert(offsetof(Behaviour13InitRecord, target) == 0x1C && offsetof(Behaviour13InitRecord, offset) == 0x20);
static_assert(offsetof(Behaviour13InitRecord, arrival_radius) == 0x2C);
static_assert(offsetof(Behaviour13InitRecord, history_decay) == 0x38);

// ---------------------------------------------------------------- class 14: path following
// The path a follower moves along (also: PathRecord): it lies at body +0xD0 of the object that
// holds it. Its points are of this layout, not the path resource type's.
struct FollowPathPoint {  // also: PathPoint
  Vec3 position;
  uint8_t unused[16];
  float segment_length;  // to the next point (to point 0 after the last of a closed path)
};
static_assert(sizeof(FollowPathPoint) == 32);
static_assert(offsetof(FollowPathPoint, segment_length) == 0x1C);

struct FollowPathRecord {  // also: PathRecord
  int32_t point_count;
  uint32_t word_04;
  uint32_t points;  // guest address of point_count FollowPathPoint records
  uint32_t words_0c[10];
  float pass_distance;  // length of the pass vector given to the child
};
static_assert(sizeof(FollowPathRecord) == 0x38);
static_assert(offsetof(FollowPathRecord, points) == 0x08 && offsetof(FollowPathRecord, pass_distance) == 0x34);

// Behaviour14Flags; every bit also reaches the child as its B10_ flags.
constexpr uint32_t B14_CLOSED_PATH = 0x2000;
constexpr uint32_t B14_PING_PONG = 0x4000;
constexpr uint32_t B14_ROTATE_WITH_REFERENCE = 0x8000;

struct Behaviour14InitRecord {
  BehaviourHead head;
  float seek_weight;  // this and the next three words go to the child unchanged
  float avoid_weight;
  uint32_t child_word_10;
  uint32_t child_word_14;
  uint32_t flags;
  uint32_t path;          // guest address of the FollowPathRecord
  int32_t start_index;    // -1: the segment nearest to the owner
  int32_t steps;          // -1: as many as the path allows
  int32_t direction;      // +1 forward, -1 backward
  float arrival_radius;
  float max_speed;
  uint32_t unused_34;
  uint32_t reference;  // entity the points are relative to, 0 = world coordinates
};
static_assert(sizeof(Behaviour14InitRecord) == 60);
static_assert(offsetof(Behaviour14InitRecord, path) == 0x1C && offsetof(Behaviour14InitRecord, direction) == 0x28);
static_assert(offsetof(Behaviour14InitRecord, max_speed) == 0x30 && offsetof(Behaviour14InitRecord, reference) == 0x38);

struct Behaviour14Body {
  BehaviourHead head;
  uint32_t child;  // the steering engine doing the moves; 0 in a new slot and after a destroy
  uint32_t flags;
  uint32_t path;
  int32_t start_index;
  int32_t leg_steps;   // moves of one leg
  int32_t steps_left;  // moves still to be started; -1 unlimited
  int32_t direction;
  uint32_t final_arrive;  // record flags & B10_ARRIVE: given on the final move only
  uint32_t final_stop;    // record flags & B10_STOP: likewise
  int32_t current_index;  // the point the current move starts from
  uint32_t finished;
  uint32_t behind_start;  // the owner lies before the start segment in the direction of travel
  float seek_weight;
  float avoid_weight;
  uint32_t child_word_10;
  uint32_t child_word_14;
  float arrival_radius;
  float max_speed;
  uint32_t reference;
};
static_assert(sizeof(Behaviour14Body) == 84);
static_assert(offsetof(Behaviour14Body, child) == 0x08 && offsetof(Behaviour14Body, leg_steps) == 0x18 && offsetof(Behaviour14Body, final_arrive) == 0x24);
static_assert(offsetof(Behaviour14Body, current_index) == 0x2C && offsetof(Behaviour14Body, behind_start) == 0x34);
static_assert(offsetof(Behaviour14Body, seek_weight) == 0x38 && offsetof(Behaviour14Body, reference) == 0x50);

// ---------------------------------------------------------------- classes 3 and 2: facing
// The bodies are copies of their creation records.
struct Behaviour3Body {
  BehaviourHead head;
  uint32_t target;  // the object to face
};
static_assert(sizeof(Behaviour3Body) == 12);

struct Behaviour2Body {
  BehaviourHead head;
  Vec3 facing;  // the direction to face, compared as it is with the owner's unit forward vector
};
static_assert(sizeof(Behaviour2Body) == 20);
static_assert(offsetof(Behaviour2Body, facing) == 0x08);

// ---------------------------------------------------------------- class 15: hold on an anchor
constexpr uint32_t B15_FLAG_ALWAYS = 0x8;  // set by the set-up; read by nothing

struct Behaviour15Body {
  BehaviourHead head;
  uint32_t child;   // a behaviour working for this one, destroyed with it (nothing sets one yet)
  uint32_t flags;   // the record's, with B15_FLAG_ALWAYS
  uint32_t anchor;  // the object that carries the point
  Vec3 offset;      // the point in the anchor's frame
};
static_assert(sizeof(Behaviour15Body) == 32);
static_assert(offsetof(Behaviour15Body, child) == 0x08 && offsetof(Behaviour15Body, offset) == 0x14);

struct Behaviour15InitRecord {
  BehaviourHead head;
  uint8_t unread_08[16];
  uint32_t flags;
  uint32_t anchor;
  Vec3 offset;
  float unread_2c;  // feeds nothing that is stored
};
static_assert(sizeof(Behaviour15InitRecord) == 0x30);
static_assert(offsetof(Behaviour15InitRecord, flags) == 0x18 && offsetof(Behaviour15InitRecord, offset) == 0x20);

// ---------------------------------------------------------------- class 7: timed control pulse
// Behaviour7Body; the creation record has the same layout and is copied whole.
constexpr uint32_t B7_FORWARD = 0x1;       // forward +1
constexpr uint32_t B7_BACKWARD = 0x2;      // forward -1 (when B7_FORWARD is clear)
constexpr uint32_t B7_SIDE_PLUS = 0x4;     // side at the upper clamp value
constexpr uint32_t B7_SIDE_MINUS = 0x8;    // side at the lower clamp value (when B7_SIDE_PLUS is clear)

struct Behaviour7Body {
  BehaviourHead head;
  Vec3 direction;  // whose headings are used when mode is 0
  uint32_t mode;   // B7_ bits; 0 selects the heading form
};
static_assert(sizeof(Behaviour7Body) == 24);
static_assert(offsetof(Behaviour7Body, direction) == 0x08 && offsetof(Behaviour7Body, mode) == 0x14);

// ---------------------------------------------------------------- class 5: side-steps facing a target
// The creation record; the body holds face_target and side_amount the other way round.
struct Behaviour5InitRecord {
  BehaviourHead head;  // the unit code passes report_to 0
  uint32_t face_target;
  float side_amount;     // magnitude of the side control value
  uint32_t pattern_set;  // B5_PATTERNS_
};
static_assert(sizeof(Behaviour5InitRecord) == 20);
static_assert(offsetof(Behaviour5InitRecord, face_target) == 0x08);
static_assert(offsetof(Behaviour5InitRecord, side_amount) == 0x0C && offsetof(Behaviour5InitRecord, pattern_set) == 0x10);

struct Behaviour5Body {
  BehaviourHead head;
  float side_amount;
  uint32_t face_target;
  uint32_t pattern_set;
  uint32_t step;     // index of the next entry of the current sequence
  uint32_t pattern;  // current sequence, 1..8
};
static_assert(sizeof(Behaviour5Body) == 28);
static_assert(offsetof(Behaviour5Body, side_amount) == 0x08 && offsetof(Behaviour5Body, face_target) == 0x0C);
static_assert(offsetof(Behaviour5Body, pattern_set) == 0x10 && offsetof(Behaviour5Body, step) == 0x14);
static_assert(offsetof(Behaviour5Body, pattern) == 0x18);

// ---------------------------------------------------------------- class 9: stepping aside from a close unit
// The creation record; the body holds threat and side_speed the other way round.
struct Behaviour9InitRecord {
  BehaviourHead head;  // the unit code passes report_to 0
  float side_speed;
  uint32_t threat;  // ObjectHandle of the unit to step aside from and to face
};
static_assert(sizeof(Behaviour9InitRecord) == 16);
static_assert(offsetof(Behaviour9InitRecord, side_speed) == 0x08 && offsetof(Behaviour9InitRecord, threat) == 0x0C);

struct Behaviour9Body {
  BehaviourHead head;
  uint32_t threat;
  float side_speed;  // side control of the side goals; control argument of the forward controller
  Vec3 goal;         // the goal point chosen last
  int32_t side;      // B9_SIDE_: which of the three goals was chosen
};
static_assert(sizeof(Behaviour9Body) == 32);
static_assert(offsetof(Behaviour9Body, threat) == 0x08 && offsetof(Behaviour9Body, side_speed) == 0x0C);
static_assert(offsetof(Behaviour9Body, goal) == 0x10 && offsetof(Behaviour9Body, side) == 0x1C);

// ---------------------------------------------------------------- class 6: wandering turns
// The creation record is the BehaviourHead alone.
struct Behaviour6Body {
  BehaviourHead head;  // report_to is kept but never used
  uint32_t step;       // index of the next step of the current pattern
  uint32_t pattern;    // current turn pattern, 1..6
};
static_assert(sizeof(Behaviour6Body) == 16);
static_assert(offsetof(Behaviour6Body, step) == 0x08 && offsetof(Behaviour6Body, pattern) == 0x0C);

// ---------------------------------------------------------------- classes 8 and 4: following through a driver
// Their creation records are the bodies' first 16 and 28 bytes.
struct Behaviour8Body {
  BehaviourHead head;
  uint32_t target;  // the object followed
  float stand_off;  // the goal's distance from the target; the owner is stopped within it
  Vec3 last_goal;   // the goal last handed to the driver; FLT_MAX in each component after set-up
  uint32_t child;   // the driver (class 0)
};
static_assert(sizeof(Behaviour8Body) == 32);
static_assert(offsetof(Behaviour8Body, target) == 0x08 && offsetof(Behaviour8Body, stand_off) == 0x0C);
static_assert(offsetof(Behaviour8Body, last_goal) == 0x10 && offsetof(Behaviour8Body, child) == 0x1C);
constexpr uint32_t BEHAVIOUR8_RECORD_SIZE = 16;

struct Behaviour4Body {
  BehaviourHead head;
  uint32_t target;
  Vec3 offset;     // of the goal from the target's position
  uint32_t local;  // non-zero: the offset is in the target's frame, else in world axes
  Vec3 last_goal;
  uint32_t child;
};
static_assert(sizeof(Behaviour4Body) == 44);
static_assert(offsetof(Behaviour4Body, target) == 0x08 && offsetof(Behaviour4Body, offset) == 0x0C);
static_assert(offsetof(Behaviour4Body, local) == 0x18 && offsetof(Behaviour4Body, last_goal) == 0x1C);
static_assert(offsetof(Behaviour4Body, child) == 0x28);
constexpr uint32_t BEHAVIOUR4_RECORD_SIZE = 28;

// ---------------------------------------------------------------- class 11: turning to face
// Behaviour11Flags, in the order they are tested.
constexpr uint32_t B11_FACE_DESIRED = 0x10;        // the owner's desired direction
constexpr uint32_t B11_FACE_VELOCITY = 0x20;       // along the owner's velocity
constexpr uint32_t B11_FACE_TARGET_HEADING = 0x4;  // the way the target faces, not towards it
constexpr uint32_t B11_FACE_VECTOR = 0x2;          // without a target: along `vector`, not towards `point`
constexpr uint32_t B11_FACE_AWAY = 0x8;            // the opposite way
constexpr uint32_t B11_KEEP = 0x1;                 // stay after the success report

struct Behaviour11Body {
  BehaviourHead head;
  uint32_t face_flags;
  uint32_t reserved_0c;
  uint32_t reported;  // the success report has been sent for the current alignment
  uint32_t target;
  Vec3 point;
  Vec3 vector;
  uint32_t saved_flags;  // face_flags as behaviour11_set_target found them
};
static_assert(sizeof(Behaviour11Body) == 52);
static_assert(offsetof(Behaviour11Body, reported) == 0x10 && offsetof(Behaviour11Body, point) == 0x18);
static_assert(offsetof(Behaviour11Body, vector) == 0x24 && offsetof(Behaviour11Body, saved_flags) == 0x30);

struct Behaviour11InitRecord {
  BehaviourHead head;
  uint32_t face_flags;
  uint32_t unread_0c;
  uint32_t target;
  Vec3 point;
  Vec3 vector;
};
static_assert(sizeof(Behaviour11InitRecord) == 44);
static_assert(offsetof(Behaviour11InitRecord, target) == 0x10 && offsetof(Behaviour11InitRecord, vector) == 0x20);

// ---------------------------------------------------------------- class 1: seeking in three dimensions
// Weave modes of classes 1 and 0: 0 no side control, 1 side control at the speed fraction, 2 at
// K_FLOAT_MINUS_ONE times it; any other value: not drawn yet.
struct Behaviour1Body {
  BehaviourHead head;
  float reserved_08;
  Vec3 destination;
  float speed_fraction;  // cruise forward control and weave magnitude
  uint32_t engaged;      // the owner's unit is engaged (refreshed every tick)
  uint32_t weave_mode;
  uint32_t next_weave_ms;  // message-clock time after which the next weave mode is drawn
};
static_assert(sizeof(Behaviour1Body) == 40);
static_assert(offsetof(Behaviour1Body, destination) == 0x0C && offsetof(Behaviour1Body, speed_fraction) == 0x18);
static_assert(offsetof(Behaviour1Body, engaged) == 0x1C && offsetof(Behaviour1Body, next_weave_ms) == 0x24);

struct Behaviour1InitRecord {
  BehaviourHead head;
  Vec3 destination;
  float speed_fraction;  // clamped at set-up
  uint32_t engaged;
  uint32_t weave_mode;
  uint32_t next_weave_ms;
};
static_assert(sizeof(Behaviour1InitRecord) == 36);
static_assert(offsetof(Behaviour1InitRecord, speed_fraction) == 0x14 && offsetof(Behaviour1InitRecord, next_weave_ms) == 0x20);

// ---------------------------------------------------------------- class 0: driving to a point
struct Behaviour0Body {
  BehaviourHead head;
  float entry_speed;  // forward control while turning in state 0
  Vec3 destination;   // its height is ignored by the direction tests
  float speed_fraction;
  float arrive_factor;  // times the class size: the destination counts as reached within it
  uint32_t engaged;     // refreshed in the drive state only
  uint32_t weave_mode;
  uint32_t next_weave_ms;
};
static_assert(sizeof(Behaviour0Body) == 44);
static_assert(offsetof(Behaviour0Body, destination) == 0x0C && offsetof(Behaviour0Body, speed_fraction) == 0x18);
static_assert(offsetof(Behaviour0Body, engaged) == 0x20 && offsetof(Behaviour0Body, weave_mode) == 0x24);
static_assert(offsetof(Behaviour0Body, next_weave_ms) == 0x28);

struct Behaviour0InitRecord {
  BehaviourHead head;
  Vec3 destination;
  float speed_fraction;  // copied unchanged
  float arrive_factor;   // copied unchanged
  uint32_t engaged;
  uint32_t weave_mode;
  uint32_t next_weave_ms;
};
static_assert(sizeof(Behaviour0InitRecord) == 40);
static_assert(offsetof(Behaviour0InitRecord, arrive_factor) == 0x18 && offsetof(Behaviour0InitRecord, next_weave_ms) == 0x24);
