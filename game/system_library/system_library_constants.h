// Console system library: the guest addresses of its routines and globals, the Win32 error
// words it sets, and the few values that are ours to choose.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- routine addresses

// ---------------------------------------------------------------- guest globals
// Bit (letter - 'F') for each mounted memory unit; written by the USB stack.
constexpr uint32_t MEMORY_UNIT_MOUNT_MASK_ADDR = 0x001BC460;
// Drive letter of a memory unit also linked as drive X (0 = none).
constexpr uint32_t MEMORY_UNIT_X_LETTER_ADDR = 0x001BC45C;
// The image's printf form of a drive link name (one %c for the letter).
constexpr uint32_t DRIVE_LINK_FORMAT_ADDR = 0x0018F304;

// ---------------------------------------------------------------- Win32 error words
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;  // a link that loops
constexpr uint32_t ERROR_NEGATIVE_SEEK = 131;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_INCOMPLETE = 996;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

constexpr uint32_t INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// ---------------------------------------------------------------- Win32 call words
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr uint32_t FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2;

// ---------------------------------------------------------------- file times
constexpr int64_t FILE_TIME_UNIX_EPOCH = 116444736000000000ll;  // 1970-01-01 in 100 ns since 1601
constexpr int64_t FILE_TIME_TICKS_PER_SECOND = 10000000;

// ---------------------------------------------------------------- chosen values
// The console's high-resolution counter rate.
constexpr uint64_t PERFORMANCE_COUNTER_HZ = 733333333ull;
// Bytes per cluster of the console's hard-disk and memory-unit volumes (32 sectors of 512).
constexpr uint32_t DISK_CLUSTER_BYTES = 32 * 512;
constexpr uint32_t FILE_CACHE_PAGE = 4096;
// The inactivity timer's relative due time: six hours in 100 ns units.
constexpr int64_t IDLE_TIMER_DUE_100NS = 216000000000ll;
// Longest guest path the library reads (Win32 MAX_PATH).
constexpr uint32_t SYSAPI_MAX_PATH = 260;
