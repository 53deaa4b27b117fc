// Loading screen pictures and entry table
// The pictures the loading and results screens show for the played catalogue entry: the
// full-screen backdrop of its group and the title sheet its 28-pixel strip is cut from, with the
// per-entry record that holds the entry's texts and picture choices. Every picture is a txr
// resource loaded by name; each call hands the caller one reference.
//
// The image picks the names through two tables of case routines (at 0x340C4 and 0x3417C) whose
// case addresses are not known here but one: the title sheets' last case, a second entry of its
// own that loads the seventh sheet. The cases are taken in the order of their names (group 1 the
// first backdrop, sheet kind 0 the first sheet, kind 6 that last case).
#include <iterator>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/resources/package_records.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"

namespace {

constexpr uint32_t TEXTURE_TYPE = 1;
constexpr uint32_t NO_SHEET_KIND = 7, LAST_SHEET_KIND = 6;
// Kinds from NO_SHEET_KIND up load nothing: the bound is the end of the name table.
static_assert(std::size(TITLE_SHEET_NAME_ADDRS) == NO_SHEET_KIND && LAST_SHEET_KIND + 1 == NO_SHEET_KIND);

}  // namespace

EntryScreenRecord entry_screen_record(int32_t entry) {
  if (entry < 0 || entry >= CATALOGUE_ENTRY_COUNT) return EntryScreenRecord{0, 0, 0, 0, -1};
  return guest_read<EntryScreenRecord>(ENTRY_SCREEN_RECORDS_ADDR + sizeof(EntryScreenRecord) * static_cast<uint32_t>(entry));
}

uint32_t group_backdrop_texture(int32_t group) {
  const uint32_t g = static_cast<uint32_t>(group) - 1;
  const uint32_t name = g < 6 ? BACKDROP_NAME_ADDRS[g] : BACKDROP_FALLBACK_NAME_ADDR;
  return find_or_load_resource(TEXTURE_TYPE, name);
}

int32_t entry_title_row(int32_t entry) { return entry_screen_record(entry).row; }

uint32_t entry_title_sheet(int32_t entry) {
  const uint32_t kind = static_cast<uint32_t>(entry_screen_record(entry).sheet_kind);
  if (kind >= NO_SHEET_KIND) return 0;
  if (kind == LAST_SHEET_KIND) return entry_title_sheet_last();
  return find_or_load_resource(TEXTURE_TYPE, TITLE_SHEET_NAME_ADDRS[kind]);
}

uint32_t entry_title_sheet_last() { return find_or_load_resource(TEXTURE_TYPE, TITLE_SHEET_NAME_ADDRS[LAST_SHEET_KIND]); }
