// Surfaces, clears, the depth clear, flips with a recording back end, flip pacing, and the kick
// and fence hooks against the real push-buffer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nv2a/cpu_backend/nv2a_depth.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/runtime_services.h"
#include "tests/nv2a/nv2a_fixture.h"
#include "tests/support/sleeping_wait.h"

namespace {

constexpr uint32_t SENTINEL = 0xCDCDCDCDu;

struct Recorder {
  std::vector<std::string> events;
  DrawTarget target{};
  RenderState state{};
  uint32_t flags = 0, colour = 0, zstencil = 0;
  uint32_t scanout = 0, scanout_pitch = 0, aa_rows = 0, windows_started = 0;
};
Recorder g_rec;

uint32_t rec_clear(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil) {
  g_rec.events.push_back("clear");
  g_rec.target = ts->target;
  g_rec.state = ts->state;
  g_rec.flags = flags;
  g_rec.colour = colour;
  g_rec.zstencil = zstencil;
  return 7;
}
void rec_draw(const TargetAndState* ts, const GpuDrawBatch* batch) {
  g_rec.events.push_back("draw:" + std::to_string(batch->vertex_count));
  g_rec.target = ts->target;
}
void rec_flip() { g_rec.events.push_back("flip"); }
const BackendOps g_recording_ops = recording_backend(&rec_draw, &rec_clear, &rec_flip);

// Each hold at a flip says whether the push-buffer thread is marked as sleeping on purpose then
// (the game's waits on the GPU sleep through the frame limit's hold).
void record_hold(const char* what) {
  g_rec.events.push_back(std::string(what) + (progress_pausing(nv2a_progress()) ? " (pausing)" : ""));
}

// The frame window as the executor uses it.
ScanoutPort recording_window() {
  ScanoutPort v{};
  v.start_window = [] { ++g_rec.windows_started; };
  v.set_scanout = [](uint32_t a, uint32_t p, uint32_t, uint32_t) {
    g_rec.scanout = a;
    g_rec.scanout_pitch = p;
  };
  v.set_aa_rows = [](uint32_t rows) { g_rec.aa_rows = rows; };
  v.copy_guest_frame = [] {};
  v.note_flip = [](uint32_t) {};
  v.hold_at_flip = [] { record_hold("overlay hold"); };
  v.pace_flip = [] { record_hold("pace"); };
  return v;
}
const ScanoutPort kWindow = recording_window();

class Nv2aFrameTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    g_rec = Recorder{};
    provide_nv2a_ports(nullptr, &kWindow);
  }
  // A colour surface in the contiguous arena, filled with a sentinel.
  uint32_t surface(uint32_t bytes) {
    const uint32_t a = contig_alloc_any(bytes + 0x1000, 0x1000);
    for (uint32_t i = 0; i < bytes + 0x1000; i += 4) plant<uint32_t>(a + i, SENTINEL);
    return a;
  }
  static void m(uint32_t method, uint32_t param) { nv2a_method(0, method, param); }
  static void set_surface(uint32_t offset, uint32_t pitch, uint32_t format, uint32_t x, uint32_t w, uint32_t y,
                          uint32_t h) {
    m(0x208, format);
    m(0x20C, pitch);
    m(0x210, offset);
    m(0x200, (w << 16) | x);
    m(0x204, (h << 16) | y);
  }
};

TEST_F(Nv2aFrameTest, SurfaceGeometryFollowsTheAntiAliasingMode) {
  const Nv2aState& s = nv2a_state();
  struct Case {
    uint32_t mode, width, height;
    float sx, sy;
  } cases[] = {{0, 640, 480, 1, 1}, {1, 1280, 480, 2, 1}, {2, 1280, 960, 2, 2}, {3, 1280, 480, 2, 1}};
  for (const Case& c : cases) {
    set_surface(0, 2560, (c.mode << 12) | 5, 0, 640, 0, 480);
    EXPECT_EQ(s.surface_width, c.width) << c.mode;
    EXPECT_EQ(s.surface_height, c.height) << c.mode;
    EXPECT_EQ(s.aa_sx, c.sx);
    EXPECT_EQ(s.aa_sy, c.sy);
  }
  m(0x200, (100 << 16) | 10);
  EXPECT_EQ(s.surface_x, 20u);
  EXPECT_EQ(s.surface_width, 200u);
}

TEST_F(Nv2aFrameTest, DeviceAddressesResolveIntoTheContiguousWindow) {
  const uint32_t a = contig_alloc_any(0x2000, 0x1000);
  EXPECT_EQ(resolve_device_address(a - GUEST_CONTIG_BASE), a);
  EXPECT_EQ(resolve_device_address(0x90000000u), 0x90000000u);
  const uint32_t beyond = contig_high_water() + 0x100000;  // free RAM above the arena
  EXPECT_EQ(resolve_device_address(beyond), beyond);
  EXPECT_EQ(resolve_device_address(0x20000), 0x80020000u);  // inside the image: refused as a RAM address
  EXPECT_TRUE(surface_range_refused(0x80020000u, 16));     // and the window's view of it is refused too
  EXPECT_TRUE(surface_range_refused(boot_stack_range().lo + 0x80000000u, 4));
  EXPECT_TRUE(surface_range_refused(0x00FFFFF0, 0x20));  // past this window's 16 MB of RAM
  EXPECT_FALSE(surface_range_refused(a, 0x2000));
}

