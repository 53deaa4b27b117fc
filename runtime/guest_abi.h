// The guest calling conventions between ordinary typed C++ functions and the dispatcher.
//
// A typed routine such as `float vec3_length(uint32_t v)` is registered under its guest
// address with one line:
//     GUEST_ROUTINE(0x0012B670, setup_view_frustum, cdecl);
// which makes an adapter that reads the arguments from the calling thread's guest stack and
// registers, calls the function, writes eax (edx:eax for 64-bit results) or pushes ST(0) for
// float results, and pops the return address (plus the arguments for callee-pop conventions).
// Indirect calls from game code go through guest_call(address, convention, args...).
#pragma once
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/concat.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

// A calling convention: who pops the stack arguments, and which leading arguments travel in
// registers (in order).
constexpr uint8_t GUEST_CONV_MAX_REGS = 6;
struct GuestConv {
  bool callee_pops = false;
  uint8_t nregs = 0;
  GuestReg regs[GUEST_CONV_MAX_REGS] = {GuestReg::eax, GuestReg::eax, GuestReg::eax,
                                        GuestReg::eax, GuestReg::eax, GuestReg::eax};
};

inline constexpr GuestConv guest_conv_cdecl{false, 0, {}};
inline constexpr GuestConv guest_conv_stdcall{true, 0, {}};
inline constexpr GuestConv guest_conv_thiscall{true, 1, {GuestReg::ecx}};
inline constexpr GuestConv guest_conv_fastcall{true, 2, {GuestReg::ecx, GuestReg::edx}};
// The first argument in a named register, the rest cdecl on the stack.
inline constexpr GuestConv guest_conv_eax{false, 1, {GuestReg::eax}};
inline constexpr GuestConv guest_conv_ecx{false, 1, {GuestReg::ecx}};
inline constexpr GuestConv guest_conv_edx{false, 1, {GuestReg::edx}};
inline constexpr GuestConv guest_conv_ebx{false, 1, {GuestReg::ebx}};
inline constexpr GuestConv guest_conv_esi{false, 1, {GuestReg::esi}};
inline constexpr GuestConv guest_conv_edi{false, 1, {GuestReg::edi}};
inline constexpr GuestConv guest_conv_ebp{false, 1, {GuestReg::ebp}};
// Register inputs: the leading arguments in the named registers, in order, the rest cdecl on the
// stack (the caller pops them). A routine the game calls with its inputs in registers (a motion
// stage with the entity body in esi, the class block in edi and an output address in ebx) is a
// typed function whose first arguments are those registers:
//     void motion_pre_stage_small(uint32_t body, uint32_t class_block, uint32_t torque,
//                                 uint32_t handle, uint32_t axes, float mass);
//     inline constexpr GuestConv guest_conv_motion_pre =
//         guest_conv_regs<GuestReg::esi, GuestReg::edi, GuestReg::ebx>;
//     GUEST_ROUTINE(addr, motion_pre_stage_small, motion_pre);
// and guest_call(address, guest_conv_motion_pre, body, class_block, torque, handle, axes, mass)
// loads the registers (and gives ebx, ebp, esi and edi their values back after the call). Each
// folder names the conventions of its routines in its routines header. Locals a routine passes by
// guest address live on the guest stack in a GuestStackFrame (runtime/guest_cpu.h).
template <GuestReg... R>
inline constexpr GuestConv guest_conv_regs = [] {
  static_assert(sizeof...(R) >= 1 && sizeof...(R) <= GUEST_CONV_MAX_REGS);
  GuestConv c;
  c.nregs = sizeof...(R);
  const GuestReg list[] = {R...};
  for (uint8_t i = 0; i < c.nregs; ++i) c.regs[i] = list[i];
  return c;
}();

// ebx, ebp, esi and edi: a guest routine leaves them as it found them.
constexpr bool guest_reg_callee_saved(GuestReg r) {
  return r == GuestReg::ebx || r == GuestReg::ebp || r == GuestReg::esi || r == GuestReg::edi;
}

