// Package-file writer.
#include "tools/package_writer.h"

#include <cstring>

// Lowest byte first whatever the host's order: 0x11223344 goes out as 44 33 22 11.
void PackageWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PackageWriter::u16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}
void PackageWriter::f32(float v) {
  // Copies the bit pattern, so the value is not converted to an integer.
  uint32_t b;
  std::memcpy(&b, &v, 4);
  u32(b);
}
void PackageWriter::bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}
void PackageWriter::zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
// The outer remainder turns a fill of 4 into 0: size 5 gets three zeros, size 8 none. Alignment is
// counted from the start of the buffer.
void PackageWriter::pad4() { zeros((4 - bytes_.size() % 4) % 4); }

void PackageWriter::header(uint32_t signature) {
  u32(signature);
  u32(0);
}

// Starts with the same 1 as a new entry, but has an index where those write -1. It leaves listed_
// alone, since it adds no entry.
void PackageWriter::back_reference(int32_t index) {
  u32(1);
  i32(index);
}

// Differs from a record in its flags word, 1 instead of begin_record's 0, and in having no
// versions, size slot or body, so there is no token to return.
void PackageWriter::external(uint32_t type, const std::string& name) {
  ++listed_;
  u32(1);
  i32(-1);
  u32(type);
  u32(1);
  // The length counts the terminating zero and is cut to 16 bits, so a name may have at most 65534
  // bytes.
  u16(static_cast<uint16_t>(name.size() + 1));
  bytes(name.c_str(), name.size() + 1);
  zeros(16);
  pad4();
}

size_t PackageWriter::begin_record(uint32_t type, const std::string& name, uint32_t version) {
  return begin_record_raw(type, 0, name, static_cast<uint32_t>(name.size() + 1), version);
}

// name_length is written as given, while the bytes that follow are the name and its zero whatever
// it says; this lets a caller write a length that disagrees with the name. begin_record passes the
// matching one.
size_t PackageWriter::begin_record_raw(uint32_t type, uint32_t flags, const std::string& name, uint32_t name_length,
                                       uint32_t version) {
  ++listed_;
  u32(1);
  i32(-1);
  u32(type);
  u32(flags);
  u16(static_cast<uint16_t>(name_length));
  bytes(name.c_str(), name.size() + 1);
  zeros(16);
  pad4();
  u32(0);
  u32(version);
  // The token is the offset of the zero word written next, which patch() can overwrite once its
  // value is known. An offset stays valid when the vector grows and moves; a pointer would not.
  const size_t token = size();
  u32(0);
  return token;
}

size_t PackageWriter::begin_object(uint32_t group, uint32_t cls, int32_t group_version, int32_t class_version) {
  ++listed_;
  u32(1);
  i32(-1);
  u32(group);
  u32(cls);
  u32(0xA5A5A5A5u);  // reserved: read and not used
  while (bytes_.size() % 4) bytes_.push_back(0xEE);
  // Five whole words precede the fill loop above, so it adds bytes only if the object began off a
  // four-byte boundary.
  i32(group_version);
  i32(class_version);
  const size_t token = size();
  u32(0);
  return token;
}

// Fills exactly 64 bytes. Text is cut at 63, so at least one zero ends it; a 5-byte name is
// followed by 59 zeros.
void PackageWriter::name64(const std::string& text) {
  const size_t n = text.size() < 63 ? text.size() : 63;
  bytes(text.data(), n);
  zeros(64 - n);
}

size_t PackageWriter::begin_block(uint32_t marker, uint32_t version) {
  u32(marker);
  u32(version);
  const size_t token = size();
  u32(0);
  return token;
}

