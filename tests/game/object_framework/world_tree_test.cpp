// The world-object tree: chains of children, detaching, cycles refused, the release on destroy,
// the switch state, and moves relative to anchors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/math/mat3.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace {

class WorldTree : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    for (uint32_t slot : {1u, 4u}) add_world_class(slot);
  }
  WorldObjectHead& w(uint32_t h) { return guest_ref<WorldObjectHead>(resolve_handle(h)); }
  // The chain of `parent` as first_child, then next siblings.
  std::vector<uint32_t> chain(uint32_t parent) {
    std::vector<uint32_t> out;
    for (uint32_t c = w(parent).first_child; c && out.size() < 10; c = w(c).next_sibling) out.push_back(c);
    return out;
  }
};

uint32_t vec(GuestStackFrame& f, float x, float y, float z) {
  const uint32_t v = f.alloc(12);
  guest_write<float>(v, x), guest_write<float>(v + 4, y), guest_write<float>(v + 8, z);
  return v;
}

}  // namespace

TEST_F(WorldTree, BaseInitSetsTheHeadAndTheChainsKeepTheirInvariants) {
  const uint32_t p = make_world_object(1, "P", 1, 2, 3);
  const WorldObjectHead& h = w(p);
  EXPECT_EQ(h.flags, WORLD_FLAGS_DEFAULT);
  EXPECT_EQ(h.switch_state, 2u);
  EXPECT_EQ(h.base_rotation[0], 1.0f);
  EXPECT_EQ(h.base_rotation[4], 1.0f);
  EXPECT_EQ(h.position[2], 3.0f);
  const uint32_t a = make_world_object(1, "A"), b = make_world_object(1, "B"), c = make_world_object(1, "C");
  for (uint32_t x : {a, b, c}) EXPECT_EQ(group11_attach_child(p, x), 1u);
  EXPECT_EQ(group11_attach_child(p, a), 1u);  // the first child again: no change
  EXPECT_EQ(chain(p), (std::vector<uint32_t>{a, b, c}));
  EXPECT_EQ(w(a).prev_sibling, 0u);
  EXPECT_EQ(w(c).prev_sibling, b);
  group11_detach(b);
  EXPECT_EQ(chain(p), (std::vector<uint32_t>{a, c}));
  EXPECT_EQ(w(c).prev_sibling, a);
  group11_detach(a);
  EXPECT_EQ(chain(p), (std::vector<uint32_t>{c}));
}

TEST_F(WorldTree, AttachesThatWouldCloseALoopAreRefused) {
  const uint32_t a = make_world_object(1, "A"), b = make_world_object(1, "B"), c = make_world_object(1, "C");
  ASSERT_EQ(group11_attach_child(a, b), 1u);
  ASSERT_EQ(group11_attach_child(b, c), 1u);
  LogCapture log;
  // (parent, child): the parent itself, an ancestor of the parent, a child already in a chain.
  const std::vector<std::pair<uint32_t, uint32_t>> refused = {{a, a}, {c, a}, {b, a}, {a, c}};
  for (const auto& [parent, child] : refused) EXPECT_EQ(group11_attach_child(parent, child), 0u);
  EXPECT_TRUE(log.contains("refused"));
  // A live object of another group is no child of a world object.
  add_registry(3, 8);
  add_class(3, 1, 64);
  const uint32_t other = create(3, 1);
  ASSERT_NE(resolve_handle(other), 0u);
  EXPECT_EQ(group11_attach_child(a, other), 0u);
  EXPECT_TRUE(log.contains("a child of another group is refused"));
  EXPECT_EQ(chain(a), (std::vector<uint32_t>{b}));
  EXPECT_EQ(chain(b), (std::vector<uint32_t>{c}));
  EXPECT_EQ(w(a).parent, 0u);
  EXPECT_EQ(group11_find_ancestor(c, 1), c);  // the object itself carries the slot
  // An ancestor of slot 4 above c: found from c and from itself; above the root there is none.
  const uint32_t top = make_world_object(4, "T");
  ASSERT_EQ(group11_attach_child(top, a), 1u);
  EXPECT_EQ(group11_find_ancestor(c, 4), top);
  EXPECT_EQ(group11_find_ancestor(top, 4), top);
  EXPECT_EQ(group11_find_ancestor(c, 5), 0u);
  EXPECT_EQ(group11_find_ancestor(top, 1), 0u);
  EXPECT_EQ(group11_visit(a, 0), 0u);
  // A parent chain damaged into a loop (top's parent written as c) ends the search with none.
  w(top).parent = c;
  EXPECT_EQ(group11_find_ancestor(c, 5), 0u);
  EXPECT_EQ(group11_find_ancestor(c, 4), top);
}

