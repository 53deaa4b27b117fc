// Durable file replacement and SHA-1 digests on POSIX (libcrypto).
#include "platform/platform_storage.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {
// fsync of a file or folder opened read-only; folders on some file systems refuse it (EINVAL),
// which leaves nothing more to do there.
int sync_path(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return errno;
  // The error is taken before close, which may overwrite errno.
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if ((flags & O_DIRECTORY) && err == EINVAL) err = 0;
  return err;
}
}  // namespace

// The order matters: the new contents reach the disk before the rename, so a crash cannot leave
// `to` naming a file whose data was never written. The folder is flushed last because it holds the
// renamed entry. When this returns false, the rename has not taken place and `to` is as it was.
bool replace_file_durably(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  ec.clear();
  int err = sync_path(from.c_str(), O_RDONLY);
  if (!err && ::rename(from.c_str(), to.c_str()) != 0) err = errno;
  if (err) {
    ec.assign(err, std::generic_category());
    return false;
  }
  std::filesystem::path folder = to.parent_path();
  // A bare name such as "save.dat" has an empty parent path, which open would refuse; its folder
  // is the current one.
  if (folder.empty()) folder = ".";
  if (const int dir_err = sync_path(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    // The move is done; only its durability is in doubt.
    ec.assign(dir_err, std::generic_category());
    std::fprintf(stderr, "[PLATFORM] could not flush folder %s after a replace (%s)\n", folder.c_str(),
                 ec.message().c_str());
    // Cleared again so that a true result comes with an empty error code.
    ec.clear();
  }
  return true;
}

// One of the two contexts is set by sha1_begin; a non-null `mac` sends update and end down the
// keyed path.
struct Sha1Hash {
  EVP_MD_CTX* md = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  bool failed = false;
};

namespace {
EVP_MAC* hmac_algorithm() {
  // Fetched on the first keyed hash and kept for the life of the process. A failed fetch is kept
  // too, so later keyed hashes also fail.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}
}  // namespace

Sha1Hash* sha1_begin(const uint8_t* hmac_key, size_t key_size) {
  Sha1Hash* h = new Sha1Hash;
  bool ok;
  // The pointer alone picks HMAC, whatever key_size says.
  if (hmac_key) {
    h->mac = hmac_algorithm() ? EVP_MAC_CTX_new(hmac_algorithm()) : nullptr;
    char digest[] = "SHA1";
    // Size 0 makes OpenSSL measure the string itself; the constructor takes a non-const char*,
    // hence the local array.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    ok = h->mac && EVP_MAC_init(h->mac, hmac_key, key_size, params) == 1;
  } else {
    h->md = EVP_MD_CTX_new();
    ok = h->md && EVP_DigestInit_ex(h->md, EVP_sha1(), nullptr) == 1;
  }
  if (!ok) {
    // Copes with a half-built hash, since both free calls accept null.
    sha1_discard(h);
    return nullptr;
  }
  return h;
}

void sha1_update(Sha1Hash* h, const void* data, size_t size) {
  if (!h || h->failed || !size) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int r = h->mac ? EVP_MAC_update(h->mac, bytes, size) : EVP_DigestUpdate(h->md, bytes, size);
  // A failure sticks: later updates do nothing and sha1_end returns false.
  if (r != 1) h->failed = true;
}

bool sha1_end(Sha1Hash* h, uint8_t out[SHA1_BYTES]) {
  if (!h) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  bool ok = !h->failed;
  if (ok && h->mac) {
    size_t n = 0;
    ok = EVP_MAC_final(h->mac, digest, &n, sizeof digest) == 1 && n == SHA1_BYTES;
  } else if (ok) {
    unsigned int n = 0;
    ok = EVP_DigestFinal_ex(h->md, digest, &n) == 1 && n == SHA1_BYTES;
  }
  // Frees the hash on success and failure alike, so the caller must not use or discard `h`
  // afterwards.
  sha1_discard(h);
  if (ok) std::copy(digest, digest + SHA1_BYTES, out);
  return ok;
}

void sha1_discard(Sha1Hash* h) {
  if (!h) return;
  EVP_MD_CTX_free(h->md);
  EVP_MAC_CTX_free(h->mac);
  delete h;
}

}  // namespace plat