TEST_F(Nv2aFrameTest, CpuClearFillsTheClipBoxOfA32BitSurface) {
  const uint32_t a = surface(64 * 8);
  set_surface(a - GUEST_CONTIG_BASE, 64, 0x8, 2, 8, 1, 3);
  m(0x1D90, 0xFF112233);
  m(0x1D94, 0x10);  // one channel bit: whole pixels are written
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 1 && y < 4;
      EXPECT_EQ(guest_read<uint32_t>(a + y * 64 + x * 4), inside ? 0xFF112233u : SENTINEL) << x << "," << y;
    }
  EXPECT_EQ(nv2a_state().clears, 1u);
  EXPECT_EQ(g_rec.scanout, a);  // before the first flip the window is pointed at the surface
  EXPECT_EQ(g_rec.scanout_pitch, 64u);
  EXPECT_EQ(g_rec.windows_started, 1u);
}

TEST_F(Nv2aFrameTest, CpuClearOf16BitSurfaceAndRowsNeverPassThePitch) {
  const uint32_t a = surface(0x1000);
  set_surface(a - GUEST_CONTIG_BASE, 32, 0x1, 0, 16, 0, 2);
  m(0x1D90, 0x00FF8040);
  m(0x1D94, 0xF0);
  const uint16_t rgb565 = ((0x00FF8040 >> 8) & 0xF800) | ((0x00FF8040 >> 5) & 0x07E0) | ((0x00FF8040 >> 3) & 0x1F);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(guest_read<uint16_t>(a + 2 * i), rgb565) << i;
  EXPECT_EQ(guest_read<uint32_t>(a + 64), SENTINEL);

  // A clip wider than the pitch: each row stops at its pitch, nothing past the checked extent.
  const uint32_t b = surface(0x1000);
  set_surface(b - GUEST_CONTIG_BASE, 16, 0x8, 0, 8, 0, 2);
  m(0x1D94, 0xF0);
  EXPECT_EQ(guest_read<uint32_t>(b + 28), 0x00FF8040u);
  EXPECT_EQ(guest_read<uint32_t>(b + 32), SENTINEL);
}

TEST_F(Nv2aFrameTest, SwizzledClearIsLimitedToThePowerOfTwoTarget) {
  const uint32_t a = surface(512 * 512 * 4);
  set_surface(a - GUEST_CONTIG_BASE, 2048, (9u << 24) | (9u << 16) | (2u << 8) | 0x8, 0, 640, 0, 480);
  m(0x1D90, 0x11223344);
  m(0x1D98, 1023u << 16);
  m(0x1D9C, 1023u << 16);
  m(0x1D94, 0xF0);
  uint32_t written = 0;
  for (uint32_t i = 0; i < 512 * 512; ++i) written += guest_read<uint32_t>(a + 4 * i) == 0x11223344u;
  EXPECT_EQ(written, 512u * 512u);
  EXPECT_EQ(guest_read<uint32_t>(a + 512 * 512 * 4), SENTINEL);
  uint32_t xm, ym;
  swizzle_masks(2, 8, xm, ym);
  EXPECT_EQ(xm, 0b0001u);
  EXPECT_EQ(ym, 0b1110u);
  EXPECT_EQ(swizzle_deposit(1, xm) | swizzle_deposit(5, ym), 11u);
}

// A clear with a rectangle writes the rectangle and nothing else (one half of a split screen
// must not wipe the other): on a linear target inside the clip box, on a swizzled one inside
// the power-of-two texture.
TEST_F(Nv2aFrameTest, ClearWritesOnlyItsRectangle) {
  struct Case {
    const char* name;
    uint32_t format, x, w, y, h;  // surface format and clip box
    uint32_t rect_h, rect_v;       // first | last << 16
    uint32_t wx0, wx1, wy0, wy1;   // the pixels written, x1 and y1 exclusive
  } cases[] = {
      {"linear", 0x8, 2, 12, 1, 14, 20u << 16 | 4, 9u << 16 | 3, 4, 14, 3, 10},
      {"swizzled", (4u << 24) | (4u << 16) | (2u << 8) | 0x8, 0, 16, 0, 16, 9u << 16 | 4, 9u << 16 | 3, 4, 10, 3, 10},
      // 32 x 8: the rows' columns run across the bits y does not share.
      {"swizzled wide", (3u << 24) | (5u << 16) | (2u << 8) | 0x8, 0, 32, 0, 8, 27u << 16 | 3, 6u << 16 | 1, 3, 28, 1, 7},
  };
  for (const Case& c : cases) {
    const uint32_t a = surface(16 * 16 * 4);
    const bool swizzled = (c.format >> 8 & 0xF) == 2;
    uint32_t xm, ym;
    swizzle_masks(1u << (c.format >> 16 & 0xF), 1u << (c.format >> 24 & 0xF), xm, ym);
    set_surface(a - GUEST_CONTIG_BASE, 64, c.format, c.x, c.w, c.y, c.h);
    m(0x1D90, 0xFF112233);
    m(0x1D98, c.rect_h);
    m(0x1D9C, c.rect_v);
    m(0x1D94, 0xF0);
    const uint32_t w = swizzled ? 1u << (c.format >> 16 & 0xF) : 16, h = 16 * 16 / w;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool inside = x >= c.wx0 && x < c.wx1 && y >= c.wy0 && y < c.wy1;
        const uint32_t offset = swizzled ? swizzle_deposit(x, xm) | swizzle_deposit(y, ym) : y * 16 + x;
        EXPECT_EQ(guest_read<uint32_t>(a + 4 * offset), inside ? 0xFF112233u : SENTINEL)
            << c.name << " " << x << "," << y;
      }
    EXPECT_EQ(guest_read<uint32_t>(a + 16 * 16 * 4), SENTINEL) << c.name;
  }
}

