// The world-object group: registration, the base set-up and loader, the object tree and the
// messages that travel through it, the accessors, moves, visibility, position queries and the
// debug markers.
#include "game/object_framework/world_objects.h"

#include <strings.h>

#include <cstring>

#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/group_storage.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/upper_calls.h"
#include "game/object_framework/world_class.h"
#include "game/resources/byte_stream.h"
#include "game/resources/scratch_string.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;

namespace {

// The reference points straight into guest memory. It holds only as long as the body stays where
// it is, so code here resolves the handle again after calls that can create, load or destroy
// objects.
WorldObjectHead& head(uint32_t body) { return guest_ref<WorldObjectHead>(body); }
// Gives a member's guest address, for the stream, matrix and vector routines that take addresses
// instead of references.
uint32_t field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

// Tests the group held in the handle, not whether the object is alive; callers that need a live
// object resolve it as well.
bool is_world_handle(uint32_t h) { return h && handle_group(h) == WORLD_GROUP; }

void tree_damage(const char* what, uint32_t a, uint32_t b) {
  // All the tree messages share one rate limit, so a burst of one kind also thins out the others.
  if (rate_first_then_pow2(object_framework_state().logs.world_tree, 16))
    log_line("[OBJ] world tree: %s (%08X, %08X)", what, a, b);
}

// Calls fn(child) for every child of `body`'s chain in order, reading the next sibling after fn
// ran; stops at a child that no longer resolves and at a chain too long to be sound.
template <class Fn>
void for_each_child(uint32_t handle, Fn fn) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  uint32_t child = head(body).first_child;
  for (int32_t steps = 0; child; ++steps) {
    if (steps >= WORLD_CHAIN_MAX) return tree_damage("child chain does not end", handle, child);
    // Checked before the call, so that fn gets a handle that resolves.
    if (!resolve_cached(child)) return;
    fn(child);
    // fn may have destroyed the child or moved its body. A child destroyed by fn ends the walk
    // there, its later siblings unvisited, so this walk does not suit emptying a chain.
    const uint32_t cb = resolve_cached(child);
    if (!cb) return;
    child = head(cb).next_sibling;
  }
}

// 1 when `candidate` is `handle` or one of its ancestors.
bool is_self_or_ancestor(uint32_t candidate, uint32_t handle) {
  // The comparison comes before the step up, so a handle counts as its own ancestor. A dead handle
  // on the way up ends the search with false.
  for (int32_t steps = 0; handle && steps < WORLD_CHAIN_MAX; ++steps) {
    if (handle == candidate) return true;
    const uint32_t body = resolve_cached(handle);
    if (!body) return false;
    handle = head(body).parent;
  }
  return handle != 0;  // a parent chain that does not end counts as closing a cycle
}

// Stops after the terminator and leaves the rest of dst as it was. A source of 64 characters
// without a terminator is copied whole and stays unterminated, so readers must bound the name at
// 64.
void copy_name(uint32_t dst, uint32_t src) {
  for (uint32_t i = 0; i < 64; ++i) {
    const uint8_t c = guest_read<uint8_t>(src + i);
    guest_write<uint8_t>(dst + i, c);
    if (!c) break;
  }
}

// The count is in 32-bit words, not bytes: 3 for a vector, 9 for a matrix of 36 bytes.
void read_floats(uint32_t stream, uint32_t dst, uint32_t count) { stream_read_u32_array(stream, dst, count); }

}  // namespace

uint32_t resolve_handle_tail(uint32_t handle) { return resolve_cached(handle); }

void load_actor_definitions_entry() { load_actor_definitions(); }

uint32_t default_query_position() { return group_block(GroupBlock::default_query_position); }

// ---------------------------------------------------------------- set-up and loading
void group11_base_init(uint32_t handle, uint32_t init_record) {
  // Without a record the body is not even cleared.
  if (!init_record) return;
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  // Clearing has to come before the attach below: a stale parent link that still resolved would
  // make group11_attach_child refuse the object. It also zeroes the angles, anchor offset and the
  // two params.
  std::memset(g2h(body), 0, WORLD_OBJECT_HEAD_BYTES);
  copy_name(body, init_record);
  std::memcpy(head(body).position, g2h(field(init_record, offsetof(WorldObjectInitRecord, position))), 12);
  std::memcpy(head(body).orientation, g2h(field(init_record, offsetof(WorldObjectInitRecord, orientation))), 36);
  // With an identity here, an anchored object's orientation depends just on its angles and its
  // anchor until a base rotation is given.
  mat3_identity(field(body, offsetof(WorldObjectHead, base_rotation)));
  head(body).flags = WORLD_FLAGS_DEFAULT;
  head(body).switch_state = 2;
  // Attached last, when the body is filled in. A refused attach is not reported to the caller; the
  // object then stays a root.
  const uint32_t parent = guest_ref<WorldObjectInitRecord>(init_record).parent;
  if (parent) group11_attach_child(parent, handle);
}

