// Rtl routines: counted strings, memory helpers, critical sections, time fields and the status
// to system-error mapping.
#pragma once
#include <cstdint>

// The guest critical section: a synchronisation event, the lock count (-1 free), the recursion
// count and the owning thread.
struct GuestCriticalSection {
  uint8_t event[16];
  int32_t lock_count;
  int32_t recursion_count;
  uint32_t owning_thread;
};
static_assert(sizeof(GuestCriticalSection) == 28);

void RtlInitAnsiString(uint32_t string, uint32_t text);
void RtlInitUnicodeString(uint32_t string, uint32_t text);
uint32_t RtlAnsiStringToUnicodeString(uint32_t dst, uint32_t src, uint32_t allocate);
uint32_t RtlUnicodeStringToAnsiString(uint32_t dst, uint32_t src, uint32_t allocate);
void RtlFreeAnsiString(uint32_t string);
void RtlFreeUnicodeString(uint32_t string);
void RtlCopyString(uint32_t dst, uint32_t src);
int32_t RtlCompareString(uint32_t a, uint32_t b, uint32_t case_insensitive);
uint32_t RtlEqualString(uint32_t a, uint32_t b, uint32_t case_insensitive);
uint32_t RtlCompareMemory(uint32_t a, uint32_t b, uint32_t length);
uint32_t RtlCompareMemoryUlong(uint32_t source, uint32_t length, uint32_t pattern);
void RtlFillMemory(uint32_t dst, uint32_t length, uint32_t fill);
void RtlMoveMemory(uint32_t dst, uint32_t src, uint32_t length);
void RtlZeroMemory(uint32_t dst, uint32_t length);
void RtlInitializeCriticalSection(uint32_t cs);
void RtlEnterCriticalSection(uint32_t cs);
void RtlLeaveCriticalSection(uint32_t cs);
uint32_t RtlTryEnterCriticalSection(uint32_t cs);
uint32_t RtlNtStatusToDosError(uint32_t status);
void RtlTimeToTimeFields(uint32_t time, uint32_t fields);
uint32_t RtlTimeFieldsToTime(uint32_t fields, uint32_t time);
