/*
 * Finds a replacement for a decoded texture and turns its file into a Direct3D texture with a
 * view. load_pack_texture matches the texels against the index, then picks a loader by the file's
 * path: DDS levels go to the device as stored, while another image is decoded to 32-bit BGRA on
 * the CPU and gets its mip chain on the GPU. Both loaders write `*out` only on success. The
 * imaging factory is shared state that only the image path needs.
 */
#ifdef _WIN32
#include "renderer/win32/texture_pack_d3d.h"

#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/win32/com_release.h"
#include "renderer/texture_pack.h"
#include "runtime/log.h"

namespace {

// The imaging factory: made once on the first image load (COM initialised for this thread,
// multithreaded); when it cannot be made every later image load fails.
IWICImagingFactory* g_factory = nullptr;
bool g_factory_tried = false;

IWICImagingFactory* imaging_factory() {
  if (!g_factory_tried) {
    g_factory_tried = true;
    // The result is not tested: a thread already initialised in the other mode gets an error here,
    // yet COM works on it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&g_factory))))
      g_factory = nullptr;
  }
  return g_factory;
}

// Replaces the contents of `bytes`. A file of 150000 bytes arrives in chunks of 65536, 65536 and
// 18928; an empty file succeeds with no bytes.
bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

}  // namespace

bool load_pack_dds(ID3D11Device* device, const char* path, PackTexture* out) {
  std::vector<uint8_t> file;
  DdsImage img{};
  if (!read_file(path, file) || !dds_parse(file.data(), file.size(), &img)) return false;
  // Each entry points into `file`, which must stay alive until the texture has been created from
  // it.
  D3D11_SUBRESOURCE_DATA init[16]{};
  for (uint32_t l = 0; l < img.level_count; ++l) init[l] = {file.data() + img.levels[l].offset, img.levels[l].pitch, 0};
  const DXGI_FORMAT format = img.format == DXGI_BC7_UNORM ? DXGI_FORMAT_BC7_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
  D3D11_TEXTURE2D_DESC td{img.width, img.height, img.level_count, 1, format, {1, 0}, D3D11_USAGE_IMMUTABLE,
                          D3D11_BIND_SHADER_RESOURCE, 0, 0};
  PackTexture t{};
  if (FAILED(device->CreateTexture2D(&td, init, &t.texture))) return false;
  if (FAILED(device->CreateShaderResourceView(t.texture, nullptr, &t.view))) {
    com_release(t.texture);
    return false;
  }
  *out = t;
  return true;
}

bool load_pack_image(ID3D11Device* device, ID3D11DeviceContext* ctx, const char* path, PackTexture* out,
                     uint32_t* width, uint32_t* height) {
  IWICImagingFactory* factory = imaging_factory();
  if (!factory) return false;
  // The length -1 converts the terminator too; a path that does not fit the buffer makes the call
  // return 0, and the load fails.
  wchar_t wide[TEXTURE_PACK_PATH_CHARS];
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, TEXTURE_PACK_PATH_CHARS)) return false;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  std::vector<uint8_t> pixels;
  UINT w = 0, h = 0;
  // Each step needs the one before, and the chain stops at the first failure. The size limits are
  // tested here so that the pixel buffer below stays bounded.
  bool ok = SUCCEEDED(factory->CreateDecoderFromFilename(wide, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                         &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w >= 1 &&
            w <= TEXTURE_PACK_MAX_SIDE && h >= 1 && h <= TEXTURE_PACK_MAX_SIDE &&
            SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom));
  if (ok) {
    // Rows are packed: 1024 x 512 takes 4096 bytes a row and 2097152 in all.
    pixels.resize(size_t{w} * h * 4);
    ok = SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(pixels.size()), pixels.data()));
  }
  com_release(converter);
  com_release(frame);
  com_release(decoder);
  if (!ok) return false;
  // A full mip chain generated on the GPU from level 0.
  D3D11_TEXTURE2D_DESC td{w, h, 0, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS};
  PackTexture t{};
  // Zero levels in the description asks for the full chain, 11 for 1024 x 512. Initial data would
  // have to cover every level, so level 0 is uploaded on its own afterwards.
  if (FAILED(device->CreateTexture2D(&td, nullptr, &t.texture))) return false;
  ctx->UpdateSubresource(t.texture, 0, nullptr, pixels.data(), w * 4, 0);
  if (FAILED(device->CreateShaderResourceView(t.texture, nullptr, &t.view))) {
    com_release(t.texture);
    return false;
  }
  // Must follow the upload, as the lower levels are computed from level 0.
  ctx->GenerateMips(t.view);
  if (width) *width = w;
  if (height) *height = h;
  *out = t;
  return true;
}

bool load_pack_texture(ID3D11Device* device, ID3D11DeviceContext* ctx, const uint32_t* texels, uint32_t width,
                       uint32_t height, PackTexture* out) {
  const PackLookup r = texture_pack_find(texture_pack_index(), texels, width, height);
  if (r.match == PackMatch::None) return false;
  if (r.match == PackMatch::AlphaDiffers) {
    texture_pack_note_alpha_differs(*r.entry);
    return false;
  }
  TexturePackStats& s = texture_pack_stats();
  if (pack_path_is_dds(r.entry->path)) {
    const bool ok = load_pack_dds(device, r.entry->path, out);
    // Counts failed DDS loads too, whereas the image path below counts only those that succeeded.
    const uint32_t n = ++s.dds_loads;
    if (pack_load_logged(n))
      log_line("[QVX DX11] pack #%u dds ok=%d %016llX", n, ok ? 1 : 0, static_cast<unsigned long long>(r.colour));
    return ok;
  }
  uint32_t w = 0, h = 0;
  if (!load_pack_image(device, ctx, r.entry->path, out, &w, &h)) return false;
  const uint32_t n = ++s.loads;
  if (pack_load_logged(n)) log_line("[QVX DX11] pack #%u %ux%u %016llX", n, w, h, static_cast<unsigned long long>(r.colour));
  return true;
}
#endif