// Creates the object from a temporary record and then fills the body from the stream. Position and
// orientation come twice: 48 bytes for the record, then again among the 188 bytes of body fields,
// whose values win. The order of the reads is the stream's format, so none can be moved. The child
// count and the nested child records follow.
uint32_t group11_base_load(uint32_t stream, uint32_t class_slot) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  if (!record) return 0;
  read_floats(stream, field(record, offsetof(WorldObjectInitRecord, position)), 3);
  read_floats(stream, field(record, offsetof(WorldObjectInitRecord, orientation)), 9);
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  // No parent is set, so the base set-up does not attach the object; a parent that is itself
  // loading attaches it once its record is complete.
  r.parent = 0;
  r.resource = -1;
  r.class_word = 1;
  const uint32_t handle = create_loaded_object(stream, WORLD_GROUP, class_slot, record, sizeof(WorldObjectInitRecord));
  if (!handle) return 0;
  // The body is read field by field: each read resolves again, since nothing here creates objects
  // but the class's own readers may have.
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  stream_read_exact(stream, field(body, offsetof(WorldObjectHead, name)), 64);
  stream_read_u32(stream, field(body, offsetof(WorldObjectHead, flags)));
  stream_read_u32(stream, field(body, offsetof(WorldObjectHead, param_a)));
  stream_read_u32(stream, field(body, offsetof(WorldObjectHead, param_b)));
  read_floats(stream, field(body, offsetof(WorldObjectHead, angles)), 3);
  read_floats(stream, field(body, offsetof(WorldObjectHead, position)), 3);
  read_floats(stream, field(body, offsetof(WorldObjectHead, anchor_offset)), 3);
  read_floats(stream, field(body, offsetof(WorldObjectHead, orientation)), 9);
  read_floats(stream, field(body, offsetof(WorldObjectHead, base_rotation)), 9);
  stream_read_u32(stream, field(body, offsetof(WorldObjectHead, switch_state)));
  uint32_t count = 0;
  if (!stream_take_u32(stream, count)) return 0;
  // Attaching appends, so the chain keeps the stream's order. A child that fails to load ends the
  // load with 0, while one the tree refuses is merely left outside it and the loop goes on.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t child = load_object_record(stream);
    if (!child) return 0;
    group11_attach_child(handle, child);
  }
  return handle;
}

// ---------------------------------------------------------------- the tree
uint32_t group11_attach_child(uint32_t parent, uint32_t child) {
  // Each refusal below returns 0 before any link is written, so a failed attach leaves both
  // objects as they were.
  const uint32_t pb = resolve_cached(parent);
  const uint32_t cb = resolve_cached(child);
  if (!pb || !cb) return 0;
  if (!is_world_handle(child)) {
    tree_damage("a child of another group is refused", parent, child);
    return 0;
  }
  const uint32_t first = head(pb).first_child;
  // Must come before the parent check, which would refuse a child that is already linked. In a
  // chain A, B, attaching A again returns 1 and attaching B again returns 0.
  if (first == child) return 1;
  // A child already in a chain (another parent's, or later in this one), or one that is the
  // parent or an ancestor of it, would make the chain or the tree a loop every walk follows for ever.
  if (is_world_handle(head(cb).parent) && resolve_cached(head(cb).parent)) {
    // A parent link that no longer resolves does not block the attach, so an orphan can find a new
    // parent.
    tree_damage("a child already in a chain is refused", parent, child);
    return 0;
  }
  // A root has no parent and passes the check above. If R has the child C, attaching R under C is
  // caught here, because the walk up from C reaches R.
  if (is_self_or_ancestor(child, parent)) {
    tree_damage("a child that is the parent or its ancestor is refused", parent, child);
    return 0;
  }
  if (!first) {
    head(pb).first_child = child;
    head(cb).prev_sibling = 0;
    head(cb).next_sibling = 0;
  } else {
    // Appending walks the whole chain. A dead link or a chain past the limit is refused instead of
    // being extended.
    uint32_t last = first;
    for (int32_t steps = 0;; ++steps) {
      const uint32_t lb = resolve_cached(last);
      if (!lb || steps >= WORLD_CHAIN_MAX) {
        tree_damage("the chain to append to is broken", parent, last);
        return 0;
      }
      if (!head(lb).next_sibling) break;
      last = head(lb).next_sibling;
    }
    // The loop has just resolved `last` and nothing since could have destroyed it, so the result
    // is used untested.
    head(resolve_cached(last)).next_sibling = child;
    const uint32_t cb2 = resolve_cached(child);
    head(cb2).prev_sibling = last;
    head(cb2).next_sibling = 0;
  }
  // Written last and for both cases. This link marks the child as taken for later attaches and
  // leads the walks up the tree.
  head(resolve_cached(child)).parent = parent;
  return 1;
}

