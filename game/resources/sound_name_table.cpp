// Resource system: sound name tables.
#include "game/resources/sound_name_table.h"

#include <cstring>

#include "game/resources/package_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_text.h"

namespace {

// The preset names of a fresh table, texts of the game data, in index order.
constexpr uint32_t PRESET_NAMES[22] = {0x1A8EBC, 0x1A8EA4, 0x1A8E90, 0x1A8E80, 0x1A8E70, 0x1A8E60,
                                       0x1A8E50, 0x1A8E3C, 0x1A8E30, 0x1A8E24, 0x1A8E18, 0x1A8E08,
                                       LIST_BOX_SOUND_NAME_ADDR, RESULTS_PRESS_SOUND_NAME_ADDR, PANEL_OPEN_SOUND_NAME_ADDR,
                                       0x1A8DF4, 0x1A8DDC, 0x1A8DC8, HUD_SOUND_A_NAME_ADDR, HUD_SOUND_B_NAME_ADDR, 0x1A8DB4, 0x1A8D98};

SoundNameTable& tbl(uint32_t table) { return guest_ref<SoundNameTable>(table); }

}  // namespace

int32_t sfb_find_name(uint32_t table, uint32_t name) {
  for (int32_t i = 0; i < tbl(table).name_count && i < SFB_MAX_NAMES; ++i) {
    const uint32_t stored = tbl(table).text + tbl(table).name_offsets[i];
    if (str_compare_nocase(name, stored) == 0) return i;
  }
  return -1;
}

int32_t sfb_add_name(uint32_t table, uint32_t name, uint32_t handle) {
  const int32_t found = sfb_find_name(table, name);
  if (found >= 0) return found;
  const int32_t index = tbl(table).name_count;
  if (index >= SFB_MAX_NAMES) {
    log_line("[RES] sound name table full: %d names, a new name is not added", index);
    return -1;
  }
  const int32_t len = static_cast<int32_t>(guest_text_length(name, 0xFFFF));
  if (tbl(table).text_used + len + 1 > tbl(table).text_capacity) {
    const int32_t grow = (len + 1 + 127) & ~127;
    const uint32_t fresh = crt_calloc(static_cast<uint32_t>(tbl(table).text_capacity + grow), 1);
    if (fresh == 0) return -1;
    if (tbl(table).text) {
      std::memcpy(g2h(fresh), g2h(tbl(table).text), static_cast<size_t>(tbl(table).text_capacity));
      crt_free(tbl(table).text);
    }
    tbl(table).text = fresh;
    tbl(table).text_capacity += grow;
  }
  tbl(table).name_offsets[index] = static_cast<uint32_t>(tbl(table).text_used);
  tbl(table).name_count = index + 1;
  std::memmove(g2h(tbl(table).text + tbl(table).text_used), g2h(name), static_cast<size_t>(len));
  guest_write<uint8_t>(tbl(table).text + tbl(table).text_used + len, 0);
  tbl(table).text_used += len + 1;
  resource_mark_flag0(handle);
  return index;
}

int32_t sfb_add_resource_name(uint32_t table_handle, uint32_t resource) {
  const uint32_t table = resource_record(table_handle);
  if (table == 0) return -1;
  // (The game then calls the shared routine that does nothing with the table, the resource and
  // the index; it is left out.)
  return sfb_add_name(table, resource_name(resource), table_handle);
}

uint32_t sfb_create(uint32_t handle) {
  const uint32_t table = crt_calloc(1, sizeof(SoundNameTable));
  if (table == 0) return 0;
  for (uint32_t name : PRESET_NAMES) sfb_add_name(table, name, handle);
  return table;
}

void sfb_destroy(uint32_t, uint32_t table) {
  crt_free(tbl(table).text);
  crt_free(table);
}

uint32_t sfb_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t table) {
  crt_free(tbl(table).text);
  tbl(table) = SoundNameTable{};
  uint32_t count = 0, capacity = 0, used = 0;
  if (!package_read_u32(stream, count) || !package_read_u32(stream, capacity) || !package_read_u32(stream, used))
    return 0;
  // The table holds 64 offsets; every name must lie, with its NUL, inside the used text.
  if (count > static_cast<uint32_t>(SFB_MAX_NAMES) || used > capacity) {
    package_damage(stream, "sound name table: %u names, %u of %u text bytes", count, used, capacity);
    return 0;
  }
  if (!package_count_fits(stream, uint64_t{count} * 4 + capacity, 1, "sound name table")) return 0;
  const uint32_t text = capacity ? crt_calloc(capacity, 1) : 0;
  if (capacity && text == 0) return 0;
  stream_read_u32_array(stream, table, count);
  stream_read_bytes(stream, text, capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = tbl(table).name_offsets[i];
    if (offset >= used || guest_read<uint8_t>(text + used - 1) != 0) {
      crt_free(text);
      std::memset(g2h(table), 0, sizeof(SoundNameTable));
      package_damage(stream, "sound name table: name %u at %u outside its %u text bytes", i, offset, used);
      return 0;
    }
  }
  tbl(table).name_count = static_cast<int32_t>(count);
  tbl(table).text = text;
  tbl(table).text_capacity = static_cast<int32_t>(capacity);
  tbl(table).text_used = static_cast<int32_t>(used);
  read_resource_data(stream, handle);
  return package_damaged(stream) ? 0 : 1;
}

uint32_t sfb_memory_size(uint32_t, uint32_t table, uint32_t) {
  return return_zero_callback() + static_cast<uint32_t>(tbl(table).text_capacity) + sizeof(SoundNameTable);
}

void register_sfb_type() {
  register_type_from({SFB_TYPE, SFB_FOLDER_TEXT_ADDR, "sfb", 1, return_one_callback(), 0, guest_addr::sfb_create,
                      guest_addr::sfb_destroy, guest_addr::return_third_arg_callback, guest_addr::sfb_load, 0,
                      guest_addr::return_one_callback, guest_addr::return_zero_callback, 0, guest_addr::sfb_memory_size,
                      16});
}
