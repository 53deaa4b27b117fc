// UI text table
// The language-dependent table of every text the screens show: its file name built from the
// language index (through the image's table of six formatting steps), loaded once at start-up and
// made current, an empty table of the same name when the file is missing, and released at
// shut-down.
#include <cstring>

#include "game/render_front_end/ui_text_table.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_format.h"

namespace {

// The formatting steps of the image's step table, in the order of their formats (the first step
// takes the last of the six formats).
constexpr uint32_t STEP_CASES[TEXT_TABLE_LANGUAGES] = {0x24736, 0x24753, 0x24770, 0x2478D, 0x247AA, 0x247C7};

uint32_t& table_handle_word() { return guest_ref<uint32_t>(TEXT_TABLE_HANDLE_ADDR); }

// sprintf(buffer, format, base name), bounded by the buffer.
void format_name(uint32_t format) {
  GuestStackFrame frame;
  const uint32_t args = frame.alloc(4);
  if (!args) return;
  guest_write<uint32_t>(args, TEXT_TABLE_BASE_NAME_ADDR);
  crt_format_bounded(TEXT_TABLE_NAME_BUFFER_ADDR, TEXT_TABLE_NAME_BYTES, format, args);
}

}  // namespace

uint32_t text_table_file_name() {
  const int32_t language = guest_read<int32_t>(UI_LANGUAGE_INDEX_ADDR);
  const uint32_t step = static_cast<uint32_t>(language) - 1;
  if (step > TEXT_TABLE_LANGUAGES - 1) {
    for (uint32_t i = 0; i < 3; ++i)
      guest_write<uint32_t>(TEXT_TABLE_NAME_BUFFER_ADDR + 4 * i, guest_read<uint32_t>(TEXT_TABLE_BASE_NAME_ADDR + 4 * i));
    return TEXT_TABLE_NAME_BUFFER_ADDR;
  }
  const uint32_t target = guest_read<uint32_t>(TEXT_TABLE_STEP_TABLE_ADDR + 4 * step);
  for (uint32_t i = 0; i < TEXT_TABLE_LANGUAGES; ++i) {
    if (target != STEP_CASES[i]) continue;
    format_name(TEXT_TABLE_FORMATS_ADDR + 8 * (TEXT_TABLE_LANGUAGES - 1 - i));
    return TEXT_TABLE_NAME_BUFFER_ADDR;
  }
  return guest_call<uint32_t>(target, guest_conv_cdecl);
}

uint32_t load_text_table() {
  if (table_handle_word()) return 1;
  table_handle_word() = find_or_load_resource(TEXT_TABLE_TYPE, text_table_file_name());
  if (!table_handle_word()) {
    table_handle_word() = alloc_resource_slot(TEXT_TABLE_TYPE);
    if (!table_handle_word()) return 0;
    set_resource_name(table_handle_word(), text_table_file_name());
  }
  set_current_table(table_handle_word());
  return 1;
}

void release_text_table() { release_resource(table_handle_word()); }

uint32_t text_table_handle() { return table_handle_word(); }

uint32_t ui_text(uint32_t id) { return table_resource_entry(text_table_handle(), id); }