void group11_detach(uint32_t handle) {
  // Joins the neighbours around the object but leaves the object's own links in place. Until
  // clear_links runs, its parent link still makes group11_attach_child refuse it.
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  // A copy, so that the links used below are those from before any neighbour was changed.
  const WorldObjectHead h = head(body);
  // Without a world object as parent it counts as being in no chain, and its sibling links are not
  // followed.
  if (!is_world_handle(h.parent)) return;
  // For a chain A, B, C: detaching A makes B the first child and clears B's back link; detaching B
  // leaves the first child alone and joins A to C.
  if (const uint32_t pb = resolve_cached(h.parent); pb && head(pb).first_child == handle)
    head(pb).first_child = h.prev_sibling ? h.prev_sibling : h.next_sibling;
  if (h.prev_sibling)
    if (const uint32_t sb = resolve_cached(h.prev_sibling)) head(sb).next_sibling = h.next_sibling;
  if (h.next_sibling)
    if (const uint32_t sb = resolve_cached(h.next_sibling)) head(sb).prev_sibling = h.prev_sibling;
}

namespace {
// Run this after group11_detach, which needs these links to find the neighbours. The first child
// is dropped too, without touching the children's own parent links.
void clear_links(uint32_t body) {
  WorldObjectHead& h = head(body);
  h.parent = h.next_sibling = h.prev_sibling = h.first_child = 0;
}

// Destroys the children one by one from the front of the chain. A child's own destroy normally
// unlinks it; one that stays (its handler kept it alive, or its handle no longer resolves) is
// taken out of the chain here, so the loop always advances.
void destroy_child_chain(uint32_t handle) {
  for (int32_t steps = 0; steps < WORLD_CHAIN_MAX; ++steps) {
    // Resolved on each turn, because destroying a child can move this body or end the object
    // itself.
    const uint32_t body = resolve_cached(handle);
    if (!body) return;
    const uint32_t child = head(body).first_child;
    if (!child) return;
    destroy_object(child);
    const uint32_t after = resolve_cached(handle);
    // A changed first child means the chain has advanced and the next turn takes the new front. If
    // it is unchanged, another turn would meet the same child again.
    if (!after || head(after).first_child != child) continue;
    tree_damage("a child stayed in the chain after its destroy; unlinked", handle, child);
    if (const uint32_t cb = resolve_cached(child)) {
      // Detaching moves the next sibling to the front. The survivor then loses its remaining
      // links, its own child chain included.
      group11_detach(child);
      clear_links(cb);
    } else {
      head(after).first_child = 0;  // the rest of the chain cannot be reached any more
    }
  }
  tree_damage("the child chain did not empty", handle, 0);
}
}  // namespace

void group11_release_links(uint32_t handle) {
  if (!resolve_cached(handle)) return;
  // The order matters. The children go while this object still resolves as their parent, the
  // object leaves its own chain while its links are intact, and the links are cleared last.
  // Clearing first would leave the siblings and the parent pointing at it.
  destroy_child_chain(handle);
  group11_detach(handle);
  if (const uint32_t body = resolve_cached(handle)) clear_links(body);
}

// Unlike group11_release_links, this leaves the object itself in its parent's chain.
void group11_destroy_children(uint32_t handle) { destroy_child_chain(handle); }

uint32_t group11_visit(uint32_t handle, uint32_t arg) {
  uint32_t result = 0;
  // The results are combined with |=, so a non-zero answer does not stop later children from being
  // visited. An object without children answers 0.
  for_each_child(handle, [&](uint32_t child) { result |= visit_object(child, arg); });
  return result;
}

uint32_t group11_find_ancestor(uint32_t handle, uint32_t class_slot) {
  for (int32_t steps = 0; steps < WORLD_CHAIN_MAX; ++steps) {
    // The search starts with the object itself. The class is read from the handle before it is
    // resolved, so a match is returned without a test that it is alive.
    if (handle_class(handle) == class_slot) return handle;
    const uint32_t body = resolve_cached(handle);
    if (!body) return 0;
    handle = head(body).parent;
    if (!handle) return 0;
  }
  return 0;
}

