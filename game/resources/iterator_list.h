// Resource system: iterator lists, doubly linked lists of 32-bit values whose header carries
// its own iteration cursor.
#pragma once
#include <cstdint>

struct IteratorList {
  uint32_t head;
  uint32_t tail;
  uint32_t cursor;
  int32_t count;
};
static_assert(sizeof(IteratorList) == 16);

struct ListNode {
  uint32_t value;
  uint32_t next;
  uint32_t prev;
};
static_assert(sizeof(ListNode) == 12);

void list_init(uint32_t list);
uint32_t list_first(uint32_t list);
uint32_t list_next(uint32_t list);
void list_append(uint32_t list, uint32_t value);
void list_remove_current(uint32_t list);
void list_clear(uint32_t list);
