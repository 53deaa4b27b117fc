// Constants of the render front end whose values are ours to choose (the game's data holds its
// own; these reproduce the behaviour the code relies on).
#pragma once

// Lower bound of the fog start, numerator of the fog scale and of the gamma exponent.
constexpr double RECIPROCAL_ONE = 1.0;
// The display gamma: 1 leaves the levels as they are.
constexpr double DISPLAY_GAMMA = 1.0;
// From the unit range to 0..255, and a gamma level into the unit range.
constexpr double BYTE_SCALE = 255.0;
constexpr double GAMMA_LEVEL_SCALE = 1.0 / 255.0;
// Sign of the fog vector's first component: the vertex shaders compute end x scale - distance x scale.
constexpr double FOG_SIGN = -1.0;

// Which of the text box's five layouts (buttons and next state) each box kind 0..9 gets: a plain
// acknowledgement (A), a confirmation (B), a two-way choice (C), and two boxes without buttons
// that hand over to the screen's states 2 (D) and 3 (E). Kinds 1 and 6 are the choices whose
// buttons carry the yes/no captions; kind 4 is the wide box.
enum class TextBoxLayout : uint8_t { A, B, C, D, E };
constexpr TextBoxLayout TEXT_BOX_LAYOUTS[10] = {TextBoxLayout::A, TextBoxLayout::C, TextBoxLayout::B,
                                                TextBoxLayout::D, TextBoxLayout::A, TextBoxLayout::E,
                                                TextBoxLayout::C, TextBoxLayout::C, TextBoxLayout::D,
                                                TextBoxLayout::E};
