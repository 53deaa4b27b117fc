// The sky: the background field of 2048 small coloured triangles on a shell around the eye and
// the flat 9 x 9 layer grid that fades out towards its rim, each generated once into a vertex
// buffer of its own (the 24-byte layout 0x142) and drawn centred on the eye. Also the shared
// trivial routines of the type descriptors.
#include "game/render_front_end/sky.h"

#include <cmath>
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/mat4.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace {

// Generates two pieces of sky geometry into vertex buffers and draws them around the eye. The
// create routines allocate a buffer, store its handle in the resource payload and fill it through
// the locked address; the draws later read that same payload word and do nothing while it is 0.
// Each draw resolves its handle, moves the world transform to the eye, binds the material and
// sends a triangle list. Creation therefore has to come before drawing, and release clears the
// word so that later draws stop. Messages about bad handles and absent buffers share one rate
// counter in the render front-end state.
constexpr uint32_t SKY_FORMAT = 0x142, SKY_STRIDE = 24, TRIANGLE_LIST = 5;
constexpr uint32_t SPC_TYPE = 21;
constexpr uint32_t ST_MAG_FILTER = 3, ST_MIN_FILTER = 4, ST_MAX_ANISOTROPY = 8;
constexpr uint32_t FILTER_LINEAR = 2, FILTER_ANISOTROPIC = 3;
constexpr uint32_t LAYER_SCROLL_BITS = 0x02000000 | 0x04000000;

// Writes 12 bytes of position, 4 of colour and two 4-byte coordinates, which add up to SKY_STRIDE.
// The result is the address of the next vertex, so that calls can be chained.
uint32_t put_sky_vertex(uint32_t at, const float (&p)[3], uint32_t colour, float u, float v) {
  std::memcpy(g2h(at), p, 12);
  guest_write<uint32_t>(at + 12, colour);
  guest_write<float>(at + 16, u);
  guest_write<float>(at + 20, v);
  return at + SKY_STRIDE;
}

// The payload of a handle of the given type, or 0 with a log line.
uint32_t sky_payload(uint32_t handle, uint32_t type, const char* what) {
  // The upper 16 bits of a handle are its type: 0x00150003 gives 0x15, which is 21 or SPC_TYPE. A
  // handle of another type is not looked up at all.
  const uint32_t payload = (handle >> 16) == type ? resource_record(handle) : 0u;
  if (!payload && rate_first(render_front_end_state().logs.bad_sky, 8))
    log_line("[RENDER] %s handle %08x does not resolve; not drawn", what, handle);
  return payload;
}

// World transform = (rotation, eye).
void world_at(uint32_t rotation, uint32_t eye) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(64);
  mat4_from_mat3_pos(m, rotation, eye);
  set_world_transform(m);
}

}  // namespace

void empty_callback() {}
void sky_reset() { render_front_end_state().logs.bad_sky.reset(); }

// Each triangle starts at a random direction times a random distance and has two legs of 12 units
// along two columns of a matrix built from that direction. A remainder of count / 3 is dropped.
void spc_fill(uint32_t address, uint32_t count) {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(12), m = frame.alloc(36), a = frame.alloc(12), b = frame.alloc(12);
  for (uint32_t t = 0; t < count / 3; ++t) {
    // Separate declarators fix the order of the draws, which calls placed directly in the argument
    // list of vec3_set would not. The first draw becomes z and the third x; another order or
    // number of draws gives a different field from the same random sequence.
    const float r1 = random_float_d().to_float(), r2 = random_float_d().to_float(), r3 = random_float_d().to_float();
    vec3_set(d, r3, r2, r1);
    vec3_normalize_eps(d);
    mat3_from_direction(m, d);
    mat3_column0(a, m);
    mat3_column1(b, m);
    const double r = SPC_RADIUS_BASE + random_float_d().to_float() * SPC_RADIUS_SPREAD;
    const uint32_t q1 = random_int_b(), q2 = random_int_b(), q3 = random_int_b(), q4 = random_int_b();
    // The shared base is 0 to 169 and each channel adds 0 to 67, so a channel is at most 236 and
    // cannot spill into its neighbour. Draws of 200, 70, 5 and 67 give base 30, green 32, red 35
    // and blue 97, packed as 0xFF232061.
    const uint32_t base = q1 % 170, green = base + q2 % 68, red = base + q3 % 68, blue = base + q4 % 68;
    const uint32_t colour = 0xFF000000u | red << 16 | green << 8 | blue;
    const Vec3 dv = guest_read<Vec3>(d), av = guest_read<Vec3>(a), bv = guest_read<Vec3>(b);
    float p[3], pb[3], pba[3];
    const float* dd = &dv.x;
    const float* aa = &av.x;
    const float* bb = &bv.x;
    for (int i = 0; i < 3; ++i) {
      p[i] = static_cast<float>(dd[i] * r);
      pb[i] = p[i] + bb[i] * 12.0f;
      pba[i] = pb[i] + aa[i] * 12.0f;
    }
    address = put_sky_vertex(address, p, colour, 0.0f, 1.0f);
    address = put_sky_vertex(address, pb, colour, 0.5f, 0.5f);
    address = put_sky_vertex(address, pba, colour, 1.0f, 1.0f);
  }
}

