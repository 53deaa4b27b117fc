// The guest's lock-prefixed read-modify-writes on guest memory. Below the device window
// (0xFD000000) they are atomic on the host; at or above it (device registers, possibly trapped
// pages) they are a plain read-modify-write, since the device emulation serves each access.
// Every routine returns the old value.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"

// Runs the guest's locked operations by turning a guest address into a host pointer with g2h and
// choosing a path by address. The generated locked_* functions at the end pass their operands to
// rmw or cmpxchg. Those use a sequentially consistent host atomic below GUEST_DEVICE_WINDOW, and a
// volatile load followed by at most one volatile store from that address up. The constant is the
// first address of the plain path: 0xFCFFFFFF is still atomic, 0xFD000000 is not.
constexpr uint32_t GUEST_DEVICE_WINDOW = NV2A_MIRROR_BASE;  // the lowest device aperture

namespace locked_detail {
// Xchg has no case of its own in the switches below and is served by their default branch. A new
// operation without a case would therefore act as an exchange without any error.
enum class Op { Add, Sub, And, Or, Xor, Xchg };

template <Op op, class T>
inline T apply(T old, T v) {
  switch (op) {
    // Narrow operands are promoted to int, so the cast is what wraps the result to the guest
    // width: for 8 bits, 0xFF + 1 is 0x100 and becomes 0x00.
    case Op::Add: return static_cast<T>(old + v);
    case Op::Sub: return static_cast<T>(old - v);
    case Op::And: return static_cast<T>(old & v);
    case Op::Or: return static_cast<T>(old | v);
    case Op::Xor: return static_cast<T>(old ^ v);
    default: return v;
  }
}

// op is a template argument, so each instantiation needs just one branch of the switch. T sets the
// width of the access as well as the arithmetic.
template <Op op, class T>
inline T rmw(uint32_t addr, T v) {
  T* p = reinterpret_cast<T*>(g2h(addr));
  if (addr < GUEST_DEVICE_WINDOW) {
    switch (op) {
      case Op::Add: return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
      case Op::Sub: return __atomic_fetch_sub(p, v, __ATOMIC_SEQ_CST);
      case Op::And: return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
      case Op::Or: return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
      case Op::Xor: return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST);
      default: return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
    }
  }
  // Volatile keeps exactly one load and one store, in this order, since each may reach a device.
  // Even an exchange has to read first, because the old value is returned. Another thread can get
  // in between the two accesses.
  volatile T* vp = p;
  T old = *vp;
  *vp = apply<op>(old, v);
  return old;
}

template <class T>
inline T cmpxchg(uint32_t addr, T expected, T desired) {
  T* p = reinterpret_cast<T*>(g2h(addr));
  if (addr < GUEST_DEVICE_WINDOW) {
    // On a mismatch the builtin writes the value it found into expected; on a match expected
    // already equals it. With memory 5, expected 3 and desired 9, memory stays 5 and 5 is
    // returned. The false argument asks for the strong form: a spurious failure would return a
    // value equal to expected, which a caller reads as success, with nothing stored.
    __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;  // the old value, whether or not it matched
  }
  volatile T* vp = p;
  T old = *vp;
  // A mismatch makes no store, so the device then sees the read alone.
  if (old == expected) *vp = desired;
  return old;
}
}  // namespace locked_detail

// Callers who need the new value or the flags must work them out from the returned old value:
// locked_inc8 on 0xFF returns 0xFF and leaves 0x00. The casts on the constant 1 matter, because T
// is deduced from that argument; a bare 1 would make it int and turn an 8-bit or 16-bit update
// into a 32-bit one.
#define VEXLIN_LOCKED_FAMILY(bits)                                                                     \
  inline uint##bits##_t locked_xadd##bits(uint32_t a, uint##bits##_t v) {                             \
    return locked_detail::rmw<locked_detail::Op::Add>(a, v);                                          \
  }                                                                                                   \
  inline uint##bits##_t locked_add##bits(uint32_t a, uint##bits##_t v) {                              \
    return locked_detail::rmw<locked_detail::Op::Add>(a, v);                                          \
  }                                                                                                   \
  inline uint##bits##_t locked_sub##bits(uint32_t a, uint##bits##_t v) {                              \
    return locked_detail::rmw<locked_detail::Op::Sub>(a, v);                                          \
  }                                                                                                   \
  inline uint##bits##_t locked_and##bits(uint32_t a, uint##bits##_t v) {                              \
    return locked_detail::rmw<locked_detail::Op::And>(a, v);                                          \
  }                                                                                                   \
  inline uint##bits##_t locked_or##bits(uint32_t a, uint##bits##_t v) {                               \
    return locked_detail::rmw<locked_detail::Op::Or>(a, v);                                           \
  }                                                                                                   \
  inline uint##bits##_t locked_xor##bits(uint32_t a, uint##bits##_t v) {                              \
    return locked_detail::rmw<locked_detail::Op::Xor>(a, v);                                          \
  }                                                                                                   \
  inline uint##bits##_t locked_xchg##bits(uint32_t a, uint##bits##_t v) {                             \
    return locked_detail::rmw<locked_detail::Op::Xchg>(a, v);                                         \
  }                                                                                                   \
  inline uint##bits##_t locked_inc##bits(uint32_t a) {                                                \
    return locked_detail::rmw<locked_detail::Op::Add>(a, static_cast<uint##bits##_t>(1));            \
  }                                                                                                   \
  inline uint##bits##_t locked_dec##bits(uint32_t a) {                                                \
    return locked_detail::rmw<locked_detail::Op::Sub>(a, static_cast<uint##bits##_t>(1));            \
  }                                                                                                   \
  inline uint##bits##_t locked_cmpxchg##bits(uint32_t a, uint##bits##_t expected,                     \
                                             uint##bits##_t desired) {                                \
    return locked_detail::cmpxchg(a, expected, desired);                                              \
  }

// Each line generates the ten functions for one operand width.
VEXLIN_LOCKED_FAMILY(8)
VEXLIN_LOCKED_FAMILY(16)
VEXLIN_LOCKED_FAMILY(32)
#undef VEXLIN_LOCKED_FAMILY
