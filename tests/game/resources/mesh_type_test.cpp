// Meshes: the three vertex forms, parts, nodes, sizes and damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/byte_stream.h"
#include "game/resources/mesh_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

constexpr const char* FOLDER = "meshes";

// Stand-ins of the scene's readers; vertices go to the render front end's own vertex streams.
uint32_t read_bounds_stand_in(uint32_t stream, uint32_t box) { return stream_read_bytes(stream, box, 24); }
uint32_t read_triangles_stand_in(uint32_t stream, uint32_t array, uint32_t count) {
  return stream_read_bytes(stream, array, count * TRIANGLE_RECORD_BYTES);
}
// The vertices reserved so far in vertex stream `s`, and the address of its vertex `index`.
int32_t reserved(uint32_t s) { return render_globals().streams[s].write_position; }
uint32_t stream_vertex(uint32_t s, uint32_t index) {
  const VertexStream& v = render_globals().streams[s];
  return d3d_lock_buffer(v.buffers[v.current], 0x20) + index * static_cast<uint32_t>(v.stride);
}

// The n bytes at `at`, and the n bytes the writer writes for a table counting from `first`.
std::vector<uint8_t> bytes_at(uint32_t at, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(g2h(at));
  return std::vector<uint8_t>(p, p + n);
}
std::vector<uint8_t> counted(uint32_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

class Meshes : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    render_globals_reset();
    vertex_streams_init();
    std::memcpy(g2h(MSH_FOLDER_TEXT_ADDR), FOLDER, std::strlen(FOLDER) + 1);
    dispatch_register(guest_addr::stream_read_bounds, &guest_adapter<&read_bounds_stand_in, guest_conv_cdecl>,
                      "bounds (test)");
    dispatch_register(guest_addr::stream_read_triangles, &guest_adapter<&read_triangles_stand_in, guest_conv_cdecl>,
                      "triangles (test)");
    register_msh_type();
  }
  void TearDown() override {
    vertex_streams_release();
    render_globals_reset();
    ResourceTest::TearDown();
  }
  // `block_version` < 0: no data block. `patch_at` >= 0 overwrites the word at that offset of the
  // block's body with `patch_value` (a count the body does not hold).
  uint32_t load(const std::string& name, const MshRecord& r, const MshData& d, int block_version = 3,
                uint32_t version = 18, int patch_at = -1, uint32_t patch_value = 0) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t rec = w.begin_record(MSH_TYPE, name, version);
    write_msh_record(w, r);
    if (block_version < 0) {
      w.no_block(P_NO_BLOCK);
    } else {
      const size_t b = w.begin_block(P_BLOCK, static_cast<uint32_t>(block_version));
      const size_t body = w.size();
      write_msh_block(w, r.mesh_flags, d);
      if (patch_at >= 0) w.patch(body + static_cast<size_t>(patch_at), patch_value);
      w.end_block(b);
    }
    w.end_record(rec);
    w.trailer();
    put_package(FOLDER, name, "msh", w);
    return find_or_load_resource(MSH_TYPE, text(name));
  }
  MeshResource& m(uint32_t h) { return guest_ref<MeshResource>(resource_payload(h)); }
  // Two parts over ten index triangles and twelve vertices.
  static MshData data(uint32_t vertex_flags) {
    MshData d;
    d.vertex_flags = vertex_flags;
    d.vertex_count = 12;
    d.index_triangles = 10;
    d.uv_set_count = 2;
    for (uint16_t i = 0; i < 30; ++i) d.indices.push_back(i);
    d.parts = {{0, 0, 6, 0xE1, 9}, {6, 9, 6, 0xE2, 21}};
    return d;
  }
  static MshRecord record(uint32_t flags) {
    MshRecord r;
    r.mesh_flags = flags;
    r.part_count = 2;
    r.info_words[3] = 0x1F0;
    r.bounds[0] = -1;
    r.bounds[3] = 1;
    return r;
  }
};

