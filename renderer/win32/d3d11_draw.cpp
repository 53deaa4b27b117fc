// Draws: the batch's triangles, its constants and vertex rings, the combiner pixel shaders, the output binding and the draw's diagnostics.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

namespace d3d11_backend_detail {

// ---------------------------------------------------------------- draw

bool is_front_facing(float area, uint32_t front_face) { return front_face == 0x901 ? area < 0 : area > 0; }

// Keeps the visible triangles of the batch in the scratch buffer; returns their vertex count.
uint32_t select_triangles(Backend& b, const GpuDrawBatch& batch, uint32_t first, uint32_t count) {
  const RenderState& s = *batch.state;
  const GpuVertex* v = batch.vertices + first;
  const bool cull = b.switches.cull_allowed && s.cull_enable != 0;
  uint32_t kept = 0, parity = 0;
  for (uint32_t i = 0; i + 2 < count; i += 3) {
    parity = (i >= 3 && std::memcmp(&v[i], &v[i - 2], sizeof(GpuVertex)) == 0 &&
              std::memcmp(&v[i + 1], &v[i - 1], sizeof(GpuVertex)) == 0)
                 ? parity ^ 1u
                 : 0u;
    const GpuVertex &a = v[i], &c1 = v[i + 1], &c2 = v[i + 2];
    if (!(a.rhw > 0) || !(c1.rhw > 0) || !(c2.rhw > 0)) continue;
    const float area = (c1.x - a.x) * (c2.y - a.y) - (c2.x - a.x) * (c1.y - a.y);
    if (area == 0 || !std::isfinite(area)) continue;
    if (cull) {
      const bool front = is_front_facing(parity ? -area : area, s.front_face);
      const bool keep = s.cull_face == 0x405 ? front : s.cull_face == 0x404 ? !front : s.cull_face != 0x408;
      if (!keep) {
        ++b.culled;
        continue;
      }
    }
    std::memcpy(&b.scratch[kept], &v[i], 3 * sizeof(GpuVertex));
    kept += 3;
  }
  return kept;
}

// Writes `bytes` from `src` into the ring buffer at the current offset (a discarding map when
// the buffer is entered at offset 0).
bool buffer_write(Backend& b, ID3D11Buffer* buf, uint32_t offset, const void* src, uint32_t bytes) {
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(buf, 0, offset ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  std::memcpy(static_cast<uint8_t*>(m.pData) + offset, src, bytes);
  b.ctx->Unmap(buf, 0);
  return true;
}
bool ring_write(Backend& b, ID3D11Buffer* buf, const void* src, uint32_t bytes) {
  return buffer_write(b, buf, b.vertex_offset, src, bytes);
}

// Fills the next constant buffer of a ring with `bytes` from `src`; null when the map fails.
ID3D11Buffer* constants(Backend& b, ID3D11Buffer* const* ring, const void* src, uint32_t bytes) {
  ID3D11Buffer* cb = ring[b.constant_counter % CONSTANT_RING];
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return nullptr;
  std::memcpy(m.pData, src, bytes);
  b.ctx->Unmap(cb, 0);
  return cb;
}

StageDesc default_stage() {
  StageDesc d{};
  d.address_u = d.address_v = 3;
  return d;
}

// The variant's pixel shader, compiled at its first use; null when it does not compile.
ID3D11PixelShader* combiner_pixel_shader(Backend& b, const RcVariantKey& key) {
  const int found = rc_variant_find(b.variants, key);
  if (found >= 0) return static_cast<ID3D11PixelShader*>(b.variants.shaders[found]);
  const std::string text = b.kill_define + rc_pixel_shader_hlsl(key);
  std::vector<uint8_t> code;
  const ShaderSource src{text.c_str(), text.size(), "qvx_rc", "ps_rc", "ps_4_0", 0, 0, false};
  std::string error;
  if (compile_shader_cached(shader_cache(), b.kill_compiler, src, code, error) < 0 || code.empty()) {
    log_line("[QVX DX11] rc ps: %s", error.empty() ? "?" : error.c_str());
    return nullptr;
  }
  ID3D11PixelShader* ps = nullptr;
  if (FAILED(b.device->CreatePixelShader(code.data(), code.size(), nullptr, &ps))) return nullptr;
  uint32_t slot = 0;
  release_later(b.deferred, rc_variant_claim(b.variants, key, &slot));
  b.variants.shaders[slot] = ps;
  CombinerBlock block;
  std::memcpy(block.words, key.words, sizeof block.words);
  log_line("[QVX DX11] compiled combiner variant %u (%u stages)", b.variants.compiled, rc_stage_count(block));
  return ps;
}


// The widened render target that a stage's texture is (same address and size), or null: such a
// target is sampled whole, its widened width over the texture's width (as guest memory keeps it,
// squeezed into the surface's).
const TargetSlot* wide_target_of(const Backend& b, const StageDesc& st) {
  for (const TargetSlot& t : b.targets)
    if (t.texture && t.wide && t.address == st.address && t.width == st.width && t.height == st.height) return &t;
  return nullptr;
}

// Binds the pixel side of the combiner pipeline for the batch (pixel shader, stage textures and
// samplers, both constant buffers) and hands out the draw constants for the vertex shader; false
// when it cannot.
bool bind_combiner_pixel_side(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                              float clip_z, bool near_clip, ID3D11Buffer** draw_constants) {
  uint32_t cube_mask = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if (((batch.stage_valid >> j) & 1) && texture_stage(j).cube) cube_mask |= 1u << j;
  // The stage-1 rule (forced by VEXLIN_GPU_RC1SKIP) over the block as this draw uses it; the
  // coordinate sets are judged over every vertex of the batch (a program batch says itself).
  CombinerBlock block = *batch.combiners;
  const GpuVshBatch& pb = gpu_vsh_published();
  const bool t0_zero = batch.vertices ? batch_texcoords_zero(batch.vertices, batch.vertex_count, 0) : pb.t0_zero != 0;
  const bool t1_zero = batch.vertices ? batch_texcoords_zero(batch.vertices, batch.vertex_count, 1) : pb.t1_zero != 0;
  rc_stage1_rule(block, b.diag.rc1_skip, t0_zero, t1_zero, batch.vertex_count, b.stage1_messages);
  const RcVariantKey key = rc_variant_key(block, cube_mask);
  ID3D11PixelShader* ps = combiner_pixel_shader(b, key);
  if (!ps) return false;
  ID3D11ShaderResourceView* views[4];
  ID3D11SamplerState* samplers[4];
  float uvs[4][4];
  const StageDesc fallback = default_stage();
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t mode = (block.words[RC_STAGE_PROGRAM] >> (5 * j)) & 31;
    const bool sampled = mode >= 1 && mode <= 3 && ((batch.stage_valid >> j) & 1) && batch.stages;
    ID3D11ShaderResourceView* v = sampled ? lookup_texture(b, j, batch.stages[j], (key.cube_mask >> j) & 1, ts.target.address) : nullptr;
    const bool linear = v && texture_format_is_linear(batch.stages[j].format);
    uvs[j][0] = linear ? 1.0f / float(batch.stages[j].width) : 1.0f;
    uvs[j][1] = linear ? 1.0f / float(batch.stages[j].height) : 1.0f;
    uvs[j][2] = v && !b.diag.white_tex ? 1.0f : 0.0f;  // VEXLIN_GPU_WHITETEX: every stage reads white
    uvs[j][3] = 0.0f;
    views[j] = v ? v : b.white;
    samplers[j] = sampler_for(b, v ? batch.stages[j] : fallback);
  }
  // A cube stage without its cube view would bind a flat texture to a cube slot: no combiner draw.
  for (uint32_t j = 0; j < 4; ++j)
    if (((key.cube_mask >> j) & 1) && views[j] == b.white) return false;
  // Widescreen: a full-width pass whose textures are all widened targets fills the widened width;
  // any other draw is squeezed into the centre, and widened targets are sampled through theirs.
  const TargetSlot* stage_target[4] = {};
  bool all_targets = true;
  for (uint32_t j = 0; j < 4; ++j) {
    if (views[j] == b.white) continue;
    stage_target[j] = wide_target_of(b, batch.stages[j]);
    all_targets = all_targets && stage_target[j];
  }
  const float squeeze = widescreen_squeeze(wd.rt.width, wd.rt.wide, wd.full_width && all_targets);
  for (uint32_t j = 0; j < 4; ++j) {
    const TargetSlot* t = stage_target[j];
    const WidescreenUv uv = widescreen_uv(t != nullptr, t ? t->width : 0, t ? t->wide : 0, squeeze);
    uvs[j][0] *= uv.scale;
    uvs[j][3] = uv.offset;
  }
  RcConstants rc;
  pack_rc_constants(block, batch.fog_colour, uvs, surface_view().clip_plane_mode, rc);
  RcDrawInputs in{};
  in.surface_width = float(ts.target.width);
  in.surface_height = float(ts.target.height);
  in.stage0_textured = views[0] != b.white;
  if (b.frame >= GPU_DEBUG_FROM_FRAME) {  // VEXLIN_GPU_NOATEST and VEXLIN_GPU_RCDBG
    in.alpha_test_off = b.diag.no_atest;
    in.dbg = b.diag.rc_debug;
  }
  in.wsq = squeeze;
  in.clip_z = clip_z;
  in.near_clip = near_clip;
  RcDrawConstants dc;
  pack_rc_draw_constants(*batch.state, in, dc);
  ID3D11Buffer* cb = constants(b, b.constant_ring, &dc, sizeof dc);
  ID3D11Buffer* rcb = constants(b, b.rc_ring, &rc, sizeof rc);
  ++b.constant_counter;
  if (!cb || !rcb) return false;
  b.ctx->PSSetShader(ps, nullptr, 0);
  b.ctx->PSSetConstantBuffers(0, 1, &cb);
  b.ctx->PSSetConstantBuffers(1, 1, &rcb);
  b.ctx->PSSetShaderResources(0, 4, views);
  b.ctx->PSSetSamplers(0, 4, samplers);
  *draw_constants = cb;
  return true;
}

// Binds the combiner pipeline for the batch (shaders, stage textures and samplers, both
// constant buffers, the two-stream layout); false when it cannot, and the basic pipeline draws.
// A clip vertex shader `vs` draws vertices that arrive unclipped, with the near plane at `clip_z`.
bool bind_combiner_pipeline(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                            ID3D11Buffer* vb, ID3D11Buffer* xb, ID3D11VertexShader* vs, float clip_z,
                            bool near_clip) {
  ID3D11Buffer* cb = nullptr;
  if (!bind_combiner_pixel_side(b, ts, batch, wd, clip_z, near_clip, &cb)) return false;
  b.ctx->IASetInputLayout(b.layout_rc);
  ID3D11Buffer* streams[2] = {vb, xb};
  const UINT strides[2] = {sizeof(GpuVertex), sizeof(CombinerExtras)}, offsets[2] = {0, 0};
  b.ctx->IASetVertexBuffers(0, 2, streams, strides, offsets);
  b.ctx->VSSetShader(vs ? vs : b.vs_rc, nullptr, 0);
  b.ctx->VSSetConstantBuffers(0, 1, &cb);
  return true;
}

// Binds the basic pipeline: stage 0's texture (or white), the alpha test in the pixel shader.
bool bind_basic_pipeline(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const WideDraw& wd,
                         ID3D11Buffer* vb, ID3D11VertexShader* vs, float clip_z, bool near_clip,
                         BasicDrawConstants* used, ID3D11ShaderResourceView** bound_view) {
  ID3D11ShaderResourceView* view = batch.texture ? lookup_texture(b, 0, *batch.texture, false, ts.target.address) : nullptr;
  ID3D11SamplerState* smp = sampler_for(b, view ? *batch.texture : default_stage());
  BasicDrawInputs in{};
  in.surface_width = float(ts.target.width);
  in.surface_height = float(ts.target.height);
  in.textured = view != nullptr;
  in.use = view ? batch.texture->use : 3;
  in.format_has_alpha = true;
  if (view) in.tex_width = float(batch.texture->width), in.tex_height = float(batch.texture->height);
  // Widescreen: only untextured full-width passes, or those drawing a widened target, fill the
  // widened width; a widened target is sampled through its centre while the draw is squeezed.
  const TargetSlot* tex_target = view ? wide_target_of(b, *batch.texture) : nullptr;
  in.wsq = widescreen_squeeze(wd.rt.width, wd.rt.wide, wd.full_width && (!view || tex_target));
  const WidescreenUv uv =
      widescreen_uv(tex_target != nullptr, tex_target ? tex_target->width : 0, tex_target ? tex_target->wide : 0, in.wsq);
  if (uv.scale != 1.0f) in.uofs = uv.offset, in.tex_width /= uv.scale;
  in.clip_z = clip_z;
  in.near_clip = near_clip;
  BasicDrawConstants c;
  pack_basic_draw_constants(*batch.state, in, c);
  if (used) *used = c;
  if (bound_view) *bound_view = view;
  ID3D11Buffer* cb = constants(b, b.constant_ring, &c, sizeof c);
  ++b.constant_counter;
  if (!cb) return false;
  b.ctx->IASetInputLayout(b.layout);
  const UINT stride = sizeof(GpuVertex), offset = 0;
  b.ctx->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
  b.ctx->VSSetShader(vs ? vs : b.vs, nullptr, 0);
  b.ctx->PSSetShader(b.ps, nullptr, 0);
  b.ctx->VSSetConstantBuffers(0, 1, &cb);
  b.ctx->PSSetConstantBuffers(0, 1, &cb);
  ID3D11ShaderResourceView* srv = view ? view : b.white;
  b.ctx->PSSetShaderResources(0, 1, &srv);
  b.ctx->PSSetSamplers(0, 1, &smp);
  return true;
}

// The output merger of a draw: the target and its depth buffer, the blend state with the blend
// colour as its factor, the depth-stencil state with the stencil reference.
void bind_output(Backend& b, const RenderState& s, TargetSlot& rt, DepthSlot* depth) {
  // VEXLIN_GPU_NODEPTH (and the forced basic draws of VEXLIN_GPU_FORCEWHITE) from frame 450 on.
  if (b.frame >= GPU_DEBUG_FROM_FRAME && (b.diag.no_depth || b.diag.force_white)) depth = nullptr;
  const float factor[4] = {float((s.blend_colour >> 16) & 0xFF) / 255.0f, float((s.blend_colour >> 8) & 0xFF) / 255.0f,
                           float(s.blend_colour & 0xFF) / 255.0f, float(s.blend_colour >> 24) / 255.0f};
  b.ctx->OMSetRenderTargets(1, &rt.view, depth ? depth->view : nullptr);
  b.ctx->OMSetBlendState(blend_state_for(b, s, rt.swizzle != 0), factor, 0xFFFFFFFFu);
  b.ctx->OMSetDepthStencilState(depth_stencil_state_for(b, s, depth != nullptr), s.stencil_ref & 0xFF);
}

// The draw's viewport over the whole target and its scissor at the clip box, both in the target's
// own pixels (the guest's times the render scale).
void set_target_area(Backend& b, const TargetSlot& rt, const TargetAndState& ts, const D3D11_RECT& clip) {
  const TargetRect r = widescreen_box(clip.left, clip.top, clip.right, clip.bottom, rt.width, rt.wide, rt.scale);
  const D3D11_RECT scaled{r.left, r.top, r.right, r.bottom};
  b.ctx->RSSetScissorRects(1, &scaled);
  const float s = float(rt.scale), origin = s * b.diag.pixel_offset;  // VEXLIN_GPU_PIXOFS
  const D3D11_VIEWPORT vp{origin, origin, float(ts.target.width + 2 * rt.wide) * s, float(ts.target.height) * s, 0.0f,
                          1.0f};
  b.ctx->RSSetViewports(1, &vp);
}

// The draw-time diagnostics of a batch (trace lines, the frame hash).
void draw_diagnostics(Backend& b, const DrawTarget& target, const GpuDrawBatch& batch) {
  trace_draw(b.diag, b.diag_state, b.frame, target, batch);
  if (!b.diag.frame_hash) return;
  uint64_t texture_hash = 0;
  if (batch.texture) {
    const TextureStage& st = texture_stage(0);
    const uint32_t bytes = texture_face_size_of(st);
    if (st.valid && bytes && guest_span_ok(st.address, bytes)) texture_hash = content_hash(g2h(st.address), bytes);
  }
  frame_hash_draw(b.diag_state, batch, texture_hash);
}

// Whether the draw cap (VEXLIN_GPU_DRAWCAP) lets this draw through.
bool draw_admitted(Backend& b) {
  if (b.diag.draw_cap.step == 0) return true;
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ms = ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
  return draw_cap_admits(b.diag, b.diag_state, b.frame, ms);
}

// Whether the combiner pipeline may draw: from frame 450 on VEXLIN_GPU_FORCEWHITE sends such
// draws through the basic pipeline.
bool combiner_allowed(const Backend& b) { return !(b.frame >= GPU_DEBUG_FROM_FRAME && b.diag.force_white); }

// What follows a draw: its log lines, and the context flush of VEXLIN_GPU_FLUSH.
void after_draw(Backend& b, const DrawTarget& target, const GpuDrawBatch& batch, uint32_t kept, bool combiner_used) {
  if (b.diag.draw_log.on || b.diag.miss_diff) draw_log(b.diag, b.diag_state, {b.frame, &target, &batch, kept, combiner_used});
  const bool textured = batch.texture != nullptr;
  if (flush_after_draw(b.diag.flush_mode, combiner_used, textured, textured ? batch.texture->format : 0,
                       textured ? batch.texture->width : 0))
    b.ctx->Flush();
}

// The text-draw probe's look at a draw (one of the diagnostics): what its texture holds (the first
// 8 distinct textures) and what it rendered over the box of its first six vertices.
void texture_probe(Backend& b, TargetSlot& rt, ID3D11ShaderResourceView* view, const GpuDrawBatch& batch) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (uint32_t i = 0; i < batch.vertex_count && i < 6; ++i) {
    const float x = batch.vertices[i].x, y = batch.vertices[i].y;
    if (!(std::fabs(x) < 2.0e9f) || !(std::fabs(y) < 2.0e9f)) continue;
    x0 = std::min<int64_t>(x0, int64_t(x)), y0 = std::min<int64_t>(y0, int64_t(y));
    x1 = std::max<int64_t>(x1, int64_t(x)), y1 = std::max<int64_t>(y1, int64_t(y));
  }
  if (x0 > x1) return;
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  // A staging copy of a texture, handed to `read` while mapped.
  const auto with_copy = [&](ID3D11Texture2D* tex, auto read) {
    D3D11_TEXTURE2D_DESC d{};
    tex->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING, d.BindFlags = 0, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ, d.MiscFlags = 0;
    d.MipLevels = 1, d.ArraySize = 1;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(b.device->CreateTexture2D(&d, nullptr, &staging))) return;
    b.ctx->CopySubresourceRegion(staging, 0, 0, 0, 0, tex, 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE m{};
    if (SUCCEEDED(b.ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
      read(d, m);
      b.ctx->Unmap(staging, 0);
    }
    staging->Release();
  };
  if (view && view != b.white && std::find(b.probed.begin(), b.probed.end(), view) == b.probed.end() &&
      b.probed.size() < 8) {
    b.probed.push_back(view);
    ID3D11Resource* res = nullptr;
    view->GetResource(&res);
    ID3D11Texture2D* tex = nullptr;
    if (res && SUCCEEDED(res->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex)))) {
      with_copy(tex, [&](const D3D11_TEXTURE2D_DESC& d, const D3D11_MAPPED_SUBRESOURCE& m) {
        uint64_t alpha0 = 0, white = 0, n = uint64_t{d.Width} * d.Height;
        for (uint32_t y = 0; y < d.Height; ++y)
          for (uint32_t x = 0; x < d.Width; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(m.pData) + size_t{y} * m.RowPitch + x * 4, 4);
            alpha0 += v < 0x01000000u, white += v == 0xFFFFFFFFu;
          }
        n = n ? n : 1;
        log_line("[TEXPROBE] gpu texture copy %ux%u fmt=%u: alpha0=%u%% white=%u%% shaded=%u%%\n", d.Width, d.Height,
                 unsigned(d.Format), unsigned(alpha0 * 100 / n), unsigned(white * 100 / n),
                 unsigned((n - alpha0 - white) * 100 / n));
      });
      tex->Release();
    }
    if (res) res->Release();
  }
  with_copy(rt.texture, [&](const D3D11_TEXTURE2D_DESC& d, const D3D11_MAPPED_SUBRESOURCE& m) {
    const int64_t s = rt.scale, right = std::min<int64_t>((x1 + 1) * s, d.Width), bottom = std::min<int64_t>((y1 + 1) * s, d.Height);
    uint32_t px = 0, white = 0, zero = 0, first[4] = {};
    for (int64_t y = y0 * s; y < bottom; ++y)
      for (int64_t x = x0 * s; x < right; ++x) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch + size_t(x) * 4, 4);
        if (px < 4) first[px] = v;
        ++px;
        white += (v & 0xFFFFFF) == 0xFFFFFF, zero += v == 0;
      }
    log_line("[TEXPROBE] rendered rect (%d,%d)-(%d,%d): %u px, white=%u (%u%%) zero=%u first=%08X %08X %08X %08X\n",
             int(x0), int(y0), int(x1), int(y1), px, white, px ? white * 100 / px : 0, zero, first[0], first[1], first[2],
             first[3]);
  });
}

