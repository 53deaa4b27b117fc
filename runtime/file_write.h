// Whole files the program writes for the player (settings, saves' metadata, screenshots, picture
// dumps), written so that a kill or a power loss at any moment leaves either the file as it was
// or the new one, never a part of it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

// The temporary file beside `path` that a write fills before it moves it into place: the name
// with ".~new" added.
std::filesystem::path file_write_temp_path(const std::filesystem::path& path);
// Writes `size` bytes to the temporary file, flushes them to the disk and moves that file over
// `path` (plat::replace_file_durably). False when any step fails: `path` then keeps what it
// held, the temporary file is removed, and `why` (when given) says what failed.
bool write_file_durably(const std::filesystem::path& path, const void* data, size_t size, std::string* why = nullptr);
