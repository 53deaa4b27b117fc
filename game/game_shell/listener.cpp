// Game shell: the 3-D listener and positional sounds. Cameras store the listener views; game code
// registers positional sound sets as it plays them; once a frame update_3d_sound starts the
// one-shot sounds, finds the area sounds whose sphere holds the listener and hands both to the
// voices.
#include <cmath>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/resources/package_records.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Decides which positional sounds are heard and passes them to the voices.
// sound_set_play_positional checks a request and queues its handle in the host-side frame list;
// update_3d_sound later drains that list, starting one-shots directly and keeping area sounds in a
// quadtree that query_sound_tree searches from the listener's position. The sounds heard last time
// stay in the listener record's active list, and comparing it with the new result gives
// sync_area_voices its released and new sounds. The listener record lives in guest memory and is
// made on first use by listener_state.
constexpr uint32_t SAME_SOUND_AHEAD_MS = 100;
constexpr uint32_t END_PAD_MS = 100;
constexpr uint32_t TYPE_LIMIT = 64;

SoundLayerState& st() { return sound_layer_state(); }
// Needs the record to exist: with no memory listener_state gives 0, so routines check that before
// they come here.
ListenerState& ls() { return guest_ref<ListenerState>(listener_state()); }
SoundSet& set_at(uint32_t payload) { return guest_ref<SoundSet>(payload); }
uint32_t sound_tree() { return guest_read<uint32_t>(SOUND_TREE_ADDR); }

// The query record on the caller's stack.
struct SoundQuery {
  Vec3 point;
  int32_t count;
  int32_t capacity;
  uint32_t results;
};
static_assert(sizeof(SoundQuery) == 24);

constexpr Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

void reset_common() {
  ListenerState& l = ls();
  l.view_count = 1;
  l.orientation = IDENTITY;
  l.view_orientation[0] = IDENTITY;
  l.view_orientation[1] = IDENTITY;
  l.position = Vec3{0, 0, 0};
  l.active_count = 0;
}

F87 distance(const BoundSphere& s, const Vec3& p) {
  const F87 dx = F87(s.x) - F87(p.x), dy = F87(s.y) - F87(p.y), dz = F87(s.z) - F87(p.z);
  return F87(std::sqrt((dx * dx + dy * dy + dz * dz).v));
}

bool in_list(const uint32_t* list, int32_t n, uint32_t h) {
  for (int32_t i = 0; i < n; ++i)
    if (list[i] == h) return true;
  return false;
}

// Type index below 64, type registered, slot within the type's pool, reference count positive.
bool handle_valid(uint32_t h) {
  // The high half of a handle is the type and the low half the slot: 0x00030005 is slot 5 of type
  // 3.
  if (h == 0 || (h >> 16) >= TYPE_LIMIT) return false;
  const uint32_t entry = resource_type_entry(h >> 16);
  if (entry == 0) return false;
  const ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(entry);
  if ((h & 0xFFFF) >= static_cast<uint32_t>(e.capacity) || e.slots == 0) return false;
  return guest_ref<ResourceSlot>(e.slots + (h & 0xFFFF) * sizeof(ResourceSlot)).ref_count > 0;
}

// The voice position of a one-shot sound in split screen: the offset from the sound to the
// nearer view (view 0 on a tie) turned into that view's axes.
Vec3 split_screen_position(const Vec3& sound) {
  const ListenerState& l = ls();
  Vec3 rel[2];
  F87 d[2];
  for (int k = 0; k < 2; ++k) {
    rel[k] = Vec3{(F87(l.view_position[k].x) - F87(sound.x)).to_float(),
                  (F87(l.view_position[k].y) - F87(sound.y)).to_float(),
                  (F87(l.view_position[k].z) - F87(sound.z)).to_float()};
    const F87 x = F87(rel[k].x) - F87(l.position.x), y = F87(rel[k].y) - F87(l.position.y),
              z = F87(rel[k].z) - F87(l.position.z);
    d[k] = x * x + y * y + z * z;
  }
  const int k = d[1] < d[0] ? 1 : 0;
  const Mat3& m = l.view_orientation[k];
  Vec3 out;
  float* o = &out.x;
  // Each output is the offset dotted with one column of the view's matrix; an identity matrix
  // leaves an offset of (6, 0, 0) unchanged.
  for (int j = 0; j < 3; ++j)
    o[j] = (F87(rel[k].x) * F87(m.m[0][j]) + F87(rel[k].y) * F87(m.m[1][j]) + F87(rel[k].z) * F87(m.m[2][j]))
               .to_float();
  return out;
}

}  // namespace

uint32_t listener_state() {
  if (st().listener == 0) {
    st().listener = crt_calloc(1, sizeof(ListenerState));
    if (st().listener == 0) {
      log_line("[SOUND] listener_state: no memory for the listener record");
      return 0;
    }
    // The address is stored before this call because reset_common comes back through ls() into
    // listener_state; without it the call would recurse.
    reset_common();
  }
  return st().listener;
}

