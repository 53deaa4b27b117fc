// The scene quadtree: node layout and counts, refusals at creation, placement of spheres, and a
// randomised run of inserts, moves and removals checked against a brute-force recount.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace {

using math_test::MathTest;

class QuadtreeTest : public MathTest {
 protected:
  uint32_t make(int32_t depth, float radius, int32_t capacity) {
    GuestStackFrame frame;
    const uint32_t sphere = frame.alloc<BoundSphere>();
    guest_write<BoundSphere>(sphere, {0.0f, 0.0f, 0.0f, radius});
    return quadtree_create(static_cast<uint32_t>(depth), sphere, static_cast<uint32_t>(capacity));
  }
  static const SceneQuadtree& tree(uint32_t t) { return guest_ref<SceneQuadtree>(t); }
  static const QuadtreeNode& node(uint32_t n) { return guest_ref<QuadtreeNode>(n); }
  static const QuadtreeEntry& entry(uint32_t e) { return guest_ref<QuadtreeEntry>(e); }

  // The entries linked in `n`'s own list, following next back to the first (and checking prev).
  static std::vector<uint32_t> own_entries(uint32_t n) {
    std::vector<uint32_t> out;
    const uint32_t first = node(n).first_entry;
    if (first == 0) return out;
    uint32_t e = first;
    do {
      out.push_back(e);
      EXPECT_EQ(entry(entry(e).next).prev, e);
      EXPECT_EQ(entry(e).node, n);
      e = entry(e).next;
    } while (e != first && out.size() <= 4096);
    return out;
  }
  // Recounts every node's subtree from the lists and compares with the stored counts; returns
  // the set of linked entries.
  static int32_t recount(uint32_t n, std::set<uint32_t>& linked) {
    int32_t count = 0;
    for (uint32_t e : own_entries(n)) {
      linked.insert(e);
      ++count;
    }
    if (node(n).children[0] != 0)
      for (uint32_t c : node(n).children) count += recount(c, linked);
    EXPECT_EQ(node(n).count, count) << "node " << n;
    return count;
  }
};

TEST_F(QuadtreeTest, NodeArraysHoldAFullTreeDepthFirst) {
  for (auto [depth, nodes] : {std::pair{1, 1u}, {5, 341u}, {6, 1365u}, {7, 5461u}}) {
    const uint32_t t = make(depth, 16000.0f, 4);
    ASSERT_NE(t, 0u);
    const uint32_t root = tree(t).nodes;
    // Depth first: the root, its four children, then the four children of child 0.
    uint32_t leaves = 0, inner = 0;
    for (uint32_t k = 0; k < nodes; ++k) {
      const QuadtreeNode& n = node(root + k * sizeof(QuadtreeNode));
      (n.children[0] ? inner : leaves) += 1;
      EXPECT_NE(n.bounds.radius, 0.0f) << "node " << k << " of depth " << depth;
    }
    EXPECT_EQ(leaves + inner, nodes);
    EXPECT_EQ(leaves, depth == 1 ? 1u : 1u << (2 * (depth - 1)));
    if (depth > 1) {
      EXPECT_EQ(node(root).children[0], root + sizeof(QuadtreeNode));
      EXPECT_EQ(node(node(root).children[0]).children[0], root + 5 * sizeof(QuadtreeNode));
      const QuadtreeNode& c1 = node(node(root).children[1]);
      EXPECT_EQ(c1.bounds.radius, 8000.0f);
      EXPECT_GT(c1.bounds.x, 0.0f);
      EXPECT_GT(c1.bounds.z, 0.0f);
    }
    quadtree_destroy(t);
  }
}

