// The initialised data of the game image that the program's own code reads, as sections of a
// synthetic title. A real image carries these words in its data; a title made by the project's
// tools carries these stand-ins (values of our own where the game's are not known), so that the
// program runs on it as it runs on the game: without them the USB stack finds no class driver (no
// pad is ever bound), the frame loop's step limit is 0 (no update step ever runs) and no package
// path can be formed.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/xbe_writer.h"

// The USB stack's image records at their guest addresses (one page at 0x187000): the
// class-driver table with the input driver's two records (interface classes 0x58 for the gamepad
// and 3 for boot keyboards) and the hub driver's record; the input class table with the gamepad's
// class record (type code 1, 20-byte input reports with a neutral report, 4-byte output bodies,
// open parameters that keep polling and open the OUT endpoint, the thresholded report routine);
// the gamepad, memory-unit and third input device-type records; the input class's requirements.
XbeWriterSection usb_image_records_section();
// The initialised words of the page at 0x1B9000: the frame loop's step limit of a running game,
// and the resource system's package signature (TITLE_PACKAGE_SIGNATURE), the word a signature
// must differ from (0), the no-block marker (0xFFFFFFFF) and the drive letter of files opened by
// drive ('T').
XbeWriterSection shell_image_globals_section();
// The resource system's texts (page 0x1A8000): no second folder and no per-type folders, the
// package path "%s%s%s%s.%s" (so the game's "global" package is d:\media\pak\global.pak), and
// the formats of the missing-resource report and of the byte streams' opens.
XbeWriterSection resource_image_texts_section();

// A run of the image's initialised bytes at its guest address. The tests that need one of these
// runs in their guest window plant the same bytes (tests/support/guest_fixture.h: plant_image_bytes).
struct ImageBytes {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};
// The bytes of a value at its address.
template <class T>
ImageBytes bytes_of(uint32_t address, const T& value) {
  ImageBytes b{address, std::vector<uint8_t>(sizeof value)};
  std::memcpy(b.bytes.data(), &value, sizeof value);
  return b;
}
// A text in a field of `field` bytes (zero-filled after the text, cut to the field), or with just
// its terminator.
inline ImageBytes text_of(uint32_t address, const char* text, size_t field) {
  ImageBytes b{address, std::vector<uint8_t>(field, 0)};
  std::memcpy(b.bytes.data(), text, std::min(std::strlen(text) + 1, field));
  return b;
}
inline ImageBytes text_of(uint32_t address, const char* text) { return text_of(address, text, std::strlen(text) + 1); }
// The math library's image constants: 0, 1, -1, 1/2, the epsilons, the unsigned bias, the degree
// and radian factors, the bounds of the basis and interpolation tests, the quaternion axis
// order, the random streams' factors and scales and the cone's azimuth scale; the display
// start-up's default title-safe rectangle (which the start-up copies into the one the screens
// read); and the resource system's texture time scale (values of our own where the game's are not
// known: those of title_math below).
std::vector<ImageBytes> math_image_bytes();
namespace title_math {
constexpr float FLOAT_ZERO = 0.0f, FLOAT_ONE = 1.0f, FLOAT_MINUS_ONE = -1.0f, FLOAT_HALF = 0.5f;
constexpr float FLOAT_EPSILON = 1e-6f, FLOAT_NEG_EPSILON = -1e-6f;  // the library's tolerance
constexpr float INVERSE_EPSILON = 1e-5f;
constexpr float UNSIGNED_BIAS = 4294967296.0f;      // 2^32: an unsigned word's conversion
constexpr float DEG_TO_RAD = 0.017453292f, RAD_TO_DEG = 57.29578f;
constexpr float BASIS_Y1_LOW = 0.999f, BASIS_Y1_HIGH = 1.001f;  // the basis tests' bounds: 0.1 % round +1
constexpr float BASIS_Y2_LOW = -1.001f, BASIS_Y2_HIGH = -0.999f;  // and round -1
constexpr float SLERP_NLERP_COS = 0.9f;             // above this cosine a normalised lerp serves
constexpr float LERP_CORR_ATTEN = 0.7878088f, LERP_CORR_SLOPE = 0.5069269f, LERP_CORR_B = 3.0f;  // the lerp correction
constexpr int32_t QUAT_NEXT_AXIS[3] = {1, 2, 0};    // the axis after each axis
constexpr uint32_t RANDOM_A = 15731, RANDOM_B = 789221, RANDOM_K = 1376312589;  // the streams' factors
constexpr float RANDOM_SCALE = 0x1p-32f, RANDOM_SCALE_B = 0x1p-31f;  // a word to [0, 1)
constexpr float CONE_AZIMUTH_SCALE = 360.0f;        // a full turn in degrees
struct SafeRect {
  int32_t left, top, right, bottom;
};
constexpr SafeRect SAFE_RECT{48, 36, 592, 444};     // 640 x 480 less 7.5 % on each side
constexpr float TXR_TIME_SCALE = 0.001f;            // the texture animations' milliseconds to seconds
}  // namespace title_math

