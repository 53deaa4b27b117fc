// The scene quadtree: a fixed-depth tree of bounding spheres whose nodes and entries are made once
// at creation (nodes in one array, depth first; entries in a pool on a free list), and the sphere
// classification the tree walks share.
#include <atomic>

#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Files each sphere in the deepest node its descent reaches that wholly contains it, and in the
// root when none does. Insertion takes an entry off the free list, links it into the node's list
// and raises the counts up to the root; an update moves the entry only when its node changes, and
// removal returns it to the free list. Linking and counting belong together, because a node's
// count covers its own entries and those of every node below it. Trees, nodes and entries are
// guest addresses, with 0 for none. Only the counts are changed atomically; the lists and the free
// list have no lock here.
QuadtreeNode& node_at(uint32_t n) { return guest_ref<QuadtreeNode>(n); }
QuadtreeEntry& entry_at(uint32_t e) { return guest_ref<QuadtreeEntry>(e); }
SceneQuadtree& tree_at(uint32_t t) { return guest_ref<SceneQuadtree>(t); }

// The node counts change by atomic additions: the walks of other threads' code may read them.
void add_counts(uint32_t node, int32_t delta) {
  // Walks parent links up to and including the root, whose parent is 0. An empty subtree therefore
  // shows a count of 0 at its top, which lets move_entries skip it whole.
  for (uint32_t n = node; n != 0; n = node_at(n).parent)
    std::atomic_ref<int32_t>(node_at(n).count).fetch_add(delta);
}

// Links `e` into the circular list of `node`: as the only entry of an empty list, else just
// before the first entry (at the end of the list).
void link_entry(uint32_t node, uint32_t e) {
  QuadtreeNode& n = node_at(node);
  QuadtreeEntry& entry = entry_at(e);
  if (n.first_entry == 0) {
    // A lone entry points to itself both ways, which is the case unlink_entry recognises by next
    // == e.
    entry.next = entry.prev = e;
    n.first_entry = e;
    return;
  }
  const uint32_t first = n.first_entry;
  // In a circular list the first entry's prev is the last one, so appending needs no walk.
  const uint32_t last = entry_at(first).prev;
  entry.next = first;
  entry.prev = last;
  entry_at(last).next = e;
  entry_at(first).prev = e;
}

void unlink_entry(uint32_t e) {
  QuadtreeEntry& entry = entry_at(e);
  // entry.node must still name the node that holds the entry, so callers unlink before they assign
  // a new node.
  QuadtreeNode& n = node_at(entry.node);
  if (entry.next == e) {
    n.first_entry = 0;
    return;
  }
  entry_at(entry.next).prev = entry.prev;
  entry_at(entry.prev).next = entry.next;
  // When the first entry leaves a longer list, the second becomes the first; otherwise the node
  // would point at an entry that is no longer in its list.
  if (n.first_entry == e) n.first_entry = entry.next;
}

// The node count of a full tree of `depth` levels: (4^depth - 1) / 3.
uint32_t node_count(uint32_t depth) { return static_cast<uint32_t>(((uint64_t{1} << (2 * depth)) - 1) / 3); }

uint32_t find_from_root_or_root(uint32_t tree, const Vec3& c, float radius) {
  const uint32_t root = tree_at(tree).nodes;
  const uint32_t n = quadtree_find_node(root, c, radius);
  // A sphere outside the root's bounds, or straddling its edge, is still kept, so entries in the
  // root may lie beyond its sphere.
  return n ? n : root;
}

}  // namespace

void quadtree_build_nodes(uint32_t tree, uint32_t level, const BoundSphere& sphere, uint32_t parent, uint32_t node,
                          uint32_t& next_free) {
  QuadtreeNode& n = node_at(node);
  n.parent = parent;
  n.bounds = sphere;
  // The last level gets no children. Its child fields stay 0 from the calloc, and children[0] == 0
  // is the leaf test elsewhere.
  if (level >= tree_at(tree).depth - 1) return;
  const uint32_t nodes = tree_at(tree).nodes;
  // Reserves four adjacent slots before recursing, so siblings are contiguous. With depth 3 the
  // root takes slots 1 to 4, node 1 takes 5 to 8 and node 2 takes 9 to 12.
  for (uint32_t i = 0; i < 4; ++i) node_at(node).children[i] = nodes + (next_free + i) * sizeof(QuadtreeNode);
  next_free += 4;
  const F87 r = F87(sphere.radius) * F87(CHILD_RADIUS_SCALE);
  const float rf = r.to_float();
  // The offset is taken from the child's radius, not the parent's. A root radius of 16000 gives
  // children of radius 8000 centred about 5656.9 away along x and z; y is passed down unchanged.
  const F87 t = F87(rf) * F87(CHILD_OFFSET_SCALE);
  const float xm = (F87(sphere.x) - t).to_float(), xp = (F87(sphere.x) + t).to_float();
  const float zm = (F87(sphere.z) - t).to_float(), zp = (F87(sphere.z) + t).to_float();
  const BoundSphere child[4] = {{xm, sphere.y, zp, rf}, {xp, sphere.y, zp, rf}, {xm, sphere.y, zm, rf},
                                {xp, sphere.y, zm, rf}};
  for (uint32_t i = 0; i < 4; ++i)
    quadtree_build_nodes(tree, level + 1, child[i], node, node_at(node).children[i], next_free);
}