namespace guest_abi_detail {

template <class T>
struct is_guest_ptr : std::false_type {};
template <class T>
struct is_guest_ptr<GuestPtr<T>> : std::true_type {};

template <class T>
constexpr bool is_float_v = std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, F87>;

// Stack bytes an argument takes: 8 for doubles and 64-bit integers, else 4.
template <class T>
constexpr uint32_t slot_bytes() {
  return sizeof(T) == 8 && !is_guest_ptr<T>::value ? 8 : 4;
}

template <class T>
T from_words(uint32_t lo, uint32_t hi) {
  if constexpr (is_guest_ptr<T>::value) {
    return T(lo);
  } else if constexpr (std::is_same_v<T, float>) {
    float f;
    std::memcpy(&f, &lo, 4);
    return f;
  } else if constexpr (std::is_same_v<T, double>) {
    uint64_t bits = (uint64_t{hi} << 32) | lo;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  } else if constexpr (std::is_same_v<T, bool>) {
    return (lo & 0xFF) != 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(lo);
  } else {
    static_assert(std::is_integral_v<T>, "guest arguments are integers, enums, float, double or GuestPtr");
    if constexpr (sizeof(T) == 8) return static_cast<T>((uint64_t{hi} << 32) | lo);
    else return static_cast<T>(lo);
  }
}

template <class T>
void to_words(const T& v, uint32_t& lo, uint32_t& hi) {
  hi = 0;
  if constexpr (is_guest_ptr<T>::value) {
    lo = v.addr;
  } else if constexpr (std::is_same_v<T, float>) {
    std::memcpy(&lo, &v, 4);
  } else if constexpr (std::is_same_v<T, double>) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    lo = static_cast<uint32_t>(bits);
    hi = static_cast<uint32_t>(bits >> 32);
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "unsupported guest argument type");
    const uint64_t bits = static_cast<uint64_t>(v);
    lo = static_cast<uint32_t>(bits);
    if constexpr (sizeof(T) == 8) hi = static_cast<uint32_t>(bits >> 32);
  }
}

template <class F>
struct fn_traits;
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
};

// Reads arguments in declaration order: leading register arguments first, then stack slots.
template <GuestConv Conv>
struct ArgReader {
  GuestRegisters& r;
  uint32_t stack;  // guest address of the next stack slot
  uint8_t reg = 0;

  template <class T>
  T next() {
    if constexpr (!is_float_v<T> && sizeof(T) <= 4) {
      if (reg < Conv.nregs) return from_words<T>(guest_reg(r, Conv.regs[reg++]), 0);
    }
    const uint32_t lo = guest_read<uint32_t>(stack);
    const uint32_t hi = slot_bytes<T>() == 8 ? guest_read<uint32_t>(stack + 4) : 0;
    stack += slot_bytes<T>();
    return from_words<T>(lo, hi);
  }
};

template <class R>
void store_result(GuestRegisters& r, const R& v) {
  if constexpr (std::is_same_v<R, F87>) {
    x87_push(r, v.v);
  } else if constexpr (std::is_same_v<R, float> || std::is_same_v<R, double>) {
    x87_push(r, static_cast<double>(v));
  } else {
    uint32_t lo, hi;
    to_words(v, lo, hi);
    r.eax = lo;
    if constexpr (sizeof(R) == 8 && !is_guest_ptr<R>::value) r.edx = hi;
  }
}

template <class R>
R load_result(GuestRegisters& r, bool ran) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (is_float_v<R>) {
    return ran ? R(x87_pop(r)) : R(0.0);
  } else {
    return from_words<R>(r.eax, r.edx);
  }
}

template <GuestConv Conv, class Tuple, size_t... I>
uint32_t stack_bytes_of(std::index_sequence<I...>) {
  uint32_t bytes = 0;
  uint8_t reg = 0;
  ((void)((!is_float_v<std::tuple_element_t<I, Tuple>> && sizeof(std::tuple_element_t<I, Tuple>) <= 4 &&
           reg < Conv.nregs)
              ? (void)++reg
              : (void)(bytes += slot_bytes<std::tuple_element_t<I, Tuple>>())),
   ...);
  return bytes;
}

template <auto Fn, GuestConv Conv, class... A>
void call_with_args(std::tuple<A...>*) {
  GuestRegisters& r = guest_regs();
  ArgReader<Conv> rd{r, r.esp + 4};
  // Braced initialisation evaluates the reads left to right.
  std::tuple<A...> args{rd.template next<A>()...};
  const uint32_t popped = 4 + (Conv.callee_pops ? rd.stack - (r.esp + 4) : 0);
  using R = typename fn_traits<decltype(Fn)>::result;
  if constexpr (std::is_void_v<R>) {
    std::apply(Fn, args);
    guest_regs().esp += popped;
  } else {
    R result = std::apply(Fn, args);
    GuestRegisters& after = guest_regs();
    store_result(after, result);
    after.esp += popped;
  }
}

}  // namespace guest_abi_detail

// The generated adapter of a typed routine under a convention.
template <auto Fn, GuestConv Conv>
void guest_adapter() {
  using Args = typename guest_abi_detail::fn_traits<decltype(Fn)>::args;
  guest_abi_detail::call_with_args<Fn, Conv>(static_cast<Args*>(nullptr));
}

// Registers an adapter at start-up (the registration macros make one per routine).
struct GuestRoutineRegistration {
  GuestRoutineRegistration(uint32_t guest, GuestRoutine host, const char* name) {
    dispatch_register_static(guest, host, name);
  }
};

