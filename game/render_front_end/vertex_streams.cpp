// The vertex stream table: eight streams of one or four device vertex buffers, reservations
// in them, and the cached binding of stream 0's source.
#include <algorithm>
#include <cstring>

#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_upper_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/d3d/d3d.h"

namespace {

// Hands out space in device vertex buffers and keeps track of what is bound as stream 0's source.
// Initialisation builds the table; a reservation then locks the current buffer and returns an
// address to write vertices to, and selecting the stream binds that same buffer for drawing. Mode
// 0 streams rotate through four buffers, while the others fill a single buffer until the write
// positions are reset. The bulk fills at the end join reservation, copy and binding in one call.
constexpr uint32_t LOCK_NO_OVERWRITE = 0x20;
constexpr uint32_t RING_BUFFERS = 4;

struct StreamSetup {
  uint32_t stream, mode, buffers, bytes, format, capacity, stride;
};
// In each row bytes equals capacity times stride, for example 16384 * 32 = 0x80000; change them
// together, because the bounds checks look only at capacity. Streams without a row stay empty and
// are refused by usable_stream.
constexpr StreamSetup SETUPS[] = {
    {1, 0, 4, 0x80000, 0x112, 16384, 32},
    {2, 0, 4, 0x60000, 0x142, 16384, 24},
    {3, 1, 1, 0xC0000, 0x142, 32768, 24},
    {4, 1, 1, 0x400000, 0x112, 131072, 32},
};

// The stream, or null (with a log line) for a stream number out of range or a stream without
// its buffers.
VertexStream* usable_stream(uint32_t stream) {
  if (stream < VERTEX_STREAMS) {
    VertexStream& s = render_globals().streams[stream];
    // A rotating stream needs all four buffers, since a later reservation may move on to any of
    // them.
    const uint32_t needed = s.mode ? 1u : RING_BUFFERS;
    bool ok = s.capacity > 0 && s.stride > 0;
    for (uint32_t i = 0; ok && i < needed; ++i) ok = s.buffers[i] != 0;
    if (ok) return &s;
  }
  if (rate_first(render_front_end_state().logs.stream, 8))
    log_line("[RENDER] vertex stream %u has no buffers; nothing reserved", stream);
  return nullptr;
}

}  // namespace

void vertex_streams_init() {
  RenderGlobals& g = render_globals();
  render_front_end_state().logs.stream.reset();  // each start-up reports its own unusable streams
  // This drops the old handles without releasing them, so vertex_streams_release has to run before
  // a second start-up.
  for (VertexStream& s : g.streams) s = VertexStream{};
  for (const StreamSetup& c : SETUPS) {
    VertexStream& s = g.streams[c.stream];
    for (uint32_t i = 0; i < c.buffers; ++i) {
      s.buffers[i] = d3d_create_vertex_buffer(c.bytes);
      // A failed buffer stays 0 and set-up goes on; usable_stream later refuses the stream.
      if (!s.buffers[i]) log_line("[RENDER] vertex stream %u: buffer %u could not be made", c.stream, i);
    }
    s.format = c.format;
    s.mode = c.mode;
    s.capacity = static_cast<int32_t>(c.capacity);
    s.stride = static_cast<int32_t>(c.stride);
  }
  render_upper_calls().terrain_vertex_buffer_create();  // the terrain patches' own buffer, made with the stream table
}

void vertex_streams_release() {
  RenderGlobals& g = render_globals();
  for (VertexStream& s : g.streams) {
    for (uint32_t& b : s.buffers) {
      if (!b) continue;
      // The cache must forget the buffer before its release; otherwise a new buffer with the same
      // handle would look already bound and never be set.
      if (g.stream_source_cache == b) g.stream_source_cache = 0;
      d3d_release_resource(b);
      b = 0;  // no reference to a released buffer stays behind
    }
    s.capacity = s.stride = s.write_position = s.current = 0;
  }
  render_upper_calls().terrain_vertex_buffer_release();
}

void vertex_streams_reset() {
  // Rewinds the positions but leaves the current buffer as it is. For a single-buffer stream this
  // is what makes room again between start-up and release.
  for (VertexStream& s : render_globals().streams) s.write_position = 0;
}