uint32_t group11_find_by_name(uint32_t name) {
  const uint32_t registry = group_table_entry(WORLD_GROUP);
  if (!registry || !name) return 0;
  // The 65th byte stays 0, so a name that fills all 64 bytes still ends for strcasecmp.
  char wanted[65] = {};
  std::memcpy(wanted, g2h(name), 64);
  const int32_t slots = guest_ref<ClassRegistry>(registry).slot_count;
  // A negative slot count turns into a huge unsigned number, so the limit of 127 is what bounds
  // the loop then: a count of -1 scans slots 0 to 126.
  for (uint32_t cls = 0; cls < static_cast<uint32_t>(slots) && cls < 127; ++cls) {
    const uint32_t d = class_descriptor_of(WORLD_GROUP, cls);
    if (!d) continue;
    const int32_t used = guest_ref<ClassDescriptor>(d).used_slots;
    for (int32_t j = 0; j < used; ++j) {
      const ClassDescriptor& cd = guest_ref<ClassDescriptor>(d);
      const uint32_t h = guest_read<uint32_t>(instance_record(cd, static_cast<uint32_t>(j)));
      // Records without serial bits in their handle are passed over before any attempt to resolve
      // them.
      if (!(h & HANDLE_SERIAL_MASK)) continue;
      const uint32_t body = resolve_cached(h);
      if (!body) continue;
      char have[65] = {};
      std::memcpy(have, head(body).name, 64);
      // Case is ignored, so "Door" finds "DOOR". Among duplicates the lowest class slot wins, then
      // the lowest instance record.
      if (strcasecmp(have, wanted) == 0) return h;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- messages through the tree
void group11_send_11000(uint32_t, uint32_t handle, uint32_t record) {
  // Each child sees this object as the sender, and the unnamed first argument is not used. Just
  // the direct children are addressed here; going deeper is up to their handlers.
  for_each_child(handle, [&](uint32_t child) { send_message(MSG_WORLD_RELAY, handle, child, record, 20); });
}

void group11_broadcast_transform(uint32_t sender, uint32_t handle) {
  // The object hears of the change before its children do, so a child's handler can rely on its
  // parent having had its turn. Each child gets its parent as sender; the top object gets the
  // sender passed in.
  send_message(MSG_WORLD_TRANSFORM, sender, handle, 0, 0);
  for_each_child(handle, [&](uint32_t child) { group11_broadcast_transform(handle, child); });
}

void group11_refresh_transform(uint32_t handle) { group11_broadcast_transform(0, handle); }

uint32_t send_msg_11002(uint32_t handle, uint32_t value) { return send_message_word(MSG_WORLD_SWITCH, 0, handle, value); }

// ---------------------------------------------------------------- accessors
void group11_set_200(uint32_t handle, uint32_t value_ptr) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !value_ptr) return;
  const uint32_t value = guest_read<uint32_t>(value_ptr);
  uint32_t& state = head(body).switch_state;
  // A non-zero value is stored as it is, while 0 toggles between 1 and 2. A new object starts at
  // 2, so 0 takes it to 1 and another 0 back to 2. Any other state, such as 5, is left alone by 0.
  if (value) state = value;
  else if (state == 1) state = 2;
  else if (state == 2) state = 1;
}

uint32_t group11_get_200(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? head(body).switch_state : 0;
}

uint32_t group11_change_flags(uint32_t handle, uint32_t set_bits, uint32_t clear_bits) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  // Clearing wins where both masks name a bit: flags 1 with set 6 and clear 2 give 5. The new
  // flags are returned, so a result of 0 can mean a dead handle or no flags left.
  return head(body).flags = (head(body).flags | set_bits) & ~clear_bits;
}

void group11_copy_block(uint32_t handle, uint32_t text) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !text) return;
  // strncpy with a count of 64: up to the terminator, the rest zero, no terminator when full.
  bool ended = false;
  // After the terminator the source is not read again, since guest memory past the text may not
  // belong to it. "ab" is stored as two characters and 62 zeros.
  for (uint32_t i = 0; i < 64; ++i) {
    const uint8_t c = ended ? 0 : guest_read<uint8_t>(text + i);
    if (!c) ended = true;
    guest_write<uint8_t>(body + i, c);
  }
}

uint32_t group11_format_name(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  const uint32_t format = group_block(GroupBlock::world_name_format);
  // The body's address serves as the name text, since the name lies at offset 0. The second value
  // is the low 11 bits of the handle: 0x12345805 gives 5.
  return format ? format_scratch_string(format, {body, handle & 2047}) : 0;
}

void group11_get_angles_position(uint32_t handle, uint32_t out_angles, uint32_t out_position) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  // Either output may be 0 when the caller wants just the other; a dead handle leaves both
  // untouched.
  if (out_angles) std::memcpy(g2h(out_angles), head(body).angles, 12);
  if (out_position) std::memcpy(g2h(out_position), head(body).position, 12);
}

void group11_copy_state(uint32_t source, uint32_t target) {
  const uint32_t sb = resolve_cached(source);
  const uint32_t tb = resolve_cached(target);
  // The same body on both sides is turned away because memcpy must not be given overlapping
  // ranges.
  if (!sb || !tb || sb == tb) return;
  WorldObjectHead& s = head(sb);
  WorldObjectHead& t = head(tb);
  std::memcpy(t.anchor_offset, s.anchor_offset, 12);
  std::memcpy(t.angles, s.angles, 12);
  std::memcpy(t.position, s.position, 12);
  std::memcpy(t.orientation, s.orientation, 36);
  std::memcpy(t.base_rotation, s.base_rotation, 36);
  copy_name(tb, sb);
  // Together with param_a this ends the direct copying. The tree links and param_b are not copied,
  // so the target keeps its own place in the tree.
  t.flags = s.flags;
  t.param_a = s.param_a;
  // Taken into a local before the messages go out, because a handler may move the source's body.
  const uint32_t state = s.switch_state;
  group11_broadcast_transform(0, target);
  // The switch state goes as a message, so the target's class can react to it; the field is not
  // written here.
  send_msg_11002(target, state);
}

