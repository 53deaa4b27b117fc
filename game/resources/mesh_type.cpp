// Resource system: the mesh resource type: record version 18 and data blocks up to version 3.
// The scene's readers fill the bounds and triangles; the render front end provides the vertex
// streams and runtime buffers; the Direct3D runtime locks the buffers.
#include "game/resources/mesh_type.h"

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/resource_upper_calls.h"
#include "game/resources/stream_readers.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"

namespace {

// Fills a mesh payload from a package stream, frees it and reports its size. Loading runs in two
// steps: msh_load reads the record (counts, bounds, nodes, triangles) and calls
// read_resource_data, while msh_read_data, registered as the type's data reader, reads indices,
// parts and vertices and relies on the part count and flag bits the record step stored. Counts are
// checked against the stream before memory is sized from them. A failed read leaves what it has
// allocated in the payload, where msh_destroy finds it. Payloads, arrays and buffers are held as
// 32-bit guest addresses, not host pointers.
constexpr uint32_t MSH_RECORD_VERSION = 18;
constexpr uint32_t MSH_DATA_VERSION = 3;
// These are the bit patterns of the largest finite float and its negative. As minimum and maximum
// they make an inside-out box, so the first point merged into it replaces both corners.
constexpr uint32_t EMPTY_MIN_BITS = 0x7F7FFFFFu;
constexpr uint32_t EMPTY_MAX_BITS = 0xFF7FFFFFu;
// A triangle record in the file is at least its three vectors; the count is bounded by that
// before the array is made.
constexpr uint32_t TRIANGLE_FILE_BYTES_MIN = 36;

MeshResource& msh(uint32_t payload) { return guest_ref<MeshResource>(payload); }
uint32_t field(uint32_t payload, size_t offset) { return payload + static_cast<uint32_t>(offset); }

// Gives false on an overrun but records no damage itself, so the caller has to report it or test
// the stream again.
bool read_bounds(uint32_t stream, uint32_t box) {
  resource_upper_calls().stream_read_bounds(stream, box);
  return !stream_overrun(stream);
}

// Reads `n` words of the stream into the payload at `offset`; a read past the end is damage.
bool read_words(uint32_t stream, uint32_t payload, size_t offset, uint32_t n) {
  // Once damage is recorded nothing more is read, so a chain of calls stops at the first failure
  // and keeps its message.
  if (package_damaged(stream)) return false;
  stream_read_u32_array(stream, field(payload, offset), n);
  if (!stream_overrun(stream)) return true;
  package_damage(stream, "msh: %u words past the end of the file", n);
  return false;
}

// Counts of a record are signed words; a negative one is damage.
bool count_ok(uint32_t stream, int32_t count, const char* what) {
  if (count >= 0) return true;
  package_damage(stream, "msh: %s %d is negative", what, count);
  return false;
}

// calloc of `count` x `size` bytes, filled from the stream.
uint32_t read_block(uint32_t stream, uint32_t count, uint32_t size) {
  // The contents are copied as raw bytes. The product is 32-bit, so callers check the total size
  // against the stream in 64 bits first.
  const uint32_t p = crt_calloc(count, size);
  if (p) stream_read_bytes(stream, p, count * size);
  return p;
}

// A runtime vertex buffer of count x size bytes, locked and filled from the stream.
uint32_t read_buffer(uint32_t stream, uint32_t count, uint32_t size, uint32_t format) {
  // The buffer address is returned even when locking gives no data, because the caller stores it
  // in the payload and msh_free_data can then release it. Failure is therefore signalled through
  // the stream's damage state and not through the result.
  const uint32_t buffer = resource_upper_calls().d3d_buffer_alloc(count, size, format, 1u);
  if (buffer == 0) {
    // With a count of zero, getting no buffer is a normal outcome and not damage.
    if (count) package_damage(stream, "msh: no vertex buffer for %u vertices", count);
    return 0;
  }
  const uint32_t data = d3d_lock_buffer(buffer, 0u);
  if (data) stream_read_bytes(stream, data, count * size);
  else package_damage(stream, "msh: vertex buffer 0x%08X gave no data to fill", buffer);
  return buffer;
}

// Checks that each part stays inside the index list and the vertex range. With 10 index triangles
// there are 30 indices: a part starting at 24 with 6 indices just fits, and one with 7 is refused.
bool parts_ok(uint32_t stream, const MeshResource& m) {
  const uint64_t indices = 3ull * static_cast<uint32_t>(m.index_triangles);
  for (int32_t i = 0; i < m.part_count; ++i) {
    const MeshPart& p = guest_ref<MeshPart>(m.parts + 24u * static_cast<uint32_t>(i));
    // The sums are made in 64 bits; in 32 bits a start of 0xFFFFFFFF plus a count of 2 would wrap
    // to 1 and pass.
    if (uint64_t{p.first_index} + p.part_index_count > indices ||
        uint64_t{p.first_vertex} + p.part_vertex_count > static_cast<uint32_t>(m.vertex_count)) {
      package_damage(stream, "msh: part %d (vertices %u+%u, indices %u+%u) outside %d vertices, %llu indices", i,
                     p.first_vertex, p.part_vertex_count, p.first_index, p.part_index_count, m.vertex_count,
                     static_cast<unsigned long long>(indices));
      return false;
    }
  }
  return true;
}

// Reads the CPU-side form of the vertices. The file order is fixed: the two record counts, part
// table, vertex words, small records, large records, then coordinates and colours if vertex_flags
// asks for them. Needs vertex_count, uv_set_count and part_count already in the payload.
bool read_tables(uint32_t stream, uint32_t payload) {
  if (!read_words(stream, payload, offsetof(MeshResource, small_record_count), 2)) return false;
  MeshResource& m = msh(payload);
  const uint32_t vertices = static_cast<uint32_t>(m.vertex_count), parts = static_cast<uint32_t>(m.part_count);
  // The sign checks must come first: a negative count widened to uint64_t would become a huge
  // number in the sum that follows. For 100 vertices, 2 parts, 3 small and 1 large record the
  // stream must still hold 32 + 400 + 96 + 64 = 592 bytes.
  if (!count_ok(stream, m.small_record_count, "small record count") ||
      !count_ok(stream, m.large_record_count, "large record count") ||
      !package_count_fits(stream, uint64_t{parts} * 16 + uint64_t{vertices} * 4 +
                                      uint64_t(m.small_record_count) * 32 + uint64_t(m.large_record_count) * 64,
                          1, "msh tables"))
    return false;
  m.part_table = read_block(stream, parts, 16);
  m.vertex_words = crt_calloc(vertices, 4);
  if (m.vertex_words) stream_read_u32_array(stream, m.vertex_words, vertices);
  if (m.small_record_count) m.small_records = read_block(stream, static_cast<uint32_t>(m.small_record_count), 32);
  if (m.large_record_count) m.large_records = read_block(stream, static_cast<uint32_t>(m.large_record_count), 64);
  if (m.vertex_flags & MSH_VERTEX_UVS) {
    // Two sets over 100 vertices give 200 pairs, or 1600 bytes. The product is 64-bit so that it
    // cannot wrap, and it is not used until the set count has passed its sign check.
    const uint64_t pairs = uint64_t(static_cast<uint32_t>(m.uv_set_count)) * vertices;
    if (!count_ok(stream, m.uv_set_count, "coordinate set count") ||
        !package_count_fits(stream, pairs, 8, "msh coordinates"))
      return false;
    m.vertex_uvs = crt_malloc(static_cast<uint32_t>(pairs) * 8);
    if (m.vertex_uvs) stream_read_vec2_array(stream, m.vertex_uvs, static_cast<uint32_t>(pairs));
  }
  if (m.vertex_flags & MSH_VERTEX_COLOURS) {
    if (!package_count_fits(stream, vertices, 4, "msh colours")) return false;
    m.vertex_colours = crt_malloc(4 * vertices);
    if (m.vertex_colours) stream_read_u32_array(stream, m.vertex_colours, vertices);
  }
  return true;
}

// Reads the runtime-buffer form: four words, then 24 bytes per vertex for each set, then 12 bytes
// per vertex shared by the sets. Two sets of 100 vertices take 4800 + 1200 = 6000 bytes.
bool read_buffers(uint32_t stream, uint32_t payload) {
  if (!read_words(stream, payload, offsetof(MeshResource, buffer_word), 4)) return false;
  MeshResource& m = msh(payload);
  const uint32_t vertices = static_cast<uint32_t>(m.vertex_count);
  const uint64_t n = uint64_t(static_cast<uint32_t>(m.vertex_set_count)) * vertices;
  if (!count_ok(stream, m.vertex_set_count, "vertex set count") ||
      !package_count_fits(stream, n * 24 + uint64_t{vertices} * 12, 1, "msh vertex buffers"))
    return false;
  m.set_buffer = read_buffer(stream, static_cast<uint32_t>(n), 24, 18);
  // A buffer that could not be filled consumed nothing from the stream, so going on would fill the
  // shared buffer with the first buffer's bytes.
  if (package_damaged(stream)) return false;
  m.shared_buffer = read_buffer(stream, vertices, 12, 0x140);
  return !package_damaged(stream);
}

// Places the vertices in a shared vertex stream: stream 3 with 24 bytes each when the colour bit
// is set in vertex_flags, otherwise stream 4 with 32 bytes each. One extra word comes before the
// vertices, hence the 4 in the size check: 100 uncoloured vertices need 3204 bytes.
bool read_stream_vertices(uint32_t stream, uint32_t payload) {
  MeshResource& m = msh(payload);
  const bool coloured = (m.vertex_flags & MSH_VERTEX_COLOURS) != 0;
  const uint32_t index = coloured ? 3 : 4, size = coloured ? 24 : 32;
  const uint32_t vertices = static_cast<uint32_t>(m.vertex_count);
  if (!package_count_fits(stream, uint64_t{vertices} * size + 4, 1, "msh stream vertices")) return false;
  // The allocator reports the first vertex through a guest address, so the result slot has to live
  // on the guest stack and not in a host variable.
  GuestStackFrame locals;
  const uint32_t out = locals.alloc(4);
  if (out == 0) {
    // The load fails as a whole rather than giving a mesh whose block stopped before its vertices.
    package_damage(stream, "msh: no guest stack room to place %u stream vertices", vertices);
    return false;
  }
  const uint32_t dest = resource_upper_calls().vertex_stream_alloc(index, vertices, out);
  m.vertex_stream = static_cast<int32_t>(index);
  m.stream_first_vertex = guest_read<int32_t>(out);
  uint32_t unused = 0;
  // This word is in the file even when there are no vertices, so it is consumed before the early
  // return to keep the stream in step.
  if (!package_read_u32(stream, unused)) return false;
  if (vertices == 0) return true;
  if (dest == 0) {
    package_damage(stream, "msh: vertex stream %u gave no room for %u vertices", index, vertices);
    return false;
  }
  stream_read_bytes(stream, dest, vertices * size);
  return true;
}

}  // namespace

