// Translation of guest paths onto host folders: the D: drive (and the disc device) onto the
// game folder, the hard-disk drives and partitions onto the save folders, and the six
// partition images. A guest path can never reach outside the folder it maps onto.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

constexpr int KERNEL_PARTITION_COUNT = 6;
// Name of a partition image inside the save root (printf form with the folder and the digit).
#ifdef _WIN32
constexpr const char* PARTITION_IMAGE_FORMAT = "%s\\Partition%c.img";
#else
constexpr const char* PARTITION_IMAGE_FORMAT = "%s/Partition%c.img";
#endif

struct KernelPaths {
  std::filesystem::path game_dir;   // D:
  std::filesystem::path save_root;  // SaveData or VEXLIN_SAVE_DIR
  std::filesystem::path title_data, user_data, cache, system_data;
};

// Fixes the folders: save_root empty means VEXLIN_SAVE_DIR, else "SaveData". Creates the save
// folders and the partition images when missing; false with one log line when it cannot, and
// then `why` (when given) names the folder or file and the system's reason.
bool kernel_paths_init(const std::string& game_dir, const std::string& save_root, std::string* why = nullptr);
const KernelPaths& kernel_paths();
void kernel_paths_reset();
std::filesystem::path partition_image_path(int partition);

enum class PathResult : uint8_t {
  Ok,         // host path found (it may not exist yet)
  NoMapping,  // the guest path names no drive or device we serve
  Escape,     // it would leave its folder ('..', a drive or stream in a component, a device name)
  BadName,    // a component is not UTF-8 text, which a host path cannot hold on every host
};

struct TranslatedPath {
  std::filesystem::path host;  // the host path
  std::filesystem::path base;  // the folder it must stay inside
  bool raw_partition = false;  // a partition device itself (its image file)
};

// Translates a guest path (drive-letter, "\??\" or device form). With `root` (a directory an
// open handle names) a relative path is resolved under it and must stay inside `root_base`.
// Host components are matched case-insensitively where the exact name does not exist.
PathResult kernel_translate_path(const std::string& guest, TranslatedPath& out,
                                 const TranslatedPath* root = nullptr);
// Whether a single path component is refused (device names, '..', ':' and wildcard characters).
bool path_component_refused(const std::string& component);

// UTF-8 text of a host path and back (log lines, comparisons, guest-supplied names).
inline std::string path_text(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
inline std::filesystem::path path_from_text(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Drive links made by the guest (IoCreateSymbolicLink): letter -> guest device path.
bool kernel_link_create(char letter, const std::string& target);
bool kernel_link_delete(char letter);
