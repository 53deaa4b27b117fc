// Render targets that mirror guest colour surfaces (uploaded, read back, dropped) and the depth buffers per zeta address.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

namespace d3d11_backend_detail {

// ---------------------------------------------------------------- targets

// Guest pixels into the render target: A8R8G8B8 as they are, R5G6B5 widened to 8 bits a channel
// with alpha 255 (the CPU path reads 16-bit pixels the same way when it blends); a scaled target
// takes each guest pixel as a block.
void upload_guest_surface(Backend& b, TargetSlot& t) {
  t.stale = false;
  if (t.bpp != 4 && t.bpp != 2) return;
  const uint64_t extent =
      t.swizzle ? morton_bytes(t.swizzle, t.bpp) : uint64_t{t.pitch} * (t.height - 1) + uint64_t{t.width} * t.bpp;
  if (t.pitch < t.width * t.bpp || surface_range_refused(t.address, extent)) return;
  const uint8_t* src = static_cast<const uint8_t*>(g2h(t.address));
  uint32_t src_pitch = t.pitch;
  if (t.swizzle) {  // Morton order into rows
    b.morton.assign(size_t{t.pitch} * t.height, 0);
    morton_to_rows(src, t.width, t.height, t.bpp, t.swizzle, b.morton.data(), t.pitch);
    src = b.morton.data();
  }
  if (t.bpp == 2) {
    b.pixels.resize(size_t{t.width} * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
      const uint8_t* row = src + size_t{y} * src_pitch;
      for (uint32_t x = 0; x < t.width; ++x) b.pixels[size_t{y} * t.width + x] = widen_565(row[2 * x] | row[2 * x + 1] << 8);
    }
    src = reinterpret_cast<const uint8_t*>(b.pixels.data());
    src_pitch = t.width * 4;
  }
  if (t.wide) {  // stretched over the widened width, margins included
    const uint32_t w = (t.width + 2 * t.wide) * t.scale, h = t.height * t.scale;
    b.scaled.resize(size_t{w} * 4 * h);
    resample_pixels(src, src_pitch, t.width, t.height, b.scaled.data(), w * 4, w, h);
    src = b.scaled.data();
    src_pitch = w * 4;
  } else if (t.scale > 1) {
    const uint32_t scaled_pitch = t.width * t.scale * 4;
    b.scaled.resize(size_t{scaled_pitch} * t.height * t.scale);
    grow_pixels(src, src_pitch, t.width, t.height, t.scale, b.scaled.data(), scaled_pitch);
    src = b.scaled.data();
    src_pitch = scaled_pitch;
  }
  b.ctx->UpdateSubresource(t.texture, 0, nullptr, src, src_pitch, 0);
}

// ---------------------------------------------------------------- resolve and read-back

// The copy shaders: one triangle over the whole target made from the vertex index alone, and a
// box filter that averages an n.x x n.y grid of linear samples of the source under each target
// pixel, where `src` is (source width, source height, source width / target width, source
// height / target height) and `n` the grid, as fine as the shrink and at most 8 x 8. The text
// keeps to what wine's compiler and its shader translation take: the grid worked out on the CPU
// (no `ceil`), the 64 samples written out one by one with weight 0 outside the grid (a loop
// compiles there but draws nothing), and `Sample` on the source's one level (no `SampleLevel`);
// the source point is found from the pixel's position.
static std::string blit_hlsl() {
  std::string text = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
cbuffer B : register(b0) { float4 src; float4 n; };
float4 vs(uint id : SV_VertexID) : SV_Position {
  float x = float((id << 1) & 2);
  float y = float(id & 2);
  return float4(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.0, 1.0);
}
float4 ps(float4 p : SV_Position) : SV_Target {
  float2 r = max(src.zw, float2(1.0, 1.0));
  float2 c = p.xy * src.zw;
  float4 sum = float4(0.0, 0.0, 0.0, 0.0);
)";
  char line[200];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::snprintf(line, sizeof line,
                    "  sum += saturate(n.x - %d.0) * saturate(n.y - %d.0) * t0.Sample(s0, (c + (float2(%d.5, %d.5) / "
                    "n.xy - 0.5) * r) / src.xy);\n",
                    x, y, x, y);
      text += line;
    }
  text += "  return sum / (n.x * n.y);\n}\n";
  return text;
}