// The front end's image tables: the flow screen's two kind tables (the case each kind opens with,
// then the case each kind updates with), the game menu's six actions (the levels' chooser at
// position 1, the two-player chooser at 2), the roster's first row (nothing needed to choose it),
// the levels' chooser's first group (catalogue entries 0..4), the kind the chooser page opens as,
// and the two players' controller ports until a confirm assigns them.
std::vector<ImageBytes> front_end_image_bytes();
namespace title_front_end {
constexpr int32_t PLAYER_PORTS[2] = {0, 1};  // player 1 on port 0, player 2 on port 1
}  // namespace title_front_end
// The catalogue: every entry named "lev<index>" (the name format is "%s"), with no prerequisites
// and no flags (a new game's state), so the levels' chooser offers entries 0..4 and the chosen
// entry loads the level package of that name.
std::vector<ImageBytes> catalogue_image_bytes();
// The level type's words: its folder text (`folder`: a title made by the tools keeps every
// package in one folder, so its level type's folder is ""), the extra name of a level that has
// none, the world tree's two sizes, the thickness of the world box's slabs, the world object's
// name and the three level-kind texts (values of our own: the game keeps these in its data).
std::vector<ImageBytes> level_image_bytes(const char* folder);
namespace title_level {
constexpr const char* EXTRA_NAME_DEFAULT = "common";  // a level's extra name when it has none
constexpr float TREE_SIZE_LOW = 1000.0f;              // boxes reaching no farther: the default tree
constexpr float TREE_SIZE_HIGH = 20000.0f;            // boxes reaching farther: the largest tree
constexpr float BOUNDARY_SLAB = 50.0f;                // the thickness of the slabs round the world box
constexpr const char* WORLD_OBJECT_NAME = "worldshell";  // shown only while the level has a world
constexpr const char* KIND_S1 = "_mp", *KIND_S2 = "_tut", *KIND_S3 = "_menu";  // the level-kind texts
}  // namespace title_level

// The screens' image texts: the name of the in-game display's picture sheet (a texture the game
// files hold under that name).
std::vector<ImageBytes> screens_image_bytes();
// The hit-point gauge's image words beside it (values of our own): its fill sheet's name, the
// display's gauge sheet; its lower segment the 95 rows its lower sprite is cut to, and above it a
// base of 65 pixels more, the length a split view's gauge keeps so that it fits its half of the
// screen (its top level with the supply gauge's beside it). A full value above 50 hit points
// lengthens a one-view gauge by 1.3 pixels a hit point (65 times a fiftieth), so the players'
// full 100 give it 130 pixels over the segment, as the shield gauge that shares its place; the
// frame light grey, the current hit points green, and the trail of what was lost a translucent
// red, so that each hit shows as the green shrinks over it.
namespace title_screens {
constexpr const char* HUD_TEXTURE = "hud";
constexpr float HIT_GAUGE_SEGMENT = 95.0f, HIT_GAUGE_LENGTH_UNIT = 65.0f;
constexpr float HIT_GAUGE_LENGTH_SCALE = 0.02f, HIT_GAUGE_LENGTH_MIN = 50.0f;
constexpr uint32_t HIT_GAUGE_FRAME_RGB = 0xC8C8C8, HIT_GAUGE_CURRENT_RGB = 0x40FF40;
constexpr uint32_t HIT_GAUGE_TRAIL_RGB = 0xFF2020, HIT_GAUGE_TRAIL_ALPHA = 0xC0;
// The supply gauge beside it (the one-value gauge, or the two-value one with the charge over the
// supply, whichever the view's mode shows): its lower segment and frame bottom 65 rows, as the
// small gauges' pictures are cut, and a base length of 130 for a full value of up to 100 (the
// players' primary supply of 10 fills it); the frame light grey as the hit-point gauge's, the
// supply amber and the charge cyan.
constexpr float SUPPLY_GAUGE_SEGMENT = 65.0f, SUPPLY_GAUGE_LENGTH_MIN = 100.0f;
constexpr uint32_t SUPPLY_GAUGE_FRAME_RGB = HIT_GAUGE_FRAME_RGB, SUPPLY_GAUGE_FILL_RGB = 0xFFB020;
constexpr uint32_t CHARGE_GAUGE_FILL_RGB = 0x30D0FF;
}  // namespace title_screens

