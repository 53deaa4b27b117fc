// Unit templates: the level data's template list read into the table in list order (versions,
// absent records, defaults and the values stored otherwise than read), a full table, a cut list,
// and a template applied to a unit record and its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/unit_template.h"
#include "game/object_framework/entity_base.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/unit_data_writer.h"

namespace {

using namespace entity_test;
using Values = UnitDataWriter::UnitValues;

class UnitTemplates : public EntityTest {
 protected:
  UnitTemplate& at(uint32_t n) { return guest_ref<UnitTemplate>(unit_template_table() + n * sizeof(UnitTemplate)); }
  // Reads the list; returns the bytes it left unread.
  uint32_t read(const UnitDataWriter& w) {
    const uint32_t stream = make_memory_stream(w.data());
    read_unit_records(stream);
    const uint32_t left = stream_remaining(stream);
    free_memory_stream(stream);
    return left;
  }
};

// After the state's reset (which each new window runs) the template table is made afresh on the
// guest heap: a block of its own aligned for its records, every template free.
TEST_F(UnitTemplates, AfterTheResetTheTableIsMadeAfreshOnTheHeap) {
  const uint32_t old = unit_template_table();
  entity_base_state_reset();  // what a new window runs
  const uint32_t table = unit_template_table();
  EXPECT_NE(table, old);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(table % 8, 0u) << std::hex << table;
  EXPECT_EQ(unit_template_table(), table);
  // Templates in use, named, are freed and left with an empty name.
  for (uint32_t n : {0u, 7u, UNIT_TEMPLATES - 1}) {
    std::snprintf(at(n).name, sizeof at(n).name, "GUARD%u", n);
    at(n).own_index = static_cast<int32_t>(n);
  }
  // The reset keeps to the table: the bytes of a record's size after it stay as they were.
  const uint32_t after = table + UNIT_TEMPLATES * sizeof(UnitTemplate);
  std::vector<uint8_t> saved(sizeof(UnitTemplate));
  std::memcpy(saved.data(), g2h(after), saved.size());
  std::memset(g2h(after), 0xA5, saved.size());
  unit_template_table_reset();
  for (uint32_t n = 0; n < UNIT_TEMPLATES; ++n) {
    EXPECT_EQ(at(n).own_index, -1) << n;
    EXPECT_EQ(at(n).name[0], 0) << n;
  }
  const auto* past = static_cast<const uint8_t*>(g2h(after));
  EXPECT_EQ(std::count(past, past + saved.size(), uint8_t{0xA5}), static_cast<ptrdiff_t>(saved.size()));
  std::memcpy(g2h(after), saved.data(), saved.size());
}

TEST_F(UnitTemplates, TheListFillsTheTableInOrderWithTheValuesAsStored) {
  Values a;
  a.values = 4;
  a.kind_index = 3;  // read but not kept: the index follows the kind
  a.kind = 2;
  a.rank = 7;
  a.radius = 30;
  a.side = 2;  // stored as -1
  a.range = 0;  // stored as 1000
  a.route_step = 1;
  a.group_value = 12.5f;
  a.formation = 5;
  a.word_2a0 = 99;
  Values b = a;
  b.side = 1;
  b.range = 250;
  b.route_step = 0;
  b.command_set = 2;
  UnitDataWriter w;
  w.unit_template(1, "scout", a);  // version 1: no field 19
  w.unit_template(2, "tank", b);
  w.absent_template("empty");
  w.end_templates();
  w.u32(0xABCD);  // after the end tag: not read
  EXPECT_EQ(read(w), 4u);
  EXPECT_STREQ(at(0).name, "scout");
  EXPECT_EQ(at(0).own_index, 0);
  const ActorInfoRecord& s = at(0).unit;
  EXPECT_EQ(s.definition_template, 4);
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.kind_index, 1);  // derived from kind 2
  EXPECT_EQ(s.rank, 7);
  EXPECT_EQ(s.radius, 30);
  EXPECT_EQ(s.side, -1);
  EXPECT_EQ(s.range, 1000);
  EXPECT_EQ(s.flags & 0x8u, 0x8u);
  EXPECT_EQ(s.flags & 0x2u, 0u);
  EXPECT_EQ(s.group_value, 12.5f);
  EXPECT_EQ(s.formation_kind, 5);
  EXPECT_EQ(s.template_word_2a0, 0u);  // version 1 has no field 19
  const ActorInfoRecord& t = at(1).unit;
  EXPECT_STREQ(at(1).name, "tank");
  EXPECT_EQ(t.side, 1);
  EXPECT_EQ(t.range, 250);
  EXPECT_EQ(t.flags & 0x8u, 0u);
  EXPECT_EQ(t.command_set, 2);
  EXPECT_EQ(t.template_word_2a0, 99u);
  // An absent record still takes an entry: its name and a fresh record's values (kind 3).
  EXPECT_STREQ(at(2).name, "empty");
  EXPECT_EQ(at(2).own_index, 2);
  EXPECT_EQ(at(2).unit.kind, 3);
  EXPECT_EQ(at(3).own_index, -1);
}

