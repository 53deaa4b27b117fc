// Single entity classes: the values the classes share and the values left to the implementer
// (the class data the game's data would hold; tests set their own per case).
#pragma once
#include <cstdint>

#include "game/object_framework/object_group_ids.h"

constexpr uint32_t SINGLE_NAME_BYTES = 32;
// The most node-override records (aimable parts) a class has.
constexpr uint32_t SINGLE_AIM_PARTS_MAX = 5;
// The most further named nodes and single animations a class's own routines use.
constexpr uint32_t SINGLE_NAMED_NODES_MAX = 12;
constexpr uint32_t SINGLE_EXTRA_ANIMS_MAX = 5;
// A row's weapon class when the class has no weapon.
constexpr uint8_t SINGLE_NO_WEAPON = 0xFF;
// The class field of the first weapon (the first child field).
constexpr uint32_t SINGLE_WEAPON_FIELD = 0x26C;

// The first state of a row whose MSG_INIT takes it from the set-up record: 0 or 1 is requested,
// any other value leaves the entity in DEFAULT_STATE.
constexpr int16_t SINGLE_FIRST_STATE_FROM_RECORD = -100;

// The death-state numbers of the shared handler.
constexpr int16_t SINGLE_ALIVE_STATE = 0;
constexpr int16_t SINGLE_DYING_STATE = 1;
constexpr int16_t SINGLE_FADING_STATE = 2;
// The states of the classes switched on and off by messages (1 and 2, or 11002).
constexpr int16_t SINGLE_SWITCHED_ON_STATE = 0;
constexpr int16_t SINGLE_SWITCHED_OFF_STATE = 1;

// Deploy: the channel's priority, flags and blend, and the undeploy fade.
constexpr uint32_t SINGLE_DEPLOY_PRIORITY = 10;
constexpr uint32_t SINGLE_DEPLOY_CHANNEL_FLAGS = 0x2A;
constexpr uint32_t SINGLE_DEPLOY_BLEND_MS = 250;
constexpr uint32_t SINGLE_UNDEPLOY_FADE_FLAGS = 0x50;
constexpr uint32_t SINGLE_UNDEPLOY_FADE_MS = 250;
// Message 1008 plays its animation at this priority.
constexpr uint32_t SINGLE_1008_PRIORITY = 5;
// The node-override records' return-blend time.
constexpr uint32_t SINGLE_OVERRIDE_RELEASE_MS = 250;
// The fire routine's weight of the unit's accuracy on the class's scatter value.
constexpr float SINGLE_SCATTER_WEIGHT = 0.3f;
// The ssh instance's third argument, the same in every class.
constexpr float SINGLE_SSH_ANGLE = 45.0f;
// The sound list's instances.
constexpr int32_t SINGLE_DEATH_SOUNDS = 4;
// The weight of the unit's accuracy on the scatter value of the gun-and-launcher classes' gun.
constexpr float SINGLE_GUN_SCATTER_WEIGHT = 0.3f;
// Their gun's fire pattern: its two barrel nodes in turn.
constexpr int32_t SINGLE_TWO_BARREL_PATTERN = 3;
// One update step: the fade's timer runs this much past the fade itself.
constexpr int32_t SINGLE_UPDATE_STEP_MS = 33;
// Flags the set-up of a class with surface effects adds.
constexpr uint32_t SINGLE_SURFACE_FLAGS = 0x10400;