// A depth clear writes the cells of the clip box, or of the clear rectangle inside it, and no
// others of the host buffer.
TEST_F(Nv2aFrameTest, DepthClearFillsTheSurfacesCellsOfTheHostDepthBuffer) {
  const uint32_t a = surface(64 * 4);
  set_surface(a - GUEST_CONTIG_BASE, 64, 0x28, 0, 16, 0, 4);  // Z24S8
  m(0x214, 0x00100000);
  m(0x1D8C, 0xFFFFFF00);
  m(0x1D94, 0x01);  // depth only: no colour
  float* depth = depth_buffer_for_zeta(false);
  ASSERT_NE(depth, nullptr);
  float far_value;
  const uint32_t far_bits = DEPTH_FAR_BITS;
  std::memcpy(&far_value, &far_bits, 4);
  auto cell = [&](uint32_t x, uint32_t y) { return depth[y * DEPTH_BUFFER_WIDTH + x]; };
  EXPECT_EQ(cell(0, 0), 16777215.0f);
  EXPECT_EQ(cell(15, 3), 16777215.0f);
  EXPECT_EQ(cell(16, 0), far_value);
  EXPECT_EQ(cell(0, 4), far_value);
  EXPECT_EQ(depth[DEPTH_BUFFER_WIDTH * DEPTH_BUFFER_HEIGHT - 1], far_value);
  EXPECT_EQ(guest_read<uint32_t>(a), SENTINEL);
  m(0x208, 0x18);  // Z16
  m(0x1D8C, 0x0000FFFF);
  m(0x1D98, 30u << 16 | 4);  // columns 4..30, rows 1..2: limited to the clip box's 16 columns
  m(0x1D9C, 2u << 16 | 1);
  m(0x1D94, 0x01);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      const float want = x >= 4 && x < 16 && y >= 1 && y < 3 ? 65535.0f : x < 16 && y < 4 ? 16777215.0f : far_value;
      EXPECT_EQ(cell(x, y), want) << x << "," << y;
    }
}

TEST_F(Nv2aFrameTest, UnsafeSurfacesAreRefusedWithOneReport) {
  LogCapture log;
  const uint32_t image_word = 0x20000;
  plant<uint32_t>(image_word, 0x12345678);
  set_surface(image_word, 64, 0x8, 0, 16, 0, 4);
  m(0x1D90, 0xFFFFFFFF);
  m(0x1D94, 0xF0);
  m(0x1D94, 0xF0);
  EXPECT_EQ(guest_read<uint32_t>(image_word), 0x12345678u);
  EXPECT_EQ(log.count("[GPU] REFUSING to clear surface 0x80020000..0x80020100"), 1u);
  EXPECT_EQ(log.count("SET_SURFACE_COLOR_OFFSET is a DMA-object offset"), 1u);
  set_surface(0x03F00000, 0x1000, 0x8, 0, 1024, 0, 16);  // beyond this window's RAM
  m(0x1D94, 0xF0);
  EXPECT_EQ(nv2a_state().clears, 0u);
  EXPECT_EQ(log.count("REFUSING"), 1u);
}

TEST_F(Nv2aFrameTest, RecordingBackEndSeesClearDrawAndFlipInOrder) {
  provide_nv2a_ports(&g_recording_ops, &kWindow);
  const uint32_t a = surface(2560 * 480);
  const uint32_t off = a - GUEST_CONTIG_BASE;
  // One triangle of screen positions: a batch with neither matrix nor program goes to the back end
  // as drawn.
  const uint32_t vb = contig_alloc_any(24, 16);
  const float xy[6] = {10, 10, 100, 10, 10, 100};
  plant_bytes(vb, xy, sizeof xy);
  walk(pb_base_, write_clear_triangle_flip(pb_base_, off, vb));
  // The frame limit (this back end does not pace its flips) and the settings overlay hold the game
  // after the back end showed the frame.
  EXPECT_EQ(g_rec.events, (std::vector<std::string>{"clear", "draw:3", "flip", "pace (pausing)", "overlay hold"}));
  EXPECT_FALSE(progress_pausing(nv2a_progress()));
  EXPECT_EQ(g_rec.target.address, a);
  EXPECT_EQ(g_rec.target.width, 640u);
  EXPECT_EQ(g_rec.target.height, 480u);
  EXPECT_EQ(g_rec.target.pitch, 2560u);
  EXPECT_EQ(g_rec.target.bytes_per_pixel, 4u);
  EXPECT_EQ(g_rec.flags, 0xF1u);
  EXPECT_EQ(g_rec.colour, 0xFF000080u);
  EXPECT_EQ(g_rec.zstencil, 0xFFFFFF00u);
  EXPECT_EQ(g_rec.state.stencil_func, 0x207u);  // initial raw values reach the render state
  EXPECT_EQ(guest_read<uint32_t>(a), SENTINEL);  // the back end cleared, not the CPU
  EXPECT_EQ(depth_buffer_for_zeta(false), nullptr);  // nor the host depth buffer: the back end has its own
  const Nv2aState& s = nv2a_state();
  EXPECT_EQ(s.displayed_offset, off);
  EXPECT_EQ(s.displayed_pitch, 2560u);
  EXPECT_EQ(s.surface_dirty, 1u);
  EXPECT_EQ(s.flip_read, s.flip_write);
  EXPECT_EQ(nv2a_stats().flip_surface.load(), a);
  EXPECT_EQ(g_rec.scanout, a);
  EXPECT_EQ(g_rec.aa_rows, 1u);
}

// A back end that holds the game to the frame limit at its own flip is not paced again.
TEST_F(Nv2aFrameTest, ABackEndThatPacesItsFlipsIsNotPacedAgain) {
  static const BackendOps pacing = [] {
    BackendOps ops = g_recording_ops;
    ops.paces_flips = [] { return true; };
    return ops;
  }();
  provide_nv2a_ports(&pacing, &kWindow);
  m(0x130, 0);
  EXPECT_EQ(g_rec.events, (std::vector<std::string>{"flip", "overlay hold"}));
}