// A read with its flag set, or into no template, takes nothing from the stream and leaves the
// template as it is; without the flag the same record is read.
TEST_F(UnitTemplates, AReadWithItsFlagSetReadsNothing) {
  Values v;
  v.rank = 6;
  UnitDataWriter w;
  w.unit_template(2, "tank", v);
  const uint32_t stream = make_memory_stream(w.data());
  uint32_t tag = 0;
  ASSERT_TRUE(stream_take_u32(stream, tag));
  const uint32_t left = stream_remaining(stream);
  const uint32_t buffer = crt_calloc(1, sizeof(UnitTemplate));
  std::memset(g2h(buffer), 0xA5, sizeof(UnitTemplate));
  unit_template_read(buffer, 1, stream);
  unit_template_read(0, 0, stream);
  EXPECT_EQ(stream_remaining(stream), left);
  const auto* b = static_cast<const uint8_t*>(g2h(buffer));
  EXPECT_EQ(std::count(b, b + sizeof(UnitTemplate), uint8_t{0xA5}), static_cast<ptrdiff_t>(sizeof(UnitTemplate)));
  unit_template_read(buffer, 0, stream);
  EXPECT_EQ(stream_remaining(stream), 0u);
  EXPECT_STREQ(guest_ref<UnitTemplate>(buffer).name, "tank");
  EXPECT_EQ(guest_ref<UnitTemplate>(buffer).unit.rank, 6);
  crt_free(buffer);
  free_memory_stream(stream);
}

TEST_F(UnitTemplates, AFullTableDropsTheSurplusAndACutListEndsWhereTheStreamDoes) {
  UnitDataWriter w;
  Values v;
  for (int i = 0; i < 201; ++i) w.absent_template("t" + std::to_string(i));
  v.kind = 4;
  w.unit_template(2, "after", v);  // read after the dropped one, dropped too
  w.end_templates();
  LogCapture log;
  EXPECT_EQ(read(w), 0u);
  EXPECT_STREQ(at(199).name, "t199");
  EXPECT_EQ(log.count("the table is full"), 2u);
  // Storing into the full table finds no free entry, even where the word past the table's last
  // entry reads as a free entry's index: nothing is stored.
  const std::vector<uint8_t> past(g2h(h2g(&at(200))), g2h(h2g(&at(200))) + sizeof(UnitTemplate));
  at(200).own_index = -1;
  const std::vector<uint8_t> before(g2h(h2g(&at(199))), g2h(h2g(&at(199))) + 2 * sizeof(UnitTemplate));
  EXPECT_EQ(unit_template_store(h2g(&at(0))), 0u);
  EXPECT_EQ(std::memcmp(before.data(), &at(199), before.size()), 0);
  std::memcpy(&at(200), past.data(), past.size());
  // Without its end tag the list ends with the stream, keeping what it read; a name cut short
  // keeps the bytes the stream held.
  UnitDataWriter cut;
  cut.unit_template(2, "first", v);
  cut.words({1, 2});
  cut.bytes("sec", 3);
  read(cut);
  EXPECT_STREQ(at(0).name, "first");
  EXPECT_EQ(at(0).unit.kind, 4);
  EXPECT_STREQ(at(1).name, "sec");
  EXPECT_EQ(at(2).own_index, -1);
  EXPECT_EQ(log.count("the stream ends before the list's end tag"), 1u);
  // A record cut after its values word keeps the defaults of the fields it lacks: rank 0, command
  // set 1, and range 0, which is stored as the default range 1000.
  UnitDataWriter values_only;
  values_only.words({1, 2});
  values_only.text("cut", 256);
  values_only.words({1, 4});
  read(values_only);
  EXPECT_EQ(at(0).unit.definition_template, 4);
  EXPECT_EQ(at(0).unit.rank, 0);
  EXPECT_EQ(at(0).unit.command_set, 1);
  EXPECT_EQ(at(0).unit.range, 1000);
  EXPECT_EQ(at(0).unit.kind, 0);
  EXPECT_EQ(at(0).unit.radius, 0);
  EXPECT_EQ(at(0).unit.routine_set, 0);
  EXPECT_EQ(at(0).unit.template_word_29c, 0u);
  EXPECT_EQ(at(0).unit.formation_kind, 0);
  EXPECT_EQ(at(0).unit.template_word_2a0, 0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(at(0).unit.margin_bound), 0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(at(0).unit.group_value), 0u);
  EXPECT_EQ(at(0).unit.unit_word_30, 0u);
  EXPECT_EQ(at(0).unit.kind_index, 0);
  EXPECT_EQ(at(0).unit.flags & 0x8u, 0u);  // no route step
}

