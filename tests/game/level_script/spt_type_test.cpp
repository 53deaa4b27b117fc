// The spt resource type: a package record whose body is the level's unit data, loaded through
// the resource system, fills the unit actions, groups, definition templates and unit templates
// in one go; its release through the gameplay services drops the resource and its handle.
#include <gtest/gtest.h>

#include <cstring>

#include "game/entity_base/unit_template.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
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
};

TEST_F(SptType, LoadingTheRecordRunsTheFourReadersInOrder) {
  register_spt_type();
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
  res_test::put_file("D:/gameplay", w.data());
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  ASSERT_EQ(stream_open_read(stream, text("D:/gameplay")), 1u);
  const uint32_t handle = load_resource(stream);
  EXPECT_EQ(stream_remaining(stream), 0u);
  stream_free_object_list(stream);
  stream_close(stream);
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