// Without a listener record (its memory could not be had: listener_state logs it) the routines
// below store nothing, and update_3d_sound hears no positional sound.
int32_t set_listener_view_count(int32_t count) { return listener_state() ? ls().view_count = count : count; }

void set_listener_view(uint32_t orientation, uint32_t position, uint32_t view) {
  if (!listener_state()) return;
  ListenerState& l = ls();
  if (l.view_count > 1) {
    if (view > 1) {
      log_line("[SOUND] set_listener_view: view %u outside 0..1 (ignored)", view);
      return;
    }
    l.view_orientation[view] = guest_read<Mat3>(orientation);
    l.view_position[view] = guest_read<Vec3>(position);
  } else {
    l.orientation = guest_read<Mat3>(orientation);
    l.position = guest_read<Vec3>(position);
  }
}

void reset_listener_views() {
  stop_all_voices();
  if (listener_state()) reset_common();
  st().frame_count = 0;
}

// Unlike reset_listener_views this leaves voices and queued sounds alone and clears the pending
// releases, in the record and on the host side.
void reset_listener_views_b() {
  if (listener_state()) {
    reset_common();
    ls().released_count = 0;
  }
  st().released_count = 0;
}

// Moves a handle from the active list to the released list, where it waits for update_3d_sound. A
// handle that is not active changes nothing.
void release_area_sound(uint32_t handle) {
  if (!listener_state()) return;
  ListenerState& l = ls();
  const int32_t n = l.active_count < AREA_CAPACITY ? l.active_count : AREA_CAPACITY;
  for (int32_t i = 0; i < n; ++i) {
    if (l.active[i] != handle) continue;
    // Up to 32 sounds can be released between two updates: the list holds as many as `active`.
    if (st().released_count < AREA_CAPACITY) {
      st().released[st().released_count++] = handle;
    } else {
      log_line("[SOUND] release_area_sound: released list full; %08X dropped", handle);
    }
    // Closes the gap in order: with n = 4 and i = 1, two handles move down and entry 3 is cleared.
    // This happens even if the released list was full, so the release loop in update_3d_sound
    // still gets shorter and ends.
    std::memmove(&l.active[i], &l.active[i + 1], sizeof(uint32_t) * static_cast<size_t>(n - i - 1));
    l.active[n - 1] = 0;
    l.active_count = n - 1;
    // The record's own list mirrors the first 17.
    l.released_count = st().released_count;
    const int32_t mirrored = st().released_count < 17 ? st().released_count : 17;
    std::memcpy(l.released, st().released, sizeof(uint32_t) * static_cast<size_t>(mirrored));
    return;
  }
}

void sound_set_play_positional(uint32_t handle, uint32_t payload, uint32_t position, uint32_t flags) {
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  if (st().frame_count >= POSITIONAL_PER_FRAME) return;
  SoundSet& p = set_at(payload);
  const Vec3 at = guest_read<Vec3>(position);
  const BoundSphere mine{at.x, at.y, at.z, p.far_distance};
  // A queued sound with the same part whose sphere overlaps this one already covers it, so the
  // request ends here.
  for (uint32_t i = 0; i < st().frame_count; ++i) {
    const uint32_t other = sound_set_payload_of(st().frame_list[i]);
    if (other == 0 || set_at(other).part != p.part) continue;
    const SoundSet& o = set_at(other);
    if (spheres_overlap(mine, BoundSphere{o.position[0], o.position[1], o.position[2], o.far_distance})) return;
  }
  // The query works on guest addresses, so its record and results are put on the guest stack. If
  // they cannot be had, this check is skipped and the sound is still queued.
  if (const uint32_t tree = sound_tree()) {
    GuestStackFrame frame;
    const uint32_t results = frame.alloc(4 * AREA_CAPACITY);
    const uint32_t query = frame.alloc<SoundQuery>();
    if (results && query) {
      guest_write(query, SoundQuery{at, 0, AREA_CAPACITY, results});
      query_sound_tree(guest_ref<SceneQuadtree>(tree).nodes, query);
      const int32_t n = guest_ref<SoundQuery>(query).count;
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t other = sound_set_payload_of(guest_read<uint32_t>(results + 4 * i));
        if (other == 0 || set_at(other).part != p.part) continue;
        if (set_at(other).start_ms - now < SAME_SOUND_AHEAD_MS) return;
      }
    }
  }
  st().frame_list[st().frame_count++] = handle;
  std::memcpy(p.position, &at, sizeof at);
  p.start_ms = now;
  p.tracked = flags;
  const uint32_t sp = sound_payload_of(p.part);
  // At 10000 ms a 1500 ms sound ends at 11600: its start, its length and END_PAD_MS. Without a
  // sound payload the length counts as 0.
  p.end_ms = now + (sp ? guest_ref<SoundPayload>(sp).duration_ms : 0) + END_PAD_MS;
  // Bit 0 marks an area sound, which update_3d_sound puts in the tree; without it the set is
  // registered as a timed resource.
  if ((flags & 1) == 0) register_timed_resource(handle, 0);
}