TEST_F(QuadtreeTest, CreationRefusesBadSizesAndShortMemoryWithALogLine) {
  LogCapture log;
  struct Case {
    int32_t depth, capacity;
  } cases[] = {{0, 8}, {16, 8}, {40, 8}, {-3, 8}, {3, 0}, {3, -1},
               // 15 levels are 358 million nodes: the guest heap cannot hold them.
               {15, 8}};
  for (const Case& c : cases) EXPECT_EQ(make(c.depth, 100.0f, c.capacity), 0u) << c.depth << " " << c.capacity;
  EXPECT_EQ(log.count("out of range"), 6u);
  EXPECT_EQ(log.count("no memory"), 1u);
  // The heap is whole afterwards: a tree fits, down to one level or one entry.
  EXPECT_NE(make(6, 100.0f, 2048), 0u);
  const uint32_t smallest = make(1, 100.0f, 1);
  ASSERT_NE(smallest, 0u);
  EXPECT_EQ(tree(smallest).capacity, 1u);
  EXPECT_EQ(tree(smallest).depth, 1u);
}

// Each of creation's three blocks (the header, the node array, the entries) failing in turn gives
// no tree, one log line and nothing stored at low guest addresses (a failed block is not taken for
// an address); the blocks already taken go back, so a tree of the same size fits afterwards.
TEST_F(QuadtreeTest, CreationWithAnyBlockFailingGivesNoTreeAndStoresNothing) {
  uint32_t runs = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    if (nth == 0) {
      const uint32_t t = make(3, 100.0f, 12);
      EXPECT_NE(t, 0u);
      quadtree_destroy(t);
      return;
    }
    ++runs;
    LogCapture log;
    fill_low_guest_page();
    EXPECT_EQ(make(3, 100.0f, 12), 0u) << "block " << nth;
    EXPECT_TRUE(low_guest_page_kept()) << "block " << nth;
    EXPECT_EQ(log.count("no memory"), 1u) << "block " << nth;
  });
  EXPECT_EQ(runs, 3u);
  const uint32_t t = make(3, 100.0f, 12);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(tree(t).capacity, 12u);
}

// A destroyed tree gives its memory back: a large tree made and destroyed again and again never
// runs the heap out.
TEST_F(QuadtreeTest, DestroyedTreesGiveTheirMemoryBack) {
  for (int k = 0; k < 40; ++k) {
    const uint32_t t = make(8, 1000.0f, 4096);  // 21845 nodes: about a megabyte
    ASSERT_NE(t, 0u) << "tree " << k;
    EXPECT_EQ(quadtree_destroy(t), 0u);
  }
}

// A tree whose entries are all taken refuses a sphere with a log line (the object is in no
// tree: it is neither drawn nor swept); a freed entry takes the next one.
TEST_F(QuadtreeTest, AFullTreeRefusesASphereWithALogLine) {
  const uint32_t t = make(2, 100.0f, 2);
  const uint32_t a = quadtree_insert(t, {10.0f, 0.0f, 0.0f}, 1.0f, 0x11);
  const uint32_t b = quadtree_insert(t, {-10.0f, 0.0f, 0.0f}, 1.0f, 0x22);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  LogCapture log;
  EXPECT_EQ(quadtree_insert(t, {0.0f, 0.0f, 10.0f}, 1.0f, 0x33), 0u);
  EXPECT_TRUE(log.contains("is full: object 0x00000033 is left out of it"));
  quadtree_remove(t, a);
  EXPECT_NE(quadtree_insert(t, {0.0f, 0.0f, 10.0f}, 1.0f, 0x33), 0u);
}

