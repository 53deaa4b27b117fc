// Script-condition frame: the registry of group 8 from one row per class, the head every
// condition starts with, its record in the level stream with the child conditions nested in it,
// the evaluate protocol, the child lists and the link to the level script.
#include <cstring>

#include "game/behaviours/behaviours_routines.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/conditions/script_condition_rows.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_routines.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {
// A live condition's head; null for a dead handle or an object of another group (level data may
// nest any record where a condition belongs, and its body need not be as large as the head).
ScriptConditionHead* head_of(uint32_t handle) {
  const uint32_t body = handle_group(handle) == CONDITION_GROUP ? resolve_handle(handle) : 0;
  return body ? &guest_ref<ScriptConditionHead>(body) : nullptr;
}
}  // namespace

// The walk starts at the parent itself, so a condition offered as its own child is caught on the
// first step. With A holding B and B holding C, adding A under C visits C, B, then A and answers
// true. It also stops with false at the first ancestor that is no live condition, such as a level
// script, since no condition can lie above that.
bool condition_closes_loop(uint32_t parent, uint32_t child) {
  // The walk up is bounded: every link is checked here as it is made, so no loop exists above.
  uint32_t a = parent;
  for (uint32_t depth = 0; a && depth < CONDITION_TREE_DEPTH_LIMIT; ++depth) {
    if (a == child) return true;
    const ScriptConditionHead* h = head_of(a);
    if (!h) return false;
    a = h->parent;
  }
  return false;
}

// Appends at the tail, so siblings keep the order in which they were added, which is the order
// condition_link visits them in. A return of 0 means that neither side was changed: one of the two
// is no live condition, or the link would close a loop. The loader uses that 0 to decide whether
// to log.
uint32_t condition_add_child(uint32_t parent, uint32_t child) {
  ScriptConditionHead* p = head_of(parent);
  ScriptConditionHead* c = head_of(child);
  if (!p || !c || condition_closes_loop(parent, child)) return 0;
  if (!p->first_child) {
    p->first_child = child;
    c->prev_sibling = c->next_sibling = 0;
  } else if (p->first_child != child) {
    // The walk ends at the last child; a child that no longer resolves ends the list there.
    uint32_t last = p->first_child;
    ScriptConditionHead* l = head_of(last);
    while (l && l->next_sibling) {
      ScriptConditionHead* n = head_of(l->next_sibling);
      if (!n) break;
      last = l->next_sibling;
      l = n;
    }
    if (l) l->next_sibling = child;
    c->prev_sibling = l ? last : 0;
    c->next_sibling = 0;
  }
  // A child that is already the first one skips both branches above and keeps its sibling links;
  // only its parent word is written again.
  c->parent = parent;
  return 1;
}

// Answers 1 in every case, also for a child that is gone. A parent that no longer resolves has no
// list to mend, but the child's own links are still cleared.
uint32_t condition_remove_child(uint32_t parent, uint32_t child) {
  ScriptConditionHead* p = head_of(parent);
  ScriptConditionHead* c = head_of(child);
  if (!c) return 1;
  if (p && p->first_child == child) {
    p->first_child = c->next_sibling;
    if (ScriptConditionHead* n = head_of(c->next_sibling)) n->prev_sibling = 0;
  } else if (p) {
    // The neighbours are touched only once the child has been met in this parent's list. Removing
    // B from A, B, C points C back to A and A forward to C. A sibling that no longer resolves ends
    // the search.
    for (uint32_t h = p->first_child; h;) {
      ScriptConditionHead* at = head_of(h);
      if (!at) break;
      if (h == child) {
        if (ScriptConditionHead* n = head_of(c->next_sibling)) n->prev_sibling = c->prev_sibling;
        if (ScriptConditionHead* v = head_of(c->prev_sibling)) v->next_sibling = c->next_sibling;
        break;
      }
      h = at->next_sibling;
    }
  }
  // This must come last, because the unlinking above still reads the child's sibling handles to
  // join its neighbours.
  c->parent = c->next_sibling = c->prev_sibling = 0;
  return 1;
}

