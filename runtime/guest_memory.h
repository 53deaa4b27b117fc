// Guest memory access: guest address a lives at xbox_guest_base() + a. Every read or write of
// guest memory goes through these helpers; no host pointer is ever stored in guest memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

// Host address of guest address 0 (null until the guest window exists). Published once by
// xbox_MemoryLayoutInit and read by every access, so it is a plain global.
extern uint8_t* g_guest_base;

inline uint8_t* g2h(uint32_t addr) { return g_guest_base + addr; }
// Guest address of a host pointer into the window. A pointer outside the window gives 0 and
// one log line (see h2g_checked for the check alone).
uint32_t h2g(const void* host);
// Whether a host pointer lies inside the 4 GB window.
bool host_in_guest_window(const void* host);

template <class T>
inline T& guest_ref(uint32_t addr) {
  return *reinterpret_cast<T*>(g2h(addr));
}

// Unaligned-safe copies of a value.
template <class T>
inline T guest_read(uint32_t addr) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, g2h(addr), sizeof(T));
  return v;
}
template <class T>
inline void guest_write(uint32_t addr, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(g2h(addr), &v, sizeof(T));
}

// Copies the zero-ended guest text at `src` into the `bytes` bytes at guest `dst` as strncpy
// does: at most `bytes` characters, the rest of the bytes zero-filled, no terminator added when
// the text fills them. Both are addresses in the one window, ranges the compiler cannot tell
// apart, so the copy runs front to back a byte at a time and stays defined where they overlap.
inline void guest_strncpy(uint32_t dst, uint32_t src, uint32_t bytes) {
  uint8_t* const d = g2h(dst);
  const uint8_t* const s = g2h(src);
  uint32_t i = 0;
  for (; i < bytes && s[i]; ++i) d[i] = s[i];
  for (; i < bytes; ++i) d[i] = 0;
}

// Guest address of one field of the record at guest address `record`, named by its member:
// guest_field(body, &EntityBase::hit_points). For the routines that take a field by address.
template <class R, class F>
inline uint32_t guest_field(uint32_t record, F R::*member) {
  uint8_t* const base = g2h(record);
  return record + static_cast<uint32_t>(reinterpret_cast<uint8_t*>(&(reinterpret_cast<R*>(base)->*member)) - base);
}

// A 32-bit guest address with typed access; the layout of a guest pointer field.
template <class T>
struct GuestPtr {
  uint32_t addr = 0;

  constexpr GuestPtr() = default;
  constexpr explicit GuestPtr(uint32_t a) : addr(a) {}

  T* get() const { return addr ? reinterpret_cast<T*>(g2h(addr)) : nullptr; }
  T& operator*() const { return *reinterpret_cast<T*>(g2h(addr)); }
  T* operator->() const { return reinterpret_cast<T*>(g2h(addr)); }
  T& operator[](uint32_t i) const { return reinterpret_cast<T*>(g2h(addr))[i]; }
  explicit operator bool() const { return addr != 0; }
  GuestPtr operator+(int32_t n) const { return GuestPtr(addr + static_cast<uint32_t>(n) * sizeof(T)); }
  friend bool operator==(GuestPtr a, GuestPtr b) { return a.addr == b.addr; }
  friend bool operator!=(GuestPtr a, GuestPtr b) { return a.addr != b.addr; }
};
static_assert(sizeof(GuestPtr<int>) == 4);
