// Vertex programs on the GPU: the translated programs, their verification and the batches they draw, and the batches the executor left unclipped.
#ifdef _WIN32
#include "renderer/win32/d3d11_backend_state.h"

namespace d3d11_backend_detail {

// ---------------------------------------------------------------- vertex programs on the GPU

// The translated shader of the current vertex program for a batch of class `cls` (its inputs
// are that class's attributes), made on first use and kept by program hash; null when the
// program does not translate or compile (said once per program).
ProgramSlot* program_for(Backend& b, int32_t cls) {
  const uint64_t key = hash_word(hash_word(vsh_program_hash(), uint64_t(cls)), vsh_writes_constants() ? 1u : 0u);
  ProgramSlot* lru = &b.programs[0];
  for (ProgramSlot& p : b.programs) {
    const bool used = p.vs || p.failed;
    if (used && p.key == key) {
      p.last_use = b.frame;
      return p.failed ? nullptr : &p;
    }
    if (!used || p.last_use < lru->last_use) lru = &p;
  }
  ProgramSlot& p = *lru;
  release_later(b.deferred, p.vs);
  release_later(b.deferred, p.layout);
  release_later(b.deferred, p.so);
  p = {key, nullptr, nullptr, true, b.frame, nullptr};
  uint32_t count = 0;
  const uint32_t* attributes = gpu_vsh_class_attributes(cls, &count);
  vsh_decode_if_stale();
  uint32_t decoded_count = 0;
  const VshInstruction* decoded = vsh_decoded_program(&decoded_count);
  // With the clip distances first; a compiler that does not take them gets the shader without
  // (the rasterizer then clips at w = 0 and the near plane is not applied).
  std::string text, why;
  std::vector<uint8_t> code;
  const VshHlslInputs inputs = vsh_hlsl_inputs(attributes, count);
  for (const bool clip : {true, false}) {
    if (!vsh_program_hlsl(decoded, decoded_count, inputs, vsh_writes_constants(), clip, text, why)) {
      log_line("[QVX DX11] GPU vertex program %016llx (class %d) %s: its batches are not drawn",
               static_cast<unsigned long long>(key), cls, why.c_str());
      return nullptr;
    }
    const ShaderSource src{text.c_str(), text.size(), "gvs", VSH_HLSL_ENTRY, VSH_HLSL_TARGET, 0, 0, false};
    if (compile_shader_cached(shader_cache(), &hlsl_compile, src, code, why) >= 0 && !code.empty()) break;
    log_line("[QVX DX11] GPU vertex program %016llx (class %d)%s: %s", static_cast<unsigned long long>(key), cls,
             clip ? " with clip distances" : "", why.empty() ? "?" : why.c_str());
    code.clear();
  }
  if (code.empty()) return nullptr;
  D3D11_INPUT_ELEMENT_DESC elements[16];
  for (uint32_t i = 0; i < count && i < 16; ++i)
    elements[i] = {"ATTR", i, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16 * i, D3D11_INPUT_PER_VERTEX_DATA, 0};
  if (FAILED(b.device->CreateVertexShader(code.data(), code.size(), nullptr, &p.vs)) ||
      FAILED(b.device->CreateInputLayout(elements, count, code.data(), code.size(), &p.layout))) {
    com_release(p.vs);
    com_release(p.layout);
    log_line("[QVX DX11] GPU vertex program %016llx (class %d): create failed", static_cast<unsigned long long>(key), cls);
    return nullptr;
  }
  if (b.so_buffer) create_stream_output(b, p, code, key);
  p.failed = false;
  log_line("[QVX DX11] GPU vertex program %016llx (class %d, %u instructions) ready", static_cast<unsigned long long>(key),
           cls, decoded_count);
  return &p;
}

// The program's outputs into the stream-output buffer for verification; without it the
// program's batches are drawn unverified.
void create_stream_output(Backend& b, ProgramSlot& p, const std::vector<uint8_t>& code, uint64_t key) {
  const D3D11_SO_DECLARATION_ENTRY entries[] = {
      {0, "SV_Position", 0, 0, 4, 0}, {0, "COLOR", 0, 0, 4, 0},    {0, "COLOR", 1, 0, 4, 0},
      {0, "TEXCOORD", 0, 0, 4, 0},    {0, "TEXCOORD", 1, 0, 4, 0}, {0, "TEXCOORD", 2, 0, 4, 0},
      {0, "TEXCOORD", 3, 0, 4, 0},    {0, "FOG", 0, 0, 1, 0},      {0, "TEXCOORD", 4, 0, 1, 0},
  };
  const UINT stride = SO_STRIDE;
  if (FAILED(b.device->CreateGeometryShaderWithStreamOutput(code.data(), code.size(), entries, UINT(std::size(entries)),
                                                            &stride, 1, D3D11_SO_NO_RASTERIZED_STREAM, nullptr, &p.so)))
    log_line("[QVX DX11] GPU vertex program %016llx: no stream-out, verify off", static_cast<unsigned long long>(key));
}

// Draws the batch's check vertices (the first ones of its input) as points through the program
// into the stream-output buffer and compares what comes back with the executor's own transform
// of them. Mismatches are only logged: the frame keeps the GPU's results.
void verify_program_batch(Backend& b, const ProgramSlot& prog, const GpuVshBatch& pb, const TargetAndState& ext) {
  if (!prog.so || !b.so_buffer || !b.so_staging || !pb.verify || pb.verify_count == 0) return;
  const uint32_t n = std::min(pb.verify_count, GPU_VSH_VERIFY_MAX);
  const UINT zero = 0;
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  b.ctx->GSSetShader(prog.so, nullptr, 0);
  b.ctx->SOSetTargets(1, &b.so_buffer, &zero);
  b.ctx->Draw(n, 0);
  ID3D11Buffer* none = nullptr;
  b.ctx->SOSetTargets(1, &none, &zero);
  b.ctx->GSSetShader(nullptr, nullptr, 0);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->CopyResource(b.so_staging, b.so_buffer);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(b.so_staging, 0, D3D11_MAP_READ, 0, &m))) return;
  float clip_max;
  std::memcpy(&clip_max, &ext.state.clip_max, 4);
  const float depth_scale = clip_max > 1.0f ? 1.0f / clip_max : 1.0f / 16777215.0f;
  for (uint32_t i = 0; i < n; ++i) {
    float out[SO_FLOATS], gpu[VSH_VERIFY_FLOATS], cpu[VSH_VERIFY_FLOATS];
    std::memcpy(out, static_cast<const uint8_t*>(m.pData) + size_t{i} * SO_STRIDE, sizeof out);
    std::memcpy(gpu, out, sizeof gpu);
    const float w = out[29];
    for (uint32_t k = 4; k < 12; ++k) gpu[k] = out[k] / w;  // the colours and fog were taken times w
    gpu[28] = out[28] / w;
    static_assert(sizeof(GpuVshVerifyVertex) == sizeof cpu);
    std::memcpy(cpu, &pb.verify[i], sizeof cpu);
    verify_vertex(b.verify, pb.program_class, i, gpu, cpu, float(ext.target.width), float(ext.target.height),
                  depth_scale);
  }
  b.ctx->Unmap(b.so_staging, 0);
  verify_batch_done(b.verify);
}

