/*
 * Signs a guest's save data with HMAC-SHA1. The begin call derives a per-title key and claims one
 * of 16 slots, each update feeds guest bytes to that slot's inner hash, and the end call takes the
 * slot out of the table and writes the 20-byte digest to guest memory. The guest holds only a
 * tagged index, which is checked again on each call. The slot table is shared state behind one
 * mutex, while the SHA-1 and HMAC helpers work on whatever state the caller passes in.
 */
#include "generated/system_library/save_signature.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

#include "generated/system_library/last_error.h"
#include "generated/system_library/system_library_constants.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/xbe_loader.h"

namespace {
constexpr uint32_t MAX_CONTEXTS = 16;
constexpr uint32_t CONTEXT_TAG = 0x53470000u;  // context words: tag | (index + 1)
// The key used while the setting is unset: ours to choose, fixed so saves verify across runs.
constexpr uint8_t DEFAULT_KEY[16] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1, 0x72, 0x4B, 0xD8,
                                     0x27, 0xB0, 0x6E, 0x13, 0xC5, 0x89, 0xF4, 0x3A};

// n must be 1 to 31: a shift by 32 on a 32-bit value is undefined.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1_block(Sha1& s, const uint8_t* p) {
  uint32_t w[80];
  // SHA-1 reads its words big-endian, so the bytes are assembled by hand and the result does not
  // depend on the host's byte order.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{p[4 * i]} << 24) | (uint32_t{p[4 * i + 1]} << 16) | (uint32_t{p[4 * i + 2]} << 8) | p[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = s.h[0], b = s.h[1], c = s.h[2], d = s.h[3], e = s.h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
    else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
    else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    else f = b ^ c ^ d, k = 0xCA62C1D6;
    // t needs all five old values, so it is computed before they shift down; the moves below run
    // from e up to a so that none is overwritten before it is copied.
    const uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  // The block's result is added to the previous state, which chains each block to those before it.
  s.h[0] += a;
  s.h[1] += b;
  s.h[2] += c;
  s.h[3] += d;
  s.h[4] += e;
}

// HMAC-SHA1 in two passes: inner over (key ^ ipad, data...), outer over (key ^ opad, inner).
struct Hmac {
  Sha1 inner;
  uint8_t outer_pad[64];
};
void hmac_init(Hmac& m, const uint8_t* key, size_t size) {
  // Zero-filled because HMAC pads a short key with zeros to the 64-byte block; a longer key is
  // replaced by its 20-byte digest first.
  uint8_t k[64] = {};
  if (size > 64) {
    Sha1 s;
    sha1_init(s);
    sha1_update(s, key, size);
    const auto d = sha1_final(s);
    std::memcpy(k, d.data(), d.size());
  } else {
    std::memcpy(k, key, size);
  }
  uint8_t ipad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    m.outer_pad[i] = k[i] ^ 0x5C;
  }
  // The inner hash starts with the padded key already absorbed, so callers append message bytes
  // straight to m.inner. The outer pad waits in the struct until hmac_final.
  sha1_init(m.inner);
  sha1_update(m.inner, ipad, 64);
}
std::array<uint8_t, 20> hmac_final(Hmac& m) {
  const auto inner = sha1_final(m.inner);
  Sha1 outer;
  sha1_init(outer);
  sha1_update(outer, m.outer_pad, 64);
  sha1_update(outer, inner.data(), inner.size());
  return sha1_final(outer);
}

// The per-title key: the keyed digest of the title id under the setting's key.
std::array<uint8_t, 20> title_key(uint32_t title_id) {
  const std::optional<std::string> setting = env_value(SAVE_SIGNATURE_KEY_SETTING);
  Hmac m;
  if (setting && !setting->empty())
    hmac_init(m, reinterpret_cast<const uint8_t*>(setting->data()), setting->size());
  else
    hmac_init(m, DEFAULT_KEY, sizeof DEFAULT_KEY);
  // The id is hashed as its four bytes in memory order, so 0x01020304 goes in as 04 03 02 01 on a
  // little-endian host.
  uint8_t id[4];
  std::memcpy(id, &title_id, 4);
  sha1_update(m.inner, id, 4);
  return hmac_final(m);
}

struct Contexts {
  std::mutex mutex;
  std::unique_ptr<Hmac> slots[MAX_CONTEXTS];
};
Contexts& ctx() {
  static Contexts c;
  return c;
}

