// The register file, the trapped access, the front-end method port and voice locking.
#include <cstring>
#include <thread>

#include "audio/apu.h"
#include "audio/apu_diag.h"
#include "audio/apu_settings.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/x86_decode.h"

namespace {

// Each message has its own limit, so a flood of one kind leaves the others visible.
// apu_settings_reset resets all four.
struct ApuRegsLogState {
  RateLimit decode_fail, trace, voice_range, hrir_range;
};
ApuRegsLogState g_regs_log;

// Lies outside the 16-bit numbers that current_voice and the argument masks give, so it can't be
// mistaken for a requested voice.
constexpr uint32_t NO_VOICE = 0xFFFFFFFFu;

// Size 4 is split off because shifting a 32-bit one by 32 is undefined. A one-byte cut of 0x1234
// gives 0x34.
uint32_t cut(uint32_t v, int size) { return size >= 4 ? v : v & ((1u << (size * 8)) - 1); }

void wake(ApuState& s) { s.work_cv.notify_all(); }

// The start rule after a FECTL or SECTL write.
void apply_start_rule(ApuState& s) {
  // Either of SECTL bits 3-4 must be set and FECTL bits 5-7 must not read exactly 0x80. SECTL=0x08
  // starts with FECTL=0 or 0xA0, but not with 0x80. Testing idle_request makes repeated writes
  // while running do nothing.
  const uint32_t sectl = apu_reg(s, apureg::SECTL), fectl = apu_reg(s, apureg::FECTL);
  if ((sectl & 0x18) && (fectl & 0xE0) != 0x80 && s.idle_request.load()) {
    s.idle_request.store(false);
    log_line("[APU] started by the title (SECTL=%08X FECTL=%08X)\n", sectl, fectl);
  }
}

// A voice number the per-voice host state can hold; larger ones are refused with a log line.
bool voice_in_range(uint32_t voice, uint32_t method) {
  // Voice numbers arrive as 16 bits, up to 65535, while the per-voice arrays have APU_VOICES
  // places, so this test must come before they are indexed.
  if (voice < APU_VOICES) return true;
  if (rate_first(g_regs_log.voice_range, 20))
    log_line("[APU-FE] method %04X names voice %u; only voices 0-%d exist, ignored\n", method, voice, APU_VOICES - 1);
  return false;
}

// The current voice (FECV) and the antecedent value (FEAV) a method of this thread uses: the
// thread's own under VEXLIN_APU_FE_CTX once it wrote one, so that two threads programming voices
// at the same time do not act on each other's voice.
uint32_t current_voice(const ApuState& s) {
  const GuestCpuBlock& cpu = guest_cpu();
  // The mask leaves 16 bits, which can still exceed the last voice; callers check the range before
  // indexing with it.
  return (apu_settings().fe_ctx && cpu.apu_cv_set ? cpu.apu_cv : apu_reg(s, apureg::FECV)) & 0xFFFF;
}
uint32_t antecedent(const ApuState& s) {
  const GuestCpuBlock& cpu = guest_cpu();
  // Returned whole, unlike the current voice, because start_voice also reads bits 16-17 as the
  // list choice.
  return apu_settings().fe_ctx && cpu.apu_av_set ? cpu.apu_av : apu_reg(s, apureg::FEAV);
}

// SET_CURRENT and SET_ANTECEDENT: the register and the calling thread's own copy.
void select_voice(ApuState& s, uint32_t reg, uint32_t arg, uint32_t& own, uint8_t& own_set) {
  // The shared register is written even when threads use their own copies, so register reads still
  // show the latest selection.
  apu_reg_set(s, reg, arg);
  own = arg;
  own_set = 1;
}

// The voice a method locks: the argument's voice for VOICE_OFF and VOICE_PAUSE, the current voice for the
// voice-field methods, none otherwise.
uint32_t method_target(const ApuState& s, uint32_t method, uint32_t arg) {
  // VOICE_START, VOICE_RELEASE and VOICE_LOCK get no target because they reach voice_set_lock,
  // which takes the same spin lock. That lock records no owner, so taking it beforehand would make
  // the thread wait for itself forever.
  if (method == apumethod::VOICE_OFF || method == apumethod::VOICE_PAUSE) return arg & 0xFFFF;
  const bool field = (method >= apumethod::CFG_SENDS && method <= apumethod::CFG_HRTF) ||
                     method == apumethod::STREAM_LIST_0 || method == apumethod::STREAM_LIST_1 ||
                     (method >= apumethod::VOLUME_A && method <= apumethod::CFG_RELEASE) ||
                     method == apumethod::FILTER_0 || method == apumethod::FILTER_1 || method == apumethod::PITCH ||
                     method == apumethod::BUFFER_START || method == apumethod::LOOP_START ||
                     method == apumethod::POSITION || method == apumethod::END_POSITION;
  return field ? current_voice(s) : NO_VOICE;
}

// The state log of a method: the voice it addresses (the argument's for start, stop, release and
// pause, the current voice for the voice-field and lock methods) and whether it uses the current
// voice.
void state_log_method(const ApuState& s, uint32_t method, uint32_t arg) {
  const bool by_arg = method == apumethod::VOICE_START || method == apumethod::VOICE_OFF ||
                      method == apumethod::VOICE_RELEASE || method == apumethod::VOICE_PAUSE;
  // VOICE_LOCK has to be named here: it acts on the current voice, yet method_target returns
  // NO_VOICE for it.
  const bool uses_current = method == apumethod::VOICE_LOCK || (!by_arg && method_target(s, method, arg) != NO_VOICE);
  const uint32_t voice = by_arg ? arg & 0xFFFF : uses_current ? current_voice(s) : NO_VOICE;
  apu_diag_method(s, method, arg, voice < APU_VOICES ? static_cast<int>(voice) : -1, uses_current);
}

// The cast keeps the low eight bits after the shift and makes them signed: 0x80 becomes -1.0 and
// 0x7F becomes 0.9921875.
float signed_byte(uint32_t v, int shift) { return static_cast<float>(static_cast<int8_t>(v >> shift)) / 128.0f; }

void start_voice(ApuState& s, uint32_t v, uint32_t arg) {
  // A lock the title already requested is left in place at the end; otherwise the voice is locked
  // just for the time its record is rewritten.
  const bool locked_here = !s.lock_request[v].load();
  if (locked_here) voice_set_lock(s, v, true);
  const uint32_t a = antecedent(s);
  // Zero inserts the voice after the antecedent voice; 1 to 3 put it at the head of a list. The
  // head registers lie 12 bytes apart, so 2 picks LIST0HEAD + 12.
  const uint32_t n = (a >> 16) & 3;
  if (n) {
    const uint32_t head_reg = apureg::LIST0HEAD + (n - 1) * 12;
    // The old head goes into the new voice's link before the head register is overwritten, or the
    // rest of the list would be lost.
    voice_field_set(s, v, 124, 0xFFFF, apu_reg(s, head_reg) & 0xFFFF);
    apu_reg_set(s, head_reg, v);
  } else {
    const uint32_t prev = a & 0xFFFF;
    // The new voice takes over its predecessor's link first. In the opposite order it would read
    // back its own number and link to itself.
    voice_field_set(s, v, 124, 0xFFFF, voice_field_get(s, prev, 124, 0xFFFF));
    voice_field_set(s, prev, 124, 0xFFFF, v);
  }
  voice_field_set(s, v, 88, 0xFFFFFF, 0);
  s.vstream[v].list = s.vstream[v].segment = 0;
  const uint32_t vs = arg >> 28, ps = (arg >> 24) & 0xF;
  // The top nibble of the argument picks the starting value for the low half of word 52: from word
  // 8 for 1, zero for 2, from word 12 for 3. Other values leave that half as it was. A 12-bit
  // field of 0xABC becomes 0xABC0, and the largest, 0xFFF, still fits as 0xFFF0.
  voice_field_set(s, v, 84, 0xF0000000u, vs);
  if (vs == 1) voice_field_set(s, v, 52, 0xFFFF, voice_field_get(s, v, 8, 0xFFF000) * 16);
  if (vs == 2) voice_field_set(s, v, 52, 0xFFFF, 0);
  if (vs == 3) voice_field_set(s, v, 52, 0xFFFF, voice_field_get(s, v, 12, 0xFFF000) * 16);
  // The next nibble does the same for the high half of word 52, from words 16 and 20.
  voice_field_set(s, v, 84, 0x0F000000u, ps);
  if (ps == 1) voice_field_set(s, v, 52, 0xFFFF0000u, voice_field_get(s, v, 16, 0xFFF000) * 16);
  if (ps == 2) voice_field_set(s, v, 52, 0xFFFF0000u, 0);
  if (ps == 3) voice_field_set(s, v, 52, 0xFFFF0000u, voice_field_get(s, v, 20, 0xFFF000) * 16);
  voice_reset_host(s, v);
  // Bit 21 is set after the link, position, starting values and host state are in place, so the
  // voice isn't marked before it is ready.
  voice_field_set(s, v, 84, 1u << 21, 1);
  if (locked_here) voice_set_lock(s, v, false);
}

void release_voice(ApuState& s, uint32_t v) {
  const bool locked_here = !s.lock_request[v].load();
  if (locked_here) voice_set_lock(s, v, true);
  // Both halves of word 52 are reloaded before their nibbles in word 84 become 6. The sources are
  // the low 12 bits of words 108 and 24, scaled by 16: 0x123 gives 0x1230.
  voice_field_set(s, v, 52, 0xFFFF, voice_field_get(s, v, 108, 0xFFF) * 16);
  voice_field_set(s, v, 84, 0xF0000000u, 6);
  voice_field_set(s, v, 52, 0xFFFF0000u, voice_field_get(s, v, 24, 0xFFF) * 16);
  voice_field_set(s, v, 84, 0x0F000000u, 6);
  if (locked_here) voice_set_lock(s, v, false);
}

bool hrir_index_ok(const ApuState& s, uint32_t method) {
  // HRIR_INDEX stores its 16-bit argument unchecked, so the bound is tested here at each table
  // write.
  if (s.hrir_index < HRIR_ENTRIES) return true;
  if (rate_first(g_regs_log.hrir_range, 20))
    log_line("[APU-FE] method %04X writes HRIR entry %u; the table holds %d, ignored\n", method, s.hrir_index,
             HRIR_ENTRIES);
  return false;
}

void fe_method_exec(ApuState& s, uint32_t m, uint32_t arg) {
  // Both registers record the method before it is decoded, so they also show methods that are then
  // ignored.
  apu_reg_set(s, apureg::FEMETHOD, m);
  apu_reg_set(s, apureg::FEARG, arg);
  const uint32_t v = arg & 0xFFFF;
  const uint32_t cv = current_voice(s);
  if (m >= apumethod::BIN_HEADROOM && m <= apumethod::BIN_HEADROOM_LAST) {
    // Bins are four method bytes apart: offset 8 is bin 2. Unaligned methods in this range are
    // dropped.
    if ((m & 3) == 0) s.bin_headroom[(m - apumethod::BIN_HEADROOM) / 4] = arg & 7;
    return;
  }
  if (m >= apumethod::HRIR_TAPS && m <= apumethod::HRIR_LAST && (m & 3) == 0) {
    if (!hrir_index_ok(s, m)) return;
    float* e = s.hrir[s.hrir_index];
    if (m < apumethod::HRIR_LAST) {
      // One method carries two taps for both ears: bytes 0 and 2 go to the first ear's run, bytes
      // 1 and 3 to the second's, which starts 31 places later. Offset 4 gives k = 2 and fills
      // places 2, 33, 3 and 34.
      const int k = static_cast<int>((m - apumethod::HRIR_TAPS) / 4) * 2;
      e[k] = signed_byte(arg, 0);
      e[HRIR_TAPS + k] = signed_byte(arg, 8);
      e[k + 1] = signed_byte(arg, 16);
      e[HRIR_TAPS + k + 1] = signed_byte(arg, 24);
    } else {
      // The last method holds the one remaining tap of each ear, and its upper half is the signed
      // delay in 1/512 steps: 0x0200 gives 1.0.
      e[30] = signed_byte(arg, 0);
      e[HRIR_TAPS + 30] = signed_byte(arg, 8);
      e[62] = static_cast<float>(static_cast<int16_t>(arg >> 16)) / 512.0f;
    }
    return;
  }
  if (m >= apumethod::SEGMENT_DATA && m <= apumethod::SEGMENT_DATA_LAST) {
    // Segment entries are 8 bytes: with a base of 2, method offset 4 writes at SEGBASE + 20.
    apu_dma_write32(s, apu_reg(s, apureg::SEGBASE) + s.stream_segment_base * 8 + (m - apumethod::SEGMENT_DATA), arg);
    return;
  }
  // Voice-field methods act on the current voice.
  const bool field = method_target(s, m, arg) != NO_VOICE && m != apumethod::VOICE_OFF && m != apumethod::VOICE_PAUSE;
  if (field && !voice_in_range(cv, m)) return;
  switch (m) {
    case apumethod::SET_ANTECEDENT:
      select_voice(s, apureg::FEAV, arg, guest_cpu().apu_av, guest_cpu().apu_av_set);
      break;
    case apumethod::VOICE_START:
      if (voice_in_range(v, m)) start_voice(s, v, arg);
      break;
    case apumethod::VOICE_OFF:
      if (voice_in_range(v, m)) voice_off(s, v);
      break;
    case apumethod::VOICE_RELEASE:
      if (voice_in_range(v, m)) release_voice(s, v);
      break;
    case apumethod::VOICE_PAUSE:
      if (!voice_in_range(v, m)) break;
      voice_field_set(s, v, 84, 1u << 18, (arg >> 18) & 1);
      if (apu_settings().statelog)
        log_line("[APU-ST] t=%llu FE PAUSE v=%u -> %u\n", static_cast<unsigned long long>(plat::clock_ns() / 1000000),
                 v, (arg >> 18) & 1);
      break;
    case apumethod::HRIR_INDEX: s.hrir_index = v; break;
    case apumethod::STREAM_SEGMENT_BASE: s.stream_segment_base = arg; break;
    case apumethod::HRTF_HEADROOM: s.hrtf_headroom = arg & 7; break;
    case apumethod::HRTF_SUBMIX_BINS:
      // Each byte holds one bin number; keeping five bits holds it below APU_BINS.
      for (int i = 0; i < 4; ++i) s.hrtf_bins[i] = (arg >> (8 * i)) & 0x1F;
      break;
    case apumethod::SET_CURRENT: select_voice(s, apureg::FECV, arg, guest_cpu().apu_cv, guest_cpu().apu_cv_set); break;
    case apumethod::VOICE_LOCK:
      // This method isn't covered by the field check above, so it tests the current voice itself.
      if (voice_in_range(cv, m)) voice_set_lock(s, cv, arg & 1);
      break;
    case apumethod::CFG_SENDS:
    case apumethod::CFG_FORMAT:
    case apumethod::CFG_ENV0:
    case apumethod::CFG_ENVA:
    case apumethod::CFG_ENV1:
    case apumethod::CFG_ENVF:
    // These methods are laid out like the voice record, so the distance from CFG_SENDS is the
    // word's byte offset.
    case apumethod::CFG_MISC: voice_word_set(s, cv, m - apumethod::CFG_SENDS, arg); break;
    case apumethod::CFG_HRTF:
      voice_field_set(s, cv, 28, 0xFFFF, v);
      // HRTF state is used by the first 64 voices alone. 0xFFFF is still stored in the record but
      // loads no entry.
      if (cv < 64 && v != 0xFFFF) hrtf_set_entry(s, cv, v);
      break;
    case apumethod::STREAM_LIST_0:
    case apumethod::STREAM_LIST_1: {
      const int list = m == apumethod::STREAM_LIST_0 ? 0 : 1;
      // The low byte is the count and the rest the base: 0x1203 means base 0x12, count 3.
      s.vstream[cv].base[list] = arg >> 8;
      s.vstream[cv].count[list] = arg & 0xFF;
      break;
    }
    case apumethod::VOLUME_A:
    case apumethod::VOLUME_B:
    case apumethod::VOLUME_C:
    case apumethod::CFG_RELEASE: voice_word_set(s, cv, 96 + (m - apumethod::VOLUME_A), arg); break;
    case apumethod::FILTER_0: voice_word_set(s, cv, 116, arg); break;
    case apumethod::FILTER_1: voice_word_set(s, cv, 120, arg); break;
    // The low half of word 124 is the list link, so writing the whole word here would break the
    // voice chain.
    case apumethod::PITCH: voice_field_set(s, cv, 124, 0xFFFF0000u, arg >> 16); break;
    case apumethod::BUFFER_START: voice_field_set(s, cv, 32, 0xFFFFFF, arg); break;
    case apumethod::LOOP_START: voice_field_set(s, cv, 36, 0xFFFFFF, arg); break;
    case apumethod::POSITION: voice_field_set(s, cv, 88, 0xFFFFFF, arg); break;
    case apumethod::END_POSITION: voice_field_set(s, cv, 92, 0xFFFFFF, arg); break;
    case apumethod::SGE_INDEX: s.sge_index_a = arg; break;
    case apumethod::SGE_PAGE:
      // Entries are 8 bytes apart and just their first word is written, with the low 12 bits
      // cleared. The second index lets another sequence run without disturbing this one.
      apu_dma_write32(s, apu_reg(s, apureg::SGEBASE) + s.sge_index_a * 8, arg & 0xFFFFF000u);
      break;
    case apumethod::SGE_INDEX_B: s.sge_index_b = arg; break;
    case apumethod::SGE_PAGE_B:
      apu_dma_write32(s, apu_reg(s, apureg::SGEBASE) + s.sge_index_b * 8, arg & 0xFFFFF000u);
      break;
    case apumethod::IDLE_TRAP:
      if (apu_reg(s, apureg::FETRAPEN) & 0x8000) {
        // The OR keeps the registers' other bits. The interrupt line isn't recomputed here;
        // irq_update_pending leaves that for later.
        s.regs[apureg::FECTL].fetch_or(0xFE0);
        s.regs[apureg::INTSTATUS].fetch_or(0x10);
        s.irq_update_pending.store(true);
        s.counters.idle_traps.fetch_add(1, std::memory_order_relaxed);
      }
      break;
    default: break;
  }
}

uint32_t trap_read(void* ctx, uint32_t offset, int size) {
  return apu_read_trapped(*static_cast<ApuState*>(ctx), offset, size);
}
void trap_write(void* ctx, uint32_t offset, uint32_t value, int size) {
  apu_write_trapped(*static_cast<ApuState*>(ctx), offset, value, size);
}

}  // namespace