uint32_t msh_data_version() { return MSH_DATA_VERSION; }

// The zero fill matters beyond the counts: msh_free_data and msh_destroy free whatever the address
// fields hold, so a payload whose load stopped early must have zeros there.
uint32_t msh_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(MeshResource));
  if (p == 0) return 0;
  for (size_t box : {offsetof(MeshResource, bounds), offsetof(MeshResource, second_bounds)})
    for (uint32_t i = 0; i < 3; ++i) {
      guest_write<uint32_t>(field(p, box) + 4 * i, EMPTY_MIN_BITS);
      guest_write<uint32_t>(field(p, box) + 12 + 4 * i, EMPTY_MAX_BITS);
    }
  return p;
}

// Frees what msh_read_data allocated and keeps nodes and triangles, which belong to the record.
// Each address is zeroed after its release, so msh_destroy can follow an earlier call without
// freeing a block twice. mesh_flags must still hold the value used at load, since it selects what
// is released.
void msh_free_data(uint32_t, uint32_t payload) {
  MeshResource& m = msh(payload);
  crt_free(m.indices);
  crt_free(m.parts);
  m.indices = m.parts = 0;
  if (m.mesh_flags & MSH_TABLES) {
    for (uint32_t* p : {&m.part_table, &m.small_records, &m.large_records, &m.vertex_words, &m.vertex_uvs,
                        &m.vertex_colours}) {
      crt_free(*p);
      *p = 0;
    }
  }
  if (m.mesh_flags & MSH_BUFFERS) {
    resource_upper_calls().d3d_buffer_release(m.set_buffer);
    resource_upper_calls().d3d_buffer_release(m.shared_buffer);
    m.set_buffer = m.shared_buffer = 0;
  }
}

