// The levels of the synthetic game and the files their classes load: the level packages of the
// catalogue's first two entries ("lev0", "lev1", made by the tests' level builder), the models of
// the entity classes they place (under the names level_image.h gives them), and the pictures,
// materials, sounds and shot effects of the player's weapons. vexlin_make_game_files writes them
// into the game folder's media/pak; the tests load the same levels through the real level loader.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/math/vec3.h"
#include "tests/support/level_builder.h"
#include "tools/level_image.h"
#include "tools/package_writer.h"

namespace level_content {

// A file of the game folder: the resource it holds (its type's file tag and its name) and its
// bytes.
struct GameFile {
  std::string tag;  // "lvl", "pak", "vmo", "vxo", "txr", "mtl", "eff", "snd" or "spt"
  std::string name;
  std::vector<uint8_t> bytes;
};
// Its name in the title's package folder (media/pak), where the resource system looks for it.
std::string package_file_name(const GameFile& f);

// The players' family's class the levels' targets are of, and where lev0's target stands: up the
// valley ahead of the player's start.
constexpr uint32_t TARGET_CLASS = title_levels::TARGET_CLASS;
// The class of the roster's first entry, which the players drive.
constexpr uint32_t PLAYER_CLASS = title_levels::PLAYER_CLASS;
constexpr Vec3 LEV0_TARGET_AT{8, 30, 24};
// The other side's guns, units of the players' family that the unit rules drive: lev1's two stand
// up the valley from the player's start and are its objective (destroying both wins the level),
// the first straight ahead (the player's bolts reach it without a turn), the second to its right,
// which the player's target lock takes once the first is gone and the aimed bolts reach.
constexpr uint32_t GUN_CLASS = title_levels::GUN_CLASS;
constexpr Vec3 LEV1_GUNS_AT[2] = {{8, 30, 14}, {13, 30, 18}};
// The guns' tuning (ours): they take the player's entity as their target and fire at it once it
// is within FIRE_RANGE, at most once every FIRE_PAUSE of their unit timer's counts.
constexpr float GUN_FIRE_RANGE = 30.0f;
constexpr float GUN_FIRE_PAUSE = 0.2f;

// The other side's launcher unit in lev1 (not an objective, and out of the target lists, so the
// player's target lock never takes it): it launches guided projectiles at the player's entity,
// which home on it and take their damage off its hit points. It hovers high over the west of the
// valley, off the players' line of fire, and launches at the player's entity at its start, beyond its launcher's nearest distance (weapon_k::UNIT_LAUNCHER_NEAREST; the guns
// stand nearer the start than that, and shoot their bolts).
constexpr uint32_t LAUNCHER_CLASS = title_levels::LAUNCHER_CLASS;
constexpr Vec3 LEV1_LAUNCHER_AT{4.5f, 26, 9};
// The class of the guided projectiles its launcher (weapon class 5) launches.
constexpr uint32_t GUIDED_PROJECTILE_CLASS = 70;
// The guided classes whose files the game folder holds: lev1's launcher's and the three the
// players' launchers acquire.
constexpr uint32_t GUIDED_CLASSES[4] = {GUIDED_PROJECTILE_CLASS, 71, 72, 73};
// The launcher unit at `where`, of the other side, driven by the guns' unit definition.
level::Entry launcher_unit(const Vec3& where);

// Where a target was written in its level's stream (its entry of the stream's handle list), noted
// as the level is written; -1 before.
using TargetIndex = std::shared_ptr<int32_t>;
// The script action classes the levels' scripts use: an objective's result (and the level's end),
// and an objective's texts (listed on the goals pages).
constexpr uint32_t OBJECTIVE_ACTION = 7, GOAL_ACTION = 6;
// The action that sets the level's objective 0, required, with UI text `text`: the goals pages (the
// pause screen's and the level-end screen's) list it, and the level is won once it is achieved.
level::Entry goal_set(uint32_t text);
// The script that ends a level: its first event sets the level's goal (UI text `goal_text`) while
// the first target stands; its second, whose conditions hold once every target (each the object
// its index notes, written before the script) is destroyed, marks the goal achieved and ends the
// level won.
level::Entry win_script(const std::string& name, const std::vector<TargetIndex>& targets, uint32_t goal_text);
// The gameplay data the start-up loads: the guns' unit actions (take the player's entity as the
// target; fire at it within range, paced by the unit timer), their action group and definition.
std::vector<uint8_t> unit_data();

// The material (and picture) of the gameplay levels' sky field, lev0's, lev1's, the training
// stages' and the arena's: a faint pale speck on a clear ground, blended over the backdrop, so
// that each of the field's triangles shows as a faint speck of the sky (the menus' backdrop keeps
// its own plain sky picture).
constexpr const char* SKY_MATERIAL = "sky";

// The levels' ground (lev0, lev1 and the arena): a level floor down the middle of the valley.
VhmTerrain valley_floor();

level::Level lev0();
level::Level lev1();

// Pieces of the game files that more than one part of the levels writes: a name of a class's
// file format and slot ("spawnfx%02u" and 4 give "spawnfx04"); a fifth of a second of fading
// noise as a sound package; a burst of `points` points of a colour thrown into a cone about the
// surface's normal, falling and fading out over `life_ms`; an effect package (type 11) of that
// burst over a material: the explosions' ball of fire (their points of the blast colour, a pale
// warm white that keeps the picture's fire colours), or the smoke's and dust's soft round puff.
// The plain white picture is the guided projectiles' trails'.
std::string slot_name(const char* format, uint32_t slot);
std::vector<uint8_t> shot_sound(const std::string& name);
EmitterData burst(uint32_t colour, uint32_t points, float size, float speed, int32_t life_ms);
constexpr const char* PLAIN_EFFECT_PICTURE = "spark";
constexpr const char* BLAST_MATERIAL = "blast";
constexpr const char* PUFF_MATERIAL = "puff";
constexpr uint32_t BLAST_COLOUR = 0xFFFFF4E0u;
std::vector<uint8_t> effect_package(const std::string& name, const EmitterData& d, const char* material);

// Every file of the levels: the two level packages, the entity models and the weapons' files.
std::vector<GameFile> files();

}  // namespace level_content
