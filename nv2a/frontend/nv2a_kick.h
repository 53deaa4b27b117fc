// The host routines around the game runtime's KickOff, busy test, write-cache flush and
// BlockOnFence, and the fence mirror by which the push-buffer thread completes fences.
#pragma once
#include <cstdint>

#include "runtime/gpu_runtime_entries.h"

// Host overrides (guest routines: arguments from the guest stack, result in eax).
void kickoff_yield();
void override_d3d_is_busy();
void override_pfb_flush();
void override_block_on_fence();
// Registers the four routines with the dispatcher.
void nv2a_register_overrides();

// Hooks compiled into the translated runtime.
void kickoff_poke_and_wait();
void pfb_spin_yield();

void kickoff_pfb_handshake(uint32_t register_base);
void kickoff_wait_for_get(uint32_t device);
void kickoff_force_catch_up(uint32_t device);
// True (once) when `get` is the GET that the last forced catch-up wrote: the walker then walks
// on from its own position instead of dropping the commands in between.
bool nv2a_take_forced_catch_up(uint32_t get);

// Fence mirror.
int fence_mirror_add(uint32_t device_ptr_addr, uint32_t counter_off, uint32_t location_off);
void fence_mirror_snapshot();
void fence_mirror_complete();
bool fence_exec_enabled();
uint32_t find_fence_semaphore();

// How long BlockOnFence keeps rechecking a fence that the runtime's routine returned before
// (2 s; the reset restores it). Tests shorten it.
constexpr uint32_t FENCE_RECHECK_DEFAULT_MS = 2000;
void fence_recheck_limit_set_ms(uint32_t ms);
uint32_t fence_recheck_limit_ms();

void nv2a_kick_reset();