// The class data the game's data would hold, chosen here (each class's record starts from them
// at registration): values that keep the shared motion and death routines finite (a zero top
// speed would make the death routine's drive a division by zero).
namespace single_k {
constexpr float HIT_POINTS = 100.0f;
constexpr float PRIMARY_SUPPLY = 100.0f;
constexpr float SECONDARY_SUPPLY = 100.0f;
constexpr float SCATTER = 0.05f;
constexpr float MASS = 1.0f;
constexpr float CLASS_SIZE = 2.0f;
constexpr float FORWARD_SPEED = 10.0f;
constexpr float CONE_DEGREES = 45.0f;
constexpr float WRECK_CHANCE = 0.5f;
constexpr int32_t DEATH_DELAY_MS = 500;
constexpr int32_t FADE_OUT_MS = 500;
// Class 32: the height above its partner it is driven to, the driving behaviour's speed cap, and
// the lift of its wreck's bursts above their nodes.
constexpr float PARTNER_HEIGHT = 3.0f;
constexpr float APPROACH_VALUE = 0.5f;
constexpr float BURST_LIFT = 1.0f;
// Classes 46 and 45: their turret holds while the cosine to the target's horizontal direction is
// above this (about 8 degrees).
constexpr float TURRET_HOLD_COS = 0.99f;
// Classes 43 and 42: their speed-effect ratio (block entry 20; their base speed is the forward
// speed limit), the fraction of the base speed at which the high-speed effects show, and the
// game-wide cut-off and floor of the drive effects' parameter.
constexpr float SPEED_EFFECT_RATIO = 2.0f;
constexpr float HIGH_SPEED_RATIO = 1.5f;
constexpr float SPEED_PARAM_CUTOFF = 0.25f;
constexpr float SPEED_PARAM_FLOOR = 0.0f;
// The name formats, by the class's slot (the reference node's name is the same in every class).
constexpr const char* MODEL_NAME = "unit%02u";
constexpr const char* AIM_NODE_NAME = "unit%02u_aim%u";
constexpr const char* MOUNT_NODE_NAME = "unit%02u_mount";
constexpr const char* BARREL_NODE_NAME = "unit%02u_barrel%u";
constexpr const char* LAUNCHER_NODE_NAME = "unit%02u_launcher%u";
constexpr const char* ATTACH_NODE_NAME = "unit%02u_attach%u";
constexpr const char* EFFECT_NODE_NAME = "unit%02u_effect%u";
constexpr const char* DEATH_SOUND_NAME = "unit%02u_death";
constexpr const char* RUNNING_SOUND_NAME = "unit%02u_running";
constexpr const char* SWITCH_NODE_NAME = "unit%02u_switch";
constexpr const char* DEPLOY_NAME = "unit%02u_deploy";
constexpr const char* DEATH_NAME = "unit%02u_death%u";
constexpr const char* ANIM_NAME = "unit%02u_anim%02u";
constexpr const char* NAMED_NODE_NAME = "unit%02u_node%u";
constexpr const char* EXTRA_ANIM_NAME = "unit%02u_extra%u";
constexpr const char* REFERENCE_NODE_NAME = "reference";
}  // namespace single_k

// The salvo launcher unit's salvo: a step every SALVO_PAUSE_MS, and the values its burst and its
// two chains of effect objects take (values of the game's data, chosen here: each object's value
// near 1 and shrinking a little along a chain, the trail's spacing growing by about a third).
namespace salvo_k {
constexpr int32_t PAUSE_MS = 500;
constexpr float BURST_VALUE_SCALE = 0.5f;
constexpr float BURST_VALUE_BASE = 1.0f;
constexpr float TRAIL_VALUE_SCALE = 0.5f;
constexpr float TRAIL_VALUE_BASE = 1.0f;
constexpr float CLUSTER_VALUE_SCALE = 0.25f;
constexpr float CLUSTER_VALUE_BASE = 0.75f;
constexpr float VALUE_FACTOR_SCALE = 0.2f;
constexpr float VALUE_FACTOR_BASE = 0.8f;
constexpr float SPACING_FACTOR_SCALE = 0.25f;
constexpr float SPACING_FACTOR_BASE = 1.5f;
constexpr float TRAIL_SPACING = 2.0f;
}  // namespace salvo_k

// The docking armed unit's values of the game's data, chosen here: where the arrival behaviour
// aims above the holder and its value, and the scale of the dying timer's random intervals.
namespace docking_k {
constexpr float HOLDER_HEIGHT = 2.0f;
constexpr float HOLDER_VALUE = 1.0f;
constexpr float DYING_INTERVAL_MS = 400.0f;
}  // namespace docking_k

// The decoy's values of the game's data, chosen here: a burn of three seconds, a lure range of 50
// units, a hit box of one unit each way, three hits; its spin, gravity and launch kick; the
// squared speed below which its drift stops.
namespace decoy_k {
constexpr int32_t BURN_MS = 3000;
constexpr float LURE_RANGE_SQUARED = 2500.0f;
constexpr float HALF_SIZE = 1.0f;
constexpr int32_t HIT_COUNT = 3;
constexpr float LOWER_SPIN = 0.05f;
constexpr float UPPER_SPIN = 0.1f;
constexpr float SECOND_SPIN = 0.1f;
constexpr float SPIN_OFFSET = 0.05f;
constexpr float GRAVITY = -0.3f;
constexpr float UPPER_KICK = 2.0f;
constexpr float LOWER_KICK = -2.0f;
constexpr float LAUNCH_KICK_Z = 10.0f;
constexpr float DRIFT_STOP = 0.01f;
constexpr float FLIGHT_MS = 500.0f, FLIGHT_SPAN_MS = 100.0f;
constexpr float STEP_SECONDS = 0.033f;
constexpr float IGNITION_DAMPING = 0.8f, DRIFT_DAMPING = 0.95f;
constexpr float SOUND_NEAR = 200.0f, SOUND_FAR = 1000.0f;
constexpr uint32_t SOUNDS = 4;
constexpr uint32_t BURN_OUT_CLASS = 6;
constexpr uint32_t SIDE_A_MASK = 0x8040, SIDE_B_MASK = 0x10080;
constexpr const char* NAMES[4] = {"unit69_piece", "unit69_flare0", "unit69_flare1", "unit69_sound"};
}  // namespace decoy_k
