// The anti-aliasing pass on a real device (Windows; a display is needed, so the suite skips where
// the device cannot be created): a hard-edged shape goes through the three passes, and only the
// pixels along its edges may change, each to a mix of the two colours on either side.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <d3d11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/com_release.h"
#include "renderer/shader_cache.h"
#include "renderer/win32/smaa_d3d.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint32_t W = 64, H = 48;
constexpr uint32_t kBackground = 0xFF1428C8u;  // bytes B, G, R, A from the low end
constexpr uint32_t kShape = 0xFFE6C81Eu;

uint32_t channel(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFF; }

// A quadrilateral with a gently sloping top (a step every four pixels), vertical sides and a flat
// bottom.
bool in_shape(int x, int y) { return x >= 16 && x < 48 && y >= 12 + (x - 16) / 4 && y < 36; }

struct Device {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  ~Device() {
    com_release(ctx);
    com_release(device);
  }
};

struct Frame {
  ID3D11Texture2D* source = nullptr;
  ID3D11ShaderResourceView* source_view = nullptr;
  ID3D11Texture2D* target = nullptr;
  ID3D11RenderTargetView* target_view = nullptr;
  ~Frame() {
    com_release(target_view);
    com_release(target);
    com_release(source_view);
    com_release(source);
  }
};

class SmaaPassTest : public testing::Test {
 protected:
  void SetUp() override {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level,
                                 1, D3D11_SDK_VERSION, &dev.device, nullptr, &dev.ctx)))
      GTEST_SKIP() << "no Direct3D 11 device here (a display is needed)";
    d = {dev.device, dev.ctx, nullptr, d3d11_hlsl_compiler()};
  }
  void TearDown() override { smaa_release(pass); }

  void make_frame(Frame& f, const std::vector<uint32_t>& pixels) {
    D3D11_TEXTURE2D_DESC td{W, H, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    const D3D11_SUBRESOURCE_DATA init{pixels.data(), W * 4, 0};
    ASSERT_TRUE(SUCCEEDED(dev.device->CreateTexture2D(&td, &init, &f.source)));
    ASSERT_TRUE(SUCCEEDED(dev.device->CreateShaderResourceView(f.source, nullptr, &f.source_view)));
    ASSERT_TRUE(SUCCEEDED(dev.device->CreateTexture2D(&td, nullptr, &f.target)));
  }

  // The texels of the W x H edges target (two bytes each), packed.
  std::vector<uint32_t> read_pairs(ID3D11Texture2D* t) { return read(t, 2); }

  // The texels of a W x H texture (the frame or the pass's blend target: four bytes each), packed.
  std::vector<uint32_t> read(ID3D11Texture2D* t, uint32_t texel_bytes = 4) {
    D3D11_TEXTURE2D_DESC td{};
    t->GetDesc(&td);
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint32_t> out(W * H, 0);
    if (FAILED(dev.device->CreateTexture2D(&td, nullptr, &staging))) return out;
    dev.ctx->CopyResource(staging, t);
    D3D11_MAPPED_SUBRESOURCE m{};
    if (SUCCEEDED(dev.ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
      for (uint32_t y = 0; y < H; ++y)
        std::memcpy(reinterpret_cast<uint8_t*>(out.data()) + y * W * texel_bytes,
                    static_cast<uint8_t*>(m.pData) + y * m.RowPitch, W * texel_bytes);
      dev.ctx->Unmap(staging, 0);
    }
    com_release(staging);
    return out;
  }

  // One frame through a pass built with `options`: the output and the blending weights.
  struct Result {
    std::vector<uint32_t> out, weights;
    std::vector<uint8_t> edges;  // two bytes a pixel
  };
  Result run(const std::vector<uint32_t>& in, const SmaaOptions& options) {
    Result r;
    SmaaPass p;
    p.options = options;
    Frame f;
    make_frame(f, in);
    EXPECT_EQ(smaa_apply(p, d, true, f.source_view, f.target, &f.target_view, W, H), 1);
    if (p.blend) {
      r.out = read(f.target);
      r.weights = read(p.blend);
      const std::vector<uint32_t> pairs = read_pairs(p.edges);
      r.edges.resize(W * H * 2);
      std::memcpy(r.edges.data(), pairs.data(), r.edges.size());
    }
    smaa_release(p);
    return r;
  }

  Device dev;
  SmaaDevice d{};
  SmaaPass pass;
};

// A frame of two colours, `inside` picking the shape's pixels.
template <typename Inside>
std::vector<uint32_t> frame_of(Inside inside) {
  std::vector<uint32_t> px(W * H);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) px[y * W + x] = inside(int(x), int(y)) ? kShape : kBackground;
  return px;
}

std::vector<uint32_t> test_frame() {
  std::vector<uint32_t> px(W * H);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) px[y * W + x] = in_shape(int(x), int(y)) ? kShape : kBackground;
  return px;
}

