// Level action groups and definition templates
//
// The second and third blocks of the level data: up to 30 named action groups, each listing up to
// 30 unit actions by name, and up to 100 definition templates, each giving a kind, an order code,
// a name and per kind the action group (by name) a unit of that kind works through. Names are
// resolved when their tag is read, so a group lists only actions read before it and a template
// only groups committed before it.
#include <atomic>
#include <cstring>

#include "game/gameplay_services/level_data_reader.h"
#include "game/gameplay_services/unit_definitions.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

enum : uint32_t { GROUPS_START = 300, GROUPS_END, GROUP_BEGIN, GROUP_COMMIT, GROUP_MEMBER, GROUP_NAME, GROUP_ID };
enum : uint32_t {
  DEFS_START = 401,
  DEFS_END,
  DEF_BEGIN,
  DEF_COMMIT,
  DEF_KIND,
  DEF_ORDER,
  DEF_NAME,
  DEF_GROUP,
  DEF_SLOT
};

int32_t& group_count() { return guest_ref<int32_t>(UNIT_ACTION_GROUP_COUNT_ADDR); }
int32_t& template_count() { return guest_ref<int32_t>(ACTOR_DEF_TEMPLATE_COUNT_ADDR); }

// Skips to the block's start tag; false when the block ends first (or the stream does). The
// definition block tests its very first value for the start tag only.
bool find_start(LevelDataReader& in, uint32_t start, uint32_t end, bool first_may_end) {
  uint32_t tag = 0;
  for (bool first = true;; first = false) {
    if (!in.word(tag)) return false;
    if (tag == start) return true;
    if (tag == end && (first_may_end || !first)) return false;
  }
}

// Reads `n` bytes of a name into a local buffer with room for its NUL; 0 when the stream is short.
uint32_t read_name(LevelDataReader& in, GuestStackFrame& frame, uint32_t n) {
  const uint32_t text = frame.alloc(n + 1);
  return text && in.bytes(text, n) ? text : 0;
}

}  // namespace

UnitActionGroup& unit_action_group(uint32_t index) {
  return guest_ref<UnitActionGroup>(UNIT_ACTION_GROUP_TABLE_ADDR + index * sizeof(UnitActionGroup));
}

void reset_group_table() {
  for (uint32_t i = 0; i < UNIT_ACTION_GROUPS; ++i) {
    UnitActionGroup& g = unit_action_group(i);
    g.id = -1;
    g.name[0] = 0;
    unit_action_group_clear(h2g(&g));
  }
}

void unit_action_group_clear(uint32_t group) {
  if (!group) return;
  UnitActionGroup& g = guest_ref<UnitActionGroup>(group);
  std::memset(g.members, 0, sizeof g.members);
  g.current_member = g.member_count = 0;
}

int32_t find_unit_action_group(uint32_t name) {
  return find_by_name(UNIT_ACTION_GROUP_TABLE_ADDR, sizeof(UnitActionGroup), offsetof(UnitActionGroup, name),
                      sizeof(UnitActionGroup::name), group_count(), UNIT_ACTION_GROUPS, name);
}

uint32_t unit_action_group_add(uint32_t group, uint32_t action) {
  UnitActionGroup& g = guest_ref<UnitActionGroup>(group);
  if (g.member_count >= static_cast<int32_t>(UNIT_ACTION_GROUP_MEMBERS) || g.member_count < 0) return 0;
  g.members[g.member_count] = action;
  std::atomic_ref<int32_t>(g.member_count).fetch_add(1);
  return 1;
}

uint32_t unit_action_group_member_at(uint32_t group, int32_t index) {
  if (!group || index < 0 || index >= static_cast<int32_t>(UNIT_ACTION_GROUP_MEMBERS)) return 0;
  UnitActionGroup& g = guest_ref<UnitActionGroup>(group);
  if (index >= g.member_count) return 0;
  g.current_member = index;
  return g.members[index];
}

