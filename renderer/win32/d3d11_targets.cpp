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

// The render target into guest memory: 16-bit surfaces take the top 5, 6 and 5 bits of red,
// green and blue, as the CPU rasteriser stores them.
void read_back(Backend& b, TargetSlot& t) {
  CostTimer cost(b.rb_ns);
  t.drawn = t.drawn || t.dirty;
  t.dirty = false;
  if ((t.bpp != 4 && t.bpp != 2) || !t.staging) return;
  b.ctx->CopyResource(t.staging, t.texture);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(t.staging, 0, D3D11_MAP_READ, 0, &m))) return;
  const auto* src = static_cast<const uint8_t*>(m.pData);
  uint32_t row_pitch = m.RowPitch;
  if (t.wide) {  // the widened width squeezed back into the guest's
    b.scaled.resize(size_t{t.width} * 4 * t.height);
    resample_pixels(src, row_pitch, (t.width + 2 * t.wide) * t.scale, t.height * t.scale, b.scaled.data(), t.width * 4,
                    t.width, t.height);
    src = b.scaled.data();
    row_pitch = t.width * 4;
  } else if (t.scale > 1) {  // back to guest size first
    b.scaled.resize(size_t{t.width} * 4 * t.height);
    shrink_pixels(src, row_pitch, t.width, t.height, t.scale, b.scaled.data(), t.width * 4);
    src = b.scaled.data();
    row_pitch = t.width * 4;
  }
  if (b.diag.frame_hash) frame_hash_readback(b.diag_state, src, t.width * 4, t.height, row_pitch);
  if (t.swizzle) {
    // Rows in the guest's pixel size, then into the texture's Morton order (pixels of the
    // texture outside the surface keep what guest memory holds).
    const uint64_t bytes = morton_bytes(t.swizzle, t.bpp);
    if (!surface_range_refused(t.address, bytes)) {
      b.narrow.resize(size_t{t.width} * t.bpp * t.height);
      for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) {
          uint32_t c;
          std::memcpy(&c, src + size_t{y} * row_pitch + x * 4, 4);
          const uint16_t v = narrow_565(c);
          std::memcpy(&b.narrow[(size_t{y} * t.width + x) * t.bpp], t.bpp == 4 ? static_cast<const void*>(&c) : &v, t.bpp);
        }
      b.morton.resize(size_t(bytes));
      std::memcpy(b.morton.data(), g2h(t.address), size_t(bytes));
      rows_to_morton(b.narrow.data(), t.width * t.bpp, t.width, t.height, t.bpp, t.swizzle, b.morton.data());
      copy_rows_to_guest(t.address, uint32_t(bytes), uint32_t(bytes), 1, b.morton.data(), uint32_t(bytes));
    }
  } else if (t.bpp == 4) {
    copy_rows_to_guest(t.address, t.pitch, t.width * 4, t.height, src, row_pitch);
  } else {
    b.narrow.resize(size_t{t.width} * 2 * t.height);
    for (uint32_t y = 0; y < t.height; ++y)
      for (uint32_t x = 0; x < t.width; ++x) {
        uint32_t c;
        std::memcpy(&c, src + size_t{y} * row_pitch + x * 4, 4);
        const uint16_t v = narrow_565(c);
        std::memcpy(&b.narrow[(size_t{y} * t.width + x) * 2], &v, 2);
      }
    copy_rows_to_guest(t.address, t.pitch, t.width * 2, t.height, b.narrow.data(), t.width * 2);
  }
  b.ctx->Unmap(t.staging, 0);
}

void drop_target(Backend& b, TargetSlot& t) {
  if (t.dirty) read_back(b, t);
  release_later(b.deferred, t.view);
  release_later(b.deferred, t.texture);
  release_later(b.deferred, t.staging);
  t = {};
}

TargetSlot* render_target_for(Backend& b, const DrawTarget& s) {
  if (!s.address || !s.width || !s.height || s.width > 8192 || s.height > 8192 || !s.pitch) return nullptr;
  const uint32_t wide = widescreen_extension(widescreen_setting(), s.width, s.height, s.aa_x, s.aa_y);
  const uint32_t scale = target_scale_for(render_scale_setting(), s.width + 2 * wide, s.height, TARGET_SIDE_MAX);
  TargetSlot* lru = &b.targets[0];
  for (TargetSlot& t : b.targets) {
    if (t.texture && t.address == s.address) {
      if (t.width == s.width && t.height == s.height && t.pitch == s.pitch && t.bpp == s.bytes_per_pixel &&
          t.scale == scale && t.wide == wide && t.swizzle == s.swizzle) {
        t.last_use = b.frame;
        t.aa_x = s.aa_x, t.aa_y = s.aa_y;
        if (t.stale) upload_guest_surface(b, t);
        return &t;
      }
      drop_target(b, t);  // the surface changed shape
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
  D3D11_TEXTURE2D_DESC td{(s.width + 2 * wide) * scale, s.height * scale, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0},
                          D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  if (FAILED(b.device->CreateTexture2D(&td, nullptr, &t.texture))) return nullptr;
  b.device->CreateRenderTargetView(t.texture, nullptr, &t.view);
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  b.device->CreateTexture2D(&td, nullptr, &t.staging);
  if (!t.view) {
    com_release(t.texture);
    com_release(t.staging);
    return nullptr;
  }
  t.address = s.address, t.width = s.width, t.height = s.height, t.pitch = s.pitch, t.bpp = s.bytes_per_pixel;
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