TEST_F(QuadtreeTest, SpheresGoToTheFirstChildThatHoldsThemElseTheRoot) {
  const uint32_t t = make(3, 100.0f, 8);
  const uint32_t root = tree(t).nodes;
  const uint32_t c0 = node(root).children[0], c1 = node(root).children[1];
  // On the line x = 0 between children 0 and 1: both hold a small sphere there, child 0 wins.
  const uint32_t shared = quadtree_insert(t, {0.0f, 0.0f, 40.0f}, 1.0f, 1);
  EXPECT_TRUE(entry(shared).node == c0 || node(entry(shared).node).parent == c0);
  const uint32_t outside = quadtree_insert(t, {500.0f, 0.0f, 0.0f}, 1.0f, 2);
  EXPECT_EQ(entry(outside).node, root);
  // Exactly touching the root's sphere from inside counts as held by it.
  const uint32_t touching = quadtree_insert(t, {60.0f, 0.0f, 0.0f}, 40.0f, 3);
  EXPECT_EQ(entry(touching).node, root);
  EXPECT_EQ(quadtree_insert(t, {0.0f, 0.0f, 0.0f}, -1.0f, 4), 0u);
  // A move that keeps an entry outside the root keeps it in the root, at the end of its list.
  quadtree_update_sphere(t, outside, {600.0f, 0.0f, 0.0f}, 1.0f);
  std::vector<uint32_t> own = own_entries(root);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own.back(), outside);
  EXPECT_EQ(node(c1).count, 0);
}

// A sphere whose distance from a node's centre plus its radius equals the node's radius exactly
// is held by that node, at every level; a hair larger and it goes to the parent. The spheres sit
// straight above a node centre (y is the same on every level), so the distance is exact.
TEST_F(QuadtreeTest, ASphereTouchingANodeFromInsideIsHeldByThatNode) {
  const uint32_t t = make(3, 100.0f, 8);
  const uint32_t root = tree(t).nodes;
  const uint32_t c0 = node(root).children[0], c3 = node(root).children[3];
  const uint32_t g1 = node(c0).children[1];  // a leaf
  struct Case {
    uint32_t node;
    float rise, radius;
    uint32_t want;
  } cases[] = {
      {c0, 10.0f, 40.0f, c0},          // 50 = 10 + 40
      {c0, 10.0f, 40.001f, root},      // reaches out of child 0; no other child holds it
      {c3, 30.0f, 20.0f, c3},          // 50 = 30 + 20; no grandchild (radius 25) holds it
      {g1, 5.0f, 20.0f, g1},           // 25 = 5 + 20, in a leaf
      {g1, 5.0f, 20.0001f, c0},        // out of the leaf: its parent holds it
      {root, 60.0f, 40.0f, root},      // the root's own sphere
      {c0, 0.0f, 50.0f, c0},           // child 0's own sphere: no room left, still held
      {g1, 0.0f, 25.0f, g1},           // a leaf's own sphere
  };
  uint32_t user = 1;
  for (const Case& c : cases) {
    const BoundSphere& b = node(c.node).bounds;
    const Vec3 centre{b.x, b.y + c.rise, b.z};
    EXPECT_EQ(quadtree_find_node(root, centre, c.radius), c.want)
        << "node " << c.node << " radius " << c.radius;
    const uint32_t e = quadtree_insert(t, centre, c.radius, user++);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(entry(e).node, c.want) << "node " << c.node << " radius " << c.radius;
    quadtree_remove(t, e);
  }
}

