// Durable file replacement and SHA-1 digests on Windows (BCrypt).
#include "platform/platform_storage.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace plat {

bool replace_file_durably(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  ec.clear();
  DWORD err = 0;
  // FlushFileBuffers needs a handle with write access, though nothing is written here.
  // OPEN_EXISTING makes a missing source an error instead of creating an empty file.
  HANDLE f = CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    err = GetLastError();
  } else {
    // The error is read before CloseHandle can replace it.
    if (!FlushFileBuffers(f)) err = GetLastError();
    CloseHandle(f);
  }
  // Write-through holds the call until the move is on disk, so no folder flush follows. Without
  // MOVEFILE_COPY_ALLOWED, a move to another volume fails.
  if (!err && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = GetLastError();
  if (err) {
    ec.assign(static_cast<int>(err), std::system_category());
    return false;
  }
  return true;
}

struct Sha1Hash {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

namespace {
// The provider's algorithm handles, opened once: [0] plain SHA-1, [1] HMAC-SHA1.
BCRYPT_ALG_HANDLE algorithm(bool keyed) {
  // The static is built once, even when threads race to the first call. A provider that failed to
  // open stays null, and sha1_begin then returns null for that kind.
  static const struct Algorithms {
    BCRYPT_ALG_HANDLE h[2] = {};
    Algorithms() {
      if (BCryptOpenAlgorithmProvider(&h[0], BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0) h[0] = nullptr;
      if (BCryptOpenAlgorithmProvider(&h[1], BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        h[1] = nullptr;
    }
  } algorithms;
  return algorithms.h[keyed ? 1 : 0];
}
}  // namespace

Sha1Hash* sha1_begin(const uint8_t* hmac_key, size_t key_size) {
  const BCRYPT_ALG_HANDLE alg = algorithm(hmac_key != nullptr);
  // BCrypt takes the key length as a 32-bit ULONG; a longer one would be cut by the cast below,
  // 0x100000001 becoming 1.
  if (!alg || key_size > ULONG_MAX) return nullptr;
  Sha1Hash* h = new Sha1Hash;
  // With no object buffer given, BCrypt allocates the hash's memory itself and BCryptDestroyHash
  // frees it.
  if (BCryptCreateHash(alg, &h->hash, nullptr, 0, const_cast<PUCHAR>(hmac_key), static_cast<ULONG>(key_size), 0) < 0) {
    delete h;
    return nullptr;
  }
  return h;
}

void sha1_update(Sha1Hash* h, const void* data, size_t size) {
  if (!h || h->failed) return;
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size) {
    // Sizes beyond a ULONG go in pieces: 5368709120 bytes take one call of 4294967295 and one of
    // 1073741825.
    const ULONG n = static_cast<ULONG>(std::min<size_t>(size, ULONG_MAX));
    if (BCryptHashData(h->hash, bytes, n, 0) < 0) {
      h->failed = true;
      return;
    }
    bytes += n;
    size -= n;
  }
}

bool sha1_end(Sha1Hash* h, uint8_t out[SHA1_BYTES]) {
  if (!h) return false;
  UCHAR digest[SHA1_BYTES];
  // Finished into a local buffer, so `out` stays untouched on failure; `h` is gone either way.
  const bool ok = !h->failed && BCryptFinishHash(h->hash, digest, SHA1_BYTES, 0) >= 0;
  sha1_discard(h);
  if (ok) std::copy(digest, digest + SHA1_BYTES, out);
  return ok;
}

void sha1_discard(Sha1Hash* h) {
  if (!h) return;
  if (h->hash) BCryptDestroyHash(h->hash);
  delete h;
}

}  // namespace plat
