// The processor's life: start-up, the frame thread with its pacing, the mix-down into the output
// ring, the DSP doorbell and the interrupt delivery to the guest's service routine.
#include <emmintrin.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "audio/apu.h"
#include "audio/apu_diag.h"
#include "audio/apu_settings.h"
#include "kernel/kernel_irq.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t APU_VECTOR = 5;
constexpr uint32_t DSP_DOORBELL_OFFSET = 0x810;

std::atomic<ApuState*> g_published{nullptr};
struct DoorbellLog {
  uint32_t last_page = 0;
  RateLimit auto_acks;
  RateLimit listed_acks[8];
};
struct ApuCoreState {
  NullOutput null_sink;
  DoorbellLog doorbell;
  RateLimit isr_log, hold_log;
};
ApuCoreState g_core;

// ---------------------------------------------------------------- clock
int64_t now_us(const ApuState& s) {
  if (s.fake_clock) return s.fake_now_us.load();
  return static_cast<int64_t>(plat::clock_ns() / 1000);
}

// Waits on work_cv for up to `us` microseconds (rounded up to whole milliseconds), or advances
// the test clock by `us`. `held` is the APU lock.
void wait_for(ApuState& s, std::unique_lock<std::mutex>& held, int64_t us) {
  if (s.fake_clock) {
    s.fake_now_us.fetch_add(us);
    return;
  }
  s.work_cv.wait_for(held, std::chrono::milliseconds((us + 999) / 1000));
}

bool output_has_queue(const ApuState& s) { return s.output.ops && s.output.ops->queued_frames(s.output.ctx) >= 0; }

// A queued output is paced by its queue, and by the host clock as well: a device that takes
// periods faster than it plays them (a null sound device consumes as fast as it is fed) must not
// run the game's sound fast. Period n is made no earlier than origin + n periods of real time,
// less the queue's length (the lead a device queue holds) and a 0.5 % allowance for a device
// whose own clock runs a little fast. A thread that falls behind by more than a period moves the
// origin up instead of catching up in a burst.
constexpr int64_t CLOCK_PERIOD_US = APU_PERIOD_US * 995 / 1000;

int64_t host_clock_delay(ApuState& s, int64_t now) {
  const int64_t lead = static_cast<int64_t>(s.pace_high_bytes / 4) * APU_PERIOD_US / APU_PERIOD_SAMPLES;
  int64_t due = s.pace_clock_origin_us + s.pace_clock_periods * CLOCK_PERIOD_US;
  if (s.pace_clock_origin_us == 0 || now - due > APU_PERIOD_US) {
    s.pace_clock_origin_us = now - s.pace_clock_periods * CLOCK_PERIOD_US;
    due = now;
  }
  return due - lead > now ? due - lead - now : 0;
}

int64_t pace_delay(ApuState& s, int64_t now) {
  if (s.frame_counter % APU_PERIOD_FRAMES != 0) return 0;
  int64_t credit = 0;
  bool clamp = false;
  if (output_has_queue(s)) {
    const int q = output_queued_frames(s.output, now / 1000);
    const int low = s.pace_low_bytes / 4, high = s.pace_high_bytes / 4;
    if (q < high || q < s.pace_last_queued || s.pace_consume_stamp_us == 0) {
      s.pace_consume_stamp_us = now;
      if (s.host_paced) {
        s.host_paced = false;
        log_line("[APU] audio device consuming again: the queue paces the APU\n");
      }
    }
    s.pace_last_queued = q;
    if (!s.host_paced && q >= high && now - s.pace_consume_stamp_us >= 200000) {
      s.host_paced = true;
      static RateLimit stopped_log;
      if (rate_first(stopped_log, 1))
        log_line("[APU] audio device stopped consuming (%d samples queued for %d ms): the host clock paces the APU "
                 "and periods are dropped\n",
                 q, 200);
    }
    if (!s.host_paced) {
      if (q >= high) return APU_PERIOD_US;
      if (const int64_t wait = host_clock_delay(s, now)) return wait;
      if (q <= low) credit = static_cast<int64_t>(high) * APU_PERIOD_US / APU_PERIOD_SAMPLES;
      else clamp = true;
    }
  } else {
    s.host_paced = false;
  }
  int64_t d = s.pace_deadline_us;
  if (d == 0 || now - d > APU_PERIOD_US) s.pace_deadline_us = d = now;
  if (clamp && d - now > APU_PERIOD_US) s.pace_deadline_us = d = now + APU_PERIOD_US;
  return d - now > credit ? d - now - credit : 0;
}