uint32_t quadtree_create(uint32_t depth_word, uint32_t root_sphere, uint32_t capacity_word) {
  const int32_t depth = static_cast<int32_t>(depth_word);
  const int32_t capacity = static_cast<int32_t>(capacity_word);
  // Beyond 15 levels the node count and the array's byte size overflow 32 bits.
  if (depth < 1 || depth > static_cast<int32_t>(QUADTREE_MAX_DEPTH) || capacity < 1) {
    log_line("[SCENE] quadtree_create: depth %d or capacity %d out of range; no tree", depth, capacity);
    return 0;
  }
  const uint32_t header = crt_calloc(1, sizeof(SceneQuadtree));
  const uint32_t count = node_count(static_cast<uint32_t>(depth));
  // Each allocation is tried only if the one before succeeded, so entries == 0 covers all three
  // failures.
  const uint32_t nodes = header ? crt_calloc(count, sizeof(QuadtreeNode)) : 0;
  const uint32_t entries = nodes ? crt_calloc(static_cast<uint32_t>(capacity), sizeof(QuadtreeEntry)) : 0;
  if (entries == 0) {
    log_line("[SCENE] quadtree_create: no memory for %u nodes and %d entries; no tree", count, capacity);
    if (nodes) crt_free(nodes);
    if (header) crt_free(header);
    return 0;
  }
  SceneQuadtree& t = tree_at(header);
  // Depth and node array must be set before the build, which reads both from the header. Slot 0 is
  // the root, hence next_free starts at 1.
  t.depth = static_cast<uint32_t>(depth);
  t.nodes = nodes;
  uint32_t next_free = 1;
  quadtree_build_nodes(header, 0, guest_read<BoundSphere>(root_sphere), 0, nodes, next_free);
  t.capacity = static_cast<uint32_t>(capacity);
  t.entries = entries;
  t.free_head = entries;
  for (int32_t i = 0; i < capacity; ++i) {
    QuadtreeEntry& e = entry_at(entries + static_cast<uint32_t>(i) * sizeof(QuadtreeEntry));
    // The last entry's next is 0, which marks the end of the free list. Taking and returning
    // entries uses next alone, so prev means nothing in a free entry.
    e.next = i + 1 < capacity ? entries + static_cast<uint32_t>(i + 1) * sizeof(QuadtreeEntry) : 0;
    e.prev = i > 0 ? entries + static_cast<uint32_t>(i - 1) * sizeof(QuadtreeEntry) : 0;
  }
  return header;
}

uint32_t quadtree_destroy(uint32_t tree) {
  if (tree == 0) return 0;
  crt_free(tree_at(tree).entries);
  crt_free(tree_at(tree).nodes);
  crt_free(tree);
  return 0;
}

uint32_t quadtree_remove(uint32_t tree, uint32_t e) {
  if (e == 0) return 0;
  QuadtreeEntry& entry = entry_at(e);
  // Counts are lowered along the entry's node chain while entry.node is still valid. The entry
  // must be in the tree: removing it twice would put it on the free list twice.
  if (entry.node != 0) add_counts(entry.node, -1);
  unlink_entry(e);
  entry.next = tree_at(tree).free_head;
  tree_at(tree).free_head = e;
  return 0;
}

uint32_t quadtree_update(uint32_t tree, uint32_t e, uint32_t centre, float radius) {
  quadtree_update_sphere(tree, e, guest_read<Vec3>(centre), radius);
  return 0;
}