// Overwrites in u32's byte order without growing the buffer or checking the range: all four bytes
// from `at` must already have been written.
void PackageWriter::patch(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fields carry no tags, so a reader finds them by position alone; the order and the version
// tests here are the format.
void write_mtl_head(PackageWriter& w, uint32_t v, const MtlColours& c) {
  const float* colours[4] = {c.diffuse, c.colour1, c.colour2, c.emissive};
  if (v < 4) {
    for (int i = 0; i < 4; ++i) {
      w.floats({colours[i][0], colours[i][1], colours[i][2]});
      // Before version 4 each colour has a fourth float: the opacity after the first, then
      // alpha[0] to alpha[2]. Later versions write the twelve colour floats and a single opacity.
      w.f32(i == 0 ? c.opacity : c.alpha[i - 1]);
    }
  } else {
    for (const float* col : colours) w.floats({col[0], col[1], col[2]});
    w.f32(c.opacity);
  }
  w.u32(c.material_flags);
  if (v >= 8) w.u32(c.material_options);
  w.u32(c.extra_a);
  if (v >= 3) w.u32(c.state_value);
  w.u32(c.extra_b);
  w.u32(c.extra_c);
  if (v < 4) w.u32(c.discarded);
  // These speeds stop at version 7, where write_mtl_tail begins to write stage_anim, so a version
  // has one or the other.
  if (v < 7) w.words({c.stage0_speed[0], c.stage0_speed[1]});
}

// Each step only adds to the one before: version 1 writes nothing, version 6 the translucent word
// and the stage words, version 9 everything.
void write_mtl_tail(PackageWriter& w, uint32_t v, const MtlStages& s) {
  if (v >= 2) w.u32(s.translucent);
  if (v >= 6)
    for (uint32_t word : s.stage_words) w.u32(word);
  if (v >= 7)
    for (const auto& a : s.stage_anim) w.floats({a[0], a[1], a[2]});
  if (v >= 9)
    for (uint32_t word : s.texcoord_words) w.u32(word);
}

// Version 6 has both the 64 zero bytes and the rate, 80 bytes in all; version 5 takes 76 and
// version 7 only 16.
void write_txr_head(PackageWriter& w, uint32_t version, uint32_t flags, uint32_t extra, uint32_t frames, float rate) {
  if (version < 7) w.zeros(64);
  w.words({flags, extra, frames});
  if (version >= 6) w.f32(rate);
}

void write_txr_image(PackageWriter& w, uint32_t width, uint32_t height, uint32_t format,
                     const std::vector<std::vector<uint8_t>>& levels) {
  w.words({width, height, static_cast<uint32_t>(levels.size()), format});
  // Each level is preceded by its own byte count, which is not checked against the width, height
  // or format.
  for (const auto& level : levels) {
    w.u32(static_cast<uint32_t>(level.size()));
    w.bytes(level.data(), level.size());
  }
}

// Both counts are written as given and not taken from `points`, so they can differ from the number
// of points that follow.
void write_spl_body(PackageWriter& w, int32_t point_count, uint32_t segment_count, uint32_t closed,
                    uint32_t path_word, const float (&box)[6], const std::vector<SplPointData>& points) {
  w.i32(point_count);
  w.words({segment_count, closed, path_word});
  for (float f : box) w.f32(f);
  for (const SplPointData& p : points) {
    for (float f : p.position) w.f32(f);
    for (float f : p.control_in) w.f32(f);
    for (float f : p.control_out) w.f32(f);
    w.words({p.segment_kind, p.point_word});
  }
}

void write_vmf_body(PackageWriter& w, uint32_t version, const VmfClip& c) {
  w.i32(c.frame_count);
  w.i32(c.node_count);
  w.f32(c.frame_rate);
  w.u32(c.clip_word);
  w.i32(c.animated_count);
  // A negative key_count means the real number: -1 with 12 keys writes 12. Any other value goes
  // out unchanged, even if it disagrees with the keys.
  w.i32(c.key_count < 0 ? static_cast<int32_t>(c.keys.size()) : c.key_count);
  if (version >= 7)
    for (int32_t m : c.node_map) w.i32(m);
  else
    for (uint32_t i : c.animated_nodes) w.u32(i);
  for (const auto& k : c.keys) {
    // Version 5 alone stores the first three values in reverse: a key starting 1, 2, 3 is written
    // 3, 2, 1. The remaining five keep their order.
    w.f32(version == 5 ? k[2] : k[0]);
    w.f32(k[1]);
    w.f32(version == 5 ? k[0] : k[2]);
    for (size_t i = 3; i < 8; ++i) w.f32(k[i]);
  }
}

namespace {

// Always 16 bytes, zero-filled. A key of 16 bytes or more is cut and has no terminating zero.
void table_key(PackageWriter& w, const std::string& key) {
  char k[16] = {};
  std::memcpy(k, key.data(), key.size() < 16 ? key.size() : 16);
  w.bytes(k, 16);
}

}  // namespace

void write_table_v1(PackageWriter& w, uint32_t text_capacity, uint32_t next_free, uint32_t text_used,
                    const std::vector<TableEntryData>& entries, const std::vector<uint8_t>& text_block) {
  // Only the entry count comes from the data; the other three words are the caller's and are not
  // checked against text_block, which is written at its own length.
  w.words({static_cast<uint32_t>(entries.size()), text_capacity, next_free, text_used});
  for (const TableEntryData& e : entries) {
    table_key(w, e.key);
    w.i32(e.text_offset);
  }
  w.bytes(text_block.data(), text_block.size());
}

void write_table_v0(PackageWriter& w, const std::vector<TableListedEntry>& entries) {
  w.u32(static_cast<uint32_t>(entries.size()));
  for (const TableListedEntry& e : entries) {
    w.u32(e.has_text ? 1 : 0);
    table_key(w, e.key);
    // An entry without text ends after its key. One with an empty text still gets a length of 1
    // and a zero byte.
    if (!e.has_text) continue;
    w.u32(static_cast<uint32_t>(e.text.size() + 1));
    w.bytes(e.text.c_str(), e.text.size() + 1);
  }
}

namespace {
// Writes a rising pattern that wraps at 256: from 254 it runs 254, 255, 0, 1. A byte's value thus
// tells its offset in the block, modulo 256.
void counting_bytes(PackageWriter& w, uint64_t n, uint8_t start = 0) {
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t b = static_cast<uint8_t>(start + i);
    w.bytes(&b, 1);
  }
}
void floats_of(PackageWriter& w, const float* f, size_t n) {
  for (size_t i = 0; i < n; ++i) w.f32(f[i]);
}
}  // namespace