// ---------------------------------------------------------------- moves
namespace {
// The anchor of a body: the nearest ancestor with WORLD_FLAG_ANCHOR, or 0.
uint32_t anchor_body(uint32_t body) {
  // The search begins at the parent, so the object's own anchor flag does not count. The result is
  // a body address, not a handle, and a dead link on the way up means no anchor.
  uint32_t parent = head(body).parent;
  for (int32_t steps = 0; parent && steps < WORLD_CHAIN_MAX; ++steps) {
    const uint32_t pb = resolve_cached(parent);
    if (!pb) return 0;
    if (head(pb).flags & WORLD_FLAG_ANCHOR) return pb;
    parent = head(pb).parent;
  }
  return 0;
}

void add3(uint32_t dst, uint32_t delta) {
  for (uint32_t i = 0; i < 3; ++i) st(dst + 4 * i, ld(dst + 4 * i) + ld(delta + 4 * i));
}
}  // namespace

void group11_move(uint32_t from, uint32_t handle, uint32_t da, uint32_t dp) {
  // Here `from` is 0 for the object being moved and the parent's handle for one that follows it;
  // da and dp are changes in angles and position. The moved object takes the changes itself, while
  // followers with an anchor are placed again from the anchor's new pose.
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  uint32_t anchor = anchor_body(body);
  GuestStackFrame frame;
  const uint32_t euler = frame.alloc(36);
  const uint32_t temp = frame.alloc(36);
  const uint32_t vec = frame.alloc(12);
  if (!euler || !temp || !vec) return;  // any place refused: no move rather than a write at 0
  const uint32_t angles = field(body, offsetof(WorldObjectHead, angles));
  const uint32_t orientation = field(body, offsetof(WorldObjectHead, orientation));
  const uint32_t position = field(body, offsetof(WorldObjectHead, position));
  const uint32_t offset = field(body, offsetof(WorldObjectHead, anchor_offset));
  // A follower with an anchor keeps its angles, because the anchor's orientation already carries
  // the turn; adding da as well would turn it twice.
  if (!(from && anchor)) add3(angles, da);
  const WorldObjectHead& h = head(body);
  if (!anchor) {
    mat3_from_euler(orientation, h.angles[0], h.angles[1], h.angles[2]);
  } else {
    const uint32_t a_orient = field(anchor, offsetof(WorldObjectHead, orientation));
    const uint32_t a_pos = field(anchor, offsetof(WorldObjectHead, position));
    mat3_from_euler(euler, h.angles[0], h.angles[1], h.angles[2]);
    // The order of the products counts: the object's angles are combined with its base rotation
    // first, and the anchor's orientation is applied to that result.
    mat3_mul(temp, euler, field(body, offsetof(WorldObjectHead, base_rotation)));
    mat3_mul(orientation, a_orient, temp);
    // The position is rebuilt from the stored offset instead of adding dp. With an unrotated
    // anchor at (10,0,0) and an offset of (0,2,0) the object lands at (10,2,0).
    if (from) mat43_transform_point(position, a_orient, offset, a_pos);
  }
  // Position deltas apply just to objects that carry the anchor flag. A follower with an anchor
  // got its place above, so dp is not added for it again.
  if (head(body).flags & WORLD_FLAG_ANCHOR) {
    if (!anchor) {
      add3(position, dp);
    } else if (!from) {
      add3(position, dp);
      const uint32_t a_pos = field(anchor, offsetof(WorldObjectHead, position));
      // Recomputes the offset in the anchor's frame, so that a later follow gives this same
      // position. The transposed rotation undoes the anchor's turn: (10,2,0) seen from an
      // unrotated anchor at (10,0,0) gives (0,2,0).
      for (uint32_t i = 0; i < 3; ++i) st(vec + 4 * i, ld(position + 4 * i) - ld(a_pos + 4 * i));
      mat3_transform_vec3_t(offset, field(anchor, offsetof(WorldObjectHead, orientation)), vec);
    }
  }
  // Under a parent of class 4 the object takes the anchor's pose exactly, replacing what was
  // worked out above. The offset and base rotation are reset to match.
  if (anchor && handle_class(head(body).parent) == 4) {
    std::memcpy(head(body).orientation, head(anchor).orientation, 36);
    std::memcpy(head(body).position, head(anchor).position, 12);
    mat3_identity(field(body, offsetof(WorldObjectHead, base_rotation)));
    std::memset(head(body).anchor_offset, 0, 12);
  }
  // Runs after this object's pose is final, since followers read it as their anchor. A child with
  // a no-follow flag is skipped together with everything below it.
  for_each_child(handle, [&](uint32_t child) {
    const uint32_t cb = resolve_cached(child);
    if (cb && !(head(cb).flags & WORLD_FLAGS_NO_FOLLOW)) group11_move(handle, child, da, dp);
  });
}