// ---------------------------------------------------------------- registers
void apu_update_interrupt_line(ApuState& s) {
  const uint32_t enable = apu_reg(s, apureg::INTENABLE);
  const uint32_t status = apu_reg(s, apureg::INTSTATUS);
  // Bit 0 of the enable register gates everything, and bit 0 of the status is the summary set
  // here. Masking it out stops the summary from keeping itself raised. Enable 0x11 with status
  // 0x10 gives status 0x11 and a raised line.
  if ((enable & 1) && (enable & status & ~1u)) {
    s.regs[apureg::INTSTATUS].fetch_or(1);
    s.irq_line.store(true);
  } else {
    s.regs[apureg::INTSTATUS].fetch_and(~1u);
    s.irq_line.store(false);
  }
}

uint32_t apu_read_trapped(ApuState& s, uint32_t offset, int size) {
  uint32_t v = 0;
  // SECOUNT comes from the running 64-bit counter, cut to its low 32 bits, not from its slot.
  // METHOD_FREE reports a constant 128, since methods run during the write itself. Other offsets
  // past the slots read 0.
  if (offset < APU_REG_SLOTS)
    v = offset == apureg::SECOUNT ? static_cast<uint32_t>(s.sample_counter.load()) : apu_reg(s, offset);
  else if (offset == apureg::METHOD_FREE)
    v = 128;
  v = cut(v, size);
  if (apu_settings().trace && offset < APU_REG_SLOTS)
    log_line("[APU] read  [0x%05llX] size=%u -> 0x%08llX\n", static_cast<unsigned long long>(offset),
             static_cast<unsigned>(size), static_cast<unsigned long long>(v));
  return v;
}