// The node count is the vector's, but the part and triangle counts are written as given, so they
// need not match the data.
void write_msh_record(PackageWriter& w, const MshRecord& r) {
  w.words({r.mesh_flags, r.info_a, r.info_b});
  w.i32(r.part_count);
  w.i32(static_cast<int32_t>(r.nodes.size()));
  w.i32(r.triangle_count);
  for (uint32_t x : r.info_words) w.u32(x);
  floats_of(w, r.bounds, 6);
  floats_of(w, r.second_bounds, 6);
  write_model_nodes(w, r.nodes);
  w.bytes(r.triangle_bytes.data(), r.triangle_bytes.size());
}

void write_model_nodes(PackageWriter& w, const std::vector<MshNode>& nodes) {
  for (const MshNode& n : nodes) {
    char name[32] = {};
    // Copies at most 31 bytes, so the zeroed array keeps a terminator. Each node takes 128 bytes:
    // 32 of name, 8 of parent and extra, 24 of bounds and 64 of matrix.
    n.name.copy(name, sizeof name - 1);
    w.bytes(name, sizeof name);
    w.i32(n.parent);
    w.u32(n.extra);
    floats_of(w, n.bounds, 6);
    floats_of(w, n.matrix, 16);
  }
}

// The low bits of mesh_flags choose the sections after the indices and parts: 3 writes both the
// first and the second, 4 writes none, and 0 or 8 writes the stream vertices.
void write_msh_block(PackageWriter& w, uint32_t mesh_flags, const MshData& d) {
  w.u32(d.vertex_flags);
  w.i32(d.vertex_count);
  w.i32(d.index_triangles);
  w.i32(d.uv_set_count);
  for (uint16_t i : d.indices) w.u16(i);
  for (const auto& p : d.parts)
    for (uint32_t x : p) w.u32(x);
  // Negative counts (damaged records) write no bytes for what they count.
  auto count = [](int32_t n) { return static_cast<uint64_t>(n < 0 ? 0 : n); };
  // Kept in 64 bits because the byte counts below can pass 32: 200 million vertices of 24 bytes
  // make 4.8 billion.
  const uint64_t vertices = count(d.vertex_count);
  if (mesh_flags & 1) {
    w.i32(d.small_record_count);
    w.i32(d.large_record_count);
    counting_bytes(w, 16 * d.parts.size(), MSH_FIRST_BYTE_PARTS);
    counting_bytes(w, 4 * vertices, MSH_FIRST_BYTE_VERTEX_WORDS);
    counting_bytes(w, 32 * count(d.small_record_count), MSH_FIRST_BYTE_SMALL_RECORDS);
    counting_bytes(w, 64 * count(d.large_record_count), MSH_FIRST_BYTE_LARGE_RECORDS);
    if (d.vertex_flags & 8) counting_bytes(w, 8 * count(d.uv_set_count) * vertices, MSH_FIRST_BYTE_UVS);
    if (d.vertex_flags & 4) counting_bytes(w, 4 * vertices, MSH_FIRST_BYTE_COLOURS);
  }
  if (mesh_flags & 2) {
    // The set count goes out unclamped, so a negative one is still seen by the reader although no
    // sets follow.
    w.words({d.buffer_word, static_cast<uint32_t>(d.vertex_set_count), 0, 0});
    counting_bytes(w, 24 * vertices * count(d.vertex_set_count), MSH_FIRST_BYTE_VERTEX_SETS);
    counting_bytes(w, 12 * vertices, MSH_FIRST_BYTE_SHARED_VERTICES);
  }
  if ((mesh_flags & 7) == 0) {
    w.u32(0);
    // The caller's vertices go out as they are, with no check against vertex_count. Without them
    // the pattern fills 24 or 32 bytes a vertex: ten make 240 or 320.
    if (!d.stream_vertices.empty())
      w.bytes(d.stream_vertices.data(), d.stream_vertices.size());
    else
      counting_bytes(w, (d.vertex_flags & 4 ? 24 : 32) * vertices, MSH_FIRST_BYTE_STREAM_VERTICES);
  }
}

