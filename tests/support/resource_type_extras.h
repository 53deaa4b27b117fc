// Test support for the path, effect parameter block, indexed table and sound set types: their
// folder texts and table constants planted with values of our own, and a stand-in for the scene
// objects' box reader that the path loader calls at its guest address.
#pragma once

namespace res_test {

constexpr const char* P_FOLDER_SPL = "paths";
constexpr const char* P_FOLDER_DCM = "decals";
constexpr const char* P_FOLDER_TABLE = "tables";
constexpr const char* P_TAG_TABLE = "tab";
constexpr const char* P_TABLE_DEFAULT_KEY = "new";
constexpr const char* P_TABLE_KEY_FORMAT = "k%u";
constexpr const char* P_FOLDER_SOUND_SET = "sndsets";
constexpr const char* P_SFB_NAME_MARKER = "_lvl";

// Call after install_resource_stand_ins.
void install_resource_type_extras();

}  // namespace res_test
