// The on-disk cache of compiled shader bytecode: one file per 64-bit key of everything that
// decides the bytecode (entry point, target profile, flags, source text), written under a
// temporary name and renamed into place so that a reader never sees half a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// File layout, little-endian: magic "QVXS", version 1, key (u64), bytecode size (u32), reserved
// (u32), then the bytecode, which begins with "DXBC".
constexpr uint32_t SHADER_FILE_HEADER_BYTES = 24;
constexpr uint32_t SHADER_FILE_VERSION = 1;
constexpr uint32_t SHADER_CODE_MIN = 4;
constexpr uint32_t SHADER_CODE_MAX = 0x3FFFFF;

// The compiler behind the cache: returns 0 on success with the bytecode in `code`, or a failure
// code with the compiler's message in `error`. The Windows back end passes the HLSL compiler.
struct ShaderSource {
  const char* text;
  size_t length;
  const char* name;    // source name (not part of the key)
  const char* entry;   // entry point
  const char* target;  // target profile
  uint32_t flags1, flags2;
  bool has_defines_or_include;  // such compiles bypass the cache
};
using ShaderCompileFn = int32_t (*)(const ShaderSource& src, std::vector<uint8_t>& code, std::string& error);

struct ShaderCache {
  std::string dir;  // empty: the cache is off
  uint32_t hits = 0;
  uint32_t compiles = 0;
  uint32_t compiled_total = 0;
  uint64_t compile_us = 0;
  uint32_t rejected_files = 0;  // files present but damaged, truncated or foreign
};

uint64_t shader_cache_key(const ShaderSource& src);
// "<dir>/<key as 16 lower-case hex digits>.dxbc"
std::string shader_cache_path(const std::string& dir, uint64_t key);
// The folder from the value of VEXLIN_SHADER_CACHE (null when unset): "0" turns the cache off,
// unset or empty gives "shader_cache", a path of 260 characters or more turns it off.
std::string shader_cache_dir_from(const char* value);

// The 24-byte header for a bytecode of `size` bytes.
void shader_file_header(uint64_t key, uint32_t size, uint8_t out[SHADER_FILE_HEADER_BYTES]);
// Reads the file of `key`; true with the bytecode when the file is whole and belongs to the key.
// A file that exists but fails a check is logged once (one line) and counted as rejected.
bool shader_cache_read(ShaderCache& cache, uint64_t key, std::vector<uint8_t>& code);
// Writes the file under a temporary name and renames it onto the final name; a failed write leaves
// no temporary file behind. Returns whether the file is in place.
bool shader_cache_write(const ShaderCache& cache, uint64_t key, const std::vector<uint8_t>& code);

// Bytecode for `src`: from the cache when it holds a good file, else from `compile` (counted),
// whose successful result is written to the cache.
int32_t compile_shader_cached(ShaderCache& cache, ShaderCompileFn compile, const ShaderSource& src,
                              std::vector<uint8_t>& code, std::string& error);

// The process's cache, its folder read from VEXLIN_SHADER_CACHE on first use (and created).
ShaderCache& shader_cache();
