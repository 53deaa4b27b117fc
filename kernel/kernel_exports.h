// The kernel exports the game image can import: ordinal, export name, the stack bytes a call
// removes (callee-popped arguments) and the call form. Data exports are records whose address
// the import slot holds; the others are reached through the bridge.
#pragma once
#include <cstdint>

// Says who clears the stack after a call, which decides how a row's byte count is to be read.
// Stdcall: the callee removes its arguments, so NtClose with one 32-bit argument has 4. Fastcall:
// on 32-bit x86 the first two arguments travel in ECX and EDX and only the rest is counted, so
// InterlockedCompareExchange with three has 4 and InterlockedIncrement has 0. Cdecl: the caller
// cleans up, as variable arguments require, so DbgPrint has 0. Data: nothing is called, so the
// count is 0 as well.
enum class KernelCallKind : uint8_t { Stdcall, Fastcall, Cdecl, Data };

// X(ordinal, name, stack argument bytes, kind)
#define VEXLIN_KERNEL_EXPORTS(X)                           \
  X(1, AvGetSavedDataAddress, 0, Stdcall)                  \
  X(2, AvSendTVEncoderOption, 16, Stdcall)                 \
  X(3, AvSetDisplayMode, 24, Stdcall)                      \
  X(4, AvSetSavedDataAddress, 4, Stdcall)                  \
  X(5, DbgBreakPoint, 0, Stdcall)                          \
  X(8, DbgPrint, 0, Cdecl)                                 \
  X(14, ExAllocatePool, 4, Stdcall)                        \
  X(15, ExAllocatePoolWithTag, 8, Stdcall)                 \
  X(16, ExEventObjectType, 0, Data)                        \
  X(17, ExFreePool, 4, Stdcall)                            \
  X(22, ExMutantObjectType, 0, Data)                       \
  X(23, ExQueryPoolBlockSize, 4, Stdcall)                  \
  X(24, ExQueryNonVolatileSetting, 20, Stdcall)            \
  X(29, ExSaveNonVolatileSetting, 16, Stdcall)             \
  X(30, ExSemaphoreObjectType, 0, Data)                    \
  X(31, ExTimerObjectType, 0, Data)                        \
  X(38, HalClearSoftwareInterrupt, 0, Fastcall)            \
  X(39, HalDisableSystemInterrupt, 4, Stdcall)             \
  X(40, HalDiskCachePartitionCount, 0, Data)               \
  X(43, HalEnableSystemInterrupt, 8, Stdcall)              \
  X(44, HalGetInterruptVector, 8, Stdcall)                 \
  X(45, HalReadSMBusValue, 16, Stdcall)                    \
  X(46, HalReadWritePCISpace, 24, Stdcall)                 \
  X(47, HalRegisterShutdownNotification, 8, Stdcall)       \
  X(48, HalRequestSoftwareInterrupt, 0, Fastcall)          \
  X(49, HalReturnToFirmware, 4, Stdcall)                   \
  X(50, HalWriteSMBusValue, 16, Stdcall)                   \
  X(51, InterlockedCompareExchange, 4, Fastcall)           \
  X(52, InterlockedDecrement, 0, Fastcall)                 \
  X(53, InterlockedIncrement, 0, Fastcall)                 \
  X(54, InterlockedExchange, 0, Fastcall)                  \
  X(55, InterlockedExchangeAdd, 0, Fastcall)               \
  X(65, IoCreateDevice, 24, Stdcall)                       \
  X(67, IoCreateSymbolicLink, 8, Stdcall)                  \
  X(68, IoDeleteDevice, 4, Stdcall)                        \
  X(69, IoDeleteSymbolicLink, 4, Stdcall)                  \
  X(70, IoDeviceObjectType, 0, Data)                       \
  X(71, IoFileObjectType, 0, Data)                         \
  X(74, IoInvalidDeviceRequest, 8, Stdcall)                \
  X(81, IoStartNextPacket, 4, Stdcall)                     \
  X(83, IoStartPacket, 16, Stdcall)                        \
  X(86, IofCallDriver, 0, Fastcall)                        \
  X(87, IofCompleteRequest, 0, Fastcall)                   \
  X(88, KdDebuggerEnabled, 0, Data)                        \
  X(89, KdDebuggerNotPresent, 0, Data)                     \
  X(90, IoDismountVolume, 4, Stdcall)                      \
  X(91, IoDismountVolumeByName, 4, Stdcall)                \
  X(95, KeBugCheck, 4, Stdcall)                            \
  X(97, KeCancelTimer, 4, Stdcall)                         \
  X(98, KeConnectInterrupt, 4, Stdcall)                    \
  X(99, KeDelayExecutionThread, 12, Stdcall)               \
  X(100, KeDisconnectInterrupt, 4, Stdcall)                \
  X(101, KeEnterCriticalRegion, 0, Stdcall)                \
  X(103, KeGetCurrentIrql, 0, Stdcall)                     \
  X(104, KeGetCurrentThread, 0, Stdcall)                   \
  X(107, KeInitializeDpc, 12, Stdcall)                     \
  X(108, KeInitializeEvent, 12, Stdcall)                   \
  X(109, KeInitializeInterrupt, 28, Stdcall)               \
  X(110, KeInitializeMutant, 8, Stdcall)                   \
  X(112, KeInitializeSemaphore, 12, Stdcall)               \
  X(113, KeInitializeTimerEx, 8, Stdcall)                  \
  X(119, KeInsertQueueDpc, 12, Stdcall)                    \
  X(120, KeInterruptTime, 0, Data)                         \
  X(121, KeIsExecutingDpc, 0, Stdcall)                     \
  X(122, KeLeaveCriticalRegion, 0, Stdcall)                \
  X(123, KePulseEvent, 12, Stdcall)                        \
  X(124, KeQueryBasePriorityThread, 4, Stdcall)            \
  X(125, KeQueryInterruptTime, 0, Stdcall)                 \
  X(126, KeQueryPerformanceCounter, 0, Stdcall)            \
  X(127, KeQueryPerformanceFrequency, 0, Stdcall)          \
  X(128, KeQuerySystemTime, 4, Stdcall)                    \
  X(129, KeRaiseIrqlToDpcLevel, 0, Stdcall)                \
  X(130, KeRaiseIrqlToSynchLevel, 0, Stdcall)              \
  X(131, KeReleaseMutant, 16, Stdcall)                     \
  X(132, KeReleaseSemaphore, 16, Stdcall)                  \
  X(137, KeRemoveQueueDpc, 4, Stdcall)                     \
  X(138, KeResetEvent, 4, Stdcall)                         \
  X(140, KeResumeThread, 4, Stdcall)                       \
  X(143, KeSetBasePriorityThread, 8, Stdcall)              \
  X(144, KeSetDisableBoostThread, 8, Stdcall)              \
  X(145, KeSetEvent, 12, Stdcall)                          \
  X(148, KeSetPriorityThread, 8, Stdcall)                  \
  X(149, KeSetTimer, 16, Stdcall)                          \
  X(150, KeSetTimerEx, 20, Stdcall)                        \
  X(151, KeStallExecutionProcessor, 4, Stdcall)            \
  X(154, KeSystemTime, 0, Data)                            \
  X(156, KeTickCount, 0, Data)                             \
  X(157, KeTimeIncrement, 0, Data)                         \
  X(158, KeWaitForMultipleObjects, 32, Stdcall)            \
  X(159, KeWaitForSingleObject, 20, Stdcall)               \
  X(160, KfRaiseIrql, 0, Fastcall)                         \
  X(161, KfLowerIrql, 0, Fastcall)                         \
  X(164, LaunchDataPage, 0, Data)                          \
  X(165, MmAllocateContiguousMemory, 4, Stdcall)           \
  X(166, MmAllocateContiguousMemoryEx, 20, Stdcall)        \
  X(167, MmAllocateSystemMemory, 8, Stdcall)               \
  X(168, MmClaimGpuInstanceMemory, 8, Stdcall)             \
  X(171, MmFreeContiguousMemory, 4, Stdcall)               \
  X(172, MmFreeSystemMemory, 8, Stdcall)                   \
  X(173, MmGetPhysicalAddress, 4, Stdcall)                 \
  X(174, MmIsAddressValid, 4, Stdcall)                     \
  X(175, MmLockUnlockBufferPages, 12, Stdcall)             \
  X(176, MmLockUnlockPhysicalPage, 8, Stdcall)             \
  X(177, MmMapIoSpace, 12, Stdcall)                        \
  X(178, MmPersistContiguousMemory, 12, Stdcall)           \
  X(179, MmQueryAddressProtect, 4, Stdcall)                \
  X(180, MmQueryAllocationSize, 4, Stdcall)                \
  X(181, MmQueryStatistics, 4, Stdcall)                    \
  X(182, MmSetAddressProtect, 12, Stdcall)                 \
  X(183, MmUnmapIoSpace, 8, Stdcall)                       \
  X(184, NtAllocateVirtualMemory, 20, Stdcall)             \
  X(186, NtClearEvent, 4, Stdcall)                         \
  X(187, NtClose, 4, Stdcall)                              \
  X(189, NtCreateEvent, 16, Stdcall)                       \
  X(190, NtCreateFile, 36, Stdcall)                        \
  X(192, NtCreateMutant, 12, Stdcall)                      \
  X(193, NtCreateSemaphore, 16, Stdcall)                   \
  X(195, NtDeleteFile, 4, Stdcall)                         \
  X(196, NtDeviceIoControlFile, 40, Stdcall)               \
  X(197, NtDuplicateObject, 12, Stdcall)                   \
  X(198, NtFlushBuffersFile, 8, Stdcall)                   \
  X(199, NtFreeVirtualMemory, 12, Stdcall)                 \
  X(200, NtFsControlFile, 40, Stdcall)                     \
  X(202, NtOpenFile, 24, Stdcall)                          \
  X(204, NtProtectVirtualMemory, 16, Stdcall)              \
  X(205, NtPulseEvent, 8, Stdcall)                         \
  X(207, NtQueryDirectoryFile, 40, Stdcall)                \
  X(210, NtQueryFullAttributesFile, 8, Stdcall)            \
  X(211, NtQueryInformationFile, 20, Stdcall)              \
  X(217, NtQueryVirtualMemory, 8, Stdcall)                 \
  X(218, NtQueryVolumeInformationFile, 20, Stdcall)        \
  X(219, NtReadFile, 32, Stdcall)                          \
  X(221, NtReleaseMutant, 8, Stdcall)                      \
  X(222, NtReleaseSemaphore, 12, Stdcall)                  \
  X(224, NtResumeThread, 8, Stdcall)                       \
  X(225, NtSetEvent, 8, Stdcall)                           \
  X(226, NtSetInformationFile, 20, Stdcall)                \
  X(231, NtSuspendThread, 8, Stdcall)                      \
  X(233, NtWaitForSingleObject, 12, Stdcall)               \
  X(234, NtWaitForSingleObjectEx, 16, Stdcall)             \
  X(235, NtWaitForMultipleObjectsEx, 24, Stdcall)          \
  X(236, NtWriteFile, 32, Stdcall)                         \
  X(238, NtYieldExecution, 0, Stdcall)                     \
  X(246, ObReferenceObjectByHandle, 12, Stdcall)           \
  X(248, ObReferenceObjectByPointer, 8, Stdcall)           \
  X(250, ObfDereferenceObject, 0, Fastcall)                \
  X(251, ObfReferenceObject, 0, Fastcall)                  \
  X(254, PsCreateSystemThread, 20, Stdcall)                \
  X(255, PsCreateSystemThreadEx, 40, Stdcall)              \
  X(258, PsTerminateSystemThread, 4, Stdcall)              \
  X(259, PsThreadObjectType, 0, Data)                      \
  X(260, RtlAnsiStringToUnicodeString, 12, Stdcall)        \
  X(264, RtlAssert, 16, Stdcall)                           \
  X(268, RtlCompareMemory, 12, Stdcall)                    \
  X(269, RtlCompareMemoryUlong, 12, Stdcall)               \
  X(270, RtlCompareString, 12, Stdcall)                    \
  X(272, RtlCopyString, 8, Stdcall)                        \
  X(277, RtlEnterCriticalSection, 4, Stdcall)              \
  X(279, RtlEqualString, 12, Stdcall)                      \
  X(284, RtlFillMemory, 12, Stdcall)                       \
  X(286, RtlFreeAnsiString, 4, Stdcall)                    \
  X(287, RtlFreeUnicodeString, 4, Stdcall)                 \
  X(289, RtlInitAnsiString, 8, Stdcall)                    \
  X(290, RtlInitUnicodeString, 8, Stdcall)                 \
  X(291, RtlInitializeCriticalSection, 4, Stdcall)         \
  X(294, RtlLeaveCriticalSection, 4, Stdcall)              \
  X(298, RtlMoveMemory, 12, Stdcall)                       \
  X(301, RtlNtStatusToDosError, 4, Stdcall)                \
  X(304, RtlTimeFieldsToTime, 8, Stdcall)                  \
  X(305, RtlTimeToTimeFields, 8, Stdcall)                  \
  X(306, RtlTryEnterCriticalSection, 4, Stdcall)           \
  X(308, RtlUnicodeStringToAnsiString, 12, Stdcall)        \
  X(312, RtlUnwind, 16, Stdcall)                           \
  X(320, RtlZeroMemory, 8, Stdcall)                        \
  X(322, XboxHardwareInfo, 0, Data)                        \
  X(324, XboxKrnlVersion, 0, Data)                         \
  X(326, XeImageFileName, 0, Data)                         \
  X(327, XeLoadSection, 4, Stdcall)                        \
  X(328, XeUnloadSection, 4, Stdcall)                      \
  X(335, XcSHAInit, 4, Stdcall)                            \
  X(336, XcSHAUpdate, 12, Stdcall)                         \
  X(337, XcSHAFinal, 8, Stdcall)                           \
  X(358, HalIsResetOrShutdownPending, 0, Stdcall)          \
  X(359, IoMarkIrpMustComplete, 4, Stdcall)                \
  X(360, HalInitiateShutdown, 0, Stdcall)                  \
  X(361, RtlSnprintf, 0, Cdecl)                            \
  X(362, RtlSprintf, 0, Cdecl)