void draw_part(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, uint32_t first, uint32_t count,
               TargetSlot& rt, DepthSlot* depth, const D3D11_RECT& clip) {
  const uint32_t kept = select_triangles(b, batch, first, count);
  if (kept == 0 || !draw_admitted(b)) return;
  const uint32_t bytes = kept * sizeof(GpuVertex);
  if (b.vertex_offset + bytes > VERTEX_RING_BYTES) {
    b.ring_index = (b.ring_index + 1) % RING_BUFFERS;
    b.vertex_offset = 0;
  }
  // Combiner batches carry a second stream at the same offsets of the extras ring.
  const bool combiner = batch.combiners && b.vs_rc && combiner_allowed(b);
  if (combiner)
    for (uint32_t i = 0; i < kept; ++i) prepare_combiner_vertex(b.scratch[i], &b.extras[i], b.diag.force_v0);
  ID3D11Buffer* vb = b.vertex_ring[b.ring_index];
  ID3D11Buffer* xb = combiner ? b.extras_ring[b.ring_index] : nullptr;
  if (!ring_write(b, vb, b.scratch.data(), bytes)) return;
  if (xb && !ring_write(b, xb, b.extras.data(), bytes)) return;

  const RenderState& s = *batch.state;
  const WideDraw wd{rt, rt.wide && full_width_quad(batch.vertices, batch.vertex_count, rt.width)};
  const bool combiner_used = combiner && bind_combiner_pipeline(b, ts, batch, wd, vb, xb);
  BasicDrawConstants basic{};
  ID3D11ShaderResourceView* view = nullptr;
  if (!combiner_used && !bind_basic_pipeline(b, ts, batch, wd, vb, nullptr, 0.0f, false, &basic, &view)) return;
  bind_output(b, s, rt, depth);
  b.ctx->RSSetState(b.raster_scissor);
  set_target_area(b, rt, ts, clip);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->Draw(kept, b.vertex_offset / sizeof(GpuVertex));
  b.vertex_offset += bytes;
  ++b.draws;
  b.tris += kept / 3;
  rt.dirty = true;
  after_draw(b, ts.target, batch, kept, combiner_used);
  if (b.diag.text_draw && !combiner_used &&
      text_draw_log(b.diag, b.diag_state, {b.frame, &ts.target, &batch, kept, false},
                    {basic.pad, basic.aref, basic.afunc, basic.textured != 0, view == nullptr}))
    texture_probe(b, rt, view, batch);
}

// The draw's target as the back end keeps it: the surface from its origin to the far corner of
// the clip box (positions are surface pixels from the origin), and the clip box itself, which
// the draw is cut to as the CPU rasteriser cuts its writes.
TargetAndState extent_of(const TargetAndState& ts, D3D11_RECT* clip) {
  const SurfaceView ns = surface_view();
  const uint32_t x = ns.surface_x <= 8192 ? ns.surface_x : 8192, y = ns.surface_y <= 8192 ? ns.surface_y : 8192;
  TargetAndState ext = ts;
  ext.target.width = ts.target.width + x;
  ext.target.height = ts.target.height + y;
  if (clip) {
    *clip = {LONG(x), LONG(y), LONG(ext.target.width), LONG(ext.target.height)};
    // A surface drawn in bands: its draws stay inside the band's rows.
    const RowSpan rows = band_rows(be().band, ts.target.address, clip->top, clip->bottom);
    clip->top = LONG(rows.top);
    clip->bottom = LONG(rows.bottom);
  }
  return ext;
}

}  // namespace d3d11_backend_detail
#endif