// The box filter's grid along one axis: as many samples as source pixels under a target pixel
// (rounded up), 1 to 8.
static float blit_grid(uint32_t source, uint32_t target) {
  const uint32_t n = (source + target - 1) / target;
  return float(std::clamp(n, 1u, 8u));
}

// Made with the device; without them (logged) scaled and widened targets get no resolve texture
// and are shrunk on the CPU at read-back.
void create_copy_shaders(Backend& b) {
  const std::string text = blit_hlsl();
  std::string error;
  std::vector<uint8_t> code;
  const ShaderSource vs{text.c_str(), text.size(), "bl", "vs", "vs_4_0", 0, 0, false};
  if (compile_shader_cached(shader_cache(), &hlsl_compile, vs, code, error) >= 0 && !code.empty())
    b.device->CreateVertexShader(code.data(), code.size(), nullptr, &b.blit_vs);
  code.clear();
  const ShaderSource ps{text.c_str(), text.size(), "bl", "ps", "ps_4_0", 0, 0, false};
  if (compile_shader_cached(shader_cache(), &hlsl_compile, ps, code, error) >= 0 && !code.empty())
    b.device->CreatePixelShader(code.data(), code.size(), nullptr, &b.blit_ps);
  D3D11_BUFFER_DESC cb{32, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  b.device->CreateBuffer(&cb, nullptr, &b.blit_cb);
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sd.MaxLOD = FLT_MAX;
  b.device->CreateSamplerState(&sd, &b.blit_sampler);
  if (b.blit_vs && b.blit_ps && b.blit_cb && b.blit_sampler) return;
  log_line("[QVX DX11] copy shader failed: %s", error.empty() ? "?\n" : error.c_str());
  com_release(b.blit_vs);
  com_release(b.blit_ps);
  com_release(b.blit_cb);
  com_release(b.blit_sampler);
}

bool blit_box_filter(Backend& b, ID3D11ShaderResourceView* source, ID3D11RenderTargetView* target, uint32_t target_width,
                     uint32_t target_height, uint32_t source_width, uint32_t source_height) {
  if (!b.blit_ps || !source || !target || !target_width || !target_height) return false;
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(b.blit_cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  const float src[8] = {float(source_width), float(source_height), float(source_width) / float(target_width),
                        float(source_height) / float(target_height), blit_grid(source_width, target_width),
                        blit_grid(source_height, target_height), 0.0f, 0.0f};
  std::memcpy(m.pData, src, sizeof src);
  b.ctx->Unmap(b.blit_cb, 0);
  ID3D11ShaderResourceView* none = nullptr;
  b.ctx->PSSetShaderResources(0, 1, &none);
  b.ctx->OMSetRenderTargets(1, &target, nullptr);
  b.ctx->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  b.ctx->OMSetDepthStencilState(nullptr, 0);
  b.ctx->RSSetState(b.raster);
  const D3D11_VIEWPORT vp{0.0f, 0.0f, float(target_width), float(target_height), 0.0f, 1.0f};
  b.ctx->RSSetViewports(1, &vp);
  b.ctx->IASetInputLayout(nullptr);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->VSSetShader(b.blit_vs, nullptr, 0);
  b.ctx->GSSetShader(nullptr, nullptr, 0);
  b.ctx->PSSetShader(b.blit_ps, nullptr, 0);
  b.ctx->PSSetConstantBuffers(0, 1, &b.blit_cb);
  b.ctx->PSSetSamplers(0, 1, &b.blit_sampler);
  b.ctx->PSSetShaderResources(0, 1, &source);
  b.ctx->Draw(3, 0);
  b.ctx->PSSetShaderResources(0, 1, &none);
  b.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  return true;
}

// The target's pixels at the guest size on the GPU when it has a resolve texture (box filter),
// else the colour texture itself; `copy` says which size the staging copy will hold.
static ID3D11Texture2D* resolved(Backend& b, TargetSlot& t, ReadbackCopy& copy) {
  copy.address = t.address, copy.width = t.width, copy.height = t.height, copy.pitch = t.pitch, copy.bpp = t.bpp;
  copy.swizzle = t.swizzle, copy.scale = t.scale, copy.wide = t.wide;
  if (!t.resolve) return t.texture;
  if (!blit_box_filter(b, t.source, t.resolve_view, t.width, t.height, (t.width + 2 * t.wide) * t.scale,
                       t.height * t.scale))
    return nullptr;
  copy.scale = 1, copy.wide = 0;
  return t.resolve;
}

// The copy's 8-bit-a-channel rows (`row_pitch` apart) in the guest's pixel size, packed one row
// after another (width x bpp bytes each): 16-bit pixels narrowed by narrow_565.
static const uint8_t* guest_pixel_rows(Backend& b, const ReadbackCopy& c, const uint8_t* src, uint32_t row_pitch) {
  b.narrow.resize(size_t{c.width} * c.bpp * c.height);
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x) {
      uint32_t v;
      std::memcpy(&v, src + size_t{y} * row_pitch + x * 4, 4);
      const uint16_t n = narrow_565(v);
      std::memcpy(&b.narrow[(size_t{y} * c.width + x) * c.bpp], c.bpp == 4 ? static_cast<const void*>(&v) : &n, c.bpp);
    }
  return b.narrow.data();
}

// A staging copy into guest memory: 16-bit surfaces take the top 5, 6 and 5 bits of red, green
// and blue, as the CPU rasteriser stores them; a copy at the target's own size is shrunk
// (scale) or squeezed (widescreen) to the guest size first.
static void copy_staging_to_guest(Backend& b, const ReadbackCopy& c) {
  CostTimer cost(b.rb_ns);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(c.staging, 0, D3D11_MAP_READ, 0, &m))) return;
  const auto* src = static_cast<const uint8_t*>(m.pData);
  uint32_t row_pitch = m.RowPitch;
  if (c.wide) {  // the widened width squeezed back into the guest's
    b.scaled.resize(size_t{c.width} * 4 * c.height);
    resample_pixels(src, row_pitch, (c.width + 2 * c.wide) * c.scale, c.height * c.scale, b.scaled.data(), c.width * 4,
                    c.width, c.height);
    src = b.scaled.data();
    row_pitch = c.width * 4;
  } else if (c.scale > 1) {  // back to guest size first
    b.scaled.resize(size_t{c.width} * 4 * c.height);
    shrink_pixels(src, row_pitch, c.width, c.height, c.scale, b.scaled.data(), c.width * 4);
    src = b.scaled.data();
    row_pitch = c.width * 4;
  }
  if (b.diag.frame_hash) frame_hash_readback(b.diag_state, src, c.width * 4, c.height, row_pitch);
  if (c.swizzle) {
    // Rows in the guest's pixel size, then into the texture's Morton order (pixels of the
    // texture outside the surface keep what guest memory holds).
    const uint64_t bytes = morton_bytes(c.swizzle, c.bpp);
    if (!surface_range_refused(c.address, bytes)) {
      const uint8_t* rows = guest_pixel_rows(b, c, src, row_pitch);
      b.morton.resize(size_t(bytes));
      std::memcpy(b.morton.data(), g2h(c.address), size_t(bytes));
      rows_to_morton(rows, c.width * c.bpp, c.width, c.height, c.bpp, c.swizzle, b.morton.data());
      copy_rows_to_guest(c.address, uint32_t(bytes), uint32_t(bytes), 1, b.morton.data(), uint32_t(bytes));
    }
  } else if (c.bpp == 4) {
    copy_rows_to_guest(c.address, c.pitch, c.width * 4, c.height, src, row_pitch);
  } else {
    copy_rows_to_guest(c.address, c.pitch, c.width * 2, c.height, guest_pixel_rows(b, c, src, row_pitch), c.width * 2);
  }
  b.ctx->Unmap(c.staging, 0);
}

