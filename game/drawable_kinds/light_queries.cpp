// Light queries for instances
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lights.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// The query of one light_query_box call, kept on the host: the walk reads and writes the lists
// in guest memory through the addresses it holds.
struct LightQuery {
  // Used twice: against node bounds to prune the tree, and against each light's sphere before the
  // finer box test.
  BoundSphere bound_sphere;
  Mat3 rotation;
  Vec3 origin;
  Box local_box;
  // The capacities are the room still free, not the full size of the caller's lists, and the
  // counts cover only what this query adds.
  int32_t first_count = 0, first_capacity = 0;
  uint32_t first_out = 0;
  int32_t second_count = 0, second_capacity = 0;
  uint32_t second_out = 0;
  // Handles the caller already holds. They are neither written nor counted again, which keeps
  // duplicates out of its lists.
  int32_t first_known_count = 0;
  uint32_t first_known = 0;
  int32_t second_known_count = 0;
  uint32_t second_known = 0;
  bool full() const { return first_count == first_capacity && second_count == second_capacity; }
};

// Compares squares, so no root is needed. Radii 2 and 3 with centres 5 apart give 25 <= 25:
// spheres that just meet count as touching.
bool touch(const BoundSphere& a, const BoundSphere& b) {
  const F87 dx = F87(a.x) - F87(b.x), dy = F87(a.y) - F87(b.y), dz = F87(a.z) - F87(b.z);
  const F87 r = F87(a.radius) + F87(b.radius);
  return dx * dx + dy * dy + dz * dz <= r * r;  // false for a NaN
}

bool known(uint32_t handle, int32_t count, uint32_t list) {
  for (int32_t i = 0; i < count; ++i)
    if (guest_read<uint32_t>(list + 4u * static_cast<uint32_t>(i)) == handle) return true;
  return false;
}

// Does not check for room itself; visit_entries must have found a free place in the right list
// first. Each handle written carries a new reference that belongs to the output list.
void accept(LightQuery& q, uint32_t handle, uint32_t record) {
  Light& l = guest_ref<Light>(record);
  if (l.list_flags & LIGHT_FLAG_SECOND_LIST) {
    if (known(handle, q.second_known_count, q.second_known)) return;
    guest_write<uint32_t>(q.second_out + 4u * static_cast<uint32_t>(q.second_count++), add_ref_resource(handle));
    return;
  }
  if (known(handle, q.first_known_count, q.first_known)) return;
  // The result is stored in the light itself, so it holds for the instance queried last. A local
  // light is taken relative to the instance's origin and then rotated. A directional one is only
  // rotated, because moving an instance must not change a direction.
  if (l.kind & LIGHT_KIND_LOCAL)
    l.local_vector = scene87::rotate_t(q.rotation, scene87::sub(l.position, q.origin));
  else if (l.kind & LIGHT_KIND_DIRECTIONAL)
    l.local_vector = scene87::rotate_t(q.rotation, l.position);
  guest_write<uint32_t>(q.first_out + 4u * static_cast<uint32_t>(q.first_count++), add_ref_resource(handle));
}

// Returns false when both lists filled up inside this node (the node is left at once).
bool visit_entries(LightQuery& q, const QuadtreeNode& n, int32_t inside, int32_t require) {
  if (n.first_entry == 0) return true;
  uint32_t e = n.first_entry;
  // The entries form a ring, so the loop ends on meeting the first one again, not on a 0.
  do {
    const QuadtreeEntry entry = guest_read<QuadtreeEntry>(e);
    const uint32_t record = light_of(entry.user);
    if (record != 0) {
      const Light& l = guest_ref<Light>(record);
      const bool second = (l.list_flags & LIGHT_FLAG_SECOND_LIST) != 0;
      // Each list has its own limit: a full first list still lets second-list lights through, and
      // the other way round. The required flag applies to first-list lights only.
      bool skip = second ? q.second_count == q.second_capacity
                         : ((require && !(l.list_flags & LIGHT_FLAG_FIRST_LIST)) || q.first_count == q.first_capacity);
      if (!skip && !inside) {
        // The world-space sphere test comes first because it is cheap; only lights that pass it
        // are moved into the instance's space and tested against its box.
        if (!touch(q.bound_sphere, entry.sphere)) {
          skip = true;
        } else {
          BoundSphere local{};
          sphere_to_local(local, entry.sphere, q.origin, q.rotation);
          // A sphere whose radius lies below the floor comes back marked (radius -1) without a
          // centre: such a light touches nothing.
          skip = local.radius < 0.0f || sphere_box_overlap(local, q.local_box) == 0;
        }
      }
      if (!skip) accept(q, entry.user, record);
    }
    if (q.full()) return false;
    e = entry.next;
  } while (e != n.first_entry);
  return true;
}

// Visits a node's own entries before its children. A full result ends only this branch; a sibling
// reached later leaves at its first entry, since both lists are still full.
void walk(LightQuery& q, uint32_t node, int32_t inside, int32_t require) {
  const QuadtreeNode n = guest_read<QuadtreeNode>(node);
  if (!inside && !touch(q.bound_sphere, n.bounds)) return;
  if (!visit_entries(q, n, inside, require)) return;
  // An empty first child slot marks a node without children.
  if (n.children[0] == 0) return;
  for (uint32_t child : n.children)
    if (child != 0 && guest_read<QuadtreeNode>(child).count != 0) walk(q, child, inside, require);
}

}  // namespace

