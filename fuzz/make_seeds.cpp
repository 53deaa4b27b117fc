// Writes the fuzzer's seed inputs (type byte, then a package body after its signature word):
// well-formed packages of each built type made with the package writer.
//   vexlin_fuzz_seeds DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace {

void save(const std::string& dir, const std::string& name, uint8_t type_byte, const PackageWriter& w) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fputc(type_byte, f);
  std::fwrite(w.data().data() + 8, 1, w.size() - 8, f);  // the harness writes the signature and reserved word
  std::fclose(f);
}

void still(PackageWriter& w, const std::string& name) {
  const size_t r = w.begin_record(1, name, 7);
  write_txr_head(w, 7, 0, 0, 0, 1.0f);
  const size_t b = w.begin_block(res_test::P_BLOCK, 1);
  write_txr_image(w, 2, 2, 0, {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(4, 2)});
  w.end_block(b);
  w.end_record(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    still(w, "fuzz");
    w.trailer();
    save(dir, "txr_still", 0, w);
  }
  {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(1, "fuzz", 5);
    write_txr_head(w, 5, 0x20, 0, 2, 1.0f);
    still(w, "a");
    w.back_reference(1);
    const size_t b = w.begin_block(res_test::P_BLOCK, 1);  // an animated texture's block has no body
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    save(dir, "txr_animated", 0, w);
  }
  for (uint32_t v : {3u, 10u}) {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(2, "fuzz", v);
    write_mtl_head(w, v, MtlColours{});
    still(w, "t0");
    w.back_reference(1);
    for (uint32_t i = 2; i < mtl_texture_count(v); ++i) w.absent();
    write_mtl_tail(w, v, MtlStages{});
    w.end_record(r);
    w.trailer();
    save(dir, "mtl_v" + std::to_string(v), 1, w);
  }
  {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(28, "fuzz", 1);
    w.u32(4);
    still(w, "m0");
    w.back_reference(1);
    w.external(1, "elsewhere");
    const size_t inner = w.begin_record(28, "inner", 1);
    w.u32(1);
    w.back_reference(1);
    w.end_record(inner);
    w.end_record(r);
    w.trailer();
    save(dir, "pak_mixed", 2, w);
  }
  {
    PackageWriter w;  // a group of two members, the second a back reference
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(8, "fuzz", 2);
    w.zeros(260);
    w.u32(2);
    still(w, "m0");
    w.u32(7);
    w.back_reference(1);
    w.u32(8);
    w.end_record(r);
    w.trailer();
    save(dir, "vxo_two", 3, w);
  }
  {
    PackageWriter w;  // a music resource with an empty block
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(27, "fuzz", 1);
    const size_t b = w.begin_block(res_test::P_BLOCK, 4);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    save(dir, "mus_block", 4, w);
  }
  {
    PackageWriter w;  // a stored sound name table of two names
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(49, "fuzz", 1);
    w.words({2, 8, 8, 0, 4});
    w.bytes("abc\0def\0", 8);
    const size_t b = w.begin_block(res_test::P_BLOCK, 1);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    save(dir, "sfb_two", 5, w);
  }
  {
    PackageWriter w;  // a sky layer with a material
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(23, "fuzz", 2);
    const size_t m = w.begin_record(2, "skymat", 10);
    write_mtl_head(w, 10, MtlColours{});
    still(w, "t");
    for (int i = 1; i < 4; ++i) w.absent();
    write_mtl_tail(w, 10, MtlStages{});
    w.end_record(m);
    w.words({10, 0x3F800000u, 1});
    w.end_record(r);
    w.trailer();
    save(dir, "skc_material", 6, w);
  }
  {
    PackageWriter w;  // a path of two points
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(4, "fuzz", 1);
    write_spl_body(w, 2, 1, 0, 0, {0, 0, 0, 1, 1, 1}, {SplPointData{}, SplPointData{}});
    w.end_record(r);
    w.trailer();
    save(dir, "spl_two", 8, w);
  }
  for (uint32_t version : {0u, 1u}) {
    PackageWriter w;  // a table of two texts in each record version
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(18, "fuzz", version);
    if (version == 0) {
      write_table_v0(w, {{"a", true, "one"}, {"b", false, ""}, {"c", true, "two"}});
    } else {
      std::vector<uint8_t> block(16, 0);
      std::memcpy(block.data() + 4, "one\0two", 8);
      write_table_v1(w, 16, 2, 12, {{"a", 4}, {"b", 8}}, block);
    }
    w.end_record(r);
    w.trailer();
    save(dir, version == 0 ? "table_listed" : "table_stored", 10, w);
  }
  {
    PackageWriter w;  // a positional sound set with its nested sound part
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(29, "fuzz", 0);
    const size_t p = w.begin_record(15, "part", 1);
    w.words({1, 500});
    w.end_record(p);
    w.u32(1);
    w.floats({1, 2, 3, 100, 900, 0.00125f});
    w.end_record(r);
    w.trailer();
    save(dir, "sound_set_positional", 11, w);
  }
  for (uint32_t v : {5u, 7u}) {
    PackageWriter w;  // a clip of three nodes, two of them moving, over three frames
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(9, "fuzz", v);
    VmfClip c;
    c.frame_count = 3;
    c.node_count = 3;
    c.frame_rate = 30;
    c.animated_count = 2;
    c.node_map = {1, -1, 0};
    c.animated_nodes = {2, 0};
    c.keys.assign(7, {0, 0, 0, 1, 1, 2, 3, 0});
    write_vmf_body(w, v, c);
    w.end_record(r);
    w.trailer();
    save(dir, "vmf_v" + std::to_string(v), 8, w);
  }
  for (uint32_t flags : {0u, 1u, 2u}) {
    PackageWriter w;  // a mesh of two parts in each vertex form
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(6, "fuzz", 18);
    MshRecord m;
    m.mesh_flags = flags;
    m.part_count = 2;
    m.nodes.resize(1);
    write_msh_record(w, m);
    MshData d;
    d.vertex_flags = flags == 1 ? 12 : 4;
    d.vertex_count = 6;
    d.index_triangles = 2;
    d.uv_set_count = 1;
    d.indices = {0, 1, 2, 3, 4, 5};
    d.parts = {{0, 0, 3, 0, 3}, {3, 3, 3, 0, 3}};
    d.small_record_count = 1;
    d.vertex_set_count = 2;
    const size_t b = w.begin_block(res_test::P_BLOCK, 3);
    write_msh_block(w, flags, d);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    save(dir, "msh_form" + std::to_string(flags), 9, w);
  }
  return 0;
}
