// The Direct3D 8-style device layer on Direct3D 11 (Windows; a display is needed, so the suite
// skips where the device cannot be made): the device is created on a window of its own, PGRAPH
// methods draw a fan through the translator and the layer's generated shaders, frames are read
// back through the back buffer's surface and presented, and the resource objects lock, upload
// and describe themselves.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <d3d11.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "altgfx/d3d8/d3d8_combiner.h"
#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_direct3d.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "altgfx/d3d8/d3d8_vsh.h"
#include "altgfx/nv2a/pgraph_translator.h"
#include "runtime/nv2a_methods.h"
#include "present/video/video_d3d8.h"
#include "tests/altgfx/altgfx_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

namespace m = nv2a_methods;

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class D3d8Device : public AltgfxTest {
 protected:
  void SetUp() override {
    AltgfxTest::SetUp();
    window = CreateWindowExA(0, "STATIC", "d3d8 test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    D3d8Direct3D* d3d = d3d8_create_direct3d();
    D3d8PresentParameters pp{};
    pp.windowed = 1;
    const D3d8Result hr = d3d->ops->CreateDevice(d3d, 0, 1, window, 0, &pp, &dev);
    if (hr != D3D8_OK) {
      DestroyWindow(window);
      window = nullptr;
      GTEST_SKIP() << "no Direct3D 11 device here (0x" << std::hex << static_cast<uint32_t>(hr) << ")";
    }
    ASSERT_EQ(pp.device_window, window);  // the focus window was written into the parameters
    ops = dev->ops;
  }
  void TearDown() override {
    if (dev && d3d8_active_device()) {
      EXPECT_EQ(ops->Release(dev), 0u);
      EXPECT_EQ(d3d8_device(), nullptr);
      EXPECT_EQ(d3d8_active_device(), nullptr);
    }
    if (window) DestroyWindow(window);
    AltgfxTest::TearDown();
  }

  // The back buffer's pixel (x, y) as R, G, B, A bytes.
  uint32_t back_pixel(uint32_t x, uint32_t y) {
    D3d8Surface* back = nullptr;
    EXPECT_EQ(ops->GetBackBuffer(dev, 0, 0, &back), D3D8_OK);
    if (!back) return 0;
    D3d8LockedRect lr{};
    uint32_t px = 0;
    const D3d8Rect one{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + 1),
                       static_cast<int32_t>(y + 1)};
    if (ops_of(back)->LockRect(back, &lr, &one, D3D8_LOCK_READONLY) == D3D8_OK) {
      std::memcpy(&px, lr.bits, 4);
      EXPECT_EQ(ops_of(back)->UnlockRect(back), D3D8_OK);
    } else {
      ADD_FAILURE() << "back buffer lock failed";
    }
    EXPECT_EQ(ops_of(back)->Release(back), 0u);
    return px;
  }
  static uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

  HWND window = nullptr;
  ::D3d8Device* dev = nullptr;
  const D3d8DeviceOps* ops = nullptr;
};

TEST_F(D3d8Device, CreationGivesTheDefaultSwapChainStatesAndViewport) {
  EXPECT_EQ(d3d8_device_width(), 640u);
  EXPECT_EQ(d3d8_device_height(), 480u);
  EXPECT_EQ(d3d8_active_device(), dev);
  EXPECT_NE(d3d8_device(), nullptr);
  D3d8Viewport vp{};
  ops->GetViewport(dev, &vp);
  EXPECT_EQ(vp.width, 640u);
  EXPECT_EQ(vp.height, 480u);
  EXPECT_EQ(vp.max_z, 1.0f);
  uint32_t v = 0;
  ops->GetRenderState(dev, d3d8rs::ZFUNC, &v);
  EXPECT_EQ(v, 4u);
  ops->GetTextureStageState(dev, 2, d3d8tss::TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 2u);
  // The stage arguments start as Direct3D 8's: texture, then the current colour.
  ops->GetTextureStageState(dev, 1, d3d8tss::COLORARG1, &v);
  EXPECT_EQ(v, uint32_t{d3d8tss::ARG_TEXTURE});
  ops->GetTextureStageState(dev, 3, d3d8tss::ALPHAARG2, &v);
  EXPECT_EQ(v, uint32_t{d3d8tss::ARG_CURRENT});
  // Render states: 300 is counted and ignored, 200 marks the combiners, 254 does not.
  const uint32_t before = d3d8_layer().stats.render_states;
  EXPECT_EQ(ops->SetRenderState(dev, 300, 1), D3D8_OK);
  EXPECT_EQ(d3d8_layer().stats.render_states, before + 1);
  EXPECT_EQ(ops->SetRenderState(dev, 254, 7), D3D8_OK);
  ops->GetRenderState(dev, 254, &v);
  EXPECT_EQ(v, 7u);
  // Stream 1 is not kept; asking for it is refused.
  EXPECT_EQ(ops->SetStreamSource(dev, 1, nullptr, 4), D3D8_OK);
  ::D3d8VertexBuffer* vb = nullptr;
  uint32_t stride = 0;
  EXPECT_EQ(ops->GetStreamSource(dev, 1, &vb, &stride), D3D8_E_INVALIDARG);
  EXPECT_EQ(ops->QueryInterface(dev, nullptr, nullptr), D3D8_E_NOINTERFACE);
  EXPECT_EQ(ops->Reserved3(dev), D3D8_E_NOTIMPL);
  D3d8Surface* target = reinterpret_cast<D3d8Surface*>(1);
  EXPECT_EQ(ops->GetRenderTarget(dev, &target), D3D8_OK);
  EXPECT_EQ(target, nullptr);  // the back buffer is the target
}

