// Names and numbers written once: each folder of game code keeps one table of its routines with a
// guest address, as an X-macro list of rows
//     #define MATH_ROUTINES(X) X(0x0011C0F0, vec3_add, cdecl) X(0x0011C130, vec3_sub, cdecl)
// (one row a line in the real tables, each ending in a backslash)
// in `<folder>_routines.h`. From that one list come
//   - the address constants: GUEST_ROUTINE_ADDRESSES(MATH_ROUTINES) defines
//     `guest_addr::vec3_add` (a constexpr uint32_t) for every row, and
//   - the dispatch rows: GUEST_ROUTINE_ROWS(MATH_ROUTINES) in one .cpp of the folder registers
//     each routine's adapter at its address under its convention.
//
// Routines that are not written yet are declared in the owner's header and defined once in the
// owner's `pending.cpp` by PENDING_ROUTINE; when the real routine lands, the pending line becomes a
// duplicate definition and must go.
#pragma once
#include <cstdint>
#include <type_traits>

#include "runtime/concat.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"

#define VEXLIN_ROUTINE_ADDRESS_ROW(addr, fn, conv) inline constexpr uint32_t fn = (addr);
#define GUEST_ROUTINE_ADDRESSES(LIST) \
  namespace guest_addr {              \
  LIST(VEXLIN_ROUTINE_ADDRESS_ROW)    \
  }

#define VEXLIN_ROUTINE_REGISTRATION_ROW(addr, fn, conv) GUEST_ROUTINE(addr, fn, conv);
#define GUEST_ROUTINE_ROWS(LIST) LIST(VEXLIN_ROUTINE_REGISTRATION_ROW)

// Routines without a documented address keep a second list, X(name, convention):
// GUEST_ROUTINE_WORDS(LIST) declares `uint32_t name_routine_word()` for every row (in the
// folder's routines header) and GUEST_SYNTHETIC_ROUTINE_ROWS(LIST) defines and registers them
// (in the folder's one .cpp), as GUEST_ROUTINE_SYNTHETIC does.
#define VEXLIN_ROUTINE_WORD_DECLARATION(fn, conv) uint32_t fn##_routine_word();
#define GUEST_ROUTINE_WORDS(LIST) LIST(VEXLIN_ROUTINE_WORD_DECLARATION)
#define VEXLIN_SYNTHETIC_ROUTINE_ROW(fn, conv) GUEST_ROUTINE_SYNTHETIC(fn, conv);
#define GUEST_SYNTHETIC_ROUTINE_ROWS(LIST) LIST(VEXLIN_SYNTHETIC_ROUTINE_ROW)

// ---------------------------------------------------------------- pending routines

// The guest address a pending routine forwards to: `address` when a dispatch row is registered
// there (a test's stand-in), else the synthetic address of a stand-in registered under `name`
// (routines without a documented address), else 0. The first call of each routine logs
// "[PENDING] <name> is not written yet" once.
uint32_t pending_routine_target(uint32_t address, const char* name);
// The same for a pending routine whose own dispatch row is at `row` (a routine reached from guest
// data by its address): the log line names the row's address, and a call never forwards to the
// row (it would reach the routine itself again), only to a stand-in registered under `name`.
uint32_t pending_row_routine_target(uint32_t row, const char* name);
// Registers a stand-in for a pending routine without a documented address (tests). Null removes it.
// A name that no pending routine has (its routine has been written since) is refused with a log
// line and false, so a test's stand-in cannot go on standing in for nothing.
bool pending_stand_in(const char* name, GuestRoutine host);
// Called with the name of each refused stand-in (the test program fails the test that asked);
// gives back the hook it replaces.
using PendingRefusedHook = void (*)(const char* name);
PendingRefusedHook pending_stand_in_refused_hook(PendingRefusedHook hook);
// Every PENDING_ROUTINE names itself at start-up through one of these.
struct PendingRoutineName {
  explicit PendingRoutineName(const char* name);
};
// Forgets the stand-ins and the logged names, of uncalled entries too (tests).
void pending_routines_reset();