void group11_move_to(uint32_t handle, uint32_t da, uint32_t target) {
  if (const uint32_t body = resolve_cached(handle)) {
    GuestStackFrame frame;
    const uint32_t dp = frame.alloc(12);
    if (!dp) return;
    // Turns the absolute target into the change group11_move takes: from (1,2,3) to (4,2,3) gives
    // (3,0,0).
    if (target)
      for (uint32_t i = 0; i < 3; ++i)
        st(dp + 4 * i, ld(target + 4 * i) - ld(field(body, offsetof(WorldObjectHead, position)) + 4 * i));
    group11_move(0, handle, da, dp);
  }
  // Sent once the whole subtree has been placed, so handlers do not see a half-moved tree.
  group11_broadcast_transform(0, handle);
}

void group11_move_to_position(uint32_t handle, uint32_t target) {
  if (!resolve_cached(handle)) return;
  GuestStackFrame frame;
  const uint32_t da = frame.alloc(12);
  if (da) group11_move_to(handle, da, target);
}

// ---------------------------------------------------------------- visibility
namespace {
// The per-class actions, by class slot (from 1): classes with a routine of their own take it,
// those whose scene instance answers MSG_GET_INSTANCE take the instance, those with a linked
// object the linked action, the rest nothing.
constexpr WorldShowAction HIDE_ACTIONS[25] = {
    WorldShowAction::none,     WorldShowAction::nothing,  WorldShowAction::instance, WorldShowAction::instance,
    WorldShowAction::own_child_visibility, WorldShowAction::instance, WorldShowAction::instance,
    WorldShowAction::nothing,  WorldShowAction::linked,   WorldShowAction::instance, WorldShowAction::nothing,
    WorldShowAction::nothing,  WorldShowAction::instance, WorldShowAction::nothing,  WorldShowAction::instance,
    WorldShowAction::model_flags, WorldShowAction::instance, WorldShowAction::instance, WorldShowAction::instance,
    WorldShowAction::nothing,  WorldShowAction::instance, WorldShowAction::linked,   WorldShowAction::instance,
    WorldShowAction::instance, WorldShowAction::slot24_flags};
// Indexed by class slot, with slot 0 as a filler. A longer table also needs the upper limit in
// world_query_action raised.
constexpr WorldQueryAction QUERY_ACTIONS[16] = {
    WorldQueryAction::none, WorldQueryAction::nothing, WorldQueryAction::self,   WorldQueryAction::self,
    WorldQueryAction::self, WorldQueryAction::self,    WorldQueryAction::self,   WorldQueryAction::nothing,
    WorldQueryAction::linked, WorldQueryAction::hint,  WorldQueryAction::nothing, WorldQueryAction::nothing,
    WorldQueryAction::self, WorldQueryAction::self,    WorldQueryAction::self,   WorldQueryAction::self};

void change_instance(uint32_t instance, uint32_t set, uint32_t clear) {
  // An instance of 0 is a normal case: send_f006_query returns it when nothing answered.
  if (instance) instance_modify_flags(instance, set, clear);
}

// The shared walk of hide and no-collide: the object's action, then every child the same way.
void set_subtree_flags(uint32_t handle, uint32_t on, uint32_t mask, bool collide_only) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  // A non-zero `on` clears the mask and 0 sets it: with mask 0x14, on=1 gives set 0 and clear
  // 0x14.
  const uint32_t set = on ? 0 : mask;
  const uint32_t clear = on ? mask : 0;
  const uint32_t slot = handle_class(handle);
  const WorldShowAction action = collide_only ? world_no_collide_action(slot) : world_hide_action(slot);
  switch (action) {
    case WorldShowAction::own_child_visibility:
      if (collide_only) upper_calls().world_set_child_visibility_b(handle, on);
      else upper_calls().world_set_child_visibility(handle, on);
      break;
    case WorldShowAction::instance: change_instance(send_f006_query(handle), set, clear); break;
    case WorldShowAction::linked: {
      const uint32_t x = handle_field_d0(handle);
      // The instance is asked for before any flags change; it comes from this object, not from the
      // linked one.
      const uint32_t r = send_f006_query(handle);
      if (!collide_only && handle_group(x) == GROUP5 && handle_class(x) == 1) {
        if (const uint32_t xb = resolve_cached(x)) {
          // For this kind of linked object hiding also covers the two instances its own body
          // holds, at +136 and +204. The body is resolved again between them, as the first change
          // may have moved it.
          change_instance(guest_read<uint32_t>(xb + 136), set, clear);
          if (const uint32_t xb2 = resolve_cached(x)) change_instance(guest_read<uint32_t>(xb2 + 204), set, clear);
        }
        change_instance(r, set, clear);
      } else if (!(handle_group(x) == ENTITY_GROUP && !is_object_alive(x))) {
        // Reached for no-collide too, whatever x is. The one case left out is a linked entity that
        // is no longer alive.
        change_instance(r, set, clear);
      }
      break;
    }
    case WorldShowAction::model_flags: world_set_model_flags(handle, set, clear); break;
    case WorldShowAction::slot24_flags:
      if (!collide_only) world24_set_flags(handle, on);
      break;
    // A class without an action of its own still has its children walked below.
    default: break;
  }
  for_each_child(handle, [&](uint32_t child) { set_subtree_flags(child, on, mask, collide_only); });
}
}  // namespace

