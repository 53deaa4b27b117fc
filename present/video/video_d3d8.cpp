// The video texture path of the frame window (through the Direct3D 8-style device layer).
#include "present/video/video_d3d8.h"

#include <cstring>

#include "altgfx/d3d8/d3d8_device.h"
#include "altgfx/d3d8/d3d8_formats.h"
#include "altgfx/d3d8/d3d8_resources.h"
#include "runtime/log.h"

namespace {

struct VideoTextureState {
  D3d8Texture* texture = nullptr;
  int32_t width = 0, height = 0;
  bool reported = false;  // the failure line of this video was written
};
VideoTextureState g_video;

// Field order must match the vertex format given to SetVertexShader: position with rhw, colour,
// then one texture coordinate pair, 28 bytes in all.
struct QuadVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

// Null unless a device exists and its operation table is set, so callers may use dev->ops
// unchecked.
D3d8Device* device() {
  D3d8Device* dev = d3d8_device_object();
  return d3d8_device() && dev->ops ? dev : nullptr;
}

// Always false, so callers can return it directly. The flag stays set until video_d3d8_release,
// which keeps a failure repeating on every frame to one line.
bool fail(const char* what, D3d8Result hr) {
  if (!g_video.reported)
    log_line("  [VIDEO] video texture %s (0x%08X): the movie shows in the FB window only", what,
             static_cast<uint32_t>(hr));
  g_video.reported = true;
  return false;
}

}  // namespace

bool video_d3d8_available() { return device() != nullptr; }

bool video_d3d8_draw(const uint32_t* frame, int32_t width, int32_t height) {
  D3d8Device* dev = device();
  if (!dev || !frame || width <= 0 || height <= 0) return false;
  // A texture is reused only for frames of its own size. Releasing also clears the reported flag,
  // so a failure after a size change is logged again.
  if (g_video.texture && (g_video.width != width || g_video.height != height)) video_d3d8_release();
  if (!g_video.texture) {
    const D3d8Result hr = d3d8_create_texture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, 0,
                                              D3D8_FORMAT_LIN_A8R8G8B8, &g_video.texture);
    if (hr != D3D8_OK) return fail("not made", hr);
    g_video.width = width;
    g_video.height = height;
  }
  D3d8Texture* t = g_video.texture;
  D3d8LockedRect lr{};
  const D3d8Result locked = ops_of(t)->LockRect(t, 0, &lr, nullptr, 0);
  if (locked != D3D8_OK) return fail("not locked", locked);
  // Bytes of pixels per row: 640 pixels make 2560. The texture's pitch may be larger, so rows are
  // copied singly, stepping by pitch in bytes on one side and by width in pixels on the other.
  const size_t row = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * static_cast<size_t>(lr.pitch),
                frame + static_cast<size_t>(y) * static_cast<size_t>(width), row);
  ops_of(t)->UnlockRect(t, 0);

  const D3d8DeviceOps& ops = *dev->ops;
  const float w = static_cast<float>(d3d8_device_width()), h = static_cast<float>(d3d8_device_height());
  // Corners in strip order, top left, top right, bottom left, bottom right, which makes two
  // triangles. Positions are already in screen pixels, so the picture stretches to the device size
  // whatever the frame's shape.
  const QuadVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {w, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                              {0, h, 0, 1, 0xFFFFFFFFu, 0, 1},
                              {w, h, 0, 1, 0xFFFFFFFFu, 1, 1}};
  ops.SetTexture(dev, 0, t);
  ops.SetRenderState(dev, d3d8rs::ZENABLE, 0);
  ops.SetRenderState(dev, d3d8rs::CULLMODE, 1);
  ops.SetRenderState(dev, d3d8rs::ALPHABLENDENABLE, 0);
  ops.SetRenderState(dev, d3d8rs::LIGHTING, 0);
  // Colour and alpha come from the texture alone, so the white vertex colour does not affect the
  // picture.
  ops.SetTextureStageState(dev, 0, d3d8tss::COLOROP, d3d8tss::OP_SELECTARG1);
  ops.SetTextureStageState(dev, 0, d3d8tss::COLORARG1, d3d8tss::ARG_TEXTURE);
  ops.SetTextureStageState(dev, 0, d3d8tss::ALPHAOP, d3d8tss::OP_SELECTARG1);
  ops.SetTextureStageState(dev, 0, d3d8tss::ALPHAARG1, d3d8tss::ARG_TEXTURE);
  ops.SetVertexShader(dev, D3D8_FVF_XYZRHW_DIFFUSE_TEX1);
  const D3d8Result drawn = ops.DrawPrimitiveUP(dev, D3D8_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  // Unbinds the texture so that stage 0 does not keep pointing at it once it is released.
  ops.SetTexture(dev, 0, nullptr);
  return drawn == D3D8_OK || fail("not drawn", drawn);
}

void video_d3d8_release() {
  // Does nothing to the device when no texture was made; the state is reset either way.
  if (g_video.texture) ops_of(g_video.texture)->Release(g_video.texture);
  g_video = VideoTextureState{};
}