// The window's copy of the shown frame: at every flip for a back end that shows frames only
// through the window, at every n-th (VEXLIN_FB_COPY_EVERY, 8 when unset, at least 1) for one
// that publishes its own; VEXLIN_FB_AA_SY=2 takes two rows a line whatever the surface says.
// Each case sets its switches after the flips of the case before had read theirs.
TEST_F(Nv2aFrameTest, TheFlipCopiesTheFrameAsItsSwitchesSay) {
  static uint32_t copies = 0;
  static const ScanoutPort counting = [] {
    ScanoutPort v = recording_window();
    v.copy_guest_frame = [] { ++copies; };
    return v;
  }();
  static const BackendOps publishing = [] {
    BackendOps ops = g_recording_ops;
    ops.publishes_frames = [] { return true; };
    return ops;
  }();
  struct Case {
    bool publishes;
    const char *every, *aa_sy;
    uint32_t copies, aa_rows;
  } cases[] = {{true, nullptr, nullptr, 2, 1}, {true, "3", "2", 6, 2},    {true, "1", nullptr, 16, 1},
               {true, "0", "1", 16, 1},        {true, "-4", "2x", 16, 2}, {false, "5", nullptr, 16, 1}};
  const uint32_t a = surface(2560 * 480);
  for (const Case& c : cases) {
    ScopedEnv every("VEXLIN_FB_COPY_EVERY", c.every);
    ScopedEnv aa("VEXLIN_FB_AA_SY", c.aa_sy);
    reset_subsystem_set();
    provide_nv2a_ports(c.publishes ? &publishing : &g_recording_ops, &counting);
    set_surface(a - GUEST_CONTIG_BASE, 2560, 0x8, 0, 640, 0, 480);
    copies = 0;
    for (int i = 0; i < 16; ++i) m(0x130, 0);
    EXPECT_EQ(copies, c.copies) << (c.every ? c.every : "unset");
    EXPECT_EQ(g_rec.aa_rows, c.aa_rows) << (c.aa_sy ? c.aa_sy : "unset");
  }
}

TEST_F(Nv2aFrameTest, DisplayedSurfaceIsTheFirstAfterAFlipOrALargerOne) {
  const uint32_t big = surface(0x1000), small = surface(0x1000);
  set_surface(small - GUEST_CONTIG_BASE, 64, 0x8, 0, 16, 0, 4);
  displayed_surface_note();
  set_surface(big - GUEST_CONTIG_BASE, 128, 0x8, 0, 32, 0, 8);
  displayed_surface_note();
  EXPECT_EQ(nv2a_state().displayed_offset, big - GUEST_CONTIG_BASE);
  set_surface(small - GUEST_CONTIG_BASE, 64, 0x8, 0, 16, 0, 4);
  displayed_surface_note();  // smaller, same frame: kept
  EXPECT_EQ(nv2a_state().displayed_offset, big - GUEST_CONTIG_BASE);
  m(0x130, 0);
  displayed_surface_note();  // first after the flip
  EXPECT_EQ(nv2a_state().displayed_offset, small - GUEST_CONTIG_BASE);
}

TEST_F(Nv2aFrameTest, FlipPacerHoldsUntilTheReleaseCount) {
  const uint64_t t = 1000000000;
  flip_pacer_arm(10, t, true);  // primes
  flip_pacer_hint(0x21);        // interval 1
  flip_pacer_arm(10, t, true);
  EXPECT_EQ(flip_pacer().holding, 1u);
  EXPECT_EQ(flip_pacer_check(10, t + 1000, true), 1u);
  EXPECT_EQ(flip_pacer_check(11, t + 2000, true), 0u);
  EXPECT_EQ(flip_pacer().last_flip_vblank, 11u);
  flip_pacer_hint(0x101);  // interval 0, immediate: never holds
  flip_pacer_arm(11, t, true);
  EXPECT_EQ(flip_pacer().holding, 0u);
  flip_pacer_arm(11, t, true);  // no hint: interval 1 from 11
  EXPECT_EQ(flip_pacer().release_vblank, 12u);
  EXPECT_EQ(flip_pacer_check(11, t + 150000000ull, true), 0u);  // outlived 100 ms: released
  EXPECT_EQ(flip_pacer().clock_stops, 1u);
  flip_pacer().edge = 1;
  flip_pacer_arm(15, t, true);  // late in edge mode: moved to the next count
  EXPECT_EQ(flip_pacer().release_vblank, 16u);
  EXPECT_EQ(flip_pacer().holding, 1u);
  flip_pacer_arm(13, t, false);  // the next flip ends a hold; a stopped clock never holds
  EXPECT_EQ(flip_pacer().holding, 0u);
  EXPECT_EQ(flip_pacer().nonop, 4u);
}

TEST_F(Nv2aFrameTest, PacingConsumesTheNopHintAndHoldsTheThreadAtAFlip) {
  ScopedEnv pacing("VEXLIN_FLIP_PACING", "1");
  reset_subsystem_set();
  static uint32_t vblank = 10;
  nv2a_test_probes().pacing_vblank_count = [] { return vblank; };
  nv2a_test_probes().pacing_clock_ns = [] { return uint64_t{5000000000}; };  // time stands still: no timeout
  LogCapture log;
  m(0x130, 0);  // primes at count 10
  m(0x100, 0x21);
  EXPECT_EQ(nv2a_state().unhandled_total, 0u);
  m(0x130, 0);  // interval 1 from 10: held until 11
  EXPECT_EQ(flip_pacer().holding, 1u);
  EXPECT_TRUE(log.contains("[GPU] flip pacing on (VEXLIN_FLIP_PACING=1)"));
  nv2a_reg_write(NV2A_REG_DMA_PUT, 0x40);
  nv2a_pb_pass();  // held: no walk, GET stays
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), 0u);
  vblank = 11;
  nv2a_pb_pass();
  EXPECT_EQ(flip_pacer().holding, 0u);
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_GET), 0x40u);
  vblank = 10;
}

