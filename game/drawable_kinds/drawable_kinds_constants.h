// Other drawable kinds: the constants of the lights, the light colours and the save stacks. The
// game image holds its own values; none has a known address, so each is chosen for its role. The
// lower bound of the clamps and of the light radii is the effect code's K_ZERO and the byte scale
// of a colour channel its K_ALPHA: one value each for both subsystems.
#pragma once
#include <cstdint>

#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/math/vec3.h"
#include "runtime/chosen_value.h"

// The upper bound of the colour clamps: channels are kept within 0..1.
inline constexpr ChosenValue<float> BOUND_HIGH{1.0f};

// The three global colours before a level sets them: white light on models and effects, and a
// dim grey ambient, so that a scene drawn before its level loads is lit but not washed out.
inline constexpr ChosenValue<Vec3> INITIAL_MODEL_LIGHT_COLOR{{1.0f, 1.0f, 1.0f}};
inline constexpr ChosenValue<Vec3> INITIAL_LIGHT_COLOR{{1.0f, 1.0f, 1.0f}};
inline constexpr ChosenValue<Vec3> INITIAL_AMBIENT_LIGHT_COLOR{{0.25f, 0.25f, 0.25f}};
// The global light directions before a level sets them, and the axis a zero direction falls back
// to: straight down.
inline constexpr ChosenValue<Vec3> LIGHT_DIRECTION_FALLBACK{{0.0f, -1.0f, 0.0f}};

// ---------------------------------------------------------------- lights (resource type 3)
inline constexpr uint32_t LIGHT_TYPE = 3;
inline constexpr uint32_t LIGHT_RECORD_VERSION = 3;
inline constexpr int32_t LIGHT_SLOTS = 16;
// The light tree: five levels over the square of half size 500000 about the origin, 16 entries.
inline constexpr uint32_t LIGHT_TREE_DEPTH = 5;
inline constexpr float LIGHT_TREE_EXTENT = 500000.0f;
inline constexpr uint32_t LIGHT_TREE_ENTRIES = 16;
// The radius of a light that reaches everything.
inline constexpr float LIGHT_UNBOUNDED_RADIUS = 500000.0f;
// The radius the callers pass when the light's own radius is to stay.
inline constexpr float LIGHT_KEEP_RADIUS = -1.0f;

// ---------------------------------------------------------------- path instances (resource type 5)
// A cubic segment is the Bernstein cubic over its two points and their controls: weight 3 on the
// inner terms, and the out-control term of its derivative 3 (1 - 4 s + 3 s^2).
inline constexpr ChosenValue<float> PATH_CURVE_WEIGHT{3.0f};
inline constexpr ChosenValue<float> PATH_CURVE_SLOPE{4.0f};
// A segment's own parameter runs 0..1, and a colour component of 1 is channel value 255.
inline float PATH_UNIT() { return BOUND_HIGH(); }
inline float PATH_COLOUR_SCALE() { return K_ALPHA(); }
// The inner points a cubic segment is drawn with: eight keep a gentle curve smooth at the sizes
// paths are seen at.
inline constexpr ChosenValue<int32_t> PATH_CURVE_SUBDIVISIONS{8};

// ---------------------------------------------------------------- trails (resource type 13)
// A trail's emission period is TRAIL_UNIT / rate in seconds, and its drift is per second: the
// time unit is the second, so elapsed milliseconds scale by 0.001.
inline float TRAIL_UNIT() { return BOUND_HIGH(); }
inline constexpr ChosenValue<float> TRAIL_TIME_SCALE{0.001f};
// A ribbon offset shorter than this is used as it is rather than stretched to the width.
inline constexpr ChosenValue<float> TRAIL_MIN_OFFSET{1.0e-4f};
// A joint between two segments takes the mean of their two offsets.
inline constexpr ChosenValue<float> TRAIL_JOINT_FACTOR{0.5f};
// The width factor of a point is growth x (1 - life / lifetime): from 0 at birth to the growth at
// the end of its life.
inline constexpr ChosenValue<float> TRAIL_WIDTH_BASE{1.0f};
// A trail that fades in with distance reaches full alpha at its far distance.
inline float TRAIL_FADE_ALPHA_SCALE() { return K_ALPHA(); }