// Named ordinals: KORD_NtCreateFile == 190, ...
enum KernelOrdinal : uint16_t {
// Turns one row into one enumerator and drops the byte count and the kind: X(187, NtClose, 4,
// Stdcall) becomes KORD_NtClose = 187. The prefix keeps the enumerators apart from functions of
// the same name, since an unscoped enum puts its names into the surrounding scope. Such an enum
// also converts to an integer by itself, so KORD_NtClose can be passed directly where a uint32_t
// ordinal is expected.
#define VEXLIN_KORD_ENUM(o, n, b, k) KORD_##n = o,
  // The table in kernel_exports.cpp expands the same list, so one new row reaches both the names
  // and the lookup. Each value is written out, so gaps and row order do not matter to the enum. A
  // repeated name stops the compile, but a repeated ordinal does not: the lookup then holds the
  // later row. Inside the list, each line but the last must end in its backslash, and a // comment
  // there would swallow the rows after it, because lines are joined before comments are removed.
  VEXLIN_KERNEL_EXPORTS(VEXLIN_KORD_ENUM)
#undef VEXLIN_KORD_ENUM
};

// Highest ordinal the bridge accepts (import entries above it are refused).
constexpr uint32_t KERNEL_ORDINAL_LIMIT = 512;

// One row of the list at run time. The rows are brace-initialized by position in
// kernel_exports.cpp, so the field order here must stay equal to the order used there: ordinal,
// name, bytes, kind. Lookups hand out pointers to constant rows with static storage, so a caller
// may keep one for the whole run and must not free it.
struct KernelExportInfo {
  // The row's key and its slot in the ordinal index. It must be below KERNEL_ORDINAL_LIMIT,
  // because the index is an array of that size and is filled without a bounds check; the highest
  // row, 362, leaves slots 363 to 511 empty. The field is 16 bits wide while lookups take 32, so a
  // caller's ordinal is compared with the limit at full width and is not cut down first.
  uint16_t ordinal;
  // Made by the preprocessor from the row's name token, so it is spelled exactly as in the list
  // and lacks the KORD_ prefix: row 190 holds "NtCreateFile". It points to a string literal, which
  // needs no release and ends in a zero byte, so it can go straight into a log format.
  const char* name;
  // Counted in bytes, not in arguments. NtCreateFile takes nine 32-bit arguments, so 9 * 4 = 36; a
  // 64-bit argument passed by value takes 8, as in KeSetTimer, where 4 + 8 + 4 = 16. The number
  // has to match what the guest pushed, or its stack pointer would be off after the call returns.
  // A 0 can mean no arguments, register arguments, caller cleanup or a data record, so read it
  // together with the kind.
  uint16_t arg_bytes;
  // Tells rows apart that share a count of 0: KeGetCurrentIrql takes nothing, KfLowerIrql takes a
  // register, RtlSprintf leaves cleanup to the caller, and KeTickCount is no function. A Data row
  // must be recognized before a call is set up for it, because its import slot holds the address
  // of a record and not of code.
  KernelCallKind kind;
};

// The listed facts of an ordinal; null for an ordinal this table does not know.
const KernelExportInfo* kernel_export_info(uint32_t ordinal);
// Stack bytes a call of `ordinal` removes besides its return address. An unlisted ordinal gives
// 0 and sets *listed to false (the caller flags the slot and logs the first call).
uint32_t stdcall_args_for_ordinal(uint32_t ordinal, bool* listed = nullptr);
// The export name, or null when unlisted.
const char* kernel_export_name(uint32_t ordinal);