void apu_write_trapped(ApuState& s, uint32_t offset, uint32_t value, int size) {
  value = cut(value, size);
  if (offset >= apureg::METHOD_PORT && offset < apureg::METHOD_PORT_END) {
    apu_fe_method(s, offset - apureg::METHOD_PORT, value);
    return;
  }
  if (offset >= APU_REG_SLOTS) return;
  if (apu_settings().trace)
    log_line("[APU] write [0x%05llX] size=%u <- 0x%08llX\n", static_cast<unsigned long long>(offset),
             static_cast<unsigned>(size), static_cast<unsigned long long>(value));
  switch (offset) {
    case apureg::INTSTATUS:
      // Writing a one clears that bit. The line is recomputed at once, so it drops when the last
      // enabled cause is gone.
      s.regs[offset].fetch_and(~value);
      apu_update_interrupt_line(s);
      wake(s);
      return;
    case apureg::FECTL:
    case apureg::SECTL:
      apu_reg_set(s, offset, value);
      apply_start_rule(s);
      wake(s);
      return;
    case apureg::FEWRDATA:
      apu_reg_set(s, offset, value);
      apu_dma_write32(s, apu_reg(s, apureg::FEWRADDR), value);
      return;
    case apureg::SECOUNT:
      apu_reg_set(s, offset, value);
      // Reads use the counter, so it must follow the slot; its upper half becomes zero.
      s.sample_counter.store(value);
      return;
    default: apu_reg_set(s, offset, value); return;
  }
}