template <class R, class... A>
R pending_call(uint32_t address, const char* name, const GuestConv& conv, A... args) {
  if (const uint32_t target = pending_routine_target(address, name)) return guest_call<R>(target, conv, args...);
  if constexpr (!std::is_void_v<R>) return R{};
}
template <class R, class... A>
R pending_row_call(uint32_t row, const char* name, const GuestConv& conv, A... args) {
  if (const uint32_t target = pending_row_routine_target(row, name)) return guest_call<R>(target, conv, args...);
  if constexpr (!std::is_void_v<R>) return R{};
}

// PENDING_ROUTINE(0x0011D5C0, cdecl, uint32_t, quat_to_matrix, (uint32_t out, uint32_t q, uint32_t t), out, q, t)
// defines the routine: it forwards its arguments to the stand-in, else returns 0. Use address 0 for a
// routine without a documented guest address.
#define PENDING_ROUTINE(addr, conv, ret, fn, params, ...)                                \
  static const PendingRoutineName VEXLIN_CONCAT(pending_routine_name_, __COUNTER__)(#fn); \
  ret fn params { return pending_call<ret>((addr), #fn, guest_conv_##conv __VA_OPT__(, ) __VA_ARGS__); }
// PENDING_ROW_ROUTINE(guest_addr::name, conv, ...) defines a pending routine whose dispatch row the
// folder registers at that address (GUEST_ROUTINE_ROWS of its list): as PENDING_ROUTINE, but its
// log line names the address and it forwards only to a stand-in.
#define PENDING_ROW_ROUTINE(addr, conv, ret, fn, params, ...)                            \
  static const PendingRoutineName VEXLIN_CONCAT(pending_routine_name_, __COUNTER__)(#fn); \
  ret fn params { return pending_row_call<ret>((addr), #fn, guest_conv_##conv __VA_OPT__(, ) __VA_ARGS__); }

// ---------------------------------------------------------------- entries nothing calls
// A documented second or mid-routine entry that nothing in the game calls (it would need the
// frame its routine builds before it) is a row of its own, so that a stray transfer there is
// named: the row logs "[GUEST] <name> is an entry nothing calls: it returns 0 (return address
// 0x...)" once and returns to its caller with eax 0, taking only the return address. A folder
// lists them as X(guest address, name) rows, address 0 for an entry without a documented address
// (it gets a synthetic one): GUEST_UNCALLED_ENTRY_WORDS(LIST) declares `uint32_t
// name_entry_word()` for every row (in the folder's routines header) and
// GUEST_UNCALLED_ENTRY_ROWS(LIST) defines and registers them (in the folder's one .cpp).
void uncalled_entry_reached(const char* name);
// Registers an uncalled entry's row at start-up (a synthetic address when `address` is 0) and
// returns the row's address.
uint32_t uncalled_entry_register(uint32_t address, GuestRoutine host, const char* name);
#define VEXLIN_UNCALLED_ENTRY_DECLARATION(addr, name) uint32_t name##_entry_word();
#define GUEST_UNCALLED_ENTRY_WORDS(LIST) LIST(VEXLIN_UNCALLED_ENTRY_DECLARATION)
#define VEXLIN_UNCALLED_ENTRY_ROW(addr, name)                                                   \
  static void name##_entry_reached() { uncalled_entry_reached(#name); }                         \
  uint32_t name##_entry_word() {                                                                \
    static const uint32_t word = uncalled_entry_register((addr), &name##_entry_reached, #name); \
    return word;                                                                                \
  }                                                                                             \
  static const uint32_t name##_entry_word_init = name##_entry_word();
#define GUEST_UNCALLED_ENTRY_ROWS(LIST) LIST(VEXLIN_UNCALLED_ENTRY_ROW)
