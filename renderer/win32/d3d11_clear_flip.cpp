// Clears (whole targets and rectangles) and the flip: read-backs, diagnostics, the frame hash and the statistics report.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

namespace d3d11_backend_detail {

// ---------------------------------------------------------------- clear and flip

// The rectangle clear of a widened target: a scissored triangle over the target that writes the
// colour into the masked channels ("cl" pixel shader, a vertex shader that makes the triangle from
// the vertex index alone).
constexpr char kClearHlsl[] = R"(
cbuffer C : register(b0) { float4 col; };
float4 vs(uint id : SV_VertexID) : SV_Position {
  float x = float((id << 1) & 2);
  float y = float(id & 2);
  return float4(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.0, 1.0);
}
float4 ps(float4 p : SV_Position) : SV_Target { return col; }
)";

bool clear_rect_draw(Backend& b, TargetSlot& t, uint32_t mask, const float colour[4], const TargetRect& r) {
  if (!b.clear_tried) {
    b.clear_tried = true;
    std::vector<uint8_t> code;
    const std::string text(kClearHlsl);
    const ShaderSource vs{text.c_str(), text.size(), "cl", "vs", "vs_4_0", 0, 0, false};
    const ShaderSource ps{text.c_str(), text.size(), "cl", "ps", "ps_4_0", 0, 0, false};
    std::string error;
    if (compile_shader_cached(shader_cache(), &hlsl_compile, vs, code, error) >= 0 && !code.empty())
      b.device->CreateVertexShader(code.data(), code.size(), nullptr, &b.clear_vs);
    code.clear();
    if (compile_shader_cached(shader_cache(), &hlsl_compile, ps, code, error) >= 0 && !code.empty())
      b.device->CreatePixelShader(code.data(), code.size(), nullptr, &b.clear_ps);
    if (!b.clear_vs || !b.clear_ps) log_line("[QVX DX11] cl: %s", error.empty() ? "?" : error.c_str());
    D3D11_BUFFER_DESC cb{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    b.device->CreateBuffer(&cb, nullptr, &b.clear_cb);
  }
  ID3D11BlendState*& blend = b.clear_blend[mask & 0xF];
  if (!blend) {
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0].SrcBlend = bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    bd.RenderTarget[0].DestBlend = bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    bd.RenderTarget[0].BlendOp = bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    bd.RenderTarget[0].RenderTargetWriteMask = UINT8(mask & 0xF);
    b.device->CreateBlendState(&bd, &blend);
  }
  if (!b.clear_vs || !b.clear_ps || !b.clear_cb || !blend) return false;
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(b.clear_cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  std::memcpy(m.pData, colour, 16);
  b.ctx->Unmap(b.clear_cb, 0);
  ID3D11ShaderResourceView* none = nullptr;
  b.ctx->PSSetShaderResources(0, 1, &none);
  b.ctx->OMSetRenderTargets(1, &t.view, nullptr);
  b.ctx->OMSetBlendState(blend, nullptr, 0xFFFFFFFFu);
  b.ctx->OMSetDepthStencilState(nullptr, 0);
  b.ctx->RSSetState(b.raster_scissor);
  const D3D11_VIEWPORT vp{0.0f, 0.0f, float((t.width + 2 * t.wide) * t.scale), float(t.height * t.scale), 0.0f, 1.0f};
  b.ctx->RSSetViewports(1, &vp);
  const D3D11_RECT scissor{r.left, r.top, r.right, r.bottom};
  b.ctx->RSSetScissorRects(1, &scissor);
  b.ctx->IASetInputLayout(nullptr);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->VSSetShader(b.clear_vs, nullptr, 0);
  b.ctx->PSSetShader(b.clear_ps, nullptr, 0);
  b.ctx->PSSetConstantBuffers(0, 1, &b.clear_cb);
  b.ctx->Draw(3, 0);
  b.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  return true;
}

// A colour clear of a widened target (of any target with VEXLIN_GPU_CLEARFULL) on the GPU,
// margins included: the clear rectangle of the
// executor's state as widescreen_clear_rect places it; the whole target at once when it covers
// all of it with every channel, else a rectangle clear (a whole-target clear if that fails).
void clear_wide_target(Backend& b, TargetSlot& t, uint32_t flags, uint32_t colour) {
  const SurfaceView ns = surface_view();
  const TargetRect r = widescreen_clear_rect(ns.clear_rect_flags == 3, ns.clear_rect_h & 0xFFFF, ns.clear_rect_h >> 16,
                                             ns.clear_rect_v & 0xFFFF, ns.clear_rect_v >> 16, t.aa_x, t.aa_y, t.width,
                                             t.height, t.wide, t.scale);
  const float c[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                      float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
  const uint32_t mask = (flags >> 4) & 0xF;
  const bool whole = r.left == 0 && r.top == 0 && r.right == int32_t((t.width + 2 * t.wide) * t.scale) &&
                     r.bottom == int32_t(t.height * t.scale);
  // VEXLIN_GPU_CLEARFULL: the whole target, whatever the rectangle and the channels.
  if (!b.diag.clear_full && (mask != 0xF || !whole)) {
    ++b.clear_partial;
    if (clear_rect_draw(b, t, mask, c, r)) return;
  }
  b.ctx->ClearRenderTargetView(t.view, c);
}

uint32_t d3d_clear(const TargetAndState* ts, uint32_t flags, uint32_t colour, uint32_t zstencil) {
  // The guest surface is cleared by the executor's own clear (clip box, clear rectangle and
  // swizzled layouts as on the CPU path); the render target takes the result before its next draw,
  // except a widened one, which is cleared on the GPU as well (guest memory has no margins).
  const bool up = ts && backend_init();
  const StageScope stage(1);
  CostTimer cost(be().clear_ns);
  if (up) trace_clear(be().diag, be().diag_state, be().frame, ts->target, flags, colour, zstencil);
  // Pixels drawn since the last read-back reach guest memory first: the clear may cover only
  // part of the surface, and the target is refilled from guest memory afterwards.
  // Copies still on their way land first too, or they would land over the clear.
  if (up && (flags & 0xF0))
    for (TargetSlot& t : be().targets)
      if (t.texture && t.address == ts->target.address) {
        finish_pending_readback(be(), t);
        if (t.dirty) read_back(be(), t);
      }
  const uint32_t r = cpu_clear_surface(flags);
  if (!up) return r;
  Backend& b = be();
  for (TargetSlot& t : b.targets)
    if (t.texture && t.address == ts->target.address && (flags & 0xF0)) {
      ++b.clears;
      t.dirty = false;  // guest memory holds the truth now
      if (t.wide || b.diag.clear_full) {
        clear_wide_target(b, t, flags, colour);
        t.dirty = b.diag.clear_full;  // VEXLIN_GPU_CLEARFULL: the whole clear reaches guest memory
      } else {
        t.stale = true;
      }
    }
  if ((flags & 0x03) && ts->state.zeta_address) {
    const TargetAndState ext = extent_of(*ts, nullptr);
    DepthSlot* d = depth_buffer_for(b, ext.state.zeta_address, ext.target);
    if (d) {
      const UINT what = ((flags & 1) ? UINT(D3D11_CLEAR_DEPTH) : 0u) | ((flags & 2) ? UINT(D3D11_CLEAR_STENCIL) : 0u);
      b.ctx->ClearDepthStencilView(d->view, what, float(zstencil >> 8) / 16777215.0f, UINT8(zstencil & 0xFF));
    }
  }
  return r;
}

// The flip's diagnostics: the frame-gap line (VEXLIN_QVX_HITCH_LOG) with the back end's counters
// and the texture-dump flag file (VEXLIN_GPU_TEXDUMP, VEXLIN_FB_DUMP_FLIPS).
void flip_diagnostics(Backend& b) {
  const uint64_t now = plat::clock_ns();
  if (b.last_flip_ns) {
    const auto us = [](uint64_t ns) { return uint32_t(ns / 1000); };
    const Nv2aStatsState& gpu = nv2a_stats();
    RendererCounters c{};
    c.draws = b.draws, c.texdec = b.texdecodes, c.rb = b.readbacks, c.shaders = b.shaders;
    c.dec_us = us(b.dec_ns), c.crt_us = us(b.crt_ns), c.hash_us = us(b.hash_ns), c.sh_us = us(b.sh_ns);
    c.rb_us = us(b.rb_ns), c.draw_us = us(b.draw_ns), c.clear_us = us(b.clear_ns), c.flip_us = us(b.flip_ns);
    // The walker's time stands for both the scan and the batches it runs; the executor keeps no
    // separate batch time.
    c.scan_ms = double(gpu.walk_ns.load()) / 1e6;
    c.fence_wait_ms = double(gpu.fence_wait_us.load()) / 1e3;
    c.pace_ms = double(pacing_state().pace_us) / 1e3;
    hitch_log(b.hitch, std::getenv("VEXLIN_QVX_HITCH_LOG"), int64_t(now), int64_t(now - b.last_flip_ns), 1000000000,
              b.frame, c);
  }
  b.last_flip_ns = now;
  texdump_poll(b.texdump, std::getenv("VEXLIN_GPU_TEXDUMP"), std::getenv("VEXLIN_FB_DUMP_FLIPS"));
}

void frame_services_at_flip(Backend& b);

// The frame-hash report of VEXLIN_GPU_FRAMEHASH with the executor's per-frame counters, which it
// resets.
void frame_hash_at_flip(Backend& b) {
  BatchStats& bs = batch_stats();
  GpuStreamStats& gs = gpu_stream_stats();
  const FrameHashCounters c{bs.executed, gs.empty_flushes, bs.transform_failures, bs.short_batches, 0, 0,
                            bs.inline_failures, 0, 0};
  frame_hash_report(b.diag_state, b.frame, c);
  bs.executed = bs.short_batches = bs.transform_failures = bs.inline_failures = 0;
  gs.empty_flushes = 0;
}

// The two-second statistics of VEXLIN_GPU_STATS: what the back end, the executor, publication,
// pacing and SMAA did since the last report (counters the system does not keep print 0).
void stats_report(Backend& b) {
  const uint64_t now_ms = GetTickCount64();
  if (!stats_report_due(b.report_ms, now_ms)) return;
  const auto us = [](uint64_t ns) { return uint32_t(ns / 1000); };
  const auto ms = [](uint64_t ns) { return uint32_t(ns / 1000000); };
  const Nv2aStatsState& gpu = nv2a_stats();
  const BatchStats& bs = batch_stats();
  PacingState& pace = pacing_state();
  SmaaPass& smaa = smaa_pass();
  const ShaderCache& sc = shader_cache();
  GpuStatsReport r{};
  r.frame = b.frame, r.flips = b.flips, r.draws = b.draws - b.last_draws, r.tris = b.tris - b.last_tris;
  r.culled = b.culled - b.last_culled, r.clears = b.clears, r.texdecodes = b.texdecodes - b.last_texdecodes;
  r.texhash_us = us(b.hash_ns - b.last_hash_ns), r.dec_us = us(b.dec_ns - b.last_dec_ns);
  r.crt_us = us(b.crt_ns - b.last_crt_ns), r.us_draw = us(b.draw_ns - b.last_draw_ns);
  r.us_clear = us(b.clear_ns - b.last_clear_ns), r.us_flip = us(b.flip_ns - b.last_flip_cost_ns);
  r.scan_ms = ms(gpu.walk_ns.load() - b.base_walk_ns);
  r.thfast = b.thfast, r.thfull = b.thfull, r.thstale = b.thstale, r.rtsamples = b.rtsamples;
  r.states_blend = b.blend.count, r.states_depth = b.depth_stencil.count, r.states_sampler = b.sampler.count;
  r.state_spill = state_spill();
  r.xf_ms = ms(bs.transform_ticks - b.base_xf_ticks), r.clip_ms = ms(bs.assembly_ticks - b.base_clip_ticks);
  r.flush_ms = ms(bs.flush_ticks - b.base_flush_ticks), r.xfverts = bs.transformed_indices - b.base_xfverts;
  r.ms = uint32_t(now_ms - b.report_ms), r.pub = b.publish.pub;
  r.ft_avg_us = b.intervals ? uint32_t(b.interval_sum * 1000000 / pacing_frequency() / b.intervals) : 0u;
  r.ft_max_us = uint32_t(b.interval_max * 1000000 / pacing_frequency());
  r.hitch33 = b.hitch33, r.hitch50 = b.hitch50, r.hitch100 = b.hitch100;
  r.rb_n = b.readbacks - b.last_readbacks, r.rb_us = us(b.rb_ns - b.last_rb_ns);
  r.sh_n = b.shaders - b.last_shaders, r.sh_us = us(b.sh_ns - b.last_sh_ns), r.sh_total = sc.compiled_total;
  r.sh_hits = sc.hits;
  r.catchup = long(gpu.forced_catch_ups.load() - b.base_catchup);
  r.fence_early = long(gpu.early_fence_wakes.load() - b.base_early);
  r.fence_timeout = long(gpu.fence_recheck_timeouts.load() - b.base_timeouts);
  r.mmio_traps = long(mmio_trap_count() - b.base_mmio);
  r.fence_wait_us = long(gpu.fence_wait_us.load() - b.base_fence_wait_us);
  r.rt_new = b.rt_new, r.rt_evict = b.rt_evict, r.rt_alias = b.rt_alias, r.pub_nort = b.publish.pub_nort, r.pub_multi = b.publish.pub_multi;
  r.clear_partial = b.clear_partial, r.rb_defer = b.rb_defer, r.rb_evict = b.rb_evict;
  r.cap = pace.cap, r.pace_n = pace.pace_n, r.pace_us = uint32_t(pace.pace_us), r.pace_calls = pace.pace_calls;
  r.pace_late = pace.pace_late, r.smaa_n = smaa.smaa_n, r.smaa_cpu_us = uint32_t(smaa.smaa_cpu_us);
  print_stats_report(r);
  // A new base for the next report; the per-report counters start again.
  b.report_ms = now_ms;
  b.last_draws = b.draws, b.last_tris = b.tris, b.last_culled = b.culled, b.last_texdecodes = b.texdecodes;
  b.last_readbacks = b.readbacks, b.last_shaders = b.shaders;
  b.last_dec_ns = b.dec_ns, b.last_crt_ns = b.crt_ns, b.last_hash_ns = b.hash_ns, b.last_sh_ns = b.sh_ns;
  b.last_rb_ns = b.rb_ns, b.last_draw_ns = b.draw_ns, b.last_clear_ns = b.clear_ns, b.last_flip_cost_ns = b.flip_ns;
  b.base_walk_ns = gpu.walk_ns.load(), b.base_fence_wait_us = gpu.fence_wait_us.load();
  b.base_xf_ticks = bs.transform_ticks, b.base_clip_ticks = bs.assembly_ticks, b.base_flush_ticks = bs.flush_ticks;
  b.base_xfverts = bs.transformed_indices;
  b.base_catchup = gpu.forced_catch_ups.load(), b.base_early = gpu.early_fence_wakes.load();
  b.base_timeouts = gpu.fence_recheck_timeouts.load(), b.base_mmio = mmio_trap_count();
  b.flips = b.clears = b.clear_partial = b.rt_new = b.rt_evict = b.rt_alias = b.rb_evict = b.rb_defer = 0;
  b.thfast = b.thfull = b.thstale = b.rtsamples = 0;
  b.intervals = b.hitch33 = b.hitch50 = b.hitch100 = 0;
  b.interval_sum = b.interval_max = 0;
  b.publish.pub = b.publish.pub_nort = b.publish.pub_multi = 0;
  pace.pace_n = pace.pace_calls = pace.pace_late = 0;
  pace.pace_us = 0;
  smaa.smaa_n = 0;
  smaa.smaa_cpu_us = 0;
}

void d3d_flip() {
  Backend& b = be();
  if (!b.inited || b.failed) return;
  const StageScope stage(4);
  flip_diagnostics(b);
  CostTimer cost(b.flip_ns);
  ++b.frame;
  ++b.flips;
  // Frame intervals for the statistics report.
  const uint64_t now = pacing_counter();
  if (b.last_counter) {
    const uint64_t gap = now - b.last_counter, f = pacing_frequency();
    ++b.intervals;
    b.interval_sum += gap;
    b.interval_max = std::max(b.interval_max, gap);
    b.hitch33 += gap * 1000 > 33 * f, b.hitch50 += gap * 1000 > 50 * f, b.hitch100 += gap * 1000 > 100 * f;
  }
  b.last_counter = now;
  b.deferred.stamp = b.frame;
  flush_deferred_releases(b.deferred, b.frame);
  set_backend_stage(3);
  // The copies of the last flip reach guest memory (their GPU work is long done); this flip's
  // follow them at the next one, unless read-backs are synchronous: by the switch, or while a
  // window shows guest memory (the frame is not published to it), which it copies at this flip.
  // (Drawn and cleared at each frame's start, the surface would never hold a drawn frame there.)
  for (TargetSlot& t : b.targets) finish_pending_readback(b, t);
  const bool sync = b.sync_rb || (ports().present && !d3d_publishes_frames());
  for (uint32_t k = 0; k < TARGET_SLOTS; ++k) {
    TargetSlot& t = b.targets[k];
    t.drawn = t.drawn || t.dirty;
    const ReadbackAction a = readback_action({t.texture != nullptr, t.dirty, t.sampled}, k, b.frame, b.readback_interval);
    if (a == ReadbackAction::read) {
      if (sync) read_back(b, t);
      else read_back_async(b, t);
      ++b.readbacks;
    }
    else if (a == ReadbackAction::clear_dirty) t.dirty = false;
    else if (a == ReadbackAction::defer) ++b.rb_defer;
  }
  set_backend_stage(4);
  if (b.diag.frame_hash) frame_hash_at_flip(b);
  if (b.diag.stats) stats_report(b);
  frame_services_at_flip(b);
}

}  // namespace d3d11_backend_detail
#endif
