// Pattern anchors and pattern moves
//
// Each pattern kind has an anchor: a point list made at level start with eight fixed points.
// A unit's pattern slot turns those points by the slot's rotation (kind 0: one fixed angle and
// two random ones drawn per point) about the anchor's position, and a pattern move sends the
// unit to the turned point of its slot's current step, lifted by twice its class size. The pass
// order sends a unit through its target to a point beyond it; the offset move follows the target
// at a fixed offset; the mode routines choose between them by the unit routine's mode value and,
// for the pattern move, by how fast the target is going.
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "sdk/crt/crt_text.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
PatternAnchor& anchor(uint32_t kind) {
  return guest_ref<PatternAnchor>(PATTERN_ANCHORS_ADDR + kind * sizeof(PatternAnchor));
}

constexpr uint32_t FLAG_NO_ORDERS = 0x40;
constexpr uint32_t STATUS_ORDERED = 0x2;
constexpr uint32_t STATUS_MODE_BLOCKED = 0x20001;
constexpr uint32_t MOVE_FLAGS_ISSUED = 0xF0, INSTALLER_ISSUED = 0x1;
constexpr uint32_t ORDER_MODE_MOVE = 6;
constexpr uint32_t PASS_RANDOM_RANGE = 300, PASS_NEAR = 600, PASS_FAR = 900;
constexpr Vec3 OFFSET_MOVE_POINT{0.0f, 0.0f, 150.0f};

// The eight anchor points of each kind, in the order they are added.
constexpr Vec3 ANCHOR_POINTS[PATTERN_KINDS][PATTERN_STEPS] = {
    {{1400.0f, -4.0f, -820.0f}, {80.0f, 2.0f, 120.0f}, {-1500.0f, 4.0f, 450.0f}, {-20.0f, -4.0f, -100.0f},
     {1300.0f, -2.0f, 650.0f}, {-400.0f, 4.0f, -1200.0f}, {200.0f, 0.0f, 1300.0f}, {-100.0f, -2.0f, 0.0f}},
    {{-600.0f, -4.0f, 400.0f}, {-100.0f, 2.0f, -100.0f}, {800.0f, 4.0f, 480.0f}, {-135.0f, -4.0f, 82.0f},
     {-557.0f, -2.0f, -750.0f}, {-166.0f, 4.0f, -92.0f}, {592.0f, 0.0f, -650.0f}, {53.0f, -2.0f, 160.0f}},
    {{997.0f, -4.0f, -510.0f}, {-200.0f, 4.0f, 0.0f}, {1130.0f, 2.0f, 725.0f}, {-100.0f, -2.0f, -200.0f},
     {-488.0f, -4.0f, 976.0f}, {200.0f, -2.0f, -952.0f}, {103.0f, 0.0f, 120.0f}, {-983.0f, -2.0f, 100.0f}},
};

void create_anchor(uint32_t kind) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  const uint32_t point = frame.alloc(sizeof(Vec3));
  if (!record || !point) return;
  std::memset(g2h(record), 0, sizeof(WorldObjectInitRecord));
  crt_strncpy(record, PATTERN_ANCHOR_NAME_ADDRS[kind], 64);
  mat3_identity(record + offsetof(WorldObjectInitRecord, orientation));
  const uint32_t handle = create_object(WORLD_GROUP, POINT_LIST_CLASS, record, sizeof(WorldObjectInitRecord));
  anchor(kind).handle = handle;
  if (!handle) return;
  for (const Vec3& p : ANCHOR_POINTS[kind]) {
    guest_write(point, p);
    world14_add_point(handle, point);
  }
  std::memset(g2h(PATTERN_EXTRA_WORDS_ADDRS[kind]), 0, PATTERN_EXTRA_WORDS * 4);
  static constexpr uint32_t counts[PATTERN_KINDS] = {PATTERN_SLOT_COUNTS_0_ADDR, PATTERN_SLOT_COUNTS_1_ADDR,
                                                     PATTERN_SLOT_COUNTS_2_ADDR};
  std::memset(g2h(counts[kind]), 0, PATTERN_SLOTS * 4);
  anchor(kind).created = 1;
}

// The pattern move of kind k for a live target (the unit's slot kept or picked anew).
void pattern_move_of(uint32_t unit, uint32_t body, uint32_t target, uint32_t kind) {
  if (!unit || !target) return;
  if (!pattern_step_next(unit)) {
    if (kind == 0) pick_least_used(unit);
    else if (kind == 1) pick_least_used_1(unit);
    else pick_least_used_2(unit);
  }
  const int32_t index = rec(unit).usage_index;
  if (index < 0) return;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(sizeof(Vec3));
  if (!p || !pattern_point(static_cast<int32_t>(kind), index, rec(unit).pattern_step, p)) return;
  Vec3 v = guest_read<Vec3>(p);
  v.y = (F87(v.y) + F87(2.0f) * entity_class_size(body)).to_float();
  guest_write(p, v);
  unit_issue_move(unit, body, target, p);
}