bool apu_mmio_access(plat::TrapRegisters& regs, uintptr_t, uint32_t guest_addr, int is_write) {
  ApuState* s = apu_published();
  if (!s) return false;
  const uint32_t offset = guest_addr - MCPX_APERTURE_BASE;
  const TrapAccessOps ops{&trap_read, &trap_write, s};
  const bool ok = decode_trapped_access(regs, offset, ops);
  s->counters.trapped_accesses.fetch_add(1, std::memory_order_relaxed);
  if (!ok) {
    s->counters.decode_failures.fetch_add(1, std::memory_order_relaxed);
    if (rate_first(g_regs_log.decode_fail, 20)) {
      char bytes[40];
      format_code_bytes(reinterpret_cast<const uint8_t*>(regs.rip), 6, bytes, sizeof bytes);
      log_line("[APU] MMIO decode fail at RIP=%p offset=0x%X: %s\n", reinterpret_cast<void*>(regs.rip), offset, bytes);
    }
  }
  // The value is read back after the access, so for INTSTATUS it shows what remained, not what was
  // written.
  if (apu_settings().trace && rate_first(g_regs_log.trace, 400))
    log_line("  [APUMMIO] %s 0x%05X = %08X%s\n", is_write ? "write" : "read ", offset, apu_read_trapped(*s, offset, 4),
             ok ? "" : "  (decode failed)");
  return ok;
}