// The render states a new device starts with, and the state getters and setters that keep to
// their tables: an index one past a table neither answers nor is stored.
TEST_F(D3d8Device, DefaultRenderStatesAndTheEndsOfTheStateTables) {
  struct Default {
    uint32_t state, value;
  };
  for (const Default& d : {Default{d3d8rs::ZENABLE, 1}, Default{d3d8rs::FILLMODE, 3}, Default{d3d8rs::SHADEMODE, 2},
                           Default{d3d8rs::ZWRITEENABLE, 1}, Default{d3d8rs::SRCBLEND, 2},
                           Default{d3d8rs::DESTBLEND, 1}, Default{d3d8rs::CULLMODE, 3}, Default{d3d8rs::ZFUNC, 4},
                           Default{d3d8rs::ALPHAFUNC, 8}, Default{d3d8rs::COLORWRITEENABLE, 15}}) {
    uint32_t v = 0xABCD;
    EXPECT_EQ(ops->GetRenderState(dev, d.state, &v), D3D8_OK);
    EXPECT_EQ(v, d.value) << d.state;
  }
  uint32_t v = 0xABCD;
  EXPECT_EQ(ops->GetRenderState(dev, D3D8_RENDER_STATES, &v), D3D8_OK);
  EXPECT_EQ(v, 0xABCDu);
  // Lights: the last one is kept and answered; one past the table leaves the answer alone.
  D3d8Light light{};
  light.type = 3;
  light.range = 12.5f;
  EXPECT_EQ(ops->SetLight(dev, D3D8_MAX_LIGHTS - 1, &light), D3D8_OK);
  EXPECT_EQ(ops->LightEnable(dev, D3D8_MAX_LIGHTS - 1, 1), D3D8_OK);
  D3d8Light got{};
  EXPECT_EQ(ops->GetLight(dev, D3D8_MAX_LIGHTS - 1, &got), D3D8_OK);
  EXPECT_EQ(got.type, 3u);
  EXPECT_EQ(got.range, 12.5f);
  EXPECT_EQ(d3d8_light_enabled(D3D8_MAX_LIGHTS - 1), 1u);
  D3d8Light untouched{};
  untouched.type = 77;
  EXPECT_EQ(ops->GetLight(dev, D3D8_MAX_LIGHTS, &untouched), D3D8_OK);
  EXPECT_EQ(untouched.type, 77u);
  // Palettes 0-3 take entries; a fifth is refused.
  std::vector<uint32_t> entries(D3D8_PALETTE_ENTRIES, 0xFF102030u);
  EXPECT_EQ(ops->SetPalette(dev, 3, entries.data()), D3D8_OK);
  EXPECT_EQ(d3d8_palette(3)[5], 0xFF102030u);
  EXPECT_EQ(ops->SetPalette(dev, 4, entries.data()), D3D8_E_INVALIDARG);
  // Texture stages 0-3 likewise.
  EXPECT_EQ(ops->SetTexture(dev, 3, nullptr), D3D8_OK);
  EXPECT_EQ(ops->SetTexture(dev, 4, nullptr), D3D8_E_INVALIDARG);
  // A render target of one pixel is made; one without a width or a height is refused.
  struct Size {
    uint32_t w, h;
    D3d8Result want;
  };
  for (const Size& z : {Size{1, 1, D3D8_OK}, Size{0, 4, D3D8_E_INVALIDARG}, Size{4, 0, D3D8_E_INVALIDARG}}) {
    D3d8Surface* target = nullptr;
    EXPECT_EQ(ops->CreateRenderTarget(dev, z.w, z.h, 18, D3D8_MULTISAMPLE_ONE, 0, &target), z.want) << z.w << "x" << z.h;
    EXPECT_EQ(target != nullptr, z.want == D3D8_OK);
    if (target) {
      EXPECT_EQ(ops_of(target)->Release(target), 0u);
    }
  }
}