using Worker = void (*)(uint32_t unit, uint32_t body, uint32_t target);

// The target-resolving wrappers: the owner's body, the target (linked object or assigned
// target), its life test and the wrapper's own condition, then the worker.
enum class Source { linked, assigned };
enum class Needs { pattern, offset, pass };

void resolve_and_run(uint32_t unit, Source source, Needs needs, Worker worker) {
  if (!unit) return;
  const uint32_t owner = rec(unit).owner;
  const uint32_t body = resolve_handle(owner);
  if (!body) return;
  const uint32_t target = source == Source::linked ? linked_object_lookup(owner, body) : rec(unit).fixed_target;
  if (!is_object_alive(target)) return;
  const uint32_t a = rec(unit).flags, b = rec(unit).status;
  if (needs == Needs::pattern && ((a & FLAG_NO_ORDERS) || (b & UNIT_STATUS_MOVING))) return;
  if (needs == Needs::offset && !target) return;
  if (needs == Needs::pass && (b & UNIT_STATUS_MOVING)) return;
  worker(unit, body, target);
}

void offset_move(uint32_t unit, uint32_t body, uint32_t target) {
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(sizeof(Vec3));
  if (!p) return;
  guest_write(p, OFFSET_MOVE_POINT);
  unit_issue_move(unit, body, target, p);
}

// The mode routine over one target source: mode 1 the offset move, 2 the pass, 3 a pattern
// move whose kind follows the target's group and speed.
void move_by_mode(uint32_t unit, uint32_t target, float mode, Source source) {
  if (!is_object_alive(target) || (rec(unit).status & STATUS_MODE_BLOCKED)) return;
  if (!actor_def_invoke(unit, ORDER_MODE_MOVE)) return;
  const bool linked = source == Source::linked;
  switch (static_cast<int32_t>(mode)) {
    case 1:
      linked ? offset_move_linked(unit) : offset_move_assigned(unit);
      return;
    case 2:
      linked ? pass_move_linked(unit) : pass_move_assigned(unit);
      return;
    case 3: break;
    default: return;
  }
  uint32_t kind = 0;
  const uint32_t group = handle_group(target);
  if (group == ENTITY_GROUP) {
    const uint32_t t = resolve_handle(target);
    const Vec3 v = t ? guest_ref<EntityBase>(t).velocity : Vec3{};
    const F87 s = F87(v.x) * F87(v.x) + F87(v.y) * F87(v.y) + F87(v.z) * F87(v.z);
    kind = s > F87(K_PATTERN_SPEED_FAST_SQ()) ? 2 : s > F87(K_PATTERN_SPEED_MEDIUM_SQ()) ? 1 : 0;
  } else if (group != GROUP5) {
    return;
  }
  static constexpr void (*by_linked[PATTERN_KINDS])(uint32_t) = {pattern_move_linked_0, pattern_move_linked_1,
                                                                 pattern_move_linked_2};
  static constexpr void (*by_assigned[PATTERN_KINDS])(uint32_t) = {pattern_move_assigned_0, pattern_move_assigned_1,
                                                                   pattern_move_assigned_2};
  (linked ? by_linked : by_assigned)[kind](unit);
}

}  // namespace

void level_setup_coordinates() {
  for (uint32_t kind = 0; kind < PATTERN_KINDS; ++kind)
    if (!anchor(kind).created) create_anchor(kind);
}

int32_t pattern_point(int32_t kind, int32_t index, int32_t step, uint32_t out) {
  if (index < 0 || step < 0 || kind < 0 || kind >= static_cast<int32_t>(PATTERN_KINDS)) return 0;
  if (index >= static_cast<int32_t>(PATTERN_SLOTS) || step >= static_cast<int32_t>(PATTERN_STEPS)) return 0;
  const uint32_t handle = anchor(static_cast<uint32_t>(kind)).handle;
  if (!handle) return 0;
  const uint32_t angles = PATTERN_ROTATIONS_ADDR + static_cast<uint32_t>(kind) * PATTERN_ROTATIONS_KIND_BYTES +
                          static_cast<uint32_t>(index) * sizeof(Vec3);
  Vec3 turn = guest_read<Vec3>(angles);
  if (kind == 0) {
    turn.y = (random_float_b() * F87(K_PATTERN_RANDOM_ANGLE_SCALE())).to_float();
    turn.z = (random_float_b() * F87(K_PATTERN_RANDOM_ANGLE_SCALE())).to_float();
  }
  // The anchor's body and its points, kept within the list's point count (an anchor is made
  // with its eight points, but a list that lost them must not be read past its end).
  const uint32_t body = resolve_handle(handle);
  const uint32_t points = handle_field_d0_ptr(handle);
  if (!body || !points) return 0;
  if (step >= guest_read<int32_t>(points + PATH_POINT_COUNT_OFFSET)) return 0;
  const uint32_t array = guest_read<uint32_t>(points + PATH_POINT_ARRAY_OFFSET);
  if (!array) return 0;
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(Mat3));
  if (!r) return 0;
  mat3_from_euler(r, turn.x, turn.y, turn.z);
  mat43_transform_point(out, r, array + static_cast<uint32_t>(step) * PATH_POINT_BYTES,
                        body + offsetof(WorldObjectHead, position));
  return 1;
}