void finish_pending_readback(Backend& b, TargetSlot& t) {
  if (!t.pending) return;
  t.pending = false;
  copy_staging_to_guest(b, t.pending_copy);
}

// Before the CPU reads or writes the surface at `address` (a clear, a texture decoded from it),
// the copies on their way there land first: landing later they would overwrite what the CPU did.
void finish_readbacks_at(Backend& b, uint32_t address) {
  for (TargetSlot& t : b.targets)
    if (t.texture && t.address == address) finish_pending_readback(b, t);
}

// Takes what is drawn off the dirty flag: only 2- and 4-byte pixels are read back.
static bool take_dirty(TargetSlot& t) {
  t.drawn = t.drawn || t.dirty;
  t.dirty = false;
  return (t.bpp == 4 || t.bpp == 2) && t.staging[0];
}

// The render target into guest memory now. A copy still on its way lands first, so the newer
// pixels are the ones that stay.
void read_back(Backend& b, TargetSlot& t) {
  finish_pending_readback(b, t);
  if (!take_dirty(t)) return;
  ReadbackCopy c{};
  ID3D11Texture2D* from = resolved(b, t, c);
  if (!from) return;
  c.staging = t.staging[0];
  b.ctx->CopyResource(c.staging, from);
  copy_staging_to_guest(b, c);
}

