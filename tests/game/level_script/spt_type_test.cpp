// The spt resource type: a package record whose body is the level's unit data, loaded through
// the resource system, fills the unit actions, groups, definition templates and unit templates
// in one go; its release through the gameplay services drops the resource and its handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/entity_base/unit_template.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/render_front_end/sky.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/unit_data_writer.h"

namespace {

using namespace entity_test;

class SptType : public EntityTest {
 protected:
  uint32_t text(const char* s) {
    const uint32_t at = crt_calloc(1, static_cast<uint32_t>(std::strlen(s) + 1));
    std::memcpy(g2h(at), s, std::strlen(s) + 1);
    return at;
  }
  // Loads the one record of `bytes` as the file D:/gameplay; the resource handle (0: refused),
  // with the stream checked to have been read to its end either way.
  uint32_t load_file(const std::vector<uint8_t>& bytes) {
    res_test::put_file("D:/gameplay", bytes);
    const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
    EXPECT_EQ(stream_open_read(stream, text("D:/gameplay")), 1u);
    const uint32_t handle = load_resource(stream);
    EXPECT_EQ(stream_remaining(stream), 0u);
    stream_free_object_list(stream);
    stream_close(stream);
    return handle;
  }
};

// Both types register the descriptor the resource system keeps: their index, folder text, tag,
// accepted record version 0, flags 1, the shared one-word payload routines, their own link and
// load routines, the shared no-instance, no-timer and size routines, and their first slot count.
TEST_F(SptType, BothTypesRegisterTheirDescriptor) {
  struct Want {
    void (*reg)();
    uint32_t type;
    const char* folder;
    const char* tag;
    uint32_t visit, load;
    int32_t slots;
  };
  const Want wants[] = {
      {&register_spt_type, 34, "spt", "spt", guest_addr::return_third_arg_callback, spt_load_record_routine_word(), 4},
      {&register_cmp_type, 33, "cmp", "cmp", cmp_link_routine_word(), cmp_load_record_routine_word(), 64},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.type);
    w.reg();
    const uint32_t e = resource_type_entry(w.type);
    ASSERT_NE(e, 0u);
    const ResourceTypeEntry& entry = guest_ref<ResourceTypeEntry>(e);
    const ResourceTypeDescriptor& d = entry.desc;
    EXPECT_EQ(d.type_index, w.type);
    EXPECT_STREQ(d.folder, w.folder);
    // The text and its terminator only: the rest of the field stays 0.
    for (size_t i = std::strlen(w.folder); i < sizeof d.folder; ++i) EXPECT_EQ(d.folder[i], 0) << i;
    EXPECT_EQ(std::string(d.tag, 4), std::string(w.tag, 4));
    EXPECT_EQ(d.record_version, 0u);
    EXPECT_EQ(d.data_version, 0u);
    EXPECT_EQ(d.type_flags, 1u);
    EXPECT_EQ(d.create, word_payload_create_routine_word());
    EXPECT_EQ(d.destroy, word_payload_destroy_routine_word());
    EXPECT_EQ(d.visit, w.visit);
    EXPECT_EQ(d.load, w.load);
    EXPECT_EQ(d.reload, 0u);
    EXPECT_EQ(d.read_data, 0u);
    EXPECT_EQ(d.instantiate, guest_addr::return_zero_callback);
    EXPECT_EQ(d.timed_update, guest_addr::return_zero_callback);
    EXPECT_EQ(d.memory_size, guest_addr::music_shared_callback);
    EXPECT_EQ(entry.capacity, w.slots);
  }
}

TEST_F(SptType, LoadingTheRecordRunsTheFourReadersInOrder) {
  register_spt_type();
  // A record of a version the type does not accept is skipped whole: no reader runs.
  UnitDataWriter newer;
  const size_t n = newer.begin_record(SPT_TYPE, "gameplay", 1);
  newer.action(4, "Attack", 3, 12);
  newer.commit_action();
  newer.end_actions();
  newer.end_record(n);
  EXPECT_EQ(load_file(newer.data()), 0u);
  EXPECT_EQ(guest_read<int32_t>(UNIT_ACTION_COUNT_ADDR), 0);

  UnitDataWriter w;
  const size_t r = w.begin_record(SPT_TYPE, "gameplay", 0);
  w.action(4, "Attack", 3, 12);
  w.commit_action();
  w.end_actions();
  w.begin_groups();
  w.group(7, "assault");
  w.member("attack");
  w.commit_group();
  w.end_groups();
  w.begin_definitions();
  w.definition(1, 2, "raider");
  w.kind_group(1, "ASSAULT");
  w.commit_definition();
  w.end_definitions();
  UnitDataWriter::UnitValues v;
  v.kind = 2;
  w.unit_template(2, "trooper", v);
  w.end_templates();
  w.end_record(r);
  const uint32_t handle = load_file(w.data());
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(guest_read<uint32_t>(resource_payload(handle)), 0u);  // the payload word, unused

  ASSERT_EQ(guest_read<int32_t>(UNIT_ACTION_COUNT_ADDR), 1);
  EXPECT_EQ(unit_action(0).kind, 4u);
  ASSERT_EQ(guest_read<int32_t>(UNIT_ACTION_GROUP_COUNT_ADDR), 1);
  EXPECT_EQ(unit_action_group(0).members[0], h2g(&unit_action(0)));
  ASSERT_EQ(guest_read<int32_t>(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 1);
  EXPECT_EQ(actor_def_template(0).groups[1], h2g(&unit_action_group(0)));
  const UnitTemplate& t = guest_ref<UnitTemplate>(unit_template_table());
  EXPECT_STREQ(t.name, "trooper");
  EXPECT_EQ(t.unit.kind, 2);

  // The gameplay services hold it; releasing their definitions lets it go.
  guest_write<uint32_t>(LEVEL_DATA_RESOURCE_ADDR, handle);
  spt_release_definitions();
  EXPECT_EQ(guest_read<uint32_t>(LEVEL_DATA_RESOURCE_ADDR), 0u);
  spt_release_definitions();  // nothing held: nothing done
}

}  // namespace
