// Collision effects entry
//
// One contact of an entity's sphere sweep made into game effects, graded by how head-on the hit
// was and how far the speed exceeded a threshold: feedback to the player's camera, a push back,
// impact objects, damage to the owner of what was hit, damage to the entity itself and a sound cue.
#include "game/entity_base/collision_effects.h"

#include <bit>
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/resource_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"

namespace {

// Grades one contact by the cosine between the motion and the line from the sweep's start to the
// contact. Camera feedback and the push come first and do not depend on the impact threshold;
// effects and damage need a speed above it. Two separate ramps over the same cosine give the
// factors for the damage to the other object and to the entity itself, and both amounts grow with
// the excess speed and the entity's own mass. One payload on the guest stack serves both damage
// messages in turn. The guest entry at the end only unpacks the stack arguments.
F87 cos_of(float degrees) { return cos87(F87(K_DEG_TO_RAD()) * F87(degrees)); }

// The ramp of a factor over the cosine c: whole above the full cosine, falling linearly to
// nothing at the zero cosine.
F87 ramp(F87 c, F87 full, F87 none, F87 whole) {
  // With full 0.9 and none 0.5, a cosine of 0.7 gives 0.2 / 0.4 = 0.5. If both bounds are equal,
  // one of the two tests returns first, so the division is never reached with a zero divisor.
  if (c > full) return whole;
  if (!(c > none)) return F87(0.0f);
  return (c - none) / (full - none);
}

F87 damage_amount(F87 factor, F87 excess, F87 mass) {
  // Linear in each input: twice the excess speed gives twice the damage.
  return F87(K_TXR_TIME_SCALE()) * (factor * (excess * (F87(K_COLLISION_MASS_FACTOR()) * mass)));
}

}  // namespace

