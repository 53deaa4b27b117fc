// libFuzzer target: arbitrary words as a push buffer, walked and executed by the NV2A executor on
// the calling thread with the CPU back end (jumps, calls, methods, draws, surfaces, textures,
// vertex programs, combiners: whatever the words say).
//
// Input: a control word, then the words written at the push buffer's start (physical offset
// PB_START below). Control bit 0 picks the walker (0 the DMA walker, 1 the segment walker); bits
// 8-23, when non-zero and inside the words, are the word at which a first kick ends (a second
// kick walks the rest), so methods cut at PUT are exercised. Seeds may point surfaces, vertex
// arrays and textures at SCRATCH_START, a zeroed block of guest RAM.
//
// A kick is held to 16384 words, 16 draws and 100 ms (its work budget, tested inside draws too) in a 4 MB guest RAM,
// with one raster worker, so an input runs in
// milliseconds. Every input must run without a crash, a sanitizer report or a leak, and without
// writing the title image or the boot stack (the executor refuses surfaces and reports there);
// writes outside the guest window's mapped memory fault.
//
// Built by the fuzz preset (cmake --build --preset fuzz --target vexlin_fuzz_pushbuffer):
//   VEXLIN_PB_FUZZ_SEEDS=DIR vexlin_fuzz_pushbuffer            writes the seed inputs into DIR, exits
//   vexlin_fuzz_pushbuffer -timeout=5 -rss_limit_mb=4096 DIR   explores from them
//   vexlin_fuzz_pushbuffer fuzz/regressions/pushbuffer/*       replays the saved findings
// VEXLIN_FUZZ_TRACE=1 keeps the executor's log and prints what each input drew.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/subsystem_set.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_subsystem.h"
#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "tests/nv2a/nv2a_vsh_programs.h"
#include "tests/support/pushbuffer_writer.h"

namespace {

constexpr uint32_t RAM_SIZE = 4u << 20;
constexpr uint32_t PB_BYTES = 0x40000;       // the largest push buffer an input fills
constexpr uint32_t SCRATCH_BYTES = 0x40000;  // surfaces, vertices and textures of the seeds

const Subsystem* const g_subsystems[] = {&cpu_backend_subsystem(), &nv2a_subsystem()};
SubsystemSet* g_set = nullptr;  // made once, reset for each input
uint32_t PB_START = 0;       // physical offsets, the same in every run (the first allocations)
uint32_t SCRATCH_START = 0;
std::vector<uint8_t> g_ram_image;  // guest RAM after start-up, put back before every input
std::vector<GuestRange> g_guarded;  // RAM ranges no input may change (title image, boot stack)

void discard_log(const char*, size_t, void*) {}

uint32_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// ---------------------------------------------------------------- seeds

// The seed being written: words from PB_START, data blocks in the scratch area.
struct SeedWriter {
  PushBufferWriter pb{0};
  uint32_t scratch_used = 0;
  uint32_t control = 0;