// PGRAPH methods of a clear and a fan of inline vertices, drawn through the translator into the
// device's back buffer, read back and presented.
TEST_F(D3d8Device, TheTranslatorDrawsAFanThatReadsBack) {
  LogCapture log;
  pgraph_translator_init();
  auto method = [](uint32_t mth, uint32_t value) { nv2a_pgraph_method(nullptr, 0, mth, value); };
  method(PGRAPH_CLEAR_COLOR, 0xFF102030u);
  method(PGRAPH_CLEAR, 0xF0);
  method(m::SET_BEGIN_END, 7);  // a fan: a quad from (100, 100) to (300, 200) in two triangles
  const float corners[4][2] = {{100, 100}, {300, 100}, {300, 200}, {100, 200}};
  for (const auto& c : corners)
    for (uint32_t w : {bits(c[0]), bits(c[1]), 0u, 0u, 0xFFC04080u}) method(m::INLINE_ARRAY, w);
  method(m::SET_BEGIN_END, 0);
  PgraphTranslatorStats s{};
  pgraph_translator_stats(&s);
  ASSERT_EQ(s.draws, 1u) << "the fan was not drawn";
  EXPECT_EQ(back_pixel(200, 150), rgba(0xC0, 0x40, 0x80));  // inside the fan
  EXPECT_EQ(back_pixel(50, 50), rgba(0x10, 0x20, 0x30));     // the clear colour
  EXPECT_EQ(back_pixel(350, 150), rgba(0x10, 0x20, 0x30));
  EXPECT_GE(ops->Present(dev, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_GE(ops->PresentQuiet(dev), 0);
  EXPECT_EQ(d3d8_layer().stats.draws, 1u);
  pgraph_translator_shutdown();
}

// Four pre-transformed vertices of a quad list with texture coordinates over a bound texture.
struct TexturedVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
void draw_textured_quad(::D3d8Device* dev, const D3d8DeviceOps* ops) {
  const TexturedVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                                  {64, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                                  {64, 64, 0, 1, 0xFFFFFFFFu, 1, 1},
                                  {0, 64, 0, 1, 0xFFFFFFFFu, 0, 1}};
  ops->SetRenderState(dev, d3d8rs::ZENABLE, 0);
  ops->SetRenderState(dev, d3d8rs::CULLMODE, 1);
  ops->SetVertexShader(dev, D3D8_FVF_XYZRHW_DIFFUSE_TEX1);
  ops->SetTextureStageState(dev, 0, d3d8tss::COLOROP, d3d8tss::OP_SELECTARG1);
  ops->SetTextureStageState(dev, 0, d3d8tss::COLORARG1, d3d8tss::ARG_TEXTURE);
  EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_QUADLIST, 1, quad, sizeof(TexturedVertex)), D3D8_OK);
}

// A swizzled A8R8G8B8 texture of 4 x 4 locked, written in the console's order, unlocked (made
// linear on the way), and sampled by a quad: each 16 x 16 block of the quad shows its texel.
TEST_F(D3d8Device, TexturesUploadInTheConsolesOrderAndSample) {
  ::D3d8Texture* tex = nullptr;
  ASSERT_EQ(ops->CreateTexture(dev, 4, 4, 1, 0, 6, 0, &tex), D3D8_OK);
  D3d8LockedRect lr{};
  ASSERT_EQ(ops_of(tex)->LockRect(tex, 0, &lr, nullptr, 0), D3D8_OK);
  EXPECT_EQ(lr.pitch, 16);
  // Linear texel (x, y) gets red = 40 x, green = 40 y, stored at its swizzled index.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t index = (x & 1) | (y & 1) << 1 | (x & 2) << 1 | (y & 2) << 2;
      static_cast<uint32_t*>(lr.bits)[index] = 0xFF000000u | (40 * x) << 16 | (40 * y) << 8;
    }
  EXPECT_EQ(ops_of(tex)->UnlockRect(tex, 0), D3D8_OK);
  EXPECT_EQ(ops->SetTexture(dev, 0, tex), D3D8_OK);
  ops->SetRenderState(dev, d3d8rs::ALPHABLENDENABLE, 0);
  ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  draw_textured_quad(dev, ops);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(back_pixel(16 * x + 8, 16 * y + 8), rgba(40 * x, 40 * y, 0)) << x << "," << y;
  EXPECT_EQ(ops->SetTexture(dev, 0, nullptr), D3D8_OK);
  EXPECT_EQ(ops_of(tex)->Release(tex), 0u);
}