// A chain damaged by a sibling that no longer resolves, or into a loop, takes no further child:
// the append is refused and the chain left as it was.
TEST_F(WorldTree, AnAppendToABrokenChainIsRefused) {
  const uint32_t p = make_world_object(1, "P"), a = make_world_object(1, "A"), b = make_world_object(1, "B");
  const uint32_t gone = make_world_object(1, "Gone"), d = make_world_object(1, "D");
  ASSERT_EQ(group11_attach_child(p, a), 1u);
  ASSERT_EQ(group11_attach_child(p, b), 1u);
  destroy_object(gone);
  ASSERT_EQ(resolve_handle(gone), 0u);
  for (const uint32_t damage : {gone, a}) {
    SCOPED_TRACE(damage == a ? "loop" : "stale sibling");
    w(b).next_sibling = damage;
    LogCapture log;
    EXPECT_EQ(group11_attach_child(p, d), 0u);
    EXPECT_TRUE(log.contains("the chain to append to is broken"));
    EXPECT_EQ(w(b).next_sibling, damage);
    EXPECT_EQ(w(d).prev_sibling, 0u);
    EXPECT_EQ(w(d).parent, 0u);
  }
  w(b).next_sibling = 0;
  EXPECT_EQ(group11_attach_child(p, d), 1u);
  EXPECT_EQ(chain(p), (std::vector<uint32_t>{a, b, d}));
}

TEST_F(WorldTree, ReleasingLinksEndsEvenWhenAChildRefusesToBeDestroyed) {
  const uint32_t p = make_world_object(1, "P");
  const uint32_t keep = make_world_object(1, "Keep"), gone = make_world_object(1, "Gone");
  group11_attach_child(p, keep);
  group11_attach_child(p, gone);
  // Keep's handler refuses its destroy (the allow word) and does not unlink itself.
  g_handler_behaviour = [keep](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    const uint32_t h = guest_read<uint32_t>(record);
    if (m.id == MSG_DESTROY && h == keep) {
      guest_write<uint32_t>(data, 0);
      return 1;
    }
    if (m.id == MSG_DESTROY) group11_release_links(h);
    return 1;
  };
  LogCapture log;
  group11_release_links(p);
  EXPECT_EQ(w(p).first_child, 0u);
  EXPECT_NE(resolve_handle(keep), 0u);  // alive, and out of the chain
  EXPECT_EQ(w(keep).parent, 0u);
  EXPECT_EQ(resolve_handle(gone), 0u);
  EXPECT_TRUE(log.contains("stayed in the chain"));
}

TEST_F(WorldTree, TheSwitchStateTogglesOnlyBetweenOnAndOff) {
  const uint32_t o = make_world_object(1, "O");
  GuestStackFrame f;
  const uint32_t value = f.alloc(4);
  struct Case {
    uint32_t before, value, after;
  };
  for (const Case c : {Case{1, 0, 2}, Case{2, 0, 1}, Case{3, 0, 3}, Case{1, 7, 7}}) {
    w(o).switch_state = c.before;
    guest_write<uint32_t>(value, c.value);
    group11_set_200(o, value);
    EXPECT_EQ(group11_get_200(o), c.after) << c.before << " " << c.value;
  }
  // An object that has gone takes no value, and no word is written anywhere.
  const uint32_t low = guest_read<uint32_t>(offsetof(WorldObjectHead, switch_state));
  destroy_object(o);
  guest_write<uint32_t>(value, 7);
  group11_set_200(o, value);
  EXPECT_EQ(guest_read<uint32_t>(offsetof(WorldObjectHead, switch_state)), low);
  EXPECT_EQ(group11_get_200(o), 0u);
}

