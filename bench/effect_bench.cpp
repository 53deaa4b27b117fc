// Particle effects, 2,048 or more live points a frame: an effect of camera-facing points and a
// particle system of capped streaks, each pool kept full by an emission rate above what its
// lifetime lets live (a pool of 1,048: a step frees about 23 of them before the next step fills
// it again, so 1,024 or more live at every draw). Figures are per frame:
//  - BM_Particles2048Update: one 33 ms step of the timed-update list (both kinds).
//  - BM_Particles2048Submit: the scene's draw-submit, the view's render lists (the quad lists
//    written into stream 2 and pushed through the graphics runtime) and the present, with the
//    push buffer walked but not executed. The figure holds the runtime's waits as well: the two
//    kinds' 20,000-odd vertices fill more than one stream buffer, and a buffer is locked again
//    only once the push-buffer thread has passed the fence of its last use.
//  - BM_Particles2048Frame: the whole frame as the program runs it: the step, the submission with
//    the executor running the push buffer (it draws while the submission goes on, which waits
//    for room in the push buffer when the executor lags), and the wait for the frame's fence. Its
//    counters split the frame: `update_us`, `submit_us`, `raster_us` (the wait after the present).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/nv2a_bench_setup.h"
#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/texture_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"

namespace {

constexpr int32_t POINTS_EACH = 1024, POOL_EACH = 1048;
constexpr int32_t LIFE_MS = 2000;
constexpr float RATE = 700.0f;  // per second: 1,400 would live, so the pool stays full

// The float constants the effect and math code read from the game's image, with values of our own.
void plant_constants() {
  guest_write<float>(FLOAT_ZERO_ADDR, 0.0f);
  guest_write<float>(FLOAT_ONE_ADDR, 1.0f);
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  guest_write<float>(FLOAT_EPSILON_ADDR, 1e-6f);
  guest_write<float>(FLOAT_NEG_EPSILON_ADDR, -1e-6f);
  guest_write<float>(DEG_TO_RAD_ADDR, 0.017453292f);
  guest_write<float>(RAD_TO_DEG_ADDR, 57.29578f);
  guest_write<uint32_t>(RANDOM_A_ADDR, 15731);
  guest_write<uint32_t>(RANDOM_B_ADDR, 789221);
  guest_write<uint32_t>(RANDOM_K_ADDR, 1376312589);
  guest_write<float>(RANDOM_SCALE_ADDR, 0x1p-32f);
}

// A blended material whose first stage is an 8 x 8 texture of white texels.
uint32_t white_material() {
  const uint32_t object = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  GuestStackFrame frame;
  const uint32_t locked = frame.alloc(8);
  if (!object || d3d_lock_texture_rect(object, 0, locked, 0, 0) != 0) return 0;
  const uint32_t bits = guest_read<uint32_t>(locked + 4);
  for (uint32_t i = 0; i < 64; ++i) guest_write<uint32_t>(bits + 4 * i, 0xFFFFFFFFu);
  const uint32_t texture = alloc_resource_slot(TXR_TYPE);
  TextureResource& t = guest_ref<TextureResource>(resource_record(texture));
  t.width = t.height = 8;
  t.texture = object;
  const uint32_t material = alloc_resource_slot(MTL_TYPE);
  MaterialResource& m = guest_ref<MaterialResource>(resource_record(material));
  m.translucent = 1;
  m.extra_a = 20;
  m.material_flags = 1;
  m.stage_textures[0] = texture;
  return material;
}

uint32_t guest_vec(GuestStackFrame& f, const Vec3& v) {
  const uint32_t at = f.alloc<Vec3>();
  guest_write<Vec3>(at, v);
  return at;
}

// The emitter parameters both kinds share, in the same places of both records.
template <class R>
void fill(R& r, uint32_t flags) {
  r.acceleration = {0, -4.0f, 0};
  r.flags = flags;
  r.emit_box_extent = {6, 1, 6};
  r.emit_rate = RATE;
  r.size_base = 0.2f, r.size_range = 0.1f;
  r.life_base_ms = LIFE_MS;
  r.fade_out_ms = 400, r.fade_in_ms = 100;
  r.speed_base = 5, r.speed_range = 2, r.cone_angle = 30;
  r.colour_count = 2, r.colours[0] = 0xFF8020u, r.colours[1] = 0xFFE040u;
  r.atlas_columns = r.atlas_rows = 1;
  r.trail_length = 0.3f, r.end_size = 0.5f;
}

// The scene of the benchmarks: the guest window with the NV2A (the executor running the push
// buffer or only walking it), the graphics runtime, the resource system with the two effect kinds,
// the effect and the particle system placed in the draw tree, and a view looking at them.
struct ParticleScene {
  static bool switches(bool execute) {
    if (execute) plat::env_set("VEXLIN_PB_EXEC", "1");
    else plat::env_unset("VEXLIN_PB_EXEC");
    plat::env_set("VEXLIN_PB_WALK", "dma");
    env_switches_reset();
    return true;
  }
  explicit ParticleScene(bool execute) : switched(switches(execute)) {
    guest_regs().fpu_cw = 0x007F;  // single precision, as the game runs
    nv2a_register_overrides();
    nv2a_fence_mirror_startup();
    d3d_runtime_reset();
    render_globals_reset();
    start_nv2a_thread();
    plant_constants();
    random_reset();
    const uint32_t base = crt_calloc(4, 1);
    std::memcpy(g2h(base), "D:", 3);
    init_resource_manager(base);
    scene_state_reset();
    init_scene_objects();
    light_colours_reset();
    register_txr_type();
    register_mtl_type();
    register_effect_type();
    register_bps_type();
    display_init();
    render_startup();
    render_reset();
    game_clock_ms() = 1000;
    material = white_material();
    fire = alloc_resource_slot(EFFECT_TYPE);
    sparks = alloc_resource_slot(BPS_TYPE);
    EffectInstance& e = guest_ref<EffectInstance>(effect_of(fire));
    ParticleSystem& ps = guest_ref<ParticleSystem>(bps_of(sparks));
    fill(e, EFFECT_TRACK_BOUNDS);
    fill(ps, PS_STREAKS | PS_CAPS | PS_TRACK_BOUNDS);
    e.atlas_frame = -1;
    e.material = add_ref_resource(material);
    ps.material = add_ref_resource(material);
    effect_set_point_count(fire, POOL_EACH);
    bps_set_max_particles(sparks, POOL_EACH);
    const Mat3 up{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};  // local +z is world +y
    scene_instance_set_transform(fire, up, {-4, 0, 20});
    scene_instance_set_transform(sparks, up, {4, 0, 20});
    for (uint32_t h : {fire, sparks}) instance_modify_flags(h, 0, SCENE_NOT_DRAWN);
    effect_restart(fire);
    bps_trigger(sparks);
    view = create_render_view();
    GuestStackFrame f;
    render_view_set_perspective(view, 1.0f, 500.0f, 65.0f, 0, 0);
    camera_look_from_to(view, guest_vec(f, {0, 8, -6}), guest_vec(f, {0, 3, 20}), guest_vec(f, {0, 1, 0}));
    for (int i = 0; i < 90; ++i) step();  // three seconds: both pools fill
  }
  ~ParticleScene() {
    release_resource(fire);
    release_resource(sparks);
    release_resource(material);
    render_shutdown();
    display_shutdown();
    stop_nv2a_thread(1000);
    d3d_runtime_reset();
    render_globals_reset();
    shutdown_scene_objects();
    shutdown_resource_manager();
  }
  int32_t live() const {
    return guest_ref<EffectInstance>(effect_of(fire)).live_count + guest_ref<ParticleSystem>(bps_of(sparks)).live_count;
  }
  void step() {
    game_clock_ms() += 33;
    update_timed_resources();
  }
  void submit() {
    scene_draw_visible(view);
    render_view_sort_lists(view);
    render_view_set_viewport_clear(view, 1, 0xFF000000u, 1, 1.0f);
    render_view_begin_draw(view);
    render_view_draw_lists(view);
    render_view_end_draw(view);
    render_view_finish(view);
    display_present();
  }
  // Pixels of the last presented frame that are not the black clear (640 x 480 A8R8G8B8).
  uint32_t lit_pixels() const {
    const uint8_t* front = static_cast<const uint8_t*>(g2h(d3d_front_buffer_data()));
    uint32_t lit = 0;
    for (uint32_t i = 0; i < 640u * 480u * 4u; i += 4) lit += (front[i] | front[i + 1] | front[i + 2]) != 0;
    return lit;
  }
  bool switched;
  Nv2aBenchWindow window{64, true};
  uint32_t material = 0, fire = 0, sparks = 0, view = 0;
};

void BM_Particles2048Update(benchmark::State& state) {
  ParticleScene s(false);
  if (s.live() < 2 * POINTS_EACH) state.SkipWithError("the pools did not fill");
  for (auto _ : state) s.step();
  state.counters["live"] = s.live();
  state.SetItemsProcessed(state.iterations() * s.live());
}
BENCHMARK(BM_Particles2048Update)->Unit(benchmark::kMicrosecond);

void BM_Particles2048Submit(benchmark::State& state) {
  ParticleScene s(false);
  if (s.live() < 2 * POINTS_EACH) state.SkipWithError("the pools did not fill");
  for (auto _ : state) {
    s.submit();
    state.PauseTiming();
    d3d_wait_fence(d3d_insert_fence());  // the walk catches up: every submission starts alike
    state.ResumeTiming();
  }
  state.counters["live"] = s.live();
  state.SetItemsProcessed(state.iterations() * s.live());
}
BENCHMARK(BM_Particles2048Submit)->Unit(benchmark::kMillisecond);

void BM_Particles2048Frame(benchmark::State& state) {
  ParticleScene s(true);
  if (s.live() < 2 * POINTS_EACH) state.SkipWithError("the pools did not fill");
  using clock = std::chrono::steady_clock;
  double update_s = 0, submit_s = 0, raster_s = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    s.step();
    const auto t1 = clock::now();
    s.submit();
    const auto t2 = clock::now();
    d3d_wait_fence(d3d_insert_fence());
    const auto t3 = clock::now();
    update_s += std::chrono::duration<double>(t1 - t0).count();
    submit_s += std::chrono::duration<double>(t2 - t1).count();
    raster_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const uint32_t lit = s.lit_pixels();
  if (lit < 1000) state.SkipWithError("the frame shows no particles");
  const double frames = static_cast<double>(state.iterations());
  state.counters["update_us"] = update_s * 1e6 / frames;
  state.counters["submit_us"] = submit_s * 1e6 / frames;
  state.counters["raster_us"] = raster_s * 1e6 / frames;
  state.counters["lit_pixels"] = lit;
  state.counters["live"] = s.live();
  state.SetItemsProcessed(state.iterations() * s.live());
}
BENCHMARK(BM_Particles2048Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