// The payload goes last because the flags and addresses needed for the other releases are stored
// in it.
void msh_destroy(uint32_t handle, uint32_t payload) {
  msh_free_data(handle, payload);
  crt_free(msh(payload).nodes);
  crt_free(msh(payload).triangles);
  crt_free(payload);
}

// Reads 128 bytes per node: a 32-byte name, two words, a 24-byte box and a 64-byte matrix. It
// records no damage, leaving that to msh_load and vmo_load, which each word their own message. The
// array must already have room for `count` nodes.
bool read_msh_nodes(uint32_t stream, uint32_t array, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t node = array + static_cast<uint32_t>(i) * sizeof(ModelNode);
    stream_read_exact(stream, node, 32);
    stream_read_u32(stream, field(node, offsetof(ModelNode, parent)));
    stream_read_u32(stream, field(node, offsetof(ModelNode, node_extra)));
    read_bounds(stream, field(node, offsetof(ModelNode, node_bounds)));
    stream_read_mat4(stream, field(node, offsetof(ModelNode, node_matrix)));
    // One test at the end of a node covers all five reads above, including the box whose own
    // result is ignored.
    if (stream_overrun(stream)) return false;
  }
  return true;
}

uint32_t msh_load(uint32_t handle, uint32_t stream, uint32_t v, uint32_t payload) {
  using M = MeshResource;
  // An older record is refused before anything is read, so the payload stays as msh_create left
  // it.
  if (v < MSH_RECORD_VERSION) return 0;
  // The ten words run from mesh_flags through mesh_info_words and are stored in one go, so the
  // order of those fields in MeshResource is the file layout.
  if (!read_words(stream, payload, offsetof(M, mesh_flags), 10)) return 0;
  if (!read_bounds(stream, field(payload, offsetof(M, bounds))) ||
      !read_bounds(stream, field(payload, offsetof(M, second_bounds)))) {
    package_damage(stream, "msh: bounds past the end of the file");
    return 0;
  }
  MeshResource& m = msh(payload);
  if (!count_ok(stream, m.part_count, "part count") || !count_ok(stream, m.node_count, "node count") ||
      !count_ok(stream, m.triangle_count, "triangle count"))
    return 0;
  if (m.node_count > 0) {
    if (!package_count_fits(stream, static_cast<uint32_t>(m.node_count), sizeof(ModelNode), "msh nodes")) return 0;
    m.nodes = crt_calloc(static_cast<uint32_t>(m.node_count), sizeof(ModelNode));
    if (m.nodes == 0 || !read_msh_nodes(stream, m.nodes, m.node_count)) {
      package_damage(stream, "msh: %d nodes could not be read", m.node_count);
      return 0;
    }
  }
  if (m.triangle_count > 0) {
    if (!package_count_fits(stream, static_cast<uint32_t>(m.triangle_count), TRIANGLE_FILE_BYTES_MIN, "msh triangles"))
      return 0;
    m.triangles = crt_calloc(static_cast<uint32_t>(m.triangle_count), TRIANGLE_RECORD_BYTES);
    if (m.triangles == 0) {
      package_damage(stream, "msh: no memory for %d triangles", m.triangle_count);
      return 0;
    }
    resource_upper_calls().stream_read_triangles(stream, m.triangles, static_cast<uint32_t>(m.triangle_count));
    if (stream_overrun(stream)) {
      package_damage(stream, "msh: %d triangles past the end of the file", m.triangle_count);
      return 0;
    }
  }
  // This comes after the record fields because the data block depends on mesh_flags and
  // part_count. No result is taken from it; success is judged by the damage state alone.
  read_resource_data(stream, handle);
  return package_damaged(stream) ? 0 : 1;
}

