// The Direct3D 8-style layer's state and accessors while no device was created, the Direct3D
// object's reference counting, and (where there is no Direct3D 11) a CreateDevice that fails
// cleanly.
#include <gtest/gtest.h>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_direct3d.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "present/video/video_d3d8.h"
#include "tests/altgfx/altgfx_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

using D3d8State = AltgfxTest;

TEST_F(D3d8State, BeforeAnyDeviceTheAccessorsAnswerNullOrZero) {
  EXPECT_EQ(d3d8_device(), nullptr);
  EXPECT_EQ(d3d8_context(), nullptr);
  EXPECT_EQ(d3d8_swap_chain(), nullptr);
  EXPECT_EQ(d3d8_backbuffer_rtv(), nullptr);
  EXPECT_EQ(d3d8_window(), nullptr);
  EXPECT_EQ(d3d8_device_width(), 0u);
  EXPECT_EQ(d3d8_device_height(), 0u);
  EXPECT_EQ(d3d8_active_device(), nullptr);
  ASSERT_NE(d3d8_device_object(), nullptr);
  EXPECT_EQ(d3d8_device_object()->ops, nullptr);
  EXPECT_EQ(d3d8_stream_fvf(), 0u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d3d8_stage_texture(k), nullptr);
}

TEST_F(D3d8State, IndexedAccessorsRefuseWhatLiesBeyondTheirTables) {
  EXPECT_NE(d3d8_stage_states(3), nullptr);
  EXPECT_EQ(d3d8_stage_states(4), nullptr);
  EXPECT_NE(d3d8_transform(511), nullptr);
  EXPECT_EQ(d3d8_transform(512), nullptr);
  EXPECT_NE(d3d8_light(7), nullptr);
  EXPECT_EQ(d3d8_light(8), nullptr);
  d3d8_layer().state.light_enabled[7] = 1;
  EXPECT_EQ(d3d8_light_enabled(7), 1u);
  d3d8_layer().state.vertex_shader = 0x144;  // the word after the table is not read as a ninth flag
  EXPECT_EQ(d3d8_light_enabled(8), 0u);
  EXPECT_EQ(d3d8_stage_texture(4), nullptr);
  // Also while the field after the table (the render target) is set.
  D3d8Surface target{};
  d3d8_layer().render_target = &target;
  EXPECT_EQ(d3d8_stage_texture(4), nullptr);
  d3d8_layer().render_target = nullptr;
  EXPECT_EQ(d3d8_max_lights(), 8u);
  EXPECT_EQ(d3d8_palette(7), d3d8_palette(0));
  EXPECT_EQ(d3d8_palette(4), d3d8_palette(0));  // the first index past the four stages
  EXPECT_EQ(d3d8_palette_mut(4), d3d8_palette_mut(0));
  EXPECT_NE(d3d8_palette(3), d3d8_palette(0));
}

TEST_F(D3d8State, TheFirstPaletteUseFillsAllFourWithTheGreyRamp) {
  EXPECT_EQ(d3d8_palette(3)[255], 0xFFFFFFFFu);
  EXPECT_EQ(d3d8_palette(3)[0], 0xFF000000u);
  EXPECT_EQ(d3d8_palette(1)[0x80], 0xFF808080u);
  d3d8_palette_mut(1)[0x80] = 0x12345678u;  // later changes stay
  EXPECT_EQ(d3d8_palette(1)[0x80], 0x12345678u);
  EXPECT_EQ(d3d8_palette(2)[0x80], 0xFF808080u);
}

// The frame window's movies leave the device layer alone while it has no device.
TEST_F(D3d8State, WithoutADeviceMoviesDoNotTakeTheVideoTexturePath) {
  EXPECT_FALSE(video_d3d8_available());
  const uint32_t frame[4] = {};
  EXPECT_FALSE(video_d3d8_draw(frame, 2, 2));
  video_d3d8_release();
}

TEST_F(D3d8State, PublishingSetsTheActiveDeviceAndTheLastReleaseClearsIt) {
  static const D3d8DeviceOps ops{};
  d3d8_device_publish(&ops);
  EXPECT_EQ(d3d8_active_device(), d3d8_device_object());
  EXPECT_EQ(d3d8_device_object()->ops, &ops);
  d3d8_device_unpublish();
  EXPECT_EQ(d3d8_active_device(), nullptr);
  EXPECT_EQ(d3d8_device_object()->ops, &ops);  // the ops pointer stays
}

TEST_F(D3d8State, TheStreamFormatIsTheBoundVertexBuffersWord) {
  D3d8VertexBuffer vb{};
  vb.fvf = 0x152;
  d3d8_layer().stream_buffer = &vb;
  EXPECT_EQ(d3d8_stream_fvf(), 0x152u);
}

// The Direct3D object is one process-wide object: Release counts down without freeing it (there
// is nothing to free), and creating it again re-arms the same object.
TEST_F(D3d8State, TheDirect3DObjectIsNeverFreedAndIsReArmedByCreation) {
  D3d8Direct3D* d = d3d8_create_direct3d();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ops->AddRef(d), 2u);
  EXPECT_EQ(d->ops->Release(d), 1u);
  EXPECT_EQ(d->ops->Release(d), 0u);
  void* iface = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(d->ops->QueryInterface(d, nullptr, &iface), D3D8_E_NOINTERFACE);
  EXPECT_EQ(iface, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(d3d8_create_direct3d(), d);
  EXPECT_EQ(d->refs.load(), 1);
  EXPECT_NE(d->ops, nullptr);
}

TEST_F(D3d8State, CreateDeviceRefusesMissingArguments) {
  D3d8Direct3D* d = d3d8_create_direct3d();
  D3d8Device* dev = nullptr;
  D3d8PresentParameters pp{};
  EXPECT_EQ(d->ops->CreateDevice(d, 0, 1, nullptr, 0, nullptr, &dev), D3D8_E_INVALIDARG);
  EXPECT_EQ(d->ops->CreateDevice(d, 0, 1, nullptr, 0, &pp, nullptr), D3D8_E_INVALIDARG);
  EXPECT_EQ(d3d8_active_device(), nullptr);
}

#ifndef _WIN32
TEST_F(D3d8State, WithoutDirect3D11CreateDeviceFailsWithItsLine) {
  LogCapture log;
  D3d8Direct3D* d = d3d8_create_direct3d();
  D3d8Device* dev = nullptr;
  D3d8PresentParameters pp{};
  EXPECT_EQ(d->ops->CreateDevice(d, 0, 1, nullptr, 0, &pp, &dev), D3D8_E_NOTIMPL);
  EXPECT_TRUE(log.contains("D3D8: Failed to create D3D11 device: 0x80004001"));
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(d3d8_active_device(), nullptr);
  D3d8Texture* t = nullptr;
  EXPECT_EQ(d3d8_create_texture(64, 64, 1, 0, 18, &t), D3D8_E_NOTIMPL);
  EXPECT_EQ(t, nullptr);
}
#endif

}  // namespace
