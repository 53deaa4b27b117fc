// Resource system: iterator lists.
#include "game/resources/iterator_list.h"

#include "runtime/guest_abi.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {
// Keeps a linked list of values together with one cursor that walking, appending and removing all
// share, so two walks over the same list cannot be nested. The list owns its nodes but not what
// their values refer to.
IteratorList& hdr(uint32_t list) { return guest_ref<IteratorList>(list); }
ListNode& node(uint32_t n) { return guest_ref<ListNode>(n); }
}  // namespace

void list_init(uint32_t list) { hdr(list) = IteratorList{0, 0, 0, 0}; }

// An empty list and a stored value of 0 both return 0, so a walk that stops at 0 needs nonzero
// values.
uint32_t list_first(uint32_t list) {
  if (hdr(list).head == 0) return 0;
  hdr(list).cursor = hdr(list).head;
  return node(hdr(list).cursor).value;
}

uint32_t list_next(uint32_t list) {
  if (hdr(list).cursor == 0) return 0;
  hdr(list).cursor = node(hdr(list).cursor).next;
  return hdr(list).cursor ? node(hdr(list).cursor).value : 0;
}

void list_append(uint32_t list, uint32_t value) {
  const uint32_t n = crt_malloc(sizeof(ListNode));
  if (n == 0) {
    log_line("[RES] list_append: no memory for a node (value 0x%08X not kept)", value);
    return;
  }
  node(n) = ListNode{value, 0, 0};
  IteratorList& l = hdr(list);
  if (l.head == 0) {
    l.head = l.tail = n;
  } else {
    node(n).prev = l.tail;
    node(l.tail).next = n;
    l.tail = n;
  }
  // Appending moves the cursor to the new tail, so list_next right afterwards returns 0.
  l.cursor = n;
  l.count += 1;
}

// The cursor moves to the following node, or to the previous one at the tail. After a removal in
// mid-list, list_next therefore passes over that following node.
void list_remove_current(uint32_t list) {
  IteratorList& l = hdr(list);
  if (l.cursor == 0 || l.head == 0) return;
  const uint32_t cur = l.cursor;
  const uint32_t p = node(cur).prev;
  const uint32_t n = node(cur).next;
  if (p == 0 && n == 0) {
    l.head = l.tail = l.cursor = 0;
  } else if (p == 0) {
    l.head = n;
    node(n).prev = 0;
    l.cursor = n;
  } else if (n != 0) {
    node(p).next = n;
    node(n).prev = p;
    l.cursor = n;
  } else {
    l.tail = p;
    node(p).next = 0;
    l.cursor = p;
  }
  crt_free(cur);
  l.count -= 1;
}

void list_clear(uint32_t list) {
  if (hdr(list).head != 0) hdr(list).cursor = hdr(list).head;
  while (hdr(list).cursor != 0) list_remove_current(list);
}
