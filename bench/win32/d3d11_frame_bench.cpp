// The raster benchmark's frames drawn through the Direct3D 11 back end beside the CPU rasteriser
// (a plain program: the cross build has no Google Benchmark). Run by hand, never by the tests:
//
//   vexlin_d3d11_bench [frames]        (default 20 frames per scene and renderer)
//
// Each renderer draws each scene `frames` times after one unmeasured warm-up frame (device,
// shader compiles, texture uploads) and prints milliseconds per frame, minimum and median,
// measured with QueryPerformanceCounter:
//  - cpu/1, cpu/4: the executor's CPU path with 1 and 4 raster threads, up to the raster queue's
//    flush (the whole frame is in guest memory);
//  - d3d11 submit: the executor's draw methods feeding the back end (batches recorded into the
//    immediate context, nothing waited for);
//  - d3d11 frame: the same plus the flip, which waits for the device and reads the target back
//    into guest memory, as the program does once a frame.
// Each line also gives the pixels that differ from the clear colour, to show the frame was drawn.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/nv2a_bench_frame.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "renderer/d3d11_subsystem.h"
#include "runtime/env_switches.h"

namespace {

using namespace nv2a_bench;

double now_ms() {
  static const double ticks_per_ms = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticks_per_ms;
}

struct Figures {
  double min = 0, median = 0;
};

Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return {ms.front(), n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2};
}

void print(int scene, const char* renderer, const Figures& f, size_t pixels) {
  std::printf("scene %d  %-14s min %8.2f ms  median %8.2f ms  drawn pixels %zu\n", scene, renderer, f.min, f.median,
              pixels);
}

void set_raster_threads(int threads) {
  plat::env_set("VEXLIN_RASTER_THREADS", std::to_string(threads).c_str());
  env_switches_reset();
}

void cpu_run(int scene, int threads, int frames) {
  set_raster_threads(threads);
  {
    ExecutorFrame frame(bench_scene(scene));
    if (!frame.ready) {
      std::printf("scene %d  cpu/%d: no guest window\n", scene, threads);
      return;
    }
    std::vector<double> ms;
    for (int i = 0; i <= frames; ++i) {
      const double start = now_ms();
      frame.draw();
      raster_flush_queue();
      if (i > 0) ms.push_back(now_ms() - start);
    }
    const std::string name = "cpu/" + std::to_string(threads);
    print(scene, name.c_str(), figures(ms), frame.drawn_pixels());
  }
  raster_threads_shutdown();
  plat::env_unset("VEXLIN_RASTER_THREADS");
  env_switches_reset();
}

void d3d11_run(int scene, int frames) {
  ExecutorFrame frame(bench_scene(scene), &d3d11_backend_subsystem());
  if (!frame.ready) {
    std::printf("scene %d  d3d11: no guest window\n", scene);
    return;
  }
  const BackendOps& backend = nv2a_backend();
  if (&backend != d3d11_backend_ops()) {
    std::printf("scene %d  d3d11: the back end is not in use (VEXLIN_D3D11 off?)\n", scene);
    return;
  }
  frame.draw();  // brings the device up and compiles the shaders
  backend.flip();
  if (backend.draw_path() != &kBatchListPath) {
    std::printf("scene %d  d3d11: no device, the frame would be drawn on the CPU\n", scene);
    return;
  }
  std::vector<double> submit, whole;
  for (int i = 0; i < frames; ++i) {
    const double start = now_ms();
    frame.draw();
    const double drawn = now_ms();
    backend.flip();
    const double end = now_ms();
    submit.push_back(drawn - start);
    whole.push_back(end - start);
  }
  const size_t pixels = frame.drawn_pixels();
  print(scene, "d3d11 submit", figures(submit), pixels);
  print(scene, "d3d11 frame", figures(whole), pixels);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::printf("%d frames per scene and renderer, 640x480; scene 0: 20,000 triangles, scene 1: 10,000 "
              "triangles and 3,000 particles\n",
              frames);
  for (int scene = 0; scene < 2; ++scene) {
    cpu_run(scene, 1, frames);
    cpu_run(scene, 4, frames);
    d3d11_run(scene, frames);
  }
  return 0;
}