TEST_F(Meshes, SharedStreamVerticesBySizeOfVertex) {
  struct Case {
    uint32_t vertex_flags, stream, size, vertices;
  };
  for (const Case c : {Case{4, 3, 24, 12}, Case{0, 4, 32, 12}, Case{0, 4, 32, 1}}) {
    SCOPED_TRACE(testing::Message() << "stream " << c.stream << ", " << c.vertices << " vertices");
    // Seven vertices are already taken; the bytes past the mesh's run are marked.
    ASSERT_NE(vertex_stream_alloc(c.stream, 7, 0), 0u);
    const uint32_t at = stream_vertex(c.stream, 7), bytes = c.vertices * c.size;
    std::memset(g2h(at), 0xCD, bytes + 32);
    MshData d = data(c.vertex_flags);
    if (c.vertices == 1) d.parts = {{0, 0, 1, 0xE1, 9}, {0, 9, 1, 0xE2, 21}};
    d.vertex_count = static_cast<int32_t>(c.vertices);
    const uint32_t h = load("s" + std::to_string(c.stream) + "v" + std::to_string(c.vertices), record(0), d);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(m(h).vertex_stream, static_cast<int32_t>(c.stream));
    EXPECT_EQ(m(h).stream_first_vertex, 7);
    EXPECT_EQ(reserved(c.stream), 7 + static_cast<int32_t>(c.vertices));
    // The dropped word comes first in the block, then the vertex bytes, and no more.
    EXPECT_EQ(bytes_at(at, bytes), counted(bytes, MSH_FIRST_BYTE_STREAM_VERTICES));
    EXPECT_EQ(bytes_at(at + bytes, 32), std::vector<uint8_t>(32, 0xCD));
    // Parts point into the indices; the second starts at index 9.
    EXPECT_EQ(guest_ref<MeshPart>(m(h).parts + 24).part_indices, m(h).indices + 18);
    EXPECT_EQ(guest_ref<MeshPart>(m(h).parts + 24).part_extra, 0xE2u);
    EXPECT_EQ(guest_ref<MeshPart>(m(h).parts + 24).part_index_count, 21u);
    EXPECT_EQ(guest_read<uint16_t>(m(h).indices + 2 * 29), 29);
    EXPECT_EQ(m(h).mesh_info_words[3], 0x1F0u);
    EXPECT_EQ(m(h).bounds.max[0], 1.0f);
    release_resource(h);
    vertex_streams_release();
    vertex_streams_init();
  }
  EXPECT_EQ(live(MSH_TYPE), 0);
}

// A single-buffer stream without room for the mesh's vertices fails the load and keeps its
// reservations.
TEST_F(Meshes, FullStreamFailsTheLoad) {
  ASSERT_NE(vertex_stream_alloc(4, 131072 - 12, 0), 0u);
  EXPECT_EQ(load("full", record(0), data(0)), 0u);
  EXPECT_EQ(live(MSH_TYPE), 0);
  EXPECT_EQ(reserved(4), 131072 - 12);
}

