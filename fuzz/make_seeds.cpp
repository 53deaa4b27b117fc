// Writes the seed inputs of a fuzz target, made with the project's own writers:
//   vexlin_fuzz_seeds TARGET DIR
// packages: well-formed packages of each built type (type byte, then the body after the
//           signature word);
// xbe, startup: XBE images (with and without TLS, retail and debug keys, several sections);
// level_stream: level streams of object records whose bodies use every reading step;
// save_meta: save metadata files as the save-game calls write them;
// settings: settings.ini files as the settings writers write them (every row and the key table,
//           with the defaults and with other values);
// texture_pack: a pack file name, a line end, and a DDS file of each format (several levels);
// movie: short clips as the test clip writers encode them (with and without a sound track, and
//        one whose frames change size);
// music: a music resource's header and loop files as the music writer makes them, in the
//        target's framing (a control byte, then each file after its 16-bit length).
// A target without seeds of its own gets none (it starts from its saved regressions).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/subsystem_set.h"
#include "game/system_library/save_games.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "renderer/texture_pack.h"
#include "tests/support/dds_writer.h"
#include "tests/support/music_writer.h"
#include "tests/support/video_clip_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/unit_data_writer.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"
#include "tools/xbe_writer.h"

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

void save_bytes(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void package_seeds(const std::string& dir) {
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
  for (uint32_t v : {8u, 9u}) {
    PackageWriter w;  // a terrain of 9 x 9 points: two textures, and for version 9 one feature kind
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(14, "fuzz", v);
    VhmTerrain t;
    t.width = t.height = 9;
    t.heights.assign(81, 12);
    t.heights[40] = 200;
    t.features = {{{1, 2, 3}, 0}, {{4, 5, 6}, 0}};
    t.runs = {2u, 0u, 0u, (1u << 16) | 1u};
    write_vhm_head(w, t, 1);
    still(w, "p0");
    w.back_reference(1);
    write_vhm_maps(w, t);
    if (v == 9) {
      write_vhm_feature_counts(w, 1, 2);
      w.back_reference(1);
      write_vhm_features(w, t);
    }
    w.end_record(r);
    w.trailer();
    save(dir, "vhm_v" + std::to_string(v), 15, w);
  }
  {
    PackageWriter w;  // a water surface of 4 x 3 cells with a second material
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(19, "fuzz", 4);
    still(w, "m0");
    w.words({4, 3});
    w.floats({8, 6, 0.5f});
    w.u32(128);
    w.back_reference(1);
    w.u32(1);
    w.end_record(r);
    w.trailer();
    save(dir, "wat_v4", 16, w);
  }
  for (uint32_t v : {5u, 7u}) {
    PackageWriter w;  // an effect of two colours, with a texture in the place of its material
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(11, "fuzz", v);
    EmitterData e;
    e.capacity = 8, e.rate = 20, e.colour_count = 2, e.colours[0] = 0xFF102030u, e.colours[1] = 0x80FFFFFFu;
    e.atlas_columns = e.atlas_rows = 2, e.flags = 0x21;
    write_emitter_head(w, e);
    still(w, "m0");
    write_effect_tail(w, v, e);
    w.end_record(r);
    w.trailer();
    save(dir, "eff_v" + std::to_string(v), 19, w);
  }
  {
    PackageWriter w;  // a particle system of colliding streaks
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(30, "fuzz", 0);
    EmitterData s;
    s.capacity = 12, s.rate = 40, s.flags = 0x83, s.collide_chance = 0.5f, s.colour_count = 1, s.trail_length = 1;
    write_emitter_head(w, s);
    w.absent();
    write_bps_tail(w, s);
    w.end_record(r);
    w.trailer();
    save(dir, "bps_streaks", 20, w);
  }
  for (uint32_t kind : {1u, 8u}) {
    PackageWriter w;  // a local and a directional light
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(3, "fuzz", 3);
    LightData l;
    l.kind = kind, l.radius = 12, l.position[1] = kind == 8 ? -1.0f : 4.0f, l.list_flags = 3;
    write_light_body(w, 3, l);
    w.end_record(r);
    w.trailer();
    save(dir, "light_kind" + std::to_string(kind), 21, w);
  }
}

XbeWriterSection section(const char* name, uint32_t va, std::vector<uint8_t> data, uint32_t vsize = 0) {
  XbeWriterSection s;
  s.name = name;
  s.va = va;
  s.data = std::move(data);
  s.vsize = vsize;
  return s;
}

void xbe_seeds(const std::string& dir) {
  XbeImagePlan full;  // two sections, three imports, a TLS template with zero fill
  full.title_name = u"Fuzz Title \u00e9";
  full.sections = {section(".text", 0x11000, std::vector<uint8_t>(0x40, 0xC3), 0x2000),
                   section(".data", 0x20000, std::vector<uint8_t>(0x300, 0xAB), 0x1000)};
  full.entry = 0x11002;
  full.kernel_imports = {49, 184, 255};
  full.with_tls = true;
  full.tls_template = {1, 2, 3, 4, 5, 6};
  full.tls_zero_fill = 10;
  save_bytes(dir, "xbe_full", xbe_write(full));

  XbeImagePlan debug;  // debug keys, one section, no imports, no TLS
  debug.title_name = u"D";
  debug.debug_keys = true;
  debug.sections = {section(".text", 0x12000, {0xC3})};
  debug.entry = 0x12000;
  save_bytes(dir, "xbe_debug", xbe_write(debug));

  XbeImagePlan many = full;  // sections with nothing from the file, and a long import table
  many.with_tls = false;
  many.sections.push_back(section(".bss", 0x30000, {}, 0x4000));
  many.sections.push_back(section("XPP", 0x40000, {1, 2, 3}, 0x10));
  many.kernel_imports.clear();
  for (uint32_t i = 1; i <= 40; ++i) many.kernel_imports.push_back(i * 7);
  save_bytes(dir, "xbe_many", xbe_write(many));
}

// A level stream's body as the fuzz target's classes read it: a count of steps, each an op
// byte and a 16-bit argument, then what the step reads.
struct Step {
  uint8_t op;
  uint16_t arg;
  std::vector<uint8_t> reads;
};
void step(LevelStreamWriter& w, const Step& s) {
  w.u8(s.op);
  w.u8(static_cast<uint8_t>(s.arg));
  w.u8(static_cast<uint8_t>(s.arg >> 8));
  for (uint8_t b : s.reads) w.u8(b);
}
void body(LevelStreamWriter& w, const std::vector<Step>& steps) {
  w.u8(static_cast<uint8_t>(steps.size()));
  for (const Step& s : steps) step(w, s);
}

void level_stream_seeds(const std::string& dir) {
  const uint32_t GROUP = 5;
  // The first byte: bit 0 a file stream, bit 1 resource records (levels) in place of objects,
  // bit 2 the level's unit data.
  auto save_stream = [&](const std::string& name, uint8_t mode, const LevelStreamWriter& w) {
    std::vector<uint8_t> bytes{mode};
    bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
    save_bytes(dir, name, bytes);
  };
  {
    LevelStreamWriter w;  // records of each loading class, an absent one, a back reference
    for (uint32_t cls = 0; cls < 3; ++cls) {
      const size_t t = w.begin_record(GROUP, cls, 1, static_cast<int32_t>(cls));
      body(w, {});
      w.end_record(t);
    }
    w.absent();
    w.reference(0);
    const size_t skipped = w.begin_record(GROUP, 3, 0, 0);  // a class that loads nothing
    w.u32(7);
    w.end_record(skipped);
    save_stream("level_plain", false, w);
  }
  {
    LevelStreamWriter w;  // the second player-controlled kind's two classes in each initial mode
    for (const uint32_t cls : {24u, 35u})
      for (const uint32_t mode : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
        level::write_entry(w, level::entity({.cls = cls, .position = {1, 2, 3}, .initial_state = mode, .side = -1}));
    save_stream("level_player_kind", false, w);
  }
  {
    UnitDataWriter w;  // an action with two conditions, a group listing it, a template using the group
    w.action(3, "patrol", 1, 30);
    w.condition(2, 1, 5);
    w.attach_condition();
    w.condition(4, 0, 6);
    w.attach_condition();
    w.commit_action();
    w.end_actions();
    w.begin_groups();
    w.group(1, "guards");
    w.member("patrol");
    w.commit_group();
    w.end_groups();
    w.begin_definitions();
    w.definition(1, 0, "sentry");
    w.kind_group(1, "guards");
    w.commit_definition();
    w.end_definitions();
    UnitDataWriter::UnitValues values;
    values.values = 0;
    values.kind = 2;
    w.unit_template(2, "scout", values);
    w.absent_template("empty");
    w.end_templates();
    std::vector<uint8_t> bytes{4};
    bytes.insert(bytes.end(), w.data().begin(), w.data().end());
    save_bytes(dir, "unit_data", bytes);
  }
  {
    LevelStreamWriter w;  // every kind of read, then a nested record with a reference inside
    const size_t t = w.begin_record(GROUP, 1, 0, 1);
    const std::vector<Step> reads = {{0, 0, {1, 2, 3, 4}},         {1, 0, {5, 6}}, {2, 3, {7, 8, 9}},
                                     {3, 2, std::vector<uint8_t>(8, 1)}, {4, 2, std::vector<uint8_t>(4, 2)},
                                     {7, 0, {10, 0, 0, 0}}};
    w.u8(static_cast<uint8_t>(reads.size() + 1));
    for (const Step& s : reads) step(w, s);
    step(w, {8, 0, {}});  // the nested record follows
    const size_t inner = w.begin_record(GROUP, 0, 0, 0);
    body(w, {{8, 0, {}}});
    w.reference(0);
    w.end_record(inner);
    w.end_record(t);
    save_stream("level_nested", true, w);
  }
  {
    LevelStreamWriter w;  // a file stream whose reader skips and seeks
    const size_t t = w.begin_record(GROUP, 0, 0, 0);
    body(w, {{5, 4, {0, 0, 0, 0}}, {6, 0, {}}, {5, 0, {}}});
    w.end_record(t);
    for (int i = 0; i < 3; ++i) w.absent();
    save_stream("level_file_seeks", true, w);
  }
  {
    LevelStreamWriter w;  // destructible objects (slot 4): with its record word, then without
    for (const int32_t version : {1, 0}) {
      const size_t t = w.begin_record(GROUP, 4, version, 0);
      w.floats({1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 50});
      w.u32(0);
      if (version) w.u32(9);
      w.words({500, 2000});
      for (const char* name : {"crate", "wreck", "flash", "smoke"}) {
        char field[64] = {};
        std::strncpy(field, name, sizeof field - 1);
        w.bytes(field, sizeof field);
      }
      w.end_record(t);
    }
    save_stream("level_destructible", false, w);
  }
  {
    LevelStreamWriter w;  // props of group 6: a plain one, then the animated one with a model name
    for (const int32_t cls : {2, 4}) {
      const size_t t = w.begin_record(6, cls, 0, cls == 4 ? 1 : 0);
      w.floats({1, 2, 3, 0, 0.5f, 0});
      if (cls == 4) {
        char field[64] = {};
        std::strncpy(field, "beast", sizeof field - 1);
        w.bytes(field, sizeof field);
      }
      w.end_record(t);
    }
    save_stream("level_props", false, w);
  }
  {
    LevelStreamWriter w;  // a level script of group 7: a repeat event with an action, two slot requests
    const level::Entry act = [](LevelStreamWriter& x) {
      const size_t t = x.begin_object(9, 0, 0, 0);
      x.name64("act");
      for (int i = 0; i < 3; ++i) x.absent();
      x.end_object(t);
    };
    level::level_script({.name = "script", .events = {{.flags = 1, .name = "e", .actions = {act, level::reference(0)}}},
                         .event_slots = {3, -1, 4}})(w);
    save_stream("level_script", false, w);
  }
  {
    // Script conditions of every class with fields of their own, under an all-compound of an
    // event: object fields name the compound itself (the stream's first object) or nothing.
    LevelStreamWriter w;
    const auto words = [](std::vector<uint32_t> v) {
      return [v](LevelStreamWriter& x) {
        for (const uint32_t word : v) x.u32(word);
      };
    };
    const auto self = [](LevelStreamWriter& x) { x.reference(0); };
    const auto none = [](LevelStreamWriter& x) { x.absent(); };
    const auto seq = [](std::vector<std::function<void(LevelStreamWriter&)>> parts) {
      return [parts](LevelStreamWriter& x) {
        for (const auto& p : parts) p(x);
      };
    };
    const std::vector<level::Entry> kids = {
        level::condition({.cls = 1, .class_version = 4,
                          .fields = words({0, 0, 0x41200000, 0x42C80000, 0x41F00000, 0, 1, 0, 0, 0,
                                           0x41200000, 0x41200000, 0x41200000, 0x42B40000, 0})}),
        level::condition({.cls = 2, .fields = words({5, 0, 2})}),
        level::condition({.cls = 3, .class_version = 2,
                          .fields = seq({words({0, 0, 0x41200000, 0x42C80000, 1, 0, 0, 0, 0x41200000, 0x41200000,
                                                0x41200000, 0x42B40000, 0}),
                                         self})}),
        level::condition({.cls = 3, .class_version = 3,
                          .fields = seq({words({0, 0, 0, 0x42C80000, 0, 0, 0, 0, 0, 0, 0, 0, 0}), none})}),
        level::condition({.cls = 5, .fields = seq({words({3}), self, words({4})})}),
        level::condition({.cls = 6, .class_version = 0, .fields = seq({words({30, 1}), self})}),
        level::condition({.cls = 8, .fields = self}),
        level::condition({.cls = 9, .fields = seq({none, words({7})})}),
        level::condition({.cls = 10, .fields = words({1, 2, 3, 4})}),
        level::condition({.cls = 11, .fields = seq({words({0xFFFFFFFF}), self, none})}),
        level::condition({.cls = 12, .class_version = 0, .fields = seq({self, words({1, 3})})}),
        level::condition({.cls = 13, .class_version = 0, .fields = seq({self, none, words({0x40A00000})})}),
        level::condition({.cls = 15, .fields = seq({none, self})}),
    };
    level::level_script({.name = "conditions",
                         .events = {{.name = "all", .conditions = {level::condition({.cls = 0, .children = kids})}}}})(w);
    save_stream("level_conditions", false, w);
  }
  {
    LevelStreamWriter w;  // script actions with their own fields: an order with a nested order
                          // object, a command naming an earlier record, a unit group switch
    const auto head = [&](const char* name) {
      w.name64(name);
      for (int i = 0; i < 3; ++i) w.absent();
    };
    const size_t order = w.begin_record(9, 15, 0, 2);
    head("order");
    const size_t object = w.begin_record(9, 14, 0, 0);
    head("inner");
    w.u32(6);
    w.end_record(object);
    w.words({0x21, 7});
    w.end_record(order);
    const size_t command = w.begin_record(9, 22, 0, 1);
    head("command");
    w.reference(0);
    w.end_record(command);
    const size_t groups = w.begin_record(9, 13, 0, 1);
    head("groups");
    w.words({0x6, 0});
    w.end_record(groups);
    save_stream("level_unit_actions", false, w);
  }
  {
    LevelStreamWriter w;  // the spawner actions: a spawn ahead whose target is a spawner's record
                          // (switched off as it loads), one of version 1 naming it again, a reset
    const size_t ahead = w.begin_record(9, 4, 0, 2);
    w.name64("ahead");
    level::write_entry(w, level::unit_spawner({.name = "ambush"}, {.points = {{{1, 2, 3}}}}));
    w.absent();
    w.absent();
    w.f32(30.0f);
    w.f32(500.0f);
    w.end_record(ahead);
    const size_t old = w.begin_record(9, 4, 0, 1);
    w.name64("old ahead");
    w.reference(1);
    w.absent();
    w.absent();
    w.words({0, 0, 0});
    w.f32(250.0f);
    w.end_record(old);
    const size_t reset = w.begin_record(9, 24, 0, 1);
    w.name64("reset");
    w.reference(1);
    w.absent();
    w.absent();
    w.end_record(reset);
    save_stream("level_spawner_actions", false, w);
  }
  {
    LevelStreamWriter w;  // large objects (slot 5): the newest record with a nested object, then the oldest
    for (const int32_t version : {6, 0}) {
      const size_t t = w.begin_record(GROUP, 5, 1, version);
      w.floats({1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 80, 20});
      w.u32(9);
      char field[64] = {};
      std::strncpy(field, "tower", sizeof field - 1);
      w.bytes(field, sizeof field);
      const int8_t presets[8] = {1, 0, 2, 0, 0, 0, 0, -1};
      w.bytes(presets, sizeof presets);
      if (version >= 1) w.words({2, 1});  // load flags, turn index
      if (version >= 3) {
        const size_t n = w.begin_record(GROUP, 4, 0, 0);
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5});
        w.words({0, 100, 100});
        w.zeros(4 * 64);
        w.end_record(n);
      }
      if (version >= 5) w.words({1, 2, 3, 0, 7});  // four effect levels, the link word
      w.end_record(t);
    }
    save_stream("level_large_object", false, w);
  }
  {
    LevelStreamWriter w;  // the group bases' records: an entity with a unit, a world tree, an action
    const size_t e = w.begin_record(2, 0, 10, 0);
    for (int i = 0; i < 5; ++i) w.u32(0);  // position, a dropped word, +64
    w.absent();                            // no player object
    for (int i = 0; i < 4; ++i) w.u32(1);  // side and the three later words
    w.u32(1);                              // a unit part
    for (int i = 0; i < 27; ++i) w.u32(i == 20 ? 0xFFFFFFFFu : 0);  // no unit template
    for (int i = 0; i < 2; ++i) w.absent();
    for (int i = 0; i < 4; ++i) w.u32(0);
    w.end_record(e);
    auto world = [&](uint32_t children) {
      for (int i = 0; i < 58; ++i) w.u32(0);  // seed, name, flags, params, angles, places, rotations
      w.u32(1);
      w.u32(children);
    };
    const size_t parent = w.begin_record(11, 4, 0, 0);
    world(2);
    const size_t child = w.begin_record(11, 0, 0, 0);
    world(1);
    w.reference(1);  // the parent again: refused
    w.end_record(child);
    w.reference(0);  // an entity: refused
    w.end_record(parent);
    const size_t action = w.begin_record(9, 0, 0, 0);
    for (int i = 0; i < 16; ++i) w.u32(0);
    w.reference(0);
    w.reference(1);
    w.absent();
    w.end_record(action);
    save_stream("level_groups", false, w);
  }
  {
    LevelStreamWriter w;  // the armed movers: two modes from their records and one outside 0-2
    const std::pair<uint32_t, uint32_t> movers[] = {{55, 0}, {41, 2}, {55, 7}};
    for (const auto& [cls, mode] : movers)
      level::write_entry(w, level::entity({.cls = cls, .initial_state = mode, .side = 1}));
    save_stream("level_movers", false, w);
  }
  {
    LevelStreamWriter w;  // the game's world-object classes, one tree under a data block
    VhmTerrain ground;
    ground.heights.assign(size_t{ground.width} * ground.height, 3);
    const int32_t watched[5] = {0, 1, 2, 3, 4};
    level::data_block(
        {.name = "root",
         .children = {level::terrain_object({.name = "ground"}, ground), level::proxy_object({.name = "start"}, 7, 0),
                      level::camera_point({.name = "eye"}, {.look_offset = {0, 1, 0}}),
                      level::point_list({.name = "route"}, {.points = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}}}),
                      level::key_path({.name = "path"}, {}), level::label_object({.name = "label"}, 3),
                      level::frame_object({.name = "frame"}, {1, 2, 3}, 0, 50),
                      level::counter_watch({.name = "watch"}, watched), level::collision_box({.name = "box"}, {}, 1),
                      level::sky_layer({.name = "sky"}, {}), level::scene_effect({.name = "water"}, 0, {}, "a", "b"),
                      level::sound_emitter({.name = "sound"}, 1, 0, 1, 10, {}),
                      level::compound_object({.name = "house"}, "house", 0),
                      level::articulated_model(
                          {.name = "puppet",
                           .children = {level::node_anchor({.name = "node_arm"}, 1, {}),
                                        level::anim_selector({.name = "wave"}, {})}},
                          {.initial = level::reference(1)}),
                      level::wander_volume({.name = "crowd"}, {.boxes = {{.max = {10, 2, 10}, .capacity = 4}}}),
                      level::unit_spawner({.name = "gate"},
                                          {.unit_count = {2, 1, 0},
                                           .limit = 6,
                                           .points = {{{0, 0, 0}}, {{4, 0, 4}}},
                                           .order_object = level::reference(1),
                                           .route_object = level::reference(4)}),
                      level::sequence_object(
                          {.name = "intro"},
                          {.flags = 1,
                           .items = {{.kind = 1, .end_ms = 99, .first = level::label_object({.name = "lamp"}, 1)},
                                     {.kind = 2, .start_ms = 33, .end_ms = 66},
                                     {.kind = 3, .word20 = 2, .end_ms = 66}}}),
                      level::label_object(
                          {.name = "cart",
                           .children = {level::follower_object(
                               {.name = "follow"},
                               {.linked = level::point_list({.name = "rail"}, {.points = {{0, 0, 0}, {0, 0, 8}}}),
                                .turn = {0, 0.5f, 0}})}},
                          0)}},
        {1, 2, 3})(w);
    save_stream("level_world", 1, w);
  }
  {
    LevelStreamWriter w;  // path followers: one with its path and side, one referring back to it, one without a tail
    const auto follower = [](int32_t class_version, const level::Entry& holder, int32_t side) {
      return level::entity({.cls = 48, .position = {1, 0, 2}, .side = 1, .class_version = class_version,
                            .tail = [holder, side, class_version](LevelStreamWriter& x) {
                              if (class_version < 2) return;
                              level::write_entry(x, holder);
                              x.i32(side);
                            }});
    };
    level::write_entry(w, follower(2, level::point_list({.name = "route"}, {.points = {{0, 0, 0}, {5, 0, 0}}}), -1));
    level::write_entry(w, follower(2, level::reference(1), 1));
    level::write_entry(w, follower(1, {}, 0));
    save_stream("level_followers", 1, w);
  }
  {
    LevelStreamWriter w;  // a level record: its values, class rows (one naming no class) and root
    level::Level l;
    l.class_rows = {{11, 2}, {40, 0}};
    l.music_name = "theme";
    l.root = level::data_block({.name = "root", .children = {level::proxy_object({.name = "start"}, 7, 0)}}, {});
    level::write_level_record(w, l);
    save_stream("level_record", 3, w);
  }
}

