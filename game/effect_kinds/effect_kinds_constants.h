// Effect kinds: the constants of the game's data that the effect, particle-system and decal
// routines read. Two of them are the math library's image constants, read at their guest
// addresses: the zero that vec3_normalized_copy compares with and the unit value that
// random_float_b subtracts from are the same words of the game's float pool. The others have no
// known address: each is a chosen value fitted to its role, one value per name wherever it is
// used (the light code's BOUND_LOW is K_ZERO and its COLOR_BYTE_SCALE is K_ALPHA).
#pragma once
#include <cstdint>

#include "game/math/float_pool.h"
#include "runtime/chosen_value.h"

// The zero threshold of speeds, the speed limit, normalisation and the plane and box tests.
inline float K_ZERO() { return K_FLOAT_ZERO(); }
// The unit value: 1 - x, reciprocals, the grid step, the offset of random_float_b.
inline float K_ONE() { return K_FLOAT_ONE(); }

// The full alpha of the fades and the byte scale of a 0..1 colour channel.
inline constexpr ChosenValue<float> K_ALPHA{255.0f};
// Half: the spawn box spans half its extent each side, d(t) = t (v + a t / 2), the decal spacing
// radius is half a decal's half size, decal coordinates map -1..1 onto 0..1, and a capped streak's
// body takes the middle of its atlas cell.
inline constexpr ChosenValue<float> K_BOX_SCALE{0.5f};
// A small length: narrower streaks are not drawn, shorter trails and hits do not count; also the
// upper edge of the dead bands and the decal clip's crossing threshold.
inline constexpr ChosenValue<float> K_STREAK_MIN{1.0e-4f};
// The lower edge of the dead bands and the decal clip's inside threshold.
inline constexpr ChosenValue<float> K_BAND_LOW{-1.0e-4f};
// Emission rates are points per second of game time (milliseconds x 0.001).
inline constexpr ChosenValue<float> K_EMIT_TIME{0.001f};
// One step's displacement into a velocity: steps of 33 ms, 1 / 0.033 per second.
inline constexpr ChosenValue<float> K_INHERIT_SCALE{30.30303f};
// A uniform random value in 0..1 into an azimuth of a full turn, in radians.
inline constexpr ChosenValue<float> K_FULL_TURN{6.2831855f};
// Cone angles are in degrees.
inline constexpr ChosenValue<float> K_ANGLE_UNIT{0.017453292f};
// A growing streak lengthens by its one-step distance (0.033 s at its speed) each step.
inline constexpr ChosenValue<float> K_GROW_RATE{0.033f};
// A split re-emits a rest of at least half its one-step distance.
inline constexpr ChosenValue<float> K_SPLIT_MIN{0.5f};
// The cone sweep of the static bounds, in degrees: the polar angle 0..180 in steps of 15, the
// azimuth 0..330 in steps of 30.
inline constexpr ChosenValue<float> K_POLAR_MAX{180.0f};
inline constexpr ChosenValue<float> K_POLAR_STEP{15.0f};
inline constexpr ChosenValue<float> K_AZIMUTH_STEP{30.0f};
inline constexpr ChosenValue<float> K_AZIMUTH_END{360.0f};
// A streak end clipped at the near plane sits this far in front of it, its cap at half size.
inline constexpr ChosenValue<float> K_NEAR_OFFSET{0.01f};
inline constexpr ChosenValue<float> K_CLIP_SIZE{0.5f};

// ---------------------------------------------------------------- the types
inline constexpr uint32_t EFFECT_TYPE = 11;
inline constexpr uint32_t BPS_TYPE = 30;
// The effect type's tag and folder text are the game's data, not known here: effects are found
// by the tag "eff" in no folder of their own. The bps type's tag is given; its folder is not.
inline constexpr char EFFECT_TAG[] = "eff";
inline constexpr char BPS_TAG[] = "bps";
inline constexpr uint32_t EFFECT_RECORD_VERSION = 7;
inline constexpr uint32_t BPS_RECORD_VERSION = 0;
inline constexpr int32_t EFFECT_SLOTS = 512;
inline constexpr int32_t BPS_SLOTS = 128;

// ---------------------------------------------------------------- values of the code
namespace effect_k {

// One update step: 33 ms, 0.033 s.
inline constexpr int32_t STEP_MS = 33;
inline constexpr float STEP_SECONDS = 0.033f;
// The empty box: minimum at the largest finite float, maximum at its negative.
inline constexpr float BOX_EMPTY = 3.4028235e38f;
// The default sort key of a record whose material resolves to nothing.
inline constexpr uint32_t NO_MATERIAL_SORT_KEY = 50;
// Clip information: wholly inside the view, crossing its edge.
inline constexpr uint32_t CLIP_WHOLLY_INSIDE = 0x7F;
inline constexpr uint32_t CLIP_CROSSING = 0x60;
// The dynamic vertex stream of the particle draws (24-byte vertices) and its quad-list primitive.
inline constexpr uint32_t PARTICLE_STREAM = 2;
inline constexpr uint32_t PRIMITIVE_QUAD_LIST = 8;
inline constexpr uint32_t EFFECT_VERTICES_PER_POINT = 8;
inline constexpr uint32_t BPS_VERTICES_PER_PARTICLE = 12;
// The cull modes of the draws: none while drawing, the console's counter-clockwise after.
inline constexpr uint32_t RS_CULLMODE = 0x93;
inline constexpr uint32_t CULL_NONE = 0;
inline constexpr uint32_t CULL_CCW = 0x901;
// The palette of an emitter holds eight colours.
inline constexpr uint32_t EMITTER_COLOURS = 8;
// A decal polygon clipped by four planes has at most seven points; the working polygons have room
// for sixteen, the clip's output for eight.
inline constexpr int32_t DECAL_CLIP_WORK_POINTS = 16;
inline constexpr int32_t DECAL_CLIP_OUT_POINTS = 8;

}  // namespace effect_k