WorldShowAction world_hide_action(uint32_t class_slot) {
  return class_slot >= 1 && class_slot <= 24 ? HIDE_ACTIONS[class_slot] : WorldShowAction::none;
}
WorldShowAction world_no_collide_action(uint32_t class_slot) {
  // The no-collide range is shorter than the hide range: slot 16 takes the instance action when
  // hiding but none here.
  if (class_slot < 1 || class_slot > 15) return WorldShowAction::none;
  const WorldShowAction a = HIDE_ACTIONS[class_slot];
  return a == WorldShowAction::slot24_flags ? WorldShowAction::nothing : a;
}
WorldQueryAction world_query_action(uint32_t class_slot) {
  return class_slot >= 1 && class_slot <= 15 ? QUERY_ACTIONS[class_slot] : WorldQueryAction::none;
}

// The mask 0x14 contains the 0x10 of group11_set_no_collide, so the two calls share that bit:
// showing an object with on=1 also clears a 0x10 set by the other call.
void group11_set_hidden(uint32_t handle, uint32_t on) { set_subtree_flags(handle, on, 0x14, false); }
void group11_set_no_collide(uint32_t handle, uint32_t on) { set_subtree_flags(handle, on, 0x10, true); }

uint32_t send_f006_query(uint32_t handle) {
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  if (!word) return 0;
  // The word counts just when the message was handled; otherwise the answer is 0 whatever the word
  // holds.
  return send_message(MSG_GET_INSTANCE, 0, handle, word, 4) ? guest_read<uint32_t>(word) : 0;
}

void group11_query_position(uint32_t handle, uint32_t out, uint32_t hint) {
  if (!out || !resolve_cached(handle)) return;
  GuestStackFrame frame;
  // Laid out as 36 bytes of rotation followed by 12 of position, hence the offset 36 below.
  const uint32_t record = frame.alloc(48);
  if (!record) return;
  uint32_t handled = 0;
  switch (world_query_action(handle_class(handle))) {
    case WorldQueryAction::linked: {
      const uint32_t x = handle_field_d0(handle);
      // The linked object is asked in place of this one. If it is gone, nothing is handled and the
      // default position is used.
      if (resolve_cached(x)) handled = send_message(MSG_GET_PLACEMENT, 0, x, record, 48);
      break;
    }
    case WorldQueryAction::hint:
      if (!hint) return;
      // The hint goes in where the answer will be read, so the handler finds it as input.
      std::memcpy(g2h(record + 36), g2h(hint), 12);
      handled = send_message(MSG_GET_PLACEMENT, 0, handle, record, 48);
      break;
    case WorldQueryAction::self: handled = send_message(MSG_GET_PLACEMENT, 0, handle, record, 48); break;
    default: return;
  }
  // An unanswered query falls back to the default position, whereas the early returns above leave
  // `out` as the caller had it.
  const uint32_t from = handled ? record + 36 : default_query_position();
  if (from) std::memcpy(g2h(out), g2h(from), 12);
}

// ---------------------------------------------------------------- debug markers
void group11_draw_pyramid_marker(uint32_t handle, uint32_t style, uint32_t box, uint32_t colour) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const F87 x0 = ld(box), y0 = ld(box + 4), z0 = ld(box + 8), x1 = ld(box + 12), y1 = ld(box + 16), z1 = ld(box + 20);
  const F87 k = F87(MARKER_PYRAMID_K);
  const F87 cx = x0 + k * (x1 - x0);
  const F87 cy = y0 + k * (y1 - y0);
  // The apex stands above the box's top by the box's own height: z from 0 to 2 puts it at 4.
  const F87 az = z1 + (z1 - z0);
  GuestStackFrame frame;
  const uint32_t points = frame.alloc(12 * 8);
  if (!points) return;
  // Point 0 is the apex and 1 lies below it on the top plane; 2 and 3 are the ends along x, 4 and
  // 5 those along y. The last two repeat point 1 and no line uses them.
  const F87 p[8][3] = {{cx, cy, az}, {cx, cy, z1}, {x1, cy, z1}, {x0, cy, z1},
                       {cx, y1, z1}, {cx, y0, z1}, {cx, cy, z1}, {cx, cy, z1}};
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t j = 0; j < 3; ++j) st(points + 12 * i + 4 * j, p[i][j]);
  const uint32_t apex = points;
  auto pt = [&](int i) { return points + 12u * static_cast<uint32_t>(i); };
  const uint32_t lines[7][2] = {{pt(1), apex}, {pt(2), apex}, {pt(3), apex}, {pt(3), pt(2)},
                                {pt(4), apex}, {pt(5), apex}, {pt(5), pt(4)}};
  const uint32_t view = guest_read<uint32_t>(style);
  for (const auto& l : lines) {
    // Resolved for each line, because the draw call is given addresses inside the body; the marker
    // stops if the object goes away.
    const uint32_t b = resolve_cached(handle);
    if (!b) return;
    upper_calls().draw_line_3d(view, l[0], l[1], colour, field(b, offsetof(WorldObjectHead, orientation)),
                 field(b, offsetof(WorldObjectHead, position)));
  }
}

