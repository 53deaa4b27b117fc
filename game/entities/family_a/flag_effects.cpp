// Family A motion-flag effect routines: the after-motion slot's routines make the node effects
// (and the mount's node effects) as motion flag 0x8 (or 0x2) comes on and destroy them as it goes
// off, then run the shared surface effects; two release routines destroy them when a state ends.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "game/weapon_classes/weapon_classes.h"

// Compares an entity's motion flags with their previous values and, on a change, spawns or
// destroys the effect objects whose handles sit in the body's effects words, switching the weapon
// mount's effects along with them. A non-zero word marks its slot as taken, so spawning and
// destroying both go through that word. The step routines change these effects only on an edge but
// run the surface effects on every call that resolves a body; the release routines clear their
// words whatever the flags say.
GUEST_ROUTINE_ROWS(ENTITY_FAMILY_A_FLAG_EFFECTS)

void family_a_spawn_effect(uint32_t body, uint32_t word, uint32_t cls, uint32_t node_entry, bool keep) {
  // With keep set, any non-zero word counts as a present effect; it is not resolved first.
  if (keep && family_a_body(body).effects[word]) return;
  const uint32_t e = spawn_with_params(cls, family_a_body(body).base.model, family_a_node(body, node_entry), 0, 0, 0, 0);
  family_a_body(body).effects[word] = e;
}

void family_a_pause_sound_c(uint32_t body) {
  if (const uint32_t set = family_a_body(body).sound_c) {
    // The set stays in sound_c and only its playing word is cleared.
    sound_set_stop_positional(set);
    family_a_body(body).sound_c_playing = 0;
  }
}

namespace {

void destroy_effect(uint32_t body, uint32_t word) {
  destroy_object(family_a_body(body).effects[word]);
  // Left non-zero, the word would make a later spawn with keep set return without an effect.
  family_a_body(body).effects[word] = 0;
}

void release_mount(uint32_t body) {
  if (const uint32_t mount = family_a_body(body).weapon_mount) weapon_mount_stop_effects(mount);
}
void bind_mount(uint32_t body) {
  if (const uint32_t mount = family_a_body(body).weapon_mount) weapon_mount_start_effects(mount);
}

struct Edges {
  uint32_t rising, falling;
};
Edges edges(uint32_t body) {
  const EntityBase& b = family_a_body(body).base;
  // A bit equal in both words gives no edge: going from 0x2 to 0xA gives rising 0x8 and falling 0.
  return {b.motion_flags & ~b.motion_flags_prev, b.motion_flags_prev & ~b.motion_flags};
}

constexpr uint32_t FLAG_EFFECT_WORD = 0;

}  // namespace

void family_a_flag_effects(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const Edges e = edges(body);
  constexpr uint32_t either = MOTION_FLAG_VERTICAL_DRIVE | MOTION_FLAG_FULL_DRIVE;
  // Rising is tested first, so if one of the two flags replaces the other in a single step, the
  // existing effect is kept.
  if (e.rising & either)
    family_a_spawn_effect(body, FLAG_EFFECT_WORD, FAMILY_A_FLAG_EFFECT_CLASS, FAMILY_A_STATE0_EFFECT_NODE, true);
  else if (e.falling & either)
    destroy_effect(body, FLAG_EFFECT_WORD);
  if (e.rising & MOTION_FLAG_FULL_DRIVE) {
    // Each k is both the effects word and, with the offset added, the node entry.
    for (uint32_t k : {FAMILY_A_EFFECT_NODE_A, FAMILY_A_EFFECT_NODE_B})
      family_a_spawn_effect(body, k, FAMILY_A_STOP_EFFECT_CLASS, k + FAMILY_A_NODE_OF_EFFECT, true);
    bind_mount(body);
  } else if (e.falling & MOTION_FLAG_FULL_DRIVE) {
    destroy_effect(body, FAMILY_A_EFFECT_NODE_A);
    destroy_effect(body, FAMILY_A_EFFECT_NODE_B);
    release_mount(body);
    family_a_pause_sound_c(body);
  }
  entity_surface_effects(handle, body, 0);
}

void family_a_flag_effects_b(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const Edges e = edges(body);
  if (e.rising & MOTION_FLAG_FULL_DRIVE) {
    // The new effect is stored over any old one (which the entity no longer holds).
    family_a_spawn_effect(body, FLAG_EFFECT_WORD, FAMILY_A_FLAG_EFFECT_CLASS, FAMILY_A_STATE0_EFFECT_NODE, false);
    bind_mount(body);
  } else if (e.falling & MOTION_FLAG_FULL_DRIVE) {
    destroy_effect(body, FLAG_EFFECT_WORD);
    release_mount(body);
  }
  entity_surface_effects(handle, body, 1);
}

void entity_surface_callback_mode2(uint32_t handle) {
  if (const uint32_t body = resolve_handle(handle)) entity_surface_effects(handle, body, 2);
}

void family_a_release_effects(uint32_t, uint32_t body) {
  for (uint32_t k : {FLAG_EFFECT_WORD, FAMILY_A_EFFECT_NODE_A, FAMILY_A_EFFECT_NODE_B}) destroy_effect(body, k);
  release_mount(body);
}

void family_a_release_effects_b(uint32_t, uint32_t body) {
  // Unlike the other release routine, this leaves the flag effect's word alone and clears the two
  // speed effects.
  for (uint32_t k : {FAMILY_A_EFFECT_NODE_A, FAMILY_A_EFFECT_NODE_B, FAMILY_A_SPEED_EFFECT_A, FAMILY_A_SPEED_EFFECT_B})
    destroy_effect(body, k);
  release_mount(body);
}