// ---------------------------------------------------------------- kick and fence hooks

class Nv2aKickTest : public Nv2aTest {
 protected:
  void SetUp() override {
    Nv2aTest::SetUp();
    nv2a_register_overrides();
    fence_loc_ = contig_alloc_any(0x1000, 0x1000);
    dev_ = plant_d3d_device(fence_loc_);
    nv2a_reg_write(NV2A_REG_DMA_PUT, pb_base_);
    nv2a_reg_write(NV2A_REG_DMA_GET, pb_base_);
  }
  // The game's KickOff with the device in ecx, through the dispatcher.
  void kick(uint32_t put_phys) {
    plant<uint32_t>(dev_ + DEV_PUT, GUEST_CONTIG_BASE | put_phys);
    guest_call(GUEST_KICKOFF, guest_conv_thiscall, dev_);
  }
  // A push buffer of one method to be kicked with the gate set, the device not yet waited on:
  // returns its PUT and sets `get` to the address of the channel's GET word.
  uint32_t gated_kick(uint32_t& get) {
    reset_subsystem_set();
    nv2a_fence_mirror_startup();
    plant<uint32_t>(dev_ + DEV_FLAGS, 0);
    plant<uint32_t>(D3D_KICK_GATE, 1);
    PushBufferWriter pb(pb_base_);
    pb.method(0x1D90, {0x600D});
    get = guest_read<uint32_t>(dev_ + DEV_CHANNEL) + 0x44;
    return pb.pos();
  }
  uint32_t dev_ = 0, fence_loc_ = 0;
};

TEST_F(Nv2aKickTest, KickAndFenceWaitsAreReleasedByThePushBufferThread) {
  ScopedEnv patient("VEXLIN_KICK_STALL_MS", "20000");  // a busy machine must not force the kick through
  reset_subsystem_set();
  nv2a_fence_mirror_startup();
  plant<uint32_t>(D3D_KICK_GATE, 1);
  start_nv2a_thread();
  ASSERT_TRUE(nv2a_thread_running());
  const uint32_t colour = contig_alloc_any(64 * 4, 0x1000);
  PushBufferWriter pb(pb_base_);
  pb.method(0x208, {0x8}).method(0x20C, {64}).method(0x210, {colour - GUEST_CONTIG_BASE})
      .method(0x200, {16u << 16, 4u << 16})
      .method(0x1D90, {0xFF00FF00}).method(0x1D94, {0xF0}).method(0x1B00, {1, 2, 3}).fence(1);
  plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, 1);
  kick(pb.pos());
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x40), pb.pos());
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), pb.pos());  // GET caught up
  EXPECT_EQ(guest_read<uint32_t>(dev_ + DEV_KICKED_PUT), GUEST_CONTIG_BASE | pb.pos());
  EXPECT_NE(guest_read<uint32_t>(dev_ + DEV_FLAGS) & DEV_FLAG_WAITED, 0u);
  // BlockOnFence(1) returns once the thread has completed the fence.
  guest_call(GUEST_BLOCK_ON_FENCE, guest_conv_cdecl, 1u);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 1u);
  EXPECT_EQ(guest_call(GUEST_D3D_IS_BUSY, guest_conv_cdecl), 0u);
  ASSERT_TRUE(stop_nv2a_thread(1000));
  EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 0u);
  EXPECT_EQ(nv2a_state().colour_clear_value, 0xFF00FF00u);
  EXPECT_EQ(guest_read<uint32_t>(colour), 0xFF00FF00u);  // cleared on the CPU by the thread
  EXPECT_EQ(guest_read<uint32_t>(colour + 64 * 4 - 4), 0xFF00FF00u);
  EXPECT_EQ(method_log().calls.size(), 3u);
}

TEST_F(Nv2aKickTest, ThreadWalksJumpsCallsAndCutMethodsBetweenKicks) {
  ScopedEnv patient("VEXLIN_KICK_STALL_MS", "20000");
  reset_subsystem_set();
  nv2a_fence_mirror_startup();
  plant<uint32_t>(D3D_KICK_GATE, 1);
  const uint32_t a = pb_base_, b = pb_base_ + 0x1000, c = pb_base_ + 0x2000;
  PushBufferWriter(b).method_ni(0x1B40, {5, 6}).ret();
  PushBufferWriter(a).method(0x1B00, {1}).call(b).jump(c);
  PushBufferWriter pc(c);
  pc.word(PushBufferWriter::method_word(0x1B80, 3)).word(7);
  const uint32_t cut = pc.pos();
  pc.word(8).word(9).fence(2);
  start_nv2a_thread();
  ASSERT_TRUE(nv2a_thread_running());

  // First kick: PUT falls inside the data of the last method. KickOff returns once GET has
  // caught up, and the fence issued before it completes.
  plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, 1);
  kick(cut);
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), cut);
  guest_call(GUEST_BLOCK_ON_FENCE, guest_conv_cdecl, 1u);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 1u);

  // Second kick: the rest of the cut method goes to method + 4 and + 8.
  plant<uint32_t>(dev_ + DEV_FLAGS, 0);  // the runtime clears its waited bit between kicks
  plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, 2);
  kick(pc.pos());
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), pc.pos());
  guest_call(GUEST_BLOCK_ON_FENCE, guest_conv_cdecl, 2u);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 2u);
  ASSERT_TRUE(stop_nv2a_thread(1000));
  using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(method_log().calls,
            (Calls{{0x1B00, 1}, {0x1B40, 5}, {0x1B40, 6}, {0x1B80, 7}, {0x1B84, 8}, {0x1B88, 9}}));
  EXPECT_EQ(pb_walker().calls_followed, 1u);
  EXPECT_EQ(pb_walker().jumps, 1u);
  EXPECT_EQ(pb_walker().forced_stops, 0u);
  EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 0u);
  EXPECT_EQ(nv2a_state().last_semaphore, 2u);
}