int32_t spheres_touch(uint32_t a, uint32_t b) {
  return touch(guest_read<BoundSphere>(a), guest_read<BoundSphere>(b)) ? 1 : 0;
}

// Packs the list in place: lights that are still on and still overlap the sphere move to the
// front, and the others lose the list's reference. With B switched off, A B C 0 becomes A C 0 0
// and the result is 2.
int32_t light_filter_list(int32_t count, uint32_t handles, uint32_t sphere) {
  if (handles == 0 || count <= 0) return 0;
  const BoundSphere s = guest_read<BoundSphere>(sphere);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t at = handles + 4u * static_cast<uint32_t>(i);
    const uint32_t h = guest_read<uint32_t>(at);
    // A 0 ends the list, so handles must be stored without gaps; the clearing below would drop a
    // later one without releasing it.
    if (h == 0) break;
    const uint32_t record = light_of(h);
    // Reads position and radius as one sphere, which relies on the radius following the position
    // directly in Light.
    const bool keep = record != 0 && guest_ref<Light>(record).switched_on != 0 &&
                      spheres_overlap(guest_read<BoundSphere>(record + offsetof(Light, position)), s) != 0;
    if (keep)
      guest_write<uint32_t>(handles + 4u * static_cast<uint32_t>(kept++), h);
    else
      release_resource(h);
  }
  // Clears the places left behind by the packing. Otherwise a moved handle would stand in the list
  // twice with only one reference.
  for (int32_t i = kept; i < count; ++i) guest_write<uint32_t>(handles + 4u * static_cast<uint32_t>(i), 0);
  return kept;
}

void light_query_box(uint32_t rotation, uint32_t origin, uint32_t local_box, uint32_t bound_sphere,
                     int32_t first_capacity, uint32_t first_out, int32_t second_capacity, uint32_t second_out,
                     int32_t first_known_count, uint32_t first_known, int32_t second_known_count,
                     uint32_t second_known, int32_t require_first_flag, uint32_t first_count_out,
                     uint32_t second_count_out) {
  LightQuery q;
  q.bound_sphere = guest_read<BoundSphere>(bound_sphere);
  q.rotation = guest_read<Mat3>(rotation);
  q.origin = guest_read<Vec3>(origin);
  q.local_box = guest_read<Box>(local_box);
  // A list without storage has no room, whatever capacity came with it.
  q.first_capacity = first_out != 0 && first_capacity > 0 ? first_capacity : 0;
  q.first_out = first_out;
  q.second_capacity = second_out != 0 && second_capacity > 0 ? second_capacity : 0;
  q.second_out = second_out;
  // A missing known list counts as empty, so its address is never read.
  q.first_known_count = first_known != 0 ? first_known_count : 0;
  q.first_known = first_known;
  q.second_known_count = second_known != 0 ? second_known_count : 0;
  q.second_known = second_known;
  // Without a tree nothing is walked, but the counts are still written, as 0.
  if (const uint32_t tree = light_tree(); tree != 0)
    walk(q, guest_read<SceneQuadtree>(tree).nodes, 0, require_first_flag);
  if (first_count_out != 0) guest_write<int32_t>(first_count_out, q.first_count);
  if (second_count_out != 0) guest_write<int32_t>(second_count_out, q.second_count);
}

void light_list_offer(uint32_t head, uint32_t second, int32_t capacity, uint32_t light) {
  const uint32_t lp = light ? resource_record(light) : 0;
  if (lp == 0 || !(guest_ref<Light>(lp).list_flags & LIGHT_FLAG_SECOND_LIST)) return;
  // An instance with this flag keeps its lists untouched, both here and in light_lists_refresh.
  if (guest_ref<SceneInstance>(head).flags & 0x2) return;
  // One pass finds either the light itself or the first free place. A full list leaves the light
  // out and takes no reference.
  for (int32_t i = 0; i < capacity; ++i) {
    const uint32_t at = second + 4u * static_cast<uint32_t>(i);
    const uint32_t entry = guest_read<uint32_t>(at);
    if (entry == light) return;
    if (entry == 0) {
      guest_write<uint32_t>(at, add_ref_resource(light));
      return;
    }
  }
}

void light_lists_refresh(uint32_t head, uint32_t first, uint32_t second, int32_t capacity, uint32_t local_box,
                         uint32_t sphere) {
  if (guest_ref<SceneInstance>(head).flags & 0x2) return;
  // Filtering must come before the query: it frees the places the query fills, and its counts say
  // where they begin.
  const int32_t k1 = light_filter_list(capacity, first, sphere);
  const int32_t k2 = light_filter_list(capacity, second, sphere);
  if (k1 < 0 || k1 > capacity || k2 < 0 || k2 > capacity) return;
  // New lights go in behind the kept ones, which are passed as known. With capacity 4 and one
  // light kept, the query gets 3 places starting 4 bytes into the list. No counts are asked for,
  // because the filter has zeroed the tail and the first 0 marks the end.
  light_query_box(head + offsetof(SceneInstance, rotation), head + offsetof(SceneInstance, position), local_box, sphere,
                  capacity - k1, first + 4u * static_cast<uint32_t>(k1), capacity - k2,
                  second + 4u * static_cast<uint32_t>(k2), k1, first, k2, second, 1, 0, 0);
}