TEST_F(UnitTemplates, ACopyTakesNameIndexAndRecordAndAMissingEndChangesNothing) {
  UnitDataWriter w;
  Values v;
  v.kind = 6;
  w.unit_template(2, "source", v);
  w.end_templates();
  read(w);
  const uint32_t from = h2g(&at(0)), to = h2g(&at(1));
  unit_template_copy(to, from);
  EXPECT_STREQ(at(1).name, "source");
  EXPECT_EQ(at(1).own_index, 0);
  EXPECT_EQ(at(1).unit.kind, 6);
  at(1).unit.kind = 2;
  unit_template_copy(to, 0);
  unit_template_copy(0, from);
  EXPECT_EQ(at(1).unit.kind, 2);
  EXPECT_STREQ(at(1).name, "source");
  // A name filling the field is copied whole; one that runs past it (no NUL) is cut to fit.
  std::memset(at(0).name, 'n', sizeof at(0).name);
  at(0).name[sizeof at(0).name - 1] = 0;
  unit_template_copy(to, from);
  EXPECT_EQ(std::string(at(1).name), std::string(sizeof at(0).name - 1, 'n'));
  at(0).name[sizeof at(0).name - 1] = 'x';
  std::memset(at(1).name, 'y', sizeof at(1).name);
  unit_template_copy(to, from);
  EXPECT_EQ(std::string(at(1).name), std::string(sizeof at(0).name - 1, 'n'));
  // Storing no template takes no slot.
  EXPECT_EQ(unit_template_store(0), 0u);
  EXPECT_EQ(at(2).own_index, -1);
  // Storing one takes the first free entry under that entry's own index, and answers 1.
  EXPECT_EQ(unit_template_store(from), 1u);
  EXPECT_EQ(at(2).own_index, 2);
  EXPECT_EQ(at(2).unit.kind, 6);
}

TEST_F(UnitTemplates, ApplyingATemplateGivesTheRecordItsValuesAndTheOwnerItsSide) {
  UnitDataWriter w;
  Values v;
  v.kind = 5;
  v.side = 2;
  v.rank = 9;
  v.command_set = 2;
  v.route_step = 1;
  v.formation = 3;
  w.unit_template(2, "u", v);
  w.end_templates();
  read(w);
  const uint32_t e = spawn({.side = 1});
  const uint32_t record = unit(e);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  const int32_t own_set = r.command_set;
  const uint32_t own_flags = r.flags;
  EXPECT_EQ(apply_unit_template(record, 200), 0u);
  EXPECT_EQ(apply_unit_template(record, 1), 0u);  // a free entry
  EXPECT_EQ(apply_unit_template(0, 0), 0u);
  EXPECT_EQ(r.template_index, -1);
  ASSERT_EQ(apply_unit_template(record, 0), 1u);
  EXPECT_EQ(r.kind, 5);
  EXPECT_EQ(r.rank, 9);
  EXPECT_EQ(r.side, -1);
  EXPECT_EQ(r.formation_kind, 3);
  EXPECT_EQ(r.template_index, 0);
  EXPECT_EQ(body(e).side, -1);
  EXPECT_EQ(r.command_set, own_set);  // not applied
  EXPECT_EQ(r.flags, own_flags);
  // An owner that no longer resolves: nothing changes.
  r.kind = 1;
  destroy_object(e);
  EXPECT_EQ(apply_unit_template(record, 0), 0u);
  EXPECT_EQ(r.kind, 1);
}

}  // namespace
