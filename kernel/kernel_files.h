// File access for the guest: NtCreateFile/NtOpenFile through the path translation, reads,
// writes, queries and NtClose over host files (std::fstream), so the same code serves Linux
// and Windows.
#pragma once
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "kernel/kernel_paths.h"

struct KernelFile {
  std::mutex mutex;
  std::fstream stream;
  TranslatedPath path;
  std::string guest_path;
  bool directory = false;
  bool writable = false;
  bool hidden_xmv = false;  // a movie played from its host twin: reads end at once
  uint64_t position = 0;
  uint32_t dir_cursor = 0;  // next entry of a directory query
};

struct GuestAnsiString {  // the console's counted 8-bit string record
  uint16_t length;
  uint16_t maximum;
  uint32_t buffer;
};
static_assert(sizeof(GuestAnsiString) == 8);

struct GuestObjectAttributes {
  uint32_t root_directory;
  uint32_t object_name;  // GuestAnsiString address
  uint32_t attributes;
};
static_assert(sizeof(GuestObjectAttributes) == 12);

struct GuestIoStatusBlock {
  uint32_t status;
  uint32_t information;
};

constexpr uint32_t STATUS_END_OF_FILE = 0xC0000011;
constexpr uint32_t STATUS_OBJECT_NAME_INVALID = 0xC0000033;
constexpr uint32_t STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
constexpr uint32_t STATUS_OBJECT_NAME_COLLISION = 0xC0000035;
constexpr uint32_t STATUS_OBJECT_PATH_NOT_FOUND = 0xC000003A;
constexpr uint32_t STATUS_ACCESS_DENIED = 0xC0000022;
constexpr uint32_t STATUS_FILE_IS_A_DIRECTORY = 0xC00000BA;
constexpr uint32_t STATUS_REPARSE_POINT_NOT_RESOLVED = 0xC0000280;  // a host link that loops
constexpr uint32_t STATUS_NOT_A_DIRECTORY = 0xC0000103;
constexpr uint32_t STATUS_NOT_SUPPORTED = 0xC00000BB;
constexpr uint32_t STATUS_INVALID_INFO_CLASS = 0xC0000003;
constexpr uint32_t STATUS_INFO_LENGTH_MISMATCH = 0xC0000004;
constexpr uint32_t STATUS_NO_MORE_FILES = 0x80000006;
constexpr uint32_t STATUS_CANNOT_DELETE = 0xC0000121;

uint32_t NtCreateFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t io_status,
                      uint32_t allocation_size, uint32_t file_attributes, uint32_t share, uint32_t disposition,
                      uint32_t options);
uint32_t NtOpenFile(uint32_t handle_out, uint32_t access, uint32_t attributes, uint32_t io_status, uint32_t share,
                    uint32_t options);
uint32_t NtReadFile(uint32_t handle, uint32_t event, uint32_t apc_routine, uint32_t apc_context, uint32_t io_status,
                    uint32_t buffer, uint32_t length, uint32_t byte_offset);
uint32_t NtWriteFile(uint32_t handle, uint32_t event, uint32_t apc_routine, uint32_t apc_context, uint32_t io_status,
                     uint32_t buffer, uint32_t length, uint32_t byte_offset);
uint32_t NtQueryInformationFile(uint32_t handle, uint32_t io_status, uint32_t info, uint32_t length,
                                uint32_t info_class);
uint32_t NtSetInformationFile(uint32_t handle, uint32_t io_status, uint32_t info, uint32_t length,
                              uint32_t info_class);
uint32_t NtQueryFullAttributesFile(uint32_t attributes, uint32_t info);
uint32_t NtFsControlFile(uint32_t handle, uint32_t event, uint32_t apc_routine, uint32_t apc_context,
                         uint32_t io_status, uint32_t code, uint32_t in, uint32_t in_length, uint32_t out,
                         uint32_t out_length);
uint32_t NtFlushBuffersFile(uint32_t handle, uint32_t io_status);
uint32_t NtDeleteFile(uint32_t attributes);
uint32_t NtClose(uint32_t handle);

// Forgets the rate limits of the file calls' log lines (tests).
void kernel_files_reset();

// Reads a guest counted string (bounded, NUL-free); false for a bad record.
bool read_guest_ansi(uint32_t string_addr, std::string& out);

class GuestStackFrame;
// A counted string record holding `text` (its buffer ends with a terminator) on the guest stack,
// for a call of the kernel's name routines: the record's address, 0 when the frame cannot hold it.
uint32_t stack_ansi_string(GuestStackFrame& frame, const std::string& text);
