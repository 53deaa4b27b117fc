// Sample history: push and decayed average. A ring of the newest samples of a value (f32 or
// Vec3); the average weighs the newest 1 and each older one `decay` times the next newer one.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"

namespace {

// The ring's indices as the push and the walk may use them: both inside the window (a window
// shrunk under a running history restarts the ring; a history without its buffer stores
// nothing).
bool usable(SampleHistory& h, uint32_t buffer) {
  if (!buffer || h.window_length == 0 || h.window_length > h.capacity) return false;
  if (h.write_index >= h.window_length || h.filled > h.window_length) h.write_index = h.filled = 0;
  return true;
}

}  // namespace

void sample_history_push(uint32_t history, uint32_t sample) {
  SampleHistory& h = guest_ref<SampleHistory>(history);
  const uint32_t buffer = h.kind == SAMPLE_KIND_SCALAR ? h.scalar_samples : h.kind == SAMPLE_KIND_VEC3 ? h.vec_samples : 0;
  if (h.kind <= SAMPLE_KIND_VEC3 && !usable(h, buffer)) return;
  if (h.filled < h.window_length) {
    h.write_index = h.filled;
    h.filled += 1;
  } else if (++h.write_index == h.window_length) {
    h.write_index = 0;
  }
  if (h.kind == SAMPLE_KIND_SCALAR) guest_write<float>(buffer + 4 * h.write_index, guest_read<float>(sample));
  else if (h.kind == SAMPLE_KIND_VEC3) guest_write<Vec3>(buffer + sizeof(Vec3) * h.write_index, guest_read<Vec3>(sample));
}

void sample_history_average(uint32_t history, uint32_t out) {
  const uint32_t kind = guest_ref<SampleHistory>(history).kind;
  if (kind == SAMPLE_KIND_SCALAR) {
    sample_history_average_scalar(history);
    guest_write<float>(out, guest_ref<SampleHistory>(history).scalar_average);
  } else if (kind == SAMPLE_KIND_VEC3) {
    sample_history_average_vec3(history);
    guest_write<Vec3>(out, guest_ref<SampleHistory>(history).vec_average);
  }
}

namespace {

// The walk of both averages, newest to oldest, wrapping from place 0 to place n - 1.
template <class Add>
F87 walk(const SampleHistory& h, Add add) {
  const uint32_t n = h.filled < h.window_length ? h.filled : h.window_length;
  add(h.write_index, F87(1.0f));
  F87 weight_sum = F87(1.0f), w = F87(h.decay);
  int32_t i = static_cast<int32_t>(h.write_index) - 1;
  for (uint32_t k = 1; k < n; ++k) {
    if (i < 0) i = static_cast<int32_t>(n) - 1;
    add(static_cast<uint32_t>(i), w);
    weight_sum = F87((weight_sum + w).to_float());
    w = F87((w * F87(h.decay)).to_float());
    --i;
  }
  return weight_sum;
}

}  // namespace

void sample_history_average_scalar(uint32_t history) {
  SampleHistory& h = guest_ref<SampleHistory>(history);
  if (!usable(h, h.scalar_samples)) return;
  F87 sum = F87(0.0f);
  const F87 weights = walk(h, [&](uint32_t i, F87 w) {
    sum = F87((sum + w * F87(guest_read<float>(h.scalar_samples + 4 * i))).to_float());
  });
  h.scalar_average = (sum / weights).to_float();
}

void sample_history_average_vec3(uint32_t history) {
  SampleHistory& h = guest_ref<SampleHistory>(history);
  if (!usable(h, h.vec_samples)) return;
  Vec3 sum{};
  const F87 weights = walk(h, [&](uint32_t i, F87 w) {
    sum = steer::add(sum, steer::scale(guest_read<Vec3>(h.vec_samples + sizeof(Vec3) * i), w));
  });
  h.vec_average = steer::scale(sum, F87(K_FLOAT_ONE()) / weights);
}