uint32_t vertex_stream_alloc(uint32_t stream, uint32_t count, uint32_t first_out) {
  VertexStream* s = usable_stream(stream);
  if (!s) return 0;
  // Comparing unsigned first keeps the cast to int32_t below from turning a huge count negative.
  if (count > static_cast<uint32_t>(s->capacity)) {
    if (rate_first(render_front_end_state().logs.stream, 8))
      log_line("[RENDER] vertex stream %u: %u vertices exceed its %d; nothing reserved", stream, count, s->capacity);
    return 0;
  }
  const int32_t n = static_cast<int32_t>(count);
  uint32_t flags = LOCK_NO_OVERWRITE;
  if (s->mode == 0) {
    // Reaching the capacity exactly counts as not fitting: at position 16000 of 16384, 383
    // vertices still go in, while 384 move to the next buffer and start at 0. A request for the
    // full 16384 therefore always starts a fresh buffer.
    if (s->write_position + n >= s->capacity) {
      s->current = s->current + 1 > 3 ? 0 : s->current + 1;
      s->write_position = 0;
      flags = 0;
    }
  } else {
    // There is no next buffer here, so the caller gets 0 until the positions are reset. A request
    // for the whole capacity is refused even at position 0.
    if (s->write_position + n >= s->capacity) return 0;
    flags = 0;
  }
  const uint32_t base = d3d_lock_buffer(s->buffers[s->current], flags);
  if (!base) return 0;
  const int32_t first = s->write_position;
  if (first_out) guest_write<int32_t>(first_out, first);
  // The position advances only after a successful lock, so a failed one uses up no vertices and
  // leaves first_out unwritten.
  s->write_position += n;
  return base + static_cast<uint32_t>(first * s->stride);
}

// Gives access to vertices at a fixed index in a single-buffer stream without moving its write
// position. Only the first index is checked, so the caller must keep the rest of its range within
// the capacity.
uint32_t vertex_stream_lock_range(uint32_t stream, uint32_t, uint32_t first) {
  VertexStream* s = usable_stream(stream);
  if (!s || s->mode == 0 || first >= static_cast<uint32_t>(s->capacity)) return 0;
  const uint32_t base = d3d_lock_buffer(s->buffers[0], 0);
  return base ? base + first * static_cast<uint32_t>(s->stride) : 0;
}

void select_vertex_format(uint32_t stream) {
  RenderGlobals& g = render_globals();
  VertexStream* s = usable_stream(stream);
  if (!s) return;
  if (g.format_switch) set_vertex_shader_cached(s->format);
  // Call this after the reservation, which may have moved the stream on to another buffer.
  set_stream_source_cached(s->buffers[s->current], static_cast<uint32_t>(s->stride));
}

void vertex_stream_bind(uint32_t stream, uint32_t) {
  if (stream >= VERTEX_STREAMS) return;
  // The program draws from the vertex arrays its caller binds: a stream whose buffers could not
  // be made still selects it.
  vertex_program_select(stream);
  const VertexStream& s = render_globals().streams[stream];
  if (s.buffers[s.current]) set_stream_source_cached(s.buffers[s.current], static_cast<uint32_t>(s.stride));
}

uint32_t vertex_stream_buffer(uint32_t stream) {
  if (stream >= VERTEX_STREAMS) return 0;
  const VertexStream& s = render_globals().streams[stream];
  return s.current >= 0 && s.current < 4 ? s.buffers[s.current] : 0;
}

void set_stream_source_cached(uint32_t buffer, uint32_t stride) {
  RenderGlobals& g = render_globals();
  // The comparison covers the buffer alone, so a buffer must keep one stride: a different stride
  // for the buffer already bound does not reach the device.
  if (buffer == g.stream_source_cache) return;
  d3d_set_stream_source(0, buffer, stride);
  g.stream_source_cache = buffer;
}

// ---------------------------------------------------------------- device buffers for other parts

uint32_t d3d_buffer_alloc(uint32_t count, uint32_t size, uint32_t, uint32_t) {
  if (count == 0) return 0;
  // The 64-bit product exposes overflow: 65536 * 65536 would wrap to 0 in 32 bits, but here it
  // exceeds UINT32_MAX and is refused.
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes == 0 || bytes > UINT32_MAX) {
    log_line("[RENDER] vertex buffer of %u x %u bytes refused", count, size);
    return 0;
  }
  return d3d_create_vertex_buffer(static_cast<uint32_t>(bytes));
}

