// Steering to a target point: the steering engine's attach routine, message handler and set-up,
// and the set-up and release of its sample history.
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "sdk/crt/crt_heap.h"

namespace {

// trunc(seconds x samples per second) taken as an unsigned number, 0 becoming 1 and anything
// above `capacity` becoming capacity (a negative product is a large unsigned number).
uint32_t window_samples(float seconds, uint32_t capacity) {
  const uint32_t n = static_cast<uint32_t>(math87::x87_to_int_trunc(F87(seconds) * F87(K_HISTORY_SAMPLES_PER_SECOND())));
  if (n == 0) return 1;
  // With a capacity of 20, a product of 25.9 becomes 25 and then 20, while 0.9 becomes 0 and then
  // 1, so index 0 is valid in any window.
  return n > capacity ? capacity : n;
}

// Fills the body from the init record, then the terms, the history window and the timers. The
// sample buffer must exist already: MSG_CONSTRUCT allocates it, and this only adjusts the window
// over it.
void setup(uint32_t header, uint32_t body, uint32_t data, uint32_t time) {
  const Behaviour10InitRecord r = guest_read<Behaviour10InitRecord>(data);
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  {
    Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
    b.head = r.head;
    b.flags = r.flags;
    b.target = r.target;
    // Starting both points equal makes the target's first movement zero, so the seek term sees no
    // false jump.
    b.previous_target = r.target;
    b.arrival_radius = r.arrival_radius;
    b.max_speed = r.max_speed;
    b.pass_vector = r.pass_vector;
    // The seek term sets this flag and never clears it, so a reused slot would otherwise go on
    // braking.
    b.braking = 0;
    b.arrived = 0;
  }
  // Must come before the terms are filled, since it wipes the whole array.
  behaviour10_clear_terms(self);
  Behaviour10Body& b = guest_ref<Behaviour10Body>(body);
  const float least = K_FLOAT_EPSILON();
  // The seek term is always present, and its weight is kept above zero: 0 or -2 becomes the
  // epsilon.
  b.terms[0] = {1, F87(r.seek_weight) > F87(least) ? r.seek_weight : least, {}, behaviour10_motion_a_routine_word(), self};
  // Avoidance is optional: with a weight of zero or less, terms[1] stays cleared.
  if (F87(r.avoid_weight) > F87(K_FLOAT_ZERO()))
    b.terms[1] = {1, r.avoid_weight, {}, behaviour10_motion_b_routine_word(), self};
  // The history keeps the samples, write place and count the slot holds; a window shorter than
  // those (a reused slot, set up with a shorter window) starts the ring over, so that every
  // index stays inside the window.
  SampleHistory& h = b.history;
  h.decay = r.history_decay;
  h.window_seconds = r.history_seconds;
  h.window_length = window_samples(r.history_seconds, B10_HISTORY_CAPACITY);
  // With write_index 7 and filled 8, a window of 8 keeps both, while a window of 5 sets both to 0.
  if (h.write_index >= h.window_length || h.filled > h.window_length) h.write_index = h.filled = 0;
  b.probe_interval_ms = B10_PROBE_INTERVAL_MS;
  // Times count from the init message, so the first probe falls one full interval after set-up.
  b.next_probe_ms = time + B10_PROBE_INTERVAL_MS;
  b.last_clear_ms = time;
  b.blocked_after_ms = B10_BLOCKED_AFTER_MS;
  b.blocked = 0;
  guest_ref<InstanceHeader>(header).tick = behaviour10_motion_c_routine_word();
}

}  // namespace

uint32_t behaviour10_attach(uint32_t held, uint32_t record) {
  return behaviour_attach_replace(B10_CLASS, held, record, sizeof(Behaviour10InitRecord));
}

// The sample buffer lives from MSG_CONSTRUCT to MSG_DESTRUCT; MSG_INIT and MSG_DESTROY neither
// allocate nor free it. Returns 1 for a message it handled and 0 for the rest.
uint32_t behaviour10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                    uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t history = body + offsetof(Behaviour10Body, history);
  switch (m.id) {
    // A window of 0 seconds becomes one sample, which holds until set-up gives the real length.
    case MSG_CONSTRUCT: sample_history_init(history, SAMPLE_KIND_VEC3, 0.0f, 0.0f, B10_HISTORY_CAPACITY); return 1;
    case MSG_INIT: setup(header, body, data, m.time); return 1;
    case MSG_DESTRUCT: sample_history_release(history); return 1;
    case MSG_DESTROY:
      guest_ref<InstanceHeader>(header).tick = 0;
      clssys_clear_ref(guest_ref<InstanceHeader>(header).handle, body, 0);
      return 1;
    default: return 0;
  }
}

void behaviour10_clear_terms(uint32_t handle) {
  if (const uint32_t body = resolve_handle(handle))
    std::memset(g2h(body + offsetof(Behaviour10Body, terms)), 0, sizeof(Behaviour10Body::terms));
}

void sample_history_init(uint32_t history, uint32_t kind, float decay, float window_seconds, uint32_t capacity) {
  SampleHistory& h = guest_ref<SampleHistory>(history);
  h.kind = kind;
  const float lo = K_FLOAT_ZERO(), hi = K_FLOAT_ONE();
  // Clamps the decay to the range 0 to 1: -0.5 becomes 0 and 1.5 becomes 1.
  h.decay = F87(decay) < F87(lo) ? lo : F87(decay) > F87(hi) ? hi : decay;
  h.window_seconds = window_seconds;
  h.capacity = capacity;
  h.window_length = window_samples(window_seconds, capacity);
  h.write_index = h.filled = 0;
  h.vec_average = {};
  h.scalar_average = 0;
  if (kind == SAMPLE_KIND_SCALAR) {
    h.scalar_samples = crt_calloc(capacity, 4);
    guest_ref<SampleHistory>(history).vec_samples = 0;
  } else if (kind == SAMPLE_KIND_VEC3) {
    const uint32_t samples = crt_calloc(capacity, sizeof(Vec3));
    guest_ref<SampleHistory>(history).vec_samples = samples;
    // The pointer of the other kind is zeroed because the release frees whichever pointer is not
    // 0.
    guest_ref<SampleHistory>(history).scalar_samples = 0;
  }
}

// Call once for each init: the pointers stay in the record after the buffers are freed.
void sample_history_release(uint32_t history) {
  const SampleHistory h = guest_read<SampleHistory>(history);
  if (h.scalar_samples) crt_free(h.scalar_samples);
  if (h.vec_samples) crt_free(h.vec_samples);
}