TEST_F(WorldTree, MovesFollowAnchorsOffsetsAndTheNoFollowBits) {
  GuestStackFrame f;
  const uint32_t none = vec(f, 0, 0, 0);
  struct Case {
    const char* what;
    uint32_t parent_flags, child_flags, parent_slot;
    bool move_child;  // move the child itself instead of the parent
    float child[3];   // the child's position afterwards
  };
  const Case cases[] = {
      // The parent (an anchor) moves by (1, 2, 3): its child lands at the parent's transform of
      // its offset (0, 0, 5), whatever position delta reached it.
      {"anchored child follows", WORLD_FLAGS_DEFAULT | WORLD_FLAG_ANCHOR, WORLD_FLAGS_DEFAULT, 1, false, {1, 2, 8}},
      {"no-follow child stays", WORLD_FLAGS_DEFAULT | WORLD_FLAG_ANCHOR, WORLD_FLAGS_DEFAULT | 0x1000, 1, false,
       {0, 0, 5}},
      {"child of a slot-4 anchor snaps", WORLD_FLAGS_DEFAULT | WORLD_FLAG_ANCHOR, WORLD_FLAGS_DEFAULT, 4, false,
       {1, 2, 3}},
      {"child moved directly updates its offset", WORLD_FLAGS_DEFAULT | WORLD_FLAG_ANCHOR,
       WORLD_FLAGS_DEFAULT | WORLD_FLAG_ANCHOR, 1, true, {2, 4, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t p = make_world_object(c.parent_slot, "P");
    const uint32_t ch = make_world_object(1, "C", 0, 0, 5);
    group11_attach_child(p, ch);
    w(p).flags = c.parent_flags;
    w(ch).flags = c.child_flags;
    w(ch).anchor_offset[2] = 5.0f;
    const uint32_t dp = vec(f, 1, 2, 3);
    const uint32_t da = vec(f, 0, 0, 0);
    group11_move_to(c.move_child ? ch : p, da, [&] {
      const uint32_t target = vec(f, 0, 0, 0);
      const WorldObjectHead& m = w(c.move_child ? ch : p);
      for (int i = 0; i < 3; ++i) guest_write<float>(target + 4 * i, m.position[i] + guest_read<float>(dp + 4 * i));
      return target;
    }());
    if (c.move_child) {
      // The new offset is seen from the anchor: a later move of the parent carries the child along.
      EXPECT_FLOAT_EQ(w(ch).anchor_offset[2], 8.0f);
      group11_move_to(p, none, vec(f, 1, 2, 3));
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w(ch).position[i], c.child[i], 1e-5) << i;
    destroy_object(p);
  }
}

// A child's anchor is its nearest ancestor with the anchor bit: under a parent without it, the
// grandparent's move places the child from its offset (0, 0, 7), not by the delta from (0, 0, 5).
TEST_F(WorldTree, AChildUnderAParentWithoutAnchorBitFollowsTheGrandparent) {
  GuestStackFrame f;
  const uint32_t g = make_world_object(1, "G"), m = make_world_object(1, "M", 0, 0, 1);
  const uint32_t c = make_world_object(1, "C", 0, 0, 5);
  ASSERT_EQ(group11_attach_child(g, m), 1u);
  ASSERT_EQ(group11_attach_child(m, c), 1u);
  w(g).flags = WORLD_FLAGS_DEFAULT | WORLD_FLAG_ANCHOR;
  w(m).flags = WORLD_FLAGS_DEFAULT & ~WORLD_FLAG_ANCHOR;
  w(c).flags = WORLD_FLAGS_DEFAULT;
  w(c).anchor_offset[2] = 7.0f;
  g_deliveries.clear();
  group11_move_to(g, vec(f, 0, 0, 0), vec(f, 1, 2, 3));
  const std::array<float, 3> at{w(c).position[0], w(c).position[1], w(c).position[2]};
  EXPECT_EQ(at, (std::array<float, 3>{1, 2, 10}));
  // The move tells the moved object (from the system) and each descendant (from its parent).
  std::vector<std::pair<uint32_t, uint32_t>> told;  // receiver, sender
  for (const Delivery& d : g_deliveries)
    if (d.id == MSG_WORLD_TRANSFORM) told.emplace_back(d.handle, d.sender);
  EXPECT_EQ(told, (std::vector<std::pair<uint32_t, uint32_t>>{{g, 0u}, {m, g}, {c, m}}));
}

// The relay goes from the object to each of its own children in chain order (not further down),
// with the 20-byte record as its data; the sender given is not used.
TEST_F(WorldTree, TheRelayReachesEachChildWithItsTwentyByteRecord) {
  const uint32_t p = make_world_object(1, "P"), a = make_world_object(4, "A"), b = make_world_object(1, "B");
  const uint32_t grandchild = make_world_object(1, "G");
  for (const auto& [parent, child] : {std::pair{p, a}, {p, b}, {a, grandchild}})
    ASSERT_EQ(group11_attach_child(parent, child), 1u);
  GuestStackFrame f;
  const uint32_t record = f.alloc(20);
  g_deliveries.clear();
  group11_send_11000(0x1234u, p, record);
  std::vector<uint32_t> reached;
  for (const Delivery& d : g_deliveries) {
    if (d.id != MSG_WORLD_RELAY) continue;
    reached.push_back(d.handle);
    EXPECT_EQ(d.sender, p);
    EXPECT_EQ(d.length, 20u);
    EXPECT_EQ(d.data, record);
  }
  EXPECT_EQ(reached, (std::vector<uint32_t>{a, b}));
}

// The formatted name is the object's name and its handle's instance index; a stale handle has none.
TEST_F(WorldTree, TheFormattedNameJoinsTheNameAndTheInstanceIndex) {
  make_world_object(4, "first");  // the second of its class: a non-zero index
  const uint32_t o = make_world_object(4, "Crate");
  const uint32_t text = group11_format_name(o);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(text))), "Crate#" + std::to_string(o & 2047));
  EXPECT_NE(o & 2047, 0u);
  destroy_object(o);
  EXPECT_EQ(group11_format_name(o), 0u);
}

