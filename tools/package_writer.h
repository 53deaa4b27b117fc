// Package-file writer: builds the files the resource loader reads (signature, root record,
// nested, back-referenced and external records, data blocks, padding to absolute 4-byte
// offsets, trailer) and the type data of the resource types. Used by the tests, the fuzzer's
// seed corpus and the vexlin_make_package tool.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class PackageWriter {
 public:
  // ------------------------------------------------ raw values (little-endian)
  void u32(uint32_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u16(uint16_t v);
  void f32(float v);
  void words(std::initializer_list<uint32_t> v) {
    for (uint32_t w : v) u32(w);
  }
  void floats(std::initializer_list<float> v) {
    for (float f : v) f32(f);
  }
  void bytes(const void* data, size_t size);
  void zeros(size_t n);
  void pad4();

  // ------------------------------------------------ file frame
  // Signature word and the reserved word.
  void header(uint32_t signature);
  void trailer() { u32(0); }

  // ------------------------------------------------ records
  // present = 0: no record here.
  void absent() { u32(0); }
  // A record standing for entry `index` of the stream's handle list.
  void back_reference(int32_t index);
  // A record naming a resource of another package (found or loaded by type and name).
  void external(uint32_t type, const std::string& name);
  // Starts a full record: header, padding, reserved word, version and an end word that
  // end_record patches. The type data follows. `name_length` overrides the written length
  // (damaged records); the name is written with its NUL.
  size_t begin_record(uint32_t type, const std::string& name, uint32_t version);
  size_t begin_record_raw(uint32_t type, uint32_t flags, const std::string& name, uint32_t name_length,
                          uint32_t version);
  void end_record(size_t token) { patch(token, static_cast<uint32_t>(size())); }

  // ------------------------------------------------ data blocks
  void no_block(uint32_t marker) { u32(marker); }
  // Marker (any word but the no-block marker), block version, end patched by end_block.
  size_t begin_block(uint32_t marker, uint32_t version);
  void end_block(size_t token) { patch(token, static_cast<uint32_t>(size())); }

  // ------------------------------------------------ object records (level data)
  // The object records of level data, as the object framework reads them, inside a package
  // record (a level's root object, a terrain object's record) or a stream of their own: present
  // 1, reference -1, group, class, a reserved word, padding to a 4-byte file position, the group
  // and class data versions and an end word that end_object patches. The body follows. An absent
  // object is absent(); a reference to entry `index` of the stream's object list is
  // back_reference(index).
  size_t begin_object(uint32_t group, uint32_t cls, int32_t group_version, int32_t class_version);
  void end_object(size_t token) { patch(token, static_cast<uint32_t>(size())); }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void name64(const std::string& text);  // a 64-byte text field, zero-filled

  // The entry of the stream's handle list the next full record takes: the loader lists every full
  // record it reads (resource or object, external or not) as it starts it, in stream order; a
  // back reference or an absent record takes none. For referring to a record written earlier.
  int32_t next_listed() const { return listed_; }

  // Overwrites a word already written (end positions, damaged fields).
  void patch(size_t at, uint32_t v);
  void truncate(size_t n) { bytes_.resize(n); }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int32_t listed_ = 0;
};

// ---------------------------------------------------------------- type data of the types
// Material colours and state of an mtl record (what the loader reads before the textures).
struct MtlColours {
  float diffuse[3] = {1, 1, 1};
  float colour1[3] = {0, 0, 0};
  float colour2[3] = {0, 0, 0};
  float emissive[3] = {0, 0, 0};
  float opacity = 1;
  float alpha[3] = {0, 0, 0};  // the w of colours 1-3 (versions below 4)
  uint32_t material_flags = 0;
  uint32_t material_options = 0;
  uint32_t extra_a = 0, state_value = 0, extra_b = 0, extra_c = 0;
  uint32_t discarded = 0;            // the unused word of versions below 4
  uint32_t stage0_speed[2] = {0, 0};  // versions below 7
};
struct MtlStages {
  uint32_t translucent = 0;
  uint32_t stage_words[4] = {0, 0, 0, 0};
  float stage_anim[4][3] = {};
  uint32_t texcoord_words[4] = {0, 1, 2, 3};
};
// Writes an mtl record's data up to the textures (the caller writes the 2 or 4 texture records)
// and the part after them.
void write_mtl_head(PackageWriter& w, uint32_t version, const MtlColours& c);
void write_mtl_tail(PackageWriter& w, uint32_t version, const MtlStages& s);
inline uint32_t mtl_texture_count(uint32_t version) { return version < 5 ? 2 : 4; }

