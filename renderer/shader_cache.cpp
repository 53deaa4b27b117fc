/*
 * Keeps compiled shader bytecode on disk so that a later request for the same source can skip the
 * compiler. A request is hashed into a key, the key names a file, and that file is checked before
 * its bytecode is used; a miss or a rejected file leads to a compile whose result is written back.
 * Failures of the cache itself never fail the request, they only cost a compile. The counters and
 * the folder live in one ShaderCache that the functions share.
 */
#include "renderer/shader_cache.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "renderer/renderer_hash.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {
// The terminator is not hashed, so a caller has to separate neighbouring strings itself.
uint64_t mix_text(uint64_t h, const char* s) { return hash_bytes(h, s, std::strlen(s)); }
// Feeds the bytes low first, so the key does not depend on the host's byte order.
uint64_t mix_u32(uint64_t h, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return hash_bytes(h, b, 4);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// The top byte is widened to unsigned before its shift, since a value of 0x80 or more would not
// fit a signed int.
uint32_t get_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t get_u64(const uint8_t* p) { return get_u32(p) | uint64_t{get_u32(p + 4)} << 32; }

// Tells other processes' temporary files apart from ours.
uint32_t process_tag() {
  static const uint32_t tag = std::random_device{}();
  return tag;
}

bool reject(ShaderCache& cache, const std::string& path, const char* why) {
  ++cache.rejected_files;
  log_line("[QVX DX11] shader cache file %s ignored (%s); compiling again", path.c_str(), why);
  return false;
}
}  // namespace

uint64_t shader_cache_key(const ShaderSource& src) {
  // The "|" marks keep entry "a" with target "bc" apart from entry "ab" with target "c". Changing
  // the leading tag changes the keys and so abandons existing files.
  uint64_t h = mix_text(VSH_HASH_SEED, "qvxs1|");
  h = mix_text(mix_text(h, src.entry), "|");
  h = mix_text(mix_text(h, src.target), "|");
  h = mix_u32(mix_u32(h, src.flags1), src.flags2);
  return hash_bytes(h, src.text, src.length);
}

std::string shader_cache_path(const std::string& dir, uint64_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIx64 ".dxbc", key);
  return dir + "/" + name;
}

std::string shader_cache_dir_from(const char* value) {
  if (value == nullptr || value[0] == 0) return "shader_cache";
  if (std::strcmp(value, "0") == 0) return {};
  if (std::strlen(value) >= 260) return {};
  return value;
}

// shader_cache_read takes the fields from these same offsets, so a change of layout has to be made
// in both and needs a new version number.
void shader_file_header(uint64_t key, uint32_t size, uint8_t out[SHADER_FILE_HEADER_BYTES]) {
  std::memcpy(out, "QVXS", 4);
  put_u32(out + 4, SHADER_FILE_VERSION);
  put_u32(out + 8, uint32_t(key));
  put_u32(out + 12, uint32_t(key >> 32));
  put_u32(out + 16, size);
  put_u32(out + 20, 0);
}

bool shader_cache_read(ShaderCache& cache, uint64_t key, std::vector<uint8_t>& code) {
  if (cache.dir.empty()) return false;
  const std::string path = shader_cache_path(cache.dir, key);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;  // a plain miss
  uint8_t h[SHADER_FILE_HEADER_BYTES];
  bool ok = std::fread(h, 1, sizeof h, f) == sizeof h;
  // The size is checked against its limits before the resize below, so a damaged header cannot ask
  // for a huge buffer.
  const uint32_t size = ok ? get_u32(h + 16) : 0;
  const char* why = nullptr;
  if (!ok) why = "short header";
  else if (std::memcmp(h, "QVXS", 4) != 0 || get_u32(h + 4) != SHADER_FILE_VERSION) why = "foreign header";
  else if (get_u64(h + 8) != key) why = "key differs";
  else if (size < SHADER_CODE_MIN || size > SHADER_CODE_MAX) why = "bad size";
  if (why == nullptr) {
    code.resize(size);
    if (std::fread(code.data(), 1, size, f) != size) why = "truncated";
    else if (std::memcmp(code.data(), "DXBC", 4) != 0) why = "not bytecode";
  }
  std::fclose(f);
  if (why != nullptr) {
    code.clear();
    return reject(cache, path, why);
  }
  return true;
}

bool shader_cache_write(const ShaderCache& cache, uint64_t key, const std::vector<uint8_t>& code) {
  if (cache.dir.empty() || code.size() < SHADER_CODE_MIN || code.size() > SHADER_CODE_MAX) return false;
  const std::string path = shader_cache_path(cache.dir, key);
  // The temporary file lies in the same folder as the final one, so the rename stays within one
  // file system.
  const std::string tmp = path + "." + std::to_string(process_tag()) + ".tmp";
  uint8_t h[SHADER_FILE_HEADER_BYTES];
  shader_file_header(key, uint32_t(code.size()), h);
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
  ok = ok && std::fwrite(code.data(), 1, code.size(), f) == code.size();
  // fclose stands first so that it runs even after a failed write; it can also report a write
  // error that buffering had held back.
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, path, ec);  // replaces an existing file
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

int32_t compile_shader_cached(ShaderCache& cache, ShaderCompileFn compile, const ShaderSource& src,
                              std::vector<uint8_t>& code, std::string& error) {
  // The key does not cover defines or included text, so caching such a source could return
  // bytecode built from other input.
  const bool cached = !src.has_defines_or_include && !cache.dir.empty();
  const uint64_t key = cached ? shader_cache_key(src) : 0;
  error.clear();
  if (cached && shader_cache_read(cache, key, code)) {
    ++cache.hits;
    return 0;
  }
  const auto t0 = std::chrono::steady_clock::now();
  // After a plain miss the caller's vector may still hold old bytes.
  code.clear();
  const int32_t hr = compile(src, code, error);
  ++cache.compiles;
  ++cache.compiled_total;
  cache.compile_us += uint64_t(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  // The write's result is ignored: the compiled code is good either way, and a missing file only
  // means compiling again.
  if (cached && hr >= 0 && !code.empty()) shader_cache_write(cache, key, code);
  return hr;
}

ShaderCache& shader_cache() {
  // The object is never deleted, so it stays usable while other statics are destroyed at exit.
  static ShaderCache* cache = [] {
    auto* c = new ShaderCache;
    const auto value = env_value("VEXLIN_SHADER_CACHE");
    c->dir = shader_cache_dir_from(value ? value->c_str() : nullptr);
    if (!c->dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directory(c->dir, ec);  // one level; a failure shows as misses
    }
    return c;
  }();
  return *cache;
}