// A name lookup finds a live world object whatever the letters' case, and none for a name no live
// object carries.
TEST_F(WorldTree, ALookupByNameFindsOnlyLiveObjectsOfThatName) {
  make_world_object(1, "Tower");
  const uint32_t crate = make_world_object(4, "Crate"), gone = make_world_object(1, "Gone");
  destroy_object(gone);
  GuestStackFrame f;
  const uint32_t name = f.alloc(64);
  auto find = [&](const char* text) {
    std::memset(g2h(name), 0, 64);
    std::memcpy(g2h(name), text, std::strlen(text));
    return group11_find_by_name(name);
  };
  EXPECT_EQ(find("cRATE"), crate);
  EXPECT_EQ(find("Crates"), 0u);
  EXPECT_EQ(find("Gone"), 0u);
  // The search runs from class slot 0 in slot order: of two objects of one name, the one of the
  // lower class slot wins, though it was made last.
  add_world_class(0);
  const uint32_t twin4 = make_world_object(4, "Twin"), twin0 = make_world_object(0, "Twin");
  ASSERT_NE(twin4, 0u);
  EXPECT_EQ(find("twin"), twin0);
  destroy_object(twin0);
  EXPECT_EQ(find("twin"), twin4);
}

// A name that fills all 64 bytes ends there, in the object (whose flags word follows the name) and
// in the text looked for (followed here by more letters): the lookup still finds the object.
TEST_F(WorldTree, ANameFillingAllSixtyFourBytesEndsThere) {
  std::string full(64, 'q');
  full[0] = 'L', full[63] = 'z';
  make_world_object(1, "Other");
  const uint32_t o = make_world_object(4, "placeholder");
  std::memcpy(w(o).name, full.data(), 64);
  ASSERT_NE(w(o).flags & 0xFF, 0u);  // the byte after the name is not a terminator
  GuestStackFrame f;
  const uint32_t name = f.alloc(80);
  std::memset(g2h(name), 'X', 80);
  std::memcpy(g2h(name), full.data(), 64);
  EXPECT_EQ(group11_find_by_name(name), o);
  reinterpret_cast<char*>(g2h(name))[0] = 'l';  // case is ignored up to the last byte
  reinterpret_cast<char*>(g2h(name))[63] = 'Z';
  EXPECT_EQ(group11_find_by_name(name), o);
  reinterpret_cast<char*>(g2h(name))[63] = 'y';
  EXPECT_EQ(group11_find_by_name(name), 0u);
}

