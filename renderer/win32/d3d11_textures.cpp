// Textures: the cache of guest textures by identity and content, the texture pack's replacements.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

namespace d3d11_backend_detail {

// ---------------------------------------------------------------- textures

// The texture pack follows the video setting "hires" (bit 8 of the settings word); without a video
// port (a run without a display) the setting's default, on, holds.
bool texture_pack_enabled() {
  const PresentPort* v = ports().present;
  return v ? video_word::get(v->video_settings_word(), video_word::HIRES) != 0 : true;
}

// Stage `j`'s texels decoded by the executor's own fetch (the same formats, sizes and range rule
// as the CPU path; a texel it cannot fetch is white, as the CPU samples it), all six faces of a
// cube map when `as_cube` (square cube maps only), cached by identity and content hash.
// The quick hash of a texture's bytes (and its palette's) for the same-frame check.
uint64_t quick_texture_hash(const TextureStage& st, uint32_t bytes) {
  uint64_t h = sampled_hash(g2h(st.address), bytes);
  if (st.palette && guest_span_ok(st.palette, 1024)) h = hash_bytes(h, g2h(st.palette), 1024);
  return h;
}

// A render target at the texture's address and of its size, sampled as it is on the GPU (never
// decoded from guest memory, so its read-backs can wait for the schedule's turn): marked sampled
// in this frame and counted. Not the target the draw writes (`drawing`), whose pixels would feed
// the draw itself; that one, and a cube stage, go through guest memory. A target whose guest
// memory changed under it (a clear) takes those pixels first. The output merger lets go of the
// target before its view is bound (a view of a bound output would be unbound).
static ID3D11ShaderResourceView* target_as_texture(Backend& b, const StageDesc& s, uint32_t drawing) {
  for (TargetSlot& t : b.targets) {
    if (!t.texture || !t.source || t.address != s.address || t.width != s.width || t.height != s.height) continue;
    if (t.address == drawing) return nullptr;
    if (t.stale) {
      finish_pending_readback(b, t);
      upload_guest_surface(b, t);
    }
    ++b.rtsamples;
    t.sampled = b.frame + 1;
    b.ctx->OMSetRenderTargets(0, nullptr, nullptr);
    return t.source;
  }
  return nullptr;
}

ID3D11ShaderResourceView* lookup_texture(Backend& b, uint32_t j, const StageDesc& s, bool as_cube, uint32_t drawing) {
  const TextureStage& st = texture_stage(j);
  if (!st.valid || st.address != s.address || s.width == 0 || s.height == 0 || s.width > 4096 || s.height > 4096)
    return nullptr;
  const uint32_t cube = as_cube ? 1u : 0u, faces = as_cube ? 6u : 1u;
  if (cube && s.width != s.height) return nullptr;
  if (!cube)
    if (ID3D11ShaderResourceView* v = target_as_texture(b, s, drawing)) return v;
  // A texture drawn into since its last read-back: what was drawn reaches guest memory, which
  // the texture is decoded from, first.
  finish_readbacks_at(b, s.address);
  for (TargetSlot& t : b.targets)
    if (t.texture && t.dirty && t.address == s.address) read_back(b, t);
  const uint32_t face_bytes = texture_face_size_of(st);
  const uint64_t bytes = uint64_t{face_bytes} * faces;
  if (face_bytes == 0 || bytes > 0xFFFFFFFFu || !guest_span_ok(st.address, uint32_t(bytes))) {
    if (++b.bad_textures <= 20)
      log_line("[QVX DX11] bad texture skipped: offset %08X palette %08X %ux%u fmt %02X\n", s.address, st.palette,
               s.width, s.height, s.format);
    return nullptr;
  }
  TextureSlot* found = nullptr;
  for (TextureSlot& t : b.textures)
    if (t.texture && t.address == s.address && t.width == s.width && t.height == s.height && t.format == s.format &&
        t.pitch == s.pitch && t.cube == cube) {
      found = &t;
      break;
    }
  // The quick path: an entry checked in full in this frame whose sampled bytes are unchanged
  // (VEXLIN_GPU_TEXHASH "0" turns it off; VEXLIN_GPU_TEXHASH_VERIFY confirms each hit in full).
  // Texture dumps need every use's full hash.
  if (found && found->view && b.diag.tex_hash && !b.texdump.on && found->verified == b.frame + 1) {
    uint64_t quick;
    {
      CostTimer cost(b.hash_ns);
      quick = quick_texture_hash(st, uint32_t(bytes));
    }
    if (quick == found->sampled) {
      bool stale = false;
      if (b.diag.tex_hash_verify) {
        CostTimer cost(b.hash_ns);
        uint64_t full = content_hash(g2h(st.address), uint32_t(bytes));
        if (st.palette && guest_span_ok(st.palette, 1024)) full = hash_bytes(full, g2h(st.palette), 1024);
        stale = full != found->hash;
      }
      if (stale) {
        ++b.thstale;
        if (++b.stale_lines <= 40)
          log_line("[TEXV] stale f%u off=%08X %ux%u fmt=%02X\n", b.frame, s.address, s.width, s.height, s.format);
        found->verified = 0;
      } else {
        ++b.thfast;
        found->last_use = b.frame;
        if (!b.diag.no_tex_cache) return found->view;
      }
    } else {
      found->verified = 0;
    }
  }
  uint64_t hash = 0;
  {
    CostTimer cost(b.hash_ns);
    hash = content_hash(g2h(st.address), uint32_t(bytes));
    if (st.palette && guest_span_ok(st.palette, 1024)) hash = hash_bytes(hash, g2h(st.palette), 1024);
  }
  ++b.thfull;
  const size_t face_texels = size_t{s.width} * s.height;
  auto decode_face = [&](uint32_t f, uint32_t* out) {
    CostTimer cost(b.dec_ns);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x)
        if (!texel_fetch(j, f * face_bytes, int32_t(x), int32_t(y), &out[size_t{y} * s.width + x]))
          out[size_t{y} * s.width + x] = 0xFFFFFFFFu;
  };
  // Texture dumps see every use while the flag file exists, each content once.
  if (b.texdump.on && !cube && texdump_take(b.texdump, s.address, s.format, s.width, hash)) {
    b.dump_texels.resize(face_texels);
    decode_face(0, b.dump_texels.data());
    write_bytes_file(texdump_path(b.texdump, s.address, st.palette, s.format, s.width, s.height, hash),
                     bmp_top_down_32_sized(reinterpret_cast<const uint8_t*>(b.dump_texels.data()), int32_t(s.width),
                                           int32_t(s.height)));
  }
  TextureSlot* lru = &b.textures[0];
  uint32_t rewrites = 0;
  for (TextureSlot& t : b.textures) {
    if (&t == found) {
      // VEXLIN_GPU_NOTEXCACHE: cached content is never reused.
      if (t.hash == hash && !b.diag.no_tex_cache) {
        t.last_use = b.frame;
        t.sampled = quick_texture_hash(st, uint32_t(bytes));
        t.verified = b.frame + 1;
        return t.view;
      }
      rewrites = t.rewrites + 1;
      lru = &t;
      break;
    }
    if (!t.texture || t.last_use < lru->last_use) lru = &t;
  }
  TextureSlot& t = *lru;
  release_later(b.deferred, t.view);
  release_later(b.deferred, t.texture);
  t = {};
  t.rewrites = rewrites;
  b.texels.resize(face_texels * faces);
  D3D11_SUBRESOURCE_DATA init[6]{};
  for (uint32_t f = 0; f < faces; ++f) {
    uint32_t* out = &b.texels[face_texels * f];
    decode_face(f, out);
    init[f] = {out, s.width * 4, 0};
  }
  ++b.texdecodes;
  if (b.diag.tex_mean || b.diag.tex_log) {
    const bool palettised = s.format == 0x0B && st.palette && guest_span_ok(st.palette, 1024);
    const uint32_t* palette = palettised ? reinterpret_cast<const uint32_t*>(g2h(st.palette)) : nullptr;
    texture_logs(b.diag, b.diag_state, b.frame, s, b.texels.data(), hash, palette,
                 palettised ? content_hash(palette, 1024) : 0);
  }
  const uint64_t sampled = quick_texture_hash(st, uint32_t(bytes));
  // A replacement from the texture pack (video setting "hires", bit 8 of the settings word) for
  // textures that are not rewritten all the time.
  PackTexture pack{};
  if (!cube && texture_pack_enabled() && t.rewrites < 64 && scan_texture_pack() > 0 &&
      load_pack_texture(b.device, b.ctx, b.texels.data(), s.width, s.height, &pack)) {
    t.texture = pack.texture, t.view = pack.view, t.from_pack = true;
    t.address = s.address, t.width = s.width, t.height = s.height, t.pitch = s.pitch, t.format = s.format;
    t.cube = 0, t.hash = hash, t.last_use = b.frame;
    t.sampled = sampled, t.verified = b.frame + 1;
    return t.view;
  }
  D3D11_TEXTURE2D_DESC td{s.width, s.height, 1, faces, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                          D3D11_BIND_SHADER_RESOURCE, 0, cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u};
  CostTimer creation(b.crt_ns);
  if (b.diag.flush_tex) b.ctx->Flush();  // VEXLIN_GPU_FLUSH_TEX: before and after every upload
  if (FAILED(b.device->CreateTexture2D(&td, init, &t.texture))) {
    log_line("[QVX DX11] CreateTexture2D failed %ux%u fmt=%02X\n", s.width, s.height, s.format);
    return nullptr;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  if (cube) {
    vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    vd.TextureCube.MipLevels = 1;
  } else {
    vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    vd.Texture2D.MipLevels = 1;
  }
  if (FAILED(b.device->CreateShaderResourceView(t.texture, &vd, &t.view))) {
    com_release(t.texture);
    return nullptr;
  }
  if (b.diag.flush_tex) b.ctx->Flush();
  t.address = s.address, t.width = s.width, t.height = s.height, t.pitch = s.pitch, t.format = s.format;
  t.cube = cube, t.hash = hash, t.last_use = b.frame;
  t.sampled = sampled, t.verified = b.frame + 1;
  return t.view;
}

}  // namespace d3d11_backend_detail
#endif