void unit_issue_move(uint32_t unit, uint32_t body, uint32_t target, uint32_t point) {
  if (!unit || !target || (rec(unit).flags & FLAG_NO_ORDERS)) return;
  ActorInfoRecord& r = rec(unit);
  r.movement_flags |= MOVE_FLAGS_ISSUED;
  r.installer_flags |= INSTALLER_ISSUED;
  r.status = (r.status & ~UNIT_STATUS_NO_PLACED_GOAL) | STATUS_ORDERED;
  const uint32_t owner = r.owner;
  unit_order_point_a(owner, body, point, 1);
  unit_order_behaviour13(owner, body, target, point);
  rec(unit).move_order_word = 0;
  if (body && guest_ref<EntityBase>(body).behaviour_handles[0])
    locked_or32(guest_field(unit, &ActorInfoRecord::status), UNIT_STATUS_MOVING);
}

void pattern_move_0(uint32_t unit, uint32_t body, uint32_t target) { pattern_move_of(unit, body, target, 0); }
void pattern_move_1(uint32_t unit, uint32_t body, uint32_t target) { pattern_move_of(unit, body, target, 1); }
void pattern_move_2(uint32_t unit, uint32_t body, uint32_t target) { pattern_move_of(unit, body, target, 2); }

void pass_beyond_target(uint32_t unit, uint32_t body, uint32_t target) {
  if (!unit || !target || (rec(unit).flags & FLAG_NO_ORDERS) || !body) return;
  const uint32_t r = random_int() % PASS_RANDOM_RANGE;
  const uint32_t reach = (object_class_value(target) ? PASS_NEAR : PASS_FAR) + r;
  GuestStackFrame frame;
  const uint32_t t = frame.alloc(sizeof(Vec3)), d = frame.alloc(sizeof(Vec3));
  if (!t || !d) return;
  object_get_position(target, t);
  vec3_sub_normalize(d, t, guest_field(body, &EntityBase::position));
  const Vec3 tp = guest_read<Vec3>(t), dir = guest_read<Vec3>(d);
  const F87 far = F87(static_cast<int32_t>(reach));
  rec(unit).placement_point = Vec3{(F87(tp.x) + F87(dir.x) * far).to_float(),
                                   (F87(tp.y) + F87(dir.y) * F87(K_PASS_VERTICAL_SCALE())).to_float(),
                                   (F87(tp.z) + F87(dir.z) * far).to_float()};
  unit_issue_move(unit, body, target, guest_field(unit, &ActorInfoRecord::placement_point));
}

void pattern_move_linked_0(uint32_t unit) { resolve_and_run(unit, Source::linked, Needs::pattern, pattern_move_0); }
void pattern_move_linked_1(uint32_t unit) { resolve_and_run(unit, Source::linked, Needs::pattern, pattern_move_1); }
void pattern_move_linked_2(uint32_t unit) { resolve_and_run(unit, Source::linked, Needs::pattern, pattern_move_2); }
void pattern_move_assigned_0(uint32_t unit) { resolve_and_run(unit, Source::assigned, Needs::pattern, pattern_move_0); }
void pattern_move_assigned_1(uint32_t unit) { resolve_and_run(unit, Source::assigned, Needs::pattern, pattern_move_1); }
void pattern_move_assigned_2(uint32_t unit) { resolve_and_run(unit, Source::assigned, Needs::pattern, pattern_move_2); }
void offset_move_linked(uint32_t unit) { resolve_and_run(unit, Source::linked, Needs::offset, offset_move); }
void offset_move_assigned(uint32_t unit) { resolve_and_run(unit, Source::assigned, Needs::offset, offset_move); }
void pass_move_linked(uint32_t unit) { resolve_and_run(unit, Source::linked, Needs::pass, pass_beyond_target); }
void pass_move_assigned(uint32_t unit) { resolve_and_run(unit, Source::assigned, Needs::pass, pass_beyond_target); }

void unit_move_by_mode_assigned(uint32_t unit, uint32_t, float mode) {
  if (!unit) return;
  move_by_mode(unit, rec(unit).fixed_target, mode, Source::assigned);
}

void unit_move_by_mode_linked(uint32_t unit, uint32_t body, float mode) {
  if (!unit) return;
  move_by_mode(unit, linked_object_lookup(rec(unit).owner, body), mode, Source::linked);
}
