// NV2A register model.
#include "altgfx/nv2a/nv2a_model.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "runtime/log.h"

namespace {

// Keeps the registers of the graphics chip in one StandaloneGpu and answers reads and writes by
// offset. An access is matched against a table of register blocks, and the block's handler gets
// the offset relative to its base. Handlers mostly store and return words, while a few derive
// values such as timer ticks, the core clock and the interrupt summary. The DMA helpers decode
// objects in RAMIN and turn them into VRAM pointers. The model takes no locks, so callers must
// keep concurrent accesses apart.
struct Nv2aModelState {
  StandaloneGpu* gpu = nullptr;
  RateLimit dma_bound_rl;
};
Nv2aModelState g_model;

// Stand behind table blocks that are recognised but hold no state: reads give 0 and writes vanish,
// the same result as for an offset outside every block.
uint64_t null_read(StandaloneGpu&, uint32_t, uint32_t) { return 0; }
void null_write(StandaloneGpu&, uint32_t, uint64_t, uint32_t) {}

uint32_t low32(uint64_t v) { return static_cast<uint32_t>(v); }

// Write-one-to-clear of an interrupt status word, or a new enable word, then the summary.
bool interrupt_write(StandaloneGpu& g, uint32_t offset, uint64_t value, uint32_t& intr, uint32_t& enable) {
  // Writing 0x01 to a status of 0x11 leaves 0x10. A true result tells the caller that the offset
  // was handled here; on false it goes on with its own registers.
  if (offset == 0x100) intr &= ~low32(value);
  else if (offset == 0x140) enable = low32(value);
  else return false;
  nv2a_model_update_intr(g);
  return true;
}

uint64_t pmc_read(StandaloneGpu& g, uint32_t off, uint32_t) {
  if (off == 0x000) return NV2A_PMC_BOOT_0;
  if (off == 0x100) return g.pmc_intr;
  if (off == 0x140) return g.pmc_intr_en;
  return 0;
}
// The summary is recomputed after the clear, so a summary bit whose source is still pending and
// enabled comes straight back. The source has to be cleared in its own block.
void pmc_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) { interrupt_write(g, off, v, g.pmc_intr, g.pmc_intr_en); }

uint64_t pbus_read(StandaloneGpu& g, uint32_t off, uint32_t) {
  if (off == 0x800) return g.pci_id;
  if (off == 0x804) return g.pci_command;
  if (off == 0x808) return g.pci_class;
  return 0;
}
void pbus_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) {
  if (off == 0x804) g.pci_command = low32(v);
}

uint64_t pfifo_read(StandaloneGpu& g, uint32_t off, uint32_t) {
  if (off == 0x100) return g.pfifo_intr;
  if (off == 0x140) return g.pfifo_intr_en;
  // The array is indexed by byte offset, not by word number. The two interrupt words live in their
  // own fields, so they are handled before the array is reached, here and in pfifo_write.
  return g.pfifo_regs[off];
}
void pfifo_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) {
  if (!interrupt_write(g, off, v, g.pfifo_intr, g.pfifo_intr_en)) g.pfifo_regs[off] = low32(v);
}

uint64_t pvideo_read(StandaloneGpu& g, uint32_t off, uint32_t) { return g.pvideo_regs[off]; }
void pvideo_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) {
  if (off == 0x704) {
    // The overlay's stop word: bit 0 empties both buffer-in-use bits; it always reads back 0.
    if (v & 1) g.pvideo_regs[0x700] = 0;
    g.pvideo_regs[0x704] = 0;
    return;
  }
  // Offset 0x700 lands here as plain storage; it is the word that nv2a_hook_release_overlay_buffer
  // changes through window offset 0x8700.
  g.pvideo_regs[off] = low32(v);
}

uint64_t ptimer_read(StandaloneGpu& g, uint32_t off, uint32_t) {
  switch (off) {
    case 0x100: return g.ptimer_intr;
    case 0x140: return g.ptimer_intr_en;
    case 0x200: return g.ptimer_divisor;
    case 0x210: return g.ptimer_multiplier;
    // The tick count is split over two registers: its low 27 bits appear here in bits 5-31, and
    // the next 29 bits at 0x410. A count of 0x8000001 reads as 0x20 here and 1 there. Each read
    // samples the clock anew, so the two halves can come from different moments.
    case 0x400: return low32((nv2a_ptimer_now(g) & 0x7FFFFFF) << 5);
    case 0x410: return (nv2a_ptimer_now(g) >> 27) & 0x1FFFFFFF;
    default: return 0;
  }
}
void ptimer_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) {
  if (interrupt_write(g, off, v, g.ptimer_intr, g.ptimer_intr_en)) return;
  if (off == 0x200) g.ptimer_divisor = low32(v);
  else if (off == 0x210) g.ptimer_multiplier = low32(v);
  else if (off == 0x420) g.ptimer_alarm = low32(v);
}

