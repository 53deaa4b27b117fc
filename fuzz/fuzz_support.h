// What every libFuzzer target of the project shares: the inputs run before the current one, a
// failure that saves them, and the log switched off unless VEXLIN_FUZZ_TRACE asks for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Keeps the input for fuzz_fail (with VEXLIN_FUZZ_HISTORY=<folder> set: the last 256 inputs,
// newest last). A fault that one input leaves behind can show only in a later one.
void fuzz_remember(const uint8_t* data, size_t size);
// Reports a failed check (printf-style, one line on standard error), writes the remembered inputs
// to the history folder as 000, 001, ... (running the target on those files in order replays the
// sequence) and aborts, which libFuzzer reports as a crash.
[[noreturn]] void fuzz_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Routes the log to nowhere unless VEXLIN_FUZZ_TRACE is set.
void fuzz_quiet_log();
// Whether VEXLIN_FUZZ_TRACE is set (targets print what each input did).
bool fuzz_trace();
// Frees of guest blocks that were not live are double frees or stray pointers: fails when the
// guest heap has counted any.
void fuzz_check_guest_frees();
// A fresh folder of this process under the temporary folder, "vexlin_fuzz_<name>_<id>" (no id
// when the temporary folder is the process's own: see temp_name_owner), removed
// when the process exits.
std::filesystem::path fuzz_temp_folder(const char* name);
// Writes the bytes as the whole file (created or truncated).
void fuzz_write_file(const std::filesystem::path& file, const uint8_t* data, size_t size);
