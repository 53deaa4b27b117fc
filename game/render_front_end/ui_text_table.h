// The UI text table: the language-dependent table of every text the screens, the views and the
// level script show (an indexed table resource), loaded once at start-up and made current.
#pragma once
#include <cstdint>

#include "game/render_front_end/render_front_end_routines.h"

constexpr uint32_t TEXT_TABLE_NAME_BUFFER_ADDR = 0x001E6298;  // 64 bytes, rebuilt by every call
constexpr uint32_t UI_LANGUAGE_INDEX_ADDR = 0x001E62D8;       // image data nothing writes
constexpr uint32_t TEXT_TABLE_HANDLE_ADDR = 0x001E62DC;
constexpr uint32_t TEXT_TABLE_BASE_NAME_ADDR = 0x0018F584;    // 12 bytes with the terminator
constexpr uint32_t TEXT_TABLE_FORMATS_ADDR = 0x0018F554;      // six formats, 8 bytes apart
constexpr uint32_t TEXT_TABLE_STEP_TABLE_ADDR = 0x0002480C;   // six case addresses, language - 1
constexpr uint32_t TEXT_TABLE_NAME_BYTES = 64;
constexpr uint32_t TEXT_TABLE_LANGUAGES = 6;
constexpr uint32_t TEXT_TABLE_TYPE = 18;

uint32_t text_table_file_name();
uint32_t load_text_table();
void release_text_table();
uint32_t text_table_handle();
// The text of entry `id` of the UI text table (0 when it has none).
uint32_t ui_text(uint32_t id);