// Gives a condition an owner that keeps no child list here: just the parent word is written. A
// condition nested in another one is taken out of that list first, or the old parent would go on
// visiting it and destroy it along with itself. With a parent of 0 the call only does this
// detaching.
uint32_t condition_link_script(uint32_t condition, uint32_t parent) {
  ScriptConditionHead* c = head_of(condition);
  if (!c) return 1;
  if (c->parent && handle_group(c->parent) == CONDITION_GROUP) condition_remove_child(c->parent, condition);
  if (parent) c->parent = parent;
  return 1;
}

// ---------------------------------------------------------------- the family
namespace {
// One row holds all that the frame needs to know of a class. Hooks left out are tested for null
// before use, except evaluate, which is called unchecked and so must be set in each row. A row
// with visits_object must keep its object handle in the first word after the head, because
// condition_link_b reads it there. Rows are found by slot, not by their place in the table.
constexpr ConditionClassRow CONDITION_ROWS[] = {
    {.slot = 0, .body_size = sizeof(ScriptConditionHead), .data_version = 0,
     .default_name_addr = CONDITION0_DEFAULT_NAME_ADDR, .default_name_bytes = 12, .evaluate = &condition0_test_all},
    {.slot = 1, .body_size = sizeof(Condition1Body), .data_version = 4,
     .default_name_addr = CONDITION1_DEFAULT_NAME_ADDR, .default_name_bytes = 17,
     .read_fields = &condition1_read_fields, .evaluate = &condition1_view_cone_result,
     .init_fields = &condition1_init_fields, .register_class = &condition1_register,
     .descriptor = CONDITION1_DESCRIPTOR_ADDR, .handler = guest_addr::condition1_handle_message,
     .stream_load = guest_addr::condition1_stream_load},
    {.slot = 2, .body_size = sizeof(Condition2Body), .data_version = 1,
     .default_name_addr = CONDITION2_DEFAULT_NAME_ADDR, .default_name_bytes = 16,
     .read_fields = &condition2_read_fields, .evaluate = &condition2_test_completion,
     .init_fields = &condition2_init_fields},
    {.slot = 3, .body_size = sizeof(Condition3Body), .data_version = 3,
     .default_name_addr = CONDITION3_DEFAULT_NAME_ADDR, .default_name_bytes = 17,
     .read_fields = &condition3_read_fields, .evaluate = &condition3_region_result,
     .init_fields = &condition3_init_fields, .replace_handles = &condition3_replace_handle, .visits_object = true,
     .register_class = &condition3_register, .descriptor = CONDITION3_DESCRIPTOR_ADDR,
     .handler = guest_addr::condition3_handle_message, .stream_load = guest_addr::condition3_stream_load},
    {.slot = 4, .body_size = sizeof(Condition4Body), .data_version = 1,
     .default_name_addr = CONDITION4_DEFAULT_NAME_ADDR, .default_name_bytes = 8,
     .read_fields = &condition4_read_fields, .evaluate = &condition4_test_event_slot,
     .init_fields = &condition4_init_fields},
    {.slot = 5, .body_size = sizeof(Condition5Body), .data_version = 1,
     .default_name_addr = CONDITION5_DEFAULT_NAME_ADDR, .default_name_bytes = 12,
     .read_fields = &condition5_read_fields, .evaluate = &condition5_test_spawner,
     .init_fields = &condition5_init_fields, .visits_object = true},
    {.slot = 6, .body_size = sizeof(Condition6Body), .data_version = 1,
     .default_name_addr = CONDITION6_DEFAULT_NAME_ADDR, .default_name_bytes = 14,
     .read_fields = &condition6_read_fields, .evaluate = &condition6_test_health,
     .init_fields = &condition6_init_fields, .replace_handles = &condition6_replace_handle},
    {.slot = 7, .body_size = sizeof(ScriptConditionHead), .data_version = 0,
     .default_name_addr = CONDITION7_DEFAULT_NAME_ADDR, .default_name_bytes = 11, .evaluate = &condition7_test_any},
    {.slot = 8, .body_size = sizeof(Condition8Body), .data_version = 1,
     .default_name_addr = CONDITION8_DEFAULT_NAME_ADDR, .default_name_bytes = 10,
     .read_fields = &condition8_read_fields, .evaluate = &condition8_test_player_prop},
    {.slot = 9, .body_size = sizeof(Condition9Body), .data_version = 1,
     .default_name_addr = CONDITION9_DEFAULT_NAME_ADDR, .default_name_bytes = 18,
     .read_fields = &condition9_read_fields, .evaluate = &condition9_test_spawned_total, .visits_object = true},
    {.slot = 10, .body_size = sizeof(Condition10Body), .data_version = 1,
     .default_name_addr = CONDITION10_DEFAULT_NAME_ADDR, .default_name_bytes = 15,
     .read_fields = &condition10_read_fields, .evaluate = &condition10_test_compare,
     .init_fields = &condition10_init_fields},
    {.slot = 11, .body_size = sizeof(Condition11Body), .data_version = 1,
     .default_name_addr = CONDITION11_DEFAULT_NAME_ADDR, .default_name_bytes = 13,
     .read_fields = &condition11_read_fields, .evaluate = &condition11_test_targeting,
     .init_fields = &condition11_init_fields, .replace_handles = &condition11_replace_handles,
     .construct = &condition11_construct},
    {.slot = 12, .body_size = sizeof(Condition12Body), .data_version = 0,
     .default_name_addr = CONDITION12_DEFAULT_NAME_ADDR, .default_name_bytes = 14,
     .read_fields = &condition12_read_fields, .evaluate = &condition12_evaluate,
     .init_fields = &condition12_init_fields, .replace_handles = &condition12_replace_handles},
    {.slot = 13, .body_size = sizeof(Condition13Body), .data_version = 0,
     .default_name_addr = CONDITION13_DEFAULT_NAME_ADDR, .default_name_bytes = 27,
     .read_fields = &condition13_read_fields, .evaluate = &condition13_evaluate,
     .init_fields = &condition13_init_fields},
    {.slot = 14, .body_size = sizeof(Condition14Body), .data_version = 0,
     .default_name_addr = CONDITION14_DEFAULT_NAME_ADDR, .default_name_bytes = 16,
     .read_fields = &condition14_read_fields, .evaluate = &condition14_evaluate},
    {.slot = 15, .body_size = sizeof(Condition15Body), .data_version = 1,
     .default_name_addr = CONDITION15_DEFAULT_NAME_ADDR, .default_name_bytes = 8,
     .read_fields = &condition15_read_fields, .evaluate = &condition15_evaluate,
     .replace_handles = &condition15_replace_handles, .construct = &condition15_construct},
};

// A word of the record; 0 past its end.
uint32_t read_word(uint32_t stream) {
  uint32_t value = 0;
  return stream_take_u32(stream, value) ? value : 0;
}

// Shared set-up for each class. The order matters: zeroing comes first, then the default name,
// then init_fields, whose defaults (a radius of 125 in class 1, for example) would otherwise be
// wiped.
void condition_init(uint32_t header, uint32_t body, uint32_t data, const ConditionClassRow& row) {
  if (!data) {
    // Created without a record: the head as creation leaves it, with no parent.
    std::memset(g2h(body), 0, row.body_size);
    guest_ref<ScriptConditionHead>(body).state = 1;
  } else {
    // This fills the head and may already link the condition into its parent's list, so the memset
    // after it starts behind the head; clearing the whole body here would lose the options and the
    // links.
    condition_init_head(guest_ref<InstanceHeader>(header).handle, body, data);
    std::memset(g2h(body + sizeof(ScriptConditionHead)), 0, row.body_size - sizeof(ScriptConditionHead));
  }
  // The name sits at the very start of the body, where the stream loader also puts the name from
  // the record. Bytes after the copied ones stay zero from the clearing above.
  std::memcpy(g2h(body), g2h(row.default_name_addr), row.default_name_bytes);
  if (row.init_fields) row.init_fields(body);
  guest_ref<InstanceHeader>(header).timer_ms = -1;
}
}  // namespace