  SeedWriter() {
    std::memset(g2h(GUEST_CONTIG_BASE | PB_START), 0, PB_BYTES);
    std::memset(g2h(GUEST_CONTIG_BASE | SCRATCH_START), 0, SCRATCH_BYTES);
    pb.seek(PB_START);
  }
  // A scratch block of `bytes` (physical offset), aligned to 256 bytes.
  uint32_t block(uint32_t bytes) {
    const uint32_t at = SCRATCH_START + scratch_used;
    scratch_used += (bytes + 255) & ~255u;
    return at;
  }
  // Seeds cannot carry scratch contents, so data a seed needs goes into the push buffer itself
  // behind a jump over it; returns its physical offset.
  uint32_t inline_data(const void* data, uint32_t bytes) {
    const uint32_t words = (bytes + 3) / 4;
    const uint32_t at = pb.pos() + 4;
    pb.jump(at + 4 * words);
    std::memcpy(g2h(GUEST_CONTIG_BASE | at), data, bytes);
    pb.seek(at + 4 * words);
    return at;
  }
  void surface(uint32_t width, uint32_t height, uint32_t format = 0x28) {
    const uint32_t bpp = (format & 0xF) == 3 ? 2 : 4;
    pb.method(0x208, {format}).method(0x20C, {width * bpp}).method(0x210, {block(width * height * bpp)})
        .method(0x214, {0}).method(0x200, {width << 16, height << 16});
  }
  void identity_matrix() {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = float_bits(i % 5 == 0 ? 1.0f : 0.0f);
    pb.method_array(0x680, m, 16);
  }
  void clear(uint32_t colour) { pb.method(0x1D8C, {0xFFFFFF00}).method(0x1D90, {colour}).method(0x1D94, {0xF1}); }
  // Three vertices (position, colour, texture coordinate: 24 bytes each) as arrays 0, 3 and 9.
  void triangle_arrays() {
    struct V {
      float x, y, z;
      uint32_t colour;
      float u, v;
    } vs[3] = {{2, 2, 0, 0xFFFF0000, 0, 0}, {60, 4, 0, 0xFF00FF00, 1, 0}, {8, 58, 0, 0xFF0000FF, 0, 1}};
    const uint32_t at = inline_data(vs, sizeof vs);
    pb.method(0x1720, {at}).method(0x1760, {2u | 3u << 4 | 24u << 8});
    pb.method(0x172C, {at + 12}).method(0x176C, {0u | 4u << 4 | 24u << 8});
    pb.method(0x1744, {at + 16}).method(0x1784, {2u | 2u << 4 | 24u << 8});
  }
  void draw_arrays(uint32_t primitive, uint32_t count) {
    pb.method(0x17FC, {primitive}).method_ni(0x1810, {(count - 1) << 24}).method(0x17FC, {0});
  }
  void fence() { pb.fence(1); }
  void save(const std::string& dir, const std::string& name) const {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    std::fwrite(&control, 4, 1, f);
    std::fwrite(g2h(GUEST_CONTIG_BASE | PB_START), 1, pb.pos() - PB_START, f);
    std::fclose(f);
  }
};

void texture_and_combiners(SeedWriter& s) {
  uint32_t texels[16];
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | i * 0x0F0F0F;
  const uint32_t tex = s.inline_data(texels, sizeof texels);
  s.pb.method(0x1B00, {tex, 0x06u << 8 | 2u << 20 | 2u << 24 | 1u << 16, 0x0101}).method(0x1B14, {0x02020000u});
  s.pb.method(0xAC0, {0x04u << 24 | 0x08u << 16 | 0x01u << 8 | 0x20u})
      .method(0x260, {0x14u << 24 | 0x18u << 16})
      .method(0x1E40, {0xC00u})
      .method(0xAA0, {0xC0u})
      .method(0xA60, {0x80402010u})
      .method(0x1E70, {1})
      .method(0x288, {0x13u << 24 | 0x0Cu << 16 | 0x03u << 8, 0x1Cu << 8})
      .method(0x1E60, {1});
}

// The lit, fogged and textured program of the vertex tests, its constants 96-110 (the identity
// matrix first), the viewport constants and program mode.
void vertex_program(SeedWriter& s) {
  std::vector<VshInstruction> program = vshp::program_lit_texture();
  program.back().final = 1;
  std::vector<uint32_t> slots(4 * program.size());
  for (size_t i = 0; i < program.size(); ++i) vsh_encode_slot(program[i], &slots[4 * i]);
  s.pb.method(0x1E9C, {0}).method_array(0xB00, slots.data(), static_cast<uint32_t>(slots.size()), true);
  s.pb.method(0x1EA0, {0});
  uint32_t constants[15 * 4];
  for (int i = 0; i < 15 * 4; ++i) constants[i] = float_bits(i < 16 ? (i % 5 == 0 ? 1.0f : 0.0f) : 0.25f * (i % 7));
  s.pb.method(0x1EA4, {96}).method_array(0xB80, constants, 15 * 4, true);
  const uint32_t one = float_bits(1.0f);
  const uint32_t viewport[8] = {one, one, one, one, 0, 0, 0, 0};
  s.pb.method(0x1EA4, {58}).method_array(0xB80, viewport, 8, true);
  s.pb.method(0x1E94, {2});
}

void write_seeds(const std::string& dir) {
  {  // a clear and a flip
    SeedWriter s;
    s.surface(64, 64);
    s.clear(0xFF204060);
    s.pb.method(0x130, {0});
    s.fence();
    s.save(dir, "clear_flip");
  }
  {  // fixed-function triangles: arrays, 16- and 32-bit indices, a strip
    SeedWriter s;
    s.surface(64, 64);
    s.clear(0xFF000000);
    s.identity_matrix();
    s.triangle_arrays();
    s.draw_arrays(5, 3);
    s.pb.method(0x17FC, {5}).method_ni(0x1800, {0x00010000, 0x2}).method(0x17FC, {0});
    s.pb.method(0x17FC, {6}).method_ni(0x1808, {0, 1, 2}).method(0x17FC, {0});
    s.fence();
    s.save(dir, "ffp_triangles");
  }
  {  // screen-space inline and immediate vertices into a 16-bit surface
    SeedWriter s;
    s.surface(32, 32, 0x23);
    s.pb.method(0x17FC, {5});
    const float xyz[9] = {1, 1, 0, 30, 2, 0, 3, 29, 0};
    uint32_t inline_words[9];
    for (int i = 0; i < 9; ++i) inline_words[i] = float_bits(xyz[i]);
    s.pb.method(0x1760, {2u | 3u << 4 | 12u << 8}).method_array(0x1818, inline_words, 9, true);
    s.pb.method(0x17FC, {0}).method(0x17FC, {5});
    for (int v = 0; v < 3; ++v) s.pb.method(0x1500, {inline_words[3 * v], inline_words[3 * v + 1], inline_words[3 * v + 2]});
    s.pb.method(0x17FC, {0});
    s.save(dir, "inline_immediate");
  }
  {  // one draw of 2000 triangles, each over the whole 16-bit 256x256 surface: its kick must end
     // within the budget, cut inside the draw
    SeedWriter s;
    s.surface(256, 256, 0x23);
    s.identity_matrix();
    const float corners[9] = {0, 0, 0, 1024, 0, 0, 0, 1024, 0};
    const uint32_t at = s.inline_data(corners, sizeof corners);
    s.pb.method(0x1720, {at}).method(0x1760, {2u | 3u << 4 | 12u << 8});
    const std::vector<uint32_t> triangles(2000, 2u << 24);
    s.pb.method(0x17FC, {5}).method_array(0x1810, triangles.data(), 2000, true).method(0x17FC, {0});
    s.fence();
    s.save(dir, "one_huge_draw");
  }
  {  // a textured draw through the register combiners
    SeedWriter s;
    s.surface(64, 64);
    s.identity_matrix();
    texture_and_combiners(s);
    s.triangle_arrays();
    s.draw_arrays(5, 3);
    s.save(dir, "texture_combiners");
  }
  {  // a vertex program
    SeedWriter s;
    s.surface(64, 64);
    vertex_program(s);
    s.triangle_arrays();
    s.draw_arrays(5, 3);
    s.save(dir, "vertex_program");
  }
  {  // flow: a call, a return, both jump forms, a non-increasing method, a report, a runaway loop
    SeedWriter s;
    s.surface(16, 16);
    s.identity_matrix();
    s.triangle_arrays();
    const uint32_t sub = s.pb.pos() + 8;
    s.pb.jump(sub + 12);
    s.pb.method(0x1B40, {1}).ret();  // the called buffer
    s.pb.call(sub).method_ni(0x1B80, {1, 2, 3}).method(0x17D0, {s.block(16)});
    s.pb.old_jump(s.pb.pos() + 4);
    const uint32_t loop = s.pb.pos();
    s.draw_arrays(5, 3);
    s.pb.jump(loop);
    s.save(dir, "flow_runaway");
  }
  {  // a method cut by the first kick's PUT, on the segment walker
    SeedWriter s;
    s.control = 1u | 6u << 8;
    s.surface(16, 16);
    s.pb.method(0x1B00, {1, 2, 3, 4});
    s.clear(0xFFFFFFFF);
    s.save(dir, "segment_cut");
  }
}

// ---------------------------------------------------------------- one input

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

void kick(uint32_t put, bool segment) {
  if (segment) {
    pb_segment_steps(put);
    pb_walker().last_put = put;
  } else {
    pb_walk_dma(put);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Before the set: its reset drops the cached switches.
  plat::env_set("VEXLIN_PB_EXEC", "1");
  plat::env_set("VEXLIN_PB_KICK_WORDS", "16384");
  plat::env_set("VEXLIN_PB_KICK_DRAWS", "16");
  plat::env_set("VEXLIN_PB_KICK_MS", "100");
  // One raster worker beside this thread unless the caller says otherwise: the parallel path is
  // fuzzed, and the workers do not fight over the coverage counters (with many, a tile of this
  // build takes so long that the kick's time, tested before each tile, is overrun by much more
  // than one tile). The fuzz script's fixed run, which must run the same inputs on every
  // machine, asks for none: two threads bump the same coverage counters, racing.
  env_set_default("VEXLIN_RASTER_THREADS", "2");
  SubsystemSetOptions options;
  options.layout.ram_size = RAM_SIZE;
  options.layout.image = {0x10000, 0x170000};  // up to the runtime device's globals the executor reads
  options.layout.nv2a_mirror = true;
  options.start = false;  // no push-buffer thread: the input's kicks run on this thread
  g_set = new SubsystemSet(g_subsystems, options);
  if (!g_set->ok()) fail("no guest window");
  PB_START = contig_alloc_any(PB_BYTES, 0x1000) - GUEST_CONTIG_BASE;
  SCRATCH_START = contig_alloc_any(SCRATCH_BYTES, 0x1000) - GUEST_CONTIG_BASE;
  if (PB_START + GUEST_CONTIG_BASE == 0 || SCRATCH_START + GUEST_CONTIG_BASE == 0) fail("no room for the buffers");
  if (const char* dir = std::getenv("VEXLIN_PB_FUZZ_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  g_ram_image.assign(g2h(0), g2h(0) + RAM_SIZE);
  g_guarded = {title_image_range(), boot_stack_range()};
  if (!std::getenv("VEXLIN_FUZZ_TRACE")) log_set_sink(&discard_log, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t control;
  std::memcpy(&control, data, 4);
  const uint32_t bytes = static_cast<uint32_t>(std::min<size_t>((size - 4) & ~size_t{3}, PB_BYTES));
  const bool segment = control & 1;
  plat::env_set("VEXLIN_PB_WALK", segment ? "ring" : "dma");
  env_switches_reset();
  g_set->reset();
  std::memcpy(g2h(0), g_ram_image.data(), RAM_SIZE);
  std::memcpy(g2h(GUEST_CONTIG_BASE | PB_START), data + 4, bytes);
  for (uint32_t reg : {NV2A_REG_DMA_GET, NV2A_REG_DMA_PUT, NV2A_REG_SEMAPHORE_LATCH}) nv2a_reg_write(reg, 0);

  const uint32_t end = PB_START + bytes;
  const uint32_t split = (control >> 8) & 0xFFFF;
  nv2a_reg_write(NV2A_REG_DMA_GET, PB_START);
  nv2a_reg_write(NV2A_REG_DMA_PUT, end);
  pb_walk_resync(PB_START);
  pb_walker().last_put = PB_START;
  if (split != 0 && 4 * split < bytes) kick(PB_START + 4 * split, segment);
  kick(end, segment);
  static const bool trace = std::getenv("VEXLIN_FUZZ_TRACE") != nullptr;
  if (trace) {
    const Nv2aState& st = nv2a_state();
    std::fprintf(stderr, "fuzz: %u words (%s walker): %u draws, %u skipped, %u clears, %u unhandled, %u budget stops\n",
                 bytes / 4, segment ? "segment" : "DMA", st.draw_count, st.skipped_draws, st.clears,
                 st.unhandled_total, pb_walker().budget_stops);
  }

  for (const GuestRange& r : g_guarded)
    if (r.hi > r.lo && std::memcmp(g2h(r.lo), g_ram_image.data() + r.lo, r.hi - r.lo) != 0)
      fail("the push buffer changed the title image or the boot stack");
  return 0;
}
