// Frames through the CPU rasteriser, 640x480, by raster thread count:
//  - BM_RasterFrame: the rasteriser alone, 4,000 untextured depth-tested triangles queued through
//    its CPU sink (argument: raster threads; items are queued triangles).
//  - BM_ExecutorFrame: a frame through the executor's whole CPU path (draw method, batch
//    transform, clipping, triangle set-up, raster queue and raster threads; arguments: scene and
//    raster worker threads besides the push-buffer thread, as LP_NUM_THREADS counts llvmpipe's
//    raster threads besides the thread that transforms and bins; the push-buffer thread
//    transforms and bins the next queue while the workers draw the last one, and draws tiles
//    itself while it waits for them). Scene 0: 20,000 textured, combiner-shaded, depth-tested triangles into an
//    A8R8G8B8 target. Scene 1, closer to a game frame: 10,000 opaque triangles through two
//    texture stages, then 3,000 alpha-blended and additive particle quads in six batches with
//    their own blend, depth-write, texture and combiner state, into an R5G6B5 target.
//  - BM_OsMesaFrame, when the bench is built with OSMesa: the same frames drawn by Mesa's
//    llvmpipe (arguments: scene and LP_NUM_THREADS, 0 for llvmpipe's default), each thread count
//    in a child process of its own since llvmpipe reads the count once per process. Each run
//    reports `ratio`: the executor's time at the same thread count over llvmpipe's (at the
//    default count, over the executor's 4-worker time), and `cpu_ratio`: the same of the CPU
//    time summed over every thread of each side's process (the executor's push-buffer thread,
//    which transforms, bins and draws tiles, and its workers; llvmpipe's main and raster threads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "bench/nv2a_bench_frame.h"
#include "nv2a/cpu_backend/nv2a_depth.h"
#include "nv2a/cpu_backend/nv2a_raster.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

#if VEXLIN_BENCH_OSMESA
#include <GL/osmesa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

// VEXLIN_RASTER_THREADS for the lifetime of one benchmark run.
struct RasterThreadsSwitch {
  explicit RasterThreadsSwitch(int64_t threads) {
    plat::env_set("VEXLIN_RASTER_THREADS", std::to_string(threads).c_str());
    env_switches_reset();
  }
  ~RasterThreadsSwitch() {
    plat::env_unset("VEXLIN_RASTER_THREADS");
    env_switches_reset();
  }
};

// ---------------------------------------------------------------- the rasteriser alone

constexpr uint32_t kTriangles = 4000;

struct RasterScene {
  std::vector<VshOutput> vertices;

  const RasterThreadsSwitch threads_;
  Nv2aBenchWindow window_;

  explicit RasterScene(int threads) : threads_(threads) {

    const uint32_t surface = contig_alloc_any(640 * 480 * 4, 0x1000);
    nv2a_method(0, 0x208, 0x8);
    nv2a_method(0, 0x20C, 640 * 4);
    nv2a_method(0, 0x210, surface - GUEST_CONTIG_BASE);
    nv2a_method(0, 0x200, 640u << 16);
    nv2a_method(0, 0x204, 480u << 16);
    Nv2aState& s = nv2a_state();
    s.zeta_offset = 0x100000;
    s.depth_test_enable = 1;
    s.depth_mask = 1;
    s.depth_func = 0x203;
    s.zstencil_clear_value = 0xFFFFFF00u;  // Z24S8 cleared to the largest depth
    s.surface_format |= 0x20;

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> cx(0.0f, 640.0f), cy(0.0f, 480.0f), d(-30.0f, 30.0f), z(0.0f, 1000.0f);
    for (uint32_t t = 0; t < kTriangles; ++t) {
      const float x = cx(rng), y = cy(rng);
      for (int k = 0; k < 3; ++k) {
        VshOutput v{};
        v.position[0] = x + d(rng);
        v.position[1] = y + d(rng);
        v.position[2] = z(rng);
        v.position[3] = 1.0f;
        for (float& ch : v.diffuse) ch = static_cast<float>(rng() & 0xFF) / 255.0f;
        vertices.push_back(v);
      }
    }
  }
  ~RasterScene() { raster_threads_shutdown(); }
};