uint64_t pfb_read(StandaloneGpu& g, uint32_t off, uint32_t) {
  // Reports the VRAM size given at creation, whatever was written to this offset; 64 MB reads as
  // 0x4000000.
  if (off == 0x20C) return low32(g.vram_size);
  if (off == 0x410) return 0;
  return g.pfb_regs[off];
}
void pfb_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) { g.pfb_regs[off] = low32(v); }

uint64_t pgraph_read(StandaloneGpu& g, uint32_t off, uint32_t) { return g.pgraph_regs[off]; }
void pgraph_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) { g.pgraph_regs[off] = low32(v); }

uint64_t pcrtc_read(StandaloneGpu& g, uint32_t off, uint32_t) {
  if (off == 0x100) return g.pcrtc_intr;
  if (off == 0x140) return g.pcrtc_intr_en;
  if (off == 0x800) return g.pcrtc_start;
  // Reading has a side effect: the value grows by one per read, so a guest loop that waits for it
  // to change will finish. An extra read made for logging would shift what the guest sees.
  if (off == 0x808) return g.pcrtc_raster++;
  return 0;
}
void pcrtc_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) {
  if (interrupt_write(g, off, v, g.pcrtc_intr, g.pcrtc_intr_en)) return;
  // Keeps the low 27 bits, so a start address of 0x83C00000 is stored as 0x03C00000.
  if (off == 0x800) g.pcrtc_start = v & 0x7FFFFFF;
}

// The position in this list is the index into pramdac_words, and pramdac_word returns it to both
// the read and the write handler. An added offset needs room in that array and a larger loop
// bound.
constexpr uint32_t PRAMDAC_WORD_OFFSETS[10] = {0x504, 0x508, 0x600, 0x800, 0x808, 0x810, 0x818, 0x820, 0x828, 0x838};
constexpr uint64_t PRAMDAC_514 = 0xFFFFFFFFE8000000ull;

int pramdac_word(uint32_t off) {
  for (int i = 0; i < 10; ++i)
    if (PRAMDAC_WORD_OFFSETS[i] == off) return i;
  return -1;
}

uint64_t pramdac_read(StandaloneGpu& g, uint32_t off, uint32_t size) {
  const uint32_t reg = off & ~3u;
  uint64_t value = 0;
  if (reg == 0x500) value = g.core_pll_coeff;
  else if (reg == 0x514) value = PRAMDAC_514;
  else if (const int w = pramdac_word(reg); w >= 0) value = g.pramdac_words[w];
  // Byte lanes are counted from the top of the word (an access at offset & 3 = 3 of one byte
  // sees bits 0-7); the caller keeps the low bits its size asks for.
  const uint32_t shift = static_cast<uint32_t>(8 * (4 - static_cast<int>(size)) - 8 * static_cast<int>(off & 3)) & 63;
  // A 4-byte read at an aligned offset shifts by 0; a 1-byte read at offset & 3 = 0 shifts by 24
  // and sees bits 24-31. The mask with 63 keeps the shift valid for the 64-bit value when the sum
  // is negative.
  return value >> shift;
}
void pramdac_write(StandaloneGpu& g, uint32_t off, uint64_t v, uint32_t) {
  if (off == 0x500) {
    g.core_pll_coeff = low32(v);
    const uint32_t m = g.core_pll_coeff & 0xFF, n = (g.core_pll_coeff >> 8) & 0xFF, p = (g.core_pll_coeff >> 16) & 7;
    // Coefficient 0x00011C01 gives m = 1, n = 28 and p = 1: 28 * 16666666 = 466666648, halved to
    // 233333324 Hz. The largest n, 255, still fits the 32-bit product. A zero m would divide by
    // zero, so the clock becomes 0 and the timer then reads 0.
    g.core_clock_hz = m == 0 ? 0 : ((n * 16666666u) >> p) / m;
    return;
  }
  if (const int w = pramdac_word(off); w >= 0) g.pramdac_words[w] = low32(v);
}

}  // namespace

