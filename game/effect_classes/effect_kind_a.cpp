// Effect kind A
// The debris throwers (slots 7-22): each instance slot owns a fixed set of pieces picked at random
// from its class's list; after a start delay an object launches bursts of them at an interval for
// its emission window, each from a random point of its box (or its parent's node) along a random
// direction of a cone, tumbling and falling in closed form until its lifetime ends; the object
// lingers and then ends, refusing outside destroys meanwhile.
#include "game/control_pipelines/control_pipelines.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/drawable_kinds/meshes.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"

namespace {

// Runs each debris thrower as a small state machine driven by messages, with a per-frame routine
// beside it. In the default state, construction fills the piece table and initialisation stores
// the creation values and asks for the emitting state; from there timer messages drive
// spawnfx_a_update, which launches bursts. While pieces fly, spawnfx_a_callback sits in the
// header's tick field, moves them and returns the expired ones. Launching and flying meet in the
// piece table: a piece's ready flag, free_count and active_count have to change together, because
// both sides search by the flag and stop by the counts.
KindABody& body_at(uint32_t body) { return guest_ref<KindABody>(body); }
const KindAParams& params_of(uint32_t body) { return guest_ref<KindAParams>(body_at(body).params); }
// Clamps the stored count to 0..KIND_A_PIECES, so loops bounded by it stay inside the pieces array
// even when class data holds a negative or too large number.
int32_t pieces_of(uint32_t body) {
  const int32_t n = body_at(body).piece_count;
  return n < 0 ? 0 : (n > KIND_A_PIECES ? KIND_A_PIECES : n);
}
// Only records the wish: the state changes after the current message, and the new state then gets
// MSG_STATE_ENTER, where its timer is set. A second request before that replaces the first.
void request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}
// False when the global factor equals the zero constant; pieces then fly in straight lines, since
// both the launch and the callback leave acceleration out.
bool motion_on() { return !(F87(get_global_factor()) == F87(K_FLOAT_ZERO())); }  // the energy floor's value
// The callback takes this column of launch_orientation as the flight direction, so the matrix
// stored at launch must carry the direction there.
Vec3 column2(const Mat3& m) { return {m.m[0][2], m.m[1][2], m.m[2][2]}; }