GROUP_CLASSES(CONDITION_GROUP, &register_family_8000_body, nullptr, nullptr, nullptr);

// Answers null for a slot without a row, so callers have to check before they use it.
const ConditionClassRow* condition_class_row(uint32_t slot) {
  for (const ConditionClassRow& row : CONDITION_ROWS)
    if (row.slot == slot) return &row;
  return nullptr;
}

void register_family_8000_body(uint32_t registry) {
  for (const ConditionClassRow& row : CONDITION_ROWS) {
    // Classes 1 and 3 bring their own register function, but those only call
    // condition_register_class with their slot, so each class ends up registered by the same code.
    if (row.register_class) row.register_class(registry);
    else condition_register_class(registry, row.slot);
  }
}

void condition_register_class(uint32_t registry, uint32_t slot) {
  const ConditionClassRow* row = condition_class_row(slot);
  if (!row) return;
  // A row's own descriptor, handler and stream loader win; where the row leaves them at zero, the
  // class gets storage by slot and the shared routines. The visit entry depends on visits_object
  // alone.
  register_class(registry, row->slot, row->descriptor ? row->descriptor : class_descriptor_storage(CONDITION_GROUP, row->slot),
                 {.body_size = row->body_size,
                  .class_load = guest_addr::empty_routine,
                  .class_unload = guest_addr::empty_routine,
                  .handler = row->handler ? row->handler : condition_handle_message_routine_word(),
                  .stream_load = row->stream_load ? row->stream_load : condition_stream_load_routine_word(),
                  .visit = row->visits_object ? guest_addr::condition_link_b : guest_addr::condition_link,
                  .data_version = row->data_version,
                  .class_flags = 0});
}