uint32_t d3d_buffer_release(uint32_t buffer) {
  if (buffer) d3d_release_resource(buffer);
  // The constant 0 lets a caller release a buffer and clear its handle in one assignment.
  return 0;
}

// ---------------------------------------------------------------- bulk fills

namespace {

constexpr uint32_t CHUNK = 256;

// Reserves `count` vertices in `stream` and copies them in chunks of CHUNK, each assembled in
// a local array by `build(vertex_index, out_vertex)`; binds the stream. Returns the first
// index, 0 (with nothing written) when the reservation fails.
template <uint32_t STRIDE, class Build>
uint32_t fill_stream(uint32_t stream, uint32_t count, Build build) {
  GuestStackFrame frame;
  const uint32_t first_out = frame.alloc(4);
  if (!first_out) return 0;
  const uint32_t dest = vertex_stream_alloc(stream, count, first_out);
  const uint32_t first = guest_read<uint32_t>(first_out);
  if (dest) {
    uint8_t chunk[CHUNK * STRIDE];
    for (uint32_t done = 0; done < count;) {
      // The last chunk takes the remainder: 600 vertices go as 256, 256 and 88.
      const uint32_t n = std::min(CHUNK, count - done);
      // Fields without a source keep what the stream memory held.
      std::memcpy(chunk, g2h(dest + done * STRIDE), n * STRIDE);
      for (uint32_t i = 0; i < n; ++i) build(done + i, chunk + i * STRIDE);
      std::memcpy(g2h(dest + done * STRIDE), chunk, n * STRIDE);
      done += n;
    }
  } else if (count) {
    // A failed reservation leaves the binding alone, whereas an empty fill still selects the
    // stream.
    return 0;
  }
  select_vertex_format(stream);
  return first;
}

}  // namespace

uint32_t vertex_stream_fill_a(uint32_t count, uint32_t positions, uint32_t texcoords, uint32_t colours) {
  // Each vertex holds the position at byte 0, the colour at 12 and the texture coordinates at 16.
  // Colours and texture coordinates may be 0; positions are always read.
  return fill_stream<24>(2, count, [&](uint32_t v, uint8_t* out) {
    std::memcpy(out, g2h(positions + 12 * v), 12);
    if (colours) std::memcpy(out + 12, g2h(colours + 4 * v), 4);
    if (texcoords) std::memcpy(out + 16, g2h(texcoords + 8 * v), 8);
  });
}

uint32_t vertex_stream_fill_b(uint32_t count, uint32_t positions, uint32_t normals, uint32_t texcoords) {
  // The normal sits at byte 12 and the texture coordinates at 24. Only the texture coordinates may
  // be 0.
  return fill_stream<32>(1, count, [&](uint32_t v, uint8_t* out) {
    std::memcpy(out, g2h(positions + 12 * v), 12);
    std::memcpy(out + 12, g2h(normals + 12 * v), 12);
    if (texcoords) std::memcpy(out + 24, g2h(texcoords + 8 * v), 8);
  });
}

// Converts 32-byte vertices to 24-byte ones: bytes 12 to 23 give way to a white colour, and the
// last 8 bytes move to offset 16. Source and destination may be the same address, because each
// chunk is read whole before it is written and the output falls behind the input: vertex 256 is
// read at byte 8192 and written at 6144.
void vertex_fill_big(uint32_t source, uint32_t destination, uint32_t count) {
  uint8_t in[CHUNK * 32], out[CHUNK * 24];
  const uint32_t white = 0xFFFFFFFFu;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(CHUNK, count - done);
    std::memcpy(in, g2h(source + done * 32), n * 32);
    for (uint32_t i = 0; i < n; ++i) {
      std::memcpy(out + 24 * i, in + 32 * i, 12);
      std::memcpy(out + 24 * i + 12, &white, 4);
      std::memcpy(out + 24 * i + 16, in + 32 * i + 24, 8);
    }
    std::memmove(g2h(destination + done * 24), out, n * 24);
    done += n;
  }
}