void pace_wait(ApuState& s, std::unique_lock<std::mutex>& held) {
  while (!s.idle_request.load() && !s.stop_request.load()) {
    const int64_t delay = pace_delay(s, now_us(s));
    if (delay <= 0) return;
    wait_for(s, held, delay);
  }
}

void park_locked(ApuState& s, std::unique_lock<std::mutex>& held) {
  s.idle_request.store(true);
  s.work_cv.notify_all();
  s.parked_cv.wait(held, [&] { return s.idle_parked || !s.thread.joinable(); });
}

// ---------------------------------------------------------------- interrupts
bool ensure_guest_thread() {
  GuestCpuBlock& cpu = guest_cpu();
  if (cpu.tib_allocated) return true;
  const uint32_t tib = alloc_guest_tib();
  if (!tib) return false;
  cpu.regs.fs_base = tib;
  cpu.tib_allocated = 1;
  return true;
}

struct DeliveryState {
  uint32_t consecutive_holds = 0;
  uint32_t misses = 0;
  std::atomic<long> holds{0};
};
DeliveryState g_delivery;

void deliver_interrupt(ApuState& s, std::unique_lock<std::mutex>& held) {
  if (!s.irq_line.load()) return;
  const uint32_t object = irq_vector_object(APU_VECTOR);
  if (!object) return;
  const uint32_t routine = guest_read<uint32_t>(object);
  if (!routine || !dispatch_lookup(routine)) return;
  if (!ensure_guest_thread()) return;
  if (apu_settings().dirql_wait && irq_pending_any()) {
    const long total = ++g_delivery.holds;
    if (total == 1 || total % 1000 == 0)
      log_line("  [IRQ] apu ISR held: a guest thread is above DISPATCH_LEVEL (%ld times so far)\n", total);
    if (++g_delivery.consecutive_holds < 10000) return;
    if (rate_first(g_core.hold_log, 1)) log_line("  [IRQ] apu ISR delivered after ~10 s of a raise above DISPATCH (leaked raise?)\n");
  }
  g_delivery.consecutive_holds = 0;
  int r = 1;
  if (irq_safe_points_enabled()) {
    r = irq_post(1);
    if (r == 0) return;
  } else if (irq_gate_enabled()) {
    if (!irq_gate_try_enter()) {
      if (++g_delivery.misses <= 50) return;
      r = 2;
    }
  } else if (irql_any_raised()) {
    if (++g_delivery.misses <= 50) return;
  }
  g_delivery.misses = 0;
  held.unlock();
  if (r == 2) irq_note_ungated(1);
  const int slot = claim_internal_stack_slot();
  if (slot >= 0) {
    GuestRegisters& regs = guest_regs();
    regs.esp = internal_stack_slot_top(slot);
    regs.eax = regs.ecx = regs.edx = regs.ebx = regs.esi = regs.edi = 0;
    apu_call_isr();
    release_internal_stack_slot(slot);
    s.counters.interrupts_delivered.fetch_add(1, std::memory_order_relaxed);
  }
  if (r == 1 && irq_gate_enabled()) irq_gate_release();
  held.lock();
}