// Entry for classes with a handler of their own, which have no row at hand: the class is taken
// from the handle in the instance header. A class without a row is left untouched.
void condition_class_init(uint32_t header, uint32_t body, uint32_t record) {
  if (const ConditionClassRow* row = condition_class_row(handle_class(guest_ref<InstanceHeader>(header).handle)))
    condition_init(header, body, record, *row);
}

void condition_init_head(uint32_t handle, uint32_t body, uint32_t record) {
  const ConditionCreationRecord r = guest_read<ConditionCreationRecord>(record);
  ScriptConditionHead& h = guest_ref<ScriptConditionHead>(body);
  std::memset(&h, 0, sizeof h);
  h.options = r.options;
  h.aux_word_1 = r.aux_1;
  h.aux_word_2 = r.aux_2;
  h.state = 1;
  // Written before the link is tried, because condition_add_child refuses a parent that is no
  // condition. A level script as parent therefore stays recorded here, and condition_find_script
  // can reach it.
  h.parent = r.parent;
  // The head must be cleared by now: the link writes this condition's sibling handles, which a
  // later memset would erase.
  if (r.parent) condition_add_child(r.parent, handle);
}

uint32_t condition_base_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  // Declarators in one declaration run from left to right, so the stream order is options, aux 1,
  // aux 2, state. Moving these reads into one call's argument list would leave their order open.
  const uint32_t a = read_word(stream), b = read_word(stream), c = read_word(stream), d = read_word(stream);
  uint32_t handle = 0;
  {
    // The block ends the frame before the children are loaded, so nested conditions do not each
    // hold a creation record on the guest stack. The record's parent is 0; whoever loads this
    // condition links it afterwards.
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(ConditionCreationRecord));
    if (!record) return 0;
    guest_write(record, ConditionCreationRecord{a, c, b, 0});  // the record keeps aux 2 before aux 1
    handle = create_loaded_object(stream, CONDITION_GROUP, cls, record, sizeof(ConditionCreationRecord));
  }
  if (!handle) return 0;
  if (const uint32_t body = resolve_handle(handle)) {
    // Set after creation, since the head's set-up starts the state at 1 and would overwrite the
    // saved word.
    guest_ref<ScriptConditionHead>(body).state = d;
    stream_read_bytes(stream, body, sizeof(ScriptConditionHead::name));
  } else {
    // The name bytes must be consumed even without a body to hold them, or the child count would
    // be read from the middle of the name.
    stream_skip(stream, sizeof(ScriptConditionHead::name));
  }
  // Signed, so a damaged count such as 0xFFFFFFFF becomes -1 and the loop does not run. A record
  // that has ended reads as 0 children.
  const int32_t children = static_cast<int32_t>(read_word(stream));
  for (int32_t i = 0; i < children; ++i) {
    const uint32_t child = load_object_record(stream);
    // The 0 also tells condition_stream_load to read no class fields, as the stream no longer
    // stands at their start.
    if (!child) return 0;
    // The link refuses a record that is no condition and one that names the condition itself or
    // one above it (a back-reference in damaged level data), which would close a loop: its
    // destruction, evaluation and visits would never end. Only a refused link asks which it was.
    if (condition_add_child(handle, child)) continue;
    if (condition_closes_loop(handle, child))
      log_line("[COND] condition %08X: child record %d names the condition itself or one above it (%08X); not linked",
               handle, i, child);
    else
      log_line("[COND] condition %08X: child record %d is no condition (%08X); not linked", handle, i, child);
  }
  return handle;
}