// The players' class data: every class of the players' family reads its values through its ten
// class blocks, whose entries point into its class unit's data (entry 0 at the unit's first float,
// the full hit points; the others into each block's own data area). Each of the five units carries
// the same values in all ten blocks, so every class, mode and motion set of the family lives,
// drives and follows alike: the hit points (without them the game takes the player for dead and
// ends the level as soon as it starts), the mass, radius and supplies, the drive, brake, drag and
// speed limits of the motion stages, and the follow camera's back distance, eye height and anchor
// height (a view takes them from the class as it is made); beside them, the family's carry of a
// prop (its moment, length and reach). Values of our own: a ground vehicle that gathers speed in
// about a second and stops within a few units.
std::vector<ImageBytes> player_class_image_bytes();
// One class value of a class's own: the entry's offset in the class block and its value.
struct ClassBlockValue {
  size_t entry;
  float value;
};
// The data areas of one class unit's ten blocks (each a run at the same address as the players'
// run of it, so that it takes that run's place): the players' values, then `changes` over them.
std::vector<ImageBytes> family_a_unit_areas(uint32_t unit, const std::vector<ClassBlockValue>& changes);
namespace title_player {
constexpr float HIT_POINTS = 100.0f;
constexpr float MASS = 2.0f, RADIUS = 1.0f;
constexpr float FORWARD_DRIVE = 200.0f, FORWARD_BRAKE = 200.0f;  // the forward drive and brake force limits
constexpr float FORWARD_SPEED_MAX = 10.0f;
// The follow view's back distance and eye height, and the anchor's height above the entity: the
// anchor clear of the ground by more than the sphere the camera sweeps from it, and the eye level
// with it. The view looks ahead level, so the eye stands far enough back that the vehicle's turret
// and barrel show at the foot of the frame, the barrel's end (and its muzzle flash) in its lower
// middle, about 60 rows above the bottom edge.
constexpr float FOLLOW_BACK = 10.0f, FOLLOW_EYE_HEIGHT = 0.0f, FOLLOW_ANCHOR_HEIGHT = 4.0f;
// The carry of a prop (Y in the carrying mode, motion set 2; the other sets carry nothing): the
// prop is taken or let go 400 ms into the action, which holds the entity's other actions for
// 800 ms, and is the nearest within 1 of the carrying node beyond the prop's own reach.
constexpr int32_t CARRY_MOMENT_MS = 400, CARRY_LENGTH_MS = 800;
constexpr float CARRY_REACH = 1.0f;
}  // namespace title_player

// The image words gameplay reads beside the class data: the motion stages' servo gain, the view
// computation table (the follow camera for the follow views, the node cameras for the aim and node
// views), the match's score limit as the match options leave it (with 0 a versus game
// ends at its first frame) and the full shields of the players' family's modes 1 and 2 in each
// name set (a mode change gives the entity its mode's full shield; mode 0's is none, which the
// class load sets, so the roster's first row, a mode-0 entry, starts without a shield), the share
// of a hit a player's entity takes at the first difficulty, the follow view's easing of its
// back distance, and the class remap and family-A mark of a new player entity. Values of our own where the game's
// are not known.
std::vector<ImageBytes> gameplay_image_bytes();
namespace title_gameplay {
constexpr float MOTION_GAIN = 30.0f;
// The motion stages turn an entity's forward axis by its yaw rate times this each update step:
// the rate is in degrees a second (as the steering's angles are), this is one step's radians of one.
constexpr float YAW_STEP_SCALE = 0.01745329f / 30.0f;
constexpr int32_t MATCH_SCORE_LIMIT = 5;
constexpr float MODE_SHIELDS[3] = {0.0f, 40.0f, 70.0f};  // by mode: 0 is the class load's
// A player's entity in a one-player game of the first difficulty takes this share of a hit's
// damage (the other difficulties' words are not written: the second takes a hit whole, and the
// third's word is also the name entry's caret step). Its share of a bolt (6 of 8) is no divisor of
// a player's full hit points: a hit that leaves an entity exactly none does not destroy it.
constexpr float EASY_DAMAGE_FACTOR = 0.75f;
// The follow view's back distance moves toward its target by this much an update step, and takes
// it once within the snap distance. With one player the target is the class's distance, which a
// view starts with; with a second player it is twice that (the game's rule for a split view, whose
// vertical field is half as wide), so each half's follow camera eases out to twice as far back
// within twenty update steps of its view being made, and its player's turret, barrel and muzzle
// flash come into the foot of the half. (The step's word is also the path follower's reach scale
// for a unit in its near-stop variant, which no unit of the folder takes.)
constexpr float FOLLOW_BACK_STEP = 0.5f;
constexpr double FOLLOW_BACK_SNAP = 0.5;
// The class remap of a new player entity of a class below 30: every class keeps itself. The
// folder's players' family carries the same values in each of its units, and the family-A
// classes 59..63 have no models or pictures of their own in the folder, so a remap would show
// nothing new in a two-player match and leave an entity without a model.
constexpr std::array<uint8_t, 30> SPAWN_CLASS_REMAP = [] {
  std::array<uint8_t, 30> keep{};
  for (uint8_t c = 0; c < keep.size(); ++c) keep[c] = c;
  return keep;
}();
// The family-A mark of a new player entity's class: class 0, 26..29 and 56..63, the classes the
// players' family's table dispatch serves, so each of them takes its player's material variant.
constexpr std::array<uint8_t, 64> SPAWN_FAMILY_A_MARK = [] {
  std::array<uint8_t, 64> mark{};
  mark[0] = 1;
  for (size_t c = 26; c <= 29; ++c) mark[c] = 1;
  for (size_t c = 56; c < mark.size(); ++c) mark[c] = 1;
  return mark;
}();
}  // namespace title_gameplay