TEST_F(Nv2aKickTest, StalledThreadIsForcedThroughWithoutLosingMethods) {
  ScopedEnv stall("VEXLIN_KICK_STALL_MS", "20");
  reset_subsystem_set();
  nv2a_fence_mirror_startup();
  nv2a_pb_pass();  // the thread's first pass, then it stalls
  plant<uint32_t>(D3D_KICK_GATE, 1);
  PushBufferWriter pb(pb_base_);
  pb.method(0x1D90, {0x0BADF00D});
  LogCapture log;
  kick(pb.pos());
  EXPECT_TRUE(log.contains("[QVX] KickOff: pushbuffer walk made no progress for 20 ms"));
  EXPECT_TRUE(log.contains("[QVX] KickOff GET catch-up put="));
  EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 1u);
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), pb.pos());
  EXPECT_EQ(guest_call(GUEST_D3D_IS_BUSY, guest_conv_cdecl), 0u);
  nv2a_pb_pass();  // the thread wakes up: the commands are still executed
  EXPECT_EQ(nv2a_state().colour_clear_value, 0x0BADF00Du);
}

// A pass marks the push-buffer thread working while it walks what was kicked (the waits on the GPU
// stop their clocks then), and not once the walk is done.
TEST_F(Nv2aKickTest, APassIsMarkedWorkingWhileItWalks) {
  static int working_at_method = -1;
  working_at_method = -1;
  nv2a_test_probes().texture_method = [](uint32_t, uint32_t) { working_at_method = progress_working(nv2a_progress()); };
  PushBufferWriter pb(pb_base_);
  pb.method(0x1B00, {5});
  kick(pb.pos());
  const uint64_t before = progress_count(nv2a_progress());
  nv2a_pb_pass();
  nv2a_test_probes().texture_method = nullptr;
  EXPECT_EQ(working_at_method, 1);
  EXPECT_FALSE(progress_working(nv2a_progress()));
  EXPECT_GT(progress_count(nv2a_progress()), before);
}

TEST_F(Nv2aKickTest, WithTheGateClearAKickDoesNotWait) {
  PushBufferWriter pb(pb_base_);
  pb.method(0x1D90, {1});
  kick(pb.pos());
  EXPECT_EQ(nv2a_reg_read(NV2A_REG_DMA_PUT), pb.pos());
  EXPECT_EQ(guest_read<uint32_t>(dev_ + DEV_FLAGS) & DEV_FLAG_WAITED, 0u);
  EXPECT_EQ(guest_call(GUEST_D3D_IS_BUSY, guest_conv_cdecl), 1u);  // kicked, not yet walked
  // Without a device the kick defers to the runtime's own routine; without one it is reported
  // and returns 0.
  const GuestRoutine runtime_kick = dispatch_lookup(GUEST_KICKOFF);
  static int runtime_kicks;
  runtime_kicks = 0;
  dispatch_register(GUEST_KICKOFF, [] {
    ++runtime_kicks;
    guest_regs().esp += 4;
  }, "runtime KickOff (test)");
  plant<uint32_t>(D3D_DEVICE_POINTER, 0);
  kick(pb.pos());
  EXPECT_EQ(runtime_kicks, 1);
  dispatch_register(GUEST_KICKOFF, nullptr, "no runtime KickOff (test)");
  LogCapture log;
  kick(pb.pos());
  EXPECT_TRUE(log.contains("no translated routine at 0x00155730"));
  dispatch_register(GUEST_KICKOFF, runtime_kick, "runtime KickOff");
}

TEST_F(Nv2aKickTest, SemaphoreReleaseCompletesFencesWhenFenceExecIsOn) {
  ScopedEnv exec("VEXLIN_FENCE_EXEC", "1");
  reset_subsystem_set();
  nv2a_fence_mirror_startup();
  guest_regs().fs_base = GUEST_FS_TEMPLATE;
  plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, 5);
  nv2a_pb_pass();
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 0u);  // the mirror stays out of it
  nv2a_method(0, 0x1D70, 4);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 4u);
  EXPECT_EQ(nv2a_state().semaphore_address, fence_loc_);
  EXPECT_EQ(nv2a_state().unhandled_total, 0u);
}

TEST_F(Nv2aKickTest, LegacyFenceModeCopiesTheCounterAtEveryMirrorStep) {
  // Normally a fence completes with the counter seen before the walk; in legacy mode each step
  // copies the current counter at once. The steps run as on the push-buffer thread, whose guest
  // fs base is the template value.
  guest_regs().fs_base = GUEST_FS_TEMPLATE;
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy);
    ScopedEnv mode("VEXLIN_FENCE_LEGACY", legacy ? "" : nullptr);
    reset_subsystem_set();
    nv2a_fence_mirror_startup();
    plant<uint32_t>(fence_loc_, 0);
    plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, 5);
    fence_mirror_snapshot();
    EXPECT_EQ(guest_read<uint32_t>(fence_loc_), legacy ? 5u : 0u);
    plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, 6);
    fence_mirror_complete();
    EXPECT_EQ(guest_read<uint32_t>(fence_loc_), legacy ? 6u : 5u);
  }
}