TEST_F(Meshes, TablesWithAndWithoutCoordinatesAndColours) {
  MshData d = data(0);
  d.large_record_count = 2;
  const uint32_t plain = load("plain", record(MSH_TABLES), d);
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(m(plain).vertex_stream, -1);
  EXPECT_EQ(m(plain).stream_first_vertex, -1);
  EXPECT_EQ(m(plain).small_records, 0u);
  EXPECT_NE(m(plain).large_records, 0u);
  // Each table holds its own bytes: parts, vertex words, then the large records.
  EXPECT_EQ(bytes_at(m(plain).part_table, 32), counted(32, MSH_FIRST_BYTE_PARTS));
  EXPECT_EQ(bytes_at(m(plain).vertex_words, 48), counted(48, MSH_FIRST_BYTE_VERTEX_WORDS));
  EXPECT_EQ(bytes_at(m(plain).large_records, 128), counted(128, MSH_FIRST_BYTE_LARGE_RECORDS));
  EXPECT_EQ(m(plain).vertex_uvs, 0u);
  EXPECT_EQ(m(plain).vertex_colours, 0u);
  EXPECT_EQ(reserved(3) + reserved(4), 0);
  // Data bytes: 24 a part, 6 an index triangle; the tables 4 a vertex, 16 a part, 32 a small
  // record, 64 a large one (the coordinate and colour tables are not counted).
  EXPECT_EQ(msh_data_size(plain, resource_payload(plain)), 48u + 60 + 48 + 32 + 0 + 128);
  release_resource(plain);

  d.vertex_flags = MSH_VERTEX_UVS | MSH_VERTEX_COLOURS;
  d.small_record_count = 1;
  const uint32_t full = load("full", record(MSH_TABLES), d);
  ASSERT_NE(full, 0u);
  EXPECT_EQ(bytes_at(m(full).part_table, 32), counted(32, MSH_FIRST_BYTE_PARTS));
  EXPECT_EQ(bytes_at(m(full).vertex_words, 48), counted(48, MSH_FIRST_BYTE_VERTEX_WORDS));
  EXPECT_EQ(bytes_at(m(full).small_records, 32), counted(32, MSH_FIRST_BYTE_SMALL_RECORDS));
  EXPECT_EQ(bytes_at(m(full).large_records, 128), counted(128, MSH_FIRST_BYTE_LARGE_RECORDS));
  ASSERT_NE(m(full).vertex_uvs, 0u);
  EXPECT_EQ(bytes_at(m(full).vertex_uvs, 192), counted(192, MSH_FIRST_BYTE_UVS));  // 2 sets x 12 vertices x 8 bytes
  ASSERT_NE(m(full).vertex_colours, 0u);
  EXPECT_EQ(bytes_at(m(full).vertex_colours, 48), counted(48, MSH_FIRST_BYTE_COLOURS));
  EXPECT_EQ(msh_data_size(full, resource_payload(full)), 48u + 60 + 48 + 32 + 32 + 128);
  release_resource(full);
  EXPECT_EQ(live(MSH_TYPE), 0);
}

TEST_F(Meshes, VertexBuffersOfTheWorkedExample) {
  MshData d = data(0);
  d.vertex_count = 100;
  d.vertex_set_count = 3;
  d.buffer_word = 0xB0F;
  d.parts = {{0, 0, 100, 0, 30}};
  MshRecord r = record(MSH_BUFFERS);
  r.part_count = 1;
  const uint32_t h = load("buffers", r, d);
  ASSERT_NE(h, 0u);
  const D3dResource* set = d3d_resource(m(h).set_buffer, D3D_RES_VERTEX_BUFFER);
  const D3dResource* shared = d3d_resource(m(h).shared_buffer, D3D_RES_VERTEX_BUFFER);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(set->bytes, 7200u);
  EXPECT_EQ(shared->bytes, 1200u);
  EXPECT_EQ(bytes_at(set->data, 7200), counted(7200, MSH_FIRST_BYTE_VERTEX_SETS));
  EXPECT_EQ(bytes_at(shared->data, 1200), counted(1200, MSH_FIRST_BYTE_SHARED_VERTICES));
  EXPECT_EQ(msh_buffer_word(resource_payload(h)), 0xB0Fu);
  EXPECT_EQ(msh_data_size(h, resource_payload(h)), 24u + 60 + 8400);
  const std::vector<uint32_t> buffers = {m(h).set_buffer, m(h).shared_buffer};
  const uint32_t objects = d3d_live_resources();
  // Freeing the data gives the buffers back and leaves the mesh naming none, so the destroy
  // after it releases nothing again.
  msh_free_data(h, resource_payload(h));
  EXPECT_EQ(d3d_live_resources(), objects - 2);
  EXPECT_EQ(m(h).set_buffer, 0u);
  EXPECT_EQ(m(h).shared_buffer, 0u);
  release_resource(h);
  EXPECT_EQ(d3d_live_resources(), objects - 2);
  for (uint32_t b : buffers) EXPECT_FALSE(d3d_resource_is(b, D3D_RES_VERTEX_BUFFER));
}

