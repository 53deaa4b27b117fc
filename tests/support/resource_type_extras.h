// Test support for the path, effect parameter block, indexed table and sound set types: their
// folder texts and table constants planted with values of our own, and stand-ins at the rows of the
// routines they call: the scene objects' box reader and the sound layer.
#pragma once
#include <cstdint>
#include <vector>

namespace res_test {

constexpr const char* P_FOLDER_SPL = "paths";
constexpr const char* P_FOLDER_DCM = "decals";
constexpr const char* P_FOLDER_TABLE = "tables";
constexpr const char* P_TAG_TABLE = "tab";
constexpr const char* P_TABLE_DEFAULT_KEY = "new";
constexpr const char* P_TABLE_KEY_FORMAT = "k%u";
constexpr const char* P_FOLDER_SOUND_SET = "sndsets";
constexpr const char* P_SFB_NAME_MARKER = "_lvl";

constexpr const char* P_FOLDER_SOUND_PART = "snd";

// The sound layer as the sound sets see it: every call is recorded. The sound part type (15) is
// registered by the register_sound_type stand-in; its record body is the part's flag word and its
// playing time in milliseconds. (The sound tree is the scene objects' own quadtree.)
struct SoundLayerLog {
  struct Call {
    uint32_t routine, a, b, c, d;
  };
  std::vector<Call> calls;
  uint32_t next_voice = 0x101;
  uint32_t count(uint32_t routine) const;
};
SoundLayerLog& sound_layer_log();

// Call after install_resource_stand_ins.
void install_resource_type_extras();

}  // namespace res_test