// ---------------------------------------------------------------- the frame thread
void frame_thread(ApuState& s) {
  plat::set_thread_name("apu_frame");
  std::unique_lock<std::mutex> held(s.lock);
  const SubmitLockScope submit_lock(held);  // an output that waits for its device releases it
  while (!s.stop_request.load()) {
    if (s.idle_request.load()) {
      s.idle_parked = true;
      s.output.underruns.reported = true;  // a queue that drains while parked is no underrun
      apu_diag_host_forget();
      s.parked_cv.notify_all();
      s.work_cv.wait(held, [&] { return !s.idle_request.load() || s.stop_request.load(); });
      s.idle_parked = false;
      continue;
    }
    pace_wait(s, held);
    if (s.idle_request.load() || s.stop_request.load()) continue;
    if (s.fake_clock && s.fake_limit_us && s.frame_counter % APU_PERIOD_FRAMES == 0 &&
        s.fake_now_us.load() + APU_PERIOD_US > s.fake_limit_us)
      break;
    const int32_t start_count = s.frame_counter;
    dsp_doorbell_ack(s);
    const uint32_t fectl = apu_reg(s, apureg::FECTL), sectl = apu_reg(s, apureg::SECTL);
    const bool running = sectl & 0x18, trapped = fectl & 0xE0;
    bool trapped_frame = false;
    apu_diag_trap_pass(s, running && trapped, now_us(s));
    if (running && !trapped) {
      apu_frame_step(s);
    } else if (running) {
      trapped_frame = true;
      s.counters.trapped_frames.fetch_add(1, std::memory_order_relaxed);
    } else {
      apu_output_period(s);
      ++s.frame_counter;
    }
    if (start_count % APU_PERIOD_FRAMES == 0 && s.frame_counter != start_count) {
      s.pace_deadline_us += APU_PERIOD_US;
      ++s.pace_clock_periods;
    }
    uint64_t counter = s.sample_counter.load() + APU_FRAME_SAMPLES;
    const uint32_t limit = apu_reg(s, apureg::SELIMIT);
    if (limit && running && counter >= limit) {
      counter -= limit;
      s.regs[apureg::INTSTATUS].fetch_or(0x08);
      s.irq_update_pending.store(true);
    }
    s.sample_counter.store(counter);
    if (s.irq_update_pending.exchange(false)) apu_update_interrupt_line(s);
    deliver_interrupt(s, held);
    apu_diag_pass(s, now_us(s));
    // A thread waiting for the lock gets it now, however busy the passes are; with none waiting
    // the pass goes straight on (a yield after every frame hands a shared core to another
    // process for a whole time slice, and the sound falls behind).
    if (!s.fake_clock && s.lock_waiters.load()) {
      held.unlock();
      while (s.lock_waiters.load()) std::this_thread::yield();
      held.lock();
    }
    if (trapped_frame && (apu_reg(s, apureg::FECTL) & 0xE0)) wait_for(s, held, 1000);
  }
  s.idle_parked = true;
  s.thread_done.store(true);
  s.parked_cv.notify_all();
  GuestCpuBlock& cpu = guest_cpu();
  if (cpu.tib_allocated && xbox_guest_base()) free_guest_tib(cpu.regs.fs_base);
  guest_cpu_block_init(cpu);
}

void fold_coefficients(const ApuState& s, float (*coef)[2]) {
  const ApuSettings& cfg = apu_settings();
  constexpr float H = 0.70710677f;
  static constexpr float kStereo[10][2] = {{1, 0}, {0, 1}, {H, H}, {0.5f, 0.5f}, {H, 0},
                                           {0, H}, {1, 0}, {0, 1}, {H, 0},       {0, H}};
  for (int b = 0; b < APU_BINS; ++b) {
    switch (cfg.mixdown) {
      case MixdownMode::AllEvenOdd:
        coef[b][0] = (b & 1) ? 0.0f : 1.0f;
        coef[b][1] = (b & 1) ? 1.0f : 0.0f;
        break;
      case MixdownMode::FrontOnly:
        coef[b][0] = b == 0 ? 1.0f : 0.0f;
        coef[b][1] = b == 1 ? 1.0f : 0.0f;
        break;
      default:
        if (b < 10) {
          coef[b][0] = kStereo[b][0];
          coef[b][1] = kStereo[b][1];
        } else {
          coef[b][0] = coef[b][1] = cfg.send_gain * H;
        }
    }
    if (cfg.headroom_restore) {
      const float k = static_cast<float>(1 << s.bin_headroom[b]);
      coef[b][0] *= k;
      coef[b][1] *= k;
    }
  }
}