void load_group_records(uint32_t stream) {
  reset_group_table();
  group_count() = 0;
  if (!stream) return;
  LevelDataReader in(stream, "action groups");
  if (!find_start(in, GROUPS_START, GROUPS_END, true)) return;
  bool valid = false;
  for (uint32_t tag = 0;;) {
    if (!in.word(tag) || tag == GROUPS_END) return;
    UnitActionGroup& g = unit_action_group(static_cast<uint32_t>(group_count()));
    GuestStackFrame frame;
    switch (tag) {
      case GROUP_BEGIN: valid = false; break;
      case GROUP_ID:
        if (!in.word(reinterpret_cast<uint32_t&>(g.id))) return;
        break;
      case GROUP_NAME:
        if (!in.bytes(h2g(g.name), LEVEL_DATA_NAME_BYTES)) return;
        g.name[LEVEL_DATA_NAME_BYTES] = 0;  // a name that fills its 50 bytes ends there
        valid = true;
        break;
      case GROUP_MEMBER: {
        const uint32_t name = read_name(in, frame, UNIT_ACTION_NAME_BYTES);
        if (!name) return;
        const int32_t found = find_unit_action(name);
        if (found >= 0) unit_action_group_add(h2g(&g), h2g(&unit_action(static_cast<uint32_t>(found))));
        break;
      }
      case GROUP_COMMIT:
        if (!valid) break;
        std::atomic_ref<int32_t>(group_count()).fetch_add(1);
        // The table holds 30 groups: a 31st would be built past its end.
        if (group_count() >= static_cast<int32_t>(UNIT_ACTION_GROUPS)) {
          in.refuse("the action group table is full: the block ends", UNIT_ACTION_GROUPS);
          return;
        }
        break;
      default: break;
    }
  }
}

void read_group_records(uint32_t stream) {
  for (uint32_t i = 0; i < ACTOR_DEF_TEMPLATES; ++i) {
    ActorDefinition& d = actor_def_template(i);
    d.kind = d.requested_kind = d.order_code = d.previous_kind = 0;
    d.template_index = -1;
    d.name[0] = 0;
    d.in_use = 0;
    std::memset(d.groups, 0, sizeof d.groups);
    if (d.current_group) unit_action_group_clear(d.current_group);
    d.current_group = 0;
  }
  template_count() = 0;
  if (!stream) return;
  LevelDataReader in(stream, "unit definitions");
  if (!find_start(in, DEFS_START, DEFS_END, false)) return;
  bool valid = false;
  int32_t slot = 0;
  for (uint32_t tag = 0;;) {
    if (!in.word(tag) || tag == DEFS_END) return;
    ActorDefinition& d = actor_def_template(static_cast<uint32_t>(template_count()));
    GuestStackFrame frame;
    switch (tag) {
      case DEF_BEGIN:
        valid = false;
        slot = -1;
        break;
      case DEF_KIND:
        if (!in.word(d.kind)) return;
        break;
      case DEF_ORDER:
        if (!in.word(d.order_code)) return;
        break;
      case DEF_NAME:
        if (!in.bytes(h2g(d.name), ACTOR_DEF_NAME_BYTES)) return;
        d.name[ACTOR_DEF_NAME_BYTES - 1] = 0;  // a name that fills the field would run into the groups
        break;
      case DEF_SLOT: {
        uint32_t v = 0;
        if (!in.word(v)) return;
        slot = static_cast<int32_t>(v);
        break;
      }
      case DEF_GROUP: {
        const uint32_t name = read_name(in, frame, LEVEL_DATA_NAME_BYTES);
        if (!name) return;
        const int32_t found = find_unit_action_group(name);
        if (found < 0 || slot < 0) break;
        // Slots past the fourteen kinds would land in the entry's own words: such a tag is ignored.
        if (slot >= static_cast<int32_t>(ACTOR_DEF_KINDS)) {
          in.refuse("a group slot beyond the fourteen kinds is ignored", static_cast<uint32_t>(slot));
          break;
        }
        d.groups[slot] = h2g(&unit_action_group(static_cast<uint32_t>(found)));
        valid = true;
        break;
      }
      case DEF_COMMIT:
        if (!valid) break;
        d.template_index = template_count();
        template_count() += 1;
        if (template_count() >= static_cast<int32_t>(ACTOR_DEF_TEMPLATES)) {
          in.refuse("the template table is full: the block ends", ACTOR_DEF_TEMPLATES);
          return;
        }
        break;
      default: break;
    }
  }
}
