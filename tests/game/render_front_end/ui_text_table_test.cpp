// The UI text table at start-up: its file name from the language index, an empty table of that
// name (made current) when the file is missing, loaded once, and released at shut-down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/render_front_end/ui_text_table.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace {

class TextTable : public res_test::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    res_test::install_resource_type_extras();
    register_table_type();
    const char base[] = "uitext";
    std::memcpy(g2h(TEXT_TABLE_BASE_NAME_ADDR), base, sizeof base);
    guest_write<uint32_t>(TEXT_TABLE_HANDLE_ADDR, 0);
  }
  static std::string name_at(uint32_t text) { return reinterpret_cast<const char*>(g2h(text)); }
};

TEST_F(TextTable, AMissingFileGivesAnEmptyTableOfItsNameMadeCurrentOnce) {
  // A language index outside the six formatting steps names the base file.
  for (int32_t language : {0, 7, -3}) {
    guest_write<int32_t>(UI_LANGUAGE_INDEX_ADDR, language);
    EXPECT_EQ(name_at(text_table_file_name()), "uitext") << language;
  }
  ASSERT_EQ(load_text_table(), 1u);
  const uint32_t table = text_table_handle();
  ASSERT_NE(table, 0u);
  EXPECT_EQ(name_at(resource_name(table)), "uitext");
  EXPECT_EQ(ui_text(0), 0u);  // an empty table: no texts
  // The new texts go to the current table, which is this one.
  EXPECT_GE(table_add_entry(table, text("k"), text("Yes")), 0);
  EXPECT_EQ(name_at(current_table_entry(0)), "Yes");
  EXPECT_EQ(name_at(ui_text(0)), "Yes");
  // A second load keeps the table.
  ASSERT_EQ(load_text_table(), 1u);
  EXPECT_EQ(text_table_handle(), table);
  release_text_table();
  EXPECT_EQ(live(TABLE_TYPE), 0);
}

// Languages 1 to 6 run the formatting step their entry of the step table names; each step
// formats the base name with its own one of the six formats (the first step takes the last).
// The step table is filled out of order so that a language reading another entry shows.
TEST_F(TextTable, EachLanguageFormatsTheBaseNameThroughItsStep) {
  for (uint32_t k = 0; k < TEXT_TABLE_LANGUAGES; ++k) {
    const std::string format = "%s_f" + std::to_string(k);
    std::memcpy(g2h(TEXT_TABLE_FORMATS_ADDR + 8 * k), format.c_str(), format.size() + 1);
  }
  struct Case {
    int32_t language;
    uint32_t step;
    const char* name;
  };
  const Case cases[] = {
      {1, 0x247AA, "uitext_f1"}, {2, 0x24736, "uitext_f5"}, {3, 0x247C7, "uitext_f0"},
      {4, 0x24770, "uitext_f3"}, {5, 0x2478D, "uitext_f2"}, {6, 0x24753, "uitext_f4"},
  };
  for (const Case& c : cases) guest_write<uint32_t>(TEXT_TABLE_STEP_TABLE_ADDR + 4 * (c.language - 1), c.step);
  for (const Case& c : cases) {
    guest_write<int32_t>(UI_LANGUAGE_INDEX_ADDR, c.language);
    EXPECT_EQ(text_table_file_name(), TEXT_TABLE_NAME_BUFFER_ADDR) << c.language;
    EXPECT_EQ(name_at(TEXT_TABLE_NAME_BUFFER_ADDR), c.name) << c.language;
  }
  // The table made for a missing file takes the formatted name.
  guest_write<int32_t>(UI_LANGUAGE_INDEX_ADDR, 4);
  ASSERT_EQ(load_text_table(), 1u);
  EXPECT_EQ(name_at(resource_name(text_table_handle())), "uitext_f3");
  release_text_table();
}

}  // namespace
