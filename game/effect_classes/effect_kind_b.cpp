// Effect kind B
// The lasting emitters (slots 66-83): each instance slot owns a copy of its class's particle
// effect; an object places it at its creation point or fastens it to a parent instance or a node
// of its model, lets it emit for the class's run time (or until destroyed), then fades: it lets
// go of the parent, stops the emission and destroys itself once the longest point life is over.
// A destroy while it runs starts the fade instead of cutting the effect off.
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_records.h"
#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"

namespace {
// Takes one particle effect copy through placing, emitting and fading, with the handler choosing
// each step from the current state and message. Construction makes the copy, initialisation places
// and starts it, and the running state either waits on a timer or has none. Ending is indirect: a
// destroy met while running is refused and turned into a fade, and only the ending state destroys
// the object for good. The copy in effect_instance outlives single objects, so each initialisation
// has to clear what the last one left.
KindBInstance& body_at(uint32_t body) { return guest_ref<KindBInstance>(body); }
void request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}
}  // namespace

// Without class data the effect reference becomes 0, which spawnfx_b_fade later handles by
// skipping the wait.
void spawnfx_b_bind_class_data(uint32_t handle, uint32_t body) {
  const EffectClassRow* row = effect_row(handle_class(handle));
  if (!row || row->kind != EffectKind::B) return;
  const uint32_t data = spawnfx_class_data(row->slot);
  body_at(body).class_data = data;
  body_at(body).effect_instance = data ? instantiate_resource(guest_ref<KindBClassData>(data).effect) : 0;
}

void spawnfx_b_init(uint32_t record, uint32_t body, uint32_t header, uint32_t, uint32_t now) {
  const uint32_t effect = body_at(body).effect_instance;
  if (record) {
    const CreationRecord r = guest_read<CreationRecord>(record);
    EffectHead& h = body_at(body).head;
    h.value = r.magnitude;
    h.parent = r.parent_model;
    h.node = r.parent_node;
    h.created_ms = now;
    // With no parent the record's own placement is used; with one, the record's position and
    // orientation are ignored in favour of the parent's.
    if (!r.parent_model) {
      scene_instance_set_transform(effect, r.orientation, r.position);
    } else {
      GuestStackFrame frame;
      const uint32_t rotation = frame.alloc(sizeof(Mat3)), position = frame.alloc(sizeof(Vec3));
      if (frame.refused()) return;
      // Node -1 stands for the parent as a whole: its own transform is read and the effect is
      // attached at index 0. For a real node the world transform of that node is used, but the
      // attachment goes to the index model_get_node_parent returns.
      const bool whole = r.parent_node == -1;
      if (whole) scene_instance_get_transform(r.parent_model, guest_ref<Mat3>(rotation), guest_ref<Vec3>(position));
      else model_get_node_world(r.parent_model, r.parent_node, rotation, position);
      body_at(body).head.orientation = guest_read<Mat3>(rotation);
      body_at(body).head.position = guest_read<Vec3>(position);
      scene_instance_set_transform(effect, guest_read<Mat3>(rotation), guest_read<Vec3>(position));
      scene_instance_attach(effect, r.parent_model, whole ? 0 : model_get_node_parent(r.parent_model, r.parent_node));
    }
  }
  instance_modify_flags(effect, 0, SCENE_NOT_DRAWN);
  // The copy may hold points from the slot's previous object, so they are cleared before emission
  // starts.
  effect_reset_points(effect);
  effect_trigger(effect, 0);
  request_state(header, effect_k::KIND_B_RUNNING);
}

// Runs on entering the fading state and sets the timer whose message leads to the ending state.
void spawnfx_b_fade(uint32_t body, uint32_t header) {
  const uint32_t effect = body_at(body).effect_instance;
  const uint32_t e = effect_of(effect);
  // No effect means no points to wait for, so it goes straight to the ending state.
  if (!e) {
    request_state(header, effect_k::KIND_B_ENDING);
    return;
  }
  // Lets go of the parent first, so the remaining points no longer depend on an instance that may
  // disappear during the fade.
  scene_instance_attach(effect, 0, -1);
  effect_set_flag20(effect);
  const EffectInstance& copy = guest_ref<EffectInstance>(e);
  // Base plus full range is the longest life a point can draw. With 800 and 400 the wait is 1200
  // ms, enough for a point emitted just before the stop.
  guest_ref<InstanceHeader>(header).timer_ms = copy.life_base_ms + static_cast<int32_t>(copy.life_range_ms);
}

uint32_t spawnfx_b_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  const uint16_t id = guest_read<MessageRecord>(message).id;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (static_cast<int16_t>(state)) {
    case effect_k::KIND_B_RUNNING:
      switch (id) {
        case MSG_STATE_ENTER: {
          const uint32_t d = body_at(body).class_data;
          // A run time of -1 means no limit: no timer is set and only a destroy ends the effect.
          // Missing class data is treated the same way.
          const int32_t run = d ? guest_ref<KindBClassData>(d).run_time_ms : -1;
          if (run != -1) guest_ref<InstanceHeader>(header).timer_ms = run;
          return 1;
        }
        // Goes through the ordinary destroy, which the MSG_DESTROY case below turns into a fade,
        // so a run that times out and one ended from outside finish alike.
        case MSG_TIMER: destroy_object(handle); return 1;
        case MSG_DESTROY:
          if (data) guest_write<uint32_t>(data, 0);  // the fade ends it
          request_state(header, effect_k::KIND_B_FADING);
          return 1;
        default: return 0;
      }
    case effect_k::KIND_B_FADING:
      switch (id) {
        case MSG_STATE_ENTER: spawnfx_b_fade(body, header); return 1;
        case MSG_TIMER: request_state(header, effect_k::KIND_B_ENDING); return 1;
        case MSG_DESTROY:
          // Further destroys are refused without touching the timer, so they neither shorten nor
          // restart the fade.
          if (data) guest_write<uint32_t>(data, 0);
          return 1;
        default: return 0;
      }
    case effect_k::KIND_B_ENDING:
      if (id != MSG_STATE_ENTER) return 0;
      destroy_object(handle);
      return 1;
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: spawnfx_b_bind_class_data(handle, body); return 1;
        case MSG_INIT: spawnfx_b_init(data, body, header, handle, now); return 1;
        case MSG_DESTRUCT:
          release_resource(body_at(body).effect_instance);
          body_at(body).effect_instance = 0;
          return 1;
        // Only hides the copy, keeping it for the slot's next object; MSG_DESTRUCT releases it.
        case MSG_DESTROY: instance_modify_flags(body_at(body).effect_instance, SCENE_NOT_DRAWN, 0); return 1;
        default: return 0;
      }
    default: return 0;
  }
}