void save_meta_seeds(const std::string& dir) {
  write_wide_text_file(std::filesystem::path(dir) / "meta_named", u"Name=Fuzzed save\r\n");
  write_wide_text_file(std::filesystem::path(dir) / "meta_other", u"Name=Another \u00e9 save\r\n");
  write_wide_text_file(std::filesystem::path(dir) / "meta_empty_name", u"Name=\r\n");
}

void settings_seeds(const std::string& dir) {
  struct Seed {
    const char* name;
    uint32_t value_step;  // 0: the defaults
    bool keys_only;
  };
  const Seed seeds[] = {{"settings_defaults", 0, false}, {"settings_changed", 3, false}, {"settings_keys_only", 0, true}};
  SubsystemSetOptions no_window;
  no_window.window = false;
  SubsystemSet presentation({&presentation_subsystem()}, no_window);
  for (const Seed& seed : seeds) {
    presentation.reset();
    load_settings_from(dir + "/" + seed.name);  // no file yet: the defaults
    ControlSettings& c = control_settings();
    if (!seed.keys_only) {
      for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) {
        video_settings().value[r] = (video_settings().value[r] + seed.value_step * (r + 1)) % video_setting_row(r).option_count;
        save_video_settings(r);
      }
    }
    if (seed.value_step) {
      assign_key_binding(c, 4, 0, 87);
      assign_key_binding(c, 12, 1, 0);
      c.swap_ab = 1;
    }
    save_key_bindings(c, settings_path());
  }
}