// The vibration effects of the game's effect table (values of our own: the game keeps them in its
// data).
std::vector<ImageBytes> vibration_image_bytes();

// The runs of all of them, in the order they are placed: a later run at the address of an earlier
// one takes its place (the front end's tables those of the stand-ins before them).
std::vector<std::vector<ImageBytes>> title_image_runs();
// The unit routine tables: the routine each unit condition kind names (unit_condition_routines),
// and the routine and the rule phase of each unit action kind (unit_action_routines and the phase
// table), and the counter factor of the unit timers. The real image's tables give the game's own
// order of kinds, which we are not given: a title made by these tools fixes the order of
// title_units below, and unit data made for it names its conditions and actions by these kinds
// (the kinds past the listed ones name no routine). Phases: a kind request runs in phase 4, which
// the unit rules run first and after which a requested kind ends the step; the target choice in
// phase 1, the moves and engagement in phase 2, the signals and item states in phase 3.
std::vector<ImageBytes> unit_table_image_bytes();
namespace title_units {
enum Condition : uint32_t {
  ASSIGNED_ALIVE, MODE3, ATTACHED, KIND_CLASS_NOT2, FLAG1, LINKED_VISIBLE, LINKED_STATE0, LINKED_STATE1,
  LINKED_STATE2, TIMER_A_REACHED, TIMER_B_REACHED, REACH_A_MIN, REACH_A_MAX, REACH_B_MIN, VALUE54_AT_MOST,
  ORDER_CODE, OWNER_STATE, TARGET_ALIVE, MARGIN_A, MARGIN_B, HIT_POINTS_ABOVE, SIDE_CLEAR, TARGET_SIDE_LARGER,
  LINK_NEARER_PATH, ASSIGNED_WITHIN, ASSIGNED_WITHIN_REACH, GOAL_WITHIN, LINKED_WITHIN_RADIUS, LINKED_MARGIN,
  CONDITIONS_NAMED
};
enum Action : uint32_t {
  REQUEST_KIND_1, REQUEST_KIND_2, REQUEST_KIND_3, REQUEST_KIND_4, REQUEST_KIND_5, REQUEST_KIND_7, REQUEST_KIND_8,
  REQUEST_KIND_9, REQUEST_KIND_10, REQUEST_KIND_11, REQUEST_KIND_12, REQUEST_PREVIOUS_KIND,
  ADOPT_ASSIGNED_TARGET, ADOPT_ESCORT_TARGET, CLEAR_TARGET_IF_LINKING, LINK_CANDIDATE_DELAYED, PICK_VANTAGE_OBJECT,
  HOLD_AT_BAND_MAX, HOLD_AT_BAND_MIN, KEEP_TASK_RANGE, MOVE_TO_PATH_POINT, GO_TO_LINKED, COMMAND_STEP, FACE_ORDER,
  FOLLOW_LINKED, MOVE_BY_MODE_ASSIGNED, MOVE_BY_MODE_LINKED, ORDER_CODE_2, NEXT_PATH_POINT, FOLLOW_PATH,
  FOLLOW_PATH_IF_ACTIVE, RUN_CHOOSE_AND_STEP, WANDER_WHEN_FREE, SIGNAL_ON, SIGNAL_OFF, SET_ITEM_STATE,
  ACTIONS_NAMED
};
// The unit timers' threshold is x times this: the game's update steps a second (the same pool word
// is the behaviours' history samples a second).
constexpr float COUNTER_FACTOR = 30.0f;
}  // namespace title_units

// All of them, in address order: what tools/vexlin_make_xbe adds to every title.
std::vector<XbeWriterSection> title_image_sections();

// The plan of a synthetic title: one code section at 0x11000 (0x1000 bytes, each a guest `ret`)
// with the entry point at its start, then title_image_sections().
XbeImagePlan synthetic_title_plan(const std::u16string& title);
// A certificate title from text (each byte one character, at most 40).
std::u16string title_text(const char* text);

// The package signature word of a title made by these tools ("PACK"): vexlin_make_package writes
// it when given this value.
constexpr uint32_t TITLE_PACKAGE_SIGNATURE = 0x4B434150u;