// A txr record's data up to its frames: the 64-byte block of old versions, flags, extra word,
// frame count and (from version 6) the frame rate. Frames and the data block follow.
void write_txr_head(PackageWriter& w, uint32_t version, uint32_t flags, uint32_t extra, uint32_t frames, float rate);
// The body of a still texture's data block: size, levels and each level's bytes.
void write_txr_image(PackageWriter& w, uint32_t width, uint32_t height, uint32_t format,
                     const std::vector<std::vector<uint8_t>>& levels);

// An spl record's data: the header words, the box (minimum, then maximum) and the points.
struct SplPointData {
  float position[3] = {0, 0, 0};
  float control_in[3] = {0, 0, 0};
  float control_out[3] = {0, 0, 0};
  uint32_t segment_kind = 0;
  uint32_t point_word = 0;
};
// `point_count` is written as given (damaged records may claim more points than follow).
void write_spl_body(PackageWriter& w, int32_t point_count, uint32_t segment_count, uint32_t closed,
                    uint32_t path_word, const float (&box)[6], const std::vector<SplPointData>& points);

// Indexed table records. Version 1 stores the table as it lies in memory; version 0 lists the
// entries, each with an optional text (written with its zero, the length counting it).
struct TableEntryData {
  std::string key;
  int32_t text_offset = -1;
};
void write_table_v1(PackageWriter& w, uint32_t text_capacity, uint32_t next_free, uint32_t text_used,
                    const std::vector<TableEntryData>& entries, const std::vector<uint8_t>& text_block);
struct TableListedEntry {
  std::string key;
  bool has_text = false;
  std::string text;
};
void write_table_v0(PackageWriter& w, const std::vector<TableListedEntry>& entries);

// A vmf record's data. Version 7 stores `node_map` (one entry per node); versions 5 and 6 store
// `animated_nodes`, the node indices that have keys after frame 0. Version 5 stores rotation x
// and z of every key exchanged (the writer exchanges them). `key_count` < 0 writes the count
// of `keys`.
struct VmfClip {
  int32_t frame_count = 1;
  int32_t node_count = 0;
  float frame_rate = 1;
  uint32_t clip_word = 0;
  int32_t animated_count = 0;
  int32_t key_count = -1;
  std::vector<int32_t> node_map;
  std::vector<uint32_t> animated_nodes;
  std::vector<std::array<float, 8>> keys;  // rotation x, y, z, w, position x, y, z, fourth word
};
void write_vmf_body(PackageWriter& w, uint32_t version, const VmfClip& c);

// An msh record's type data (before its data block) and the body of its data block. The
// triangle records are the scene's format and are written as given; each opaque table of the
// block is written as bytes counting up (modulo 256) from a first byte of its own, so that
// tables read in the wrong order or from the wrong place show.
constexpr uint8_t MSH_FIRST_BYTE_PARTS = 0x10, MSH_FIRST_BYTE_VERTEX_WORDS = 0x20, MSH_FIRST_BYTE_SMALL_RECORDS = 0x30,
                  MSH_FIRST_BYTE_LARGE_RECORDS = 0x40, MSH_FIRST_BYTE_UVS = 0x50, MSH_FIRST_BYTE_COLOURS = 0x60,
                  MSH_FIRST_BYTE_VERTEX_SETS = 0x70, MSH_FIRST_BYTE_SHARED_VERTICES = 0x80,
                  MSH_FIRST_BYTE_STREAM_VERTICES = 0x90;