// Class fields follow the head and all nested children in the record, so they can be read only
// after the base load. The class version goes along because read_fields uses it to skip fields
// that older records lack.
uint32_t condition_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  const uint32_t handle = condition_base_stream_load(stream, cls, group_version, class_version);
  const ConditionClassRow* row = condition_class_row(cls);
  if (handle && row && row->read_fields) row->read_fields(stream, handle, class_version);
  return handle;
}

// The nested record is read whether or not the condition still lives, which keeps the stream in
// step. The body is resolved only afterwards, so no address is held while other objects are being
// created.
void condition_read_object(uint32_t stream, uint32_t handle, uint32_t offset) {
  const uint32_t object = load_object_record(stream);
  if (const uint32_t body = resolve_handle(handle)) guest_write<uint32_t>(body + offset, object);
}

// The word is stored bit for bit, so it serves float fields such as a distance as well as integers
// and flags.
void condition_read_word(uint32_t stream, uint32_t handle, uint32_t offset) {
  const uint32_t value = read_word(stream);
  if (const uint32_t body = resolve_handle(handle)) guest_write<uint32_t>(body + offset, value);
}

// Tears a condition down: children first, then its place in the owner's list, then its own links.
// With children A and B, destroying A moves first_child on to B, and destroying B leaves 0, which
// ends the loop.
uint32_t condition_base_message(uint32_t handle) {
  ScriptConditionHead* c = head_of(handle);
  if (!c) return 1;
  // Each child unlinks itself; a first child that did not (or is gone) still ends the loop.
  while (c && c->first_child) {
    const uint32_t child = c->first_child;
    destroy_object(child);
    // Looked up again because destroying a child runs other code, after which this condition may
    // no longer resolve.
    c = head_of(handle);
    if (c && c->first_child == child) c->first_child = 0;
  }
  if (!c) return 1;
  const uint32_t parent = c->parent;
  // A parent condition's list is mended directly, through the head and both neighbours; a level
  // script keeps its own links, so it is asked to release this one.
  if (handle_group(parent) == CONDITION_GROUP) {
    if (ScriptConditionHead* p = head_of(parent); p && p->first_child == handle) p->first_child = c->next_sibling;
    if (ScriptConditionHead* v = head_of(c->prev_sibling)) v->next_sibling = c->next_sibling;
    if (ScriptConditionHead* n = head_of(c->next_sibling)) n->prev_sibling = c->prev_sibling;
  } else if (parent && handle_group(parent) == LEVELSCRIPT_GROUP) {
    levelscript_release_link(parent, handle, 0);
  }
  if ((c = head_of(handle))) c->parent = c->next_sibling = c->prev_sibling = c->first_child = 0;
  return 1;
}