uint32_t apu_register_load(uint32_t guest_addr) {
  ApuState* s = apu_published();
  // Before a state is published loads give 0, and stores are dropped.
  return s ? apu_read_trapped(*s, guest_addr - MCPX_APERTURE_BASE, 4) : 0;
}

void apu_register_store(uint32_t guest_addr, uint32_t value) {
  if (ApuState* s = apu_published()) apu_write_trapped(*s, guest_addr - MCPX_APERTURE_BASE, value, 4);
}

// ---------------------------------------------------------------- front-end methods
void voice_spin_wait(ApuState& s, uint32_t voice) {
  uint32_t expected = 0;
  while (!s.spin[voice].compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    // A failed exchange puts the value it found into expected. Without this reset the next try
    // would match 1 and take a lock that is still held.
    expected = 0;
    std::this_thread::yield();
  }
}

void voice_set_lock(ApuState& s, uint32_t voice, bool on) {
  if (voice >= APU_VOICES) return;
  s.lock_stamp_ms[voice] = on ? static_cast<uint64_t>(plat::clock_ns() / 1000000) : 0;
  // The caller must not already hold this voice's spin lock. Taking it keeps the request from
  // changing while another holder works on the voice.
  voice_spin_lock(s, voice);
  s.lock_request[voice].store(on ? 1 : 0);
  voice_spin_unlock(s, voice);
  wake(s);
}

void apu_fe_method(ApuState& s, uint32_t method, uint32_t arg) {
  uint32_t target = apu_settings().fe_lock ? method_target(s, method, arg) : NO_VOICE;
  // The spin array has no place for such a number. The method still runs unlocked, and the range
  // checks in fe_method_exec refuse it.
  if (target >= APU_VOICES) target = NO_VOICE;
  if (apu_settings().statelog) state_log_method(s, method, arg);
  if (target != NO_VOICE) voice_spin_lock(s, target);
  fe_method_exec(s, method, arg);
  if (target != NO_VOICE) voice_spin_unlock(s, target);
}

void apu_settings_reset() {
  apu_settings_forget();
  g_regs_log.decode_fail.reset();
  g_regs_log.trace.reset();
  g_regs_log.voice_range.reset();
  g_regs_log.hrir_range.reset();
}
