// NV2A register model: a register-level model of the graphics processor that stands beside the
// push-buffer executor and shares nothing with it. One process-wide record, StandaloneGpu, holds
// the state of the register blocks, and Nv2aRegisterBlockTable routes an offset inside the 16 MB
// register window (guest 0xFD000000 + offset) to the handlers of the block that owns it. Only the
// register-window hook's set-up creates the model; until then nv2a_model_get answers null.
//
// Storage rule of the register arrays: the register at byte offset k of a block is word k of its
// array, so an access of any size at k reads or replaces word k whole.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct StandaloneGpu {
  uint32_t pci_id;       // PBUS +0x800
  uint32_t pci_command;  // PBUS +0x804
  uint32_t pci_class;    // PBUS +0x808
  uint64_t vram_size;
  uint8_t* vram;
  uint64_t ramin_size;
  uint8_t* ramin;
  uint32_t pmc_intr, pmc_intr_en;
  uint32_t pfifo_intr, pfifo_intr_en;
  uint32_t pfifo_regs[8192];
  uint32_t pvideo_regs[4096];
  uint32_t ptimer_intr, ptimer_intr_en;
  uint32_t ptimer_divisor;     // +0x200
  uint32_t ptimer_multiplier;  // +0x210
  uint32_t ptimer_alarm;       // +0x420 (write-only)
  uint32_t pfb_regs[4096];
  uint32_t pgraph_intr, pgraph_intr_en;  // no register access writes them
  uint32_t pgraph_regs[8192];            // also the values of PGRAPH methods
  uint32_t pcrtc_intr, pcrtc_intr_en;
  uint64_t pcrtc_start;   // +0x800, low 27 bits kept
  uint32_t pcrtc_raster;  // +0x808, counts its reads
  uint32_t core_pll_coeff;  // PRAMDAC +0x500
  uint64_t core_clock_hz;
  uint32_t pramdac_words[10];  // +0x504, +0x508, +0x600, +0x800, +0x808, +0x810, +0x818, +0x820, +0x828, +0x838
  // Initialised at creation; no operation takes them.
  std::mutex lock;
  std::condition_variable cond[2];
};

using Nv2aRegRead = uint64_t (*)(StandaloneGpu& gpu, uint32_t offset, uint32_t size);
using Nv2aRegWrite = void (*)(StandaloneGpu& gpu, uint32_t offset, uint64_t value, uint32_t size);
struct Nv2aRegisterBlock {
  const char* name;
  uint32_t base;
  uint32_t size;
  Nv2aRegRead read;
  Nv2aRegWrite write;
};
// The first row whose range holds an offset owns it.
extern const Nv2aRegisterBlock Nv2aRegisterBlockTable[19];

struct Nv2aDmaObject {
  uint32_t class_id;  // word 0 bits 0-11
  uint32_t target;    // word 0 bits 16-17
  uint64_t address;   // (word 2 & 0xFFFFF000) | (word 0 >> 20)
  uint64_t limit;     // word 1
};

constexpr uint32_t NV2A_PMC_BOOT_0 = 0x02A000A3u;
constexpr uint64_t NV2A_INITIAL_CORE_CLOCK_HZ = 466666648ull;

StandaloneGpu* nv2a_model_get();
// Creates and publishes the model (logging its sizes), or returns the existing one unchanged.
// Null when the record cannot be allocated.
StandaloneGpu* nv2a_model_create(uint8_t* vram, uint64_t vram_size, uint8_t* ramin, uint64_t ramin_size);
uint64_t nv2a_model_reg_read(StandaloneGpu& gpu, uint32_t offset, uint32_t size);
void nv2a_model_reg_write(StandaloneGpu& gpu, uint32_t offset, uint64_t value, uint32_t size);
void nv2a_model_update_intr(StandaloneGpu& gpu);
uint64_t nv2a_ptimer_now(const StandaloneGpu& gpu);
// a x b / c: exact when the 128-bit product fits 64 bits, else in double precision (a result
// of 2^64 or more saturates); 0 for c = 0.
uint64_t mul_div_u64(uint64_t a, uint32_t b, uint32_t c);
// The DMA object at a RAMIN offset; an offset whose three words do not lie inside RAMIN reads as
// an empty object (with a log line).
Nv2aDmaObject nv2a_dma_object_read(const StandaloneGpu& gpu, uint64_t ramin_offset);
// Host pointer into VRAM of the object at `ramin_offset` (its limit in `out_limit`), or null
// with limit 0 when its address lies outside VRAM.
uint8_t* nv2a_dma_map(const StandaloneGpu& gpu, uint64_t ramin_offset, uint64_t* out_limit);
// The index of the lowest set bit of a non-zero mask.
uint32_t nv2a_lowest_set_bit(uint32_t mask);

// Drops the model (tests); the memory it was given is the caller's.
void nv2a_model_reset();
