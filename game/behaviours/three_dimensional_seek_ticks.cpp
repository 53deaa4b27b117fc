// Behaviour 1: the per-tick steering of the three states, the arrival test and the side-step
// weave (shared with the driver, class 0, on its own body layout).
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

using namespace steer;

// The three state ticks share one routine that tests for arrival first and otherwise sets the
// owner's drive for its state. Turning in, the owner moves slowly until heading and pitch line up;
// running out, it drives straight until it has room to turn; both then request state 2. While the
// unit is engaged and far from its destination, a weave adds sideways drive, switching at random
// times between none, plus and minus. The weave reaches its mode and end time through layout
// offsets, which lets two body types use the same functions.
const WeaveLayout BEHAVIOUR1_WEAVE{offsetof(Behaviour1Body, weave_mode), offsetof(Behaviour1Body, next_weave_ms),
                                   B1_WEAVE_SPELL_BASE_MS, B1_WEAVE_SPELL_SPAN_MS};
const WeaveLayout BEHAVIOUR0_WEAVE{offsetof(Behaviour0Body, weave_mode), offsetof(Behaviour0Body, next_weave_ms),
                                   B0_WEAVE_SPELL_BASE_MS, B0_WEAVE_SPELL_SPAN_MS};

namespace {

// Both bodies begin with the head and hold the speed fraction at +0x18.
constexpr uint32_t WEAVE_SPEED_OFFSET = 0x18;
// The weave reads the speed at this fixed offset in either body, so moving the field in one of
// them must fail the build.
static_assert(offsetof(Behaviour1Body, speed_fraction) == WEAVE_SPEED_OFFSET);
static_assert(offsetof(Behaviour0Body, speed_fraction) == WEAVE_SPEED_OFFSET);

// With r from 0 to 99, modes 0 to 2 always change: from mode 0, 61 rolls give 1 and 39 give 2. An
// unknown mode restarts with 34, 33 and 33 rolls for 1, 2 and 0.
uint32_t next_mode(uint32_t mode, uint32_t r) {
  switch (mode) {
    case 0: return r <= 60 ? 1 : 2;
    case 1: return r <= 60 ? 2 : 0;
    case 2: return r <= 60 ? 1 : 0;
    default: return r <= 33 ? 1 : r <= 66 ? 2 : 0;
  }
}

enum class Seek { TurnIn, RunOut, Approach };

void seek_tick(uint32_t header, uint32_t body, uint32_t now, Seek state) {
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  const uint32_t owner_handle = guest_ref<Behaviour1Body>(body).head.owner;
  const uint32_t owner = resolve_handle(owner_handle);
  if (!owner) return;
  const uint32_t unit = actor_info_record(owner_handle, owner);
  if (!unit) return;
  // Refreshed on every tick, before the arrival test; the weave condition at the end reads this
  // value.
  guest_ref<Behaviour1Body>(body).engaged = unit_process_commands(unit);
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(sizeof(Vec3));
  // Four floats: own heading and pitch, then the wanted heading and pitch.
  const uint32_t angles = frame.alloc(16);
  if (!angles) return;
  Vec3 to = sub(guest_ref<Behaviour1Body>(body).destination, guest_ref<EntityBase>(owner).position);
  const F87 distance = normalize(to);
  guest_write(d, to);
  // An arrival reports the end of the behaviour, so nothing of the body or owner is touched after
  // it.
  if (behaviour1_check_arrival(self, body, distance.to_float())) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  const Behaviour1Body& b = guest_ref<Behaviour1Body>(body);
  // The base speed as a share of the top speed: 5 against 20 gives a forward drive of 0.25.
  const F87 least = class_f32(e, &EntityClassBlock::base_drive_speed) / class_f32(e, &EntityClassBlock::forward_speed_max);
  if (state == Seek::RunOut) {
    const F87 turn_rate = class_f32(e, &EntityClassBlock::yaw_rate_max);
    const F87 pitch_rate = class_f32(e, &EntityClassBlock::turn_rate_limit);
    const F87 slower = turn_rate < pitch_rate ? turn_rate : pitch_rate;
    // Distance covered at base speed during a full turn on the slower axis. With a turn angle of
    // 6, a rate of 2 and a speed of 5, that is 3 seconds and 15 units.
    const F87 run_out = F87(K_FULL_TURN_ANGLE()) * class_f32(e, &EntityClassBlock::base_drive_speed) / slower;
    if (distance < run_out) {
      e.angular_demand.x = e.angular_demand.y = 0.0f;
      e.drive_forward = 1.0f;
      e.full_drive = 0.0f;
    } else {
      // Far enough out to turn round: only the state change is requested, and the controls keep
      // their values.
      behaviour_request_state(header, 2);
    }
  } else {
    mat3_to_euler_b(owner + offsetof(EntityBase, orientation), angles, angles + 4);
    dir_to_angles(d, angles + 8, angles + 12);
    const uint32_t a = steer_heading(owner, guest_read<float>(angles), guest_read<float>(angles + 8));
    // Both calls are made before the results are combined, so pitch is steered even while the
    // heading is still off.
    const uint32_t c = steer_pitch(owner, guest_read<float>(angles + 4), guest_read<float>(angles + 12));
    if (a && c) {
      e.drive_forward = b.speed_fraction;
      if (state == Seek::TurnIn) {
        behaviour_request_state(header, 2);
        return;  // no weave on the tick that aligns
      }
    } else {
      // Stays at the slow drive until aligned, which keeps the turn tight.
      e.drive_forward = least.to_float();
    }
  }
  if (b.engaged && distance > F87(K_WEAVE_MIN_DISTANCE())) behaviour_weave_step(body, now, BEHAVIOUR1_WEAVE);
}

}  // namespace