// One launch attempt of a burst at `now`.
void launch_one(uint32_t body, uint32_t now) {
  if (body_at(body).free_count <= 0) return;
  const EffectHead head = body_at(body).head;
  Vec3 origin;
  // The node is looked up again at every launch, so later bursts start from wherever a moving
  // parent is by then. Only its position is used; the cone still follows the orientation given at
  // creation.
  if (head.parent) {
    GuestStackFrame frame;
    const uint32_t r = frame.alloc(sizeof(Mat3)), p = frame.alloc(12);
    if (frame.refused()) return;
    model_get_node_world(head.parent, head.node, r, p);
    origin = guest_read<Vec3>(p);
  } else {
    Vec3 centre;
    const Box bounds{{head.bounds_min.x, head.bounds_min.y, head.bounds_min.z},
                     {head.bounds_max.x, head.bounds_max.y, head.bounds_max.z}};
    box_center(bounds, centre);
    // Half the box's size on each axis, scaled by a random draw around the centre: for x from 2 to
    // 6 the centre is 4 and hx is 2, so a draw of 0.5 starts the piece at x = 5.
    const F87 hx = (F87(head.bounds_max.x) - F87(head.bounds_min.x)) * F87(0.5f);
    const F87 hy = (F87(head.bounds_max.y) - F87(head.bounds_min.y)) * F87(0.5f);
    const F87 hz = (F87(head.bounds_max.z) - F87(head.bounds_min.z)) * F87(0.5f);
    origin.x = (F87(centre.x) + hx * random_float()).to_float();
    origin.y = (F87(centre.y) + hy * random_float()).to_float();
    origin.z = (F87(centre.z) + hz * random_float()).to_float();
  }
  int32_t i = 0;
  while (i < pieces_of(body) && !body_at(body).pieces[i].ready) ++i;
  // With no ready piece, or one whose instance was never made, the attempt is dropped before any
  // count or flag has changed.
  if (i >= pieces_of(body) || !body_at(body).pieces[i].instance) return;
  const KindAParams& k = params_of(body);
  GuestStackFrame frame;
  const uint32_t up = frame.alloc(12), f = frame.alloc(sizeof(Mat3)), d = frame.alloc(12), m = frame.alloc(sizeof(Mat3));
  if (frame.refused()) return;
  guest_write(up, Vec3{head.orientation.m[1][0], head.orientation.m[1][1], head.orientation.m[1][2]});
  mat3_from_direction(f, up);
  random_cone_dir(d, f, k.cone_angle);
  vec3_normalize(d);
  mat3_from_direction(m, d);
  KindAPiece& p = body_at(body).pieces[i];
  p.launch_position = origin;
  p.launch_orientation = guest_read<Mat3>(m);
  // With the default tuning a draw of 0.5 gives 12 + 6 * 0.5 = 15 units a second.
  p.speed = (F87(k.speed_base) + F87(k.speed_span) * random_float_b()).to_float();
  p.launch_ms = now;
  p.life_ms = k.piece_life_ms;
  if (motion_on()) p.accel = k.accel;
  p.angles = {0.0f, 0.0f, 0.0f};
  p.spin.x = random_in_range(k.spin_base.x, k.spin_span.x).to_float();
  p.spin.y = random_in_range(k.spin_base.y, k.spin_span.y).to_float();
  p.spin.z = random_in_range(k.spin_base.z, k.spin_span.z).to_float();
  // The piece is moved to its start before it is unhidden; the other way round it could show where
  // its previous flight ended.
  scene_instance_set_transform(p.instance, p.launch_orientation, p.launch_position);
  instance_modify_flags(p.instance, 0, SCENE_NOT_DRAWN);
  // Pieces are reused, so a fade left from an earlier flight is stopped before one lasting this
  // flight's whole life begins.
  mesh_instance_stop_fade(p.instance);
  mesh_instance_start_fade(p.instance, k.piece_life_ms);
  KindAPiece& q = body_at(body).pieces[i];
  // From here the callback sees the piece as flying. The flag and both counts move together; a
  // mismatch would upset its search.
  q.ready = 0;
  body_at(body).free_count -= 1;
  body_at(body).active_count += 1;
}

}  // namespace

// Puts the whole table back to idle, both after the pieces are made and when an object is
// destroyed. The tick field is left alone: a callback still installed finds active_count at 0 on
// its next run and removes itself.
void spawnfx_a_hide_all(uint32_t body) {
  for (int32_t i = 0; i < pieces_of(body); ++i) {
    KindAPiece& p = body_at(body).pieces[i];
    if (p.instance) instance_modify_flags(p.instance, SCENE_NOT_DRAWN, 0);
    body_at(body).pieces[i].ready = 1;
  }
  body_at(body).active_count = 0;
  body_at(body).free_count = body_at(body).piece_count;
}

// Clears each reference after releasing it, so a second call finds nothing left to release.
void spawnfx_a_release_pieces(uint32_t body) {
  for (int32_t i = 0; i < pieces_of(body); ++i) {
    if (!body_at(body).pieces[i].instance) continue;
    release_resource(body_at(body).pieces[i].instance);
    body_at(body).pieces[i].instance = 0;
  }
}