TEST_F(Nv2aKickTest, ForcedKickCatchesUpAfterItsOwnLimitWithoutAStallReport) {
  // The push-buffer thread never walks here. With VEXLIN_KICK_FORCE_MS the kick gives up after
  // that many milliseconds (0 counts as 1) as a planned catch-up, long before the stall limit.
  ScopedEnv patient("VEXLIN_KICK_STALL_MS", "300");
  for (const char* force : {"0", "3"}) {
    SCOPED_TRACE(force);
    ScopedEnv forced("VEXLIN_KICK_FORCE_MS", force);
    reset_subsystem_set();
    nv2a_fence_mirror_startup();
    plant<uint32_t>(dev_ + DEV_FLAGS, 0);
    nv2a_reg_write(NV2A_REG_DMA_PUT, pb_base_);
    nv2a_reg_write(NV2A_REG_DMA_GET, pb_base_);
    nv2a_pb_pass();
    plant<uint32_t>(D3D_KICK_GATE, 1);
    PushBufferWriter pb(pb_base_);
    pb.method(0x1D90, {0x600D});
    LogCapture log;
    kick(pb.pos());
    EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 1u);
    EXPECT_TRUE(log.contains("[QVX] KickOff GET catch-up put="));
    EXPECT_FALSE(log.contains("made no progress"));
    EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), pb.pos());
  }
}

// A kick waiting for GET sleeps on the push-buffer thread's progress until GET catches up (here a
// partner thread moves it, as the thread's walk would).
TEST_F(Nv2aKickTest, AKickWaitingForGetSleepsUntilGetCatchesUp) {
  ScopedEnv patient("VEXLIN_KICK_STALL_MS", "20000");
  uint32_t get = 0;
  const uint32_t put = gated_kick(get);
  SleepingWaitPartner gpu(nv2a_progress(), [get, put] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(get)).store(put); });
  kick(put);
  EXPECT_TRUE(gpu.saw_sleeper());
  EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 0u);
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), put);
}

// A kick whose GET comes while the thread sleeps out the frame limit sleeps until the thread's
// notify, not a step at a time through the sleep.
TEST_F(Nv2aKickTest, AKickWaitSleepsThroughTheFrameLimitInFewLooks) {
  ScopedEnv patient("VEXLIN_KICK_STALL_MS", "20000");
  uint32_t get = 0;
  const uint32_t put = gated_kick(get);
  progress_set_pausing(nv2a_progress(), true);
  const uint64_t sleeps0 = nv2a_wait_sleep_count();
  std::thread flip([get, put] {
    while (nv2a_progress().waiters.load() == 0) std::this_thread::yield();
    plat::sleep_ns(200'000'000);
    std::atomic_ref<uint32_t>(guest_ref<uint32_t>(get)).store(put);
    progress_set_pausing(nv2a_progress(), false);
    progress_notify(nv2a_progress());
  });
  kick(put);
  flip.join();
  EXPECT_EQ(read_shared(NV2A_CHANNEL_BLOCK + 0x44), put);
  EXPECT_EQ(nv2a_stats().forced_catch_ups.load(), 0u);
  // About one look for each NV2A_PAUSE_WAIT_NS of the sleep, however the machine stretches it.
  const uint64_t looks = nv2a_wait_sleep_count() - sleeps0;
  EXPECT_GE(looks, 1u);
  EXPECT_LE(looks, 50u);
}

