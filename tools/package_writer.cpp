// Package-file writer.
#include "tools/package_writer.h"

#include <cstring>

void PackageWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PackageWriter::u16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}
void PackageWriter::f32(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  u32(b);
}
void PackageWriter::bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}
void PackageWriter::zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
void PackageWriter::pad4() { zeros((4 - bytes_.size() % 4) % 4); }

void PackageWriter::header(uint32_t signature) {
  u32(signature);
  u32(0);
}

void PackageWriter::back_reference(int32_t index) {
  u32(1);
  i32(index);
}

void PackageWriter::external(uint32_t type, const std::string& name) {
  u32(1);
  i32(-1);
  u32(type);
  u32(1);
  u16(static_cast<uint16_t>(name.size() + 1));
  bytes(name.c_str(), name.size() + 1);
  zeros(16);
  pad4();
}

size_t PackageWriter::begin_record(uint32_t type, const std::string& name, uint32_t version) {
  return begin_record_raw(type, 0, name, static_cast<uint32_t>(name.size() + 1), version);
}

size_t PackageWriter::begin_record_raw(uint32_t type, uint32_t flags, const std::string& name, uint32_t name_length,
                                       uint32_t version) {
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
  const size_t token = size();
  u32(0);
  return token;
}

size_t PackageWriter::begin_block(uint32_t marker, uint32_t version) {
  u32(marker);
  u32(version);
  const size_t token = size();
  u32(0);
  return token;
}

void PackageWriter::patch(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void write_mtl_head(PackageWriter& w, uint32_t v, const MtlColours& c) {
  const float* colours[4] = {c.diffuse, c.colour1, c.colour2, c.emissive};
  if (v < 4) {
    for (int i = 0; i < 4; ++i) {
      w.floats({colours[i][0], colours[i][1], colours[i][2]});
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
  if (v < 7) w.words({c.stage0_speed[0], c.stage0_speed[1]});
}

void write_mtl_tail(PackageWriter& w, uint32_t v, const MtlStages& s) {
  if (v >= 2) w.u32(s.translucent);
  if (v >= 6)
    for (uint32_t word : s.stage_words) w.u32(word);
  if (v >= 7)
    for (const auto& a : s.stage_anim) w.floats({a[0], a[1], a[2]});
  if (v >= 9)
    for (uint32_t word : s.texcoord_words) w.u32(word);
}

void write_txr_head(PackageWriter& w, uint32_t version, uint32_t flags, uint32_t extra, uint32_t frames, float rate) {
  if (version < 7) w.zeros(64);
  w.words({flags, extra, frames});
  if (version >= 6) w.f32(rate);
}

void write_txr_image(PackageWriter& w, uint32_t width, uint32_t height, uint32_t format,
                     const std::vector<std::vector<uint8_t>>& levels) {
  w.words({width, height, static_cast<uint32_t>(levels.size()), format});
  for (const auto& level : levels) {
    w.u32(static_cast<uint32_t>(level.size()));
    w.bytes(level.data(), level.size());
  }
}

void write_vmf_body(PackageWriter& w, uint32_t version, const VmfClip& c) {
  w.i32(c.frame_count);
  w.i32(c.node_count);
  w.f32(c.frame_rate);
  w.u32(c.clip_word);
  w.i32(c.animated_count);
  w.i32(c.key_count < 0 ? static_cast<int32_t>(c.keys.size()) : c.key_count);
  if (version >= 7)
    for (int32_t m : c.node_map) w.i32(m);
  else
    for (uint32_t i : c.animated_nodes) w.u32(i);
  for (const auto& k : c.keys) {
    w.f32(version == 5 ? k[2] : k[0]);
    w.f32(k[1]);
    w.f32(version == 5 ? k[0] : k[2]);
    for (size_t i = 3; i < 8; ++i) w.f32(k[i]);
  }
}
