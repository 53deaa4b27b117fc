// Ownership of guest RAM pages. Guest RAM is one 64 MB store seen at 0 and at 0x80000000, so
// the title image, the guest heap, the contiguous arena and the virtual-memory services all
// take their pages from this one map and never overlap.
#pragma once
#include <cstdint>

enum class RamOwner : uint8_t { Free = 0, Reserved, Image, BootStack, Heap, Arena, Virtual };

constexpr uint32_t RAM_PAGES_NONE = 0xFFFFFFFFu;

// Starts a map of `ram_size` bytes (all free but page 0, which stays reserved so that guest
// address 0 is never handed out).
void ram_pages_init(uint32_t ram_size);
void ram_pages_reset();
uint32_t ram_pages_count();

// First page of a free run of `count` pages aligned to `align_pages` (a power of two), searched
// upward from `from_page` or downward from the top; marks it with `owner`. RAM_PAGES_NONE when
// no run is free.
uint32_t ram_pages_alloc(uint32_t count, uint32_t align_pages, RamOwner owner, bool top_down,
                         uint32_t from_page = 1);
// Marks pages [first, first + count) with `owner`; false (nothing marked) when any is taken or
// the range leaves RAM.
bool ram_pages_claim(uint32_t first, uint32_t count, RamOwner owner);
// Returns pages to the free pool; pages of another owner are left alone and reported.
void ram_pages_free(uint32_t first, uint32_t count, RamOwner owner);
RamOwner ram_page_owner(uint32_t page);

// Byte-per-page map of guest RAM: non-zero for a page handed out by the virtual-memory
// services (4 KB pages, indexed by address >> 12). Read only; null before the window exists.
const uint8_t* guest_page_alloc_map();
// Byte-per-page map of the contiguous arena: non-zero for a page in use.
const uint8_t* contig_page_map();
