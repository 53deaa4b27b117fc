// Effect object: group 11's slot 12, a world object that owns one effect instance (resource type
// 11) at its placement; its activation state runs the effect (on) or pauses it (off), and message
// 11004 gives another effect object a copy of the effect and this object's placement.
#include "game/effect_kinds/effect_kinds.h"
#include "game/math/math_x87.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/world_placement.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"

using math87::ld;
using math87::st;

namespace {

// The body holds one reference to an effect, taken at MSG_INIT, in world12_stream_load or through
// set_effect, and given back on MSG_DESTROY. Switching has two steps: group11_set_200 updates the
// state in the head, then apply_state makes the effect follow it. MSG_WORLD_COPY_INTO makes a new
// instance and hands it to the target through set_effect, so the two objects run separate effects.
EffectObject& effect_at(uint32_t body) { return guest_ref<EffectObject>(body); }

// Gives the capacity, not the number of points alive, so passing it to effect_set_point_count
// keeps the effect's size. An effect that does not resolve gives 0.
int32_t point_count(uint32_t effect) {
  const uint32_t payload = resource_record(effect);
  return payload ? guest_ref<EffectInstance>(payload).point_capacity : 0;
}

// The reaction to the new activation state: on re-makes the points and resumes, off pauses and
// re-makes the points.
void apply_state(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t effect = effect_at(body).effect;
  if (!effect) return;
  // State 1 is on and 2 is off; other values leave the effect untouched.
  switch (effect_at(body).base.head.switch_state) {
    case 1:
      effect_set_point_count(effect, point_count(effect));
      effect_trigger(effect, 0);
      break;
    case 2:
      // The pause comes before the points are made again, the reverse of the order used when
      // switching on.
      effect_trigger(effect, 1);
      effect_set_point_count(effect, point_count(effect));
      break;
    default: break;
  }
}

void set_effect(uint32_t target, uint32_t copy) {
  const uint32_t body = resolve_cached(target);
  if (!body) return;
  // The old effect can go first because the caller still holds its own reference to the copy.
  release_resource(effect_at(body).effect);
  effect_at(body).effect = add_ref_resource(copy);
  // Each zero toggles the state and applies it: the target ends in the state it had.
  send_msg_11002(target, 0);
  // Starting from state 1, the first message gives 2 and this one returns to 1, so the new effect
  // is paused and then resumed.
  send_msg_11002(target, 0);
}

void debug_draw(uint32_t handle, uint32_t context) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  const uint32_t effect = effect_at(body).effect;
  const uint32_t payload = resource_record(effect);
  if (!payload) return;
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(sizeof(Box)), emission = frame.alloc(sizeof(Box));
  // One test covers both allocations above.
  if (frame.refused()) return;
  const uint32_t view = guest_read<uint32_t>(context);
  const uint32_t rotation = world_body_field(body, offsetof(WorldObjectHead, orientation));
  const uint32_t position = world_body_field(body, offsetof(WorldObjectHead, position));
  scene_instance_get_draw_box(effect, guest_ref<Box>(box));
  draw_box_3d(view, box, 0xFFFF0000u, rotation, position);
  const uint32_t extent = payload + static_cast<uint32_t>(offsetof(EffectInstance, emit_box_extent));
  for (uint32_t i = 0; i < 3; ++i) {
    // The box is written float by float, low corner first: for i = 1 the low y lands at byte 4 and
    // the high y at byte 16.
    st(emission + 4 * i, ld(extent + 4 * i) * F87(EMISSION_BOX_LOW()));
    st(emission + 12 + 4 * i, ld(extent + 4 * i) * F87(C_HALF()));
  }
  draw_box_3d(view, emission, 0xFF00B400u, rotation, position);
  group11_draw_pyramid_marker(handle, context, emission, 0xFFFF0000u);
}

}  // namespace

void world12_register(uint32_t registry) {
  register_world_class(registry, EFFECT_CLASS,
                       {.body_size = sizeof(EffectObject), .handler = world12_handle_message_routine_word(),
                        .stream_load = world12_stream_load_routine_word(), .visit = guest_addr::world_link_resource});
}

uint32_t world12_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      // Read as a signed number, so zero and negative values both mean that no effect was given.
      const int32_t w = data ? guest_ref<WorldObjectInitRecord>(data).resource : 0;
      if (w > 0) {
        // The object takes a reference of its own, which MSG_DESTROY later releases; the creator's
        // reference is not used up.
        const uint32_t effect = add_ref_resource(static_cast<uint32_t>(w));
        effect_at(body).effect = effect;
        effect_reset_points(effect);
        instance_modify_flags(effect, 0, SCENE_NOT_DRAWN);
      }
      // Outside the test above, so an object without an effect is still marked as placed and
      // starts switched on.
      if (const uint32_t b = resolve_cached(handle)) {
        effect_at(b).base.head.flags |= WORLD_FLAGS_PLACED;
        effect_at(b).base.head.switch_state = 1;
      }
      return 1;
    }
    case MSG_DESTROY:
      group11_release_links(handle);
      world_release_field(handle, offsetof(EffectObject, effect));
      return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      debug_draw(handle, data);
      return 1;
    case MSG_WORLD_TRANSFORM: world_place_instance(effect_at(body).effect, body); return 1;
    case MSG_WORLD_SWITCH:
      // Must run before apply_state, which reads the state this call leaves in the head.
      group11_set_200(handle, data);
      apply_state(handle);
      return 1;
    case MSG_WORLD_QUERY:
    case MSG_GET_INSTANCE: answer_query(data, effect_at(body).effect); return 1;
    case MSG_WORLD_COPY_INTO: {
      const uint32_t target = data ? guest_read<uint32_t>(data) : 0;
      const uint32_t copy = instantiate_resource(effect_at(body).effect);
      if (copy) {
        set_effect(target, copy);
        // Drops the reference from instantiating. set_effect added one for the target, so the
        // count goes 1, 2, 1; if the target did not resolve, nothing was added and the copy is let
        // go here.
        release_resource(copy);
      }
      // Runs even when there was no effect to copy, so the target still receives this object's
      // state.
      group11_copy_state(handle, target);
      return 1;
    }
    default: return 0;
  }
}

uint32_t world12_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  const uint32_t effect = load_resource(stream);
  // The reference from the load passes to the body, so no extra one is added here, unlike at
  // MSG_INIT.
  if (const uint32_t body = resolve_cached(handle)) effect_at(body).effect = effect;
  // A handle can be nonzero and still have no record; such an effect stays stored but is not shown
  // or restarted.
  if (effect && resource_record(effect)) {
    instance_modify_flags(effect, 0, SCENE_NOT_DRAWN);
    effect_restart(effect);
    effect_set_point_count(effect, point_count(effect));
  }
  return handle;
}
