// The on-disk shader cache: keys, the file format, hits across runs, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "renderer/shader_cache.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// The tests here run one cached compile path against a real folder and tell a cache hit from a
// compile by counting calls to a fake compiler. Each ShaderCache object plays one run of the
// program, so what passes from one to the next passes through the files. This global counts the
// calls independently of the cache's own compiles and hits, and the fixture zeroes it before each
// test.
int g_compiles = 0;
// Stands in for the HLSL compiler: "DXBC" followed by the entry point and the source text.
int32_t fake_compile(const ShaderSource& src, std::vector<uint8_t>& code, std::string& error) {
  // Counted before the error branch, so failed compiles count too.
  ++g_compiles;
  // strstr ignores src.length and reads to the terminating zero, so every source text given to
  // this function must be zero-terminated.
  if (std::strstr(src.text, "syntax error")) {
    error = "bad source";
    // The top bit is set, so the value is negative as an int32_t, which is how the failure test
    // recognises it.
    return int32_t(0x80004005u);
  }
  // The output depends on entry and text but not on the flags: "float4 a;" gives "DXBCps:float4
  // a;" with flags1 0 or 2048. Two such sources are therefore told apart by their key, not by
  // their bytecode.
  const std::string body = std::string("DXBC") + src.entry + ":" + std::string(src.text, src.length);
  code.assign(body.begin(), body.end());
  return 0;
}

// The result points into text without copying it, so the text must outlive the ShaderSource; the
// callers pass string literals.
ShaderSource source(const char* text, uint32_t flags1 = 0) {
  return ShaderSource{text, std::strlen(text), "gb", "ps", "ps_4_0", flags1, 0, false};
}

// Each test's cache folder is its own and its process's: two runs of the test program at once
// (parallel mutation runs, a second build tree) never share one.
struct ShaderCacheFixture : ::testing::Test {
  std::unique_ptr<ScopedTempFolder> folder;
  std::filesystem::path dir;
  void SetUp() override {
    folder = std::make_unique<ScopedTempFolder>("vexlin_shader_cache");
    dir = folder->path();
    g_compiles = 0;
  }
  void TearDown() override { folder.reset(); }
  // Only the folder is carried over. The counters start anew, so a hit in a fresh cache has to
  // come from a file.
  ShaderCache fresh() const {  // a new process's view of the same folder
    ShaderCache c;
    c.dir = dir.string();
    return c;
  }
  int32_t compile(ShaderCache& c, const ShaderSource& s, std::vector<uint8_t>& code) {
    std::string error;
    return compile_shader_cached(c, fake_compile, s, code, error);
  }
  // Counts every regular file directly in the folder whatever its name, so a leftover temporary
  // file would also show up.
  size_t files() const {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
    return n;
  }
};

TEST(ShaderCacheKey, CoversEntryTargetFlagsAndTextButNotTheSourceName) {
  const ShaderSource a = source("float4 ps() : SV_Target { return 1; }");
  ShaderSource b = a;
  b.name = "other";
  EXPECT_EQ(shader_cache_key(a), shader_cache_key(b));
  // Copying a again before each change keeps the two sources different in exactly one field.
  b = a;
  b.flags1 = 2048;
  EXPECT_NE(shader_cache_key(a), shader_cache_key(b));
  b = a;
  b.flags2 = 1;
  EXPECT_NE(shader_cache_key(a), shader_cache_key(b));
  b = a;
  b.entry = "vs";
  EXPECT_NE(shader_cache_key(a), shader_cache_key(b));
  b = a;
  b.target = "ps_5_0";
  EXPECT_NE(shader_cache_key(a), shader_cache_key(b));
  b = a;
  // The text pointer stays the same and only the last character falls outside the length, so the
  // key has to follow length rather than the terminating zero.
  b.length -= 1;
  EXPECT_NE(shader_cache_key(a), shader_cache_key(b));
  // The seed and the "qvxs1|" prefix: an empty everything still hashes the prefix and separators.
  const ShaderSource empty{"", 0, "", "", "", 0, 0, false};
  uint64_t h = 0x14650FB0739D0383ull;
  for (char ch : std::string("qvxs1|||")) h = (h ^ uint8_t(ch)) * 0x100000001B3ull;
  // Two 32-bit flags of zero make eight zero bytes. The xor changes nothing, but each byte still
  // multiplies the hash, so they can't be left out.
  for (int i = 0; i < 8; ++i) h = (h ^ 0) * 0x100000001B3ull;
  EXPECT_EQ(shader_cache_key(empty), h);
}

TEST(ShaderCacheDir, SwitchValues) {
  EXPECT_EQ(shader_cache_dir_from(nullptr), "shader_cache");
  EXPECT_EQ(shader_cache_dir_from(""), "shader_cache");
  EXPECT_EQ(shader_cache_dir_from("0"), "");
  // Only the exact text "0" turns the cache off; "00" is an ordinary folder name.
  EXPECT_EQ(shader_cache_dir_from("00"), "00");
  EXPECT_EQ(shader_cache_dir_from("cache/here"), "cache/here");
  // 259 characters is the longest folder accepted; one more gives the empty string, the same
  // result as "0".
  EXPECT_EQ(shader_cache_dir_from(std::string(259, 'a').c_str()), std::string(259, 'a'));
  EXPECT_EQ(shader_cache_dir_from(std::string(260, 'a').c_str()), "");
}