// Texture-coordinate generation mode 4 (sphere map) in the fixed vertex shader: with identity
// transforms the coordinates come from the camera-space normal n as (n.x / m + 0.5,
// n.y / m + 0.5) with m = 2 sqrt(n.x^2 + n.y^2 + (n.z + 1)^2). A point-sampled 4 x 4 texture
// whose texel (x, y) has red 60 x + 30 and green 60 y + 30 shows which texel each normal reached.
TEST_F(D3d8Device, SphereMapCoordinatesComeFromTheCameraSpaceNormal) {
  ::D3d8Texture* tex = nullptr;
  ASSERT_EQ(ops->CreateTexture(dev, 4, 4, 1, 0, 6, 0, &tex), D3D8_OK);
  D3d8LockedRect lr{};
  ASSERT_EQ(ops_of(tex)->LockRect(tex, 0, &lr, nullptr, 0), D3D8_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t index = (x & 1) | (y & 1) << 1 | (x & 2) << 1 | (y & 2) << 2;
      static_cast<uint32_t*>(lr.bits)[index] = 0xFF000000u | (60 * x + 30) << 16 | (60 * y + 30) << 8;
    }
  EXPECT_EQ(ops_of(tex)->UnlockRect(tex, 0), D3D8_OK);
  EXPECT_EQ(ops->SetTexture(dev, 0, tex), D3D8_OK);
  ops->SetRenderState(dev, d3d8rs::ALPHABLENDENABLE, 0);
  ops->SetRenderState(dev, d3d8rs::ZENABLE, 0);
  ops->SetRenderState(dev, d3d8rs::CULLMODE, 1);
  ops->SetRenderState(dev, d3d8rs::LIGHTING, 0);
  ops->SetTextureStageState(dev, 0, d3d8tss::COLOROP, d3d8tss::OP_SELECTARG1);
  ops->SetTextureStageState(dev, 0, d3d8tss::COLORARG1, d3d8tss::ARG_TEXTURE);
  ops->SetTextureStageState(dev, 0, d3d8tss::TEXCOORDINDEX, 4u << 16);
  constexpr uint32_t XYZ_NORMAL_TEX1 = 0x112;
  EXPECT_EQ(ops->SetVertexShader(dev, XYZ_NORMAL_TEX1), D3D8_OK);
  struct NormalVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  struct Case {
    float nx, ny, nz;
    uint32_t texel_x, texel_y;  // (0.6265, 0.4051) and (0.3735, 0.5949) of the texture
  };
  for (const Case& c : {Case{0.48f, -0.36f, 0.8f, 2, 1}, Case{-0.48f, 0.36f, 0.8f, 1, 2}}) {
    SCOPED_TRACE(c.nx);
    const NormalVertex tri[3] = {{-1, -1, 0.5f, c.nx, c.ny, c.nz, 0, 0},
                                 {-1, 3, 0.5f, c.nx, c.ny, c.nz, 0, 0},
                                 {3, -1, 0.5f, c.nx, c.ny, c.nz, 0, 0}};
    ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_TRIANGLELIST, 1, tri, sizeof(NormalVertex)), D3D8_OK);
    EXPECT_EQ(back_pixel(320, 240), rgba(60 * c.texel_x + 30, 60 * c.texel_y + 30, 0));
  }
  ops->SetTextureStageState(dev, 0, d3d8tss::TEXCOORDINDEX, 0);
  EXPECT_EQ(ops->SetTexture(dev, 0, nullptr), D3D8_OK);
  EXPECT_EQ(ops_of(tex)->Release(tex), 0u);
}

// The blend operations of the fixed-function stage cascade lerp from the second argument to the
// first by their own alpha: with a white texture factor of alpha 0x40 as the first argument and
// a black diffuse colour of alpha 0x80 as the second, the diffuse alpha (12) and the current alpha
// (15, the diffuse colour at stage 0) give grey 0x80, the factor alpha (14) grey 0x40, and
// modulate (4) black.
TEST_F(D3d8Device, BlendOperationsLerpByTheirOwnAlpha) {
  ops->SetTexture(dev, 0, nullptr);
  ops->SetRenderState(dev, d3d8rs::ALPHABLENDENABLE, 0);
  ops->SetRenderState(dev, d3d8rs::ZENABLE, 0);
  ops->SetRenderState(dev, d3d8rs::CULLMODE, 1);
  ops->SetRenderState(dev, d3d8rs::TEXTUREFACTOR, 0x40FFFFFFu);
  ops->SetVertexShader(dev, D3D8_FVF_XYZRHW_DIFFUSE_TEX1);
  ops->SetTextureStageState(dev, 0, d3d8tss::COLORARG1, 3);  // the texture factor
  ops->SetTextureStageState(dev, 0, d3d8tss::COLORARG2, d3d8tss::ARG_DIFFUSE);
  ops->SetTextureStageState(dev, 0, d3d8tss::ALPHAOP, d3d8tss::OP_SELECTARG1);
  ops->SetTextureStageState(dev, 0, d3d8tss::ALPHAARG1, d3d8tss::ARG_DIFFUSE);
  const TexturedVertex quad[4] = {{0, 0, 0, 1, 0x80000000u, 0, 0},
                                  {64, 0, 0, 1, 0x80000000u, 1, 0},
                                  {64, 64, 0, 1, 0x80000000u, 1, 1},
                                  {0, 64, 0, 1, 0x80000000u, 0, 1}};
  const std::pair<uint32_t, uint32_t> cases[] = {{12, 0x80}, {14, 0x40}, {15, 0x80}, {4, 0}};
  for (const auto& [op, grey] : cases) {
    SCOPED_TRACE(op);
    ops->SetTextureStageState(dev, 0, d3d8tss::COLOROP, op);
    ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_QUADLIST, 1, quad, sizeof(TexturedVertex)), D3D8_OK);
    EXPECT_EQ(back_pixel(32, 32), rgba(grey, grey, grey, 0x80));
  }
  ops->SetTextureStageState(dev, 0, d3d8tss::COLORARG1, d3d8tss::ARG_TEXTURE);
  ops->SetTextureStageState(dev, 0, d3d8tss::COLORARG2, d3d8tss::ARG_CURRENT);
}