// Chooses the next mode and how long it lasts. Going straight takes its length from
// random_command_a for the owner's unit; a side mode takes base plus a remainder, so base 500 and
// span 1000 give 500 to 1499 ms.
void behaviour_pick_weave(uint32_t body, uint32_t now, uint32_t r, const WeaveLayout& layout) {
  const uint32_t mode = next_mode(guest_read<uint32_t>(body + layout.mode_offset), r);
  guest_write<uint32_t>(body + layout.mode_offset, mode);
  uint32_t spell;
  if (mode == 0) {
    const uint32_t owner_handle = guest_read<BehaviourHead>(body).owner;
    const uint32_t owner = resolve_handle(owner_handle);
    spell = static_cast<uint32_t>(
        math87::x87_to_int_trunc(F87(random_command_a(owner ? actor_info_record(owner_handle, owner) : 0))));
  } else {
    spell = layout.spell_base_ms + random_int() % layout.spell_span_ms;
  }
  guest_write<uint32_t>(body + layout.next_offset, now + spell);
}

void behaviour_apply_weave(uint32_t body, const WeaveLayout& layout) {
  if (!body) return;
  const uint32_t owner = resolve_handle(guest_read<BehaviourHead>(body).owner);
  if (!owner) return;
  const F87 speed = F87(guest_read<float>(body + WEAVE_SPEED_OFFSET));
  float& side = guest_ref<EntityBase>(owner).drive_lateral;
  switch (guest_read<uint32_t>(body + layout.mode_offset)) {
    case 0: side = 0.0f; break;
    case 1: side = speed.to_float(); break;
    case 2: side = (F87(K_FLOAT_MINUS_ONE()) * speed).to_float(); break;
    // An unknown mode leaves the sideways drive as it was.
    default: break;
  }
}

void behaviour_weave_step(uint32_t body, uint32_t now, const WeaveLayout& layout) {
  // A new mode is rolled only once the end time has passed, but the drive is written again on
  // every step.
  if (guest_read<uint32_t>(body + layout.next_offset) < now) behaviour_pick_weave(body, now, random_int() % 100, layout);
  behaviour_apply_weave(body, layout);
}

uint32_t behaviour1_check_arrival(uint32_t self, uint32_t body, float distance) {
  const Behaviour1Body& b = guest_ref<Behaviour1Body>(body);
  const uint32_t owner = resolve_handle(b.head.owner);
  if (!owner) return 0;
  EntityBase& e = guest_ref<EntityBase>(owner);
  const F87 size = class_f32(e, &EntityClassBlock::collision_radius);
  const F87 stop = F87(K_STOP_TIME_BIAS()) * class_f32(e, &EntityClassBlock::forward_speed_max);
  // Takes the larger of stopping distance and body size, then doubles it: a stop of 10 and a size
  // of 3 count as arrived below 20.
  const F87 reach = stop > size ? stop : size;
  if (!(F87(distance) < F87(2.0f) * reach)) return 0;
  e.angular_demand.x = e.angular_demand.y = 0.0f;
  // The owner is left driving forward, not stopped, and the controls are set before the report
  // goes out.
  e.drive_forward = b.speed_fraction;
  clssys_update_link(self, body, 0, 1, 1);
  return 1;
}

void behaviour1_tick_turn_in(uint32_t header, uint32_t body, uint32_t now) { seek_tick(header, body, now, Seek::TurnIn); }
void behaviour1_tick_run_out(uint32_t header, uint32_t body, uint32_t now) { seek_tick(header, body, now, Seek::RunOut); }
void behaviour1_tick_approach(uint32_t header, uint32_t body, uint32_t now) {
  seek_tick(header, body, now, Seek::Approach);
}