// The rasterizer state of a program batch: its cull mode and winding, cut to the clip box.
ID3D11RasterizerState* cull_raster_for(Backend& b, const VshCull& c) {
  const uint32_t mode = c.cull_mode >= 1 && c.cull_mode <= 3 ? c.cull_mode : 1;
  ID3D11RasterizerState*& rs = b.cull_raster[mode - 1][c.front_ccw ? 1 : 0];
  if (!rs) {
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = D3D11_CULL_MODE(mode);
    rd.FrontCounterClockwise = c.front_ccw;
    rd.DepthClipEnable = TRUE;
    rd.MultisampleEnable = TRUE;
    rd.ScissorEnable = TRUE;
    b.device->CreateRasterizerState(&rd, &rs);
  }
  return rs;
}

// What a program batch hands to the frame services: the 22-row constant block (c0, c1, c58, c59,
// c96 to c110, then the anti-aliasing and fog parameters) to the simulation-rate hash and to
// interpolation, which may blend the transform rows of `upload` or point `vertices` at blended
// screen-space inputs (slot 3).
InterpState& interp();
void frame_services_at_program_draw(const GpuVshBatch& pb, const GpuDrawBatch& batch, uint32_t index_count,
                                    const TargetAndState& ts, float (&upload)[88], const void** vertices) {
  float block[88] = {};
  std::memcpy(block, pb.constants, sizeof pb.constants);
  const float extra[12] = {pb.aa_sx, pb.aa_sy, 0, 0, pb.fog_param0, pb.fog_param1, 0, 0, float(pb.fog_mode), float(pb.fog_enable), 0, 0};
  std::memcpy(block + 76, extra, sizeof extra);
  std::memcpy(upload, block, sizeof block);
  const uint32_t slot = uint32_t(pb.program_class);
  if (simrate_enabled()) simrate_hash_world(g_d3d.simrate, slot, block);
  InterpState& s = interp();
  interp_note_draw(s, true, ts.target.address);
  if (interp_level(s) == 0) return;
  interp_gpu_batch(s, slot, pb.vertex_count, batch.texture ? batch.texture->address : 0,
                   {pb.attribute_count, pb.vertices, block}, index_count, upload, vertices);
}