TEST_F(D3d8Device, TextureLocksLevelsAndDescriptions) {
  ::D3d8Texture* tex = nullptr;
  ASSERT_EQ(d3d8_create_texture(64, 64, 0, 0, 6, &tex), D3D8_OK);
  EXPECT_EQ(ops_of(tex)->GetLevelCount(tex), 7u);
  EXPECT_EQ(ops_of(tex)->GetType(tex), uint32_t{D3D8_RTYPE_TEXTURE});
  D3d8LockedRect lr{};
  ASSERT_EQ(ops_of(tex)->LockRect(tex, 1, &lr, nullptr, 0), D3D8_OK);
  EXPECT_EQ(lr.pitch, 128);
  EXPECT_EQ(static_cast<uint8_t*>(lr.bits), tex->shadow + 16384);
  EXPECT_EQ(ops_of(tex)->LockRect(tex, 1, &lr, nullptr, 0), D3D8_E_FAIL);
  EXPECT_EQ(ops_of(tex)->UnlockRect(tex, 9), D3D8_E_FAIL);  // above the level count, even while locked
  EXPECT_EQ(ops_of(tex)->UnlockRect(tex, 1), D3D8_OK);
  EXPECT_EQ(ops_of(tex)->UnlockRect(tex, 1), D3D8_E_FAIL);
  D3d8SurfaceDesc desc{};
  desc.type = 77;
  EXPECT_EQ(ops_of(tex)->GetLevelDesc(tex, 2, &desc), D3D8_OK);
  EXPECT_EQ(desc.width, 16u);
  EXPECT_EQ(desc.type, 77u);  // left as it was
  EXPECT_EQ(ops_of(tex)->GetLevelDesc(tex, 7, &desc), D3D8_E_INVALIDARG);
  ::D3d8Device* owner = nullptr;
  EXPECT_EQ(ops_of(tex)->GetDevice(tex, &owner), D3D8_OK);
  EXPECT_EQ(owner, dev);
  D3d8Surface* level = nullptr;
  ASSERT_EQ(ops_of(tex)->GetSurfaceLevel(tex, 1, &level), D3D8_OK);
  D3d8SurfaceDesc sd{};
  EXPECT_EQ(ops_of(level)->GetDesc(level, &sd), D3D8_OK);
  EXPECT_EQ(sd.width, 32u);
  EXPECT_EQ(sd.size, 32u * 32u * 4u);
  D3d8LockedRect slr{};
  const D3d8Rect empty{10, 10, 10, 20};
  EXPECT_EQ(ops_of(level)->LockRect(level, &slr, &empty, 0), D3D8_E_INVALIDARG);
  const D3d8Rect wide{0, 0, 33, 32};
  EXPECT_EQ(ops_of(level)->LockRect(level, &slr, &wide, 0), D3D8_E_INVALIDARG);
  EXPECT_EQ(ops_of(level)->Release(level), 0u);
  EXPECT_EQ(ops_of(tex)->Release(tex), 0u);
  // DXT1 8 x 8 with the full chain: four levels, level 2 of 2 x 2.
  ASSERT_EQ(d3d8_create_texture(8, 8, 0, 0, 12, &tex), D3D8_OK);
  EXPECT_EQ(tex->level_count, 4u);
  EXPECT_EQ(ops_of(tex)->GetLevelDesc(tex, 2, &desc), D3D8_OK);
  EXPECT_EQ(desc.width, 2u);
  EXPECT_EQ(desc.height, 2u);
  EXPECT_EQ(ops_of(tex)->Release(tex), 0u);
}