// A mesh of no vertices gets no vertex buffer: both words stay 0 and nothing is made.
TEST_F(Meshes, AMeshWithoutVerticesHasNoVertexBuffers) {
  MshData d = data(0);
  d.vertex_count = 0;
  d.vertex_set_count = 0;
  d.parts.clear();
  MshRecord r = record(MSH_BUFFERS);
  r.part_count = 0;
  const uint32_t objects = d3d_live_resources();
  const uint32_t h = load("bare", r, d);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(m(h).set_buffer, 0u);
  EXPECT_EQ(m(h).shared_buffer, 0u);
  EXPECT_EQ(d3d_live_resources(), objects);
  release_resource(h);
}

TEST_F(Meshes, NodesSizesAndAMissingBlock) {
  MshRecord r = record(0);
  r.part_count = 3;
  r.nodes.resize(2);
  r.nodes[1].name = "hand";
  r.nodes[1].parent = 0;
  r.nodes[1].matrix[12] = 5;
  const uint32_t h = load("nodes", r, {}, -1);
  ASSERT_NE(h, 0u);
  const ModelNode& n = guest_ref<ModelNode>(m(h).nodes + 128);
  EXPECT_STREQ(n.node_name, "hand");
  EXPECT_EQ(n.parent, 0);
  EXPECT_EQ(n.node_matrix[12], 5.0f);
  // No block: the block's fields stay 0, stream index included.
  EXPECT_EQ(m(h).vertex_stream, 0);
  EXPECT_EQ(m(h).indices, 0u);
  // The worked example: 2 nodes, 3 parts, 10 index triangles, no flags.
  m(h).index_triangles = 10;
  EXPECT_EQ(msh_memory_size(h, resource_payload(h), 0), 572u);
  m(h).index_triangles = 0;
  release_resource(h);

  // A single node is read as well, and the triangles after it stay in step.
  MshRecord one = record(0);
  one.nodes.resize(1);
  one.nodes[0].name = "only";
  one.nodes[0].parent = -1;
  one.nodes[0].matrix[13] = 3;
  const uint32_t single = load("single", one, {}, -1);
  ASSERT_NE(single, 0u);
  EXPECT_EQ(m(single).node_count, 1);
  ASSERT_NE(m(single).nodes, 0u);
  EXPECT_STREQ(guest_ref<ModelNode>(m(single).nodes).node_name, "only");
  EXPECT_EQ(guest_ref<ModelNode>(m(single).nodes).parent, -1);
  EXPECT_EQ(guest_ref<ModelNode>(m(single).nodes).node_matrix[13], 3.0f);
  release_resource(single);

  // No nodes: no node array at all.
  const uint32_t none = load("none", record(0), {}, -1);
  ASSERT_NE(none, 0u);
  EXPECT_EQ(m(none).node_count, 0);
  EXPECT_EQ(m(none).nodes, 0u);
  release_resource(none);

  // A fresh mesh has empty boxes: every minimum word at the largest float, every maximum at its
  // negative.
  const uint32_t p = msh_create(0);
  for (uint32_t box : {40u, 64u})
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(guest_read<uint32_t>(p + box + 4 * i), 0x7F7FFFFFu) << box << " " << i;
      EXPECT_EQ(guest_read<uint32_t>(p + box + 12 + 4 * i), 0xFF7FFFFFu) << box << " " << i;
    }
  msh_destroy(0, p);
}

// Whichever guest allocation of a mesh's load finds no memory, the load gives no mesh or one
// with its index triangles and parts, and nothing is read to guest 0.
TEST_F(Meshes, ALoadWithoutMemoryForABlockGivesNoMeshOrAWholeOne) {
  MshRecord r = record(0);
  r.nodes.resize(2);  // the nodes' array is one of the allocations that fail
  r.nodes[1].parent = 0;
  release_resource(load("parts", r, data(0)));  // the package stored
  const uint32_t name = text("parts");
  ASSERT_TRUE(low_guest_page_kept(64));
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = find_or_load_resource(MSH_TYPE, name);
    EXPECT_TRUE(nth != 0 || h != 0);
    EXPECT_TRUE(low_guest_page_kept(64));
    if (h != 0) {
      EXPECT_NE(m(h).indices, 0u);
      ASSERT_NE(m(h).parts, 0u);
      EXPECT_EQ(guest_ref<MeshPart>(m(h).parts + 24).part_extra, 0xE2u);
      release_resource(h);
    }
    EXPECT_EQ(live(MSH_TYPE), 0);
  });
}