void texture_pack_seeds(const std::string& dir) {
  struct Seed {
    const char* name;
    uint32_t w, h, mips, format;
    const char* suffix;
  };
  const Seed seeds[] = {{"dds_bc7_levels", 10, 6, 3, DXGI_BC7_UNORM, ".dds"},
                        {"dds_bgra_one_level", 3, 1, 0, DXGI_B8G8R8A8_UNORM, "-hud.DDS"},
                        {"dds_bgra_square", 16, 16, 5, DXGI_B8G8R8A8_UNORM, ".dds"},
                        {"png_named", 4, 4, 1, DXGI_BC7_UNORM, ".png"}};
  uint64_t hash = 0x9E3779B97F4A7C15ull;
  for (const Seed& seed : seeds) {
    hash = hash * 6364136223846793005ull + 1442695040888963407ull;
    const std::string name = pack_file_name(hash, hash >> 13, seed.suffix) + "\n";
    std::vector<uint8_t> bytes(name.begin(), name.end());
    const std::vector<uint8_t> file =
        dds_file(seed.w, seed.h, seed.mips, seed.format, "DX10", dds_level_bytes(seed.w, seed.h, seed.mips, seed.format));
    bytes.insert(bytes.end(), file.begin(), file.end());
    save_bytes(dir, seed.name, bytes);
  }
}

