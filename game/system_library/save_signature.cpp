/*
 * Signs a stream of guest bytes in three steps: begin derives a title's key and parks a running
 * hash in a free slot, update feeds bytes to it, and end takes it out and writes the 20-byte
 * digest. The guest holds only a tagged word naming the slot. The slots are shared by all callers,
 * so every access to them is made under the one mutex.
 */
#include "game/system_library/save_signature.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

#include "game/system_library/system_library_state.h"
#include "game/system_library/last_error.h"
#include "game/system_library/system_library_constants.h"
#include "platform/platform_storage.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/xbe_loader.h"

namespace {
constexpr uint32_t CONTEXT_TAG = 0x53470000u;  // context words: tag | (index + 1)
// The key used while the setting is unset: ours to choose, fixed so saves verify across runs.
constexpr uint8_t DEFAULT_KEY[16] = {0x5A, 0x3C, 0x96, 0x0F, 0xE1, 0x72, 0x4B, 0xD8,
                                     0x27, 0xB0, 0x6E, 0x13, 0xC5, 0x89, 0xF4, 0x3A};

using Hash = SaveSignatureHash;

// The per-title key: the keyed digest of the title id under the setting's key. False when the
// platform's hashing fails.
bool title_key(uint32_t title_id, std::array<uint8_t, 20>& key) {
  const std::optional<std::string> setting = env_value(SAVE_SIGNATURE_KEY_SETTING);
  uint8_t id[4];
  std::memcpy(id, &title_id, 4);
  // An empty setting counts as unset. Changing the setting changes every title's key, so
  // signatures made under the old one no longer match.
  if (setting && !setting->empty())
    return plat::sha1_digest(reinterpret_cast<const uint8_t*>(setting->data()), setting->size(), id, 4, key.data());
  return plat::sha1_digest(DEFAULT_KEY, sizeof DEFAULT_KEY, id, 4, key.data());
}

SaveSignatureContexts& ctx() { return save_signature_contexts(); }

// The slot of a context word, or -1.
int slot_of(uint32_t word) {
  if ((word & 0xFFFF0000u) != CONTEXT_TAG) return -1;
  // Slot 0 has the word 0x53470001. A low half of 0 wraps to 0xFFFFFFFF here and fails the range
  // check, so the bare tag is never a valid context. Callers hold the mutex, since the slot itself
  // is read next.
  const uint32_t i = (word & 0xFFFFu) - 1;
  return i < MAX_CONTEXTS && ctx().slots[i] ? static_cast<int>(i) : -1;
}
}  // namespace

uint32_t running_title_id() {
  if (!g_guest_base || !guest_mapped(XBE_BASE_DEFAULT, sizeof(XbeImageHeader))) return 0;
  const XbeImageHeader header = guest_read<XbeImageHeader>(XBE_BASE_DEFAULT);
  // The certificate address comes from the image, so it is checked before it is followed.
  if (header.magic != XBE_MAGIC || !guest_mapped(header.certificate_address, sizeof(XbeCertificate))) return 0;
  return guest_read<XbeCertificate>(header.certificate_address).title_id;
}

uint32_t sysapi_signature_begin(uint32_t title_id) {
  std::array<uint8_t, 20> key;
  Hash h;
  // A title id of 0 selects the running title. The hash is built before the lock is taken, which
  // keeps key derivation outside the mutex.
  if (title_key(title_id ? title_id : running_title_id(), key)) h.reset(plat::sha1_begin(key.data(), key.size()));
  if (!h) {
    log_line("[SYSAPI] save signature: the platform's hashing is unavailable");
    set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    return 0xFFFFFFFFu;
  }
  std::lock_guard<std::mutex> lock(ctx().mutex);
  for (uint32_t i = 0; i < MAX_CONTEXTS; ++i) {
    if (ctx().slots[i]) continue;
    ctx().slots[i] = std::move(h);
    return CONTEXT_TAG | (i + 1);
  }
  set_last_error(ERROR_NOT_ENOUGH_MEMORY);
  return 0xFFFFFFFFu;
}

uint32_t sysapi_signature_update(uint32_t context, uint32_t data, uint32_t size) {
  std::lock_guard<std::mutex> lock(ctx().mutex);
  const int i = slot_of(context);
  // The slot is tested first, so a bad context reports an invalid handle even when the data range
  // is bad too. A size of 0 skips the range check and succeeds.
  if (i < 0 || (size && !guest_mapped(data, size))) {
    set_last_error(i < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  plat::sha1_update(ctx().slots[i].get(), g2h(data), size);
  return 1;
}

uint32_t sysapi_signature_end(uint32_t context, uint32_t signature_out) {
  Hash h;
  {
    std::lock_guard<std::mutex> lock(ctx().mutex);
    const int i = slot_of(context);
    if (i < 0) {
      set_last_error(ERROR_INVALID_HANDLE);
      return 0;
    }
    h = std::move(ctx().slots[i]);  // the context is freed whatever happens to the output
  }
  uint8_t sig[SAVE_SIGNATURE_BYTES];
  // Runs outside the lock on a hash no other caller can reach any more; release gives up
  // ownership, so h does not free it again.
  if (!plat::sha1_end(h.release(), sig)) {
    log_line("[SYSAPI] save signature: the platform's hashing failed");
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!signature_out || !guest_mapped(signature_out, SAVE_SIGNATURE_BYTES)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(g2h(signature_out), sig, sizeof sig);
  return 1;
}

void save_signature_reset() {
  std::lock_guard<std::mutex> lock(ctx().mutex);
  for (auto& s : ctx().slots) s.reset();
}