// Meshes have no re-read: a package record naming a live mesh leaves it as it is (the record is
// passed over), and the package's next record still loads.
TEST_F(Meshes, ARecordNamingALiveMeshLeavesItAsItIs) {
  register_pak_type();
  MshRecord first = record(0);
  first.info_words[3] = 0x1F0;
  const uint32_t h = load("rock", first, {}, -1);
  ASSERT_NE(h, 0u);
  put_pak("scene", 2, [&](PackageWriter& w) {
    for (const auto& [name, info] : {std::pair{"rock", 0x2A0u}, std::pair{"pebble", 0x3B0u}}) {
      MshRecord r = record(0);
      r.info_words[3] = info;
      const size_t rec = w.begin_record(MSH_TYPE, name, 18);
      write_msh_record(w, r);
      w.no_block(P_NO_BLOCK);
      w.end_record(rec);
    }
  });
  LogCapture log;
  const uint32_t pak = find_or_load_resource(PAK_TYPE, text("scene"));
  ASSERT_NE(pak, 0u);
  EXPECT_FALSE(log.contains("indirect call"));  // no routine runs for the passed-over record
  const Package& members = guest_ref<Package>(resource_payload(pak));
  ASSERT_EQ(members.member_count, 2);
  EXPECT_EQ(guest_read<uint32_t>(members.members), h);
  EXPECT_EQ(m(h).mesh_info_words[3], 0x1F0u);
  const uint32_t pebble = guest_read<uint32_t>(members.members + 4);
  ASSERT_NE(pebble, 0u);
  EXPECT_EQ(m(pebble).mesh_info_words[3], 0x3B0u);
  release_resource(pak);
  EXPECT_EQ(refs(h), 1);
  release_resource(h);
  EXPECT_EQ(live(MSH_TYPE), 0);
}