// A sphere that grows or shrinks where it is moves to the node that holds its new size (a point
// too); one that shrinks below the floor leaves the tree.
TEST_F(QuadtreeTest, ASphereResizedInPlaceMovesToTheNodeThatHoldsItsNewSize) {
  const uint32_t t = make(3, 100.0f, 8);
  const uint32_t root = tree(t).nodes;
  const uint32_t c2 = node(root).children[2];
  const uint32_t leaf = node(c2).children[1];
  const BoundSphere& b = node(leaf).bounds;
  const Vec3 centre{b.x, b.y + 3.0f, b.z};
  const uint32_t e = quadtree_insert(t, centre, 4.0f, 7);
  ASSERT_EQ(entry(e).node, leaf);
  quadtree_update_sphere(t, e, centre, 24.0f);  // beyond the leaf (3 + 24 > 25), within child 2
  EXPECT_EQ(entry(e).node, c2);
  EXPECT_EQ(entry(e).sphere.radius, 24.0f);
  EXPECT_EQ(node(leaf).count, 0);
  EXPECT_EQ(node(c2).count, 1);
  quadtree_update_sphere(t, e, centre, 2.0f);
  EXPECT_EQ(entry(e).node, leaf);
  EXPECT_EQ(entry(e).sphere.radius, 2.0f);
  // Moved as a point to another leaf: still in the tree, in that leaf.
  const uint32_t other = node(node(root).children[1]).children[3];
  quadtree_update_sphere(t, e, {node(other).bounds.x, node(other).bounds.y, node(other).bounds.z}, 0.0f);
  EXPECT_EQ(entry(e).node, other);
  EXPECT_EQ(node(root).count, 1);
  quadtree_update_sphere(t, e, centre, -1.0f);
  EXPECT_EQ(node(root).count, 0);
  EXPECT_EQ(tree(t).free_head, e);
}

TEST_F(QuadtreeTest, RandomInsertsMovesAndRemovesKeepEveryCountEqualToARecount) {
  const uint32_t t = make(7, 16000.0f, 2048);
  ASSERT_NE(t, 0u);
  const uint32_t root = tree(t).nodes;
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> pos(-20000.0f, 20000.0f), rad(0.0f, 3000.0f);
  const auto radius = [&] {
    const float r = rad(rng);
    return r * r / 3000.0f;  // mostly small spheres, a few large ones
  };
  std::map<uint32_t, uint32_t> live;  // entry -> user
  const auto check = [&] {
    std::set<uint32_t> linked;
    EXPECT_EQ(recount(root, linked), static_cast<int32_t>(live.size()));
    std::set<uint32_t> expected;
    for (auto [e, user] : live) {
      expected.insert(e);
      EXPECT_EQ(entry(e).user, user);
      // Each entry sits in a node that holds its sphere while none of its children does, or in
      // the root when the root does not hold it.
      const QuadtreeEntry& en = entry(e);
      const uint32_t deepest = quadtree_find_node(en.node, {en.sphere.x, en.sphere.y, en.sphere.z}, en.sphere.radius);
      if (deepest == 0) EXPECT_EQ(en.node, root);
      else EXPECT_EQ(deepest, en.node);
    }
    EXPECT_EQ(linked, expected);
  };
  for (uint32_t user = 1; user <= 2048; ++user) {
    const uint32_t e = quadtree_insert(t, {pos(rng), pos(rng) * 0.01f, pos(rng)}, radius(), user);
    ASSERT_NE(e, 0u);
    live[e] = user;
  }
  check();
  // The pool is full: one more insert changes nothing.
  EXPECT_EQ(quadtree_insert(t, {0.0f, 0.0f, 0.0f}, 1.0f, 9999), 0u);
  check();
  for (int round = 0; round < 6; ++round) {
    std::vector<uint32_t> entries;
    for (auto [e, user] : live) entries.push_back(e);
    std::shuffle(entries.begin(), entries.end(), rng);
    for (size_t k = 0; k < entries.size(); ++k) {
      const uint32_t e = entries[k];
      switch (k % 4) {
        case 0:  // a small move
          quadtree_update_sphere(t, e, {entry(e).sphere.x + 50.0f, entry(e).sphere.y, entry(e).sphere.z - 30.0f},
                                 entry(e).sphere.radius);
          break;
        case 1:  // a jump with a new radius
          quadtree_update_sphere(t, e, {pos(rng), 0.0f, pos(rng)}, radius());
          break;
        case 2:  // removal
          quadtree_remove(t, e);
          live.erase(e);
          break;
        case 3:  // a radius below the floor frees the entry
          if (k % 8 == 3) {
            quadtree_update_sphere(t, e, {0.0f, 0.0f, 0.0f}, -1.0f);
            live.erase(e);
          }
          break;
      }
    }
    check();
    // Refill: entries come back from the free list.
    for (uint32_t user = 5000 + 1000 * round; live.size() < 2048; ++user) {
      const uint32_t e = quadtree_insert(t, {pos(rng), 0.0f, pos(rng)}, radius(), user);
      ASSERT_NE(e, 0u);
      live[e] = user;
    }
    check();
  }
}