// world: the level builder's world level (terrain, sky, lamp, the players' start) as a package
// file behind four bytes of pad script (one a quarter of the run: bits 0-1 the stick's
// direction, bit 2 back, bits 3-7 the buttons), alone and with the things a level holds beside it.
void world_seeds(const std::string& dir) {
  constexpr uint32_t ENTITY = 2, SCRIPT = 7, WORLD = 11, SPAWNER = 15;
  auto save_world = [&](const std::string& name, const std::vector<uint8_t>& pad, const level::WorldLevelOptions& o) {
    std::vector<uint8_t> bytes = pad;
    const std::vector<uint8_t> package = level::package(level::world_level("world", o));
    bytes.insert(bytes.end(), package.begin(), package.end());
    save_bytes(dir, name, bytes);
  };
  const std::vector<uint8_t> still = {0, 0, 0, 0};
  const std::vector<uint8_t> drive = {0x01, 0x09, 0x83, 0x16};  // ahead, ahead firing, right with the trigger, back
  save_world("world_still", still, {.player_start = true});
  save_world("world_drive", drive, {.player_start = true});
  save_world("world_other_class", drive, {.player_start = true, .start_class = 26});
  save_world("world_no_start", drive, {});
  save_world("world_movers", drive,
             {.player_start = true,
              .class_rows = {{ENTITY, 55}, {ENTITY, 41}},
              .objects = {level::entity({.cls = 55, .position = {0, 0, 20}, .initial_state = 0, .side = 1}),
                          level::entity({.cls = 41, .position = {10, 0, 30}, .initial_state = 1, .side = 1})}});
  save_world("world_spawner", drive,
             {.player_start = true,
              .class_rows = {{WORLD, SPAWNER}, {ENTITY, 55}},
              .objects = {level::unit_spawner({.name = "ambush"}, {.unit_class = {55, -1, -1},
                                                                   .unit_count = {2, 0, 0},
                                                                   .limit = 2,
                                                                   .points = {{{4, 0, 10}}, {{-4, 0, 12}}}})}});
  const level::Entry act = [](LevelStreamWriter& x) {
    const size_t t = x.begin_object(9, 0, 0, 0);
    x.name64("act");
    for (int i = 0; i < 3; ++i) x.absent();
    x.end_object(t);
  };
  save_world("world_script", still,
             {.player_start = true,
              .class_rows = {{SCRIPT, 0}},
              .objects = {level::level_script({.name = "script",
                                               .events = {{.flags = 1, .name = "e", .actions = {act}}},
                                               .event_slots = {3, -1, 4}})}});
}