TEST_F(WorldTree, ARootWithoutAnchorBitIgnoresPositionDeltasButTurns) {
  GuestStackFrame f;
  const uint32_t o = make_world_object(1, "O", 4, 5, 6);
  w(o).flags = WORLD_FLAGS_DEFAULT & ~WORLD_FLAG_ANCHOR;
  w(o).base_rotation[1] = 0.5f;  // not used without an anchor
  group11_move(0, o, vec(f, 0, 0, 10), vec(f, 1, 2, 3));
  EXPECT_EQ(w(o).position[0], 4.0f);
  EXPECT_EQ(w(o).angles[2], 10.0f);
  const uint32_t want = f.alloc(36);
  mat3_from_euler(want, 0, 0, 10);
  EXPECT_EQ(std::memcmp(w(o).orientation, g2h(want), 36), 0);
}

// The angles and position read out fill twelve bytes each, the words after them untouched.
TEST_F(WorldTree, AnglesAndPositionReadOutFillTwelveBytesEach) {
  const uint32_t o = make_world_object(1, "O", 1, -2, 3);
  const float angles[3] = {0.25f, -0.5f, 4.0f};
  std::memcpy(w(o).angles, angles, 12);
  GuestStackFrame f;
  const uint32_t out = f.alloc(32);
  for (uint32_t k = 0; k < 32; k += 4) guest_write<uint32_t>(out + k, 0xA5A5A5A5u);
  group11_get_angles_position(o, out, out + 16);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(guest_read<float>(out + 4 * k), angles[k]) << k;
    EXPECT_EQ(guest_read<float>(out + 16 + 4 * k), (std::array<float, 3>{1, -2, 3})[k]) << k;
  }
  EXPECT_EQ(guest_read<uint32_t>(out + 12), 0xA5A5A5A5u);
  EXPECT_EQ(guest_read<uint32_t>(out + 28), 0xA5A5A5A5u);
  group11_get_angles_position(o, 0, out + 16);  // no angles asked for
  EXPECT_EQ(guest_read<uint32_t>(out + 12), 0xA5A5A5A5u);
}