TEST_F(D3d8Device, CubeVolumeAndBufferObjects) {
  ::D3d8Texture* cube = nullptr;
  ASSERT_EQ(ops->CreateCubeTexture(dev, 16, 1, 0, 6, 0, &cube), D3D8_OK);
  EXPECT_EQ(cube_ops_of(cube)->GetType(cube), uint32_t{D3D8_RTYPE_CUBETEXTURE});
  D3d8LockedRect lr{};
  EXPECT_EQ(cube_ops_of(cube)->LockRect(cube, 6, 0, &lr, nullptr, 0), D3D8_E_INVALIDARG);
  EXPECT_EQ(cube_ops_of(cube)->UnlockRect(cube, 6, 0), D3D8_E_FAIL);
  ASSERT_EQ(cube_ops_of(cube)->LockRect(cube, 3, 0, &lr, nullptr, 0), D3D8_OK);
  EXPECT_EQ(static_cast<uint8_t*>(lr.bits), cube->shadow + 3 * 16 * 16 * 4);
  EXPECT_EQ(cube_ops_of(cube)->UnlockRect(cube, 3, 0), D3D8_OK);
  D3d8SurfaceDesc desc{};
  EXPECT_EQ(cube_ops_of(cube)->GetLevelDesc(cube, 0, &desc), D3D8_OK);
  EXPECT_EQ(desc.type, uint32_t{D3D8_RTYPE_CUBETEXTURE});
  EXPECT_EQ(desc.multisample_type, D3D8_MULTISAMPLE_ONE);
  EXPECT_EQ(cube_ops_of(cube)->Release(cube), 0u);

  ::D3d8VolumeTexture* vol = nullptr;
  ASSERT_EQ(ops->CreateVolumeTexture(dev, 4, 4, 4, 0, 0, 6, 0, &vol), D3D8_OK);
  EXPECT_EQ(ops_of(vol)->GetType(vol), uint32_t{D3D8_RTYPE_VOLUMETEXTURE});
  EXPECT_EQ(vol->level_count, 3u);
  D3d8Volume* level = nullptr;
  ASSERT_EQ(ops_of(vol)->GetVolumeLevel(vol, 1, &level), D3D8_OK);
  D3d8VolumeDesc vd{};
  EXPECT_EQ(ops_of(level)->GetDesc(level, &vd), D3D8_OK);
  EXPECT_EQ(vd.depth, 2u);
  EXPECT_EQ(vd.size, 2u * 2u * 2u * 4u);
  D3d8LockedBox box{};
  ASSERT_EQ(ops_of(level)->LockBox(level, &box, nullptr, 0), D3D8_OK);
  EXPECT_EQ(box.row_pitch, 8);
  EXPECT_EQ(box.slice_pitch, 16);
  EXPECT_EQ(ops_of(level)->UnlockBox(level), D3D8_OK);
  EXPECT_EQ(ops_of(level)->Release(level), 0u);
  EXPECT_EQ(ops_of(vol)->Release(vol), 0u);

  ::D3d8VertexBuffer* vb = nullptr;
  ASSERT_EQ(ops->CreateVertexBuffer(dev, 64, 0, 0x142, 0, &vb), D3D8_OK);
  EXPECT_EQ(ops_of(vb)->GetType(vb), uint32_t{D3D8_RTYPE_VERTEXBUFFER});
  uint8_t* p = nullptr;
  ASSERT_EQ(ops_of(vb)->Lock(vb, 16, 8, &p, 0), D3D8_OK);
  EXPECT_EQ(p, vb->shadow + 16);
  EXPECT_EQ(ops_of(vb)->Lock(vb, 0, 8, &p, 0), D3D8_E_FAIL);
  EXPECT_EQ(ops_of(vb)->Unlock(vb), D3D8_OK);
  EXPECT_EQ(ops_of(vb)->Lock(vb, 65, 8, &p, 0), D3D8_E_INVALIDARG);  // outside the buffer
  EXPECT_EQ(ops->SetStreamSource(dev, 0, vb, 16), D3D8_OK);
  EXPECT_EQ(d3d8_stream_fvf(), 0x142u);
  EXPECT_EQ(ops->SetStreamSource(dev, 0, nullptr, 0), D3D8_OK);
  EXPECT_EQ(ops_of(vb)->Release(vb), 0u);
  ::D3d8IndexBuffer* ib = nullptr;
  ASSERT_EQ(ops->CreateIndexBuffer(dev, 12, 0, D3D8_INDEX32, 0, &ib), D3D8_OK);
  EXPECT_EQ(ops_of(ib)->GetType(ib), uint32_t{D3D8_RTYPE_INDEXBUFFER});
  EXPECT_EQ(ops_of(ib)->GetDesc(ib, nullptr), D3D8_E_NOTIMPL);
  EXPECT_EQ(ops_of(ib)->Release(ib), 0u);
}

TEST_F(D3d8Device, RenderTargetsDepthSurfacesAndDrawArguments) {
  LogCapture log;
  D3d8Surface* back = nullptr;
  ASSERT_EQ(ops->GetBackBuffer(dev, 0, 0, &back), D3D8_OK);
  EXPECT_EQ(ops->SetRenderTarget(dev, back, nullptr), D3D8_E_INVALIDARG);  // no render-target view
  EXPECT_TRUE(log.contains("D3D8: SetRenderTarget on non-renderable surface"));
  EXPECT_EQ(ops_of(back)->Release(back), 0u);
  D3d8Surface* depth = nullptr;
  ASSERT_EQ(ops->CreateDepthStencilSurface(dev, 64, 64, 45, D3D8_MULTISAMPLE_ONE, &depth), D3D8_OK);
  EXPECT_TRUE(log.contains("D3D8: F16 depth surface falling back to D16"));
  EXPECT_EQ(depth->format, 44u);
  EXPECT_NE(depth->dsv, nullptr);
  D3d8Surface* target = nullptr;
  ASSERT_EQ(ops->CreateRenderTarget(dev, 64, 64, 18, D3D8_MULTISAMPLE_ONE, 0, &target), D3D8_OK);
  EXPECT_NE(target->rtv, nullptr);
  EXPECT_EQ(ops->SetRenderTarget(dev, target, depth), D3D8_OK);
  D3d8Surface* got = nullptr;
  EXPECT_EQ(ops->GetRenderTarget(dev, &got), D3D8_OK);
  EXPECT_EQ(got, target);
  EXPECT_EQ(ops_of(got)->Release(got), 2u);  // the caller's and the device's references remain
  EXPECT_EQ(ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET | D3D8_CLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0), D3D8_OK);
  // Setting the surfaces the device already holds again, when its references are the only ones
  // left, keeps them alive.
  EXPECT_EQ(ops_of(target)->Release(target), 1u);
  EXPECT_EQ(ops_of(depth)->Release(depth), 1u);
  EXPECT_EQ(ops->SetRenderTarget(dev, target, depth), D3D8_OK);
  EXPECT_EQ(target->refs.load(), 1);
  EXPECT_EQ(depth->refs.load(), 1);
  EXPECT_EQ(ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET | D3D8_CLEAR_STENCIL, 0xFF0000FFu, 1.0f, 3), D3D8_OK);
  EXPECT_EQ(ops->SetRenderTarget(dev, nullptr, nullptr), D3D8_OK);  // the last references go
  // Draw arguments.
  EXPECT_EQ(ops->DrawPrimitive(dev, 7, 0, 3), D3D8_E_INVALIDARG);
  EXPECT_EQ(ops->DrawPrimitive(dev, 9, 0, 3), D3D8_E_INVALIDARG);
  EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_TRIANGLELIST, 1, nullptr, 28), D3D8_E_INVALIDARG);
  std::vector<uint8_t> huge(size_t{0x400000} + 84);
  EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_TRIANGLELIST, static_cast<uint32_t>(huge.size() / 84), huge.data(), 28),
            D3D8_E_OUTOFMEMORY);
  const uint32_t counted = d3d8_layer().stats.textures;
  EXPECT_EQ(ops->SetTexture(dev, 4, nullptr), D3D8_E_INVALIDARG);
  EXPECT_EQ(d3d8_layer().stats.textures, counted + 1);
  ops->SetTexture(dev, 0, nullptr);
  uint32_t op = 0;
  ops->GetTextureStageState(dev, 0, d3d8tss::COLOROP, &op);
  EXPECT_EQ(op, uint32_t{d3d8tss::OP_DISABLE});
}