// The slot of a context word, or -1.
int slot_of(uint32_t word) {
  if ((word & 0xFFFF0000u) != CONTEXT_TAG) return -1;
  // The low half holds index + 1. A zero there wraps to 0xFFFFFFFF and fails the range test, so
  // the bare tag is no valid context. The caller must hold the mutex, since the slot itself is
  // read.
  const uint32_t i = (word & 0xFFFFu) - 1;
  return i < MAX_CONTEXTS && ctx().slots[i] ? static_cast<int>(i) : -1;
}
}  // namespace

void sha1_init(Sha1& s) {
  s.h[0] = 0x67452301;
  s.h[1] = 0xEFCDAB89;
  s.h[2] = 0x98BADCFE;
  s.h[3] = 0x10325476;
  s.h[4] = 0xC3D2E1F0;
  s.length = 0;
  s.used = 0;
}

void sha1_update(Sha1& s, const uint8_t* data, size_t size) {
  s.length += size;
  while (size) {
    // Takes no more than the room left in the block. With used = 60 and size = 10, the first pass
    // copies 4 bytes and hashes the block, and the second leaves used = 6.
    const size_t n = std::min(size, sizeof s.block - s.used);
    std::memcpy(s.block + s.used, data, n);
    s.used += n;
    data += n;
    size -= n;
    if (s.used == sizeof s.block) {
      sha1_block(s, s.block);
      s.used = 0;
    }
  }
}

std::array<uint8_t, 20> sha1_final(Sha1& s) {
  // Captured before padding, because the padding goes through sha1_update and would be counted in
  // the length.
  const uint64_t bits = s.length * 8;
  const uint8_t one = 0x80, zero = 0;
  // A 0x80 byte and zeros bring the block to 56 bytes, leaving 8 for the bit length. After 60 data
  // bytes, used is 61, so the zeros finish that block and fill 56 bytes of another. The state is
  // spent afterwards and needs sha1_init before reuse.
  sha1_update(s, &one, 1);
  while (s.used != 56) sha1_update(s, &zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  sha1_update(s, len, 8);
  std::array<uint8_t, 20> out;
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(s.h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

uint32_t running_title_id() {
  if (!g_guest_base || !guest_mapped(XBE_BASE_DEFAULT, sizeof(XbeImageHeader))) return 0;
  const XbeImageHeader header = guest_read<XbeImageHeader>(XBE_BASE_DEFAULT);
  // The certificate address comes from the image header, so it is used only once the magic matches
  // and the whole certificate is mapped.
  if (header.magic != XBE_MAGIC || !guest_mapped(header.certificate_address, sizeof(XbeCertificate))) return 0;
  return guest_read<XbeCertificate>(header.certificate_address).title_id;
}

uint32_t sysapi_signature_begin(uint32_t title_id) {
  // A title id of 0 stands for the running title. The key is derived before the lock is taken, as
  // it touches no slot.
  const auto key = title_key(title_id ? title_id : running_title_id());
  std::lock_guard<std::mutex> lock(ctx().mutex);
  for (uint32_t i = 0; i < MAX_CONTEXTS; ++i) {
    if (ctx().slots[i]) continue;
    ctx().slots[i] = std::make_unique<Hmac>();
    hmac_init(*ctx().slots[i], key.data(), key.size());
    // Slot 0 gives 0x53470001 and slot 15 gives 0x53470010.
    return CONTEXT_TAG | (i + 1);
  }
  set_last_error(ERROR_NOT_ENOUGH_MEMORY);
  return 0xFFFFFFFFu;
}

uint32_t sysapi_signature_update(uint32_t context, uint32_t data, uint32_t size) {
  std::lock_guard<std::mutex> lock(ctx().mutex);
  const int i = slot_of(context);
  // An empty update succeeds whatever its data address, since no byte is read.
  if (i < 0 || (size && !guest_mapped(data, size))) {
    set_last_error(i < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  sha1_update(ctx().slots[i]->inner, g2h(data), size);
  return 1;
}

uint32_t sysapi_signature_end(uint32_t context, uint32_t signature_out) {
  std::unique_ptr<Hmac> m;
  {
    std::lock_guard<std::mutex> lock(ctx().mutex);
    const int i = slot_of(context);
    if (i < 0) {
      set_last_error(ERROR_INVALID_HANDLE);
      return 0;
    }
    m = std::move(ctx().slots[i]);  // the context is freed whatever happens to the output
  }
  const auto sig = hmac_final(*m);
  if (!signature_out || !guest_mapped(signature_out, SAVE_SIGNATURE_BYTES)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(g2h(signature_out), sig.data(), sig.size());
  return 1;
}

void save_signature_reset() {
  std::lock_guard<std::mutex> lock(ctx().mutex);
  for (auto& s : ctx().slots) s.reset();
}
