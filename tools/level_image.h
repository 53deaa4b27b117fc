// The image words the synthetic game's levels need beside the front end's and the players' class
// data: the names of the models the entity classes load (a class whose name word is empty loads no
// model and its entities are not drawn), the names of the model nodes the players' family fires
// from, carries props by and aims at, the targets' own class data, the motion callback's gravity
// switch (every class takes the level's factor) and the script conditions' percentage factor.
// Values of our own: the game keeps these in its data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/title_image.h"

namespace title_levels {
// The model each class of the players' family loads: "ent" and the class slot ("ent28"), a model
// definition the game files hold under that name.
constexpr const char* MODEL_NAME_FORMAT = "ent%u";
// The node of a family model its first weapons fire from, and its reference node (the point on
// an entity that shots aim at and the target markers mark).
constexpr const char* MUZZLE_NODE = "muzzle";
constexpr const char* REFERENCE_NODE = "turret";
// The node a family entity carries a prop by (and searches for one from): the turret too.
constexpr const char* CARRY_NODE = REFERENCE_NODE;
// The class of the levels' targets: it takes five bolts of the player's first weapon (8 each): a
// hit that leaves an entity exactly no hit points does not kill it, so the full hit points are no
// multiple of a bolt's. (It stands where it lands: the players' class data give no cruising drive.)
constexpr uint32_t TARGET_CLASS = 28;
constexpr float TARGET_HIT_POINTS = 36.0f;
// The class of the other side's guns, which the unit rules drive: three bolts destroy one (the
// same rule as the targets': no multiple of a bolt's 8).
constexpr uint32_t GUN_CLASS = 29;
constexpr float GUN_HIT_POINTS = 20.0f;
// The class of the other side's launcher unit in lev1, which the unit rules drive to launch guided
// projectiles at the player's entity: it stands in the players' family's second flight state,
// whose fire routine sends the launcher's salvos; it has no bolts of its own (no primary supply)
// and a secondary supply for two salvos, which never refills. Four bolts destroy it.
constexpr uint32_t LAUNCHER_CLASS = 27;
constexpr float LAUNCHER_HIT_POINTS = 28.0f;
constexpr float LAUNCHER_SECONDARY_SUPPLY = 10.0f;
// Its fire cone is the whole round (the cone's full angle in degrees): its second flight state
// does not turn it to its target, and its salvos go out whichever way it faces, turning to their
// target in flight.
constexpr float LAUNCHER_FIRE_CONE = 360.0f;
// The class of the roster's first entry, which the players drive.
constexpr uint32_t PLAYER_CLASS = 26;
// The package the player spawn loads for the players' class (the image's class package table
// gives the class the first of its names, this one with the class's slot): it holds the class's
// model, which the class's load then finds loaded rather than in a file of its own.
constexpr const char* PLAYER_PACKAGE_FORMAT = "ent%02u_kit";
// That package's name for PLAYER_CLASS, as the folder writes it and the image names it.
std::string player_package_name();
// The classes whose models are the levels' vehicles (each its own class unit's): a hull, a turret
// and a barrel, three parts whose meshes are named by the model's name and these (their materials
// by the mesh's). Each unit's material table names the model's own three materials in every
// variant: the synthetic game gives a vehicle one look, which a variant keeps.
constexpr uint32_t VEHICLE_CLASSES[4] = {PLAYER_CLASS, LAUNCHER_CLASS, TARGET_CLASS, GUN_CLASS};
constexpr const char* VEHICLE_PARTS[3] = {"_hull", "_top", "_gun"};
// The gameplay data the start-up loads (the units' actions, groups and definitions): its name.
constexpr const char* UNIT_DATA_NAME = "units";
// The health condition compares hit points with percent x full x this factor.
constexpr float CONDITION_PERCENT_FACTOR = 0.01f;
}  // namespace title_levels

// Placed after player_class_image_bytes: the target class's hit points overwrite the players' ones
// in its class unit. With each vehicle class's unit material table: every variant's word names the
// table's first row, whose six names are the model's materials (entries 0 and 3 the hull's, 1 and
// 4 the turret's, 2 and 5 the barrel's). With the player spawn's class package table: the players'
// class names PLAYER_PACKAGE_FORMAT's package, every other class none.
std::vector<ImageBytes> level_content_image_bytes();