void write_vmo_head(PackageWriter& w, int32_t parts, int32_t node_count, int32_t second_node_count,
                    const std::vector<VmoPose>& poses) {
  w.i32(static_cast<int32_t>(poses.size()));
  w.i32(parts);
  w.i32(node_count);
  w.i32(second_node_count);
  for (const VmoPose& p : poses) {
    char name[60] = {};
    // Cut at 59 bytes to keep a terminating zero. Name, parent and matrix make 60 + 4 + 64 = 128
    // bytes a pose.
    p.name.copy(name, sizeof name - 1);
    w.bytes(name, sizeof name);
    w.i32(p.parent);
    floats_of(w, p.matrix, 16);
  }
}

namespace {
// The loader's sizes for a grid of `width` points a side: patches a side and quadtree nodes.
uint32_t vhm_patches(uint32_t width) { return width >> 2; }
// Sums a quadtree's levels, 1 + 4 + 16 and so on, down to single patches. Width 64 has 16 patches
// a side, so shift is 4 and the result (1024 - 1) / 3 = 341. Below width 8 it is 1.
uint32_t vhm_nodes(uint32_t width) {
  uint32_t shift = 0;
  for (uint32_t p = vhm_patches(width); p > 1; p >>= 1) ++shift;
  return ((1u << (2 * (shift + 1))) - 1) / 3;
}
// Writes exactly n values: missing ones become zero and surplus ones are dropped, so a partly
// filled terrain still gives sections of full size.
template <class T, class F>
void write_padded(const std::vector<T>& values, size_t n, F write) {
  for (size_t i = 0; i < n; ++i) write(i < values.size() ? values[i] : T{});
}
}  // namespace

void write_vhm_head(PackageWriter& w, const VhmTerrain& t, uint32_t texture_count) {
  w.words({t.render_flags, t.width, t.height});
  w.f32(t.texture_scale);
  w.u32(0);
  w.floats({t.scroll_u, t.scroll_v, t.origin[0], t.origin[1], t.origin[2]});
  w.u32(texture_count);
}