// Fills the slot's piece table from its class data. A slot of another kind, or one without data,
// leaves the body untouched.
void spawnfx_a_bind_class_data(uint32_t header, uint32_t body) {
  const uint32_t slot = handle_class(guest_read<uint32_t>(header));
  const EffectClassRow* row = effect_row(slot);
  if (!row || row->kind != EffectKind::A) return;
  const uint32_t data = spawnfx_class_data(slot);
  if (!data) return;
  const KindAClassData c = guest_read<KindAClassData>(data);
  body_at(body).class_data = data;
  body_at(body).params = c.params[0];  // the first value's reference is the record's
  body_at(body).piece_count = c.piece_count;
  const uint32_t list = resource_record(c.piece_list);
  // An unresolved or empty list gives n = 0: no copies are made, and launch_one later drops its
  // attempts at the instance test.
  const int32_t n = list ? guest_ref<ResourceGroup>(list).member_count : 0;
  for (int32_t i = 0; n > 0 && i < pieces_of(body); ++i) {
    // Draws with repetition, so several pieces may copy the same member. With three members a draw
    // of 7 picks index 1.
    const uint32_t k = random_int() % static_cast<uint32_t>(n);
    const uint32_t member = guest_read<GroupMember>(guest_ref<ResourceGroup>(list).members + 8 * k).member;
    const uint32_t copy = instantiate_resource(member);
    body_at(body).pieces[i].instance = copy;
  }
  spawnfx_a_hide_all(body);
}

// Without a creation record the head keeps its earlier placement, and only the creation time and
// the state request are set.
void spawnfx_a_init(uint32_t header, uint32_t body, uint32_t record, uint32_t now) {
  if (record) {
    const CreationRecord r = guest_read<CreationRecord>(record);
    EffectHead& h = body_at(body).head;
    h.position = r.position;
    h.orientation = r.orientation;
    h.value = r.magnitude;
    h.bounds_min = r.box_min;
    h.bounds_max = r.box_max;
    h.parent = r.parent_model;
    h.node = r.parent_node;
  }
  body_at(body).head.created_ms = now;
  request_state(header, effect_k::KIND_A_EMITTING);
}

// The emission window counts from creation, so the start delay uses part of it. With the default
// tuning and punctual timers, bursts come at 50, 150, 250 and 350 ms; at 450 ms the age exceeds
// 400 and lingering is requested instead. An age of exactly 400 would still burst.
void spawnfx_a_update(uint32_t header, uint32_t body, uint32_t now) {
  const KindAParams& k = params_of(body);
  if (now - body_at(body).head.created_ms > k.emit_window_ms) {
    request_state(header, effect_k::KIND_A_LINGERING);
    return;
  }
  for (uint32_t n = 0; n < params_of(body).burst_size; ++n) launch_one(body, now);
  // The callback is installed only when something flies, and it takes itself out again, so each
  // burst has to check anew.
  if (body_at(body).active_count > 0) guest_ref<InstanceHeader>(header).tick = spawnfx_a_callback_routine_word();
  // A timer message is used up by the burst it triggers, so the timer is set again even if no
  // piece could be launched.
  guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(params_of(body).burst_interval_ms);
}