// Copying one object's state into another gives the target the source's name, flags, first
// parameter, anchor offset and angles, but leaves the target's own place in the tree (its
// parent, children and siblings) and its second parameter as they were.
TEST_F(WorldTree, CopyingStateKeepsTheTargetsOwnLinks) {
  const uint32_t source_parent = make_world_object(1, "SP"), s = make_world_object(1, "source", 1, 2, 3);
  const uint32_t target_parent = make_world_object(1, "TP"), t = make_world_object(4, "target", 7, 8, 9);
  ASSERT_NE(target_parent & 0xFF, source_parent & 0xFF);
  const uint32_t before = make_world_object(4, "B"), child = make_world_object(1, "C");
  EXPECT_EQ(group11_attach_child(source_parent, s), 1u);
  EXPECT_EQ(group11_attach_child(target_parent, before), 1u);
  EXPECT_EQ(group11_attach_child(target_parent, t), 1u);
  EXPECT_EQ(group11_attach_child(t, child), 1u);
  const float angles[3] = {0.5f, -0.25f, 2.0f}, offset[3] = {-4.0f, 0.125f, 6.0f};
  std::memcpy(w(s).angles, angles, 12);
  std::memcpy(w(s).anchor_offset, offset, 12);
  w(s).param_a = 0x1234;
  w(s).param_b = 0x5678;
  w(s).flags = WORLD_FLAGS_DEFAULT | 0x4;
  w(t).param_b = 0x77;
  const WorldObjectHead links = w(t);
  group11_copy_state(s, t);
  const WorldObjectHead& h = w(t);
  EXPECT_STREQ(h.name, "source");
  EXPECT_EQ(h.flags, WORLD_FLAGS_DEFAULT | 0x4);
  EXPECT_EQ(h.param_a, 0x1234u);
  EXPECT_EQ(h.param_b, 0x77u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(h.angles[k], angles[k]) << k;
    EXPECT_EQ(h.anchor_offset[k], offset[k]) << k;
  }
  EXPECT_EQ(h.parent, target_parent);
  EXPECT_EQ(h.first_child, links.first_child);
  EXPECT_EQ(h.next_sibling, links.next_sibling);
  EXPECT_EQ(h.prev_sibling, before);
  EXPECT_EQ(chain(target_parent), (std::vector<uint32_t>{before, t}));
  EXPECT_EQ(w(s).parent, source_parent);
}

namespace {
struct DrawnLine {
  Vec3 a, b;
  uint32_t view, colour, rotation, position;
};
std::vector<DrawnLine> g_lines;
void note_line(uint32_t view, uint32_t a, uint32_t b, uint32_t colour, uint32_t rotation, uint32_t position) {
  g_lines.push_back({guest_read<Vec3>(a), guest_read<Vec3>(b), view, colour, rotation, position});
}
}  // namespace

// The pyramid marker over a box (x0..x1, y0..y1, z0..z1): an apex above the centre of the top face
// at z1 + (z1 - z0), lines up to it from the top face's centre and from the ends of its two middle
// lines, and those two lines themselves: seven lines in the object's own frame.
TEST_F(WorldTree, ThePyramidMarkerStandsOnTheBoxTop) {
  const uint32_t o = make_world_object(1, "O", 5, 6, 7);
  GuestStackFrame f;
  const uint32_t box = f.alloc(24), style = f.alloc(4);
  const float b[6] = {1, -2, 3, 5, 4, 4.5f};  // centre (3, 1), top 4.5, apex 6
  std::memcpy(g2h(box), b, 24);
  guest_write<uint32_t>(style, 0x77);
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.draw_line_3d;
  calls.draw_line_3d = &note_line;
  g_lines.clear();
  group11_draw_pyramid_marker(o, style, box, 0xFF00FF00u);
  calls.draw_line_3d = saved;
  const Vec3 apex{3, 1, 6}, x1{5, 1, 4.5f}, x0{1, 1, 4.5f}, y1{3, 4, 4.5f}, y0{3, -2, 4.5f}, mid{3, 1, 4.5f};
  const std::vector<std::pair<Vec3, Vec3>> want = {{mid, apex}, {x1, apex}, {x0, apex}, {x0, x1},
                                                   {y1, apex},  {y0, apex}, {y0, y1}};
  ASSERT_EQ(g_lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    for (const auto& [got, expected] : {std::pair{g_lines[i].a, want[i].first}, std::pair{g_lines[i].b, want[i].second}}) {
      EXPECT_EQ(got.x, expected.x);
      EXPECT_EQ(got.y, expected.y);
      EXPECT_EQ(got.z, expected.z);
    }
    EXPECT_EQ(g_lines[i].view, 0x77u);
    EXPECT_EQ(g_lines[i].colour, 0xFF00FF00u);
    EXPECT_EQ(g_lines[i].rotation, body(o) + offsetof(WorldObjectHead, orientation));
    EXPECT_EQ(g_lines[i].position, body(o) + offsetof(WorldObjectHead, position));
  }
}