// Lookups take the first entry that contains the offset, so ranges must not overlap. Base and size
// are in bytes from the start of the register window.
const Nv2aRegisterBlock Nv2aRegisterBlockTable[19] = {
    {"PMC", 0x000000, 0x1000, pmc_read, pmc_write},
    {"PBUS", 0x001000, 0x1000, pbus_read, pbus_write},
    {"PFIFO", 0x002000, 0x2000, pfifo_read, pfifo_write},
    {"PRMA", 0x007000, 0x1000, null_read, null_write},
    {"PVIDEO", 0x008000, 0x1000, pvideo_read, pvideo_write},
    {"PTIMER", 0x009000, 0x1000, ptimer_read, ptimer_write},
    {"PCOUNTER", 0x00A000, 0x1000, null_read, null_write},
    {"PVPE", 0x00B000, 0x1000, null_read, null_write},
    {"PTV", 0x00D000, 0x1000, null_read, null_write},
    {"PRMFB", 0x0A0000, 0x20000, null_read, null_write},
    {"PRMVIO", 0x0C0000, 0x1000, null_read, null_write},
    {"PFB", 0x100000, 0x1000, pfb_read, pfb_write},
    {"PSTRAPS", 0x101000, 0x1000, null_read, null_write},
    {"PGRAPH", 0x400000, 0x2000, pgraph_read, pgraph_write},
    {"PCRTC", 0x600000, 0x1000, pcrtc_read, pcrtc_write},
    {"PRMCIO", 0x601000, 0x1000, null_read, null_write},
    {"PRAMDAC", 0x680000, 0x1000, pramdac_read, pramdac_write},
    {"PRMDIO", 0x681000, 0x1000, null_read, null_write},
    {"USER", 0x800000, 0x800000, null_read, null_write},
};

StandaloneGpu* nv2a_model_get() { return g_model.gpu; }

StandaloneGpu* nv2a_model_create(uint8_t* vram, uint64_t vram_size, uint8_t* ramin, uint64_t ramin_size) {
  // A second call returns the existing model and ignores its arguments, so new memory takes effect
  // just after nv2a_model_reset.
  if (g_model.gpu) return g_model.gpu;
  StandaloneGpu* g = new (std::nothrow) StandaloneGpu{};
  if (!g) return nullptr;
  g->pci_id = 0x02A010DEu;
  g->pci_class = 0x030000A1u;
  // The model borrows both memory areas and does not free them; the caller must keep them alive
  // until the model is reset.
  g->vram = vram;
  g->vram_size = vram_size;
  g->ramin = ramin;
  g->ramin_size = ramin_size;
  // Both factors start at 1, so timer ticks equal core clock ticks until the guest changes them; a
  // zero divisor would hold the timer at 0.
  g->ptimer_divisor = 1;
  g->ptimer_multiplier = 1;
  g->core_pll_coeff = 0x00011C01u;
  g->core_clock_hz = NV2A_INITIAL_CORE_CLOCK_HZ;
  g_model.gpu = g;
  log_line("[NV2A] Standalone GPU initialized: VRAM=%uMB RAMIN=%uKB", static_cast<unsigned>(vram_size >> 20),
           static_cast<unsigned>(ramin_size >> 10));
  return g;
}

uint64_t nv2a_model_reg_read(StandaloneGpu& g, uint32_t offset, uint32_t size) {
  // Testing the base first keeps the unsigned subtraction from wrapping. Offset 0x8704 falls in
  // the block at 0x8000, whose handler sees 0x704.
  for (const Nv2aRegisterBlock& b : Nv2aRegisterBlockTable)
    if (offset >= b.base && offset - b.base < b.size) return b.read(g, offset - b.base, size);
  return 0;
}

void nv2a_model_reg_write(StandaloneGpu& g, uint32_t offset, uint64_t value, uint32_t size) {
  for (const Nv2aRegisterBlock& b : Nv2aRegisterBlockTable)
    if (offset >= b.base && offset - b.base < b.size) {
      b.write(g, offset - b.base, value, size);
      return;
    }
}