// The device's table of operations has no slot for creating vertex programs: a program enters
// its slot through d3d8_vsh_create_shader, and SetVertexShader with its handle draws through it.
// The program here: mov oPos.xy, v0 and mov oD0.xy, v3 (in the layer's instruction format the
// output code shares bits with the mask, so these masks leave z and w at their start values).
TEST_F(D3d8Device, AVertexProgramDrawsThroughItsHandle) {
  LogCapture log;
  auto set = [](uint32_t* w, uint32_t first, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t b = first + i;
      w[b / 32] = (w[b / 32] & ~(1u << b % 32)) | ((value >> i & 1u) << b % 32);
    }
  };
  uint32_t program[2][4] = {};
  for (int i = 0; i < 2; ++i) {
    uint32_t* w = program[i];
    set(w, 21, 4, 1);              // mov
    set(w, 6, 2, 1);               // operand A: an input register
    set(w, 9, 4, i == 0 ? 0 : 3);  // v0, then v3
    set(w, 38, 2, 0);
    set(w, 36, 2, 1);
    set(w, 34, 2, 2);
    set(w, 32, 2, 3);
    set(w, 76, 4, 1);               // temporary R1
    set(w, 70, 2, i == 0 ? 0 : 3);  // output oPos (0), then oD0 (3)
    set(w, 72, 4, 8 | 4);           // x and y
  }
  set(program[1], 96, 1, 1);  // final
  uint32_t handle = 0;
  ASSERT_EQ(d3d8vsh::d3d8_vsh_create_shader(&program[0][0], 2, &handle), D3D8_OK);
  EXPECT_EQ(ops->SetVertexShader(dev, handle), D3D8_OK);
  ops->SetTexture(dev, 0, nullptr);  // the pixel is the interpolated colour
  ops->SetRenderState(dev, d3d8rs::ZENABLE, 0);
  ops->SetRenderState(dev, d3d8rs::CULLMODE, 1);
  struct ProgramVertex {
    float x, y, z;
    uint8_t colour[4];  // read as R8G8B8A8
  };
  const ProgramVertex tri[3] = {{-1, -1, 0, {0x40, 0xC0, 0, 0xFF}},
                                {-1, 3, 0, {0x40, 0xC0, 0, 0xFF}},
                                {3, -1, 0, {0x40, 0xC0, 0, 0xFF}}};
  ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_TRIANGLELIST, 1, tri, sizeof(ProgramVertex)), D3D8_OK);
  // The program's text must compile: a refused program would quietly draw through the
  // fixed-function path, so the log lines say why when it does not.
  std::string why;
  for (const std::string& line : log.lines()) why += line + "\n";
  EXPECT_FALSE(log.contains("D3D8 VSH: Compile failed")) << why;
  EXPECT_TRUE(log.contains("D3D8 VSH: Compiled shader (hash 0x")) << why;
  EXPECT_EQ(back_pixel(320, 240), rgba(0x40, 0xC0, 0));
  EXPECT_EQ(d3d8vsh::d3d8_vsh_delete_shader(handle), D3D8_OK);
  EXPECT_EQ(ops->SetVertexShader(dev, D3D8_FVF_XYZRHW_DIFFUSE_TEX1), D3D8_OK);
}