// Four samples of each channel as 16-bit pairs [l0 r0 l1 r1 ...] at out: each clamped to -1..1
// (min(1, v) then max(-1, .): a NaN passes unchanged), times 32767 and truncated to 32 bits, of
// which the low 16 are kept (a NaN's 0x80000000 gives 0).
void store_s16_pairs(int16_t (*out)[2], __m128 l, __m128 r) {
  const __m128 one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f), scale = _mm_set1_ps(32767.0f);
  const __m128i li = _mm_cvttps_epi32(_mm_mul_ps(_mm_max_ps(minus_one, _mm_min_ps(one, l)), scale));
  const __m128i ri = _mm_cvttps_epi32(_mm_mul_ps(_mm_max_ps(minus_one, _mm_min_ps(one, r)), scale));
  const __m128i lo = _mm_unpacklo_epi32(li, ri), hi = _mm_unpackhi_epi32(li, ri);
  // Each 32-bit value's low half, sign-extended, so that the saturating pack keeps it as it is.
  const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

const char* mixdown_name(MixdownMode m) {
  return m == MixdownMode::AllEvenOdd ? "all bins even/odd" : m == MixdownMode::FrontOnly ? "front bins only"
                                                                                            : "stereo fold-down";
}

}  // namespace

// ---------------------------------------------------------------- mix-down and doorbell
void mixbin_fold_down(ApuState& s) {
  float coef[APU_BINS][2];
  fold_coefficients(s, coef);
  apu_diag_bins(s);
  int16_t (*slot)[2] = s.ring[s.frame_counter % APU_PERIOD_FRAMES];
  // Eight samples at a time, each channel's sum a vector of four: every sample adds the bins'
  // x x coefficient in bin order from 0. The coefficients are finite, so a bin sample of 0 adds a
  // 0, and a sum, which starts at +0 and so is never -0, stays as it was: the same sums as adding
  // only the bin samples that are not 0.
  const __m128 zero = _mm_setzero_ps();
  for (int k = 0; k < APU_FRAME_SAMPLES; k += 8) {
    __m128 l0 = zero, l1 = zero, r0 = zero, r1 = zero;
    for (int b = 0; b < APU_BINS; ++b) {
      const __m128 x0 = _mm_load_ps(&s.bins[b][k]), x1 = _mm_load_ps(&s.bins[b][k + 4]);
      const __m128 cl = _mm_set1_ps(coef[b][0]), cr = _mm_set1_ps(coef[b][1]);
      l0 = _mm_add_ps(l0, _mm_mul_ps(x0, cl));
      l1 = _mm_add_ps(l1, _mm_mul_ps(x1, cl));
      r0 = _mm_add_ps(r0, _mm_mul_ps(x0, cr));
      r1 = _mm_add_ps(r1, _mm_mul_ps(x1, cr));
    }
    store_s16_pairs(slot + k, l0, r0);
    store_s16_pairs(slot + k + 4, l1, r1);
  }
}

