// Effect kind H and slot 84
// The sound emitters (slots 86 and 87): an object plays the next of its class's ten voices at the
// creation point or at a parent instance or node, either once (the object ends at once) or as a
// continuing sound that follows the parent until the spawner destroys the object. Slot 84, the
// attached part set: the node-attached parts of kind E's layout under a handler of its own.
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"

namespace {
// An emitter owns a small box instance, its anchor, from construction to destruct. Init picks one
// voice and finds the placement, from the record or from the parent, where it also attaches the
// anchor. A one-shot plays and destroys itself inside init; a continuing sound keeps its voice in
// the body and, with a parent, gets a tick that moves the sound along with the anchor. The destroy
// message stops the voice and clears the tick. Slot 84 shares nothing with this and forwards to
// kind E's part-list handler.
KindHBody& body_at(uint32_t body) { return guest_ref<KindHBody>(body); }
// A placement record for the sound routines: position, then rotation.
struct Placement {
  // The position must stay first: init passes the address of the whole placement where a position
  // is expected.
  Vec3 position;
  Mat3 rotation;
};
}  // namespace

// The anchor is made whether or not class data is found, and it carries the object's handle as its
// user word.
void spawnfx_h_bind_class_data(uint32_t header, uint32_t body) {
  const uint32_t handle = guest_read<uint32_t>(header);
  const uint32_t slot = handle_class(handle);
  const EffectClassRow* row = effect_row(slot);
  if (row && row->kind == EffectKind::H) body_at(body).class_data = spawnfx_class_data(slot);
  const uint32_t anchor = alloc_resource_slot(COLLISION_BOX_TYPE);
  body_at(body).anchor = anchor;
  const float e = effect_k::KIND_H_ANCHOR_EXTENT;
  // The box reaches e to both sides of the anchor's origin, so its edges are 2e long; the same box
  // serves for queries and for drawing.
  const Box box{{-e, -e, -e}, {e, e, e}};
  scene_instance_set_query_box(anchor, box);
  if (const uint32_t head = scene_instance_resolve(anchor)) guest_ref<SceneInstance>(head).draw_box = box;
  instance_modify_flags(anchor, effect_k::KIND_H_ANCHOR_FLAGS, 0);
  scene_instance_set_category_mask(anchor, effect_k::KIND_H_ANCHOR_CATEGORY);
  scene_instance_set_user_word(anchor, handle);
  // Zero means no sound is running, which the destroy message relies on.
  body_at(body).voice = 0;
}

void spawnfx_h_init(uint32_t header, uint32_t body, uint32_t record, uint32_t) {
  const uint32_t handle = guest_read<uint32_t>(header);
  const uint32_t list = body_at(body).class_data;
  // With nothing to play the object ends inside its own creation, before a voice is picked or the
  // anchor is moved.
  if (!record || !list || guest_ref<ResourceHandleList>(list).count <= 0) {
    destroy_object(handle);
    return;
  }
  const CreationRecord r = guest_read<CreationRecord>(record);
  // A magnitude of exactly 0 selects a single play; 0.5, for instance, gives a continuing sound.
  // The magnitude has no other use here.
  const bool one_shot = F87(r.magnitude) == F87(K_FLOAT_ZERO());  // the energy floor's value
  const uint32_t voice = round_robin_pick(list);
  GuestStackFrame frame;
  const uint32_t placement = frame.alloc(sizeof(Placement));
  // The object stays alive but silent: its voice is still 0, so its destruction has nothing to
  // stop.
  if (!placement) return;
  if (!r.parent_model) {
    guest_write(placement, Placement{r.position, r.orientation});
  } else {
    const uint32_t anchor = body_at(body).anchor;
    const uint32_t rotation = placement + static_cast<uint32_t>(offsetof(Placement, rotation));
    // Node -1 means the parent as a whole, attached at index 0.
    const bool whole = r.parent_node == -1;
    if (whole) scene_instance_get_transform(r.parent_model, guest_ref<Mat3>(rotation), guest_ref<Vec3>(placement));
    else model_get_node_world(r.parent_model, r.parent_node, rotation, placement);
    scene_instance_set_transform(anchor, guest_read<Mat3>(rotation), guest_read<Vec3>(placement));
    scene_instance_attach(anchor, r.parent_model, whole ? 0 : model_get_node_parent(r.parent_model, r.parent_node));
    // Seeding the last position keeps the first tick from moving a sound whose parent has not
    // moved.
    body_at(body).last_position = guest_read<Vec3>(placement);
  }
  // The voice is not stored in the body, so the destroy message does not cut the sound off.
  // Nothing may touch the body after destroy_object, hence the return.
  if (one_shot) {
    play_sound_set(voice, placement);
    destroy_object(handle);
    return;
  }
  // A sound without a parent stays at the record's position and needs no tick.
  if (r.parent_model) guest_ref<InstanceHeader>(header).tick = spawnfx_h_follow_routine_word();
  update_sound_set(voice, placement);
  body_at(body).voice = voice;
}

// Reads the anchor's current transform and moves the sound when the position differs at all from
// the last one. A turn without a change of position is not passed on.
uint32_t spawnfx_h_follow(uint32_t, uint32_t body, uint32_t, uint32_t, float) {
  Placement p;
  scene_instance_get_transform(body_at(body).anchor, p.rotation, p.position);
  const Vec3 last = body_at(body).last_position;
  if (p.position.x == last.x && p.position.y == last.y && p.position.z == last.z) return 0;
  GuestStackFrame frame;
  const uint32_t placement = frame.alloc(sizeof(Placement));
  // The last position is not updated here, so the next tick sees the same difference and tries
  // again.
  if (!placement) return 0;
  guest_write(placement, p);
  sound_set_move(body_at(body).voice, placement);
  body_at(body).last_position = p.position;
  return 0;
}

uint32_t spawnfx_h_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: spawnfx_h_bind_class_data(header, body); return 1;
    case MSG_INIT: spawnfx_h_init(header, body, data, now); return 1;
    case MSG_DESTROY:
      if (const uint32_t anchor = body_at(body).anchor) scene_instance_attach(anchor, 0, -1);
      // The voice is zeroed once stopped, so a repeated destroy message does not stop it a second
      // time.
      if (const uint32_t voice = body_at(body).voice) {
        sound_set_stop_positional(voice);
        body_at(body).voice = 0;
      }
      guest_ref<InstanceHeader>(header).tick = 0;
      return 1;
    case MSG_DESTRUCT:
      // The anchor outlives the destroy message, which just detaches it, and is released here.
      if (body_at(body).anchor) release_resource(body_at(body).anchor);
      body_at(body).anchor = 0;
      return 1;
    default: return 0;
  }
}

// The counterpart of the test in spawnfx_e_bind_class_data: this slot is bound here and nowhere
// else.
void spawnfx84_bind_class_data(uint32_t handle, uint32_t body) {
  if (handle_class(handle) == effect_k::PART_SET_SLOT) spawnfx_bind_part_list(effect_k::PART_SET_SLOT, body);
}

uint32_t spawnfx84_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  return spawnfx_part_list_message(header, body, state, message, data, now, &spawnfx84_bind_class_data);
}