TEST_F(SmaaPassTest, ChangesOnlyEdgePixelsToMixesOfTheirSides) {
  const std::vector<uint32_t> in = test_frame();
  Frame f;
  make_frame(f, in);
  ASSERT_EQ(smaa_apply(pass, d, true, f.source_view, f.target, &f.target_view, W, H), 1);
  ASSERT_NE(f.target_view, nullptr);
  EXPECT_EQ(pass.smaa_n, 1u);
  const std::vector<uint32_t> out = read(f.target);
  uint32_t changed = 0, sloped_changed = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const uint32_t here = in[y * W + x];
      bool edge = false;
      const int nb[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& n : nb) {
        const int nx = int(x) + n[0], ny = int(y) + n[1];
        if (nx >= 0 && ny >= 0 && nx < int(W) && ny < int(H) && in[ny * W + nx] != here) edge = true;
      }
      const uint32_t got = out[y * W + x];
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y << " got 0x" << std::hex << got);
      if (!edge) {
        ASSERT_EQ(got, here);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const uint32_t lo = std::min(channel(kShape, k), channel(kBackground, k));
        const uint32_t hi = std::max(channel(kShape, k), channel(kBackground, k));
        ASSERT_GE(channel(got, k) + 1, lo);
        ASSERT_LE(channel(got, k), hi + 1);
      }
      if (got != here) {
        ++changed;
        if (x > 16 && x < 47 && y < 21) ++sloped_changed;
      }
    }
  // The stepped top edge is smoothed along its length, not just at a corner or two.
  EXPECT_GE(sloped_changed, 16u);
  EXPECT_GE(changed, sloped_changed);
}

TEST_F(SmaaPassTest, OffOrWithoutColourTheCallerCopies) {
  Frame f;
  make_frame(f, test_frame());
  EXPECT_EQ(smaa_apply(pass, d, false, f.source_view, f.target, &f.target_view, W, H), 0);
  EXPECT_EQ(smaa_apply(pass, d, true, nullptr, f.target, &f.target_view, W, H), 0);
  EXPECT_EQ(pass.smaa_n, 0u);
  EXPECT_EQ(pass.ps[0], nullptr);  // nothing is built until a frame needs it
  // A new frame size remakes the targets on the next frame.
  ASSERT_EQ(smaa_apply(pass, d, true, f.source_view, f.target, &f.target_view, W, H), 1);
  EXPECT_EQ(pass.width, W);
  ASSERT_EQ(smaa_apply(pass, d, true, f.source_view, f.target, &f.target_view, W / 2, H / 2), 1);
  EXPECT_EQ(pass.width, W / 2);
  EXPECT_EQ(pass.height, H / 2);
  EXPECT_EQ(pass.smaa_n, 2u);
}

// The compiler refuses the weight pass's pixel entry, in both program variants.
int32_t refuse_weight_pixels(const ShaderSource& s, std::vector<uint8_t>& code, std::string& error) {
  if (std::string(s.entry) == "weight_ps") {
    error = "weight_ps: refused";
    return int32_t(0x80004005u);
  }
  return d3d11_hlsl_compiler()(s, code, error);
}

TEST_F(SmaaPassTest, ACompileFailureTurnsThePassOffForTheRun) {
  Frame f;
  make_frame(f, test_frame());
  d.compile = &refuse_weight_pixels;
  // The shader cache off for the test, so that the compiler is asked.
  struct CacheOff {
    std::string dir = shader_cache().dir;
    CacheOff() { shader_cache().dir.clear(); }
    ~CacheOff() { shader_cache().dir = dir; }
  } cache_off;
  LogCapture log;
  EXPECT_EQ(smaa_apply(pass, d, true, f.source_view, f.target, &f.target_view, W, H), 0);
  EXPECT_TRUE(log.contains("[QVX DX11] SMAA weight_ps: weight_ps: refused"));
  EXPECT_TRUE(log.contains("[QVX DX11] SMAA unavailable (shader compile): frames go to the window without anti-aliasing"));
  EXPECT_FALSE(log.contains("SMAA Ultra ready"));
  EXPECT_TRUE(pass.unavailable);
  // Later frames are copied, without compiling again, even with a working compiler.
  d.compile = d3d11_hlsl_compiler();
  EXPECT_EQ(smaa_apply(pass, d, true, f.source_view, f.target, &f.target_view, W, H), 0);
  EXPECT_EQ(pass.ps[0], nullptr);
  EXPECT_EQ(pass.smaa_n, 0u);
}

// Whether a pixel has a neighbour of another colour (only those may change).
bool next_to_edge(const std::vector<uint32_t>& in, int x, int y) {
  const int nb[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& n : nb) {
    const int nx = x + n[0], ny = y + n[1];
    if (nx >= 0 && ny >= 0 && nx < int(W) && ny < int(H) && in[ny * W + nx] != in[y * W + x]) return true;
  }
  return false;
}

// Every pixel away from the edges comes out byte-identical.
void expect_only_edges_change(const std::vector<uint32_t>& in, const std::vector<uint32_t>& out) {
  ASSERT_EQ(out.size(), in.size());
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x)
      if (!next_to_edge(in, x, y)) { ASSERT_EQ(out[y * W + x], in[y * W + x]) << "pixel " << x << "," << y; }
}

