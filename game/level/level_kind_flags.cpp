// Level kind flags and two-player fog: the kind bits of the current level from its name, its
// terrain and its motion-factor flag, and the fixed fog that replaces the level's own for two
// players on eleven catalogue entries.
#include <cctype>
#include <cstring>

#include "game/level/level.h"
#include "game/level/level_state.h"
#include "game/math/float_pool.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t KIND_S1 = 8, KIND_NAMED = 4, KIND_TERRAIN = 1, KIND_OPEN = 2, KIND_CLOSED = 4;

const char* image_text(uint32_t address) { return reinterpret_cast<const char*>(g2h(address)); }

// The two-player fog's cases by their address in the image: the fog colour, or 0 for no fog.
struct FogCase {
  uint32_t address, colour;
};
constexpr FogCase FOG_CASES[] = {{0x00027325, 0xFFC8D1F2}, {0x00027361, 0xFF625762}, {0x00027368, 0xFF3A254B},
                                 {0x0002736F, 0xFFDC7927}, {0x00027376, 0xFF8C1808}, {0x0002737D, 0}};

}  // namespace

uint32_t level_kind_flags() {
  const uint32_t level = current_level();
  if (!level) return guest_read<uint32_t>(LEVEL_KIND_CACHE_ADDR);
  const uint32_t record = resource_record(level);
  char name[LEVEL_KIND_NAME_CHARS + 1] = {};
  if (const uint32_t text = resource_name(level)) std::strncpy(name, image_text(text), LEVEL_KIND_NAME_CHARS);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uint32_t flags = std::strstr(name, image_text(LEVEL_KIND_S1_ADDR)) ? KIND_S1 : 0;
  if (std::strstr(name, image_text(LEVEL_KIND_S2_ADDR)) || std::strstr(name, image_text(LEVEL_KIND_S3_ADDR)))
    flags |= KIND_NAMED;
  else if (terrain_resource())
    flags |= KIND_TERRAIN;
  else if (!record || guest_ref<LevelRecord>(record).motion_factor_flag == 0)
    flags |= KIND_CLOSED;
  else
    flags |= KIND_OPEN;
  guest_write<uint32_t>(LEVEL_KIND_CACHE_ADDR, flags);
  return flags;
}

void level_split_fog_setup() {
  if (!current_level() || guest_read<int32_t>(PLAYER_COUNT_ADDR) < 2) return;
  const float end = guest_read<float>(SPLIT_FOG_END_ADDR);
  if (!(F87(end) > F87(K_FLOAT_ZERO()))) return;
  const uint32_t i = static_cast<uint32_t>(current_catalogue_index()) - SPLIT_FOG_FIRST_ENTRY;
  if (i >= SPLIT_FOG_ENTRIES) {
    guest_write<uint32_t>(FOG_STATE_ENABLED_ADDR, 0);
    return;
  }
  const uint32_t selection = guest_read<uint8_t>(SPLIT_FOG_SELECT_ADDR + i);
  const uint32_t target = guest_read<uint32_t>(SPLIT_FOG_CASES_ADDR + 4 * selection);
  for (const FogCase& c : FOG_CASES) {
    if (c.address != target) continue;
    if (!c.colour) {
      guest_write<uint32_t>(FOG_STATE_ENABLED_ADDR, 0);
      return;
    }
    guest_write<uint32_t>(FOG_STATE_COLOUR_ADDR, c.colour);
    guest_write<uint32_t>(FOG_STATE_ENABLED_ADDR, 1);
    guest_write<float>(FOG_STATE_START_ADDR, SPLIT_FOG_START);
    guest_write<float>(FOG_STATE_END_ADDR, end);
    set_fog(SPLIT_FOG_START, end, c.colour);
    return;
  }
  // A word of the image's table that names none of the cases takes the path of an unknown
  // indirect target.
  if (rate_first(level_state().unknown_fog_case, 4))
    log_line("[LEVEL] two-player fog: case word %08X of selection %u is no known case", target, selection);
  guest_call<uint32_t>(target, guest_conv_cdecl);
}