void dsp_doorbell_ack(ApuState& s) {
  if (!s.ram) return;
  const ApuSettings& cfg = apu_settings();
  if (cfg.dsp_ack_auto) {
    const uint32_t table = apu_reg(s, apureg::GPSADDR);
    if (!table) return;
    const uint32_t page = apu_dma_read32(s, table);
    if (!page || (page & 0xFFF)) return;
    if (page != g_core.doorbell.last_page) {
      g_core.doorbell.last_page = page;
      log_line("[APU] DSP doorbell: GP scratch SGE table 0x%08X maps page 0x%08X (%s); doorbell at physical 0x%08X\n",
               table, page, apu_dma_page_kind(s, page) ? apu_dma_page_kind(s, page) : "?",
               page + DSP_DOORBELL_OFFSET);
    }
    const uint32_t word = apu_dma_read32(s, page + DSP_DOORBELL_OFFSET);
    if (word) {
      if (rate_first(g_core.doorbell.auto_acks, 3)) log_line("[APU] DSP doorbell (auto): command 0x%08X acknowledged\n", word);
      apu_dma_write32(s, page + DSP_DOORBELL_OFFSET, 0);
    }
    return;
  }
  for (int i = 0; i < cfg.dsp_ack_count; ++i) {
    const uint32_t addr = cfg.dsp_ack_addrs[i];
    const uint32_t word = apu_dma_read32(s, addr);
    if (!word) continue;
    if (rate_first(g_core.doorbell.listed_acks[i], 3))
      log_line("[APU] DSP doorbell 0x%08X: command 0x%08X acknowledged\n", addr, word);
    apu_dma_write32(s, addr, 0);
  }
}

// ---------------------------------------------------------------- frames and periods
void apu_frame_step(ApuState& s) {
  std::memset(s.bins, 0, sizeof s.bins);
  vp_process_lists(s);
  mixbin_fold_down(s);
  apu_output_period(s);
  ++s.frame_counter;
  s.counters.frames_rendered.fetch_add(1, std::memory_order_relaxed);
}

void apu_output_period(ApuState& s) {
  if ((s.frame_counter + 1) % APU_PERIOD_FRAMES != 0) return;
  std::memcpy(s.period, s.ring, sizeof s.period);
  std::memset(s.ring, 0, sizeof s.ring);
  const bool queue = output_has_queue(s);
  if (!(s.host_paced && queue)) wav_dump_write(&s.period[0][0], APU_PERIOD_SAMPLES);
  if (s.output.ops && !(s.host_paced && queue)) {
    // The WAV dump keeps the game's sound; a muted output that cannot mute itself gets silence.
    if (!s.output.ops->set_muted && s.muted.load(std::memory_order_relaxed)) std::memset(s.period, 0, sizeof s.period);
    const bool taken = s.output.ops->submit(s.output.ctx, &s.period[0][0], APU_PERIOD_SAMPLES);
    if (queue) apu_diag_host_submit(s, taken, now_us(s));
  }
}

int apu_call_isr() {
  const uint32_t object = irq_vector_object(APU_VECTOR);
  if (!object) return -1;
  const uint32_t routine = guest_read<uint32_t>(object), context = guest_read<uint32_t>(object + 4);
  const GuestRoutine host = routine ? dispatch_lookup(routine) : nullptr;
  if (!host) return -1;
  GuestRegisters& r = guest_regs();
  r.esp -= 12;
  guest_write<uint32_t>(r.esp, 0xDEADBEEFu);
  guest_write<uint32_t>(r.esp + 4, object);
  guest_write<uint32_t>(r.esp + 8, context);
  const uint8_t prev = irql_raise(16);
  host();
  irql_lower(prev);
  const int claimed = static_cast<int>(r.eax & 1);
  if (rate_first(g_core.isr_log, 3))
    log_line("[APU] interrupt delivered to 0x%08X -> %s\n", routine, claimed ? "claimed" : "declined");
  return claimed;
}

// ---------------------------------------------------------------- start and stop
ApuState* apu_published() { return g_published.load(std::memory_order_acquire); }