// An atomic read-modify-write, here and in condition_clear_result, changes the result bit alone,
// so a change made to another bit of the state at the same time is not lost.
void condition_set_result(uint32_t, uint32_t body) {
  __atomic_fetch_or(&guest_ref<ScriptConditionHead>(body).state, CONDITION_RESULT, __ATOMIC_SEQ_CST);
}
void condition_clear_result(uint32_t, uint32_t body) {
  __atomic_fetch_and(&guest_ref<ScriptConditionHead>(body).state, ~CONDITION_RESULT, __ATOMIC_SEQ_CST);
}

// Climbs the parent links to the level script that owns the tree. A top-level condition answers on
// the first step, one nested a level deeper on the second. A chain that ends at 0 or at an object
// of another group gives 0.
uint32_t condition_find_script(uint32_t handle) {
  // At most one step per possible object: a chain that loops ends with 0.
  for (uint32_t h = handle, steps = 0; steps < 0x10000; ++steps) {
    const ScriptConditionHead* c = head_of(h);
    if (!c) return 0;
    if (handle_group(c->parent) == LEVELSCRIPT_GROUP) return c->parent;
    h = c->parent;
  }
  return 0;
}

uint32_t condition_link(uint32_t handle, uint32_t argument) {
  const ScriptConditionHead* c = head_of(handle);
  if (!c) return 0;
  uint32_t r = 0;
  for (uint32_t child = c->first_child; child;) {
    r |= visit_object(child, argument);
    // The next sibling is read after the visit, so a child that the visit destroyed ends the walk
    // instead of being read.
    const ScriptConditionHead* n = head_of(child);
    if (!n) break;
    child = n->next_sibling;
  }
  return r;
}

uint32_t condition_link_b(uint32_t handle, uint32_t argument) {
  const uint32_t r = condition_link(handle, argument);
  const uint32_t body = resolve_handle(handle);
  // The head_of test keeps the read to live conditions; a body of another group may have something
  // else, or nothing, at this offset.
  const uint32_t object = body && head_of(handle) ? guest_read<uint32_t>(body + sizeof(ScriptConditionHead)) : 0;
  return r | (object ? visit_object(object, argument) : 0);
}

// Answers 1 or 0, or -1 when the condition could not be asked. The negate option is applied here
// and not in the stored bit: a clear result with negate set gives 1, a set result with negate
// gives 0. Classes 13 to 15 answer before they test, so what arrives is the outcome of their
// previous evaluation.
int32_t condition_ask(uint32_t sender, uint32_t condition) {
  GuestStackFrame frame;
  const uint32_t answer = frame.alloc(4);
  if (!answer) return -1;
  guest_write<uint32_t>(answer, 0);
  if (!send_message(MSG_EVALUATE, sender, condition, answer, 4)) return -1;
  // The head is fetched after the message, since evaluating may have ended the condition; its
  // options are then out of reach and the answer is -1.
  const ScriptConditionHead* c = head_of(condition);
  if (!c) return -1;
  const bool negate = (c->options & CONDITION_NEGATE) != 0;
  const bool result = (guest_read<uint32_t>(answer) & CONDITION_RESULT) != 0;
  return negate != result ? 1 : 0;
}

uint32_t condition_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t) {
  // Only the low 16 bits of the state count. Here and below, 0 reports a message as not handled,
  // which is also the reply to a handle replacement for a class without that hook.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const ConditionClassRow* row = condition_class_row(handle_class(handle));
  if (!row) return 0;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
      if (row->construct) row->construct(body);
      return 1;
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: condition_init(header, body, data, *row); return 1;
    case MSG_EVALUATE:
      // Without an answer address the test is skipped altogether, so the stored result does not
      // change either.
      if (data) row->evaluate(handle, body, data);
      return 1;
    case MSG_REPLACE_HANDLES:
      if (!row->replace_handles) return 0;
      if (data) row->replace_handles(handle, body, data);
      return 1;
    case MSG_DESTROY: return condition_base_message(handle);
    default: return 0;
  }
}