// The four words read first are vertex_flags, vertex_count, index_triangles and uv_set_count.
// Indices and parts follow for every mesh, then the vertices in the form mesh_flags selects.
uint32_t msh_read_data(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  using M = MeshResource;
  if (!read_words(stream, payload, offsetof(M, vertex_flags), 4)) return 0;
  MeshResource& m = msh(payload);
  if (!count_ok(stream, m.vertex_count, "vertex count") || !count_ok(stream, m.index_triangles, "index triangle count"))
    return 0;
  const uint32_t parts = static_cast<uint32_t>(m.part_count), triangles = static_cast<uint32_t>(m.index_triangles);
  // A triangle takes three 16-bit indices, 6 bytes. A part takes 20 bytes in the file but 24 in
  // memory, as its part_indices is computed here.
  if (!package_count_fits(stream, uint64_t{triangles} * 6 + uint64_t{parts} * 20, 1, "msh indices and parts")) return 0;
  // With no triangles 2 bytes are still requested, because malloc of zero may return null and
  // would then look like a lack of memory.
  m.indices = crt_malloc(6 * triangles + (triangles == 0 ? 2 : 0));
  m.parts = crt_calloc(parts, sizeof(MeshPart));
  if (m.indices == 0 || (parts && m.parts == 0)) {
    package_damage(stream, "msh: no memory for %u index triangles and %u parts", triangles, parts);
    return 0;
  }
  stream_read_u16_array(stream, m.indices, 3 * triangles);
  for (uint32_t i = 0; i < parts; ++i) {
    const uint32_t p = m.parts + i * sizeof(MeshPart);
    // The file stores part_vertex_count before part_extra, the reverse of the struct, so the words
    // are read one by one and not as a block.
    for (size_t off : {offsetof(MeshPart, first_vertex), offsetof(MeshPart, first_index),
                       offsetof(MeshPart, part_vertex_count), offsetof(MeshPart, part_extra),
                       offsetof(MeshPart, part_index_count)})
      if (!read_words(stream, p, off, 1)) return 0;
    MeshPart& part = guest_ref<MeshPart>(p);
    // An index is 2 bytes, so a part starting at index 30 begins 60 bytes into the list.
    part.part_indices = m.indices + 2 * part.first_index;
  }
  if (!parts_ok(stream, m)) return 0;
  if ((m.mesh_flags & MSH_TABLES) && !read_tables(stream, payload)) return 0;
  if ((m.mesh_flags & MSH_BUFFERS) && !read_buffers(stream, payload)) return 0;
  if ((m.mesh_flags & MSH_VERTEX_FORMS) == 0) {
    if (!read_stream_vertices(stream, payload)) return 0;
  } else {
    // A value of -1 marks a mesh with no space in a shared vertex stream; zero would be a valid
    // first vertex.
    m.vertex_stream = m.stream_first_vertex = -1;
  }
  if (stream_overrun(stream)) {
    package_damage(stream, "msh: data block past the end of the file");
    return 0;
  }
  return 1;
}

