// Saved data at rest: files replaced so that the new contents survive a power loss, and the
// SHA-1 digests (plain and keyed) that name and sign saves, computed by the OS's own provider
// (libcrypto on POSIX, BCrypt on Windows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace plat {

// Moves the finished file `from` over `to` durably: the file's bytes reach the disk before the
// move, and the move itself is made durable (POSIX: fsync of the file, rename, fsync of the
// folder; Windows: FlushFileBuffers, MoveFileEx with MOVEFILE_WRITE_THROUGH). On failure `to`
// keeps its previous contents, `from` is left in place and `ec` says why.
bool replace_file_durably(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

constexpr size_t SHA1_BYTES = 20;
struct Sha1Hash;
// Starts a SHA-1 digest, keyed (HMAC-SHA1) when `hmac_key` is not null. Null when the provider
// refuses.
Sha1Hash* sha1_begin(const uint8_t* hmac_key, size_t key_size);
void sha1_update(Sha1Hash* h, const void* data, size_t size);
// Writes the digest to `out` and frees the hash; false (nothing written) when the provider failed
// at any step.
bool sha1_end(Sha1Hash* h, uint8_t out[SHA1_BYTES]);
// Frees an unfinished hash (null is allowed).
void sha1_discard(Sha1Hash* h);

// The digest of one byte run.
inline bool sha1_digest(const uint8_t* hmac_key, size_t key_size, const void* data, size_t size,
                        uint8_t out[SHA1_BYTES]) {
  Sha1Hash* h = sha1_begin(hmac_key, key_size);
  if (!h) return false;
  sha1_update(h, data, size);
  return sha1_end(h, out);
}

}  // namespace plat
