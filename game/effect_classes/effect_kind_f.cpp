// Effect kind F
// The trails (slots 23-26): each instance slot owns one trail set up from its class's material
// and values; an object places it in the world or attaches it to its parent (whole, or at a node)
// and it draws while the parent moves. Destroyed, the object refuses at first: it leaves the trail
// where it stands, lets the points fade for their lifetime and then destroys itself.
#include <cstring>

#include "game/drawable_kinds/trails.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/math/mat3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

namespace {
// Each object owns one trail, allocated at construction and released at destruct, and moves
// through a chain of states. Init places the trail, shows it and asks for the attached state. A
// destroy message there is refused: the trail is detached and the fading state requested, whose
// timer leads to the done state. Entering that state calls destroy_object again, and this time the
// handler does not refuse.
KindFInstance& body_at(uint32_t body) { return guest_ref<KindFInstance>(body); }
template <class T>
T value(uint32_t data, int i) {
  // The class data holds addresses of values, not the values themselves, so reading entry i takes
  // two steps.
  return guest_read<T>(guest_ref<KindFClassData>(data).values[i]);
}
// This records the wanted state and marks it pending; the current state does not change inside the
// call.
void request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}
}  // namespace

void spawnfx_f_bind_class_data(uint32_t handle, uint32_t body) {
  const EffectClassRow* row = effect_row(handle_class(handle));
  const uint32_t data = row && row->kind == EffectKind::F ? spawnfx_class_data(row->slot) : 0;
  if (data) body_at(body).class_data = data;
  // The trail is allocated even when there is no class data, since init and the message handler
  // work on the body's trail in either case.
  const uint32_t trail = alloc_resource_slot(TRAIL_TYPE);
  body_at(body).trail = trail;
  if (!data) return;
  if (const uint32_t material = guest_ref<KindFClassData>(data).material) trail_set_definition(trail, material);
  if (const uint32_t rec = resource_record(trail)) {
    TrailInstance& t = guest_ref<TrailInstance>(rec);
    // The value indexes do not follow the field order: 0 is the update interval, 1 the lifetime, 2
    // the fade, 3 the half width, 4 the emit distance, 5 the point count below and 6 to 8 the
    // drift.
    t.lifetime_ms = value<uint32_t>(data, 1);
    t.fade_ms = value<uint32_t>(data, 2);
    t.update_interval_ms = value<uint32_t>(data, 0);
    t.half_width = value<float>(data, 3);  // draw parameter B, copied as it stands
    t.emit_distance = value<float>(data, 4);
    t.drift = {value<float>(data, 6), value<float>(data, 7), value<float>(data, 8)};
  }
  instance_modify_flags(trail, effect_k::KIND_F_TRAIL_FLAGS, 0);
  trail_set_points(trail, value<int32_t>(data, 5));
}

void spawnfx_f_init(uint32_t header, uint32_t body, uint32_t record) {
  const uint32_t trail = body_at(body).trail;
  if (record) {
    const CreationRecord r = guest_read<CreationRecord>(record);
    body_at(body).head.parent = r.parent_model;
    body_at(body).head.node = r.parent_node;
    // Without a parent the record's placement is used as a world placement and nothing is
    // attached.
    if (!r.parent_model) {
      scene_instance_set_transform(trail, r.orientation, r.position);
    } else {
      GuestStackFrame frame;
      const uint32_t rotation = frame.alloc(sizeof(Mat3)), position = frame.alloc(12);
      // Leaving here skips the state request, so the object stays in the default state, where a
      // destroy message is not refused.
      if (frame.refused()) return;
      // Node -1 stands for the whole parent: its own transform is used and the trail is attached
      // at index 0. Any other node gives its world placement and an attachment to that node's
      // parent.
      const bool whole = r.parent_node == -1;
      if (whole) scene_instance_get_transform(r.parent_model, guest_ref<Mat3>(rotation), guest_ref<Vec3>(position));
      else model_get_node_world(r.parent_model, r.parent_node, rotation, position);
      scene_instance_set_transform(trail, guest_read<Mat3>(rotation), guest_read<Vec3>(position));
      scene_instance_attach(trail, r.parent_model, whole ? 0 : model_get_node_parent(r.parent_model, r.parent_node));
    }
  }
  // One trail serves the object slot until destruct, so it is restarted at its new place before it
  // is shown.
  trail_restart(trail);
  instance_modify_flags(trail, 0, SCENE_NOT_DRAWN);
  request_state(header, effect_k::KIND_F_ATTACHED);
}

uint32_t spawnfx_f_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t) {
  const uint32_t id = guest_read<MessageRecord>(message).id;
  const int16_t s = static_cast<int16_t>(state);
  const uint32_t trail = body_at(body).trail;
  if (s == DEFAULT_STATE) {
    switch (id) {
      case MSG_CONSTRUCT: spawnfx_f_bind_class_data(guest_read<uint32_t>(header), body); return 1;
      case MSG_INIT: spawnfx_f_init(header, body, data); return 1;
      case MSG_DESTROY: instance_modify_flags(trail, SCENE_NOT_DRAWN, 0); return 1;
      case MSG_DESTRUCT:
        release_resource(trail);
        body_at(body).trail = 0;
        return 1;
      default: return 0;
    }
  }
  if (s == effect_k::KIND_F_ATTACHED && id == MSG_DESTROY) {
    // For a destroy message the data is the address of the answer, and writing 0 there keeps the
    // object alive.
    if (data) guest_write<uint32_t>(data, 0);  // refused: the points fade first
    // Detached, the trail no longer follows the parent, which may go away while the points fade.
    scene_instance_attach(trail, 0, -1);
    request_state(header, effect_k::KIND_F_FADING);
    return 1;
  }
  if (s == effect_k::KIND_F_FADING) {
    switch (id) {
      case MSG_STATE_ENTER: {
        const uint32_t d = body_at(body).class_data;
        // The fade wait is value 1, the same number the trail got as its point lifetime.
        guest_ref<InstanceHeader>(header).timer_ms = d ? value<int32_t>(d, 1) : 0;
        return 1;
      }
      case MSG_TIMER: request_state(header, effect_k::KIND_F_DONE); return 1;
      // A further destroy request during the fade is refused too, without setting the timer again.
      case MSG_DESTROY:
        if (data) guest_write<uint32_t>(data, 0);
        return 1;
      default: return 0;
    }
  }
  if (s == effect_k::KIND_F_DONE && id == MSG_STATE_ENTER) {
    // No case in this state writes a refusal, so this second request can go through.
    destroy_object(guest_read<uint32_t>(header));
    return 1;
  }
  return 0;
}
