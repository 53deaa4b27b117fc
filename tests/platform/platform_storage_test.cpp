// The platform's SHA-1 and HMAC-SHA1 against published vectors, and durable file replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform_storage.h"
#include "tests/support/temp_path.h"

namespace {

std::string hex(const uint8_t* d, size_t n) {
  std::string out;
  // Two hex digits plus the terminator that snprintf writes.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    // The byte is unsigned, so it promotes without sign extension, and the zero padding keeps
    // leading zeros: 0x0b gives "0b", and a 20-byte digest gives 40 characters.
    std::snprintf(b, sizeof b, "%02x", d[i]);
    out += b;
  }
  return out;
}

// Whether a key is used is passed apart from the key itself, because a null key pointer is what
// asks for the plain hash. Letters come out lower case, as the expected strings are written.
std::string digest(const std::string& key, bool keyed, const std::string& data) {
  // Zeroed because EXPECT_TRUE does not stop the test: after a failed call the buffer is still
  // read below.
  uint8_t d[plat::SHA1_BYTES] = {};
  EXPECT_TRUE(plat::sha1_digest(keyed ? reinterpret_cast<const uint8_t*>(key.data()) : nullptr, key.size(),
                                data.data(), data.size(), d));
  return hex(d, sizeof d);
}

// Plain SHA-1 (FIPS 180 examples) and HMAC-SHA1 (RFC 2202 test cases 1, 2, 3, 6 and 7: short,
// textual, filled and longer-than-a-block keys).
TEST(PlatformStorage, Sha1AndHmacSha1MatchPublishedVectors) {
  struct Case {
    std::string key;
    bool keyed;
    std::string data, expected;
  } const cases[] = {
      {"", false, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", false, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"", false, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(20, '\x0b'), true, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", true, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), true, std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string(80, '\xaa'), true, "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), true, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) EXPECT_EQ(digest(c.key, c.keyed, c.data), c.expected) << c.data;

  // Fed in pieces across block boundaries, the digest is the same.
  const std::string data(1000, 'q');
  const std::string key = "Jefe";
  plat::Sha1Hash* h = plat::sha1_begin(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  ASSERT_NE(h, nullptr);
  // The step runs left to right, so the offset advances by the old length before the next one is
  // computed. Lengths go 1, 4, 13, 40, 24, 73, giving offsets 0, 1, 5, 18, 58, 82; the piece at 58
  // straddles the 64-byte block edge, and the 73-byte one is longer than a block. The min below
  // trims the last piece to what is left.
  for (size_t at = 0, n = 1; at < data.size(); at += n, n = n * 3 % 97 + 1)
    plat::sha1_update(h, data.data() + at, std::min(n, data.size() - at));
  uint8_t d[plat::SHA1_BYTES];
  ASSERT_TRUE(plat::sha1_end(h, d));
  EXPECT_EQ(hex(d, sizeof d), digest(key, true, data));
  plat::sha1_discard(plat::sha1_begin(nullptr, 0));  // an unfinished hash is freed
  plat::sha1_discard(nullptr);
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PlatformStorage, ReplaceFileDurablyMovesTheNewFileOverTheOld) {
  namespace fs = std::filesystem;
  const fs::path dir = process_temp_path("vexlin_storage", "");
  // Clears leftovers of an interrupted run; a directory that does not exist is no error.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "save.dat", temp = dir / "save.dat.~new";
  // Each unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file before the replacement starts.
  std::ofstream(target, std::ios::binary) << "old";
  std::ofstream(temp, std::ios::binary) << "new contents";
  std::error_code ec;
  ASSERT_TRUE(plat::replace_file_durably(temp, target, ec)) << ec.message();
  EXPECT_FALSE(ec);
  EXPECT_EQ(read_all(target), "new contents");
  // The source must be gone, which also sets up the missing-source call below.
  EXPECT_FALSE(fs::exists(temp));
  // A missing source fails with a reason and leaves the target as it was.
  EXPECT_FALSE(plat::replace_file_durably(temp, target, ec));
  // The same error code was seen clear above, so this value comes from the failed call.
  EXPECT_TRUE(ec);
  EXPECT_EQ(read_all(target), "new contents");
  fs::remove_all(dir);
}

}  // namespace