void group11_draw_cube_marker(uint32_t style, uint32_t rotation, uint32_t position, float scale) {
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(24);
  if (!box) return;
  // This is half the edge: h = 2 gives a box from (-2,-2,-2) to (2,2,2), which the draw call then
  // turns and places.
  const F87 h = F87(MARKER_CUBE_C) * ld(style + 16) * F87(scale);
  for (uint32_t i = 0; i < 3; ++i) {
    st(box + 4 * i, -h);
    st(box + 12 + 4 * i, h);
  }
  upper_calls().draw_box_3d(guest_read<uint32_t>(style), box, 0xFFFF0000u, rotation, position);
}

void group11_draw_ring_marker(uint32_t handle, uint32_t style, uint32_t centre, float radius, uint32_t colour,
                              uint32_t direction) {
  resolve_cached(handle);
  constexpr uint32_t POINTS = 24;
  GuestStackFrame frame;
  const uint32_t angles = frame.alloc(8);
  const uint32_t m1 = frame.alloc(36);
  const uint32_t m2 = frame.alloc(36);
  const uint32_t v = frame.alloc(12);
  const uint32_t t = frame.alloc(12);
  const uint32_t points = frame.alloc(12 * POINTS);
  if (!angles || !m1 || !m2 || !v || !t || !points) return;
  dir_to_angles(direction, angles, angles + 4);
  mat3_from_euler(m1, guest_read<float>(angles), guest_read<float>(angles + 4), 0.0f);
  // One step of the ring is 15 degrees, and 24 steps make the full 360. Changing POINTS means
  // changing this angle with it.
  mat3_from_euler(m2, 15.0f, 0.0f, 0.0f);
  vec3_set(v, radius, 0.0f, 0.0f);
  for (uint32_t i = 0; i < POINTS; ++i) {
    mat3_transform_vec3(t, m2, v);
    // The turned vector becomes the start of the next step, so the turns add up: the first point
    // lies at 15 degrees and the last at 360.
    vec3_copy(v, t);
    // The tilt towards `direction` goes into t alone. If it were fed back into v, it would pile up
    // from point to point.
    mat3_transform_vec3(t, m1, v);
    // The centre is added here, so the points are final and the lines below pass 0 for rotation
    // and position.
    for (uint32_t j = 0; j < 3; ++j) st(points + 12 * i + 4 * j, ld(t + 4 * j) + ld(centre + 4 * j));
  }
  // Lowers the top byte by one and keeps the rest: 0xFF00FF00 becomes 0xFE00FF00. A top byte of 0
  // wraps round to 0xFF.
  const uint32_t line_colour = colour - 0x01000000u;
  const uint32_t view = guest_read<uint32_t>(style);
  // The remainder closes the ring by joining point 23 to point 0.
  for (uint32_t i = 0; i < POINTS; ++i)
    upper_calls().draw_line_3d(view, points + 12 * i, points + 12 * ((i + 1) % POINTS), line_colour, 0, 0);
}

// The record lives in the caller's frame, so the object has to be created before that frame ends.
uint32_t world_creation_record(GuestStackFrame& frame, const char* name, uint32_t guest_name, uint32_t parent,
                               uint32_t position, uint32_t rotation, int32_t word0, uint32_t word1, uint32_t word2) {
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  if (!record) return 0;
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  if (name) std::strncpy(r.name, name, sizeof r.name - 1);
  // Written after the host name, so the guest name wins when both are given.
  if (guest_name) guest_text_copy(record + static_cast<uint32_t>(offsetof(WorldObjectInitRecord, name)), guest_name, 64);
  r.parent = parent;
  if (position) std::memcpy(r.position, g2h(position), 12);
  if (rotation)
    std::memcpy(r.orientation, g2h(rotation), 36);
  else
    r.orientation[0] = r.orientation[4] = r.orientation[8] = 1.0f;
  // The three words are stored under the record's own member names; what each means depends on the
  // class being created.
  r.resource = word0;
  r.resource_b = word1;
  r.class_word = word2;
  return record;
}