// A combiner program set with SetPixelShader draws through its generated pixel shader where the
// compiler takes it, and through the fixed-function pixel shader where it does not.
TEST_F(D3d8Device, CombinerProgramsOrTheFixedFunctionFallBack) {
  LogCapture log;
  // One stage: A x B = constant 0 x 1 into r0; the final combiner's D = r0 (result = r0), G = r0.
  ops->SetRenderState(dev, d3d8rc::RGB_IN, 0x01 | (0x00 | 1u << 5) << 8);  // A = c0, B = 1 (zero inverted)
  ops->SetRenderState(dev, d3d8rc::RGB_OUT, 0x0C);
  ops->SetRenderState(dev, d3d8rc::ALPHA_IN, 0x11 | (0x10 | 1u << 5) << 8);
  ops->SetRenderState(dev, d3d8rc::ALPHA_OUT, 0x0C);
  ops->SetRenderState(dev, d3d8rc::FINAL_ABCD, 0x0Cu << 24);
  ops->SetRenderState(dev, d3d8rc::FINAL_EFG, 0x1Cu << 16);
  ops->SetRenderState(dev, d3d8rc::CONST0, 0xFF3060A0u);
  ops->SetPixelShader(dev, 0x00333301u);  // one stage, no textures
  ops->SetRenderState(dev, d3d8rs::ALPHABLENDENABLE, 0);
  ops->SetTexture(dev, 0, nullptr);
  ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  const TexturedVertex quad[4] = {{0, 0, 0, 1, 0xFF112233u, 0, 0},
                                  {64, 0, 0, 1, 0xFF112233u, 1, 0},
                                  {64, 64, 0, 1, 0xFF112233u, 1, 1},
                                  {0, 64, 0, 1, 0xFF112233u, 0, 1}};
  ops->SetVertexShader(dev, D3D8_FVF_XYZRHW_DIFFUSE_TEX1);
  EXPECT_EQ(ops->DrawPrimitiveUP(dev, D3D8_QUADLIST, 1, quad, sizeof(TexturedVertex)), D3D8_OK);
  if (log.contains("NV2A combiners: HLSL compile failed")) {
    EXPECT_TRUE(log.contains("NV2A combiners: Failed to get shader, falling back to FFP"));
    EXPECT_EQ(back_pixel(32, 32), rgba(0x11, 0x22, 0x33));  // the fixed-function diffuse
  } else {
    EXPECT_EQ(back_pixel(32, 32), rgba(0x30, 0x60, 0xA0));  // the combiner's constant
  }
  ops->SetPixelShader(dev, 0);
}

// Setting a gamma ramp turns the present's pass on; a compiler that refuses its shaders makes
// the present fail with its line, and the identity ramp turns the pass off again.
TEST_F(D3d8Device, GammaRampsAndThePresentPass) {
  LogCapture log;
  D3d8GammaRamp ramp{};
  ops->GetGammaRamp(dev, &ramp);
  EXPECT_EQ(ramp.red[255], 65535u);
  D3d8GammaRamp dark = ramp;
  for (uint16_t& e : dark.green) e = static_cast<uint16_t>(e / 2);
  ops->SetGammaRamp(dev, 0, &dark);
  ops->Clear(dev, 0, nullptr, D3D8_CLEAR_TARGET, 0xFF80C040u, 1.0f, 0);
  const D3d8Result r = ops->PresentQuiet(dev);
  if (log.contains("D3D8: Gamma presentation failed")) EXPECT_LT(r, 0);
  else EXPECT_GE(r, 0);
  ops->SetGammaRamp(dev, 0, &ramp);
  EXPECT_GE(ops->PresentQuiet(dev), 0);
}

// The frame window's movie frames take the device layer's texture path while a device exists:
// a 2 x 2 frame drawn over the whole back buffer shows each pixel in its quarter.
TEST_F(D3d8Device, MovieFramesDrawThroughTheVideoTexturePath) {
  ASSERT_TRUE(video_d3d8_available());
  const uint32_t frame[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  ASSERT_TRUE(video_d3d8_draw(frame, 2, 2));
  EXPECT_EQ(back_pixel(100, 100), rgba(0x10, 0x20, 0x30));
  EXPECT_EQ(back_pixel(500, 100), rgba(0x40, 0x50, 0x60));
  EXPECT_EQ(back_pixel(100, 400), rgba(0x70, 0x80, 0x90));
  EXPECT_EQ(back_pixel(500, 400), rgba(0xA0, 0xB0, 0xC0));
  EXPECT_EQ(d3d8_stage_texture(0), nullptr);  // the stage is left unbound after the draw
  video_d3d8_release();
}

// A second CreateDevice takes the first device down instead of losing its objects.
TEST_F(D3d8Device, ASecondCreationReleasesTheFirstDevice) {
  ID3D11Device* first = d3d8_device();
  first->AddRef();
  D3d8Direct3D* d3d = d3d8_create_direct3d();
  D3d8PresentParameters pp{};
  pp.windowed = 1;
  pp.device_window = window;
  ASSERT_EQ(d3d->ops->CreateDevice(d3d, 0, 1, nullptr, 0, &pp, &dev), D3D8_OK);
  EXPECT_NE(d3d8_device(), first);
  EXPECT_EQ(first->Release(), 0u);
}

}  // namespace
#endif