// ---------------------------------------------------------------- lens flares (resource type 24)
// A flare shows while the source lies in front of the camera at all, and is brightest at the
// viewport's centre.
inline float LNF_FACING_MIN() { return K_ZERO(); }
inline float LNF_PEAK() { return BOUND_HIGH(); }
// Below a pixel from the centre every element sits on the centre.
inline constexpr ChosenValue<double> LNF_MIN_AXIS_LENGTH{1.0};
// The first and last elements turn a quarter turn either way over the viewport's width (degrees).
inline constexpr ChosenValue<float> LNF_FIRST_ANGLE_FACTOR{90.0f};
inline constexpr ChosenValue<float> LNF_LAST_ANGLE_FACTOR{-90.0f};
// The element before last grows from half size at the edges to one and a half at the centre.
inline constexpr ChosenValue<float> LNF_SIZE_BASE{0.5f};
inline constexpr ChosenValue<float> LNF_SIZE_SPAN{1.0f};
inline constexpr float LNF_RAY_LENGTH = 50000.0f;

// ---------------------------------------------------------------- mesh instances (resource type 7)
// A mesh's animation rate is in key frames a second: elapsed milliseconds scale by 0.001.
inline constexpr ChosenValue<float> MESH_FRAME_SCALE{0.001f};
// The vertex programs weigh the current frame by 1 - blend.
inline float MESH_BLEND_UNIT() { return BOUND_HIGH(); }

// ---------------------------------------------------------------- crowds (resource type 48)
// Items fade from full alpha at the near depth to none at the far one; a far depth of 0 or less
// turns the fade off; a clip's rate is in frames a second.
inline float CROWD_UNIT() { return BOUND_HIGH(); }
inline float CROWD_ALPHA_SCALE() { return K_ALPHA(); }
inline float CROWD_FADE_FLOOR() { return K_ZERO(); }
inline float CROWD_TIME_SCALE() { return TRAIL_TIME_SCALE(); }

// ---------------------------------------------------------------- backdrops (resource type 21)
// The material a version-1 backdrop record takes by name: the one the sky object gives the
// backdrops it makes.
inline constexpr const char* SPC_DEFAULT_MATERIAL_NAME = "backdrop";

// ---------------------------------------------------------------- particle fields (type 22)
inline constexpr float LNE_STREAK_LENGTH = 6.0f;
inline constexpr int32_t LNE_CELL_COUNT = 27;
// The view's own movement is the streaks' motion, and a view that moves more than a hundred units
// between two passes has jumped (a cut), not moved.
inline constexpr ChosenValue<float> LNE_MOTION_SCALE{1.0f};
inline constexpr ChosenValue<float> LNE_JUMP_DISTANCE{100.0f};
// A mode-1 field scrolls by its rate a second and wraps at one box.
inline float LNE_SCROLL_SCALE() { return TRAIL_TIME_SCALE(); }
inline constexpr ChosenValue<double> LNE_SCROLL_PERIOD{1.0};
// The folded box of the sprite pass starts half a box before the view, and fades out there.
inline float LNE_EXTENT_FACTOR() { return TRAIL_JOINT_FACTOR(); }
inline float LNE_FADE_FLOOR() { return K_ZERO(); }
inline float LNE_FADE_CEILING() { return BOUND_HIGH(); }
inline float LNE_ALPHA_SCALE() { return K_ALPHA(); }
// Cells more than a little behind the view's direction are skipped; the view's own cell (the
// zero offset) is always drawn.
inline constexpr ChosenValue<float> LNE_CELL_FACING_LIMIT{-0.3f};

// ---------------------------------------------------------------- attached shapes (type 20)
// A shape's box grows by half its height above the ground: a parent high up throws a wider,
// softer shadow.
inline constexpr ChosenValue<float> SHAPE_LIFT_SCALE{0.5f};
// The spawn's angle is the projector's whole field angle in degrees: this scale gives half of it
// in radians, so the callers' 45 sees 22.5 degrees either side of straight down.
inline constexpr ChosenValue<float> SHAPE_ANGLE_SCALE{0.00872664626f};
// The unit of the projector's focal scale, of the fade factor and of the fade by distance.
inline constexpr ChosenValue<float> SHAPE_UNIT{1.0f};
// The shadow's strongest alpha, reached with the ground right under the eye: a little under
// opaque, so the terrain's own shading shows through; the gain scales the whole fade.
inline constexpr ChosenValue<float> SHAPE_ALPHA_SCALE{0.75f};
inline constexpr ChosenValue<float> SHAPE_ALPHA_GAIN{0.9f};
