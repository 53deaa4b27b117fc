// The image words the synthetic game's levels need beside the front end's and the players' class
// data: the names of the models the entity classes load (a class whose name word is empty loads no
// model and its entities are not drawn) and the script conditions' percentage factor. Values of our
// own: the game keeps these in its data.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/title_image.h"

namespace title_levels {
// The model each class of the players' family loads: "ent" and the class slot ("ent28"), a model
// definition the game files hold under that name.
constexpr const char* MODEL_NAME_FORMAT = "ent%u";
// The health condition compares hit points with percent x full x this factor.
constexpr float CONDITION_PERCENT_FACTOR = 0.01f;
}  // namespace title_levels

std::vector<ImageBytes> level_content_image_bytes();