// The blended transform rows (c96 to c110) of the upload copy into the program's constants.
void apply_program_upload(const float (&upload)[88], VshConstants& vc) {
  for (uint32_t r = 4; r < GPU_VSH_CONSTANT_ROWS; ++r) std::memcpy(vc.c[96 + r - 4], upload + 4 * r, 16);
}

void program_batch_dropped(Backend& b, const char* why) {
  if (++b.program_drops <= 8) log_line("[QVX DX11] GPU vertex program batch dropped: %s", why);
}

// A batch whose vertex program runs on the GPU: the untransformed input vertices and the index
// list the executor published, the translated program as vertex shader, the combiner pixel side.
void draw_program_batch(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch) {
  const GpuVshBatch& pb = gpu_vsh_published();
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  const int32_t cls = pb.program_class;
  if (cls < 1 || cls > 4 || !pb.vertices || pb.attribute_count == 0 || !batch.combiners || !side.indices ||
      side.index_count == 0 || !b.index_ring[0] || !b.vs_rc)
    return;
  const uint64_t input_bytes = uint64_t{pb.attribute_count} * pb.vertex_count * 16;
  if (uint64_t{side.index_count} * 4 > VSH_INDEX_BYTES_MAX || input_bytes > VERTEX_RING_BYTES || input_bytes == 0)
    return;
  const RenderState& s = *batch.state;
  const VshCull cull = vsh_cull_for(s.cull_enable, s.cull_face, s.front_face, b.switches.cull_allowed);
  if (cull.skip) {
    b.culled += side.index_count / 3;
    return;
  }
  if (pb.black && b.skip_black) return;
  D3D11_RECT clip;
  const TargetAndState ext = extent_of(ts, &clip);
  TargetSlot* rt = render_target_for(b, ext.target);
  if (!rt) return;
  DepthSlot* depth = depth_buffer_for(b, ext.state.zeta_address, ext.target);
  ProgramSlot* prog = program_for(b, cls);
  if (!prog) return;
  float upload[88];
  const void* input = pb.vertices;
  frame_services_at_program_draw(pb, batch, side.index_count, ts, upload, &input);
  ID3D11Buffer* cb = nullptr;
  const WideDraw wd{*rt, rt->wide && gpu_vsh_full_width(cls, pb.vertices, pb.vertex_count, pb.attribute_count,
                                                       pb.constants[0][0], pb.constants[1][0], pb.aa_sx, rt->width)};
  if (!bind_combiner_pixel_side(b, ext, batch, wd, pb.clip_z, pb.clip_mode == 3, &cb)) {
    program_batch_dropped(b, "combiners unavailable");
    return;
  }
  // Input vertices into the vertex ring; the next offset stays a whole number of back-end
  // vertices, so an ordinary draw's start vertex after this one is exact.
  if (b.vertex_offset + input_bytes > VERTEX_RING_BYTES) {
    b.ring_index = (b.ring_index + 1) % RING_BUFFERS;
    b.vertex_offset = 0;
  }
  ID3D11Buffer* vb = b.vertex_ring[b.ring_index];
  const UINT vertex_start = b.vertex_offset;
  if (!ring_write(b, vb, input, uint32_t(input_bytes))) return;
  const uint64_t next = (vertex_start + input_bytes + sizeof(GpuVertex) - 1) / sizeof(GpuVertex) * sizeof(GpuVertex);
  b.vertex_offset = next > VERTEX_RING_BYTES ? VERTEX_RING_BYTES : uint32_t(next);
  const uint32_t index_bytes = side.index_count * 4;
  if (b.index_offset + index_bytes > INDEX_RING_BYTES) {
    b.index_ring_index = (b.index_ring_index + 1) % RING_BUFFERS;
    b.index_offset = 0;
  }
  ID3D11Buffer* ib = b.index_ring[b.index_ring_index];
  const UINT first_index = b.index_offset / 4;
  if (!buffer_write(b, ib, b.index_offset, side.indices, index_bytes)) return;
  b.index_offset += index_bytes;
  VshConstants vc;
  pack_vsh_constants({vsh_constant_rows(), pb.aa_sx, pb.aa_sy, pb.fog_param0, pb.fog_param1, pb.fog_mode,
                      pb.fog_enable, vsh_default_diffuse()},
                     vc);
  apply_program_upload(upload, vc);
  ID3D11Buffer* vcb = b.vsh_ring[b.vsh_counter++ % VSH_CONSTANT_RING];
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(b.ctx->Map(vcb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
  std::memcpy(m.pData, &vc, sizeof vc);
  b.ctx->Unmap(vcb, 0);

  bind_output(b, s, *rt, depth);
  b.ctx->RSSetState(cull_raster_for(b, cull));
  set_target_area(b, *rt, ext, clip);
  b.ctx->IASetInputLayout(prog->layout);
  const UINT stride = pb.attribute_count * 16;
  b.ctx->IASetVertexBuffers(0, 1, &vb, &stride, &vertex_start);
  b.ctx->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->VSSetShader(prog->vs, nullptr, 0);
  b.ctx->VSSetConstantBuffers(0, 1, &cb);
  b.ctx->VSSetConstantBuffers(2, 1, &vcb);
  b.ctx->DrawIndexed(side.index_count, first_index, 0);
  verify_program_batch(b, *prog, pb, ext);
  ++b.draws;
  ++b.program_draws;
  b.tris += side.index_count / 3;
  rt->dirty = true;
}

// A batch whose triangles the executor left unclipped (clip space): its vertices once each and the
// index list, drawn through the clip vertex shaders so that the GPU clips where the CPU would
// have. False when the batch is not one, or is too large for the rings: the caller then draws it
// as a plain triangle list (whose triangles behind the eye are dropped whole).
GpuDrawBatch* frame_services_at_draw(const TargetAndState& ts, const GpuDrawBatch& batch, GpuDrawBatch& out);

bool draw_clip_batch(Backend& b, const TargetAndState& ts, const GpuDrawBatch& batch, const GpuDrawSideInputs& side) {
  const XformPublish& xp = xf_publish();
  if (!side.indices || side.index_count < 3 || xp.clip_mode == 0 || !b.vs_clip || !b.index_ring[0]) return false;
  const bool combiner = batch.combiners && b.vs_rc && combiner_allowed(b);
  if (combiner && !b.vs_clip_rc) return false;
  const uint64_t bytes = uint64_t{batch.vertex_count} * sizeof(GpuVertex);
  if (bytes > VERTEX_RING_BYTES || uint64_t{side.index_count} * 4 > INDEX_RING_BYTES) {
    if (++b.clip_refusals <= 8)
      log_line("[QVX DX11] clip-space batch of %u vertices and %u indices exceeds the rings: drawn unclipped",
               batch.vertex_count, side.index_count);
    return false;
  }
  const RenderState& s = *batch.state;
  const VshCull cull = vsh_cull_for(s.cull_enable, s.cull_face, s.front_face, b.switches.cull_allowed);
  if (cull.skip) {
    b.culled += side.index_count / 3;
    return true;
  }
  GpuDrawBatch blended;
  const GpuDrawBatch* drawn = frame_services_at_draw(ts, batch, blended);
  if (drawn->vertex_count != batch.vertex_count || !drawn->vertices) drawn = &batch;
  // Triangles with an index outside the vertex list are left out.
  const uint32_t n = batch.vertex_count;
  b.clip_indices.clear();
  for (uint32_t i = 0; i + 2 < side.index_count; i += 3) {
    const uint32_t* t = side.indices + i;
    if (t[0] < n && t[1] < n && t[2] < n) b.clip_indices.insert(b.clip_indices.end(), t, t + 3);
  }
  if (b.clip_indices.empty() || !draw_admitted(b)) return true;
  D3D11_RECT clip;
  const TargetAndState ext = extent_of(ts, &clip);
  TargetSlot* rt = render_target_for(b, ext.target);
  if (!rt) return true;
  DepthSlot* depth = depth_buffer_for(b, ext.state.zeta_address, ext.target);

  if (b.scratch.size() < n) b.scratch.resize(n);
  std::memcpy(b.scratch.data(), drawn->vertices, size_t(bytes));
  if (combiner) {
    if (b.extras.size() < n) b.extras.resize(n);
    for (uint32_t i = 0; i < n; ++i) prepare_combiner_vertex(b.scratch[i], &b.extras[i], b.diag.force_v0);
  }
  if (b.vertex_offset + bytes > VERTEX_RING_BYTES) {
    b.ring_index = (b.ring_index + 1) % RING_BUFFERS;
    b.vertex_offset = 0;
  }
  ID3D11Buffer* vb = b.vertex_ring[b.ring_index];
  ID3D11Buffer* xb = combiner ? b.extras_ring[b.ring_index] : nullptr;
  if (!ring_write(b, vb, b.scratch.data(), uint32_t(bytes))) return true;
  if (xb && !ring_write(b, xb, b.extras.data(), uint32_t(bytes))) return true;
  const uint32_t count = uint32_t(b.clip_indices.size());
  if (b.index_offset + count * 4 > INDEX_RING_BYTES) {
    b.index_ring_index = (b.index_ring_index + 1) % RING_BUFFERS;
    b.index_offset = 0;
  }
  ID3D11Buffer* ib = b.index_ring[b.index_ring_index];
  const UINT first_index = b.index_offset / 4;
  if (!buffer_write(b, ib, b.index_offset, b.clip_indices.data(), count * 4)) return true;
  b.index_offset += count * 4;

  const float clip_z = xp.viewport_z_offset;
  const bool near_clip = xp.clip_mode == 3;
  const WideDraw wd{*rt, rt->wide && full_width_quad(drawn->vertices, drawn->vertex_count, rt->width)};
  const bool combiner_used = combiner && bind_combiner_pipeline(b, ext, *drawn, wd, vb, xb, b.vs_clip_rc, clip_z, near_clip);
  if (!combiner_used && !bind_basic_pipeline(b, ext, *drawn, wd, vb, b.vs_clip, clip_z, near_clip)) return true;
  bind_output(b, s, *rt, depth);
  b.ctx->RSSetState(cull_raster_for(b, cull));
  set_target_area(b, *rt, ext, clip);
  b.ctx->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
  b.ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  b.ctx->DrawIndexed(count, first_index, INT(b.vertex_offset / sizeof(GpuVertex)));
  b.vertex_offset += uint32_t(bytes);
  ++b.draws;
  ++b.clip_draws;
  b.tris += count / 3;
  rt->dirty = true;
  after_draw(b, ts.target, *drawn, n, combiner_used);
  return true;
}

// An indexed batch of CPU-transformed vertices as the plain triangle list the draw takes (a
// triangle with an index outside the vertex list is left out).
const GpuVertex* unindexed_vertices(Backend& b, const GpuDrawBatch& batch, const GpuDrawSideInputs& side,
                                    uint32_t* count) {
  b.unindexed.resize(side.index_count);
  uint32_t n = 0;
  for (uint32_t i = 0; i + 2 < side.index_count; i += 3) {
    const uint32_t* t = side.indices + i;
    if (t[0] >= batch.vertex_count || t[1] >= batch.vertex_count || t[2] >= batch.vertex_count) continue;
    for (int k = 0; k < 3; ++k) b.unindexed[n++] = batch.vertices[t[k]];
  }
  *count = n;
  return b.unindexed.data();
}

void d3d_draw(const TargetAndState* ts, const GpuDrawBatch* batch) {
  if (!ts || !batch || !batch->state || batch->vertex_count == 0 || !backend_init()) return;
  const StageScope stage(2);
  Backend& b = be();
  CostTimer cost(b.draw_ns);
  if (!batch->vertices) {
    draw_program_batch(b, *ts, *batch);
    return;
  }
  draw_diagnostics(b, ts->target, *batch);
  GpuDrawBatch plain = *batch;
  const GpuDrawSideInputs& side = gpu_draw_side_inputs();
  if (draw_clip_batch(b, *ts, *batch, side)) return;
  if (side.indices) plain.vertices = unindexed_vertices(b, *batch, side, &plain.vertex_count);
  if (plain.vertex_count == 0) return;
  batch = &plain;
  GpuDrawBatch blended;
  batch = frame_services_at_draw(*ts, *batch, blended);
  D3D11_RECT clip;
  const TargetAndState ext = extent_of(*ts, &clip);
  TargetSlot* rt = render_target_for(b, ext.target);
  if (!rt) return;
  DepthSlot* depth = depth_buffer_for(b, ext.state.zeta_address, ext.target);
  if (b.scratch.size() < DRAW_PART_VERTICES) b.scratch.resize(DRAW_PART_VERTICES);
  if (batch->combiners && b.extras.size() < DRAW_PART_VERTICES) b.extras.resize(DRAW_PART_VERTICES);
  // A batch larger than the vertex ring is drawn in parts of whole triangles.
  for (uint32_t first = 0, n; (n = draw_part_vertices(first, batch->vertex_count)) != 0; first += n)
    draw_part(b, ext, *batch, first, n, *rt, depth, clip);
}

}  // namespace d3d11_backend_detail
#endif