uint32_t spawnfx_a_callback(uint32_t header, uint32_t body, uint32_t now, uint32_t, float) {
  int32_t processed = 0, last = -1;
  const bool motion = motion_on();
  while (processed < body_at(body).active_count) {
    int32_t i = last + 1;
    while (i < pieces_of(body) && body_at(body).pieces[i].ready) ++i;
    if (i >= pieces_of(body)) break;
    last = i;
    KindAPiece& p = body_at(body).pieces[i];
    // Position is computed from the launch values and the total flight time, not from the previous
    // step, so uneven frames add no drift. At speed 15 and 200 ms, t is 0.2 and the piece is 3
    // units along its direction.
    const F87 t = F87(static_cast<double>(now - p.launch_ms)) * F87(effect_k::MS_TIME_SCALE);
    const Vec3 dir = column2(p.launch_orientation);
    const F87 s(p.speed);
    F87 x = F87(p.launch_position.x) + F87(dir.x) * s * t;
    F87 y = F87(p.launch_position.y) + F87(dir.y) * s * t;
    F87 z = F87(p.launch_position.z) + F87(dir.z) * s * t;
    if (motion) {
      // There is no factor of one half here, so the tuning value is half the real acceleration:
      // -20 lowers a piece by 0.8 units after 0.2 s. Keep that in mind when choosing values.
      x += F87(p.accel.x) * t * t;
      y += F87(p.accel.y) * t * t;
      z += F87(p.accel.z) * t * t;
    }
    if (p.instance) {
      GuestStackFrame frame;
      const uint32_t r = frame.alloc(sizeof(Mat3)), launch = frame.alloc(sizeof(Mat3)), m = frame.alloc(sizeof(Mat3));
      if (r && launch && m) {
        mat3_from_euler(r, p.angles.x, p.angles.y, p.angles.z);
        guest_write(launch, p.launch_orientation);
        mat3_mul(m, r, launch);
        scene_instance_set_transform(p.instance, guest_read<Mat3>(m), Vec3{x.to_float(), y.to_float(), z.to_float()});
      }
      KindAPiece& q = body_at(body).pieces[i];
      // Advanced after the transform is set, so a run draws with the angles the previous one left,
      // and the first run after a launch shows the plain launch orientation.
      q.angles = {(F87(q.angles.x) + F87(q.spin.x) * t).to_float(), (F87(q.angles.y) + F87(q.spin.y) * t).to_float(),
                  (F87(q.angles.z) + F87(q.spin.z) * t).to_float()};
    }
    KindAPiece& q = body_at(body).pieces[i];
    // With a life of 900 ms a piece still flies at age 899 and is hidden at 900. The unsigned
    // subtraction also holds when the millisecond clock wraps between launch and now.
    if (now - q.launch_ms >= q.life_ms && q.instance) {
      instance_modify_flags(q.instance, SCENE_NOT_DRAWN, 0);
      body_at(body).pieces[i].ready = 1;
      body_at(body).free_count += 1;
      body_at(body).active_count -= 1;
    }
    ++processed;
  }
  // With nothing in flight the routine removes itself; the next successful burst puts it back.
  if (body_at(body).active_count == 0) guest_ref<InstanceHeader>(header).tick = 0;
  return 0;
}

uint32_t spawnfx_a_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  const uint16_t id = guest_read<MessageRecord>(message).id;
  switch (static_cast<int16_t>(state)) {
    case effect_k::KIND_A_EMITTING:
    case effect_k::KIND_A_LINGERING: {
      const bool emitting = static_cast<int16_t>(state) == effect_k::KIND_A_EMITTING;
      if (id == MSG_STATE_ENTER) {
        const KindAParams& k = params_of(body);
        // Both states share this code and differ in the delay: emitting waits for its first burst,
        // lingering for the end.
        guest_ref<InstanceHeader>(header).timer_ms = static_cast<int32_t>(emitting ? k.start_delay_ms : k.linger_ms);
        return 1;
      }
      if (id == MSG_TIMER) {
        if (emitting) spawnfx_a_update(header, body, now);
        else request_state(header, effect_k::KIND_A_ENDING);
        return 1;
      }
      if (id == MSG_DESTROY) {
        if (data) guest_write<uint32_t>(data, 0);  // it ends on its own schedule
        return 1;
      }
      return 0;
    }
    case effect_k::KIND_A_ENDING:
      if (id != MSG_STATE_ENTER) return 0;
      // This state does not answer MSG_DESTROY and so never writes the refusal, unlike the two
      // states before it.
      destroy_object(guest_read<uint32_t>(header));
      return 1;
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: spawnfx_a_bind_class_data(header, body); return 1;
        case MSG_INIT: spawnfx_a_init(header, body, data, now); return 1;
        // Destroying an object only hides its pieces, which stay with the instance slot for the
        // next object; MSG_DESTRUCT is what releases them.
        case MSG_DESTROY: spawnfx_a_hide_all(body); return 1;
        case MSG_DESTRUCT: spawnfx_a_release_pieces(body); return 1;
        default: return 0;
      }
    default: return 0;
  }
}