void BM_RasterFrame(benchmark::State& state) {
  RasterScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    clear_depth_buffer();
    for (size_t i = 0; i < scene.vertices.size(); i += 3)
      raster_cpu_triangle(&scene.vertices[i], &scene.vertices[i + 1], &scene.vertices[i + 2]);
    raster_flush_queue();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["pixels_per_frame"] =
      static_cast<double>(raster_draw_stats().pixels_written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RasterFrame)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the frames both renderers draw

using namespace nv2a_bench;

// Milliseconds per frame of the executor runs by scene, at 1 and at 4 raster workers, by wall
// and by the CPU time of all the process's threads, for the ratios the llvmpipe runs report (0:
// not run).
double g_executor_ms[2][2], g_executor_cpu_ms[2][2];
int executor_slot(int64_t threads) { return threads == 1 ? 0 : 1; }

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// CPU time of every thread of this process so far, in milliseconds.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// range(0): scene; range(1): raster workers besides the push-buffer thread (VEXLIN_RASTER_THREADS
// counts both).
void BM_ExecutorFrame(benchmark::State& state) {
  const RasterThreadsSwitch threads(state.range(1) + 1);
  ExecutorFrame frame(bench_scene(static_cast<int>(state.range(0))));
  if (!frame.ready) {
    state.SkipWithError("no guest window");
    return;
  }
  const RasterDrawStats before = raster_draw_stats();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) frame.draw();
  const double ms = elapsed_ms(start) / static_cast<double>(state.iterations());
  const double cpu_ms = (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
  const double frames = static_cast<double>(state.iterations());
  const RasterDrawStats& after = raster_draw_stats();
  state.counters["depth_failed"] = static_cast<double>(after.depth_failed - before.depth_failed) / frames;
  state.counters["shaded"] = static_cast<double>(after.raster_written - before.raster_written) / frames;
  state.counters["blocks_skipped"] = static_cast<double>(after.depth_blocks_skipped - before.depth_blocks_skipped) / frames;
  state.counters["queue_drains"] = static_cast<double>(after.queue_drains - before.queue_drains) / frames;
  state.counters["hand_offs"] = static_cast<double>(after.queue_hand_offs - before.queue_hand_offs) / frames;
  g_executor_ms[state.range(0) & 1][executor_slot(state.range(1))] = ms;
  g_executor_cpu_ms[state.range(0) & 1][executor_slot(state.range(1))] = cpu_ms;
  state.counters["ms_per_frame"] = ms;
  state.counters["cpu_ms_per_frame"] = cpu_ms;
  state.counters["drawn_pixels"] = static_cast<double>(frame.drawn_pixels());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.scene.vertices.size() / 3));
}
BENCHMARK(BM_ExecutorFrame)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEXLIN_BENCH_OSMESA
// The same frames through Mesa's llvmpipe: legacy vertex arrays (the colour array read as BGRA
// bytes, as the executor reads its packed colours), GL_MODULATE on each texture unit, bilinear
// filtering, a less-than depth test and the particles' blending, into a 640x480 RGBA or RGB565
// buffer.
struct OsMesaFrame {
  const BenchScene& scene;
  OSMesaContext context = nullptr;
  std::vector<uint32_t> buffer;  // 16-bit pixels packed two to a word
  GLuint textures[3] = {};       // base, detail, particle
  uint32_t clear_pixel = 0;

  explicit OsMesaFrame(const BenchScene& s) : scene(s), buffer(WIDTH * HEIGHT) {
    const bool wide = s.bytes_per_pixel == 4;
    context = OSMesaCreateContextExt(wide ? OSMESA_RGBA : OSMESA_RGB_565, wide ? 24 : 16, 0, 0, nullptr);
    if (!context) return;
    if (!OSMesaMakeCurrent(context, buffer.data(), wide ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5, WIDTH, HEIGHT)) {
      OSMesaDestroyContext(context);
      context = nullptr;
      return;
    }
    glViewport(0, 0, WIDTH, HEIGHT);
    // Clip space of the executor's matrix: x and y from screen pixels to [-1, 1] (y pointing
    // down, as on the executor's surface), z from [0, 1] to [-1, 1]; column-major for GL.
    const float w = WIDTH, h = HEIGHT;
    const float projection[16] = {2 * FOCAL / w, 0, 0, 0, 0, -2 * FOCAL / h, 0, 0, 0, 0, 1, 1, 0, 0, -2, 0};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGenTextures(3, textures);
    const BenchTexture* t[3] = {&s.base, &s.detail, &s.particle};
    for (int i = 0; i < 3; ++i) {
      if (t[i]->texels.empty()) continue;
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      const GLsizei n = 1 << t[i]->log2;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, n, n, 0, GL_BGRA, GL_UNSIGNED_BYTE, t[i]->texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
      glActiveTexture(unit);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    const auto* base = reinterpret_cast<const uint8_t*>(s.vertices.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(BenchVertex), base);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(BenchVertex), base + 12);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(BenchVertex), base + 16);
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(BenchVertex), base + 24);
    glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    clear_pixel = wide ? buffer[0] : buffer[0] & 0xFFFF;
  }
  ~OsMesaFrame() {
    if (!context) return;
    glDeleteTextures(3, textures);
    OSMesaDestroyContext(context);
  }

  void pass(Pass p) {
    glActiveTexture(GL_TEXTURE1);
    if (p == Pass::Opaque && scene.two_stages) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, textures[1]);
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures[p == Pass::Opaque ? 0 : 2]);
    if (p == Pass::Opaque) {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
    } else {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, p == Pass::Blended ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
      glDepthMask(GL_FALSE);
    }
  }

  void draw() {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const BenchDraw& d : scene.draws) {
      pass(d.pass);
      glDrawArrays(d.pass == Pass::Opaque ? GL_TRIANGLES : GL_QUADS, static_cast<GLint>(d.first),
                   static_cast<GLsizei>(d.count));
    }
    glFinish();
  }

  size_t drawn_pixels() const {
    if (scene.bytes_per_pixel == 4) return pixels_not(buffer.data(), buffer.size(), clear_pixel);
    return pixels_not(reinterpret_cast<const uint16_t*>(buffer.data()), size_t{WIDTH} * HEIGHT,
                      static_cast<uint16_t>(clear_pixel));
  }
};

