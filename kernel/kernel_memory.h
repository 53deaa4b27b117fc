// Pools, contiguous memory, virtual memory and the Mm queries. Pools come from the guest heap,
// contiguous memory from the contiguous arena, and virtual memory from guest RAM pages owned
// as RamOwner::Virtual (what guest_page_alloc_map shows).
#pragma once
#include <cstdint>

// Same as the tagged form with tag 0. Pool blocks are returned as guest addresses.
uint32_t ExAllocatePool(uint32_t size);
uint32_t ExAllocatePoolWithTag(uint32_t size, uint32_t tag);
void ExFreePool(uint32_t block);
uint32_t ExQueryPoolBlockSize(uint32_t block);
uint32_t MmAllocateContiguousMemory(uint32_t size);
// Returns a guest address, or 0 when nothing fits or the block found lies outside the physical
// limits.
uint32_t MmAllocateContiguousMemoryEx(uint32_t size, uint32_t lowest, uint32_t highest, uint32_t alignment,
                                      uint32_t protect);
void MmFreeContiguousMemory(uint32_t block);
uint32_t MmAllocateSystemMemory(uint32_t size, uint32_t protect);
// Returns the number of pages freed, not a status.
uint32_t MmFreeSystemMemory(uint32_t block, uint32_t size);
uint32_t MmGetPhysicalAddress(uint32_t address);
// Returns 1 or 0, looking at the single byte at `address`.
uint32_t MmIsAddressValid(uint32_t address);
void MmLockUnlockBufferPages(uint32_t address, uint32_t size, uint32_t unlock);
void MmLockUnlockPhysicalPage(uint32_t physical, uint32_t unlock);
uint32_t MmMapIoSpace(uint32_t physical, uint32_t size, uint32_t protect);
void MmUnmapIoSpace(uint32_t address, uint32_t size);
void MmPersistContiguousMemory(uint32_t address, uint32_t size, uint32_t persist);
// Returns a PAGE_ value, except for null and unmapped addresses.
uint32_t MmQueryAddressProtect(uint32_t address);
void MmSetAddressProtect(uint32_t address, uint32_t size, uint32_t protect);
uint32_t MmQueryAllocationSize(uint32_t address);
// `statistics` is the guest address of a record whose length word is already filled in.
uint32_t MmQueryStatistics(uint32_t statistics);
// The _inout parameters are guest addresses of 32-bit words, read first and rewritten on success.
// `zero_bits` has no effect.
uint32_t NtAllocateVirtualMemory(uint32_t base_inout, uint32_t zero_bits, uint32_t size_inout, uint32_t type,
                                 uint32_t protect);
// `size_inout` may be 0; otherwise it receives the size of the region released.
uint32_t NtFreeVirtualMemory(uint32_t base_inout, uint32_t size_inout, uint32_t type);
uint32_t NtQueryVirtualMemory(uint32_t address, uint32_t info);
uint32_t NtProtectVirtualMemory(uint32_t base_inout, uint32_t size_inout, uint32_t protect, uint32_t old_out);

constexpr uint32_t PAGE_READONLY = 0x02;
constexpr uint32_t PAGE_READWRITE = 0x04;

void kernel_memory_reset();