// A wake that brings no new work keeps the idle thread yielding only through the hot window after
// it (VEXLIN_HOT_US, 400 microseconds unless set) and its tail of passes; otherwise the thread
// sleeps on the wake event, which every wake signals: with a window of 0 it never yields. The
// window of the yielding case is long, so that a loaded machine that runs the thread late after
// a wake still finds it open.
TEST_F(Nv2aKickTest, AWakeWithoutNewWorkYieldsOnlyThroughTheHotWindow) {
  reset_subsystem_set();
  start_nv2a_thread();
  ASSERT_TRUE(nv2a_thread_running());
  EXPECT_EQ(pb_config().hot_ns, 400'000u);
  ASSERT_TRUE(stop_nv2a_thread(1000));
  struct Case {
    const char* hot_us;
    bool yields;
  };
  for (const Case c : {Case{"0", false}, Case{"100000", true}}) {
    ScopedEnv hot("VEXLIN_HOT_US", c.hot_us);
    reset_subsystem_set();
    const uint64_t passes_before = nv2a_pass_count();
    start_nv2a_thread();
    ASSERT_TRUE(nv2a_thread_running());
    // The first passes see a new PUT and yield through their tail: wait until the thread has run
    // and sleeps (no yield for 20 ms).
    uint64_t yields = nv2a_idle_yield_count();
    for (int i = 0; i < 500; ++i) {
      plat::sleep_ns(20'000'000);
      const uint64_t now = nv2a_idle_yield_count();
      if (nv2a_pass_count() > passes_before && now == yields) break;
      yields = now;
    }
    for (int i = 0; i < 20; ++i) {
      nv2a_wake();
      plat::sleep_ns(2'000'000);
    }
    EXPECT_EQ(nv2a_idle_yield_count() > yields, c.yields) << c.hot_us;
    ASSERT_TRUE(stop_nv2a_thread(1000));
  }
}

// BlockOnFence(target) with the fence counter at `counter` and the fence value at `value`. The
// runtime's own BlockOnFence is replaced by one that returns at once, as a runtime routine that
// gives up before the fence is reached does; the host routine's recheck is what is tested.
class Nv2aFenceRecheckTest : public Nv2aKickTest {
 protected:
  void SetUp() override {
    Nv2aKickTest::SetUp();
    dispatch_register(GUEST_BLOCK_ON_FENCE, [] { guest_regs().esp += 4; }, "runtime BlockOnFence (test)");
    nv2a_register_overrides();
  }
  void block_on_fence(uint32_t counter, uint32_t value, uint32_t target) {
    plant<uint32_t>(dev_ + DEV_FENCE_COUNTER, counter);
    plant<uint32_t>(fence_loc_, value);
    guest_call(GUEST_BLOCK_ON_FENCE, guest_conv_cdecl, target);
  }
};

TEST_F(Nv2aFenceRecheckTest, AFenceNotReachedIsRecheckedUpToTheLimit) {
  // A reached fence, or rechecking switched off: no early wake.
  block_on_fence(3, 3, 3);
  {
    ScopedEnv off("VEXLIN_FENCE_RECHECK", "0");
    reset_subsystem_set();
    nv2a_fence_mirror_startup();
    block_on_fence(3, 1, 3);
  }
  EXPECT_EQ(nv2a_stats().early_fence_wakes.load(), 0u);

  // Not reached: the wait lasts the limit, then gives up with one report.
  reset_subsystem_set();
  nv2a_fence_mirror_startup();
  fence_recheck_limit_set_ms(20);
  LogCapture log;
  block_on_fence(3, 1, 3);
  EXPECT_EQ(nv2a_stats().early_fence_wakes.load(), 1u);
  EXPECT_EQ(nv2a_stats().fence_recheck_timeouts.load(), 1u);
  EXPECT_GE(nv2a_stats().fence_wait_us.load(), 20000u);
  EXPECT_EQ(log.count("[QVX] BlockOnFence recheck timeout fence=00000001 target=00000003"), 1u);

  // Reached while rechecking: the wait ends without a timeout.
  fence_recheck_limit_set_ms(5000);
  std::atomic<bool> returned{false};
  std::thread completer([this, &returned] {
    while (nv2a_stats().early_fence_wakes.load() < 2 && !returned.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::atomic_ref<uint32_t>(guest_ref<uint32_t>(fence_loc_)).store(3);
  });
  block_on_fence(3, 2, 3);
  returned = true;
  completer.join();
  EXPECT_EQ(nv2a_stats().early_fence_wakes.load(), 2u);
  EXPECT_EQ(nv2a_stats().fence_recheck_timeouts.load(), 1u);
  // The reset restores the default limit.
  reset_subsystem_set();
  EXPECT_EQ(fence_recheck_limit_ms(), FENCE_RECHECK_DEFAULT_MS);
}

// The wait for a fence the runtime's routine left outstanding sleeps on the push-buffer thread's
// progress, and ends when the fence completes (here a partner thread completes it).
TEST_F(Nv2aFenceRecheckTest, AnOutstandingFenceIsWaitedForAsleep) {
  fence_recheck_limit_set_ms(20000);
  const uint32_t location = fence_loc_;
  SleepingWaitPartner gpu(nv2a_progress(),
                          [location] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(location)).store(3); });
  block_on_fence(3, 1, 3);
  EXPECT_TRUE(gpu.saw_sleeper());
  EXPECT_EQ(nv2a_stats().early_fence_wakes.load(), 1u);
  EXPECT_EQ(nv2a_stats().fence_recheck_timeouts.load(), 0u);
}

// The recheck's limit counts no time of a walk in flight (a loaded machine may make one last long,
// and the fence comes at its end), and a shut-down request ends the recheck at once.
TEST_F(Nv2aFenceRecheckTest, TheRecheckOutlastsAWalkInFlightAndEndsAtAShutDownRequest) {
  fence_recheck_limit_set_ms(20);
  const uint32_t location = fence_loc_;
  // The walk is in flight before the wait begins, and its fence comes only once the wait has
  // looked at it (a loaded machine may start the waiter long after the walk's thread).
  progress_set_working(nv2a_progress(), true);
  const uint64_t sleeps0 = nv2a_wait_sleep_count();
  std::thread walk([location] {
    while (nv2a_stats().early_fence_wakes.load() < 1) std::this_thread::yield();
    plat::sleep_ns(200'000'000);  // ten times the limit
    std::atomic_ref<uint32_t>(guest_ref<uint32_t>(location)).store(3);
    progress_set_working(nv2a_progress(), false);
    progress_notify(nv2a_progress());
  });
  block_on_fence(3, 1, 3);
  walk.join();
  EXPECT_EQ(nv2a_stats().fence_recheck_timeouts.load(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 3u);
  // The wait slept through the walk about once for each NV2A_PAUSE_WAIT_NS, not once a step.
  EXPECT_LE(nv2a_wait_sleep_count() - sleeps0, 50u);

  fence_recheck_limit_set_ms(60000);
  {
    SleepingWaitPartner stop(nv2a_progress(), [] { runtime_request_shutdown("test"); });
    block_on_fence(5, 4, 5);
    EXPECT_TRUE(stop.saw_sleeper());
  }
  runtime_forget_exit_request();
  EXPECT_EQ(nv2a_stats().early_fence_wakes.load(), 2u);
  EXPECT_EQ(nv2a_stats().fence_recheck_timeouts.load(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(fence_loc_), 4u);  // never reached
}

TEST_F(Nv2aFenceRecheckTest, EarlyWakesAreReportedFirstFourThenAtPowersOfTwo) {
  fence_recheck_limit_set_ms(0);
  LogCapture log;
  for (uint32_t i = 0; i < 20; ++i) block_on_fence(9, 1, 9);
  EXPECT_EQ(nv2a_stats().early_fence_wakes.load(), 20u);
  std::vector<std::string> reported;
  for (const std::string& line : log.lines()) {
    if (line.find("BlockOnFence woke early: fence=00000001 target=00000009 counter=00000009") == std::string::npos)
      continue;
    const size_t at = line.find("(#");
    ASSERT_NE(at, std::string::npos) << line;
    reported.push_back(line.substr(at, line.find(')', at) + 1 - at));
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"(#1)", "(#2)", "(#3)", "(#4)", "(#8)", "(#16)"}));
  EXPECT_EQ(log.count("BlockOnFence recheck timeout"), 8u);
}

}  // namespace