// llvmpipe reads LP_NUM_THREADS once per process, so each run draws in a child process of its
// own that answers the bench's requests over two pipes: 'f' draws a frame and answers its
// milliseconds by wall and then by the CPU time of all the child's threads, 'p' answers the drawn pixels of the last frame. The first answer says whether
// the context was made (1) or not (0).
[[noreturn]] void llvmpipe_child(int scene, int64_t threads, int in, int out) {
  if (threads > 0) setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  OsMesaFrame frame(bench_scene(scene));
  auto answer = [&](double v) {
    if (write(out, &v, sizeof v) != sizeof v) _exit(1);
  };
  answer(frame.context ? 1.0 : 0.0);
  char request;
  while (frame.context && read(in, &request, 1) == 1) {
    if (request == 'f') {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = process_cpu_ms();
      frame.draw();
      answer(elapsed_ms(start));
      answer(process_cpu_ms() - cpu_start);
    } else {
      answer(static_cast<double>(frame.drawn_pixels()));
    }
  }
  _exit(0);  // nothing of the bench's state is torn down in the child
}

struct LlvmpipeChild {
  pid_t pid = -1;
  int to = -1, from = -1;
  bool ask(char request, double& answer) const {
    if (write(to, &request, 1) != 1) return false;
    return read(from, &answer, sizeof answer) == sizeof answer;
  }
  bool next(double& answer) const { return read(from, &answer, sizeof answer) == sizeof answer; }
  bool start(int scene, int64_t threads) {
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) {
      close(down[0]);
      close(down[1]);
      return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      llvmpipe_child(scene, threads, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    to = down[1];
    from = up[0];
    double ok = 0;
    return pid > 0 && read(from, &ok, sizeof ok) == sizeof ok && ok == 1.0;
  }
  ~LlvmpipeChild() {
    if (to >= 0) close(to);
    if (from >= 0) close(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// range(0): scene; range(1): LP_NUM_THREADS (0: llvmpipe's default).
void BM_OsMesaFrame(benchmark::State& state) {
  const int scene = static_cast<int>(state.range(0));
  LlvmpipeChild child;
  if (!child.start(scene, state.range(1))) {
    state.SkipWithError("no OSMesa context in the child process");
    return;
  }
  double total = 0, cpu_total = 0;
  for (auto _ : state) {
    double ms = 0, cpu_ms = 0;
    if (!child.ask('f', ms) || !child.next(cpu_ms)) {
      state.SkipWithError("the llvmpipe child stopped answering");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    total += ms;
    cpu_total += cpu_ms;
  }
  const double ms = total / static_cast<double>(state.iterations());
  const double cpu_ms = cpu_total / static_cast<double>(state.iterations());
  double drawn = 0;
  child.ask('p', drawn);
  state.counters["ms_per_frame"] = ms;
  state.counters["cpu_ms_per_frame"] = cpu_ms;
  state.counters["drawn_pixels"] = drawn;
  // The executor's time at the same thread count over llvmpipe's, by wall and by CPU (0 when
  // that run was skipped).
  const int slot = executor_slot(state.range(1));
  state.counters["ratio"] = g_executor_ms[scene & 1][slot] / ms;
  state.counters["cpu_ratio"] = g_executor_cpu_ms[scene & 1][slot] / cpu_ms;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bench_scene(scene).vertices.size() / 3));
}
BENCHMARK(BM_OsMesaFrame)->ArgsProduct({{0, 1}, {1, 4, 0}})->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

}  // namespace
