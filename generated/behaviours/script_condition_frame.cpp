// Script-condition frame: the child lists of the conditions and their link to the level script.
#include "generated/behaviours/script_condition_records.h"
#include "generated/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {
ScriptConditionHead* head_of(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  return body ? &guest_ref<ScriptConditionHead>(body) : nullptr;
}
}  // namespace

// The child's sibling links are overwritten, so it must already be out of any other list.
uint32_t condition_add_child(uint32_t parent, uint32_t child) {
  ScriptConditionHead* p = head_of(parent);
  ScriptConditionHead* c = head_of(child);
  if (!p || !c) return 0;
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
    // This overwrites a dead next handle too: with A, B and a dead X, adding C leaves A, B, C.
    if (l) l->next_sibling = child;
    c->prev_sibling = l ? last : 0;
    c->next_sibling = 0;
  }
  c->parent = parent;
  return 1;
}

uint32_t condition_remove_child(uint32_t parent, uint32_t child) {
  ScriptConditionHead* p = head_of(parent);
  ScriptConditionHead* c = head_of(child);
  // A dead child counts as removed, and the parent's list stays as it is.
  if (!c) return 1;
  if (p && p->first_child == child) {
    p->first_child = c->next_sibling;
    if (ScriptConditionHead* n = head_of(c->next_sibling)) n->prev_sibling = 0;
  } else if (p) {
    // Neighbours are relinked only once the child is found in this parent's list. Removing B from
    // A, B, C sets C's previous to A, then A's next to C.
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
  // Clearing comes last because the relinking above reads these fields; it also happens when the
  // parent is dead.
  c->parent = c->next_sibling = c->prev_sibling = 0;
  return 1;
}

uint32_t condition_link_script(uint32_t condition, uint32_t parent) {
  ScriptConditionHead* c = head_of(condition);
  if (!c) return 1;
  // Only a parent of the condition group has this child list. The removal also zeroes the parent
  // field, so a zero argument leaves such a condition detached, while a parent of another group is
  // kept.
  if (c->parent && handle_group(c->parent) == CONDITION_GROUP) condition_remove_child(c->parent, condition);
  if (parent) c->parent = parent;
  return 1;
}
