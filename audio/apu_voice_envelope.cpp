// The voice processor's envelopes: a step of a voice's volume or pitch envelope (attack, decay,
// sustain and release over the record's counter and level fields), and a voice's start when its
// envelopes step.
#include <cmath>
#include <cstring>

#include "audio/apu.h"
#include "audio/apu_voice_internal.h"
#include "runtime/log.h"

namespace {

// One step of envelope `which` of the voice whose record r is (the record translated once for
// both of a voice's envelopes; each envelope's fields are constants of its own copy).
template <int which>
inline __attribute__((always_inline)) float envelope_step(const VoiceRecord& r) {
  ApuState& s = r.s;
  const uint32_t v = r.v;
  constexpr Envelope e = kEnvelopes[which];
  const uint32_t state = r.field(84, e.state_mask);
  const int64_t t = r.field(52, e.counter_mask);
  const uint32_t level = r.field(e.level_off, 0xFF000000u);
  auto set_state = [&](uint32_t st) { r.set_field(84, e.state_mask, st); };
  auto set_counter = [&](int64_t c) { r.set_field(52, e.counter_mask, static_cast<uint32_t>(c)); };
  auto set_level = [&](uint32_t l) { r.set_field(e.level_off, 0xFF000000u, l); };
  switch (state) {
    case 0:
      // (Mostly both hold these already: the words are written only when they change.)
      if (t != 0) set_counter(0);
      if (level != 255) set_level(255);
      return 1.0f;
    case 1:
      set_level(0);
      if (t > 0) set_counter(t - 1);
      else set_state(2);
      return 0.0f;
    case 2: {
      const int64_t a = r.field(e.attack_off, 0xFFF) * 16;
      const float L = (a > 0 && a >= t) ? static_cast<float>(t) * 255.0f / static_cast<float>(a) : 255.0f;
      set_level(static_cast<uint32_t>(L));
      if (t == a || a == 0) {
        set_state(3);
        set_counter(r.field(e.decay_off, 0xFFF000) * 16);
      } else {
        set_counter(t + 1);
      }
      return L / 255.0f;
    }
    case 3:
      set_level(255);
      if (t > 0) {
        set_counter(t - 1);
      } else {
        set_state(4);
        set_counter(r.field(e.decay_off, 0xFFF) * 16);
      }
      return 1.0f;
    case 4: {
      const int64_t d = r.field(e.decay_off, 0xFFF);
      const float sustain = static_cast<float>(r.field(e.decay_off, 0xFF000000u));
      const float L =
          d > 0 ? 255.0f * static_cast<float>(std::pow(0.999888, static_cast<double>(d * 16 - t) * 4096.0 / d)) : 0.0f;
      if (L <= sustain + 0.2f || L > 255.0f) {
        set_state(5);
      } else {
        set_counter(t - 1);
        set_level(static_cast<uint32_t>(L));
      }
      return L / 255.0f;
    }
    case 5: {
      const uint32_t sustain = r.field(e.decay_off, 0xFF000000u);
      set_counter(0);
      set_level(sustain);
      return static_cast<float>(sustain) / 255.0f;
    }
    case 6: {
      const int64_t release = r.field(e.release_off, e.release_mask);
      if (release > 0 && t > 0) {
        set_counter(t - 1);
        const float x = clampf(1.0f - static_cast<float>(t) / static_cast<float>(release * 16), 0.0f, 1.0f);
        return std::exp(-6.91f * x) * static_cast<float>(level) / 255.0f;
      }
      set_state(7);
      return 0.0f;
    }
    case 7:
      if (which == 0) voice_off(s, v);
      return 0.0f;
    default:
      if (rate_first(g_voice.envelope_log, 100)) log_line("[APU] Unknown envelope state 0x%x\n", state);
      return 0.0f;
  }
}

}  // namespace

float vp_envelope_step(ApuState& s, uint32_t v, int which) {
  return which == 0 ? envelope_step<0>(VoiceRecord(s, v)) : envelope_step<1>(VoiceRecord(s, v));
}

// A voice's start with its envelopes stepping: the pitch envelope, the pitch values, then the
// volume envelope. Out of line: most voices' envelopes are idle, and the list walk keeps the
// idle start small. The record comes by value: the list walk's record then never leaves it, and
// its host address stays in a register across the walk's atomics.
__attribute__((noinline)) void begin_stepped(const VoiceRecord r, VoiceJob& j) {
  const float ep = envelope_step<1>(r);
  begin_pitch(r, j, ep);
  j.ev = clampf(envelope_step<0>(r), 0.0f, 1.0f);
}