// One registration line per routine with a guest address. `conv` is a convention name:
// cdecl, stdcall, thiscall, fastcall, a register (eax, ecx, edx, ebx, esi, edi, ebp) for the
// first argument, or a folder's named register convention `guest_conv_<name>` (guest_conv_regs).
// (Pasted, so a platform macro of the same name cannot interfere.)
#define GUEST_ROUTINE(addr, fn, conv)                                                   \
  static const GuestRoutineRegistration VEXLIN_CONCAT(guest_routine_reg_, __COUNTER__)( \
      (addr), &guest_adapter<&fn, guest_conv_##conv>, #fn)

// A routine without a documented guest address: defines `uint32_t fn##_routine_word()`, the
// synthetic address that guest data stores for it, registered at start-up.
#define GUEST_ROUTINE_SYNTHETIC(fn, conv)                                                          \
  uint32_t fn##_routine_word() {                                                                   \
    static const uint32_t word =                                                                   \
        dispatch_register_synthetic_static(&guest_adapter<&fn, guest_conv_##conv>, #fn);           \
    return word;                                                                                   \
  }                                                                                                \
  static const uint32_t VEXLIN_CONCAT(guest_routine_word_init_, __COUNTER__) = fn##_routine_word()

// Calls the guest routine at `target` through the dispatcher with `args` under `conv`, from
// host or game code: pushes the arguments and a return address on the calling thread's guest
// stack, runs the resolved routine (or the unresolved report: result 0), and returns eax,
// edx:eax or ST(0) as R. The guest stack is balanced afterwards whatever the callee did; an
// imbalance against the convention is logged. When the arguments and return address do not fit
// above the thread's stack floor, nothing is written or run: the call is logged and yields 0.
void guest_call_report_imbalance(uint32_t target, uint32_t esp, uint32_t expected);
void guest_call_report_no_stack(uint32_t target, uint32_t esp, uint32_t bytes);

// Always inlined: every caller names one of the constant conventions, so the argument layout and
// the registers to give back fold into a few stores at the call site (an out-of-line call that
// read the convention at run time cost several times the indirect call it makes).
template <class R = uint32_t, class... A>
[[gnu::always_inline]] inline R guest_call(uint32_t target, const GuestConv& conv, A... args) {
  using namespace guest_abi_detail;
  GuestCpuBlock& cpu = guest_cpu();
  GuestRegisters& r = cpu.regs;
  const uint32_t saved = r.esp;
  // Bytes of the stack arguments: every argument but the leading register ones.
  uint32_t stack_bytes = 0;
  {
    uint8_t reg = 0;
    ((!is_float_v<A> && sizeof(A) <= 4 && reg < conv.nregs ? (void)++reg : (void)(stack_bytes += slot_bytes<A>())),
     ...);
  }
  if (!guest_stack_fits(cpu, saved, uint64_t{stack_bytes} + 4)) [[unlikely]] {
    guest_call_report_no_stack(target, saved, stack_bytes + 4);
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  // The callee-saved registers that carry arguments get their values back after the call, as a
  // guest routine that preserves them would leave them.
  uint32_t kept[GUEST_CONV_MAX_REGS] = {};
  uint8_t loaded = 0;  // registers loaded with arguments (the leading ones of conv.regs)
  // Lay the arguments out upward from the new top, first argument nearest the return address:
  // the layout that pushing them right to left gives.
  uint32_t sp = saved - stack_bytes;
  {
    uint8_t reg = 0;
    auto place = [&](const auto& v) {
      using T = std::decay_t<decltype(v)>;
      uint32_t lo, hi;
      to_words(v, lo, hi);
      if (!is_float_v<T> && sizeof(T) <= 4 && reg < conv.nregs) {
        kept[reg] = guest_reg(r, conv.regs[reg]);
        guest_reg(r, conv.regs[reg++]) = lo;
        loaded = reg;
        return;
      }
      guest_write<uint32_t>(sp, lo);
      if (slot_bytes<T>() == 8) guest_write<uint32_t>(sp + 4, hi);
      sp += slot_bytes<T>();
    };
    (place(args), ...);
    (void)place;
  }
  r.esp = saved - stack_bytes - 4;
  guest_write<uint32_t>(r.esp, GUEST_HOST_RETURN);
  r.frame = r.esp;
  const bool ran = guest_dispatch(target);
  GuestRegisters& after = guest_regs();
  const uint32_t expected = (conv.callee_pops && ran) ? saved : saved - stack_bytes;
  if (after.esp != expected) [[unlikely]] guest_call_report_imbalance(target, after.esp, expected);
  after.esp = saved;
  for (uint8_t i = 0; i < loaded; ++i)
    if (guest_reg_callee_saved(conv.regs[i])) guest_reg(after, conv.regs[i]) = kept[i];
  return load_result<R>(after, ran);
}