// How far a pixel moved towards the other colour, from 0 (its own) to 1, by the red channel.
double moved(const std::vector<uint32_t>& in, const std::vector<uint32_t>& out, int x, int y) {
  const uint32_t here = in[y * W + x], other = here == kShape ? kBackground : kShape;
  return std::abs(int(channel(out[y * W + x], 2)) - int(channel(here, 2))) /
         double(std::abs(int(channel(other, 2)) - int(channel(here, 2))));
}

TEST_F(SmaaPassTest, DiagonalStaircasesBlendMoreThanOrthogonalSteps) {
  // A diamond: four staircases of one-pixel steps, rising and falling, with the shape below and
  // above them.
  const auto in = frame_of([](int x, int y) { return std::abs(x - 32) + std::abs(y - 24) <= 18; });
  SmaaOptions orthogonal_only;
  orthogonal_only.diagonals = false;
  const Result with = run(in, {}), without = run(in, orthogonal_only);
  expect_only_edges_change(in, with.out);
  expect_only_edges_change(in, without.out);
  // The pixels on either side of each staircase, away from the diamond's tips.
  double sum_with[4] = {}, sum_without[4] = {};
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x) {
      const int dist = std::abs(x - 32) + std::abs(y - 24);
      if ((dist != 18 && dist != 19) || std::abs(x - 32) < 4 || std::abs(y - 24) < 4) continue;
      const int side = (x > 32) + 2 * (y > 24);
      sum_with[side] += moved(in, with.out, x, y);
      sum_without[side] += moved(in, without.out, x, y);
    }
  for (int side = 0; side < 4; ++side) {
    SCOPED_TRACE(testing::Message() << "side " << side << ": " << sum_with[side] << " against " << sum_without[side]);
    EXPECT_GT(sum_without[side], 0.0);
    EXPECT_GT(sum_with[side], 1.4 * sum_without[side]);
  }
}

TEST_F(SmaaPassTest, RealCornersKeepTheirColourAndStepsDoNot) {
  // A rectangle with four sharp corners, and a shape whose top climbs a pixel every four columns
  // (its steps are no corners).
  const auto in = frame_of([](int x, int y) {
    return (x >= 6 && x < 24 && y >= 8 && y < 40) || (x >= 30 && x < 60 && y >= 10 + (x - 30) / 4 && y < 40);
  });
  SmaaOptions square;
  square.corners = false;
  const Result rounded = run(in, {}), unrounded = run(in, square);
  expect_only_edges_change(in, rounded.out);
  expect_only_edges_change(in, unrounded.out);
  // The rectangle's corner pixels, and the pixels next to them along its edges.
  const int corners[4][2] = {{6, 8}, {23, 8}, {6, 39}, {23, 39}};
  for (const auto& c : corners)
    for (const auto& n : {std::array<int, 2>{0, 0}, std::array<int, 2>{c[0] == 6 ? 1 : -1, 0}}) {
      const int x = c[0] + n[0], y = c[1];
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_GT(moved(in, unrounded.out, x, y), 0.05);
      EXPECT_LT(moved(in, rounded.out, x, y), 0.5 * moved(in, unrounded.out, x, y));
    }
  // The inner steps of the climbing top blend as they did.
  uint32_t steps_blended = 0;
  for (int x = 38; x < 54; ++x)
    for (int y = 8; y < 18; ++y) {
      ASSERT_EQ(rounded.out[y * W + x], unrounded.out[y * W + x]) << "pixel " << x << "," << y;
      steps_blended += rounded.out[y * W + x] != in[y * W + x];
    }
  EXPECT_GE(steps_blended, 16u);
}

TEST_F(SmaaPassTest, WeightsMatchTheCpuWorking) {
  // Diagonal staircases (a diamond), a rectangle's corners and a slope's steps, none touching the
  // frame's border; every option set.
  const auto in = frame_of([](int x, int y) {
    return std::abs(x - 16) + std::abs(y - 24) <= 12 || (x >= 34 && x < 44 && y >= 6 && y < 20) ||
           (x >= 36 && x < 60 && y >= 26 + (x - 36) / 4 && y < 44);
  });
  for (int set = 0; set < 4; ++set) {
    SmaaOptions options;
    options.diagonals = set & 1;
    options.corners = set & 2;
    SCOPED_TRACE(testing::Message() << "diagonals " << options.diagonals << " corners " << options.corners);
    const Result r = run(in, options);
    ASSERT_EQ(r.edges.size(), size_t{W} * H * 2);
    std::vector<float> cpu(W * 4);
    uint32_t blended = 0;
    for (uint32_t y = 0; y < H; ++y) {
      ASSERT_TRUE(smaa_weight_row(r.edges.data(), W, H, y, options, cpu.data()));
      for (uint32_t x = 0; x < W; ++x)
        for (int k = 0; k < 4; ++k) {
          const int gpu = int(channel(r.weights[y * W + x], k)), want = int(std::lround(cpu[x * 4 + k] * 255.0f));
          ASSERT_NEAR(gpu, want, 2) << "pixel " << x << "," << y << " channel " << k;
          blended += want > 0;
        }
    }
    EXPECT_GT(blended, 100u);
  }
}

}  // namespace
#endif