uint32_t quadtree_find_node(uint32_t node, const Vec3& c, float radius) {
  // A result of 0 means the sphere does not fit here or has a negative radius; a zero radius is
  // accepted as a point.
  if (F87(radius) < F87(QUADTREE_FLOOR)) return 0;
  const QuadtreeNode& n = node_at(node);
  const Vec3 d = scene87::sub({n.bounds.x, n.bounds.y, n.bounds.z}, c);
  const F87 dd = F87(scene87::dot(d, d).to_float());
  // The sphere is contained when its distance from the node's centre is at most the difference of
  // the radii. For a node of radius 100 and a sphere of radius 20, m is 80, so a distance of 80
  // still fits.
  const F87 m = F87((F87(n.bounds.radius) - F87(radius)).to_float());
  if (m < F87(DIFF_FLOOR)) return 0;
  if (dd > F87((m * m).to_float())) return 0;
  if (n.children[0] == 0) return node;
  // The children's circles overlap, so a sphere may fit several; the first in child order wins. If
  // none holds it, it stays at this node.
  for (uint32_t child : n.children)
    if (const uint32_t found = quadtree_find_node(child, c, radius)) return found;
  return node;
}

uint32_t quadtree_insert(uint32_t tree, const Vec3& centre, float radius, uint32_t user) {
  if (tree == 0 || F87(radius) < F87(QUADTREE_FLOOR)) return 0;
  const uint32_t node = find_from_root_or_root(tree, centre, radius);
  SceneQuadtree& t = tree_at(tree);
  if (t.free_head == 0) {
    // Every entry is taken: the sphere's object is in no tree, so it is neither drawn nor swept.
    RateLimit& limit = scene_quadtree_full_log();
    if (rate_first_then_pow2(limit, 1))
      log_line("[SCENE] quadtree 0x%08X is full: object 0x%08X is left out of it (not drawn or hit; %llu times)", tree,
               user, static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
    return 0;
  }
  const uint32_t e = t.free_head;
  // The entry leaves the free list before link_entry overwrites its next.
  t.free_head = entry_at(e).next;
  QuadtreeEntry& entry = entry_at(e);
  entry.user = user;
  entry.sphere = {centre.x, centre.y, centre.z, radius};
  entry.node = node;
  link_entry(node, e);
  add_counts(node, 1);
  return e;
}

void quadtree_update_sphere(uint32_t tree, uint32_t e, const Vec3& c, float radius) {
  if (tree == 0 || e == 0) return;
  QuadtreeEntry& entry = entry_at(e);
  const Vec3 d = scene87::sub({entry.sphere.x, entry.sphere.y, entry.sphere.z}, c);
  const F87 dd = F87(scene87::dot(d, d).to_float());
  // Skips all work when neither centre nor radius changed.
  if (dd <= F87(QUADTREE_FLOOR) && F87(entry.sphere.radius) == F87(radius)) return;
  entry.sphere = {c.x, c.y, c.z, radius};
  // Searches down from the present node first, so a small move costs little. Only when the sphere
  // has left that node does the search restart at the root.
  uint32_t n = quadtree_find_node(entry.node, c, radius);
  if (n == entry.node) return;
  if (n == 0) n = find_from_root_or_root(tree, c, radius);
  // Both calls rely on entry.node still being the old node, so they come before the new one is
  // stored.
  add_counts(entry.node, -1);
  unlink_entry(e);
  // A negative radius frees the entry, and the caller must then forget its address, as
  // entry_refresh does.
  if (F87(radius) < F87(QUADTREE_FLOOR)) {
    entry.next = tree_at(tree).free_head;
    tree_at(tree).free_head = e;
    return;
  }
  entry.sphere = {c.x, c.y, c.z, radius};
  entry.node = n;
  link_entry(n, e);
  add_counts(n, 1);
}

// Returns 0 when apart, 1 when overlapping or touching and 2 when b lies wholly inside a, so the
// argument order matters. With radii 10 and 3, a distance of 14 gives 0, 9 gives 1 and 5 gives 2.
int32_t spheres_overlap(const BoundSphere& a, const BoundSphere& b) {
  const Vec3 d = scene87::sub({a.x, a.y, a.z}, {b.x, b.y, b.z});
  const F87 dd = F87(scene87::dot(d, d).to_float());
  const F87 s = F87((F87(b.radius) + F87(a.radius)).to_float());
  if (dd > F87((s * s).to_float())) return 0;
  const F87 m = F87((F87(a.radius) - F87(b.radius)).to_float());
  if (m < F87(DIFF_FLOOR)) return 1;
  return dd <= F87((m * m).to_float()) ? 2 : 1;
}