// The render target copied on the GPU into the staging texture the last asynchronous copy did
// not use; its pixels reach guest memory when the copy is finished (the next flip, or before
// the CPU touches the surface). Without a second staging texture the read-back is synchronous.
void read_back_async(Backend& b, TargetSlot& t) {
  if (!t.staging[1]) return read_back(b, t);
  finish_pending_readback(b, t);
  if (!take_dirty(t)) return;
  ReadbackCopy c{};
  ID3D11Texture2D* from = resolved(b, t, c);
  if (!from) return;
  c.staging = t.last_staging == t.staging[0] ? t.staging[1] : t.staging[0];
  b.ctx->CopyResource(c.staging, from);
  t.last_staging = c.staging;
  t.pending_copy = c;
  t.pending = true;
}

void release_target(Backend& b, TargetSlot& t) {
  release_later(b.deferred, t.view);
  release_later(b.deferred, t.source);
  release_later(b.deferred, t.texture);
  release_later(b.deferred, t.staging[0]);
  release_later(b.deferred, t.staging[1]);
  release_later(b.deferred, t.resolve_view);
  release_later(b.deferred, t.resolve);
  t = {};
}

void drop_target(Backend& b, TargetSlot& t) {
  finish_pending_readback(b, t);
  if (t.dirty) read_back(b, t);
  release_target(b, t);
}

// The target's objects: the colour texture with its views, the resolve texture of a scaled or
// widened target (where the copy shaders exist), and the staging textures at the size the
// read-backs copy (one with synchronous read-backs). False, with nothing kept, when the texture
// or its render-target view cannot be made.
static bool create_target_objects(Backend& b, TargetSlot& t, uint32_t full_width, uint32_t height, uint32_t scale,
                                  bool resolve) {
  D3D11_TEXTURE2D_DESC td{full_width * scale, height * scale, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0},
                          D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  if (FAILED(b.device->CreateTexture2D(&td, nullptr, &t.texture)) ||
      FAILED(b.device->CreateRenderTargetView(t.texture, nullptr, &t.view))) {
    release_target(b, t);
    return false;
  }
  b.device->CreateShaderResourceView(t.texture, nullptr, &t.source);
  if (resolve && b.blit_ps && t.source) {
    D3D11_TEXTURE2D_DESC rd = td;
    rd.Width = t.width, rd.Height = t.height;
    if (FAILED(b.device->CreateTexture2D(&rd, nullptr, &t.resolve)) ||
        FAILED(b.device->CreateRenderTargetView(t.resolve, nullptr, &t.resolve_view))) {
      com_release(t.resolve);
      com_release(t.resolve_view);
    }
  }
  if (t.resolve) td.Width = t.width, td.Height = t.height;
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  b.device->CreateTexture2D(&td, nullptr, &t.staging[0]);
  if (!b.sync_rb && t.staging[0]) b.device->CreateTexture2D(&td, nullptr, &t.staging[1]);
  return true;
}

// A new target seeded from the one it replaces at the same address: the part both cover copied
// on the GPU over the guest pixels it was made from, so what guest memory cannot hold (scaled
// pixels, 8-bit channels of a 16-bit surface, the widened margins) carries over. Only from a
// target of the same widening, scale and pixel size whose pixels are still the surface's: one
// cleared since (stale) holds pixels the clear replaced.
struct SeedAlias {
  ID3D11Texture2D* texture;  // held for the copy
  uint32_t full_width, height, wide, scale, bpp;
};

static void seed_from_alias(Backend& b, const TargetSlot& t, const SeedAlias& a) {
  if (a.wide != t.wide || a.scale != t.scale || a.bpp != t.bpp) return;
  const D3D11_BOX box{0, 0, 0, std::min(a.full_width, t.width + 2 * t.wide) * t.scale, std::min(a.height, t.height) * t.scale,
                      1};
  b.ctx->CopySubresourceRegion(t.texture, 0, 0, 0, 0, a.texture, 0, &box);
}

