// Level end, damage and switch actions: the end of the level with the default delay, MSG_DAMAGE
// of a fixed amount to the first target, and message 11002 switching a world object on, off or over.
#include <cstring>

#include "game/level_script/script_upper_calls.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

void action10_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  const uint32_t body = resolve_handle(handle);
  if (body) stream_read_bytes(stream, body + offsetof(LevelEndActionBody, note), sizeof(LevelEndActionBody::note));
  else stream_skip(stream, sizeof(LevelEndActionBody::note));
}

void action10_execute(uint32_t handle, uint32_t) {
  // An end already running is not restarted by level_end_begin; the action is done either way.
  script_upper_calls().level_end_begin(0, -1);
  if (const uint32_t body = resolve_handle(handle)) guest_ref<LevelEndActionBody>(body).head.action_word = 1;
}

// ---------------------------------------------------------------- damage (slot 5)
void action5_init_fields(uint32_t body) { param_action(body).param = 1000; }

void action5_execute(uint32_t handle, uint32_t body) {
  // No target: not done, so a later execution may find one.
  const uint32_t target = param_action(body).head.target_a;
  if (!target) return;
  if (const uint32_t t = resolve_handle(target)) {
    GuestStackFrame frame;
    const uint32_t payload = frame.alloc<DamagePayload>();
    DamagePayload& d = guest_ref<DamagePayload>(payload);
    d.amount = static_cast<float>(static_cast<int32_t>(param_action(body).param));
    // The position words of the world object's head, wherever the target keeps them; a body too
    // small to hold them (a target of another kind, from level data) gives the origin.
    const uint32_t descriptor = class_descriptor_of(handle_group(target), handle_class(target));
    if (descriptor && guest_ref<ClassDescriptor>(descriptor).body_size >= offsetof(WorldObjectHead, position) + sizeof(Vec3))
      std::memcpy(&d.hit_point, g2h(t + offsetof(WorldObjectHead, position)), sizeof(d.hit_point));
    send_message(MSG_DAMAGE, handle, target, payload, sizeof(DamagePayload));
  }
  action_set_done(handle);
}

void action5_describe(uint32_t, uint32_t body, uint32_t buffer) {
  const ParamActionBody& a = param_action(body);
  action_describe_line(buffer, "%.64s: damage %s by %d", a.head.name, action_target_text(a.head.target_a),
                       static_cast<int32_t>(a.param));
}

// ---------------------------------------------------------------- switch (slot 0)
namespace {
// Switching over: an object that is on goes off and one that is off goes on; another state
// (never switched) takes no request.
void switch_over(uint32_t target) {
  const uint32_t state = group11_get_200(target);
  if (state == WORLD_STATE_OFF) send_msg_11002(target, WORLD_STATE_ON);
  else if (state == WORLD_STATE_ON) send_msg_11002(target, WORLD_STATE_OFF);
}
}  // namespace

void action0_execute(uint32_t handle, uint32_t body) {
  const uint32_t target = param_action(body).head.target_a;
  if (!target) return;
  switch (param_action(body).param) {
    case 0: switch_over(target); break;
    case 1: send_msg_11002(target, WORLD_STATE_ON); break;
    case 2: send_msg_11002(target, WORLD_STATE_OFF); break;
    default: break;
  }
  action_set_done(handle);
}

void action0_undo(uint32_t handle, uint32_t body) {
  const uint32_t target = param_action(body).head.target_a;
  if (!target) return;
  switch_over(target);
  if (const uint32_t b = resolve_handle(handle)) param_action(b).head.action_word = 0;
}

void action0_describe(uint32_t, uint32_t body, uint32_t buffer) {
  const ParamActionBody& a = param_action(body);
  static constexpr const char* MODES[] = {"Toggle", "On", "Off"};
  action_describe_line(buffer, "%s %s", action_target_text(a.head.target_a), a.param < 3 ? MODES[a.param] : "?");
}
