#include "tools/level_image.h"

#include <cstdio>
#include <cstring>

#include "game/entities/family_a/entity_family_a.h"
#include "game/level_script/conditions/script_condition_rows.h"

namespace {
// The slots of the players' family: each names its model in the image.
constexpr uint32_t FAMILY_A_SLOTS[] = {0, 26, 27, 28, 29, 56, 57, 58, 59, 60, 61, 62, 63};
// Each class's name word has eight bytes before the data that follows it.
constexpr size_t MODEL_NAME_BYTES = 8;
}  // namespace

std::vector<ImageBytes> level_content_image_bytes() {
  std::vector<ImageBytes> out;
  for (uint32_t slot : FAMILY_A_SLOTS) {
    const FamilyAClassRow* row = family_a_class_row(slot);
    if (!row || !row->model_name) continue;
    char name[MODEL_NAME_BYTES] = {};
    std::snprintf(name, sizeof name, title_levels::MODEL_NAME_FORMAT, slot);
    out.push_back({row->model_name, std::vector<uint8_t>(name, name + sizeof name)});
  }
  std::vector<uint8_t> factor(4);
  std::memcpy(factor.data(), &title_levels::CONDITION_PERCENT_FACTOR, 4);
  out.push_back({CONDITION_PERCENT_FACTOR_ADDR, factor});
  return out;
}
