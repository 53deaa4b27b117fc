/*
 * Gives atomic access to mirror registers and guest words after checking the offset or address, so
 * a bad one yields 0, false or no effect. Plain loads acquire and plain stores release, so what a
 * thread wrote before storing a word is visible to a reader of that value.
 */
#include "nv2a/frontend/nv2a_protocol.h"

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

uint32_t* nv2a_reg_ptr(uint32_t offset) {
  if (!g_guest_base || !nv2a_mirror_present()) return nullptr;
  // The 64-bit sum keeps an offset such as 0xFFFFFFFC from wrapping to 0 and passing.
  if (uint64_t{offset} + 4 > NV2A_MIRROR_SIZE) return nullptr;
  return reinterpret_cast<uint32_t*>(g2h(NV2A_MIRROR_BASE + offset));
}

uint32_t nv2a_reg_read(uint32_t offset) {
  uint32_t* p = nv2a_reg_ptr(offset & ~3u);
  return p ? std::atomic_ref<uint32_t>(*p).load(std::memory_order_acquire) : 0;
}

void nv2a_reg_write(uint32_t offset, uint32_t value) {
  if (uint32_t* p = nv2a_reg_ptr(offset & ~3u)) std::atomic_ref<uint32_t>(*p).store(value, std::memory_order_release);
}

void nv2a_reg_and(uint32_t offset, uint32_t mask) {
  if (uint32_t* p = nv2a_reg_ptr(offset & ~3u)) std::atomic_ref<uint32_t>(*p).fetch_and(mask);
}

void nv2a_reg_or(uint32_t offset, uint32_t bits) {
  if (uint32_t* p = nv2a_reg_ptr(offset & ~3u)) std::atomic_ref<uint32_t>(*p).fetch_or(bits);
}

bool guest_word_read(uint32_t addr, uint32_t& out) {
  if ((addr & 3) != 0 || !guest_mapped(addr, 4)) return false;
  out = std::atomic_ref<uint32_t>(guest_ref<uint32_t>(addr)).load(std::memory_order_acquire);
  return true;
}

bool guest_word_write(uint32_t addr, uint32_t value) {
  if ((addr & 3) != 0 || !guest_mapped(addr, 4)) return false;
  std::atomic_ref<uint32_t>(guest_ref<uint32_t>(addr)).store(value, std::memory_order_release);
  return true;
}

// An unreadable word counts as not pending. The top four bits are ignored: 0x80001000 and
// 0x00001000 compare equal.
bool kick_pending(uint32_t device) {
  uint32_t channel = 0, kicked = 0, get = 0;
  if (!device || !guest_word_read(device + DEV_CHANNEL, channel) || channel == 0) return false;
  if (!guest_word_read(device + DEV_KICKED_PUT, kicked) || !guest_word_read(channel + 0x44, get)) return false;
  return (kicked & 0x0FFFFFFFu) != (get & 0x0FFFFFFFu);
}