TargetSlot* render_target_for(Backend& b, const DrawTarget& s) {
  if (!s.address || !s.width || !s.height || s.width > 8192 || s.height > 8192 || !s.pitch) return nullptr;
  const uint32_t wide = widescreen_extension(widescreen_setting(), s.width, s.height, s.aa_x, s.aa_y);
  const uint32_t scale = target_scale_for(render_scale_setting(), s.width + 2 * wide, s.height, TARGET_SIDE_MAX);
  TargetSlot* lru = &b.targets[0];
  SeedAlias alias{};
  for (TargetSlot& t : b.targets) {
    if (t.texture && t.address == s.address) {
      if (t.width == s.width && t.height == s.height && t.pitch == s.pitch && t.bpp == s.bytes_per_pixel &&
          t.scale == scale && t.wide == wide && t.swizzle == s.swizzle) {
        t.last_use = b.frame;
        t.aa_x = s.aa_x, t.aa_y = s.aa_y;
        if (t.stale) upload_guest_surface(b, t);
        return &t;
      }
      // The surface changed shape: what was drawn reaches guest memory, the new target starts
      // from it (and from this one's pixels where seeding is on).
      ++b.rt_alias;
      if (b.rt_seed && !t.stale && !t.swizzle && !s.swizzle) {
        alias = {t.texture, t.width + 2 * t.wide, t.height, t.wide, t.scale, t.bpp};
        alias.texture->AddRef();
      }
      drop_target(b, t);
      lru = &t;
      break;
    }
    if (!t.texture || t.last_use < lru->last_use) lru = &t;
  }
  if (lru->texture) {  // evicted: what was drawn reaches guest memory first
    ++b.rt_evict;
    if (lru->dirty) ++b.rb_evict;
    drop_target(b, *lru);
  }
  TargetSlot& t = *lru;
  t.width = s.width, t.height = s.height;
  if (!create_target_objects(b, t, s.width + 2 * wide, s.height, scale, scale > 1 || wide > 0)) {
    com_release(alias.texture);
    return nullptr;
  }
  t.address = s.address, t.pitch = s.pitch, t.bpp = s.bytes_per_pixel;
  t.swizzle = s.swizzle;
  t.last_use = b.frame;
  t.scale = scale;
  t.wide = wide;
  t.aa_x = s.aa_x, t.aa_y = s.aa_y;
  ++b.rt_new;
  if (b.diag.stats || b.diag.log_rt)
    log_line("[QVX DX11] render target va=%08X %ux%u bpp=%u pitch=%u aa=%ux%u wide+%u\n", t.address, t.width, t.height,
             t.bpp, t.pitch, t.aa_x ? t.aa_x : 1, t.aa_y ? t.aa_y : 1, t.wide);
  upload_guest_surface(b, t);
  if (alias.texture) {
    seed_from_alias(b, t, alias);
    alias.texture->Release();
  }
  return &t;
}

DepthSlot* depth_buffer_for(Backend& b, uint32_t zeta, const DrawTarget& target) {
  if (!zeta) return nullptr;
  // At the size of the render target of the same surface (widened and scaled as it is).
  const uint32_t wide = widescreen_extension(widescreen_setting(), target.width, target.height, target.aa_x, target.aa_y);
  const uint32_t scale = target_scale_for(render_scale_setting(), target.width + 2 * wide, target.height, TARGET_SIDE_MAX);
  const uint32_t width = (target.width + 2 * wide) * scale, height = target.height * scale;
  DepthSlot* lru = &b.depths[0];
  for (DepthSlot& d : b.depths) {
    if (d.texture && d.address == zeta && d.width == width && d.height == height) {
      d.last_use = b.frame;
      return &d;
    }
    if (!d.texture || d.last_use < lru->last_use) lru = &d;
  }
  DepthSlot& d = *lru;
  release_later(b.deferred, d.view);
  release_later(b.deferred, d.texture);
  d = {};
  D3D11_TEXTURE2D_DESC td{width, height, 1, 1, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_DEPTH_STENCIL, 0, 0};
  if (FAILED(b.device->CreateTexture2D(&td, nullptr, &d.texture))) return nullptr;
  if (FAILED(b.device->CreateDepthStencilView(d.texture, nullptr, &d.view))) {
    com_release(d.texture);
    return nullptr;
  }
  d.address = zeta, d.width = width, d.height = height, d.last_use = b.frame;
  b.ctx->ClearDepthStencilView(d.view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  return &d;
}

}  // namespace d3d11_backend_detail
#endif
