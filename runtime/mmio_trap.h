// Routing of trapped guest device accesses. Device emulations claim guest address ranges whose
// pages are inaccessible; a load or store there faults, and the access-violation handler hands
// the faulting thread's registers to the claiming device, which performs the access and advances
// RIP past the instruction.
#pragma once
#include <cstdint>

#include "platform/platform.h"

// Serves one trapped access. Returns true when handled (regs updated, rip advanced).
using MmioHandler = bool (*)(plat::TrapRegisters& regs, uintptr_t host_addr, uint32_t guest_addr, bool is_write,
                             void* ctx);

// A device's direct road for 32-bit register accesses that host code makes on the guest's behalf
// (a console library of our own): the same effects, in the same order, as the trapped load or
// store of that word, without the fault and the signal.
struct MmioDirectOps {
  uint32_t (*load)(uint32_t guest_addr, void* ctx);
  void (*store)(uint32_t guest_addr, uint32_t value, void* ctx);
};

constexpr int MMIO_MAX_RANGES = 16;

// Claims guest addresses [lo, hi] (inclusive) for a device, with its direct road when it has one
// (`direct` must outlive the claim); false when the table is full or the range overlaps a
// claimed one.
bool mmio_claim_range(uint32_t lo, uint32_t hi, MmioHandler handler, void* ctx, const char* name,
                      const MmioDirectOps* direct = nullptr);
void mmio_release_range(uint32_t lo);
// A device whose trapped pages were made plain memory again (readable and writable) says so
// here, after the protection change and before it releases its claim or state: an access that
// faulted while the pages were still trapped, and whose handler runs only after the device let
// go, is then executed again on the memory instead of being taken for a crash. A later claim
// over the range clears the mark.
void mmio_mark_memory_again(uint32_t lo, uint32_t hi);
// Whether a claimed range contains the guest address.
bool mmio_claims_address(uint32_t guest_addr);

// A 32-bit register store or load by the direct road of the device that claims the address,
// inside a host region as a trapped access is served. False (nothing done) when no claimer
// serves the address that way: the caller then accesses the word through the window, where a
// trapped page faults into the claimer and plain memory is memory.
bool mmio_direct_store(uint32_t guest_addr, uint32_t value);
bool mmio_direct_load(uint32_t guest_addr, uint32_t& value);

// Converts the faulting host address to a guest address and, inside a host region, calls the
// device that claims it. 1 when handled, 0 when the fault is not ours.
int mmio_trap_dispatch(plat::FaultInfo& info);
// The process-wide access-violation handler: counts trapped device-register accesses and
// routes them through mmio_trap_dispatch; anything else goes on to crash handling.
bool access_violation_handler(plat::FaultInfo& info);
// Installs access_violation_handler as the platform fault handler.
bool mmio_trap_install();
// Trapped device-register accesses served since start (the statistics print its increase).
uint32_t mmio_trap_count();

// Bracket host code run on behalf of a trapped access (a suspend-safe host region).
void host_region_enter();
void host_region_leave();
uint32_t host_region_depth();  // of the calling thread

// Releases every claim and zeroes the counter (tests).
void mmio_reset();