namespace {
struct DrawnBox {
  float box[6];
  uint32_t view, colour, rotation, position;
};
std::vector<DrawnBox> g_boxes;
void note_box(uint32_t view, uint32_t box, uint32_t colour, uint32_t rotation, uint32_t position) {
  DrawnBox d{{}, view, colour, rotation, position};
  std::memcpy(d.box, g2h(box), sizeof d.box);
  g_boxes.push_back(d);
}
}  // namespace

// The cube marker: one box of half side C x (style +16) x scale about the origin of the given
// frame, in red, through the style's view.
TEST_F(WorldTree, TheCubeMarkerIsABoxAboutTheFramesOrigin) {
  GuestStackFrame f;
  const uint32_t style = f.alloc(20), rotation = f.alloc(36), position = f.alloc(12);
  guest_write<uint32_t>(style, 0x55);
  guest_write<float>(style + 16, 3.0f);
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.draw_box_3d;
  calls.draw_box_3d = &note_box;
  g_boxes.clear();
  group11_draw_cube_marker(style, rotation, position, 2.5f);
  calls.draw_box_3d = saved;
  ASSERT_EQ(g_boxes.size(), 1u);
  const float h = MARKER_CUBE_C * 3.0f * 2.5f;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g_boxes[0].box[k], -h) << k;
    EXPECT_EQ(g_boxes[0].box[3 + k], h) << k;
  }
  EXPECT_EQ(g_boxes[0].view, 0x55u);
  EXPECT_EQ(g_boxes[0].colour, 0xFFFF0000u);
  EXPECT_EQ(g_boxes[0].rotation, rotation);
  EXPECT_EQ(g_boxes[0].position, position);
}

// The ring marker: 24 lines in world space, each from one point of the ring to the next and the
// last back to the first, every point at the radius from the centre and 15 degrees from its
// neighbours, in the colour less one step of alpha.
TEST_F(WorldTree, TheRingMarkerIsAClosedRingOf24LinesAboutTheCentre) {
  const uint32_t o = make_world_object(1, "O");
  GuestStackFrame f;
  const uint32_t style = f.alloc(4), centre = vec(f, 4, -3, 10), direction = vec(f, 0.6f, 0, 0.8f);
  guest_write<uint32_t>(style, 0x66);
  auto& calls = object_framework_state().upper_calls;
  const auto saved = calls.draw_line_3d;
  calls.draw_line_3d = &note_line;
  g_lines.clear();
  group11_draw_ring_marker(o, style, centre, 2.0f, 0xFF00FF00u, direction);
  calls.draw_line_3d = saved;
  ASSERT_EQ(g_lines.size(), 24u);
  const float chord = 2 * 2.0f * std::sin(7.5f * 3.14159265f / 180);
  for (size_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    const DrawnLine& l = g_lines[i];
    const Vec3& next = g_lines[(i + 1) % 24].a;
    EXPECT_EQ(l.b.x, next.x);
    EXPECT_EQ(l.b.y, next.y);
    EXPECT_EQ(l.b.z, next.z);
    EXPECT_NEAR(std::hypot(l.a.x - 4, l.a.y + 3, l.a.z - 10), 2.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(l.b.x - l.a.x, l.b.y - l.a.y, l.b.z - l.a.z), chord, 1e-4f);
    EXPECT_EQ(l.view, 0x66u);
    EXPECT_EQ(l.colour, 0xFE00FF00u);
    EXPECT_EQ(l.rotation, 0u);
    EXPECT_EQ(l.position, 0u);
  }
}