void audio_set_muted(bool muted) {
  ApuState* s = apu_published();
  if (!s || s->muted.exchange(muted) == muted) return;
  const AudioOutputOps* ops = s->output.ops;
  if (ops && ops->set_muted) ops->set_muted(s->output.ctx, muted);
  log_line("[%s] output %s\n", ops && ops->log_tag ? ops->log_tag : "AUDIO-HOST", muted ? "muted" : "unmuted");
}

ApuState* apu_init_with(uint8_t* ram, uint32_t ram_size, const ApuOptions& options) {
  ApuState* s = new (std::nothrow) ApuState();
  if (!s) {
    log_line("[APU] Failed to allocate MCPXAPUState\n");
    return nullptr;
  }
  s->ram = ram;
  s->ram_size = ram ? ram_size : 0;
  s->fake_clock = options.fake_clock;
  s->fake_limit_us = options.fake_limit_us;
  if (s->fake_clock) s->fake_now_us.store(1000000);
  apu_settings();
  const ApuSettings& cfg = apu_settings();
  log_line("[APU] mixdown: %s, send gain %.2f, headroom restore %s\n", mixdown_name(cfg.mixdown), cfg.send_gain,
           cfg.headroom_restore ? "on" : "off");
  log_line("[APU] DSP GP/EP initialized (STUBBED - passthrough mode)\n");
  s->output = options.output.ops ? options.output : open_host_output(g_core.null_sink);
  if (s->output.pace_samples > 0) {
    s->pace_low_bytes = s->output.pace_samples / 2 * 4;
    s->pace_high_bytes = s->output.pace_samples * 4;
  }
  if (const auto wav = env_value("VEXLIN_AUDIO_WAV"); wav && !wav->empty())
    wav_dump_open(wav->c_str(), env_double("VEXLIN_AUDIO_WAV_SECS", 0, -1e12, 1e12));
  // A processor left from a start-up that failed before the audio subsystem started goes first.
  if (ApuState* old = g_published.load()) apu_shutdown(old);
  g_published.store(s, std::memory_order_release);
  apu_diag_open();
  if (options.start_thread) apu_start_thread(s);
  log_line("[APU] MCPX APU initialized (standalone)\n");
  log_line("[APU]   RAM pointer: %p\n", static_cast<void*>(ram));
  log_line("[APU]   MMIO base: 0xFE800000 (512KB)\n");
  log_line("[APU]   VP: %d max voices, %d samples/frame\n", APU_VOICES, APU_FRAME_SAMPLES);
  return s;
}

ApuState* apu_init(uint8_t* ram) {
  ApuOptions o;
  o.start_thread = false;  // the audio subsystem's start starts it
  return apu_init_with(ram, xbox_ram_size(), o);
}

namespace {
// Takes the APU lock from a thread other than the frame thread, counted as waiting until it has
// it, so that a frame thread running its passes back to back lets it in.
std::unique_lock<std::mutex> take_apu_lock(ApuState& s) {
  s.lock_waiters.fetch_add(1);
  std::unique_lock<std::mutex> held(s.lock);
  s.lock_waiters.fetch_sub(1);
  return held;
}
}  // namespace

void apu_start_thread(ApuState* s) {
  if (!s || s->thread.joinable()) return;
  std::unique_lock<std::mutex> held = take_apu_lock(*s);
  s->thread = OwnedThread("apu_frame", "audio", [s] { frame_thread(*s); });
  park_locked(*s, held);
}

void apu_shutdown(ApuState* s) {
  if (!s) return;
  log_line("[APU] Shutting down MCPX APU...\n");
  ApuState* expected = s;
  g_published.compare_exchange_strong(expected, nullptr);
  {
    const std::unique_lock<std::mutex> held = take_apu_lock(*s);
    s->stop_request.store(true);
    s->work_cv.notify_all();
  }
  if (s->thread.joinable()) s->thread.join();
  wav_dump_close();
  apu_diag_close();
  if (s->output.ops) s->output.ops->close(s->output.ctx);
  delete s;
  log_line("[APU] Shutdown complete\n");
}