void write_vhm_maps(PackageWriter& w, const VhmTerrain& t) {
  // Points depend on both sides, patches and nodes on the width alone. A 64 x 64 grid writes 4096
  // heights, 4096 colours, 256 palette words, 256 patch words and 682 bound bytes.
  const size_t points = size_t{t.width} * t.height, patches = size_t{vhm_patches(t.width)} * vhm_patches(t.width);
  write_padded(t.heights, points, [&](uint8_t b) { w.bytes(&b, 1); });
  write_padded(t.colours, points, [&](uint8_t b) { w.bytes(&b, 1); });
  write_padded(t.palette, 256, [&](uint32_t v) { w.u32(v); });
  write_padded(t.patch_words, patches, [&](uint16_t v) { w.u16(v); });
  write_padded(t.node_bounds, 2 * size_t{vhm_nodes(t.width)}, [&](uint8_t b) { w.bytes(&b, 1); });
}

void write_vhm_feature_counts(PackageWriter& w, uint32_t kind_count, uint32_t feature_count) {
  w.words({kind_count, 0, feature_count});
}

void write_vhm_features(PackageWriter& w, const VhmTerrain& t) {
  const size_t patches = size_t{vhm_patches(t.width)} * vhm_patches(t.width);
  // One run word per patch, padded like the maps. The features after them are not padded, so the
  // count passed to write_vhm_feature_counts has to agree with their number.
  write_padded(t.runs, patches, [&](uint32_t v) { w.u32(v); });
  for (const VhmFeature& f : t.features) {
    w.floats({f.position[0], f.position[1], f.position[2]});
    w.u32(f.kind);
  }
}

// The older layouts have extra words at fixed places: version 1 takes 60 bytes, version 2 drops
// two words for 52, and version 3 drops the last for 48.
void write_light_body(PackageWriter& w, uint32_t version, const LightData& l) {
  w.floats({l.colour[0], l.colour[1], l.colour[2]});
  if (version < 2) w.f32(1.0f);
  w.floats({l.position[0], l.position[1], l.position[2], l.radius});
  if (version < 3) w.u32(0xD0D0D0D0u);
  w.words({l.aux_value0, l.aux_value1, l.kind, l.switched_on, l.list_flags});
  if (version < 2) w.u32(0xD1D1D1D1u);
}

// Kept apart from the tail because the material stands between the two.
void write_emitter_head(PackageWriter& w, const EmitterData& e) {
  w.floats({e.acceleration[0], e.acceleration[1], e.acceleration[2]});
}

namespace {
// The fields both records share after the material, up to the trail length.
void write_emitter_body(PackageWriter& w, const EmitterData& e) {
  w.words({e.capacity, e.flags});
  w.f32(e.collide_chance);
  w.floats({e.box[0], e.box[1], e.box[2]});
  w.u32(e.duration_ms);
  w.floats({e.rate, e.size_base, e.size_range});
  w.i32(e.life_base_ms);
  w.words({e.life_range_ms, e.fade_out_ms});
  w.floats({e.speed_base, e.speed_range, e.cone_angle, e.inherit});
  w.u32(e.colour_count);
  // Writes every element of e.colours whatever colour_count says.
  for (uint32_t c : e.colours) w.u32(c);
  w.words({e.atlas_columns, e.atlas_rows});
  w.f32(e.trail_length);
}
}  // namespace

// Version 3 ends with the shared body; version 4 adds two words, and 5, 6 and 7 one each.
void write_effect_tail(PackageWriter& w, uint32_t version, const EmitterData& e) {
  write_emitter_body(w, e);
  if (version >= 4) {
    w.f32(e.end_size);
    w.u32(e.fade_in_ms);
  }
  if (version >= 5) w.u32(e.ignore_mask);
  if (version >= 6) w.i32(e.atlas_frame);
  if (version >= 7) w.u32(e.atlas_animate);
}

// Gives the same bytes as write_effect_tail at version 4, so a change to the shared body alters
// both records.
void write_bps_tail(PackageWriter& w, const EmitterData& e) {
  write_emitter_body(w, e);
  w.f32(e.end_size);
  w.u32(e.fade_in_ms);
}
