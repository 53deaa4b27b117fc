// Test support for the audio processor: a processor over the test window without its frame
// thread (tests step frames themselves), a 1 MB guest area for voice records, page table,
// stream segments, notifiers and samples, and an output that keeps every period it is given.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio/apu_settings.h"
#include "audio/audio_subsystem.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "runtime/ram_pages.h"
#include "tests/support/guest_fixture.h"

struct CaptureOutput {
  std::vector<int16_t> samples;  // interleaved left, right
  static bool submit(void* ctx, const int16_t* frames, int count) {
    auto* c = static_cast<CaptureOutput*>(ctx);
    c->samples.insert(c->samples.end(), frames, frames + 2 * count);
    return true;
  }
  static int queued(void*) { return -1; }
  static void close(void*) {}
  AudioOutput output() {
    static const AudioOutputOps ops{"capture", &submit, &queued, &close, nullptr, nullptr};
    return AudioOutput{&ops, this};
  }
};

// The processor over the test window, without its frame thread (tests step frames themselves):
// a 1 MB guest area for voice records, page table, stream segments, notifiers and samples, the
// capture output, and, when asked, the register pages trapped so that guest code's loads and
// stores reach it. A fixture of another world brings it up with start() in its own SetUp.
struct ApuRig {
  // Guest layout inside the test area.
  static constexpr uint32_t VOICES = 0x0000, SGE = 0x8000, SEGS = 0x9000, NOTIFY = 0xA000, SAMPLES = 0x10000;
  static constexpr uint32_t AREA_PAGES = 256;

  void start(ApuOptions o) {
    const uint32_t first = ram_pages_alloc(AREA_PAGES, 1, RamOwner::Reserved, false);
    ASSERT_NE(first, RAM_PAGES_NONE);
    base = first << 12;
    std::memset(g2h(base), 0, AREA_PAGES << 12);
    if (!o.output.ops) o.output = capture.output();
    s = apu_init_with(xbox_ram_view(), xbox_ram_size(), o);
    ASSERT_NE(s, nullptr);
    write(apureg::VOICEBASE, base + VOICES);
    write(apureg::SGEBASE, base + SGE);
    write(apureg::SEGBASE, base + SEGS);
    write(apureg::FENOTIFY, base + NOTIFY);
    // A linear page table: buffer offset o reads guest base + SAMPLES + o.
    for (uint32_t k = 0; k < AREA_PAGES - SAMPLES / 0x1000; ++k) {
      method(0x804, k);
      method(0x808, base + SAMPLES + k * 0x1000);
    }
    for (int l = 0; l < 3; ++l) write(apureg::LIST0HEAD + 12 * l, 0xFFFF);
  }
  void stop() {
    apu_shutdown(s);
    s = nullptr;
  }
  static ApuOptions threadless() {
    ApuOptions o;
    o.start_thread = false;
    return o;
  }
  // The processor with its register pages made inaccessible, so that every load and store in
  // 0xFE800000-0xFE82FFFF faults into the register trap, as guest code's accesses do.
  static bool apu_handler(plat::TrapRegisters& regs, uintptr_t host, uint32_t guest, bool is_write, void*) {
    return apu_mmio_access(regs, host, guest, is_write ? 1 : 0);
  }
  // Host code's accesses (the sound library's) take the processor's direct road, as the
  // runtime routes them in the program; `direct` false leaves them the trapped road too.
  static uint32_t direct_load(uint32_t guest, void*) { return apu_register_load(guest); }
  static void direct_store(uint32_t guest, uint32_t value, void*) { apu_register_store(guest, value); }
  void trap_registers(bool direct = true) {
    static constexpr MmioDirectOps road{&direct_load, &direct_store};
    ASSERT_TRUE(mmio_claim_range(APU_TRAP_BASE, APU_TRAP_LAST, &apu_handler, nullptr, "APU test",
                                 direct ? &road : nullptr));
    ASSERT_TRUE(plat::protect(g2h(APU_TRAP_BASE), APU_TRAP_LAST + 1 - APU_TRAP_BASE, plat::Prot::None));
    ASSERT_TRUE(mmio_trap_install());
  }
  void untrap_registers() {
    plat::fault_trap_remove();
    plat::protect(g2h(APU_TRAP_BASE), APU_TRAP_LAST + 1 - APU_TRAP_BASE, plat::Prot::ReadWrite);
  }

  void write(uint32_t offset, uint32_t v, int size = 4) { apu_write_trapped(*s, offset, v, size); }
  uint32_t read(uint32_t offset, int size = 4) { return apu_read_trapped(*s, offset, size); }
  void method(uint32_t m, uint32_t arg) { write(apureg::METHOD_PORT + m, arg); }
  uint32_t field(uint32_t v, uint32_t off) { return voice_word(*s, v, off); }
  uint32_t sample_addr(uint32_t offset) const { return base + SAMPLES + offset; }
  uint32_t notify_addr(uint32_t v, uint32_t entry) const { return base + NOTIFY + 64 * v + 32 + 16 * entry; }

  // Renders `frames` frames (the engine running) and returns what the output received.
  std::vector<int16_t> run_frames(int frames) {
    for (int i = 0; i < frames; ++i) apu_frame_step(*s);
    return capture.samples;
  }

  uint32_t base = 0;
  ApuState* s = nullptr;
  CaptureOutput capture;
};

// The audio subsystem is named in the test's set, not started: its reset (the processor's
// switches and log limits) runs around each test and at reset_subsystem_set().
class ApuTest : public GuestTest, public ApuRig {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    start(options());
  }
  void TearDown() override {
    stop();
    GuestTest::TearDown();
  }
  std::vector<const Subsystem*> subsystems() const override { return {&audio_subsystem()}; }
  bool start_subsystems() const override { return false; }
  virtual ApuOptions options() const { return threadless(); }
};

// A test that runs through both vector paths of the renderer (SSE2 and, where the processor has
// it, AVX2), named by the path.
class ApuVectorPathTest : public ApuTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ApuTest::SetUp();
    if (apu_use_avx2(GetParam()) != GetParam()) GTEST_SKIP() << "this processor has no AVX2";
  }
  void TearDown() override {
    apu_use_avx2(true);
    ApuTest::TearDown();
  }

 public:
  static std::string path_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Avx2" : "Sse2"; }
};

// The processor behind its register trap.
class ApuTrapTest : public ApuTest {
 protected:
  void SetUp() override {
    ApuTest::SetUp();
    trap_registers();
  }
  void TearDown() override {
    untrap_registers();
    ApuTest::TearDown();
  }
  template <class T>
  volatile T* at(uint32_t offset) {
    return reinterpret_cast<volatile T*>(g2h(MCPX_APERTURE_BASE + offset));
  }
};