// Works from the counts alone and reads no block. The table term is the sum checked in
// read_tables: 100 vertices, 2 parts, 3 small and 1 large record give 4 x (100 + 4 x (2 + 6 + 4))
// = 592.
uint32_t msh_data_size(uint32_t, uint32_t payload) {
  const MeshResource& m = msh(payload);
  uint32_t size = 24u * static_cast<uint32_t>(m.part_count) + 6u * static_cast<uint32_t>(m.index_triangles);
  if (m.mesh_flags & MSH_TABLES)
    size += 4u * (static_cast<uint32_t>(m.vertex_count) +
                  4u * (static_cast<uint32_t>(m.part_count) + 2u * static_cast<uint32_t>(m.small_record_count) +
                        4u * static_cast<uint32_t>(m.large_record_count)));
  if (m.mesh_flags & MSH_BUFFERS)
    size += (24u * static_cast<uint32_t>(m.vertex_set_count) + 12u) * static_cast<uint32_t>(m.vertex_count);
  return size;
}

// Adds the record's share to the data size: 2 nodes and 10 triangles give 184 + 256 + 1480 = 1920
// bytes before the data block.
uint32_t msh_memory_size(uint32_t handle, uint32_t payload, uint32_t) {
  const MeshResource& m = msh(payload);
  return static_cast<uint32_t>(sizeof(MeshResource)) + 128u * static_cast<uint32_t>(m.node_count) +
         TRIANGLE_RECORD_BYTES * static_cast<uint32_t>(m.triangle_count) + msh_data_size(handle, payload);
}

// Gives 0 for a mesh without runtime buffers, whose buffer_word is never read from the file.
uint32_t msh_buffer_word(uint32_t payload) {
  return (msh(payload).mesh_flags & MSH_BUFFERS) ? msh(payload).buffer_word : 0;
}

// The visit slot gets a callback returning its third argument, the flags, unchanged, since a mesh
// holds no handles to other resources. The reload slot is 0.
void register_msh_type() {
  register_type_from({MSH_TYPE, MSH_FOLDER_TEXT_ADDR, "msh", MSH_RECORD_VERSION, msh_data_version(), TYPE_UNIQUE_NAMES,
                      guest_addr::msh_create, guest_addr::msh_destroy, guest_addr::return_third_arg_callback,
                      guest_addr::msh_load, 0, guest_addr::msh_read_data, guest_addr::return_zero_callback, 0,
                      guest_addr::msh_memory_size, 512});
}

void read_msh_nodes_routine(uint32_t stream, uint32_t array, int32_t count) { read_msh_nodes(stream, array, count); }