// Appends the users of entries whose sphere strictly contains the point, until capacity is
// reached; a point exactly on a sphere is outside. A node's bounds rule out everything below it at
// once, so they must enclose the entries of its children.
void query_sound_tree(uint32_t node, uint32_t query) {
  SoundQuery& q = guest_ref<SoundQuery>(query);
  while (node) {
    if (q.count >= q.capacity) return;
    const QuadtreeNode& n = guest_ref<QuadtreeNode>(node);
    if (!(distance(n.bounds, q.point) < F87(n.bounds.radius))) return;
    if (const uint32_t first = n.first_entry) {
      uint32_t e = first;
      do {
        const QuadtreeEntry& entry = guest_ref<QuadtreeEntry>(e);
        if (distance(entry.sphere, q.point) < F87(entry.sphere.radius)) {
          guest_write<uint32_t>(q.results + 4 * static_cast<uint32_t>(q.count), entry.user);
          if (++q.count >= q.capacity) return;
        }
        // The entries form a ring, so the walk ends on returning to the first; a zero link ends it
        // too.
        e = entry.next;
      } while (e && e != first);
    }
    if (n.children[0] == 0) return;
    // Three children recurse and the fourth continues the loop. A zero first child is taken to
    // mean that the node has none, so the four must be made together.
    for (int c = 0; c < 3; ++c)
      if (guest_ref<QuadtreeNode>(n.children[c]).count != 0) query_sound_tree(n.children[c], query);
    if (guest_ref<QuadtreeNode>(n.children[3]).count == 0 || q.count >= q.capacity) return;
    node = n.children[3];
  }
}

void update_3d_sound() {
  if (!listener_state()) {  // nothing is heard: this frame's registrations are dropped
    st().frame_count = 0;
    st().released_count = 0;
    return;
  }
  ListenerState& l = ls();
  if (l.view_count > 1) {
    // In split screen split_screen_position turns each one-shot into its view's axes, so the
    // shared listener sits at the origin.
    l.orientation = IDENTITY;
    l.position = Vec3{0, 0, 0};
  }
  GuestStackFrame frame;
  const uint32_t results = frame.alloc(4 * AREA_CAPACITY);
  const uint32_t query = frame.alloc<SoundQuery>();
  const uint32_t fresh = frame.alloc(4 * AREA_CAPACITY);
  const uint32_t released = frame.alloc(4 * AREA_CAPACITY);
  const uint32_t voice_at = frame.alloc<Vec3>();
  if (!results || !query || !fresh || !released || !voice_at) return;
  // The count starts at 0, so without a tree nothing is heard and the loop below releases the
  // active sounds.
  guest_write(query, SoundQuery{l.position, 0, AREA_CAPACITY, results});
  const uint32_t tree = sound_tree();
  for (uint32_t i = 0; i < st().frame_count; ++i) {
    const uint32_t h = st().frame_list[i];
    const uint32_t payload = sound_set_payload_of(h);
    if (payload == 0) continue;
    SoundSet& p = set_at(payload);
    const uint32_t at = payload + offsetof(SoundSet, position);
    if (l.view_count <= 1) {
      if (p.tracked & 1) {
        if (!tree) continue;
        if (p.tree_entry) {
          // A moved area sound leaves the active list first; if it is still heard it then also
          // counts as new, so sync_area_voices gets it in both lists.
          release_area_sound(h);
          quadtree_update(tree, p.tree_entry, at, p.far_distance);
        } else {
          p.tree_entry = quadtree_insert(tree, guest_read<Vec3>(at), p.far_distance, h);
        }
      } else {
        start_positional_voice(listener_state(), h, at);
      }
    } else if ((p.tracked & 1) == 0) {
      guest_write(voice_at, split_screen_position(guest_read<Vec3>(at)));
      start_positional_voice(listener_state(), h, voice_at);
    }
  }
  st().frame_count = 0;
  if (tree) query_sound_tree(guest_ref<SceneQuadtree>(tree).nodes, query);
  const int32_t heard_count = guest_ref<SoundQuery>(query).count;
  const uint32_t* heard = reinterpret_cast<const uint32_t*>(g2h(results));
  for (int32_t i = 0; i < ls().active_count && i < AREA_CAPACITY;) {
    const uint32_t h = ls().active[i];
    if (!handle_valid(h) || !in_list(heard, heard_count, h)) {
      release_area_sound(h);
    } else {
      ++i;
    }
  }
  // Compared before active is overwritten. With active {A, B} and heard {B, C}, A was released
  // above, C is new, and active becomes {B, C}.
  int32_t new_count = 0;
  for (int32_t i = 0; i < heard_count; ++i)
    if (!in_list(ls().active, ls().active_count, heard[i]))
      guest_write<uint32_t>(fresh + 4 * static_cast<uint32_t>(new_count++), heard[i]);
  std::memcpy(ls().active, heard, sizeof(uint32_t) * static_cast<size_t>(heard_count));
  ls().active_count = heard_count;
  std::memcpy(g2h(released), st().released, sizeof(uint32_t) * static_cast<size_t>(st().released_count));
  sync_area_voices(listener_state(), st().released_count, released, new_count, fresh);
  st().released_count = 0;
  ls().released_count = 0;
}