TEST_F(Meshes, DamagedRecordsFailTheLoad) {
  struct Case {
    const char* what;
    uint32_t flags;
    void (*damage)(MshRecord&, MshData&);
    uint32_t version = 18;
    int patch_at = -1;  // in the block body; the table counts and buffer words start at 116
    uint32_t patch_value = 0;
  };
  const Case cases[] = {
      {"record version below 18", 0, [](MshRecord&, MshData&) {}, 17},
      {"negative part count", 0, [](MshRecord& r, MshData&) { r.part_count = -1; }},
      {"triangle count beyond the file", 0, [](MshRecord& r, MshData&) { r.triangle_count = 0x01000000; }},
      {"index triangles beyond the block", 0, [](MshRecord&, MshData& d) { d.index_triangles = 0x40000000; }},
      {"part indices outside the index list", 0, [](MshRecord&, MshData& d) { d.parts[1][4] = 22; }},
      {"part vertices outside the vertices", 0, [](MshRecord&, MshData& d) { d.parts[1][0] = 7; }},
      {"negative vertex count", 0, [](MshRecord&, MshData& d) { d.vertex_count = -12; }},
      {"large records beyond the block", MSH_TABLES, [](MshRecord&, MshData&) {}, 18, 120, 0x7FFFFFFF},
      {"negative small record count", MSH_TABLES, [](MshRecord&, MshData&) {}, 18, 116, 0xFFFFFFFF},
      {"coordinate sets beyond the block", MSH_TABLES,
       [](MshRecord&, MshData& d) { d.vertex_flags = MSH_VERTEX_UVS; }, 18, 12, 0x10000000},
      {"vertex sets beyond the block", MSH_BUFFERS, [](MshRecord&, MshData& d) { d.vertex_set_count = 1; }, 18, 120,
       0x08000000},
      {"shared buffer cut short", MSH_BUFFERS, [](MshRecord&, MshData& d) { d.vertex_set_count = 1; }, 18, 4, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MshRecord r = record(c.flags);
    MshData d = data(0);
    c.damage(r, d);
    const uint32_t objects = d3d_live_resources();
    EXPECT_EQ(load("bad", r, d, 3, c.version, c.patch_at, c.patch_value), 0u);
    EXPECT_EQ(live(MSH_TYPE), 0);
    // Buffers made before the damage are given back.
    EXPECT_EQ(d3d_live_resources(), objects);
  }
}

// Every count of a record is bounded by the bytes left in the file before its arrays are made.
// Each case below places the counted array last in the file (only the 4-byte trailer follows),
// so the record whose counts exactly fit loads and one element more is refused with a line
// naming the bound; one element fewer leaves bytes unread and still loads.
TEST_F(Meshes, CountsThatExactlyFitLoadAndOneMoreIsRefused) {
  // Five parts of one vertex and three indices over ten index triangles.
  const auto five_parts = [](MshRecord& r, MshData& d) {
    r.part_count = 5;
    d.parts.assign(5, {0, 0, 1, 0, 3});
  };
  struct Case {
    const char* what;
    uint32_t flags;
    void (*shape)(MshRecord&, MshData&);
    int patch_at;  // in the block body; -1 for none
    uint32_t patch_value;
    const char* refused;  // the bound's name in the refusal line; null when the record loads
  };
  // With data(0): the block's header and ten index triangles and two parts take 116 bytes, then
  // the table counts (small, large) or the buffer words (word, vertex set count) follow.
  const Case cases[] = {
      {"tables exactly fit", MSH_TABLES,
       [](MshRecord&, MshData& d) { d.small_record_count = d.large_record_count = 5; }, -1, 0, nullptr},
      {"one small record more", MSH_TABLES,
       [](MshRecord&, MshData& d) { d.small_record_count = d.large_record_count = 5; }, 116, 6, "msh tables"},
      {"one large record more", MSH_TABLES,
       [](MshRecord&, MshData& d) { d.small_record_count = d.large_record_count = 5; }, 120, 6, "msh tables"},
      {"tables of five parts exactly fit", MSH_TABLES,
       [](MshRecord& r, MshData& d) {
         r.part_count = 5;
         d.parts.assign(5, {0, 0, 1, 0, 3});
         d.small_record_count = d.large_record_count = 5;
       },
       -1, 0, nullptr},
      {"one small record fewer", MSH_TABLES,
       [](MshRecord&, MshData& d) { d.small_record_count = d.large_record_count = 5; }, 116, 4, nullptr},
      {"coordinates exactly fit", MSH_TABLES, [](MshRecord&, MshData& d) { d.vertex_flags = MSH_VERTEX_UVS; }, -1, 0,
       nullptr},
      {"one coordinate set more", MSH_TABLES, [](MshRecord&, MshData& d) { d.vertex_flags = MSH_VERTEX_UVS; }, 12, 3,
       "msh coordinates"},
      {"colours exactly fit", MSH_TABLES, [](MshRecord&, MshData& d) { d.vertex_flags = MSH_VERTEX_COLOURS; }, -1, 0,
       nullptr},
      {"vertex buffers exactly fit", MSH_BUFFERS, [](MshRecord&, MshData& d) { d.vertex_set_count = 2; }, -1, 0,
       nullptr},
      {"one vertex set more", MSH_BUFFERS, [](MshRecord&, MshData& d) { d.vertex_set_count = 2; }, 120, 3,
       "msh vertex buffers"},
      {"indices and parts exactly fit", 4, five_parts, -1, 0, nullptr},
      {"one part more", 4,
       [](MshRecord& r, MshData& d) {
         r.part_count = 6;
         d.parts.assign(5, {0, 0, 1, 0, 3});
       },
       -1, 0, "msh indices and parts"},
      {"one index triangle more", 4, five_parts, 8, 11, "msh indices and parts"},
      {"no index triangles and no parts", 4,
       [](MshRecord& r, MshData& d) {
         r.part_count = 0;
         d.index_triangles = 0;
         d.indices.clear();
         d.parts.clear();
       },
       -1, 0, nullptr},
      {"stream vertices exactly fit", 0, [](MshRecord&, MshData&) {}, -1, 0, nullptr},
      {"one stream vertex more", 0, [](MshRecord&, MshData& d) { d.parts[1][0] = 5; }, 4, 13, "msh stream vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MshRecord r = record(c.flags);
    MshData d = data(0);
    c.shape(r, d);
    LogCapture log;
    const uint32_t h = load("fit", r, d, 3, 18, c.patch_at, c.patch_value);
    if (c.refused) {
      EXPECT_EQ(h, 0u);
      EXPECT_TRUE(log.contains(std::string(c.refused) + ": "));
      EXPECT_EQ(log.count("[RES]"), 1u);
    } else {
      ASSERT_NE(h, 0u);
      EXPECT_EQ(log.count("[RES]"), 0u);
      release_resource(h);
    }
    EXPECT_EQ(live(MSH_TYPE), 0);
    vertex_streams_release();
    vertex_streams_init();
  }
}

// Triangles are read by the scene's reader after the count is bounded: a record holding its
// triangles loads with their bytes, and one that counts one triangle more than it holds runs past
// the end of the file and is refused.
TEST_F(Meshes, TrianglesOfTheRecordAndOneMoreThanItHolds) {
  const struct { int32_t held, counted; } cases[] = {{3, 3}, {1, 1}, {3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " held, " << c.counted << " counted");
    MshRecord r = record(0);
    r.triangle_bytes = counted(static_cast<uint32_t>(c.held) * TRIANGLE_RECORD_BYTES, 7);
    r.triangle_count = c.counted;
    LogCapture log;
    const uint32_t h = load("tri", r, {}, -1);
    if (c.counted > c.held) {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(log.count("msh: 4 triangles past the end of the file"), 1u);
    } else {
      ASSERT_NE(h, 0u);
      EXPECT_EQ(m(h).triangle_count, c.held);
      ASSERT_NE(m(h).triangles, 0u);
      EXPECT_EQ(bytes_at(m(h).triangles, static_cast<uint32_t>(c.held) * TRIANGLE_RECORD_BYTES), r.triangle_bytes);
      EXPECT_EQ(log.count("[RES]"), 0u);
      release_resource(h);
    }
    EXPECT_EQ(live(MSH_TYPE), 0);
  }
}

// A data block of a later version than the type reads is passed over: the mesh loads with the
// record's fields and no block; the latest version is read.
TEST_F(Meshes, ADataBlockOfALaterVersionIsPassedOver) {
  for (const int version : {3, 4}) {
    SCOPED_TRACE(version);
    const uint32_t h = load("v" + std::to_string(version), record(0), data(0), version);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(m(h).mesh_info_words[3], 0x1F0u);
    EXPECT_EQ(m(h).indices != 0, version == 3);
    EXPECT_EQ(m(h).index_triangles, version == 3 ? 10 : 0);
    release_resource(h);
  }
  EXPECT_EQ(live(MSH_TYPE), 0);
}

// Whichever guest stack frame of a mesh's load finds no room, the load gives no mesh or a whole
// one, and nothing is written through guest 0 (the vertex stream's first-vertex word included).
TEST_F(Meshes, ALoadWithoutStackRoomGivesNoMeshOrAWholeOne) {
  release_resource(load("stack", record(0), data(0)));  // the package stored
  const uint32_t name = text("stack");
  ASSERT_TRUE(low_guest_page_kept(64));
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const int32_t before = reserved(4);
    const uint32_t h = find_or_load_resource(MSH_TYPE, name);
    EXPECT_TRUE(nth != 0 || h != 0);
    EXPECT_TRUE(low_guest_page_kept(64));
    if (h != 0) {
      EXPECT_EQ(m(h).vertex_stream, 4);
      EXPECT_EQ(m(h).stream_first_vertex, before);  // its vertices follow those reserved before
      EXPECT_EQ(reserved(4), before + 12);
      EXPECT_EQ(guest_ref<MeshPart>(m(h).parts + 24).part_extra, 0xE2u);
      release_resource(h);
    }
    EXPECT_EQ(live(MSH_TYPE), 0);
  });
}

}  // namespace
}  // namespace res_test
