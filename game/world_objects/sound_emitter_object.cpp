// Sound emitter object: group 11's slot 19, a world object that owns one sound set and plays it
// at its position; its activation state starts (1) and stops (2) the sound.
#include <cstring>

#include "game/math/vec3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/world_objects/world_objects.h"

namespace {

// A flag in the sound set's payload decides, at the moment of use, whether the positional or the
// plain sound calls are made, so the object stores no kind of its own. The set arrives with
// MSG_INIT or from the stream, and the object holds a reference to it until MSG_DESTROY. Switch
// messages start and stop it, and transform messages pass the object's position on to it. A set
// without a payload is neither started nor stopped.
SoundEmitterObject& emitter_at(uint32_t body) { return guest_ref<SoundEmitterObject>(body); }
uint32_t position_of(uint32_t body) { return world_body_field(body, offsetof(WorldObjectHead, position)); }

// The set's payload, or 0; `positional` tells its kind.
uint32_t set_payload(uint32_t set, bool& positional) {
  const uint32_t payload = set ? resource_record(set) : 0;
  // Written on every path, with false for a missing payload, which is why callers may pass an
  // uninitialised bool.
  positional = payload && (guest_ref<SoundSet>(payload).flags & SOUND_SET_POSITIONAL);
  return payload;
}

void stop(uint32_t set) {
  bool positional;
  if (!set_payload(set, positional)) return;
  if (positional)
    sound_set_stop_positional(set);
  else
    sound_set_stop_plain(set);
}

// The body is copied after group11_set_200 has run, so switch_state is read as that call leaves
// it. States other than 1 and 2 leave the sound as it is.
void on_switch(uint32_t handle, uint32_t data) {
  group11_set_200(handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const SoundEmitterObject e = guest_read<SoundEmitterObject>(body);
  bool positional;
  if (!set_payload(e.sound_set, positional)) return;
  if (e.base.head.switch_state == 1) {
    // start_mode picks the kind of start: 0 uses the play calls, any other value the update or
    // loop calls. A positional set with start_mode 3 therefore goes to update_sound_set.
    if (e.start_mode == 0) {
      if (positional) play_sound_set(e.sound_set, position_of(body));
      else sound_set_play_plain(e.sound_set);
    } else {
      if (positional) update_sound_set(e.sound_set, position_of(body));
      else sound_set_play_loop(e.sound_set);
    }
  } else if (e.base.head.switch_state == 2) {
    stop(e.sound_set);
  }
}

void debug_draw(uint32_t handle, uint32_t context) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(24), ranges = frame.alloc(8), up = frame.alloc(12), forward = frame.alloc(12);
  if (!forward) return;
  // Fills the minimum corner and then the maximum corner, giving a cube 6 units wide around the
  // object.
  for (uint32_t i = 0; i < 3; ++i) {
    guest_write<float>(box + 4 * i, -3.0f);
    guest_write<float>(box + 12 + 4 * i, 3.0f);
  }
  draw_box_3d(guest_read<uint32_t>(context), box, 0xFFFF0000u, world_body_field(body, offsetof(WorldObjectHead, orientation)),
              position_of(body));
  bool positional;
  const uint32_t set = emitter_at(body).sound_set;
  // The box above is drawn for any emitter; the rings need a positional set.
  if (!set_payload(set, positional) || !positional) return;
  sound_set_get_range(set, ranges, ranges + 4);
  vec3_set(up, 0.0f, 1.0f, 0.0f);
  vec3_set(forward, 0.0f, 0.0f, 1.0f);
  for (uint32_t k = 0; k < 2; ++k) {
    const float range = guest_read<float>(ranges + 4 * k);
    // Written as a negated comparison so that a NaN range is skipped as well.
    if (!(range > SOUND_CONE_THRESHOLD())) continue;
    // Two rings for each range, one about the y axis and one about the z axis, so at most four are
    // drawn.
    for (const uint32_t axis : {up, forward})
      group11_draw_ring_marker(handle, context, position_of(resolve_cached(handle)), range, 0xFFFF0000u, axis);
  }
}

}  // namespace

void world19_register(uint32_t registry) {
  register_world_class(registry, SOUND_EMITTER_CLASS,
                       {.body_size = sizeof(SoundEmitterObject), .handler = world19_handle_message_routine_word(),
                        .stream_load = world19_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

uint32_t world19_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      const int32_t w = data ? guest_ref<WorldObjectInitRecord>(data).resource : 0;
      // Zero and negative resource words are passed over, leaving sound_set untouched; a positive
      // one gets its own reference, released at MSG_DESTROY.
      if (w > 0) emitter_at(body).sound_set = add_ref_resource(static_cast<uint32_t>(w));
      return 1;
    }
    case MSG_WORLD_SWITCH: on_switch(handle, data); return 1;
    case MSG_WORLD_TRANSFORM: sound_set_move(emitter_at(body).sound_set, position_of(body)); return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      // The relay's data doubles as the drawing context, and debug_draw returns at once when it is
      // 0.
      debug_draw(handle, data);
      return 1;
    case MSG_WORLD_QUERY: answer_query(data, emitter_at(body).sound_set); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      if (const uint32_t b = resolve_cached(handle)) {
        const uint32_t set = emitter_at(b).sound_set;
        // Stopping comes before the release because stop looks up the set's payload to choose the
        // right call.
        stop(set);
        release_resource(set);
        emitter_at(b).sound_set = 0;  // the slot's next occupant holds none of it
      }
      return 1;
    default: return 0;
  }
}

// The four words precede the resource in the stream, so load_resource must run after them. If the
// body does not resolve, the handle is still returned, with the stream fully read.
uint32_t world19_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t start_mode = 0, param_c = 0, near_bits = 0, far_bits = 0;
  stream_take_u32(stream, start_mode);
  stream_take_u32(stream, param_c);
  stream_take_u32(stream, near_bits);
  stream_take_u32(stream, far_bits);
  const uint32_t set = load_resource(stream);
  const uint32_t body = resolve_cached(handle);
  if (!body) return handle;
  SoundEmitterObject& e = emitter_at(body);
  e.start_mode = start_mode;
  e.param_c = param_c;
  e.sound_set = set;
  float near_distance, far_distance;
  std::memcpy(&near_distance, &near_bits, 4);
  std::memcpy(&far_distance, &far_bits, 4);
  // The two distances are handed to the sound set and not kept in the body; debug_draw asks the
  // set for them again.
  sound_set_set_range(set, near_distance, far_distance);
  // Sent last, so a handler that reads the body finds the set, start mode and range in place. An
  // emitter with start_mode 0 gets no message here.
  if (start_mode) send_msg_11002(handle, group11_get_200(handle));
  return handle;
}