void nv2a_model_update_intr(StandaloneGpu& g) {
  // Sets or clears one summary bit and leaves the others alone, so each source is judged
  // separately. A PFIFO status of 0x10 with enable 0x01 shares no bit and clears bit 8; with
  // enable 0x11 it sets the bit.
  auto summary = [&](uint32_t bit, bool on) { g.pmc_intr = on ? g.pmc_intr | bit : g.pmc_intr & ~bit; };
  summary(1u << 8, (g.pfifo_intr & g.pfifo_intr_en) != 0);
  summary(1u << 24, (g.pcrtc_intr & g.pcrtc_intr_en) != 0);
  summary(1u << 12, (g.pgraph_intr & g.pgraph_intr_en) != 0);
}

// Computes a * b / c, rounded down, where a * b may exceed 64 bits. A product that fits is divided
// exactly. A larger one goes through double, which carries about 53 significant bits, so the
// result is approximate. Division by zero gives 0.
uint64_t mul_div_u64(uint64_t a, uint32_t b, uint32_t c) {
  if (c == 0) return 0;
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  if ((product >> 64) == 0) return static_cast<uint64_t>(product) / c;
  const double q = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
  // Converting a double of 2^64 or more to uint64_t is undefined, so such a quotient is capped at
  // the largest value.
  return q >= 18446744073709551616.0 ? ~uint64_t{0} : static_cast<uint64_t>(q);
}

uint64_t nv2a_ptimer_now(const StandaloneGpu& g) {
  if (g.ptimer_divisor == 0) return 0;
  const uint64_t ns = plat::clock_ns();
  // Nanoseconds become core clock ticks first and are then scaled by multiplier over divisor. One
  // second at 233333324 Hz with both factors at 1 gives 233333324.
  const uint64_t ticks = mul_div_u64(ns, static_cast<uint32_t>(g.core_clock_hz), 1000000000u);
  return mul_div_u64(ticks, g.ptimer_multiplier, g.ptimer_divisor);
}

// The zero test is needed because __builtin_ctz is undefined for 0. A mask of 0x00030000 gives 16,
// the shift that brings that field down to bit 0.
uint32_t nv2a_lowest_set_bit(uint32_t mask) { return mask ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0; }

Nv2aDmaObject nv2a_dma_object_read(const StandaloneGpu& g, uint64_t ramin_offset) {
  // An object takes 12 bytes. The offset is compared with the size before the subtraction, which
  // would otherwise wrap for an offset past the end. A rejected object comes back zeroed, and the
  // log line is rate-limited.
  if (!g.ramin || ramin_offset > g.ramin_size || g.ramin_size - ramin_offset < 12) {
    if (rate_first_then_pow2(g_model.dma_bound_rl, 4))
      log_line("[NV2A] DMA object at RAMIN offset 0x%llx lies outside RAMIN", static_cast<unsigned long long>(ramin_offset));
    return Nv2aDmaObject{};
  }
  uint32_t w[3];
  // Copying avoids an unaligned or wrongly typed access, since the offset need not be a multiple
  // of 4.
  std::memcpy(w, g.ramin + ramin_offset, sizeof w);
  auto field = [](uint32_t word, uint32_t mask) { return (word & mask) >> nv2a_lowest_set_bit(mask); };
  Nv2aDmaObject o{};
  o.class_id = field(w[0], 0x00000FFFu);
  o.target = field(w[0], 0x00030000u);
  // The page comes from word 2 and the offset within it from the top 12 bits of word 0. Words
  // 0x1230003D and 0x03C00003 give address 0x03C00123 and class 0x03D.
  o.address = (w[2] & 0xFFFFF000u) | field(w[0], 0xFFF00000u);
  o.limit = w[1];
  return o;
}

uint8_t* nv2a_dma_map(const StandaloneGpu& g, uint64_t ramin_offset, uint64_t* out_limit) {
  const Nv2aDmaObject o = nv2a_dma_object_read(g, ramin_offset);
  // Keeps 27 bits, a 128 MB range, so the comparison with the real VRAM size is still needed: with
  // 64 MB, an address from 0x4000000 up returns null and a limit of 0.
  const uint64_t address = o.address & 0x7FFFFFF;
  if (address < g.vram_size && g.vram) {
    if (out_limit) *out_limit = o.limit;
    return g.vram + address;
  }
  log_line("[NV2A] DMA map address 0x%llx out of VRAM range", static_cast<unsigned long long>(address));
  if (out_limit) *out_limit = 0;
  return nullptr;
}

void nv2a_model_reset() {
  delete g_model.gpu;
  g_model.gpu = nullptr;
  // Clears the rate limit too, so the next model logs its first bad DMA objects again.
  g_model.dma_bound_rl.reset();
}
