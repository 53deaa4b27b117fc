// The camera controller's class: its registration in the player group, its class load and unload
// (the class's sounds and the level box), and the per-update tick of every controller (the link
// check, the fall-back to the idle mode, the link sound, the end of a respawn's mark and the hold
// check of a one-player game).
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_state.h"
#include "game/player_camera/player_commands.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

// Connects the camera controller's class to the object framework, which reaches the load, unload,
// message and stream routines through the routine words handed over at registration. Class load
// fills one shared sounds record, the tick and the sound accessors read it, and unload empties it
// again. The tick works in stages that each need the one before: link check, controller body,
// entity, link sound. It then splits by player count, into the end of the spawn mark for two or
// more players or the hold check for fewer.
#define PLAYER_CAMERA_CLASS_WORDS(X) \
  X(camera_class_load, cdecl)        \
  X(camera_class_unload, cdecl)      \
  X(camera_stream_load, cdecl)
GUEST_ROUTINE_WORDS(PLAYER_CAMERA_CLASS_WORDS)
GUEST_SYNTHETIC_ROUTINE_ROWS(PLAYER_CAMERA_CLASS_WORDS)

namespace {

// Guest address of the k-th list in the shared two-list block: list 0 holds the locked-control
// sounds, list 1 the link sounds. While the block is not allocated the result is 0 for either
// index, not a small bogus address.
uint32_t list_at(uint32_t k) {
  return player_camera_state().sounds.lists ? player_camera_state().sounds.lists + k * sizeof(ResourceHandleList) : 0;
}

// Calls `f` with the name's text placed in guest memory for the call.
template <class F>
void with_name(const char* name, F f) {
  // The text lives in this frame, so its address is good only until `f` returns and must not be
  // kept.
  GuestStackFrame frame;
  // The count includes the terminating zero, which the copy has to carry along.
  const uint32_t n = static_cast<uint32_t>(std::strlen(name)) + 1;
  const uint32_t text = frame.alloc(n);
  std::memcpy(g2h(text), name, n);
  f(text);
}

}  // namespace

uint32_t camera_sound_a() { return player_camera_state().sounds.sound_a; }
uint32_t action_refused_sound() { return player_camera_state().sounds.action_refused; }
uint32_t locked_control_sound_pick() { return round_robin_pick(list_at(0)); }

void camera_class_load() {
  with_name(CAMERA_SOUND_A_NAME, [](uint32_t t) { player_camera_state().sounds.sound_a = make_sound_set(t); });
  with_name(ACTION_REFUSED_SOUND_NAME,
            [](uint32_t t) { player_camera_state().sounds.action_refused = make_sound_set(t); });
  // Made afresh by every class load (a load follows an unload, which frees them).
  player_camera_state().sounds.lists = crt_calloc(2, sizeof(ResourceHandleList));
  // If the allocation failed, both sets are skipped and list_at keeps giving 0; the level box is
  // still reset.
  if (player_camera_state().sounds.lists) {
    with_name(LOCKED_CONTROL_SOUND_NAME, [](uint32_t t) {
      load_sound_set(list_at(0), LOCKED_CONTROL_SOUNDS, t, LOCKED_CONTROL_NEAR, LOCKED_CONTROL_FAR);
    });
    with_name(LINK_SOUND_NAME,
              [](uint32_t t) { load_sound_set(list_at(1), LINK_SOUNDS, t, LINK_SOUND_NEAR, LINK_SOUND_FAR); });
  }
  camera_class_statics_reset();
}

void camera_class_unload() {
  if (player_camera_state().sounds.sound_a) release_resource(player_camera_state().sounds.sound_a);
  // Cleared so that a repeated unload does not release the same handle twice.
  player_camera_state().sounds.sound_a = 0;
  if (player_camera_state().sounds.action_refused) release_resource(player_camera_state().sounds.action_refused);
  player_camera_state().sounds.action_refused = 0;
  // list_at works from the block's address, so both lists must be released before the block is
  // freed and its address zeroed.
  release_resource_list(list_at(1));
  release_resource_list(list_at(0));
  crt_free(player_camera_state().sounds.lists);
  player_camera_state().sounds.lists = 0;
}

void camera_class_register(uint32_t registry) {
  ClassTraits t;
  t.body_size = sizeof(CameraController);
  t.class_load = camera_class_load_routine_word();
  t.class_unload = camera_class_unload_routine_word();
  t.handler = camera_handle_message_routine_word();
  t.stream_load = camera_stream_load_routine_word();
  t.visit = guest_addr::return_zero_callback;
  // camera_stream_load compares its class version with 1, 2 and 3 to choose the fields it reads,
  // so a field added to the record needs a higher version and its own branch there.
  t.data_version = CAMERA_CLASS_DATA_VERSION;
  t.class_flags = CAMERA_CLASS_FLAGS;
  register_class(registry, 0, class_descriptor_storage(PLAYER_GROUP, 0), t);
}

void camera_tick(uint32_t header, uint32_t, uint32_t time) {
  const uint32_t handle = guest_read<InstanceHeader>(header).handle;
  camera_check_target_link(handle);
  // Resolved after the link check, so the rest of the tick works on the state that check leaves
  // behind.
  const uint32_t body = controller_body(handle);
  if (!body) return;
  const uint32_t entity_handle = controller_at(body).entity;
  const uint32_t entity = entity_handle ? resolve_handle(entity_handle) : 0;
  if (!entity) {
    // The idle mode runs the respawn wait, so this switch is what leads a controller without an
    // entity to a new one.
    controller_at(body).mode_routine = camera_mode_idle_routine_word();
    return;
  }
  CameraController& c = controller_at(body);
  // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 counts as 32 ms.
  if ((guest_read<uint32_t>(entity + ENTITY_FLAGS) & ENTITY_LINK_SOUND) &&
      time - c.link_sound_time > LINK_SOUND_SPACING_MS) {
    play_sound_set(round_robin_pick(list_at(1)), entity + ENTITY_POSITION);
    controller_at(body).link_sound_time = time;
  }
  if (player_count() >= 2) {
    // An end time of 0 means no mark is pending; zeroing it below makes the flag change happen
    // once per mark.
    if (c.spawn_mark_end && c.spawn_mark_end < time) {
      instance_modify_flags(guest_read<uint32_t>(entity + ENTITY_MODEL), 0, SPAWN_MARK_FLAG);
      controller_at(body).spawn_mark_end = 0;
    }
    return;
  }
  if (!game_flag_test(HOLD_CHECK_GAME_FLAG)) return;
  const uint32_t contact = guest_read<uint32_t>(entity + ENTITY_FIRST_LINK);
  // A new or missing contact restarts the wait, so only an unbroken hold on the same contact can
  // run it out.
  if (!contact || contact != c.held_contact) {
    c.held_contact = contact;
    c.hold_end = time + HOLD_CHECK_MS;
    return;
  }
  const PadInputs in{pad_record(controller_pad_index(c.port)), player_control_block()};
  // hold_end is not moved on after a hit: once the wait is over, damage goes out on each tick that
  // finds the trigger off neutral and control 0 unlocked, until the contact changes.
  if (time > c.hold_end && !in.locked(0) && in.f(PAD_HOLD_TRIGGER) != neutral()) {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc<DamagePayload>();
    guest_write(data, DamagePayload{1, entity_handle, HOLD_DAMAGE_AMOUNT, 0, {}, {}});
    send_message(MSG_DAMAGE, 0, contact, data, sizeof(DamagePayload));
  }
}
