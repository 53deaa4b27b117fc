// Constants of the text, sprite, sky and model-part drawing whose values are ours to choose (the
// game's data holds its own; these give the behaviour the code relies on).
#pragma once
#include <cstdint>

// Text and glyphs: a font is a 16 x 16 grid of cells over a 256-texel-wide texture.
constexpr double GLYPH_CELL = 1.0 / 16.0;
constexpr double GLYPH_TEXEL = 1.0 / 256.0;
constexpr double GLYPH_INSET = 0.0;
constexpr double TEXT_ZERO_BOUND = 0.0;
constexpr double CENTRE_FACTOR = 0.5;
constexpr float TEXT_SIZE_SENTINEL = -1.0f;
constexpr float TEXT_DEFAULT_SIZE = 16.0f;

// Sprites: a centred origin, angles in degrees, fractional texture coordinates.
constexpr double SPRITE_CENTRE_FACTOR = -0.5;
constexpr double SPRITE_ANGLE_SCALE = 3.14159265358979323846 / 180.0;
constexpr double TEXEL_UNIT = 1.0;

// The sky field: triangles 400 to 500 units from the eye.
constexpr double SPC_RADIUS_BASE = 400.0;
constexpr double SPC_RADIUS_SPREAD = 100.0;
// A sky layer: a 9 x 9 grid 200 units across, opaque within 40 units of its centre and fading
// out at 100.
constexpr double SKC_RADIUS = 100.0;
constexpr double SKC_SPACING = 2.0 * SKC_RADIUS / 9.0;
constexpr double SKC_INNER_RADIUS = 40.0;
constexpr double SKC_FADE_SLOPE = 1.0 / 60.0;
constexpr double SKC_UV_STEP = 1.0 / 9.0;
constexpr double FADE_FULL = 1.0;
constexpr double FADE_NONE = 0.0;
constexpr double SKY_BYTE_SCALE = 255.0;
constexpr double SKY_LAYER_RAISE = 25.0;
constexpr double SCROLL_MIRROR_BASE = 1.0;
constexpr double SKY_PARALLAX_SCALE = 0.001;

// Model parts: the lower bound of the level thresholds, the length below which a direction is
// left as it is, and the distance under which the outline pass is drawn.
constexpr double MODEL_ZERO_BOUND = 0.0;
constexpr double MODEL_PARALLEL_EPSILON = 1e-6;
constexpr double SECOND_PASS_LIMIT = 60.0;

// Material binding: from the unit range to a byte, and milliseconds to seconds.
constexpr double MATERIAL_BYTE_SCALE = 255.0;
constexpr double MS_TO_SECONDS = 0.001;

// The menu backdrop: its model and glow texture, where it stands (in front of the menu camera),
// and the fade of pixel-shader constant 0 (a quarter-second step at 60 draws a second, turning
// back at the bounds 0 and 1).
constexpr char BACKDROP_MODEL_NAME[] = "backdrop";
constexpr char BACKDROP_TEXTURE_NAME[] = "backdrop_glow";
constexpr float BACKDROP_POSITION[3] = {0.0f, 0.0f, 40.0f};
constexpr double BACKDROP_FADE_RATE = 1.0 / 240.0;
constexpr double BACKDROP_FADE_REVERSAL = -1.0;
constexpr double BACKDROP_FADE_UPPER = 1.0;
constexpr double BACKDROP_FADE_LOWER = 0.0;
constexpr double BACKDROP_TURN = 0.005;  // radians about the vertical axis per draw
