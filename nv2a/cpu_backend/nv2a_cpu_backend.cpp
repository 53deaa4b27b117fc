#include "nv2a/cpu_backend/nv2a_cpu_backend.h"

#include "nv2a/cpu_backend/nv2a_depth.h"
#include "nv2a/cpu_backend/nv2a_flat_raster.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/nv2a_subsystem.h"
#include "runtime/log.h"
#include "runtime/ports.h"

namespace {

bool no() { return false; }

// Every batch is clipped and rasterised on the CPU.
const DrawPath* cpu_draw_path() { return &kCpuDrawPath; }

uint32_t cpu_clear(const TargetAndState*, uint32_t flags, uint32_t, uint32_t) { return cpu_clear_surface(flags); }

// The executor hands draws here only to a back end whose draw path is the batch list.
void cpu_draw(const TargetAndState*, const GpuDrawBatch* batch) {
  static RateLimit rl;
  if (rate_first(rl, 4))
    log_line("  [GPU] a GPU batch of %u vertices reached the CPU back end; not drawn", batch ? batch->vertex_count : 0);
}

// The rasteriser drew into guest memory already, and the window copies it at the flip.
void cpu_flip() {}

// The band a split screen's half clears mark: the rasteriser holds the draws that follow to it
// (the clear itself fills exactly the rectangle it is given).
void cpu_note_band_clear(uint32_t address, uint32_t width, uint32_t height, uint32_t aa_x, uint32_t flags,
                         uint32_t rect_h, uint32_t rect_v) {
  note_band_clear(raster_band(), address, width, height, aa_x, flags, rect_h, rect_v);
}

// No frame interpolation: the draw keeps its own matrix.
bool cpu_interp_record(const uint8_t*, uint32_t, float*) { return false; }
void cpu_interp_end() {}

// No texture-use table on the CPU path.
void cpu_texture_use_note() {}

const BackendOps kCpuBackend{
    .draw_path = &cpu_draw_path,
    .clear = &cpu_clear,
    .draw = &cpu_draw,
    .flip = &cpu_flip,
    .paces_flips = &no,
    .publishes_frames = &no,
    .note_band_clear = &cpu_note_band_clear,
    .dynamic_buffers_ready = &no,
    .gpu_clip_ready = &no,
    .gpu_vsh_ready = &no,
    .interp_record_cpu_draw = &cpu_interp_record,
    .interp_end_cpu_draw = &cpu_interp_end,
    .texture_use_note = &cpu_texture_use_note,
    .cpu = &kCpuRasterPath,
};

uint32_t cpu_triangles_rasterised() { return raster_draw_stats().triangles_rasterised; }

void cpu_backend_provide(Ports& ports) {
  if (!ports.backend) ports.backend = &kCpuBackend;
}

bool cpu_backend_start(const BootInfo&, const Ports&) { return true; }  // workers start with the first large draw

// The back ends stop after the NV2A (they come before it in the list), so no push-buffer thread
// is drawing with the workers any more; a set without the NV2A stops them here as well.
void cpu_backend_stop() {
  raster_flush_queue();
  raster_threads_shutdown();
}

void cpu_backend_reset() {
  nv2a_raster_reset();
  depth_buffers_reset();
}

const Subsystem kCpuBackendSubsystem{"cpu_backend", &cpu_backend_provide, &cpu_backend_start, &cpu_backend_stop,
                                     &cpu_backend_reset};

}  // namespace

const CpuRasterPath kCpuRasterPath{
    .triangle = &raster_cpu_triangle,
    .batch_begin = &raster_batch_begin,
    .batch_end = &raster_batch_end,
    .flat_triangle = static_cast<void (*)(const float*, const float*, const float*, uint32_t, const float*)>(
        &raster_flat_triangle),
    .self_test_triangle = static_cast<void (*)(const float*, uint32_t)>(&raster_flat_triangle),
    .flush = &raster_flush_queue,
    .clear_depth = &clear_depth_buffer,
    .triangles_rasterised = &cpu_triangles_rasterised,
    .stop_workers = &raster_threads_shutdown,
};

const Subsystem& cpu_backend_subsystem() { return kCpuBackendSubsystem; }

const BackendOps& cpu_backend_ops() { return kCpuBackend; }