// Here i and j are grid points, 0 to 9 when called from skc_fill. Opacity depends on the distance
// from the centre in the x-z plane, falling linearly between the two radii. Point (0, 0) has x = z
// = -SKC_RADIUS, about 1.41 radii out, so that corner gets FADE_NONE.
void skc_vertex(uint32_t address, int32_t i, int32_t j) {
  const double x = i * SKC_SPACING - SKC_RADIUS, z = j * SKC_SPACING - SKC_RADIUS;
  const float p[3] = {static_cast<float>(x), -12.7f, static_cast<float>(z)};
  const double d = std::sqrt(x * x + z * z);
  const double f = d > SKC_RADIUS         ? FADE_NONE
                   : d < SKC_INNER_RADIUS ? FADE_FULL
                                          : FADE_FULL - (d - SKC_INNER_RADIUS) * SKC_FADE_SLOPE;
  const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(f * SKY_BYTE_SCALE));
  put_sky_vertex(address, p, alpha << 24 | 0x00FFFFFFu, static_cast<float>(i * SKC_UV_STEP),
                 static_cast<float>(j * SKC_UV_STEP));
}

void skc_fill(uint32_t address) {
  // The two triangles of a cell share the edge from (0, 1) to (1, 0) and have the same winding, so
  // culling treats them alike. 9 x 9 cells of six vertices make 486, so SKC_VERTICES has to change
  // together with the grid.
  static constexpr int32_t CELL[6][2] = {{0, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int32_t j = 0; j < 9; ++j)
    for (int32_t i = 0; i < 9; ++i)
      for (const auto& c : CELL) {
        skc_vertex(address, i + c[0], j + c[1]);
        address += SKY_STRIDE;
      }
}

// Makes a buffer of `count` vertices into the word at `slot` and fills it; a buffer that cannot
// be made leaves the word 0 and nothing is filled.
template <class Fill>
void sky_buffer_create(uint32_t slot, uint32_t count, Fill fill) {
  const uint32_t vb = d3d_buffer_alloc(count, SKY_STRIDE, SKY_FORMAT, 0);
  // Stored before the check, so that a failure leaves 0 for the draws to see and not an old
  // handle. The previous word is not released here; a buffer already in it has to be released
  // first.
  guest_write<uint32_t>(slot, vb);
  if (!vb) {
    log_line("[RENDER] sky vertex buffer of %u vertices could not be made", count);
    return;
  }
  fill(d3d_lock_buffer(vb, 0));
}

// Also sets the colour to which sky_draw_background clears the viewport, opaque black. The result
// is 0 whether or not the buffer could be made; the payload's buffer word tells the two apart.
uint32_t spc_buffer_create(uint32_t payload) {
  guest_write<uint32_t>(payload + offsetof(SpcPayload, clear_colour), 0xFF000000u);
  sky_buffer_create(payload + offsetof(SpcPayload, vertex_buffer), SPC_VERTICES,
                    [](uint32_t at) { spc_fill(at, SPC_VERTICES); });
  return 0;
}
uint32_t spc_buffer_release(uint32_t payload) {
  d3d_buffer_release(guest_read<uint32_t>(payload + offsetof(SpcPayload, vertex_buffer)));
  // With the word at 0 a later draw is refused instead of using the released buffer.
  guest_write<uint32_t>(payload + offsetof(SpcPayload, vertex_buffer), 0);
  return 0;
}
uint32_t skc_buffer_create(uint32_t layer) {
  sky_buffer_create(layer + offsetof(SkyLayer, vertex_buffer), SKC_VERTICES, [](uint32_t at) { skc_fill(at); });
  return 0;
}
uint32_t skc_buffer_release(uint32_t layer) {
  d3d_buffer_release(guest_read<uint32_t>(layer + offsetof(SkyLayer, vertex_buffer)));
  guest_write<uint32_t>(layer + offsetof(SkyLayer, vertex_buffer), 0);
  return 0;
}

void sky_draw_background(uint32_t handle, uint32_t view) {
  const uint32_t payload = sky_payload(handle, SPC_TYPE, "sky field");
  if (!payload || !view) return;
  const SpcPayload spc = guest_read<SpcPayload>(payload);
  if (!spc.vertex_buffer) {
    if (rate_first(render_front_end_state().logs.bad_sky, 8))
      log_line("[RENDER] sky field %08x has no vertex buffer; not drawn", handle);
    return;
  }
  // The clear comes after the checks, so a field that cannot be drawn leaves the viewport
  // uncleared as well.
  display_clear(view + offsetof(RenderView, viewport), 1, spc.clear_colour, 0, 1.0f);
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(36), ref = frame.alloc(sizeof(MaterialRef));
  mat3_identity(rotation);
  // The translation follows the eye and the rotation is identity, so the field keeps its distance
  // and orientation however the eye moves or turns.
  world_at(rotation, view + offsetof(RenderView, eye));
  std::memset(g2h(ref), 0, sizeof(MaterialRef));
  guest_write<uint32_t>(ref, spc.material);
  bind_draw_resource(ref, view);
  bind_lights(0, 0, 0);
  set_vertex_shader_cached(SKY_FORMAT);
  set_stream_source_cached(spc.vertex_buffer, SKY_STRIDE);
  d3d_draw_vertices(TRIANGLE_LIST, 0, SPC_VERTICES);
}

void sky_draw_layers(uint32_t handle, uint32_t view) {
  const uint32_t payload = sky_payload(handle, SKC_TYPE, "sky layer");
  if (!payload || !view) return;
  const SkyLayer layer = guest_read<SkyLayer>(payload);
  if (!layer.vertex_buffer) {
    if (rate_first(render_front_end_state().logs.bad_sky, 8))
      log_line("[RENDER] sky layer %08x has no vertex buffer; not drawn", handle);
    return;
  }
  const float scroll = static_cast<float>(layer.int_param);
  const bool flipped = layer.flags & 1;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(36), eye = frame.alloc(12), ref = frame.alloc(sizeof(MaterialRef));
  Vec3 e = render_view_at(view).eye;
  // Bit 0 of the flags turns the sheet by 180 degrees and shifts it in y by SKY_LAYER_RAISE; the u
  // offset further down is mirrored to match.
  if (flipped) {
    e.y = static_cast<float>(e.y + SKY_LAYER_RAISE);
    mat3_from_euler(rotation, 0.0f, 0.0f, 180.0f);
  } else {
    mat3_identity(rotation);
  }
  guest_write<Vec3>(eye, e);
  world_at(rotation, eye);
  const float k = static_cast<float>(layer.float_param * SKY_PARALLAX_SCALE);
  // From here e is no longer a position but the eye scaled for parallax. The transform must
  // already have been set from the unscaled value.
  e = {e.x * k, e.y * k, e.z * k};
  set_vertex_shader_cached(SKY_FORMAT);
  set_stream_source_cached(layer.vertex_buffer, SKY_STRIDE);
  // Without a usable material only the scrolling and the binding are skipped; the sheet is still
  // drawn.
  if (const uint32_t record = layer.material && layer.material <= 0xFFFFFFu ? resource_record(layer.material) : 0u) {
    MaterialResource& m = guest_ref<MaterialResource>(record);
    const float u = scroll * e.x;
    // The offsets go into the material record itself and not into a copy, so they must be written
    // before the bind and remain there afterwards. With int_param 3 and a scaled e.x of 0.25, u is
    // 0.75, or SCROLL_MIRROR_BASE - 0.75 when flipped.
    m.stage_anim[0][0] = flipped ? static_cast<float>(SCROLL_MIRROR_BASE - u) : u;
    m.stage_anim[0][1] = scroll * e.z;
    m.stage_anim[0][2] = scroll;
    m.stage_words[0] |= LAYER_SCROLL_BITS;
    std::memset(g2h(ref), 0, sizeof(MaterialRef));
    guest_write<uint32_t>(ref, layer.material);
    // The start trails the view's time stamp by a fixed 1000, so the span between them is the same
    // at each draw. Unsigned wrap-around keeps that true for stamps below 1000.
    guest_write<uint32_t>(ref + offsetof(MaterialRef, scroll_start), render_view_at(view).time_stamp - 1000u);
    bind_draw_resource(ref, view);
  }
  bind_lights(0, 0, 0);
  // Set after the material is bound, so that these filters have the last word for this draw.
  texture_stage_state_set(0, ST_MAG_FILTER, FILTER_ANISOTROPIC);
  texture_stage_state_set(0, ST_MIN_FILTER, FILTER_ANISOTROPIC);
  texture_stage_state_set(0, ST_MAX_ANISOTROPY, 4);
  d3d_draw_vertices(TRIANGLE_LIST, 0, SKC_VERTICES);
  // Stage 0 is left with fixed values, not with those it had before, since the earlier ones are
  // not read.
  set_texture_transform(0, 0);
  texture_stage_state_set(0, ST_MIN_FILTER, FILTER_LINEAR);
  texture_stage_state_set(0, ST_MAG_FILTER, FILTER_LINEAR);
  texture_stage_state_set(0, ST_MAX_ANISOTROPY, 1);
}