TEST_F(ShaderCacheFixture, ASecondRunCompilesNothing) {
  const ShaderSource srcs[] = {source("float4 a;"), source("float4 a;", 2048), source("float4 b;")};
  std::vector<std::vector<uint8_t>> first;
  ShaderCache run1 = fresh();
  for (const ShaderSource& s : srcs) {
    std::vector<uint8_t> code;
    ASSERT_EQ(compile(run1, s, code), 0);
    first.push_back(code);
  }
  EXPECT_EQ(run1.compiles, 3u);
  EXPECT_EQ(run1.hits, 0u);
  EXPECT_EQ(files(), 3u);  // flags 2048 and 0 give two files; no temporary file is left

  ShaderCache run2 = fresh();
  for (size_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> code;
    ASSERT_EQ(compile(run2, srcs[i], code), 0);
    EXPECT_EQ(code, first[i]);
  }
  EXPECT_EQ(run2.compiles, 0u);
  EXPECT_EQ(run2.hits, 3u);
  // Still three after both runs, which confirms run2's own count of zero compiles.
  EXPECT_EQ(g_compiles, 3);

  // The file: header then bytecode.
  std::ifstream f(shader_cache_path(dir.string(), shader_cache_key(srcs[0])), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), SHADER_FILE_HEADER_BYTES + first[0].size());
  uint8_t header[SHADER_FILE_HEADER_BYTES];
  shader_file_header(shader_cache_key(srcs[0]), uint32_t(first[0].size()), header);
  EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
  // Spells out the magic and the version 1 as literal bytes, because the comparison above would
  // also pass if the header function and the writer changed together.
  EXPECT_EQ(0, std::memcmp(bytes.data(), "QVXS\x01\0\0\0", 8));
}

TEST_F(ShaderCacheFixture, DamagedFilesAreIgnoredWithOneLineAndRebuilt) {
  const ShaderSource s = source("float4 damaged;");
  const uint64_t key = shader_cache_key(s);
  const std::string path = shader_cache_path(dir.string(), key);
  std::vector<uint8_t> good;
  {
    ShaderCache c = fresh();
    ASSERT_EQ(compile(c, s, good), 0);
  }
  std::vector<uint8_t> whole;
  {
    std::ifstream f(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(f), {});
  }
  struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>&);
  };
  // The offsets follow the file layout: version at 4, key at 8, size at 16 and the bytecode's
  // opening tag at 24. The good body is 22 bytes, "DXBCps:float4 damaged;", so a size field of 3
  // and a body cut to 20 bytes both disagree with the file. Changing the layout means changing
  // these offsets.
  const Damage damages[] = {
      {"size field 3", [](std::vector<uint8_t>& b) { b[16] = 3, b[17] = b[18] = b[19] = 0; }},
      {"not bytecode", [](std::vector<uint8_t>& b) { b[24] = 'X'; }},
      {"truncated body", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }},
      {"truncated header", [](std::vector<uint8_t>& b) { b.resize(10); }},
      {"other key", [](std::vector<uint8_t>& b) { b[8] ^= 1; }},
      {"other version", [](std::vector<uint8_t>& b) { b[4] = 2; }},
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = whole;
    d.apply(bytes);
    {
      // The inner scope closes the stream, so the damaged bytes are on disk before the cache opens
      // the file.
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A new capture for each kind of damage keeps the expected count at one line.
    LogCapture log;
    ShaderCache c = fresh();
    std::vector<uint8_t> code;
    ASSERT_EQ(compile(c, s, code), 0) << d.what;
    EXPECT_EQ(code, good) << d.what;
    EXPECT_EQ(c.compiles, 1u) << d.what;
    EXPECT_EQ(c.rejected_files, 1u) << d.what;
    EXPECT_EQ(log.count("shader cache file"), 1u) << d.what;
    // Rebuilt: the next run hits.
    ShaderCache again = fresh();
    ASSERT_EQ(compile(again, s, code), 0);
    EXPECT_EQ(again.hits, 1u) << d.what;
    EXPECT_EQ(again.compiles, 0u) << d.what;
  }
  // Each rebuild replaced the file under the same key, so seven rounds of damage still leave one
  // file.
  EXPECT_EQ(files(), 1u);
}

TEST_F(ShaderCacheFixture, BypassesAndFailuresLeaveNoFile) {
  ShaderCache c = fresh();
  std::vector<uint8_t> code;
  ShaderSource with_defines = source("float4 d;");
  with_defines.has_defines_or_include = true;
  ASSERT_EQ(compile(c, with_defines, code), 0);
  // Compiling the same source again would be a hit if the first call had stored anything.
  ASSERT_EQ(compile(c, with_defines, code), 0);
  EXPECT_EQ(c.compiles, 2u);
  EXPECT_EQ(files(), 0u);

  std::string error;
  EXPECT_LT(compile_shader_cached(c, fake_compile, source("syntax error"), code, error), 0);
  EXPECT_EQ(error, "bad source");
  EXPECT_EQ(files(), 0u);

  ShaderCache off;  // folder "0": nothing read or written
  ASSERT_EQ(compile(off, source("float4 e;"), code), 0);
  ASSERT_EQ(compile(off, source("float4 e;"), code), 0);
  EXPECT_EQ(off.compiles, 2u);
  EXPECT_EQ(off.hits, 0u);

  ShaderCache missing = fresh();  // an unwritable folder: compiles, no file, no temporary
  missing.dir = (dir / "absent" / "deeper").string();
  ASSERT_EQ(compile(missing, source("float4 f;"), code), 0);
  // The folder's missing parents must not be created either, while the compile itself still
  // succeeds.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

}  // namespace