void movie_seeds(const std::string& dir) {
#if defined(VEXLIN_HAVE_FFMPEG)
  write_grey_clip(dir + "/clip_wmv2", {40, 120, 200}, 16, 16);
  std::vector<int16_t> tone(1764);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 40) * 800 - 16000);
  write_grey_clip_with_sound(dir + "/clip_wmv2_pcm", {60, 180}, 16, 8, tone, 22050);
  write_resizing_clip(dir + "/clip_mjpeg_resizing", {{16, 16}, {16, 16}, {48, 32}}, 100);
#else
  (void)dir;
#endif
}

void music_seeds(const std::string& dir) {
  struct Seed {
    const char* name;
    uint8_t control;  // the target's steps: tracks 0-2, 3 suspend and resume
    MusicTrackPlan tracks[3];
    int loop_files;   // loop files written (for tracks 0, 1, 2 in turn)
  };
  const Seed seeds[] = {
      {"music_three_tracks", 0x24, {{{72, 36, 18, 36}, {900, 500, 700, 300}}, {{36, 36, 36, 36}, {1200, 400, 0, 400}},
                                    {{144, 0, 36, 36}, {600, 36, 36, 36}}}, 3},
      {"music_resume_parts", 0x11, {{{36, 36, 36, 36}, {512, 512, 512, 512}}, {{18, 18, 18, 18}, {100, 200, 300, 400}},
                                    {{0, 0, 0, 0}, {0, 0, 0, 0}}}, 2},
      {"music_missing_loop", 0x3A, {{{36, 0, 0, 0}, {700, 0, 0, 0}}, {{0, 36, 0, 0}, {0, 0, 0, 0}},
                                    {{0, 0, 36, 0}, {300, 300, 0, 0}}}, 1},
  };
  for (const Seed& seed : seeds) {
    const MusicFiles files = music_files(
        seed.tracks, [](int k, uint32_t i) { return static_cast<uint8_t>(0x40 * k + i); },
        [](int k, uint32_t i) { return static_cast<uint8_t>(i * 13 + (i >> 9) + k * 71); });
    std::vector<uint8_t> bytes{seed.control};
    const std::vector<uint8_t>* parts[4] = {&files.header, &files.loops[0], &files.loops[1], &files.loops[2]};
    for (int p = 0; p < 1 + seed.loop_files; ++p) {
      if (p < 3) {
        bytes.push_back(static_cast<uint8_t>(parts[p]->size()));
        bytes.push_back(static_cast<uint8_t>(parts[p]->size() >> 8));
      }
      bytes.insert(bytes.end(), parts[p]->begin(), parts[p]->end());
    }
    save_bytes(dir, seed.name, bytes);
  }
}

struct SeedSet {
  const char* target;
  void (*write)(const std::string& dir);
};
constexpr SeedSet SEED_SETS[] = {
    {"packages", &package_seeds},       {"xbe", &xbe_seeds},         {"startup", &xbe_seeds},
    {"level_stream", &level_stream_seeds}, {"save_meta", &save_meta_seeds},
    {"settings", &settings_seeds},      {"texture_pack", &texture_pack_seeds},
    {"movie", &movie_seeds},            {"world", &world_seeds},            {"music", &music_seeds},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET DIR\n", argv[0]);
    return 2;
  }
  // A target whose writer is unknown or writes nothing would start from an empty corpus and
  // explore almost nothing while its run still passes: both fail here.
  const std::string target = argv[1];
  const std::filesystem::path dir = argv[2];
  std::error_code ec;
  for (const SeedSet& s : SEED_SETS) {
    if (target != s.target) continue;
    s.write(dir.string());
    if (std::filesystem::is_empty(dir, ec) || ec) {
      std::fprintf(stderr, "seeds: the writer of %s wrote no seed into %s\n", argv[1], argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "seeds: no seed writer for %s\n", argv[1]);
  return 2;
}
