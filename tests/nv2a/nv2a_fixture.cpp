/*
 * Lets a test swap the NV2A's back end and windows for its own and see what reaches them. Texture
 * methods go to one process-wide log, which the fixture's SetUp empties, and a written push buffer
 * does nothing until a test walks it.
 */
#include "tests/nv2a/nv2a_fixture.h"

#include "nv2a/cpu_backend/nv2a_cpu_backend.h"

MethodLog& method_log() {
  static MethodLog log;
  return log;
}

void record_texture_method(uint32_t method, uint32_t param) { method_log().calls.emplace_back(method, param); }

std::span<const Subsystem* const> nv2a_subsystems() {
  static const Subsystem* const list[] = {&cpu_backend_subsystem(), &nv2a_subsystem()};  // the program's order
  return list;
}

void provide_nv2a_ports(const BackendOps* backend, const ScanoutPort* scanout, const PresentPort* present) {
  Ports fakes;
  fakes.backend = backend;
  fakes.scanout = scanout;
  fakes.present = present;
  // With a given back end, the CPU back end's slot is null, leaving it out of the list beside its
  // replacement.
  const Subsystem* const list[] = {&nv2a_subsystem(), backend ? nullptr : &cpu_backend_subsystem()};
  provide_ports(list, &fakes);
}

namespace {
bool yes() { return true; }
const DrawPath* batch_list() { return &kBatchListPath; }
}  // namespace

BackendOps recording_backend(void (*draw)(const TargetAndState*, const GpuDrawBatch*),
                             uint32_t (*clear)(const TargetAndState*, uint32_t, uint32_t, uint32_t), void (*flip)()) {
  // Operations not assigned below keep the CPU back end's entries.
  BackendOps ops = cpu_backend_ops();
  ops.draw_path = &batch_list;
  ops.dynamic_buffers_ready = &yes;
  ops.draw = draw;
  if (clear) ops.clear = clear;
  if (flip) ops.flip = flip;
  return ops;
}

uint32_t write_clear_triangle_flip(uint32_t start, uint32_t surface_offset, uint32_t vertices) {
  PushBufferWriter pb(start);
  // The clear values precede 0x1D94, which triggers the clear. Pitch 2560 is 640 pixels x 4 bytes;
  // 0x02000000 holds the vertex count less one in its top byte, so 2 draws three.
  pb.method(0x208, {0x8}).method(0x20C, {2560}).method(0x210, {surface_offset}).method(0x214, {0})
      .method(0x200, {640u << 16, 480u << 16})
      .method(0x1D8C, {0xFFFFFF00}).method(0x1D90, {0xFF000080}).method(0x1D94, {0xF1})
      .method(0x1720, {vertices - GUEST_CONTIG_BASE}).method(0x1760, {0x0822})
      .method(0x17FC, {5}).method(0x1810, {0x02000000}).method(0x17FC, {0})
      .method(0x128, {2}).method(0x12C, {0}).method(0x130, {0});
  return pb.pos();
}