void motion_collision_effects(uint32_t handle, uint32_t query, uint32_t velocity) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const SphereSweepQuery q = guest_read<SphereSweepQuery>(query);
  const F87 speed(vec3_length(velocity));
  const uint32_t other = scene_instance_get_user_word(q.hit_handle);
  const EntityBase& e0 = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(e0.class_block);
  const uint32_t class_value = cb.class_value ? guest_read<uint32_t>(cb.class_value) : 0;
  const F87 zero(K_FLOAT_ZERO());
  F87 v = zero;
  if (class_value) {
    const Mat3& o = e0.orientation;
    // The motion's component along the second column of the orientation. With an identity
    // orientation this is direction.y, so straight down gives -1. Without a class value v stays
    // zero and the descent tests below are not applied.
    v = F87(((F87(o.m[0][1]) * F87(q.direction.x) + F87(o.m[1][1]) * F87(q.direction.y)) +
             F87(o.m[2][1]) * F87(q.direction.z))
                .to_float());
  }
  GuestStackFrame frame;
  const uint32_t payload = frame.alloc<DamagePayload>();
  const uint32_t d_addr = frame.alloc<Vec3>();
  if (!payload || !d_addr) return;
  {
    // These fields hold for both damage messages; the amount and the hit instance are filled in
    // before each send.
    DamagePayload& p = guest_ref<DamagePayload>(payload);
    p.flags = COLLISION_DAMAGE_KIND;
    p.attacker = handle;
    p.hit_point = q.contact;
  }
  guest_write(d_addr, Vec3{(F87(q.contact.x) - F87(q.start.x)).to_float(), (F87(q.contact.y) - F87(q.start.y)).to_float(),
                           (F87(q.contact.z) - F87(q.start.z)).to_float()});
  vec3_normalize(d_addr);
  const Vec3 d = guest_read<Vec3>(d_addr);
  // For a unit direction this is 1 when the contact lies dead ahead and 0 when it lies to the
  // side. Start (0,0,0) and contact (3,0,4) give d = (0.6, 0, 0.8), so motion along z gives 0.8.
  const F87 c(((F87(q.direction.x) * F87(d.x) + F87(q.direction.y) * F87(d.y)) + F87(q.direction.z) * F87(d.z)).to_float());
  F87 f = ramp(c, cos_of(IMPACT_ANGLE_FULL()), cos_of(IMPACT_ANGLE_ZERO()), F87(1.0f));
  const uint32_t flags = e0.flags;
  const bool player = flags & ENTITY_FLAG_PLAYER;
  // Hostile: a player's entity against an entity of another side.
  uint32_t hostile = 0;
  // Stays 0 when the hit instance has no owner, or when the owner no longer resolves or is not in
  // the entity group.
  if (player && other) {
    const uint32_t other_body = resolve_cached(other);
    if (other_body && handle_group(other) == ENTITY_GROUP)
      hostile = gameplay_calls().relation_of(guest_ref<EntityBase>(body).side,
                                             guest_ref<EntityBase>(other_body).side) ? 1 : 0;
  }
  // Feedback through the player's camera controller.
  if (player && script_switch_word(SCRIPT_SWITCH_NO_COLLISION_FEEDBACK) == 0 && !hostile) {
    // Player 0 receives the feedback if the handle word in its body names this entity; otherwise,
    // also when player 0 has no object, it goes to player 1.
    uint32_t controlled = 0;
    if (const uint32_t p0 = player_object_handle(0))
      if (const uint32_t pb = resolve_cached(p0)) controlled = guest_read<uint32_t>(pb + 0x44);
    const uint32_t index = handle == controlled ? 0 : 1;
    // At most one of the two messages is sent, and angle A is tested first.
    if (c > cos_of(FEEDBACK_ANGLE_A())) camera_send_1005(player_object_handle(index), 0, IMPACT_FEEDBACK_FILTER);
    else if (c > cos_of(FEEDBACK_ANGLE_B())) camera_send_1005(player_object_handle(index), 1, IMPACT_FEEDBACK_FILTER);
  }
  // The push back from the contact, never vertical, lasting three ticks.
  if (speed > F87(K_COLLISION_PUSH_MIN_SPEED()) && guest_ref<EntityBase>(body).push_ticks == 0) {
    // The negative sign turns the push away from the contact: s = -5 with d = (0.6, 0, 0.8) gives
    // (-3, 0, -4) before the clamp.
    const F87 s((F87(K_FLOAT_MINUS_ONE()) * (F87(K_COLLISION_PUSH_SPEED_SCALE()) * speed)).to_float());
    EntityBase& e = guest_ref<EntityBase>(body);
    e.push = Vec3{(s * F87(d.x)).to_float(), (s * F87(d.y)).to_float(), (s * F87(d.z)).to_float()};
    const float limit = guest_read<float>(cb.push_limit);
    vec3_clamp(body + offsetof(EntityBase, push), -limit, limit);
    e.push.y = 0.0f;
    e.push_ticks = COLLISION_PUSH_TICKS;
  }
  const F87 excess = speed - F87(IMPACT_MIN_SPEED());
  // From here on the contact must exceed the minimum impact speed; slower ones end with at most
  // feedback and a push.
  if (excess < F87(K_FLOAT_EPSILON())) return;
  // A value of v below this means motion down the entity's own second axis. For an angle of 60
  // degrees the bound would be -0.5, so v = -0.8 counts as a descent.
  const F87 descent = -cos_of(DESCENT_ANGLE());
  if (handle_group(other) == GROUP5 && class_value) {
    if (v < descent) f = F87(0.0f);
  } else if (hostile) {
    f = f * F87(HOSTILE_IMPACT_SCALE());
  } else if (player) {
    // The player's factor replaces the ramp's result instead of scaling it, so for this case the
    // angle of the hit no longer affects the damage to the other object.
    f = F87(PLAYER_IMPACT_FACTOR);
  }
  const uint32_t inst = scene_instance_resolve(q.hit_handle);
  const uint32_t categories = inst ? guest_ref<SceneInstance>(inst).category_mask & 0xFF : 0;
  if (inst) {
    // Both exits also skip the entity's own damage and the sound, while feedback and push have
    // already been applied.
    if (categories & SCENE_CATEGORY_NO_EFFECTS) return;
    const uint32_t owner = guest_ref<SceneInstance>(inst).user_word;
    if (handle_group(owner) == WORLD_GROUP && handle_class(owner) == COLLISION_EXEMPT_WORLD_SLOT) return;
  }
  const uint32_t contact = payload + offsetof(DamagePayload, hit_point);
  const uint32_t orientation = body + offsetof(EntityBase, orientation);
  // The spawn parameter is an integer word, so the float travels as its bit pattern: 1.0 is passed
  // as 0x3F800000.
  const uint32_t excess_bits = std::bit_cast<uint32_t>(excess.to_float());
  if (excess > F87(IMPACT_EFFECT_MIN_EXCESS()) && (categories & SCENE_CATEGORY_IMPACT_EFFECT) &&
      current_catalogue_index() != CATALOGUE_ENTRY_NO_GROUND_EFFECTS)
    spawn_with_params(IMPACT_EFFECT_CLASS, 0, -1, excess_bits, contact, orientation, 0);
  if (hostile && player_count() < 2) spawn_with_params(HOSTILE_MARKER_CLASS, 0, -1, excess_bits, contact, orientation, 0);
  const F87 mass(guest_read<float>(cb.motion_params));
  if (f > zero && other) {
    DamagePayload& p = guest_ref<DamagePayload>(payload);
    p.amount = damage_amount(f, excess, mass).to_float();
    p.hit_instance = q.hit_handle;
    send_message(MSG_DAMAGE, handle, other, payload, sizeof(DamagePayload));
  }
  // The entity's own damage has its own pair of angles and starts afresh from the cosine, so the
  // scaling applied to f does not carry over.
  F87 g = ramp(c, cos_of(SELF_ANGLE_FULL()), cos_of(SELF_ANGLE_ZERO()), F87(K_FLOAT_ONE()));
  // A descent spares the entity its own damage whatever it landed on, whereas the earlier test
  // cancels the other's damage only for GROUP5.
  if (class_value && v < descent) return;
  if (!(g > zero)) return;
  // Exactly one case applies. A hit on an owned object that is neither in GROUP5 nor hostile keeps
  // the ramp's value unchanged.
  if (!other) g = F87(MINOR_FACTOR()) * g;
  else if (handle_group(other) == GROUP5) g = g + g;
  else if (hostile) g = F87(SELF_HOSTILE_SCALE()) * g;
  {
    // Overwrites the amount and instance of the first message; the instance is now the entity's
    // own model, while attacker and hit point stay.
    DamagePayload& p = guest_ref<DamagePayload>(payload);
    p.amount = damage_amount(g, excess, mass).to_float();
    p.hit_instance = guest_ref<EntityBase>(body).model;
  }
  // The other object is the sender here, and its handle is 0 when the hit instance has no owner.
  send_message(MSG_DAMAGE, other, handle, payload, sizeof(DamagePayload));
  // The damage may have destroyed the entity.
  const uint32_t still = resolve_cached(handle);
  if (!still) return;
  // The payload now holds the entity's own damage, so that amount decides the sound, and only for
  // a player's entity.
  if (F87(guest_ref<DamagePayload>(payload).amount) > F87(DAMAGE_SOUND_MIN()) && player)
    sound_cue_trigger_random(handle, still, COLLISION_SOUND_CUE);
}

// The guest entry: the query lies by value on the guest stack after the handle, the velocity
// pointer after it; the caller removes the 28 words.
static void motion_collision_effects_entry() {
  GuestRegisters& r = guest_regs();
  const uint32_t handle = guest_read<uint32_t>(r.esp + 4);
  const uint32_t query = r.esp + 8;
  const uint32_t velocity = guest_read<uint32_t>(r.esp + 8 + sizeof(SphereSweepQuery));
  motion_collision_effects(handle, query, velocity);
  // Drops only the return address, leaving the arguments for the caller to remove.
  guest_regs().esp += 4;
}
static const GuestRoutineRegistration motion_collision_effects_row(guest_addr::motion_collision_effects,
                                                                   &motion_collision_effects_entry,
                                                                   "motion_collision_effects");
GUEST_UNCALLED_ENTRY_ROWS(ENTITY_BASE_UNCALLED_ENTRIES)