struct MshNode {
  std::string name;
  int32_t parent = -1;
  uint32_t extra = 0;
  float bounds[6] = {};
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct MshRecord {
  uint32_t mesh_flags = 0, info_a = 0, info_b = 0;
  int32_t part_count = 0, triangle_count = 0;
  uint32_t info_words[4] = {};
  float bounds[6] = {}, second_bounds[6] = {};
  std::vector<MshNode> nodes;
  std::vector<uint8_t> triangle_bytes;
};
struct MshData {
  uint32_t vertex_flags = 0;
  int32_t vertex_count = 0, index_triangles = 0, uv_set_count = 0;
  std::vector<uint16_t> indices;                 // 3 x index_triangles
  std::vector<std::array<uint32_t, 5>> parts;    // first vertex, first index, vertex count, extra, index count
  int32_t small_record_count = 0, large_record_count = 0;  // with the tables
  uint32_t buffer_word = 0;
  int32_t vertex_set_count = 0;                  // with the buffers
  // The shared-stream vertices as they are written (24 bytes a vertex with colours, else 32);
  // when empty, counting bytes stand for them.
  std::vector<uint8_t> stream_vertices;
};
void write_msh_record(PackageWriter& w, const MshRecord& r);
void write_msh_block(PackageWriter& w, uint32_t mesh_flags, const MshData& d);

// A vmo record's counts and pose nodes (the parts follow: each a nested record, its value, its
// slot count and that many nested records, written by the caller), then its named-node lists.
struct VmoPose {
  std::string name;
  int32_t parent = -1;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
void write_vmo_head(PackageWriter& w, int32_t parts, int32_t node_count, int32_t second_node_count,
                    const std::vector<VmoPose>& poses);
void write_model_nodes(PackageWriter& w, const std::vector<MshNode>& nodes);

// A vhm (terrain) record's data in three parts around its nested records: the head (render flags,
// size, texture scale, scroll speeds, origin and the patch-texture count k; the caller then writes
// k + 1 texture records), the maps (heights, colour indices, palette, patch words and node bounds,
// sized from `width` as the loader sizes them; missing entries are written as zeros) and, for
// version 9, the feature counts (the caller then writes the feature-mesh records) and the runs and
// placements. Counts are written as given, so damaged records can claim more than follows.
struct VhmFeature {
  float position[3] = {0, 0, 0};
  uint32_t kind = 0;
};
struct VhmTerrain {
  uint32_t render_flags = 0;
  uint32_t width = 5, height = 5;
  float texture_scale = 8, scroll_u = 0, scroll_v = 0;
  float origin[3] = {0, 0, 0};
  std::vector<uint8_t> heights, colours;  // row-major, width x height
  std::vector<uint32_t> palette;
  std::vector<uint16_t> patch_words;
  std::vector<uint8_t> node_bounds;
  std::vector<uint32_t> runs;  // per patch: count | first << 16
  std::vector<VhmFeature> features;
};
void write_vhm_head(PackageWriter& w, const VhmTerrain& t, uint32_t texture_count);
void write_vhm_maps(PackageWriter& w, const VhmTerrain& t);
void write_vhm_feature_counts(PackageWriter& w, uint32_t kind_count, uint32_t feature_count);
void write_vhm_features(PackageWriter& w, const VhmTerrain& t);

// A light record's body (resource type 3) by record version 0..3: the colour (four floats below
// version 2, the fourth dropped), position, radius, the word versions 0..2 drop, the two kept
// values, kind, switch and list flags, and the last word versions 0 and 1 drop.
struct LightData {
  float colour[3] = {0.5f, 0.5f, 0.5f};
  float position[3] = {0, 0, 0};
  float radius = 0;
  uint32_t aux_value0 = 0x3F800000u, aux_value1 = 0;
  uint32_t kind = 4, switched_on = 1, list_flags = 0;
};
void write_light_body(PackageWriter& w, uint32_t version, const LightData& l);

// The emitter parameters of an effect (resource type 11) or a bps particle system (type 30): the
// acceleration comes first, then the caller writes the nested material record, then the rest.
// The effect's later fields are written by record version (end size and fade-in from 4, the
// ignore mask from 5, the atlas frame from 6, the atlas switch from 7); the bps record (version
// 0) carries end size and fade-in and no later field.
struct EmitterData {
  float acceleration[3] = {0, -9.8f, 0};
  uint32_t capacity = 50;
  uint32_t flags = 0;
  float collide_chance = 0;
  float box[3] = {0, 0, 0};
  uint32_t duration_ms = 0;
  float rate = 0;
  float size_base = 1, size_range = 0;
  int32_t life_base_ms = 1000;
  uint32_t life_range_ms = 0, fade_out_ms = 0;
  float speed_base = 0, speed_range = 0, cone_angle = 0, inherit = 0;
  uint32_t colour_count = 0;
  uint32_t colours[8] = {};
  uint32_t atlas_columns = 1, atlas_rows = 1;
  float trail_length = 0.05f, end_size = 1.0f;
  uint32_t fade_in_ms = 0;
  uint32_t ignore_mask = 0;
  int32_t atlas_frame = -1;
  uint32_t atlas_animate = 1;
};
void write_emitter_head(PackageWriter& w, const EmitterData& e);
void write_effect_tail(PackageWriter& w, uint32_t version, const EmitterData& e);
void write_bps_tail(PackageWriter& w, const EmitterData& e);