TEST_F(QuadtreeTest, RemovingTheFirstOfThreeLeavesTheSecondFirstAndFreesItForTheNextInsert) {
  const uint32_t t = make(2, 100.0f, 3);
  const uint32_t a = quadtree_insert(t, {0.0f, 0.0f, 0.0f}, 90.0f, 1);
  const uint32_t b = quadtree_insert(t, {0.0f, 0.0f, 0.0f}, 90.0f, 2);
  const uint32_t c = quadtree_insert(t, {0.0f, 0.0f, 0.0f}, 90.0f, 3);
  EXPECT_EQ(b, a + sizeof(QuadtreeEntry));  // array order at first
  EXPECT_EQ(c, b + sizeof(QuadtreeEntry));
  quadtree_remove(t, a);
  EXPECT_EQ(node(tree(t).nodes).first_entry, b);
  EXPECT_EQ(node(tree(t).nodes).count, 2);
  quadtree_remove(t, 0);
  // Moving no entry writes nothing, not even at the window's start.
  const QuadtreeEntry at_zero = guest_read<QuadtreeEntry>(0);
  quadtree_update_sphere(t, 0, {40.0f, 0.0f, 40.0f}, 3.0f);
  EXPECT_EQ(std::memcmp(g2h(0), &at_zero, sizeof at_zero), 0);
  // Nor does moving an entry without its tree: the entry keeps its sphere and node.
  quadtree_update_sphere(0, b, {40.0f, 0.0f, 40.0f}, 3.0f);
  EXPECT_EQ(guest_read<QuadtreeEntry>(b).sphere.radius, 90.0f);
  EXPECT_EQ(guest_read<QuadtreeEntry>(b).node, tree(t).nodes);
  EXPECT_EQ(std::memcmp(g2h(0), &at_zero, sizeof at_zero), 0);
  EXPECT_EQ(node(tree(t).nodes).count, 2);
  EXPECT_EQ(quadtree_insert(t, {1.0f, 0.0f, 0.0f}, 5.0f, 4), a);
  // No tree takes no sphere, writes nothing and is not reported full.
  LogCapture log;
  EXPECT_EQ(quadtree_insert(0, {40.0f, 0.0f, 40.0f}, 3.0f, 5), 0u);
  EXPECT_FALSE(log.contains("is full"));
  EXPECT_EQ(std::memcmp(g2h(0), &at_zero, sizeof at_zero), 0);
  // Destroying no tree frees nothing: it reads no header at the window's start.
  EXPECT_EQ(quadtree_destroy(0), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST(SpheresOverlap, ClassifiesApartOverlappingAndInside) {
  struct Case {
    BoundSphere a, b;
    int32_t want;
  } cases[] = {
      {{0, 0, 0, 1}, {3, 0, 0, 1}, 0},     // apart
      {{0, 0, 0, 1}, {2, 0, 0, 1}, 1},     // touching from outside is not apart
      {{0, 0, 0, 5}, {3, 0, 0, 2}, 2},     // touching from inside counts as inside
      {{0, 0, 0, 5}, {3.5f, 0, 0, 2}, 1},  // crossing
      {{0, 0, 0, 2}, {0, 0, 0, 5}, 1},     // b larger than a is never inside
      {{0, 0, 0, 2}, {0, 0, 0, 2}, 2},     // equal spheres: a - b = 0 is not below the floor
  };
  for (const Case& c : cases) EXPECT_EQ(spheres_overlap(c.a, c.b), c.want) << c.b.x << " " << c.b.radius;
}

}  // namespace
